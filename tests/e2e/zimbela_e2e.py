"""End-to-end tests of the real programs: each test runs build/zimbela or
build/zimbela98 in its own tmux server (own -L socket) at 80 x 25, in a
temporary directory, types keys with send-keys and compares whole captured
screens with the expected ones in screens/*.txt.

A test module defines functions test_<name>(programs) and ends with
`run_tests(globals())`. CMake asks the module for its tests (--list) and
registers each as e2e.<module>.<name>; CTest runs one test per process:

    python3 terminal_e2e.py --zimbela build/zimbela --zimbela98 build/zimbela98 title_screen

A test that measures real time is marked @serial: CTest runs it alone.

Every program runs in a Scratch of its own (program_environment.py) with its
whole environment written out, locale included; PtyRun (pty_run.py) runs it
on a pseudo-terminal instead of in tmux. The command line of a module, the
marks and check() are in e2e_runner.py, the text of screens (their size,
widths, private locales, differences) in screen_text.py; all are taken from
here.

Set ZIMBELA_E2E_UPDATE=1 to write a missing or differing expected screen
from what was captured (then read it before committing it).

Terminal(..., ambiguous="wide") runs the tmux server under a private locale
whose width table makes the East Asian ambiguous characters two columns
wide, as a CJK terminal draws them; its expected screens are
screens/<name>.wide.txt, whose rows take the same columns as the narrow ones.
"""

import os
import shlex
import shutil
import subprocess
import sys
import termios
import time
import unicodedata
import uuid

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
# What the test modules take from here is in part kept in the modules below.
from e2e_runner import Programs, SkipTest, check, run_tests, serial  # noqa: E402,F401
from program_environment import Scratch, descendants, environment, wait_gone  # noqa: E402
from pty_run import DEFAULT_TIMEOUT, PtyRun  # noqa: E402,F401
from screen_text import (COLUMNS, PRIVATE_LOCALES, ROWS, columns, difference, load_rows,  # noqa: E402,F401
                         locale_cache, private_locale, show)
from tmux_socket import remove_tmux_socket  # noqa: E402

SCREENS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "screens")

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


