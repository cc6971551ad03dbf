"""--import and --export on the command line: a closed standard output or
pipe, an import that would replace what it reads, a FIFO, bounded memory
and running out of it, and messages that name the file and the reason.

    python3 files_command_line_e2e.py --zimbela build/zimbela --zimbela98 build/zimbela98 \\
        --faults build/tests/e2e/libfile_faults.so messages_name_the_file_and_the_reason
"""

import os
import shutil
import signal
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import files_fixtures  # noqa: E402
from files_fixtures import (NOBODY, SONG, as_root, cli, long_song, midi_file, one_line, read,
                            scratch, write)  # noqa: E402
from zimbela_e2e import check, run_tests  # noqa: E402

ZIMBELA = ZIMBELA98 = FAULTS = None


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
        low, high = 1000, 400000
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
        low, high = 1000, 400000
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


def setup(programs):
    global ZIMBELA, ZIMBELA98, FAULTS
    ZIMBELA, ZIMBELA98, FAULTS = programs.zimbela, programs.zimbela98, programs.faults
    files_fixtures.setup(programs)


if __name__ == "__main__":
    run_tests(globals(), setup)
