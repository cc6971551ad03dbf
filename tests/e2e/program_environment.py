"""What a program under test starts with: a private directory tree of its
own and an environment written out whole.

Scratch() is one run's tree: `work`, the directory the program runs in, and
beside it a HOME with its XDG directories (`state`, XDG_STATE_HOME, where a
recovery file may go), an XDG_RUNTIME_DIR, a TMPDIR (`tmp`) and tmux's
socket directory. Everything the program, the shells and the servers around
it write (shell history, PulseAudio's runtime links, tmux sockets) stays in
it, and close() removes it whole, so a test leaves the user's home and /tmp
as it found them.

environment(scratch, overrides) is the program's whole environment, not the
caller's with changes: PATH comes from the caller, the rest is set here. The locale is LANG=C.UTF-8 and nothing else (no LC_*, no
LANGUAGE) unless the test says otherwise, so a test that sets a locale gets
exactly that locale: neither the caller's LC_ALL nor the LC_CTYPE=C.UTF-8
that Python's C-locale coercion puts into its own environment reaches the
program.
"""

import atexit
import os
import shutil
import signal
import tempfile
import time

# Taken from the caller's environment.
PASSED_ON = ("PATH",)


_program_copies = {}


def _reachable_by_anyone(path):
    """Whether every directory above path may be entered, and path run, by
    any user."""
    path = os.path.realpath(path)
    if not os.stat(path).st_mode & 0o001:
        return False
    directory = os.path.dirname(path)
    while True:
        if not os.stat(directory).st_mode & 0o001:
            return False
        if directory == "/":
            return True
        directory = os.path.dirname(directory)


def program_for_user(program, user):
    """The program as `user` can run it: itself, or, where it lies below a
    directory others may not enter (a checkout in /root), a copy in a
    directory of its own that the process removes when it ends."""
    if user is None or _reachable_by_anyone(program):
        return program
    if program not in _program_copies:
        directory = tempfile.mkdtemp(prefix="zimbela-e2e-program-")
        os.chmod(directory, 0o755)
        atexit.register(shutil.rmtree, directory, True)
        copy = os.path.join(directory, os.path.basename(program))
        shutil.copy2(program, copy)
        os.chmod(copy, 0o755)
        _program_copies[program] = copy
    return _program_copies[program]


class Scratch:
    def __init__(self, prefix="zimbela-e2e-"):
        self.root = os.path.realpath(tempfile.mkdtemp(prefix=prefix))
        self.work = os.path.join(self.root, "work")
        self.home = os.path.join(self.root, "home")
        self.runtime = os.path.join(self.root, "run")
        self.tmux_tmpdir = os.path.join(self.root, "tmux")
        self.tmp = os.path.join(self.root, "tmp")
        self.state = os.path.join(self.home, ".local", "state")
        for path in (self.work, self.home, self.tmux_tmpdir, self.tmp):
            os.mkdir(path)
        os.makedirs(self.state)
        os.mkdir(self.runtime, 0o700)

    def private_environment(self):
        """HOME, the XDG directories and TMPDIR, all inside this tree."""
        return {
            "HOME": self.home,
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "XDG_DATA_HOME": os.path.join(self.home, ".local", "share"),
            "XDG_STATE_HOME": self.state,
            "XDG_RUNTIME_DIR": self.runtime,
            "TMPDIR": self.tmp,
        }

    def give_to(self, user):
        """Makes the tree the given user's, for a program run as that user."""
        for directory, _, _ in os.walk(self.root):
            os.chown(directory, user, user)

    def close(self):
        # Tests may have taken write permission away.
        for directory, _, _ in os.walk(self.root):
            try:
                os.chmod(directory, 0o700)
            except OSError:
                pass
        shutil.rmtree(self.root, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def environment(scratch, overrides=None, term="xterm-256color"):
    """The whole environment of a program run in scratch. overrides: on top
    of the defaults; a value of None removes a variable."""
    env = {name: os.environ[name] for name in PASSED_ON if name in os.environ}
    env.update(scratch.private_environment())
    # No audio device, so that what is tested does not depend on the machine.
    env.update({"TERM": term, "LANG": "C.UTF-8", "SDL_AUDIODRIVER": "none"})
    for name, value in (overrides or {}).items():
        if value is None:
            env.pop(name, None)
        else:
            env[name] = value
    return env


def descendants(pid):
    """pid and every process below it."""
    found, pending = [], [pid]
    while pending:
        p = pending.pop()
        found.append(p)
        try:
            with open("/proc/%d/task/%d/children" % (p, p)) as f:
                pending += [int(c) for c in f.read().split()]
        except OSError:
            pass
    return found


def running(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def wait_gone(pids, timeout=5.0):
    """Waits until the processes have ended (killing what is left after
    timeout), so that nothing writes into a scratch after it is removed: a
    program told to end may still keep its edits in a recovery file."""
    deadline = time.monotonic() + timeout
    while any(running(p) for p in pids):
        if time.monotonic() > deadline:
            for p in pids:
                try:
                    os.kill(p, signal.SIGKILL)
                except OSError:
                    pass
            deadline = time.monotonic() + timeout
        time.sleep(0.01)
