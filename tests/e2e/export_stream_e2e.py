"""`zimbela --export - SONG` as a stream: standard output gets the WAV file
as it is rendered, header first, with no scratch file anywhere (a $TMPDIR
that does not exist is no matter); the bytes are those of the same export
to a file.

    python3 export_stream_e2e.py --zimbela build/zimbela
"""

import os
import select
import shutil
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from program_environment import Scratch, environment  # noqa: E402
from zimbela_e2e import SkipTest, check, run_tests  # noqa: E402

SONG = "  0 120 60 480 62 240 67 0\n  64 240 -3 2 0 480 72 960\n"
# Two notes played 255 times, then one 200 times: 582.5 s, 56 MB of WAV
# at 48 kHz.
LONG_SONG = " 69 1000 72 500 -255 2\n 60 1000 -200 1\n"
LONG_SECONDS = 255 * 1.5 + 200 * 1.0
HEADER = 44


def export(zimbela, d, env, args):
    return subprocess.run([zimbela, "--export"] + args, cwd=d, env=env, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=120)


def test_standard_output_gets_the_file_without_a_scratch_file(programs):
    zimbela = os.path.abspath(programs.zimbela)
    with Scratch("zimbela-stream-") as scratch:
        d = scratch.work
        with open(os.path.join(d, "song.txt"), "w") as f:
            f.write(SONG)
        env = environment(scratch, {"TMPDIR": os.path.join(scratch.root, "no-such-directory")})
        to_file = export(zimbela, d, env, ["song.wav", "song.txt"])
        check(to_file.returncode == 0, "export to a file: %r" % to_file.stderr)
        with open(os.path.join(d, "song.wav"), "rb") as f:
            expected = f.read()
        streamed = export(zimbela, d, env, ["-", "song.txt"])
        check(streamed.returncode == 0 and streamed.stderr == b"", "export to a pipe: %d %r" %
              (streamed.returncode, streamed.stderr))
        check(streamed.stdout == expected, "the stream (%d bytes) is not the file (%d bytes)" %
              (len(streamed.stdout), len(expected)))


def test_a_long_song_streams_header_first(programs):
    """The first megabyte reaches the pipe while the program still renders;
    the header read first already holds the sizes of the whole file."""
    zimbela = os.path.abspath(programs.zimbela)
    with Scratch("zimbela-stream-") as scratch:
        d = scratch.work
        with open(os.path.join(d, "long.txt"), "w") as f:
            f.write(LONG_SONG)
        process = subprocess.Popen([zimbela, "--export", "-", "long.txt"], cwd=d, env=environment(scratch),
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        first = b""
        deadline = time.monotonic() + 60
        while len(first) < 1 << 20 and time.monotonic() < deadline:
            if select.select([process.stdout], [], [], 1)[0]:
                chunk = os.read(process.stdout.fileno(), 1 << 16)
                if not chunk:
                    break
                first += chunk
        running = process.poll() is None
        rest = process.stdout.read()
        process.wait(60)
        err = process.stderr.read()
        check(process.returncode == 0, "exit %s: %r" % (process.returncode, err))
        check(running, "the program had ended before the first megabyte was read: no stream")
        total = len(first) + len(rest)
        riff, data = struct.unpack("<I", first[4:8])[0], struct.unpack("<I", first[40:44])[0]
        check(first[:4] == b"RIFF" and first[36:40] == b"data", "no WAV header first: %r" % first[:44])
        check(riff == total - 8 and data == total - HEADER, "header sizes %d, %d for a file of %d bytes" %
              (riff, data, total))
        seconds = data / 2 / 48000
        check(abs(seconds - LONG_SECONDS) < 0.01, "%.3f s of sound, expected %.1f" % (seconds, LONG_SECONDS))


def test_an_export_short_of_memory_says_so_in_one_line(programs):
    """Under address-space limits from too little to load the program's
    libraries to enough for the export: a WAV on standard output, or status
    1 and one line that says what ran out (never an uncaught exception, nor
    a library 'not installed' that is only too big to load)."""
    prlimit = shutil.which("prlimit")
    if not prlimit:
        raise SkipTest("prlimit is not installed")
    zimbela = os.path.abspath(programs.zimbela)
    with Scratch("zimbela-stream-") as scratch:
        d = scratch.work
        with open(os.path.join(d, "song.txt"), "w") as f:
            f.write(SONG)
        env = environment(scratch)
        exported = 0
        for kb in range(7 << 10, 24 << 10, 256):
            result = subprocess.run([prlimit, "--as=%d" % (kb << 10), zimbela, "--export", "-", "song.txt"], cwd=d,
                                    env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
            err = result.stderr.decode(errors="replace")
            if "error while loading shared libraries" in err:
                continue  # the dynamic loader's own, before the program runs
            if result.returncode == 0:
                exported += 1
                check(result.stdout[:4] == b"RIFF" and err == "", "%d kB: %r" % (kb, err))
                continue
            check(result.returncode == 1 and err.count("\n") == 1 and err.startswith("zimbela: "),
                  "%d kB: exit %d, %r" % (kb, result.returncode, err))
            check("terminate" not in err and "not installed" not in err, "%d kB: %r" % (kb, err))
        check(exported > 0, "no export even with 24 MB")


if __name__ == "__main__":
    run_tests(globals())
