"""What the tests of the files the program writes share (files_*_e2e.py):
the editor on a pseudo-terminal of its own (Pty), the command line with a
private state directory (cli), the songs and messages looked for, and small
makers of files and directories.
"""

import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "bench"))
from import_memory import varlen  # noqa: E402  (the MIDI files' variable-length numbers)
from program_environment import Scratch, program_for_user  # noqa: E402
from zimbela_e2e import PtyRun, SkipTest, check  # noqa: E402

ZIMBELA = ZIMBELA98 = FAULTS = None
NOBODY = 65534

SONG = " 60 480 62 480\n"
EDITED = "  60 480 60 480 62 480\n"  # SONG after '+' on the first note
EDITOR_MARK = "位置".encode()  # in the status panel
SAVED = "に保存しました。"
FAILED = "保存出来ませんでした"
NOT_READ = "を読み込めませんでした。"


def kept_line(path, song="ZIMBELA.TXT"):
    return "zimbela: unsaved edits kept in %s (rename it to %s to load it)" % (path, song)


def as_root():
    return os.geteuid() == 0


def skip(reason):
    print("skipped: %s" % reason)
    raise SkipTest(reason)


# ---- the program on a pseudo-terminal ----------------------------------------

class Pty(PtyRun):
    """The editor on a pseudo-terminal of 80 x 25 (pty_run.PtyRun), in `cwd`
    or a temporary directory of its own, with standard error in a file and
    the ambiguous width fixed (no probe). program: another program to start
    (with args) in its place."""

    def __init__(self, args=(), cwd=None, files=None, env=None, nonblocking=False, user=None, program=None):
        environment = {"LC_ALL": "C.UTF-8", "ZIMBELA_AMBIGUOUS": "narrow"}
        environment.update(env or {})
        super().__init__([program or ZIMBELA] + list(args), env=environment, files=files, cwd=cwd,
                         stderr_file=True, nonblocking=nonblocking, user=user)

    def wait_end(self, what, timeout=10.0):
        return super().wait_end(timeout, what)

    def path(self, name):
        return os.path.join(self.dir, name)

    def read(self, name):
        return read(self.path(name))


def scratch(prefix="zimbela-e2e-files-"):
    return os.path.realpath(tempfile.mkdtemp(prefix=prefix))


def write(path, text, mode=None):
    with open(path, "wb" if isinstance(text, bytes) else "w") as f:
        f.write(text)
    if mode is not None:
        os.chmod(path, mode)


def read(path, binary=False):
    try:
        with open(path, "rb" if binary else "r") as f:
            return f.read()
    except OSError:
        return None


def cli(args, cwd, env=None, stdout=subprocess.PIPE, user=None, shell_setup=None, timeout=120):
    """The command line in `cwd` with a private state directory: (status,
    standard output, standard error)."""
    private = Scratch()
    try:
        environment = dict(os.environ)
        environment.update(private.private_environment())
        environment.update(env or {})
        argv = [program_for_user(ZIMBELA, user)] + list(args)
        if shell_setup:
            argv = ["sh", "-c", shell_setup + ' && exec "$0" "$@"'] + argv
        preexec = None
        if user is not None:
            def preexec():
                os.setgroups([])
                os.setgid(user)
                os.setuid(user)
        result = subprocess.run(argv, cwd=cwd, env=environment, stdout=stdout, stderr=subprocess.PIPE,
                                timeout=timeout, preexec_fn=preexec)
        return result.returncode, result.stdout, result.stderr.decode(errors="replace")
    finally:
        private.close()


def one_line(err, *words):
    check(err.count("\n") == 1 and err.endswith("\n"), "not one line on standard error: %r" % err)
    for w in words:
        check(w in err, "%r not in the message %r" % (w, err))


def midi_file(path, notes=((60, 480), (62, 480))):
    """A format 0 file, one tick a millisecond."""
    body = b"".join([b"\x00\xff\x51\x03\x0f\x42\x40"]  # 1 000 000 us a quarter of 1000 ticks
                    + [b"\x00" + bytes([0x90, key, 64]) + varlen(ms) + bytes([0x80, key, 0]) for key, ms in notes]
                    + [b"\x00\xff\x2f\x00"])
    write(path, b"MThd" + struct.pack(">IHHH", 6, 0, 1, 1000) + b"MTrk" + struct.pack(">I", len(body)) + body)


TEMP_NAME = re.compile(r"\.\d+-[0-9a-f]{16}\.tmp$")


def sticky_directory(owner):
    """A directory like /tmp: sticky, everyone may write; owned by `owner`."""
    d = scratch()
    os.chown(d, owner, owner)
    os.chmod(d, 0o1777)
    return d


def long_song(notes=3000, ms=60):
    return "  " + " ".join("%d %d" % (60 + i % 12, ms) for i in range(notes)) + "\n"


def message_gone(term, text):
    """Waits until the message is gone and the editor is back: keys typed
    before are thrown away as type-ahead."""
    term.wait_until(lambda: not any(text in r for r in term.rows()) and any("ｻｲｽﾞ" in r for r in term.rows()),
                    "the editor after the message")


def start_editor(term, pc98=False):
    term.wait_screen("title_pc98" if pc98 else "title_dosv")
    term.send("Space")


def edit_and_end(run, sig=signal.SIGHUP, what=""):
    run.to_editor()
    run.key(b"+")
    os.kill(run.pid, sig)
    return run.wait_end(what or "signal %d" % sig)


def private_mounts_work():
    """Whether a mount namespace of our own can be made here (root, and a
    root file system that is a mount point: inside a chroot it is not), for
    a tiny file system that no other process sees."""
    if not (shutil.which("unshare") and as_root()):
        print("skipped: a full disk (needs root and unshare)")
        return False
    result = subprocess.run(["unshare", "-m", "true"], capture_output=True, text=True)
    if result.returncode != 0:
        print("skipped: a full disk (unshare -m: %s)" % result.stderr.strip())
        return False
    return True


def in_state_directory(run):
    return os.path.join(run.scratch.state, "zimbela", "ZIMBELA.SAV")


def setup(programs):
    global ZIMBELA, ZIMBELA98, FAULTS
    ZIMBELA, ZIMBELA98, FAULTS = programs.zimbela, programs.zimbela98, programs.faults
