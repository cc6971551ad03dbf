"""The one way the tests and the benchmarks run a program on a
pseudo-terminal of their own: every byte it writes is kept, and the test
types what it likes (the terminal answers nothing by itself).

Between the terminal and the program sits a session leader, as a shell would
be. It tells the test the program's process and, once the program has ended,
how it ended; then it writes END_MARK on the terminal. Everything the program
wrote comes before that mark, so a test that has seen it (wait_end) has all
of the program's output. With leader_ignores_hup the leader ignores SIGHUP,
as a shell run with nohup does, so that closing the terminal (hang_up) sends
the program no signal at all.

The program starts in a Scratch of its own (program_environment.py): its
directory `dir` (or cwd where given) with the given files, a private HOME,
and the whole environment set by environment(). closed: descriptors among
0-2 that the program starts without. stderr_file: standard error goes to a
file (stderr_text()) instead of the terminal. nonblocking: the terminal's
open file is in non-blocking mode, as a program before may have left it.
user: a user id to run the program as. stall() stops reading the terminal,
as a stalled ssh link does, and resume() reads on.

    with PtyRun(program, files={"ZIMBELA.TXT": song}) as run:
        run.wait_title()
        run.send(b" ")
        run.read_until(lambda out: EDITOR in out, "the editor")
"""

import fcntl
import os
import pty
import select
import signal
import struct
import termios
import threading
import time

from program_environment import Scratch, environment, program_for_user, wait_gone

ROWS = 25
COLUMNS = 80
# How long a test waits for what the program is to show before it fails. A
# program that works shows it within a fraction of a second; on a busy
# machine a process may wait for the CPU for many seconds (seen next to two
# busy loops on two CPUs), and that is no fault of the program's.
DEFAULT_TIMEOUT = 30.0
# Written by the leader after the program has ended: an OSC string, which
# no output processing of the terminal changes and the program never writes.
END_MARK = b"\x1b]zimbela-e2e;ended\x07"
ENTER_ALTERNATE = b"\x1b[?1049h"
LEAVE_ALTERNATE = b"\x1b[?1049l"
SHOW_CURSOR = b"\x1b[?25h"
TITLE = b"ZIMBELA ver.0.1"  # ASCII: the same in every output codeset
EDITOR_MARK = "位置".encode()  # in the status panel (UTF-8)


