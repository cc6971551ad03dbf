"""End-to-end tests of the real programs: each test runs build/zimbela or
build/zimbela98 in its own tmux server (own -L socket) at 80 x 25, in a
temporary directory, types keys with send-keys and compares whole captured
screens with the expected ones in screens/*.txt.

A test module defines functions test_<name>(programs) and ends with
`run_tests(globals())`; CTest runs one test per process:

    python3 terminal_e2e.py --zimbela build/zimbela --zimbela98 build/zimbela98 title_screen

Set ZIMBELA_E2E_UPDATE=1 to write a missing or differing expected screen
from what was captured (then read it before committing it).
"""

import argparse
import difflib
import os
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import time
import uuid

ROWS = 25
COLUMNS = 80
SCREENS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "screens")
DEFAULT_TIMEOUT = 5.0

# The pane runs the program through this shell script, which shows what the
# terminal looks like before and after it: a line above, and after the
# program has ended whether the terminal modes are back and the exit status.
# The INT trap keeps the shell alive over a Ctrl-C (the program still gets
# the default disposition).
WRAPPER = """\
trap ':' INT
before=$(stty -g)
echo 'E2E SHELL BEFORE'
"$@"
status=$?
after=$(stty -g)
if [ "$before" = "$after" ]; then echo 'TTY RESTORED'; else echo 'TTY CHANGED'; fi
echo "EXIT $status"
exec sleep 3600
"""


class Programs:
    """Paths of the programs under test."""

    def __init__(self, zimbela, zimbela98):
        self.zimbela = zimbela
        self.zimbela98 = zimbela98


