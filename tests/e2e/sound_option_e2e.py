"""End-to-end sound of zimbela --play SONG, without the editor: the song
heard whole and in time with its progress line on standard error, and a
signal that ends the sound at once; the null sink's monitor recorded.

    python3 sound_option_e2e.py --zimbela build/zimbela zimbela_play_option_plays_the_song
"""

import os
import pty
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sound_analysis  # noqa: E402
import sound_songs  # noqa: E402
from sound_recording import MIXED, RATE, Recorder, check_plays, no_problems, run_check  # noqa: E402
from zimbela_e2e import run_tests, serial  # noqa: E402


def play_option(zimbela):
    """zimbela --play SONG, without the editor: every note at its time; with
    standard error a terminal, a progress line there, cleared at the end;
    status 0."""
    song = MIXED
    with tempfile.TemporaryDirectory(prefix="zimbela-sound-") as directory:
        with open(os.path.join(directory, "tune.txt"), "w") as f:
            f.write(sound_songs.song_text(song))
        path = os.path.join(directory, "recording.raw")
        recorder = Recorder(path)
        time.sleep(0.3)
        master, slave = pty.openpty()
        try:
            result = subprocess.run([zimbela, "--play", "tune.txt"], cwd=directory, stdin=subprocess.DEVNULL,
                                    stdout=subprocess.PIPE, stderr=slave, timeout=30)
            os.close(slave)
            line = _read_all(master)
        finally:
            os.close(master)
            time.sleep(0.3)
            recorder.stop()
        samples = sound_analysis.read_raw(path, RATE)
        found, _ = sound_analysis.find_notes(samples, RATE)
        problems = check_plays(found, song, 1, "--play", samples)
        if result.returncode != 0:
            problems.append("--play: status %d" % result.returncode)
        if result.stdout:
            problems.append("--play wrote to standard output: %r" % result.stdout)
        if b"tune.txt  0:01 / 0:01" not in line or not line.endswith(b"\r\x1b[K"):
            problems.append("--play: progress line %r" % line[-200:])
        return problems


def _read_all(fd):
    data = b""
    while True:
        try:
            chunk = os.read(fd, 65536)
        except OSError:
            return data
        if not chunk:
            return data
        data += chunk


def play_option_stops_at_once(zimbela):
    """zimbela --play on a long note, then SIGINT (Ctrl-C), SIGTERM or SIGHUP:
    the sound ends within the output's latency, the progress line is
    cleared, and the process ends by the signal."""
    problems = []
    for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        with tempfile.TemporaryDirectory(prefix="zimbela-sound-") as directory:
            with open(os.path.join(directory, "long.txt"), "w") as f:
                f.write(" 69 10000\n")
            path = os.path.join(directory, "recording.raw")
            recorder = Recorder(path)
            time.sleep(0.3)
            master, slave = pty.openpty()
            started = time.monotonic()
            process = subprocess.Popen([zimbela, "--play", "long.txt"], cwd=directory, stdin=subprocess.DEVNULL,
                                       stdout=subprocess.DEVNULL, stderr=slave)
            os.close(slave)
            time.sleep(1.5)
            sent = time.monotonic()
            process.send_signal(sig)
            try:
                process.wait(5)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
                problems.append("%s: did not end" % sig.name)
            ended = time.monotonic()
            line = _read_all(master)
            os.close(master)
            time.sleep(0.3)
            recorder.stop()
            found, _ = sound_analysis.find_notes(sound_analysis.read_raw(path, RATE), RATE)
            if process.returncode != -sig:
                problems.append("%s: status %s, expected death by the signal" % (sig.name, process.returncode))
            if not line.endswith(b"\r\x1b[K"):
                problems.append("%s: the line is not cleared: %r" % (sig.name, line[-80:]))
            if len(found) != 1:
                problems.append("%s: %d notes heard, expected 1" % (sig.name, len(found)))
            else:
                heard_ms = (found[0]["end"] - found[0]["onset"]) / RATE * 1000
                played_ms = (sent - started) * 1000
                print("%s: heard %.0f ms of the note; stopped %.1f ms after the signal" %
                      (sig.name, heard_ms, (ended - sent) * 1000))
                # The note began after the start (the output opened) and ends
                # within the output's latency of the signal.
                if not played_ms - 600 < heard_ms < played_ms + 100:
                    problems.append("%s: %.0f ms heard of %.0f ms played" % (sig.name, heard_ms, played_ms))
    return problems


@serial
def test_zimbela_play_option_plays_the_song(programs):
    no_problems(run_check(play_option, programs.zimbela))


@serial
def test_zimbela_play_option_stops_at_once_on_a_signal(programs):
    no_problems(run_check(play_option_stops_at_once, programs.zimbela))


if __name__ == "__main__":
    run_tests(globals())