class PtyRun:
    def __init__(self, program, env=None, files=None, cwd=None, closed=(), leader_ignores_hup=False,
                 stderr_file=False, nonblocking=False, user=None, rows=ROWS, columns=COLUMNS):
        argv = [program] if isinstance(program, str) else list(program)
        argv[0] = program_for_user(os.path.abspath(argv[0]), user)
        self.scratch = Scratch()
        self.dir = os.path.realpath(cwd) if cwd else self.scratch.work
        for name, content in (files or {}).items():
            with open(os.path.join(self.dir, name), "wb" if isinstance(content, bytes) else "w") as f:
                f.write(content)
        self.stderr_path = os.path.join(self.scratch.root, "stderr") if stderr_file else None
        if user is not None:
            self.scratch.give_to(user)
        program_env = environment(self.scratch, env)
        report_read, report_write = os.pipe()
        pid, fd = pty.fork()
        if pid == 0:
            try:
                os.close(report_read)
                self._lead(argv, program_env, self.dir, closed, leader_ignores_hup, nonblocking, user,
                           report_write, rows, columns)
            finally:
                os._exit(0)
        os.close(report_write)
        self.leader = pid
        self.fd = fd
        self.report = report_read
        self.report_closed = False
        self._report_text = b""
        self.pid = None  # the program's process
        self.status = None  # the wait status, once ended
        self.ended_at = None
        self.output_bytes = bytearray()
        self.end = -1  # where END_MARK is in output_bytes
        self.lock = threading.Lock()
        self.first_output = None  # monotonic time of the first byte
        self.last_output = time.monotonic()
        self.stop_reading = False
        self.reading = threading.Event()
        self.reading.set()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        try:
            self._wait_started()
        except BaseException:
            self.close()  # nothing left of a program that never started
            raise

    # --- the session leader (in the child) ----------------------------------

    def _lead(self, argv, env, cwd, closed, ignore_hup, nonblocking, user, report, rows, columns):
        # Only the terminal and the report: no other run's descriptors.
        for name in os.listdir("/proc/self/fd"):
            if int(name) > 2 and int(name) != report:
                try:
                    os.close(int(name))
                except OSError:
                    pass
        fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
        os.chdir(cwd)
        if ignore_hup:
            signal.signal(signal.SIGHUP, signal.SIG_IGN)
        if nonblocking:
            fcntl.fcntl(0, fcntl.F_SETFL, fcntl.fcntl(0, fcntl.F_GETFL) | os.O_NONBLOCK)
        if user is not None:
            os.setgroups([])
            os.setgid(user)
            os.setuid(user)
        actions = []
        if self.stderr_path:
            err = os.open(self.stderr_path, os.O_WRONLY | os.O_CREAT, 0o644)
            actions.append((os.POSIX_SPAWN_DUP2, err, 2))
        actions += [(os.POSIX_SPAWN_CLOSE, d) for d in closed]
        # Python ignores SIGPIPE and SIGXFSZ, and an ignored signal stays
        # ignored across exec: start the program as a shell would.
        child = os.posix_spawn(argv[0], argv, env, file_actions=actions,
                               setsigdef=(signal.SIGPIPE, signal.SIGXFSZ, signal.SIGHUP))
        os.write(report, b"started %d\n" % child)
        _, status = os.waitpid(child, 0)
        os.write(report, b"ended %d\n" % status)
        try:
            fcntl.fcntl(1, fcntl.F_SETFL, fcntl.fcntl(1, fcntl.F_GETFL) & ~os.O_NONBLOCK)
            os.write(1, END_MARK)
        except OSError:
            pass  # the terminal is gone
        while True:
            signal.pause()

    def _poll_report(self, timeout):
        """Takes in what the leader reported within timeout: the program's
        process, then its wait status."""
        if self.report_closed or not select.select([self.report], [], [], timeout)[0]:
            return
        data = os.read(self.report, 256)
        if not data:
            self.report_closed = True
        self._report_text += data
        for line in self._report_text.decode().split("\n")[:-1]:
            word, number = line.split()
            if word == "started":
                self.pid = int(number)
            elif word == "ended" and self.status is None:
                self.status = int(number)
                self.ended_at = time.monotonic()

    def _wait_started(self):
        deadline = time.monotonic() + DEFAULT_TIMEOUT
        while self.pid is None:
            if self.report_closed or time.monotonic() > deadline:
                raise AssertionError("the program did not start")
            self._poll_report(0.05)

    # --- output -------------------------------------------------------------

    def _read(self):
        # Never blocked in read: the master must be closed for real by
        # hang_up, and a read in progress would keep it open.
        while not self.stop_reading:
            if not self.reading.wait(0.05):
                continue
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
                searched = max(0, len(self.output_bytes) - len(END_MARK) + 1)
                self.output_bytes += data
                self.last_output = time.monotonic()
                if self.first_output is None:
                    self.first_output = self.last_output
                if self.end < 0:
                    found = self.output_bytes.find(END_MARK, searched)
                    self.end = found

    def written(self):
        """Everything the program has written so far (without the end mark)."""
        with self.lock:
            return bytes(self.output_bytes if self.end < 0 else self.output_bytes[:self.end])

    @property
    def output(self):
        return self.written()

    def written_count(self):
        with self.lock:
            return len(self.output_bytes) if self.end < 0 else self.end

    def output_ended(self):
        """Whether the end mark has come: all the program wrote is read."""
        with self.lock:
            return self.end >= 0

    def read_until(self, condition, what, timeout=DEFAULT_TIMEOUT):
        """Waits until condition(everything written so far); returns it."""
        deadline = time.monotonic() + timeout
        while True:
            out = self.written()
            if condition(out):
                return out
            if self.output_ended():
                raise AssertionError("the program ended before %s; written: %r" % (what, out[-400:]))
            if time.monotonic() > deadline:
                raise AssertionError("timed out waiting for %s; written: %r" % (what, out[-400:]))
            time.sleep(0.01)

    def wait_quiet(self, quiet=0.3, timeout=DEFAULT_TIMEOUT):
        """Waits until the program has written something and then nothing
        for `quiet` seconds."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            with self.lock:
                if self.output_bytes and time.monotonic() - self.last_output >= quiet:
                    return
            time.sleep(0.02)
        raise AssertionError("the program kept writing, or wrote nothing")

    settle = wait_quiet

    def wait_title(self, timeout=DEFAULT_TIMEOUT):
        """Waits for the title screen: it is drawn once the keys typed before
        it have been thrown away, so the next key counts."""
        return self.read_until(lambda out: TITLE in out, "the title", timeout)

    # --- input --------------------------------------------------------------

    def send(self, data):
        os.write(self.fd, data)

    def to_editor(self):
        """Past the title into the editor."""
        self.wait_title()
        self.send(b" ")
        self.read_until(lambda out: EDITOR_MARK in out, "the editor")
        self.wait_quiet(0.3)

    def key(self, data):
        """Sends a key and waits until the program has redrawn for it: a
        key that arrives while the program is busy is thrown away as
        type-ahead."""
        before = self.written_count()
        self.send(data)
        deadline = time.monotonic() + 5
        while self.written_count() == before and time.monotonic() < deadline:
            time.sleep(0.01)
        self.wait_quiet(0.3)

    def stall(self):
        self.reading.clear()

    def resume(self):
        self.reading.set()

    def hang_up(self):
        """Closes the terminal's master side, as a terminal window that is
        closed does."""
        self.stop_reading = True
        self.reader.join()
        os.close(self.fd)
        self.fd = -1

    # --- the end ------------------------------------------------------------

    def ended(self):
        """Whether the program has ended (does not wait)."""
        self._poll_report(0)
        return self.status is not None

    def wait_end(self, timeout=DEFAULT_TIMEOUT, what="the program"):
        """How the program ended: ("signal", n) or ("exit", n), and after how
        many seconds. Returns once all its output is read (unless the
        terminal was hung up or is not read)."""
        start = time.monotonic()
        while self.status is None:
            if self.report_closed:
                raise AssertionError("the session leader of %s is gone" % what)
            if time.monotonic() - start > timeout:
                raise AssertionError("%s did not end within %.0f s; written: %r"
                                     % (what, timeout, self.written()[-200:]))
            self._poll_report(0.05)
        took = max(0.0, self.ended_at - start)
        if self.fd >= 0 and self.reading.is_set():
            deadline = time.monotonic() + timeout
            while not self.output_ended():
                if time.monotonic() > deadline:
                    raise AssertionError("%s ended, but its output did not" % what)
                time.sleep(0.01)
        if os.WIFSIGNALED(self.status):
            return ("signal", os.WTERMSIG(self.status)), took
        return ("exit", os.WEXITSTATUS(self.status)), took

    def wait_exit(self, timeout=DEFAULT_TIMEOUT):
        """The exit status as a shell gives it: -n for signal n."""
        self.wait_end(timeout)
        return os.waitstatus_to_exitcode(self.status)

    def finish(self, quit_key=b"9", timeout=5.0):
        """Types the quit key and waits for the end; kills the program if it
        does not end."""
        self.send(quit_key)
        try:
            self.wait_end(timeout)
        except AssertionError:
            self.kill()

    def kill(self):
        try:
            os.kill(self.pid, signal.SIGKILL)
        except OSError:
            pass

    # --- what the program left ----------------------------------------------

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
        return sorted(os.listdir(self.dir))

    def terminal_given_back(self):
        """The modes are cooked again, and after the last entry to the
        alternate screen it was left and the cursor shown."""
        attrs = termios.tcgetattr(self.fd)
        cooked = (attrs[3] & termios.ECHO) and (attrs[3] & termios.ICANON)
        out = self.written()
        tail = out[out.rfind(ENTER_ALTERNATE):]
        return bool(cooked) and LEAVE_ALTERNATE in tail and SHOW_CURSOR in tail

    def cpu_seconds(self):
        """User and system time of the program, all threads."""
        with open("/proc/%d/stat" % self.pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def wake_ups(self):
        """Context switches of all threads so far: how often the program
        woke up or was preempted."""
        total = 0
        for task in os.listdir("/proc/%d/task" % self.pid):
            try:
                with open("/proc/%d/task/%s/status" % (self.pid, task)) as f:
                    for line in f:
                        if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                            total += int(line.split()[1])
            except OSError:
                pass
        return total

    def close(self):
        if self.pid is not None and not self.ended():
            self.kill()
            wait_gone([self.pid])
        try:
            os.kill(self.leader, signal.SIGKILL)
            os.waitpid(self.leader, 0)
        except OSError:
            pass
        if self.fd >= 0:
            self.stop_reading = True
            self.reading.set()
            self.reader.join()
            os.close(self.fd)
            self.fd = -1
        os.close(self.report)
        self.scratch.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
