"""Every file the program writes, end to end: the song (key 8), the recovery
file, --import and --export, in temporary directories, as another user where
it matters, on a full disk, a slow disk, a file system without unnamed
files, with a terminal that has stopped reading, and killed at random.

The editor runs in tmux (zimbela_e2e.Terminal) where the screen matters and
on a pseudo-terminal of its own (Pty) where the process does: its signals,
its standard error, a terminal that stops reading. file_faults.so (LD_PRELOAD)
stands in for the disks the machine does not have.

    python3 files_e2e.py --zimbela build/zimbela --zimbela98 build/zimbela98 \\
        --faults build/tests/e2e/libfile_faults.so links_follow_the_shared_directory_rule
"""

import hashlib
import os
import random
import re
import select
import shutil
import signal
import stat
import struct
import subprocess
import sys
import tempfile
import time
import unicodedata

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from song_file_e2e import text_at  # noqa: E402
from program_environment import Scratch, program_for_user  # noqa: E402
from zimbela_e2e import PtyRun, SkipTest, Terminal, check, run_tests  # noqa: E402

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
    def varlen(v):
        out = [v & 0x7F]
        v >>= 7
        while v:
            out.append(0x80 | (v & 0x7F))
            v >>= 7
        return bytes(reversed(out))
    body = b"".join([b"\x00\xff\x51\x03\x0f\x42\x40"]  # 1 000 000 us a quarter of 1000 ticks
                    + [b"\x00" + bytes([0x90, key, 64]) + varlen(ms) + bytes([0x80, key, 0]) for key, ms in notes]
                    + [b"\x00\xff\x2f\x00"])
    write(path, b"MThd" + struct.pack(">IHHH", 6, 0, 1, 1000) + b"MTrk" + struct.pack(">I", len(body)) + body)


TEMP_NAME = re.compile(r"\.\d+-[0-9a-f]{16}\.tmp$")


# ---- A. one way to write a file ------------------------------------------------

def sticky_directory(owner):
    """A directory like /tmp: sticky, everyone may write; owned by `owner`."""
    d = scratch()
    os.chown(d, owner, owner)
    os.chmod(d, 0o1777)
    return d


def test_links_follow_the_shared_directory_rule(programs):
    """In a sticky directory that everyone may write, a link is followed only
    when it belongs to the user or to the directory's owner; elsewhere, and
    for the user's own links, a link is followed and its target replaced."""
    if not as_root():
        skip("needs root to make another user's link")
    secret_dir = scratch()
    secret = os.path.join(secret_dir, "secret")
    try:
        for owner_of_dir in (0, NOBODY):
            shared = sticky_directory(owner_of_dir)
            try:
                # Another user's links, in a shared directory root does not own.
                write(secret, "root's secret\n", 0o600)
                for name in ("ZIMBELA.TXT", "out.wav", "tune.txt"):
                    os.symlink(secret, os.path.join(shared, name))
                    os.lchown(os.path.join(shared, name), NOBODY, NOBODY)
                write(os.path.join(shared, "song.txt"), SONG)
                midi_file(os.path.join(shared, "in.mid"))
                followed = owner_of_dir == NOBODY  # the directory's owner made them
                status, _, err = cli(["--export", "out.wav", "song.txt"], shared)
                status2, _, err2 = cli(["--import", "in.mid", "tune.txt"], shared)
                if followed:
                    check(status == 0 and status2 == 0, "links of the directory's owner: %d %r / %d %r"
                          % (status, err, status2, err2))
                else:
                    check(status == 1, "export through another user's link: status %d" % status)
                    one_line(err, "out.wav", "a link in a shared directory that another user owns")
                    check(status2 == 1, "import through another user's link: status %d" % status2)
                    one_line(err2, "tune.txt", "a link in a shared directory that another user owns")
                    check(read(secret) == "root's secret\n", "the secret was written: %r" % read(secret))
                    check(not os.path.exists(os.path.join(shared, "tune.bak")), "a backup of the secret")
                # Key 8 through the link, as root.
                write(secret, "root's secret\n", 0o600)
                with Terminal(ZIMBELA, directory=shared) as term:
                    term.wait_screen("title_dosv")
                    term.send("Space")
                    term.wait_text("ｻｲｽﾞ")
                    term.type("+8")
                    term.wait_text(SAVED if followed else FAILED)
                    message_gone(term, SAVED if followed else FAILED)
                    term.send("9")
                    term.wait_exit()
                    if not followed:
                        check(read(secret) == "root's secret\n", "key 8 replaced the secret: %r" % read(secret))
                        check(not os.path.exists(os.path.join(shared, "ZIMBELA.BAK")),
                              "the secret's old contents linked in as ZIMBELA.BAK")
                    else:
                        check(read(secret) != "root's secret\n", "key 8 did not follow the owner's link")
            finally:
                shutil.rmtree(shared, ignore_errors=True)
        # The user's own link in a shared directory, and anyone's link in a
        # directory that is not shared, are followed.
        for mode, owner in ((0o1777, 0), (0o777, NOBODY)):
            d = scratch()
            try:
                os.chmod(d, mode)
                target = os.path.join(secret_dir, "target.wav")
                write(target, "old")
                os.symlink(target, os.path.join(d, "out.wav"))
                os.lchown(os.path.join(d, "out.wav"), owner, owner)
                write(os.path.join(d, "song.txt"), SONG)
                status, _, err = cli(["--export", "out.wav", "song.txt"], d)
                check(status == 0, "mode %o, link of %d: %d %r" % (mode, owner, status, err))
                check(os.path.islink(os.path.join(d, "out.wav")), "the link was replaced")
                check(read(target, True)[:4] == b"RIFF", "the target is not the export")
            finally:
                shutil.rmtree(d, ignore_errors=True)
    finally:
        shutil.rmtree(secret_dir, ignore_errors=True)


