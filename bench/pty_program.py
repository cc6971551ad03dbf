"""Runs a program on a pseudo-terminal of a given size, as a terminal would,
and keeps every byte it writes. Shared by the terminal benchmarks."""

import fcntl
import os
import pty
import struct
import termios
import threading
import time


class PtyProgram:
    def __init__(self, argv, cwd, env=None, rows=25, columns=80, closed=()):
        """closed: descriptors among 0-2 that the program starts without."""
        environment = dict(os.environ)
        environment.update({"TERM": "xterm-256color", "LANG": "C.UTF-8"})
        environment.pop("LC_ALL", None)
        environment.update(env or {})
        pid, fd = pty.fork()
        if pid == 0:
            fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
            os.chdir(cwd)
            for fd in closed:
                os.close(fd)
            os.execve(argv[0], argv, environment)
        self.pid = pid
        self.fd = fd
        self.output = bytearray()
        self.lock = threading.Lock()
        self.last_output = time.monotonic()
        self.first_output = None  # when the first byte came
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        while True:
            try:
                data = os.read(self.fd, 65536)
            except OSError:
                return
            if not data:
                return
            with self.lock:
                self.output += data
                self.last_output = time.monotonic()
                if self.first_output is None:
                    self.first_output = self.last_output

    def send(self, data):
        os.write(self.fd, data)

    def written(self):
        with self.lock:
            return len(self.output)

    def wait_quiet(self, quiet=0.3, timeout=10.0):
        """Waits until nothing was written for `quiet` seconds."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            with self.lock:
                idle = time.monotonic() - self.last_output
            if idle >= quiet:
                return
            time.sleep(0.02)
        raise RuntimeError("the program kept writing")

    def cpu_seconds(self):
        """User and system time of the process, all threads."""
        with open("/proc/%d/stat" % self.pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        ticks = os.sysconf("SC_CLK_TCK")
        return (int(fields[11]) + int(fields[12])) / ticks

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

    def finish(self, quit_key=b"9", timeout=5.0):
        self.send(quit_key)
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            done, _ = os.waitpid(self.pid, os.WNOHANG)
            if done:
                return
            time.sleep(0.05)
        os.kill(self.pid, 9)
        os.waitpid(self.pid, 0)