class Terminal:
    """One program in one tmux window of its own, in a temporary directory.

    files: {name: bytes or str} put in the directory before the start.
    env: variables for the program on top of the defaults (a UTF-8 locale,
    TERM=tmux-256color, no audio device so that the screens do not depend on
    the machine); a value of None removes a variable.
    job_control: run the program from an interactive shell with job control
    (bash), as a user does, so that Ctrl-Z can stop it and `fg` continue it.
    shell_setup: shell commands the wrapper runs before the program (a
    `ulimit`, a `trap`).
    """

    def __init__(self, program, files=None, env=None, width=COLUMNS, height=ROWS, term="tmux-256color",
                 job_control=False, shell_setup=""):
        self.program = os.path.abspath(program)
        self.width = width
        self.height = height
        self.socket = "zimbela-e2e-%d-%s" % (os.getpid(), uuid.uuid4().hex[:8])
        self.dir = tempfile.mkdtemp(prefix="zimbela-e2e-")
        for name, content in (files or {}).items():
            mode = "wb" if isinstance(content, bytes) else "w"
            with open(os.path.join(self.dir, name), mode) as f:
                f.write(content)
        self.env = {"LANG": "C.UTF-8", "LC_ALL": None, "TERM": term, "SDL_AUDIODRIVER": "none"}
        self.env.update(env or {})
        self.job_control = job_control
        self.shell_setup = shell_setup
        self.started = False

    # --- tmux -------------------------------------------------------------

    def tmux(self, *args, check=True):
        env = dict(os.environ)
        env["LANG"] = "C.UTF-8"
        env.pop("LC_ALL", None)
        env.pop("TMUX", None)
        result = subprocess.run(["tmux", "-L", self.socket, "-f", "/dev/null", "-u"] + list(args),
                                capture_output=True, env=env, timeout=20)
        if check and result.returncode != 0:
            raise RuntimeError("tmux %s: %s" % (" ".join(args), result.stderr.decode(errors="replace")))
        return result.stdout.decode("utf-8", errors="replace")

    def start(self):
        wrapper = os.path.join(self.dir, ".e2e-wrapper.sh")
        with open(wrapper, "w") as f:
            f.write(self.shell_setup + "\n" + WRAPPER)
        assignments = []
        unset = []
        for name, value in self.env.items():
            if value is None:
                unset.append("-u " + shlex.quote(name))
            else:
                assignments.append(shlex.quote("%s=%s" % (name, value)))
        line = "sh %s %s" % (shlex.quote(wrapper), shlex.quote(self.program))
        environment = "env %s %s" % (" ".join(unset), " ".join(assignments))
        if self.job_control:
            command = environment + " PS1='$ ' bash --norc --noprofile -i"
        else:
            command = environment + " " + line
        self.tmux("new-session", "-d", "-x", str(self.width), "-y", str(self.height), "-s", "e2e",
                  "-c", self.dir, command, ";", "set-option", "-t", "e2e", "remain-on-exit", "on")
        self.started = True
        if self.job_control:
            # The program is the shell's job itself, as when a user starts it.
            self.shell_command("stty -g > .e2e-stty-before")
            self.shell_command(shlex.quote(self.program))
        return self

    def shell_command(self, text):
        """Types a command line at the interactive shell once its line editor
        reads the terminal (what is typed before that may be dropped)."""
        tty = self.query("#{pane_tty}")

        def line_editor_waiting():
            fd = os.open(tty, os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)
            try:
                return not (termios.tcgetattr(fd)[3] & termios.ICANON)
            finally:
                os.close(fd)
        self.wait_until(lambda: any(r.endswith("$") for r in self.rows()), "the shell's prompt")
        self.wait_until(line_editor_waiting, "the shell's line editor")
        self.tmux("send-keys", "-t", "e2e", "-l", text)
        self.tmux("send-keys", "-t", "e2e", "Enter")

    def close(self):
        if self.started:
            self.tmux("kill-server", check=False)
            self.started = False
        shutil.rmtree(self.dir, ignore_errors=True)

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.close()

    # --- input ------------------------------------------------------------

    def send(self, *keys):
        """tmux key names, one key per send-keys so that none arrive together
        (Escape followed at once by a key reads as Alt+key)."""
        for key in keys:
            self.tmux("send-keys", "-t", "e2e", key)
            time.sleep(0.03)

    def type(self, text):
        """Literal characters, one at a time."""
        for ch in text:
            self.tmux("send-keys", "-t", "e2e", "-l", ch)
            time.sleep(0.03)

    def resize(self, width, height):
        self.tmux("resize-window", "-t", "e2e", "-x", str(width), "-y", str(height))

    # --- output -----------------------------------------------------------

    def rows(self, escapes=False):
        """The visible screen as a list of rows, trailing blanks removed."""
        args = ["capture-pane", "-p", "-t", "e2e"]
        if escapes:
            args.append("-e")
        text = self.tmux(*args)
        rows = text.split("\n")
        if rows and rows[-1] == "":
            rows.pop()
        rows = [r.rstrip() for r in rows]
        height = int(self.query("#{pane_height}"))
        rows += [""] * (height - len(rows))
        return rows[:height]

    def query(self, fmt):
        return self.tmux("display-message", "-p", "-t", "e2e", fmt).strip()

    def alternate_screen(self):
        return self.query("#{alternate_on}") == "1"

    def cursor_visible(self):
        return self.query("#{cursor_flag}") == "1"

    def shell_pid(self):
        return int(self.query("#{pane_pid}"))

    def program_pid(self, timeout=DEFAULT_TIMEOUT):
        """The program's process: a descendant of the pane's shell."""
        name = os.path.basename(self.program)
        deadline = time.time() + timeout
        while time.time() < deadline:
            pending = [self.shell_pid()]
            while pending:
                pid = pending.pop()
                try:
                    with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
                        children = [int(c) for c in f.read().split()]
                    for child in children:
                        with open("/proc/%d/cmdline" % child, "rb") as c:
                            if os.path.basename(c.read().split(b"\0")[0].decode()) == name:
                                return child
                    pending += children
                except OSError:
                    pass
            time.sleep(0.02)
        raise AssertionError("the program's process was not found")

    def file(self, name):
        with open(os.path.join(self.dir, name), "rb") as f:
            return f.read()

    # --- waiting ----------------------------------------------------------

    def wait_until(self, condition, what, timeout=DEFAULT_TIMEOUT):
        deadline = time.time() + timeout
        while True:
            value = condition()
            if value:
                return value
            if time.time() > deadline:
                raise AssertionError("timed out waiting for %s\n%s" % (what, show(self.rows())))
            time.sleep(0.03)

    def wait_text(self, text, timeout=DEFAULT_TIMEOUT):
        return self.wait_until(lambda: any(text in r for r in self.rows()), repr(text), timeout)

    def wait_rows(self, expected, timeout=DEFAULT_TIMEOUT):
        """Waits until the screen is exactly the expected rows; on a timeout
        fails with the difference."""
        expected = [r.rstrip() for r in expected]
        deadline = time.time() + timeout
        while True:
            rows = self.rows()
            if rows == expected:
                return rows
            if time.time() > deadline:
                raise AssertionError("the screen differs from the expected one:\n" + difference(expected, rows))
            time.sleep(0.03)

    def wait_screen(self, name, timeout=DEFAULT_TIMEOUT):
        """Waits for the expected screen screens/<name>.txt."""
        path = os.path.join(SCREENS, name + ".txt")
        if os.environ.get("ZIMBELA_E2E_UPDATE") == "1":
            expected = load_rows(path) if os.path.exists(path) else None
            try:
                if expected is None:
                    raise AssertionError("no expected screen")
                return self.wait_rows(expected, timeout)
            except AssertionError:
                time.sleep(1.0)  # let the screen settle before taking it
                rows = self.rows()
                with open(path, "w", encoding="utf-8") as f:
                    f.write("\n".join(rows) + "\n")
                print("wrote %s" % path)
                return rows
        return self.wait_rows(load_rows(path), timeout)

    def shell_report(self):
        """With job_control, after the program has ended: asks the shell
        whether the terminal modes are back; returns (restored, exit status)
        as wait_exit does."""
        self.shell_command('s=$?; [ "$(stty -g)" = "$(cat .e2e-stty-before)" ] && echo "TTY RESTORED" '
                           '|| echo "TTY CHANGED"; echo "EXIT $s"')
        return self.wait_exit()

    def wait_exit(self, timeout=DEFAULT_TIMEOUT):
        """Waits until the program has ended; returns (terminal modes
        restored, exit status) as the wrapper shell reported them."""
        def report():
            rows = self.rows()
            for i, row in enumerate(rows):
                if row.startswith("EXIT "):
                    return rows[i - 1] == "TTY RESTORED", int(row[5:]), rows
            return None
        restored, status, _ = self.wait_until(report, "the program to end", timeout)
        return restored, status