def test_new_files_never_gain_set_id_bits(programs):
    if not as_root():
        skip("needs root to write over another user's file")
    d = scratch()
    try:
        write(os.path.join(d, "song.txt"), SONG)
        midi_file(os.path.join(d, "in.mid"))
        for mode in (0o4777, 0o2755, 0o1666, 0o6711):
            for args, name in ((["--export", "out.wav", "song.txt"], "out.wav"),
                               (["--export", "out.mid", "song.txt"], "out.mid"),
                               (["--import", "in.mid", "tune.txt"], "tune.txt")):
                path = os.path.join(d, name)
                write(path, SONG if name == "tune.txt" else "old")
                os.chown(path, NOBODY, NOBODY)
                os.chmod(path, mode)
                status, _, err = cli(args, d)
                check(status == 0, "%s over mode %o: %d %r" % (name, mode, status, err))
                got = os.stat(path).st_mode
                check(got & 0o7000 == 0, "%s over mode %o: now %o" % (name, mode, got & 0o7777))
                check(got & 0o777 == mode & 0o777 | 0o600, "%s over mode %o: bits %o" % (name, mode, got & 0o777))
    finally:
        shutil.rmtree(d, ignore_errors=True)


def long_song(notes=3000, ms=60):
    return "  " + " ".join("%d %d" % (60 + i % 12, ms) for i in range(notes)) + "\n"


def kill_loop(kind, runs, env):
    """Starts an export or import and ends it by TERM, INT, HUP or KILL at a
    random moment, `runs` times: the target is always the old file or the
    whole new one, and nothing else is left, but after a KILL the
    temporary file of a file system without unnamed files, which the next
    write of the same file removes."""
    d = scratch()
    counts = {"finished": 0, "killed": 0, "left by KILL": 0, "removed by the next write": 0}
    try:
        if kind == "export":
            write(os.path.join(d, "song.txt"), long_song())
            args, target, backup = ["--export", "out.wav", "song.txt"], "out.wav", None
        else:
            # A song of 6000 notes (50 kB to write) from a file read in a
            # moment: the write is much of the run.
            midi_file(os.path.join(d, "in.mid"), [(60 + i % 12, 20) for i in range(6000)])
            args, target, backup = ["--import", "in.mid", "song.txt"], "song.txt", "song.bak"
        old = b"old file\n" if kind == "export" else SONG.encode()
        write(os.path.join(d, target), old)
        status, _, err = cli(args, d, env=env)
        check(status == 0, "a whole %s: %d %r" % (kind, status, err))
        new = read(os.path.join(d, target), True)
        inputs = set(os.listdir(d)) - {target, backup}
        # How long one takes (the middle of three), for the random moments.
        durations = []
        for _ in range(3):
            start = time.monotonic()
            cli(args, d, env=env)
            durations.append(time.monotonic() - start)
        duration = sorted(durations)[1]
        environment = dict(os.environ)
        environment.update(env)
        private = Scratch()
        environment.update(private.private_environment())
        rng = random.Random(kind + str(runs))
        left = set()
        for run in range(runs):
            write(os.path.join(d, target), old)
            if backup and os.path.exists(os.path.join(d, backup)):
                os.unlink(os.path.join(d, backup))
            sig = rng.choice([signal.SIGTERM, signal.SIGINT, signal.SIGHUP, signal.SIGKILL])
            proc = subprocess.Popen([ZIMBELA] + args, cwd=d, env=environment, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.PIPE, start_new_session=True)
            time.sleep(rng.uniform(0, duration * 1.3))
            if proc.poll() is None:
                proc.send_signal(sig)
            proc.wait(60)
            proc.stderr.close()
            killed = proc.returncode < 0
            counts["killed" if killed else "finished"] += 1
            if not killed:
                check(proc.returncode == 0, "run %d: status %d" % (run, proc.returncode))
                counts["removed by the next write"] += len(left)
                left = set()
            names = set(os.listdir(d))
            got = read(os.path.join(d, target), True)
            check(got in (old, new), "run %d (%s): %s is neither the old file nor the whole new one (%d bytes)"
                  % (run, signal.Signals(-proc.returncode).name if killed else "finished", target, len(got or b"")))
            if backup and backup in names:
                check(read(os.path.join(d, backup), True) == old, "run %d: the backup is not the old file" % run)
            extra = names - inputs - {target, backup}
            temps = {n for n in extra if TEMP_NAME.search(n) and n.lstrip(".").split(".")[0] == target.split(".")[0]}
            check(extra == temps, "run %d: files left: %s" % (run, sorted(extra - temps)))
            new_temps = temps - left
            if new_temps:
                check(proc.returncode == -signal.SIGKILL, "run %d: %s left by %s" % (
                    run, sorted(new_temps), signal.Signals(-proc.returncode).name if killed else "a finished run"))
                counts["left by KILL"] += len(new_temps)
            if not killed:
                check(not temps, "run %d: a finished run left %s" % (run, sorted(temps)))
            left = temps
        # One more, to the end: nothing of ours stays.
        status, _, err = cli(args, d, env=env)
        check(status == 0, "the last %s: %d %r" % (kind, status, err))
        counts["removed by the next write"] += len(left)
        extra = set(os.listdir(d)) - inputs - {target, backup}
        check(not extra, "after the last %s: %s" % (kind, sorted(extra)))
        private.close()
        print("%s, %d runs%s: %s" % (kind, runs, " without unnamed files" if env else "",
                                     ", ".join("%s %d" % kv for kv in counts.items())))
    finally:
        shutil.rmtree(d, ignore_errors=True)


