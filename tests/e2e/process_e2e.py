"""The program as a process: standard descriptors it starts without, signals
that end it, a file-size limit, a terminal that hangs up, and the recovery
file with its line on standard error on every way out.

Some tests run the program on a pseudo-terminal of their own (to close
descriptors, to hang the terminal up by closing its master side), the others
in tmux as the other end-to-end tests do.
"""

import errno
import os
import pty
import select
import signal
import struct
import sys
import tempfile
import shutil
import termios
import fcntl
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zimbela_e2e import Terminal, check, private_places, run_tests  # noqa: E402

SONG = " 60 480 62 480\n"
EDITED = "  60 480 60 480 62 480\n"  # SONG after '+' on the first note
LONG_NOTE = " 60 30000 62 30000\n"
ENTER_ALTERNATE = b"\x1b[?1049h"
LEAVE_ALTERNATE = b"\x1b[?1049l"
SHOW_CURSOR = b"\x1b[?25h"
EDITOR_MARK = "位置".encode()  # in the status panel


def kept_line(directory):
    return "zimbela: unsaved edits kept in %s/ZIMBELA.SAV (rename it to ZIMBELA.TXT to load it)" % directory


class PtyRun:
    """The program on a pseudo-terminal of 80 x 25 in a temporary directory.

    Between the terminal and the program sits a session leader, as a shell
    would be, that waits for the program and writes how it ended to a file;
    with leader_ignores_hup it ignores SIGHUP, as a shell run with nohup
    does, so that closing the terminal sends the program no signal at all.
    closed: descriptors among 0-2 that the program starts without. Standard
    error goes to a file (stderr_text) unless 2 is closed.
    """

    def __init__(self, program, files=None, closed=(), leader_ignores_hup=False):
        program = os.path.abspath(program)
        self.dir = os.path.realpath(tempfile.mkdtemp(prefix="zimbela-e2e-"))
        for name, content in (files or {}).items():
            with open(os.path.join(self.dir, name), "w") as f:
                f.write(content)
        self.status_path = os.path.join(self.dir, ".status")
        self.stderr_path = os.path.join(self.dir, ".stderr")
        env = dict(os.environ)
        env.update({"TERM": "xterm-256color", "LANG": "C.UTF-8", "SDL_AUDIODRIVER": "none"})
        env.pop("LC_ALL", None)
        self.private = private_places()
        env.update(self.private.env)
        pid, fd = pty.fork()
        if pid == 0:
            try:
                fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
                os.chdir(self.dir)
                if leader_ignores_hup:
                    signal.signal(signal.SIGHUP, signal.SIG_IGN)
                err = os.open(self.stderr_path, os.O_WRONLY | os.O_CREAT, 0o644)
                child = os.fork()
                if child == 0:
                    # Python ignores these two, and an ignored signal stays
                    # ignored across exec: start as a shell would.
                    signal.signal(signal.SIGPIPE, signal.SIG_DFL)
                    signal.signal(signal.SIGXFSZ, signal.SIG_DFL)
                    os.dup2(err, 2)
                    os.close(err)
                    for d in closed:
                        os.close(d)
                    os.execve(program, [program], env)
                _, status = os.waitpid(child, 0)
                with open(self.status_path + ".tmp", "w") as f:
                    f.write("%d %d\n" % (child, status))
                os.rename(self.status_path + ".tmp", self.status_path)
                time.sleep(3600)
            finally:
                os._exit(0)
        self.leader = pid
        self.fd = fd
        self.output = bytearray()
        self.lock = threading.Lock()
        self.last_output = time.monotonic()
        self.stop_reading = False
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        self.pid = self._program_pid()

    def _program_pid(self):
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline:
            try:
                with open("/proc/%d/task/%d/children" % (self.leader, self.leader)) as f:
                    children = f.read().split()
                if children:
                    return int(children[0])
            except OSError:
                pass
            if os.path.exists(self.status_path):
                return int(open(self.status_path).read().split()[0])
            time.sleep(0.01)
        raise AssertionError("the program did not start")

    def _read(self):
        # Never blocked in read: the master must be closed for real by
        # hang_up, and a read in progress would keep it open.
        while not self.stop_reading:
            ready, _, _ = select.select([self.fd], [], [], 0.05)
            if not ready:
                continue
            try:
                data = os.read(self.fd, 65536)
            except OSError:
                return
            if not data:
                return
            with self.lock:
                self.output += data
                self.last_output = time.monotonic()

    def send(self, data):
        os.write(self.fd, data)

    def wait_quiet(self, quiet=0.3, timeout=10.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            with self.lock:
                if time.monotonic() - self.last_output >= quiet and self.output:
                    return
            time.sleep(0.02)
        raise AssertionError("the program kept writing, or wrote nothing")

    def to_editor(self):
        """Past the title into the editor (the title takes keys only after a
        moment: a space is sent until the editor shows)."""
        deadline = time.monotonic() + 10
        while EDITOR_MARK not in self.written():
            if time.monotonic() > deadline:
                raise AssertionError("the editor did not show")
            self.send(b" ")
            time.sleep(0.2)
        self.wait_quiet(0.3)

    def written(self):
        with self.lock:
            return bytes(self.output)

    def key(self, data):
        """Sends a key and waits until the program has redrawn for it: a
        key that arrives while the program is busy is thrown away as
        type-ahead."""
        before = len(self.written())
        self.send(data)
        deadline = time.monotonic() + 5
        while len(self.written()) == before and time.monotonic() < deadline:
            time.sleep(0.01)
        self.wait_quiet(0.3)

    def hang_up(self):
        """Closes the terminal's master side, as a terminal window that is
        closed does."""
        self.stop_reading = True
        self.reader.join()
        os.close(self.fd)
        self.fd = -1

    def wait_end(self, timeout=5.0, what="the program"):
        """How the program ended: ("signal", n) or ("exit", n), and after how
        many seconds; `what` names the case in the failure."""
        start = time.monotonic()
        while time.monotonic() - start < timeout:
            if os.path.exists(self.status_path):
                status = int(open(self.status_path).read().split()[1])
                took = time.monotonic() - start
                if os.WIFSIGNALED(status):
                    return ("signal", os.WTERMSIG(status)), took
                return ("exit", os.WEXITSTATUS(status)), took
            time.sleep(0.01)
        raise AssertionError("%s: the program did not end within %.0f s" % (what, timeout))

    def stderr_text(self):
        with open(self.stderr_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def file(self, name):
        path = os.path.join(self.dir, name)
        if not os.path.exists(path):
            return None
        with open(path) as f:
            return f.read()

    def names(self):
        return sorted(n for n in os.listdir(self.dir) if not n.startswith("."))

    def terminal_given_back(self):
        """The modes are cooked again, and after the last entry to the
        alternate screen it was left and the cursor shown."""
        attrs = termios.tcgetattr(self.fd)
        cooked = (attrs[3] & termios.ECHO) and (attrs[3] & termios.ICANON)
        with self.lock:
            out = bytes(self.output)
        tail = out[out.rfind(ENTER_ALTERNATE):]
        return bool(cooked) and LEAVE_ALTERNATE in tail and SHOW_CURSOR in tail

    def close(self):
        try:
            os.kill(self.pid, signal.SIGKILL)
        except OSError:
            pass
        try:
            os.kill(self.leader, signal.SIGKILL)
            os.waitpid(self.leader, 0)
        except OSError:
            pass
        if self.fd >= 0:
            self.stop_reading = True
            self.reader.join()
            os.close(self.fd)
        shutil.rmtree(self.dir, ignore_errors=True)
        self.private.remove()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


# ---- standard descriptors ----------------------------------------------

def test_closed_standard_error_is_dev_null_and_idles(programs):
    with PtyRun(programs.zimbela, files={"ZIMBELA.TXT": SONG}, closed=(2,)) as run:
        run.to_editor()
        check(os.readlink("/proc/%d/fd/2" % run.pid) == "/dev/null",
              "standard error is %s" % os.readlink("/proc/%d/fd/2" % run.pid))
        # Waiting for a key costs nothing; with the wake-up pipe on fd 2 it
        # was a whole core.
        before = cpu_seconds(run.pid)
        time.sleep(2.0)
        used = cpu_seconds(run.pid) - before
        check(used < 0.2, "the idle editor used %.2f s of CPU in 2 s" % used)
        run.key(b"+")
        run.send(b"9")
        how, _ = run.wait_end()
        check(how == ("exit", 0), "ended by %s" % (how,))
        check(run.terminal_given_back(), "the terminal is given back")
        check(run.file("ZIMBELA.SAV") == EDITED, "recovery file: %r" % run.file("ZIMBELA.SAV"))


def test_closed_standard_input_or_output_needs_a_terminal(programs):
    for closed in ((0,), (1,), (0, 1, 2)):
        with PtyRun(programs.zimbela, closed=closed) as run:
            how, _ = run.wait_end()
            check(how == ("exit", 1), "closed %s: ended by %s" % (closed, how))
            if 2 not in closed:
                check(run.stderr_text() == "zimbela: needs a terminal\n",
                      "closed %s: standard error %r" % (closed, run.stderr_text()))


# ---- signals -------------------------------------------------------------

FATAL_SIGNALS = [signal.SIGUSR1, signal.SIGUSR2, signal.SIGALRM, signal.SIGXCPU, signal.SIGVTALRM,
                 signal.SIGPROF, signal.SIGSYS, signal.SIGTRAP, signal.SIGIO, signal.SIGPWR,
                 signal.SIGRTMIN, signal.SIGRTMIN + 5, signal.SIGRTMAX, signal.SIGQUIT, signal.SIGTERM]


def test_fatal_signals_restore_the_terminal_and_end_by_the_signal(programs):
    for sig in FATAL_SIGNALS:
        with PtyRun(programs.zimbela, files={"ZIMBELA.TXT": SONG}) as run:
            run.wait_quiet(0.5)
            os.kill(run.pid, sig)
            how, _ = run.wait_end(what="signal %d" % sig)
            check(how == ("signal", sig), "signal %d: ended by %s" % (sig, how))
            check(run.terminal_given_back(), "signal %d: the terminal is not given back" % sig)


def test_broken_pipe_and_file_size_signals_are_ignored(programs):
    with PtyRun(programs.zimbela, files={"ZIMBELA.TXT": SONG}) as run:
        run.to_editor()
        for sig in (signal.SIGPIPE, signal.SIGXFSZ):
            os.kill(run.pid, sig)
        time.sleep(0.3)
        run.send(b"9")
        how, _ = run.wait_end()
        check(how == ("exit", 0), "ended by %s" % (how,))
        check(run.terminal_given_back(), "the terminal is given back")


def test_signal_during_a_long_note_ends_at_once_and_keeps_the_edits(programs):
    for sig in (signal.SIGTERM, signal.SIGUSR1):
        with PtyRun(programs.zimbela, files={"ZIMBELA.TXT": LONG_NOTE}) as run:
            run.to_editor()
            run.key(b"+")
            run.send(b"2")  # a note of 30 s
            time.sleep(0.5)
            os.kill(run.pid, sig)
            how, took = run.wait_end()
            check(how == ("signal", sig), "ended by %s" % (how,))
            check(took < 2.0, "ended %.1f s after the signal" % took)
            check(run.file("ZIMBELA.SAV") == "  60 30000\n  60 30000\n  62 30000\n",
                  "recovery file: %r" % run.file("ZIMBELA.SAV"))
            check(run.stderr_text() == kept_line(run.dir) + "\n", "standard error: %r" % run.stderr_text())
            check(run.terminal_given_back(), "the terminal is given back")


# ---- hang-up -------------------------------------------------------------

def test_hang_up_while_waiting_for_a_key_ends_and_keeps_the_edits(programs):
    with PtyRun(programs.zimbela, files={"ZIMBELA.TXT": SONG}, leader_ignores_hup=True) as run:
        run.to_editor()
        run.key(b"+")
        run.hang_up()
        how, took = run.wait_end()
        check(how == ("signal", signal.SIGHUP), "ended by %s" % (how,))
        check(run.file("ZIMBELA.SAV") == EDITED, "recovery file: %r" % run.file("ZIMBELA.SAV"))
        check(run.file("ZIMBELA.TXT") == SONG, "ZIMBELA.TXT changed")


def test_hang_up_during_play_ends_at_once(programs):
    for play, edit in ((b"1", b"+"), (b"2", b"")):
        with PtyRun(programs.zimbela, files={"ZIMBELA.TXT": LONG_NOTE}, leader_ignores_hup=True) as run:
            run.to_editor()
            if edit:
                run.key(edit)
            run.send(play)
            time.sleep(0.5)
            run.hang_up()
            how, took = run.wait_end()
            check(how == ("signal", signal.SIGHUP), "play %s: ended by %s" % (play, how))
            check(took < 2.0, "play %s: ended %.1f s after the hang-up" % (play, took))
            expected = ["ZIMBELA.SAV", "ZIMBELA.TXT"] if edit else ["ZIMBELA.TXT"]
            check(run.names() == expected, "play %s: files %s" % (play, run.names()))


# ---- the recovery file in tmux, and the line on the shell's screen -------

def start_and_edit(term):
    term.wait_screen("title_dosv")
    term.send("Space")
    term.wait_text("ｻｲｽﾞ 0002")
    term.type("+")
    term.wait_text("ｻｲｽﾞ 0003")


def joined(rows):
    """The screen's rows as one text without blanks, so that a line that
    wrapped at the window's edge is found whole."""
    return "".join(rows).replace(" ", "")


def expect_recovery_line(term, status):
    restored, got = term.wait_exit()
    check(restored, "the terminal modes are as before the start")
    check(got == status, "exit status %d, expected %d" % (got, status))
    screen = joined(term.rows())
    line = joined([kept_line(os.path.realpath(term.dir))])
    check(line in screen, "no recovery line on the screen:\n" + "\n".join(term.rows()))
    check(screen.index("E2ESHELLBEFORE") < screen.index(line) < screen.index("TTYRESTORED"),
          "the line comes after the screen is given back")
    check(term.file("ZIMBELA.SAV").decode() == EDITED, "recovery file: %r" % term.file("ZIMBELA.SAV"))
    check(term.file("ZIMBELA.TXT").decode() == SONG, "ZIMBELA.TXT changed")


def test_recovery_after_hup_term_and_int(programs):
    for sig in (signal.SIGHUP, signal.SIGTERM, signal.SIGINT):
        with Terminal(programs.zimbela, files={"ZIMBELA.TXT": SONG}) as term:
            start_and_edit(term)
            if sig == signal.SIGINT:
                term.send("C-c")
            else:
                os.kill(term.program_pid(), sig)
            expect_recovery_line(term, 128 + sig)


def test_recovery_after_nine_and_escape(programs):
    for key in ("9", "Escape"):
        with Terminal(programs.zimbela, files={"ZIMBELA.TXT": SONG}) as term:
            start_and_edit(term)
            term.send(key)
            expect_recovery_line(term, 0)


def test_no_recovery_without_edits(programs):
    with Terminal(programs.zimbela, files={"ZIMBELA.TXT": SONG}) as term:
        term.wait_screen("title_dosv")
        term.send("Space")
        term.wait_text("ｻｲｽﾞ 0002")
        term.type("hh+-")
        term.send("Right")
        os.kill(term.program_pid(), signal.SIGTERM)
        restored, status = term.wait_exit()
        check(restored and status == 128 + signal.SIGTERM, "restored %s, status %d" % (restored, status))
        check(not any("zimbela:" in r for r in term.rows()), "a line on the screen:\n" + "\n".join(term.rows()))
        check(sorted(n for n in os.listdir(term.dir) if not n.startswith(".")) == ["ZIMBELA.TXT"],
              "files: %s" % os.listdir(term.dir))


# ---- file-size limit -----------------------------------------------------

def test_file_size_limit_makes_the_save_fail_and_nothing_else(programs):
    # 6000 notes need some 50 kB; the limit is 16 blocks of 1 kB (dash and
    # bash count in kB for ulimit -f).
    big = " " + " ".join("%d 480" % (60 + i % 12) for i in range(6000)) + "\n"
    with Terminal(programs.zimbela, files={"ZIMBELA.TXT": big}, shell_setup="ulimit -f 16") as term:
        term.wait_screen("title_dosv")
        term.send("Space")
        term.wait_text("ｻｲｽﾞ 6000")
        term.type(".")
        term.type("8")
        term.wait_text("保存出来ませんでした")
        term.wait_until(lambda: not any("保存出来ませんでした" in r for r in term.rows())
                        and any("ｻｲｽﾞ 6000" in r for r in term.rows()), "the editor after the message")
        term.send("9")
        restored, status = term.wait_exit()
        check(restored and status == 0, "restored %s, exit status %d" % (restored, status))
        check(term.file("ZIMBELA.TXT").decode() == big, "ZIMBELA.TXT changed")
        names = sorted(n for n in os.listdir(term.dir) if not n.startswith("."))
        check(names == ["ZIMBELA.TXT"], "files left: %s" % names)
        line = ("zimbela: unsaved edits lost: no recovery file could be written: %s/ZIMBELA.SAV (File too large)"
                % os.path.realpath(term.dir))
        check(joined([line]) in joined(term.rows()), "no line about the recovery file:\n" + "\n".join(term.rows()))


if __name__ == "__main__":
    run_tests(globals())