class Terminal:
    """One program in one tmux window of its own, in a Scratch of its own:
    a temporary directory (dir), a private HOME, and a tmux socket directory
    that goes with it.

    files: {name: bytes or str} put in the directory before the start.
    env: variables for the program on top of the defaults of environment()
    (LANG=C.UTF-8 and no other locale variable, TERM=tmux-256color, no
    audio device so that the screens do not depend on the machine); a value
    of None removes a variable. The program gets exactly that environment.
    job_control: run the program from an interactive shell with job control
    (bash), as a user does, so that Ctrl-Z can stop it and `fg` continue it.
    shell_setup: shell commands the wrapper runs before the program (a
    `ulimit`, a `trap`).
    args: the program's arguments. directory: a directory to run in instead
    of the temporary one (kept at the end).
    """

    def __init__(self, program, files=None, env=None, width=COLUMNS, height=ROWS, term="tmux-256color",
                 job_control=False, ambiguous="narrow", shell_setup="", args=(), directory=None):
        if shutil.which("tmux") is None:
            raise AssertionError("tmux is not installed")
        self.program = os.path.abspath(program)
        self.args = list(args)
        self.width = width
        self.height = height
        self.socket = "zimbela-e2e-%d-%s" % (os.getpid(), uuid.uuid4().hex[:8])
        self.scratch = Scratch()
        self.dir = directory or self.scratch.work
        for name, content in (files or {}).items():
            mode = "wb" if isinstance(content, bytes) else "w"
            with open(os.path.join(self.dir, name), mode) as f:
                f.write(content)
        self.ambiguous = ambiguous
        self.locpath = private_locale("wide") if ambiguous == "wide" else None
        self.env = environment(self.scratch, dict({"TERM": term}, **(env or {})))
        self.job_control = job_control
        self.shell_setup = shell_setup
        self.started = False
        # tmux itself: its socket in the scratch, its locale whole.
        self.tmux_env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.scratch.home,
                         "TMUX_TMPDIR": self.scratch.tmux_tmpdir, "LANG": "C.UTF-8"}
        if self.locpath:
            self.tmux_env.update({"LOCPATH": self.locpath, "LC_ALL": "C.UTF-8"})

    # --- tmux -------------------------------------------------------------

    def tmux(self, *args, check=True):
        result = subprocess.run(["tmux", "-L", self.socket, "-f", "/dev/null", "-u"] + list(args),
                                capture_output=True, env=self.tmux_env, timeout=60)
        if check and result.returncode != 0:
            raise RuntimeError("tmux %s: %s" % (" ".join(args), result.stderr.decode(errors="replace")))
        return result.stdout.decode("utf-8", errors="replace")

    def start(self):
        wrapper = os.path.join(self.scratch.root, "e2e-wrapper.sh")
        with open(wrapper, "w") as f:
            f.write(self.shell_setup + "\n" + WRAPPER)
        if self.ambiguous == "wide":
            self.check_ambiguous_wide()
        line = " ".join(shlex.quote(w) for w in ["sh", wrapper, self.program] + self.args)
        # The program's whole environment: nothing of tmux's or the caller's.
        env = "env -i " + " ".join(shlex.quote("%s=%s" % item) for item in sorted(self.env.items()))
        if self.job_control:
            command = env + " PS1='$ ' bash --norc --noprofile -i"
        else:
            command = env + " " + line
        self.tmux("new-session", "-d", "-x", str(self.width), "-y", str(self.height), "-s", "e2e",
                  "-c", self.dir, command, ";", "set-option", "-t", "e2e", "remain-on-exit", "on")
        self.started = True
        if self.ambiguous == "wide":
            self.tmux("kill-session", "-t", "width-check", check=False)
        if self.job_control:
            # The program is the shell's job itself, as when a user starts it.
            self.shell_command("stty -g > %s" % shlex.quote(self.stty_before()))
            self.shell_command(shlex.quote(self.program))
        return self

    def check_ambiguous_wide(self):
        """Starts the tmux server and makes sure it draws ━ two columns wide."""
        self.tmux("new-session", "-d", "-x", "20", "-y", "2", "-s", "width-check", "printf '\\342\\224\\201X'; sleep 30")
        self.started = True
        try:
            self.wait_until(lambda: self.tmux("capture-pane", "-p", "-t", "width-check").startswith("\u2501X"),
                            "the width check", target="width-check")
            x = self.tmux("display-message", "-p", "-t", "width-check", "#{cursor_x}").strip()
            check(x == "3", "tmux draws the ambiguous ━ %s column(s) wide, not 2" % (int(x) - 1))
        except BaseException:
            self.tmux("kill-session", "-t", "width-check", check=False)
            raise
        # The session goes once the test's own is there: the server ends
        # with its last session.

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

    def stty_before(self):
        return os.path.join(self.scratch.root, "stty-before")

    def close(self):
        if self.started:
            panes = self.tmux("list-panes", "-a", "-F", "#{pane_pid}", check=False).split()
            processes = [p for pane in panes for p in descendants(int(pane))]
            self.tmux("kill-server", check=False)
            wait_gone(processes)
            remove_tmux_socket(self.socket, self.tmux_env)
            self.started = False
        self.scratch.close()

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.close()

    # --- input ------------------------------------------------------------

    def send(self, *keys):
        """tmux key names, one key per send-keys so that none arrive together,
        as typed by hand."""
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
        while True:
            for pid in descendants(self.shell_pid())[1:]:
                try:
                    with open("/proc/%d/cmdline" % pid, "rb") as c:
                        if os.path.basename(c.read().split(b"\0")[0].decode()) == name:
                            return pid
                except OSError:
                    pass
            if time.time() >= deadline:
                break
            time.sleep(0.02)
        raise AssertionError("the program's process was not found")

    def file(self, name):
        with open(os.path.join(self.dir, name), "rb") as f:
            return f.read()

    # --- waiting ----------------------------------------------------------

    def wait_until(self, condition, what, timeout=DEFAULT_TIMEOUT, target="e2e"):
        deadline = time.time() + timeout
        while True:
            value = condition()
            if value:
                return value
            if time.time() > deadline:
                shown = show(self.rows()) if target == "e2e" else ""
                raise AssertionError("timed out waiting for %s\n%s" % (what, shown))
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

    def wait_same(self, other, timeout=DEFAULT_TIMEOUT):
        """Waits until this screen and the other terminal's are the same, both
        read in one round. Each is read anew every round, so a screen that
        changes by itself (a message that goes after its pause) cannot leave
        one side comparing against a moment the other has passed."""
        deadline = time.time() + timeout
        while True:
            theirs = other.rows()
            rows = self.rows()
            if rows == theirs:
                return rows
            if time.time() > deadline:
                raise AssertionError("the screens differ:\n" + difference(theirs, rows))
            time.sleep(0.03)

    def wait_screen(self, name, timeout=DEFAULT_TIMEOUT):
        """Waits for the expected screen screens/<name>.txt (<name>.wide.txt
        where ambiguous characters are wide: its rows must take the columns
        of the narrow screen's rows, so that the grid is the same)."""
        path = os.path.join(SCREENS, name + ".txt")
        if self.ambiguous == "wide":
            narrow = load_rows(path)
            path = os.path.join(SCREENS, name + ".wide.txt")
            if os.path.exists(path):
                for i, (n, w) in enumerate(zip(narrow, load_rows(path))):
                    # A narrow row that ends in an ambiguous glyph may have
                    # lost the blank of its second cell ("♪ ") to the trimming.
                    trimmed = 1 if n and unicodedata.east_asian_width(n[-1]) == "A" else 0
                    check(columns(w, "wide") - columns(n) in (0, trimmed) and columns(w, "wide") <= COLUMNS,
                          "%s row %d: %d columns wide, %d narrow" % (name, i + 1, columns(w, "wide"), columns(n)))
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
        self.shell_command('s=$?; [ "$(stty -g)" = "$(cat %s)" ] && echo "TTY RESTORED" '
                           '|| echo "TTY CHANGED"; echo "EXIT $s"' % shlex.quote(self.stty_before()))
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