def test_export_killed_at_random_leaves_the_old_file_or_the_new(programs):
    kill_loop("export", 200, {})


def test_import_killed_at_random_leaves_the_old_file_or_the_new(programs):
    kill_loop("import", 200, {})


def test_killed_without_unnamed_files_leaves_nothing_the_next_write_keeps(programs):
    kill_loop("export", 100, {"LD_PRELOAD": FAULTS, "FAULT_NO_TMPFILE": "1"})
    kill_loop("import", 100, {"LD_PRELOAD": FAULTS, "FAULT_NO_TMPFILE": "1"})


def test_standard_output_closed_or_a_closed_pipe(programs):
    d = scratch()
    try:
        write(os.path.join(d, "ZIMBELA.TXT"), long_song(2000))
        result = subprocess.run("exec %s --export - >&-" % ZIMBELA, shell=True, cwd=d, capture_output=True)
        check(result.returncode == 1, "--export - >&-: status %d" % result.returncode)
        one_line(result.stderr.decode(), "standard output", "closed")
        result = subprocess.run("%s --export - | head -c 100 >/dev/null; echo ${PIPESTATUS[0]}" % ZIMBELA,
                                shell=True, executable="/bin/bash", cwd=d, capture_output=True)
        check(result.stderr == b"", "a closed pipe is no error to report: %r" % result.stderr)
        check(result.stdout.strip() == str(128 + signal.SIGPIPE).encode(),
              "ends as other tools do on a closed pipe, by SIGPIPE: %r" % result.stdout)
        check(sorted(os.listdir(d)) == ["ZIMBELA.TXT"], "files left: %s" % os.listdir(d))
    finally:
        shutil.rmtree(d, ignore_errors=True)


def test_import_refuses_its_own_song_and_a_fifo_does_not_block(programs):
    d = scratch()
    try:
        midi_file(os.path.join(d, "x.mid"))
        before = read(os.path.join(d, "x.mid"), True)
        status, _, err = cli(["--import", "x.mid", "x.mid"], d)
        check(status == 1, "--import x.mid x.mid: status %d" % status)
        one_line(err, "x.mid", "the import would replace what it reads")
        os.symlink("x.mid", os.path.join(d, "link.txt"))
        os.link(os.path.join(d, "x.mid"), os.path.join(d, "hard.txt"))
        for song in ("link.txt", "hard.txt", "./x.mid"):
            status, _, err = cli(["--import", "x.mid", song], d)
            check(status == 1, "--import x.mid %s: status %d" % (song, status))
        check(read(os.path.join(d, "x.mid"), True) == before, "the MIDI file changed")
        os.mkfifo(os.path.join(d, "pipe.mid"))
        status, _, err = cli(["--import", "pipe.mid"], d, timeout=10)
        check(status == 1, "a FIFO: status %d" % status)
        one_line(err, "pipe.mid", "not a regular file")
        check(sorted(os.listdir(d)) == ["hard.txt", "link.txt", "pipe.mid", "x.mid"], "files: %s" % os.listdir(d))
    finally:
        shutil.rmtree(d, ignore_errors=True)


def test_import_memory_is_bounded_and_running_out_is_said(programs):
    """64 MB of notes import under a limit of 1 GB of address space, which
    the whole file in memory took many times over; under a limit that leaves
    no room, one clear line and status 1, never an abort."""
    d = scratch()
    try:
        sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "bench"))
        import import_memory
        big = os.path.join(d, "big.mid")
        import_memory.write_midi(big, 64)
        write(os.path.join(d, "song.txt"), SONG)
        status, _, err = cli(["--import", "big.mid", "song.txt"], d, shell_setup="ulimit -v 1000000")
        check(status == 0, "64 MB under ulimit -v 1000000: status %d %r" % (status, err))
        # The least address space in which a small import runs, then a file
        # that needs some 20 MB more than that.
        midi_file(os.path.join(d, "small.mid"))
        low, high = 10000, 400000
        while high - low > 1000:
            mid = (low + high) // 2
            status, _, _ = cli(["--import", "small.mid", "small.txt"], d, shell_setup="ulimit -v %d" % mid)
            low, high = (low, mid) if status == 0 else (mid, high)
        many = os.path.join(d, "many.mid")
        import_memory.write_many_tracks(many)
        write(os.path.join(d, "song.txt"), SONG)
        status, _, err = cli(["--import", "many.mid", "song.txt"], d, shell_setup="ulimit -v %d" % (high + 4000))
        check(status == 1, "out of memory: status %d %r" % (status, err))
        one_line(err, "many.mid", "not enough memory")
        check(read(os.path.join(d, "song.txt")) == SONG, "the song changed")
    finally:
        shutil.rmtree(d, ignore_errors=True)