def load_rows(path):
    with open(path, encoding="utf-8") as f:
        rows = [r.rstrip() for r in f.read().split("\n")]
    if rows and rows[-1] == "":
        rows.pop()
    if len(rows) != ROWS:
        raise AssertionError("%s has %d rows, not %d" % (path, len(rows), ROWS))
    return rows


def show(rows):
    return "\n".join("%2d|%s" % (i + 1, r) for i, r in enumerate(rows))


def difference(expected, actual):
    lines = difflib.unified_diff(expected, actual, "expected", "captured", lineterm="", n=1)
    return "\n".join(lines) + "\n\ncaptured:\n" + show(actual)


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def run_tests(namespace):
    """The command line of a test module: runs the named tests."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--zimbela", required=True)
    parser.add_argument("--zimbela98", required=True)
    parser.add_argument("--list", action="store_true")
    parser.add_argument("tests", nargs="*")
    args = parser.parse_args()
    tests = {name[5:]: f for name, f in namespace.items() if name.startswith("test_") and callable(f)}
    if args.list:
        print("\n".join(sorted(tests)))
        return
    if shutil.which("tmux") is None:
        print("tmux is not installed")
        sys.exit(1)
    programs = Programs(args.zimbela, args.zimbela98)
    failed = 0
    for name in args.tests or sorted(tests):
        if name not in tests:
            print("no test %s" % name)
            failed += 1
            continue
        try:
            tests[name](programs)
            print("ok   %s" % name)
        except AssertionError as e:
            print("FAIL %s\n%s" % (name, e))
            failed += 1
    sys.exit(1 if failed else 0)