def test_abc_import_memory_is_bounded_and_running_out_is_said(programs):
    """A 20 MB tune (800 000 notes, which the whole file in memory took some
    2 GB for) imports under a limit of 1 GB of address space, with the same
    song as a tune of its first 26 000 notes; a tune that repeats play to a
    million notes too. Under a limit that leaves no room for a bar of 60 000
    notes with a voice overlay: one clear line and status 1, never an abort."""
    d = scratch()
    try:
        sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "bench"))
        import import_memory
        import_memory.write_abc(os.path.join(d, "big.abc"), 20)
        import_memory.write_abc(os.path.join(d, "small.abc"), 0.1)
        import_memory.write_abc_parts(os.path.join(d, "parts.abc"))
        for name in ("big", "small", "parts"):
            status, _, err = cli(["--import", name + ".abc", name + ".txt"], d, shell_setup="ulimit -v 1000000")
            check(status == 0, "%s.abc under ulimit -v 1000000: status %d %r" % (name, status, err))
            one_line(err, name + ".abc", "only the first 6000 kept")
        check(read(os.path.join(d, "big.txt")) == read(os.path.join(d, "small.txt")),
              "the large tune's song is not the small one's")
        check(len(read(os.path.join(d, "big.txt")).split()) == 2 * 6000, "not 6000 notes")
        # The least address space in which a small tune imports, then a bar
        # that holds some 3 MB of notes beyond it.
        write(os.path.join(d, "tiny.abc"), "X:1\nL:1/4\nK:C\nC D E F|\n")
        low, high = 10000, 400000
        while high - low > 1000:
            mid = (low + high) // 2
            status, _, _ = cli(["--import", "tiny.abc", "tiny.txt"], d, shell_setup="ulimit -v %d" % mid)
            low, high = (low, mid) if status == 0 else (mid, high)
        write(os.path.join(d, "overlay.abc"), "X:1\nL:1/16\nK:C\n" + "CDEFGABc" * 7500 + " & C16|\n")
        write(os.path.join(d, "song.txt"), SONG)
        status, _, err = cli(["--import", "overlay.abc", "song.txt"], d, shell_setup="ulimit -v %d" % (high + 1000))
        check(status == 1, "out of memory: status %d %r" % (status, err))
        one_line(err, "overlay.abc", "not enough memory")
        check(read(os.path.join(d, "song.txt")) == SONG, "the song changed")
        status, _, err = cli(["--import", "overlay.abc", "song.txt"], d)
        check(status == 0, "overlay.abc without a limit: status %d %r" % (status, err))
    finally:
        shutil.rmtree(d, ignore_errors=True)


def test_messages_name_the_file_and_the_reason(programs):
    d = scratch()
    try:
        write(os.path.join(d, "ZIMBELA.TXT"), SONG)
        midi_file(os.path.join(d, "t.mid"))
        os.mkdir(os.path.join(d, "adir"))
        write(os.path.join(d, "ro.txt"), SONG, 0o444)
        cases = [
            (["--import", "t.mid", "adir"], 1, ["adir", "cannot be saved", "Is a directory"]),
            (["--import", "t.mid", "nodir/x.txt"], 1, ["nodir/x.txt", "cannot be saved", "No such file"]),
            (["--import", "missing.mid"], 1, ["missing.mid", "No such file"]),
            (["--import", "adir"], 1, ["adir", "is a directory"]),
            (["--export", "adir"], 1, ["adir", "extension"]),
            (["--export", "x.wav", "adir"], 1, ["adir", "is a directory"]),
            (["--export", ""], 2, ["--export", "the file name is empty"]),
            (["--import", ""], 2, ["--import", "the file name is empty"]),
            (["--export", "a.mid", "--rate", "44100"], 2, ["--rate", "a.mid"]),
            (["--rate", "22050", "--export", "a.MID"], 2, ["--rate", "a.MID"]),
        ]
        if not as_root():
            cases.append((["--import", "t.mid", "ro.txt"], 1, ["ro.txt", "cannot be saved", "Permission denied"]))
        for args, want, words in cases:
            status, out, err = cli(args, d)
            check(status == want, "%s: status %d, expected %d (%r)" % (args, status, want, err))
            one_line(err, *words)
            check(": :" not in err, "%s: a message without the file: %r" % (args, err))
        os.chmod(d, 0o755)
        status, _, err = cli(["--import", "t.mid", "ro.txt"], d, user=NOBODY if as_root() else None)
        if as_root():
            check(status == 1, "as nobody over root's read-only file: %d" % status)
            one_line(err, "ro.txt", "cannot be saved", "Permission denied")
        status, _, _ = cli(["--rate", "22050", "--export", "a.wav"], d)
        check(status == 0, "--rate with a WAV export")
    finally:
        shutil.rmtree(d, ignore_errors=True)


# ---- B. a song file that is not a song ---------------------------------------

def message_gone(term, text):
    """Waits until the message is gone and the editor is back: keys typed
    before are thrown away as type-ahead."""
    term.wait_until(lambda: not any(text in r for r in term.rows()) and any("ｻｲｽﾞ" in r for r in term.rows()),
                    "the editor after the message")


def start_editor(term, pc98=False):
    term.wait_screen("title_pc98" if pc98 else "title_dosv")
    term.send("Space")


def test_a_song_file_that_is_not_a_song(programs):
    # A byte-order mark at the start is white space: the song loads.
    with Terminal(ZIMBELA, files={"ZIMBELA.TXT": b"\xef\xbb\xbf 60 480 62 480\n"}) as term:
        start_editor(term)
        term.wait_text("ｻｲｽﾞ 0002")
    bad_files = [b"\xff\xfe" + " 60 480\n".encode("utf-16-le"), b" 60 480 \0 62 480\n", b" 60 480 62\n",
                 b" 60 480 10 480\n", b" 60 480 62 40000\n"]
    for bad in bad_files:
        with Terminal(ZIMBELA, files={"ZIMBELA.TXT": bad}) as term:
            start_editor(term)
            # Told once, in the message area over the title, then the editor.
            term.wait_text("ZIMBELA.TXT  " + NOT_READ)
            term.wait_text("ｻｲｽﾞ 0000")
            check(not any(NOT_READ in r for r in term.rows()), "the message stays")
            # Saves never lose the bad file.
            for n in range(3):
                term.type("+8")
                term.wait_text(SAVED)
                message_gone(term, SAVED)
            check(term.file("ZIMBELA.BAD") == bad, "%r: ZIMBELA.BAD holds %r" % (bad, term.file("ZIMBELA.BAD")))
            names = sorted(n for n in os.listdir(term.dir) if not n.startswith("."))
            check(names == ["ZIMBELA.BAD", "ZIMBELA.BAK", "ZIMBELA.TXT"], "files: %s" % names)
            term.send("9")
            term.wait_exit()


# ---- C. recovery you can trust --------------------------------------------------

def edit_and_end(run, sig=signal.SIGHUP, what=""):
    run.to_editor()
    run.key(b"+")
    os.kill(run.pid, sig)
    return run.wait_end(what or "signal %d" % sig)


def test_the_recovery_file_is_never_followed_through_a_link(programs):
    elsewhere = scratch()
    try:
        notes = os.path.join(elsewhere, "notes.txt")
        cases = [
            ("a link to a file elsewhere", lambda d: os.symlink(notes, os.path.join(d, "ZIMBELA.SAV"))),
            ("a dangling link", lambda d: os.symlink(os.path.join(elsewhere, "new.txt"), os.path.join(d, "ZIMBELA.SAV"))),
            ("a link to the song", lambda d: os.symlink("ZIMBELA.TXT", os.path.join(d, "ZIMBELA.SAV"))),
            ("a directory", lambda d: os.mkdir(os.path.join(d, "ZIMBELA.SAV"))),
            ("a FIFO", lambda d: os.mkfifo(os.path.join(d, "ZIMBELA.SAV"))),
        ]
        for what, make in cases:
            write(notes, "my notes\n", 0o600)
            d = scratch()
            try:
                write(os.path.join(d, "ZIMBELA.TXT"), SONG)
                make(d)
                with Pty(cwd=d) as run:
                    how, _ = edit_and_end(run, what=what)
                    check(how == ("signal", signal.SIGHUP), "%s: ended by %s" % (what, how))
                    check(run.read("ZIMBELA.SAV.1") == EDITED, "%s: ZIMBELA.SAV.1 %r" % (what, run.read("ZIMBELA.SAV.1")))
                    check(run.stderr_text() == kept_line(run.path("ZIMBELA.SAV.1")) + "\n",
                          "%s: standard error %r" % (what, run.stderr_text()))
                    check(read(notes) == "my notes\n", "%s: notes.txt written" % what)
                    check(run.read("ZIMBELA.TXT") == SONG, "%s: the song written" % what)
                    check(not os.path.exists(os.path.join(elsewhere, "new.txt")), "%s: a file made elsewhere" % what)
            finally:
                shutil.rmtree(d, ignore_errors=True)
        # Another user's link in a shared directory, to root's private file.
        if as_root():
            shared = sticky_directory(0)
            try:
                write(os.path.join(shared, "ZIMBELA.TXT"), SONG)
                os.symlink(notes, os.path.join(shared, "ZIMBELA.SAV"))
                os.lchown(os.path.join(shared, "ZIMBELA.SAV"), NOBODY, NOBODY)
                with Pty(cwd=shared) as run:
                    how, _ = edit_and_end(run)
                    check(read(notes) == "my notes\n", "root's file written through another user's link")
                    check(run.read("ZIMBELA.SAV.1") == EDITED, "ZIMBELA.SAV.1 %r" % run.read("ZIMBELA.SAV.1"))
            finally:
                shutil.rmtree(shared, ignore_errors=True)
    finally:
        shutil.rmtree(elsewhere, ignore_errors=True)


def test_no_recovery_file_overwrites_another(programs):
    d = scratch()
    try:
        write(os.path.join(d, "ZIMBELA.TXT"), SONG)
        runs = []
        try:
            # Six editors, each with its own edit (n times 'a' on a new note).
            for n in range(6):
                run = Pty(cwd=d)
                runs.append(run)
                run.to_editor()
                run.key(b"+")
                for _ in range(n + 1):
                    run.key(b"a")
            for run in runs:
                os.kill(run.pid, signal.SIGHUP)
            kept = {}
            for n, run in enumerate(runs):
                how, _ = run.wait_end("editor %d" % n)
                check(how == ("signal", signal.SIGHUP), "editor %d ended by %s" % (n, how))
                line = run.stderr_text()
                m = re.match(r"zimbela: unsaved edits kept in (\S+) \(rename it to ZIMBELA.TXT to load it\)\n$", line)
                check(m, "editor %d: %r" % (n, line))
                kept[m.group(1)] = "  %d 480 60 480 62 480\n" % (61 + n)
            check(len(kept) == 6, "six editors, %d files named" % len(kept))
            for path, song in kept.items():
                check(read(path) == song, "%s holds %r, not %r" % (path, read(path), song))
            check(sorted(os.path.basename(p) for p in kept) ==
                  ["ZIMBELA.SAV"] + ["ZIMBELA.SAV.%d" % i for i in range(1, 6)], "names: %s" % sorted(kept))
        finally:
            for run in runs:
                run.close()
        # Edits, 7 (kept), more edits, 9: both are kept and named.
        for name in os.listdir(d):
            if name != "ZIMBELA.TXT":
                os.unlink(os.path.join(d, name))
        with Pty(cwd=d) as run:
            run.to_editor()
            run.key(b"+")
            run.key(b"7")
            run.key(b".")
            run.send(b"9")
            how, _ = run.wait_end("7, edits, 9")
            check(run.read("ZIMBELA.SAV") == EDITED, "the first edits: %r" % run.read("ZIMBELA.SAV"))
            check(run.read("ZIMBELA.SAV.1") == "  0 480 62 480\n", "the second: %r" % run.read("ZIMBELA.SAV.1"))
            check(run.stderr_text() == "zimbela: the song that 7 replaced is kept in %s (rename it to ZIMBELA.TXT to "
                  "load it)\n%s\n" % (run.path("ZIMBELA.SAV"), kept_line(run.path("ZIMBELA.SAV.1"))),
                  "standard error: %r" % run.stderr_text())
    finally:
        shutil.rmtree(d, ignore_errors=True)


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


def test_nowhere_to_write_is_not_a_reason_to_lose(programs):
    # A read-only directory (run as nobody, whom the bits stop).
    d = scratch()
    try:
        write(os.path.join(d, "ZIMBELA.TXT"), SONG, 0o644)
        os.chmod(d, 0o755)
        with Pty(cwd=d, user=NOBODY if as_root() else None) as run:
            if not as_root():
                os.chmod(d, 0o555)
            how, _ = edit_and_end(run, what="a read-only directory")
            check(read(in_state_directory(run)) == EDITED, "read-only directory: %r" % read(in_state_directory(run)))
            check(run.stderr_text() == kept_line(in_state_directory(run)) + "\n", "standard error %r" % run.stderr_text())
        os.chmod(d, 0o700)
        check(sorted(os.listdir(d)) == ["ZIMBELA.TXT"], "files: %s" % os.listdir(d))
    finally:
        shutil.rmtree(d, ignore_errors=True)
    # The directory removed while the editor runs.
    d = scratch()
    try:
        write(os.path.join(d, "ZIMBELA.TXT"), SONG)
        with Pty(cwd=d) as run:
            run.to_editor()
            run.key(b"+")
            shutil.rmtree(d)
            os.kill(run.pid, signal.SIGTERM)
            how, _ = run.wait_end("a removed directory")
            check(how == ("signal", signal.SIGTERM), "ended by %s" % (how,))
            check(read(in_state_directory(run)) == EDITED, "removed directory: %r" % read(in_state_directory(run)))
    finally:
        shutil.rmtree(d, ignore_errors=True)
    # A full disk: the song's directory on a tiny file system of its own.
    if private_mounts_work():
        d = scratch()
        try:
            big = "  " + " ".join("%d 480" % (60 + i % 12) for i in range(6000)) + "\n"
            mount = os.path.join(d, "disk")
            os.mkdir(mount)
            wrapper = os.path.join(d, "run.sh")
            # The song takes 48 of the 64 kB: no room for a recovery file.
            write(wrapper, 'mount -t tmpfs -o size=64k tmpfs "$1" && cd "$1" && cp "$2" ZIMBELA.TXT && '
                           'shift 2 && exec "$@"\n')
            write(os.path.join(d, "song.txt"), big)
            with Pty(cwd=d, program="/usr/bin/unshare",
                     args=["-m", "sh", wrapper, mount, os.path.join(d, "song.txt"), ZIMBELA]) as run:
                run.to_editor()
                run.key(b".")
                os.kill(run.pid, signal.SIGHUP)
                how, _ = run.wait_end("a full disk")
                kept = (read(in_state_directory(run)) or "").split()
                check(kept == ["0"] + big.split()[1:], "full disk: %r" % " ".join(kept[:8]))
        finally:
            shutil.rmtree(d, ignore_errors=True)
    # Nowhere at all: 7 leaves the edits, with the message of a failed save.
    d = scratch()
    try:
        write(os.path.join(d, "ZIMBELA.TXT"), SONG, 0o644)
        nowhere = {"XDG_STATE_HOME": "/nonexistent", "HOME": "/nonexistent", "TMPDIR": "/nonexistent"}
        os.chmod(d, 0o755)
        if as_root():
            # runuser keeps the environment given, as nobody.
            term = Terminal(shutil.which("runuser"), env=nowhere, directory=d, args=["-u", "nobody", "--", program_for_user(ZIMBELA, NOBODY)])
        else:
            term = Terminal(ZIMBELA, env=nowhere, directory=d)
        with term:
            term.wait_screen("title_dosv")
            if not as_root():
                os.chmod(d, 0o555)
            term.send("Space")
            term.wait_text("ｻｲｽﾞ 0002")
            term.type("+")
            term.wait_text("ｻｲｽﾞ 0003")
            term.type("7")
            term.wait_text(FAILED)
            message_gone(term, FAILED)
            term.wait_text("ｻｲｽﾞ 0003")  # the edits are still there
            term.send("9")
            restored, status = term.wait_exit()
            check(restored and status == 0, "quit: restored %s, status %d" % (restored, status))
            # The line wraps at the window's edge: looked for without blanks.
            check("theunsavedsongfollows" in "".join(term.rows()).replace(" ", ""),
                  "no line:\n" + "\n".join(term.rows()))
        os.chmod(d, 0o700)
        check(sorted(os.listdir(d)) == ["ZIMBELA.TXT"], "files: %s" % os.listdir(d))
    finally:
        shutil.rmtree(d, ignore_errors=True)


def test_a_signal_during_a_slow_save_waits_for_it(programs):
    slow = {"LD_PRELOAD": FAULTS, "FAULT_FSYNC_DELAY_MS": "5000"}
    # TERM while 8 writes the song: the save ends, then the program.
    for sig in (signal.SIGTERM, signal.SIGHUP):
        with Pty(files={"ZIMBELA.TXT": SONG}, env=slow) as run:
            run.to_editor()
            run.key(b"+")
            run.send(b"8")
            time.sleep(1.0)
            os.kill(run.pid, sig)
            how, took = run.wait_end("signal %d during a slow save" % sig, timeout=30)
            check(how == ("signal", sig), "ended by %s" % (how,))
            check(took > 2.0, "ended %.1f s after the signal, before the save could end" % took)
            check(run.read("ZIMBELA.TXT") == EDITED, "the save: %r" % run.read("ZIMBELA.TXT"))
            check(run.read("ZIMBELA.BAK") == SONG, "the backup: %r" % run.read("ZIMBELA.BAK"))
            check(run.names() == ["ZIMBELA.BAK", "ZIMBELA.TXT"], "files: %s" % run.names())
    # TERM with edits: the recovery file itself is written slowly.
    with Pty(files={"ZIMBELA.TXT": SONG}, env=slow) as run:
        how, took = edit_and_end(run, signal.SIGTERM)
        check(how == ("signal", signal.SIGTERM), "ended by %s" % (how,))
        check(run.read("ZIMBELA.SAV") == EDITED, "recovery file: %r" % run.read("ZIMBELA.SAV"))
        check(run.stderr_text() == kept_line(run.path("ZIMBELA.SAV")) + "\n", "standard error %r" % run.stderr_text())


# A long run of short notes: playing it with the screen following (key 1)
# draws a frame for every note.
MANY_SHORT_NOTES = "  " + " ".join("%d 30" % (60 + i % 12) for i in range(3000)) + "\n"


def fill_the_terminal(run):
    """Plays with the screen following, and stops reading the terminal, as
    a stalled ssh link does: once the terminal's buffer is full, the
    program's output goes nowhere."""
    run.send(b"1")
    time.sleep(0.3)
    run.stall()
    time.sleep(2.0)


def test_a_stalled_terminal_does_not_stop_the_recovery(programs):
    with Pty(files={"ZIMBELA.TXT": MANY_SHORT_NOTES}) as run:
        run.to_editor()
        run.key(b"+")
        fill_the_terminal(run)
        os.kill(run.pid, signal.SIGTERM)
        how, took = run.wait_end("TERM with a stalled terminal", timeout=15)
        check(how == ("signal", signal.SIGTERM), "ended by %s" % (how,))
        check(took < 8, "ended %.1f s after TERM" % took)
        kept = (run.read("ZIMBELA.SAV") or "").split()
        check(kept == ["60", "30"] + MANY_SHORT_NOTES.split(), "recovery file: %d numbers" % len(kept))
        check(run.stderr_text() == kept_line(run.path("ZIMBELA.SAV")) + "\n", "standard error %r" % run.stderr_text())


def test_a_non_blocking_terminal_does_not_spin(programs):
    with Pty(files={"ZIMBELA.TXT": MANY_SHORT_NOTES}, nonblocking=True) as run:
        run.to_editor()
        fill_the_terminal(run)
        before = run.cpu_seconds()
        time.sleep(2.0)
        used = run.cpu_seconds() - before
        check(used < 0.5, "%.2f s of CPU in 2 s with the terminal full" % used)
        run.resume()
        time.sleep(0.5)
        run.send(b" ")  # ends the play
        run.wait_quiet(0.5, timeout=20)
        run.send(b"9")
        how, _ = run.wait_end("9")
        check(how == ("exit", 0), "ended by %s" % (how,))


def test_abort_and_segv_from_another_process_keep_the_edits(programs):
    for sig in (signal.SIGABRT, signal.SIGSEGV, signal.SIGBUS):
        with Pty(files={"ZIMBELA.TXT": SONG}) as run:
            how, took = edit_and_end(run, sig)
            check(how == ("signal", sig), "kill -%s: ended by %s" % (sig.name, how))
            check(run.read("ZIMBELA.SAV") == EDITED, "kill -%s: recovery file %r" % (sig.name, run.read("ZIMBELA.SAV")))
            check(run.stderr_text() == kept_line(run.path("ZIMBELA.SAV")) + "\n",
                  "kill -%s: standard error %r" % (sig.name, run.stderr_text()))


def test_a_signal_that_comes_as_the_program_wakes_is_not_lost(programs):
    """A TERM that came while the program emptied its wake-up pipe after
    another signal (here a window change) used to wait for the next key:
    after 3 s the edits were given up. strace makes the moment long: every
    read of the program is held 300 ms, from when it attaches."""
    if not shutil.which("strace"):
        skip("strace is not installed")
    with Pty(files={"ZIMBELA.TXT": SONG}) as run:
        run.to_editor()
        run.key(b"+")
        tracer = subprocess.Popen(["strace", "-f", "-p", str(run.pid), "-o", "/dev/null", "-e", "trace=read",
                                   "-e", "inject=read:delay_enter=300000"], stderr=subprocess.PIPE)
        try:
            # strace says when it has attached to every thread.
            attached = b""
            deadline = time.monotonic() + 10
            while b"attached" not in attached and time.monotonic() < deadline:
                ready, _, _ = select.select([tracer.stderr], [], [], 0.5)
                if ready:
                    line = tracer.stderr.readline()
                    if not line:
                        break
                    attached += line
            if attached.count(b"attached") == 0:
                skip("strace cannot attach here: %r" % attached[-200:])
            time.sleep(0.5)
            os.kill(run.pid, signal.SIGWINCH)
            time.sleep(0.1)
            os.kill(run.pid, signal.SIGTERM)
            how, took = run.wait_end("TERM as the program wakes", timeout=20)
        finally:
            tracer.kill()
            tracer.wait()
        check(how == ("signal", signal.SIGTERM), "ended by %s" % (how,))
        check(run.read("ZIMBELA.SAV") == EDITED, "recovery file: %r (ended %.1f s after TERM)"
              % (run.read("ZIMBELA.SAV"), took))
        check(run.stderr_text() == kept_line(run.path("ZIMBELA.SAV")) + "\n", "standard error %r" % run.stderr_text())


# ---- the editor on a named song ---------------------------------------------------

def columns(text):
    return sum(2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in text)


def test_the_editor_on_a_named_song(programs):
    for program, title in ((ZIMBELA, "title_dosv"), (ZIMBELA98, "title_pc98")):
        with Terminal(program, files={"ZIMBELA.TXT": " 72 480\n"}, args=["songs/tune.txt"]) as term:
            os.mkdir(os.path.join(term.dir, "songs"))
            write(os.path.join(term.dir, "songs", "tune.txt"), SONG)
            term.wait_screen(title)
            term.send("Space")
            term.wait_text("ｻｲｽﾞ 0002")
            term.type("+8")
            # "  songs/tune.txt  に保存しました。 ": 35 columns, centred from column 23.
            message = "  songs/tune.txt  " + SAVED + " "
            rows = term.wait_until(lambda: (lambda r: r if message.strip() in r[11] else None)(term.rows()),
                                   "the saved message")
            check(text_at(rows, 12, 23, 57) == message, "row 12: %r" % rows[11])
            check(read(os.path.join(term.dir, "songs", "tune.txt")) == EDITED, "tune.txt not saved")
            check(read(os.path.join(term.dir, "songs", "tune.bak")) == SONG, "tune.bak is not the old song")
            check(read(os.path.join(term.dir, "ZIMBELA.TXT")) == " 72 480\n", "ZIMBELA.TXT touched")
            # 7 loads the named song changed on the disk.
            write(os.path.join(term.dir, "songs", "tune.txt"), " 64 480 65 480 67 480\n")
            message_gone(term, SAVED)
            term.type("7")
            term.wait_text("ｻｲｽﾞ 0003")
            term.type("+")
            term.wait_text("ｻｲｽﾞ 0004")
            term.send("9")
            term.wait_exit()
            kept = os.path.join(os.path.realpath(term.dir), "songs", "tune.sav")
            check(read(kept) == "  64 480 64 480 65 480 67 480\n", "tune.sav: %r" % read(kept))
            screen = "".join(term.rows()).replace(" ", "")
            check(kept_line(kept, "songs/tune.txt").replace(" ", "") in screen, "no line:\n" + "\n".join(term.rows()))
    # A long name is shortened with … within the message.
    long_name = "a-rather-long-directory-name-for-songs/" + "x" * 40 + ".txt"
    with Terminal(ZIMBELA, args=[long_name]) as term:
        os.makedirs(os.path.join(term.dir, os.path.dirname(long_name)))
        term.wait_screen("title_dosv")
        term.send("Space")
        term.wait_text("ｻｲｽﾞ 0000")
        term.type("+8")
        rows = term.wait_until(lambda: (lambda r: r if SAVED in r[11] else None)(term.rows()), "the saved message")
        shown = rows[11][rows[11].index("…"):rows[11].index(SAVED)].strip()
        # "…" (two columns: the terminal draws it narrow, with a blank after)
        # and the end of the name, 48 columns in all; the message centred.
        check(shown == "… " + long_name[-46:] and columns(shown) == 48, "shown as %r" % shown)
        message = "  " + shown + "  " + SAVED + " "
        first = (80 - columns(message)) // 2 + 1
        check(text_at(rows, 12, first, first + columns(message) - 1) == message, "row 12: %r" % rows[11])
        check(read(os.path.join(term.dir, long_name)) == "  60 480\n", "not saved")
        message_gone(term, SAVED)
        term.send("9")
        term.wait_exit()


def setup(programs):
    global ZIMBELA, ZIMBELA98, FAULTS
    ZIMBELA, ZIMBELA98, FAULTS = programs.zimbela, programs.zimbela98, programs.faults


if __name__ == "__main__":
    run_tests(globals(), setup)
