"""End-to-end sound: plays a song through the real speaker into the PulseAudio
null sink of pulse_server.sh (PULSE_SERVER set), records the sink's monitor
and checks the recording: every note's frequency, their order with the
repeats, the rests as silence, and every onset where the song's lengths put
it relative to the first. Every test measures real time, so each runs alone.

    python3 sound_e2e.py --sound-probe build/tests/e2e/sound_probe speaker_plays_known_song

bench/sound_bench.sh plays its song the same way and prints the figures:

    python3 sound_e2e.py --bench --zimbela build/zimbela
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sound_analysis  # noqa: E402
import sound_songs  # noqa: E402
from zimbela_e2e import Terminal, check, run_tests, serial  # noqa: E402

RATE = 48000
TITLE = "ZIMBELA ver.0.1"
EDITOR = "位置"  # in the status panel
SONGS = {"known": sound_songs.KNOWN, "bench": sound_songs.bench_song()}
PULSE_SERVER_SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pulse_server.sh")


class Recorder:
    """parec on the null sink's monitor, raw s16le mono, into a file."""

    def __init__(self, path):
        self.path = path
        self.out = open(path, "wb")
        self.process = subprocess.Popen(
            ["parec", "--latency-msec=10", "-d", "testsink.monitor", "--format=s16le",
             "--rate=%d" % RATE, "--channels=1", "--raw"],
            stdout=self.out, stdin=subprocess.DEVNULL)

    def stop(self):
        self.process.send_signal(signal.SIGINT)
        try:
            self.process.wait(5)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.out.close()


def play_with_probe(probe, directory):
    result = subprocess.run([probe], cwd=directory, capture_output=True, text=True, timeout=120)
    if result.returncode != 0:
        raise SystemExit("sound probe failed: %s" % result.stderr.strip())
    return result.stdout


def sounding_environment():
    """What the program needs on top of the test defaults to be heard: the
    server of the test, and SDL's own choice of driver."""
    return {"PULSE_SERVER": os.environ.get("PULSE_SERVER"), "SDL_AUDIODRIVER": None}


def play_with_zimbela(zimbela, directory, seconds):
    """The real program in its own tmux server at 80 x 25: a key once the
    title is there, then 2 (play, sound only) in the editor, and 9 to quit
    once the song is over."""
    said = "zimbela in tmux"
    with Terminal(zimbela, env=sounding_environment(), cwd=directory) as term:
        term.wait_text(TITLE)  # drawn once the speaker is ready or known silent
        term.send("Space")
        term.wait_text(EDITOR)
        pid = term.program_pid()
        before = _cpu_seconds(pid)
        term.send("2")
        time.sleep(seconds)
        used = _cpu_seconds(pid) - before
        said += "\nplay %.3f s, cpu %.4f s (%.2f %% of a core)" % (seconds, used, 100 * used / seconds)
        time.sleep(1.0)
        term.send("9")
        term.wait_exit()
    return said


def _cpu_seconds(pid):
    """User and system time of a process and its threads, from /proc."""
    with open("/proc/%s/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def record(song, play):
    """Plays the song with play(directory) while recording; returns the
    samples and what play printed."""
    with tempfile.TemporaryDirectory(prefix="zimbela-sound-") as directory:
        with open(os.path.join(directory, "ZIMBELA.TXT"), "w") as f:
            f.write(sound_songs.song_text(song))
        path = os.path.join(directory, "recording.raw")
        recorder = Recorder(path)
        time.sleep(0.3)
        try:
            said = play(directory)
            time.sleep(0.3)
        finally:
            recorder.stop()
        return sound_analysis.read_raw(path, RATE), said


def analyse(samples, song):
    expected = sound_analysis.expected_events(song)
    found, level = sound_analysis.find_notes(samples, RATE)
    problems, errors, end_error = sound_analysis.compare(found, expected, RATE)
    if not problems:
        loudest_rest = sound_analysis.silent_between(samples, found, RATE)
        if loudest_rest > 0.02 * level:
            problems.append("a rest is not silent (%.4f against a level of %.4f)" % (loudest_rest, level))
    return found, problems, errors, end_error


def check_notes(found, expected):
    """found against [(hz, ms)]: the frequencies, and each length within 2 ms."""
    problems = []
    got = [(round(n["hz"]), None if n["end"] is None else (n["end"] - n["onset"]) / RATE * 1000) for n in found]
    if len(found) != len(expected):
        return ["found notes %s, expected %s" % (got, expected)]
    for k, ((hz, ms), note) in enumerate(zip(expected, found)):
        if abs(note["hz"] - hz) > 0.005 * hz:
            problems.append("note %d: %.2f Hz, expected %d Hz" % (k, note["hz"], hz))
        if ms is not None and (note["end"] is None or abs((note["end"] - note["onset"]) / RATE * 1000 - ms) > 2.0):
            problems.append("note %d: lasts %s ms, expected %d ms" % (k, got[k][1], ms))
    return problems


def zero_length_run(zimbela):
    """A zero-length note repeated 300 times before a long one: the long one
    sounds, at its own pitch, for its length. The zero-length note may sound
    for the few milliseconds the program takes to reach the next step."""
    song = [(60, 0), (-300, 1), (69, 1000)]
    samples, said = record(song, lambda d: play_with_zimbela(zimbela, d, 1.2))
    found, _ = sound_analysis.find_notes(samples, RATE)
    if not found:
        return ["nothing heard"]
    problems = check_notes(found[-1:], [(440, 1000)])
    if len(found) > 1:
        before = (found[-1]["onset"] - found[0]["onset"]) / RATE * 1000
        print("before the long note: %s, %.2f ms" % ([round(n["hz"]) for n in found[:-1]], before))
        if before > 10:
            problems.append("%.1f ms of other notes before the long one" % before)
    return problems


def server_comes_back(zimbela):
    """zimbela started with no sound server; the server started; play. Then
    the server killed and started again; play again. Both plays are heard
    (the first note of each may be lost while the output starts again)."""
    song = [(69, 400), (72, 400), (76, 400), (79, 400)]
    problems = []
    pulse = tempfile.mkdtemp(prefix="zimbela-pulse-")
    os.environ.update({"PULSE_SERVER": "unix:%s/native" % pulse, "HOME": pulse + "/home",
                       "XDG_RUNTIME_DIR": pulse + "/run"})
    try:
        with tempfile.TemporaryDirectory(prefix="zimbela-sound-") as directory:
            with open(os.path.join(directory, "ZIMBELA.TXT"), "w") as f:
                f.write(sound_songs.song_text(song))
            with Terminal(zimbela, env=sounding_environment(), cwd=directory) as term:
                term.wait_text(TITLE)
                term.send("Space")
                for round_ in ("server started after the program", "server killed and started again"):
                    subprocess.run(["sh", PULSE_SERVER_SCRIPT, "start", pulse], check=True)
                    path = os.path.join(directory, "recording.raw")
                    recorder = Recorder(path)
                    time.sleep(0.3)
                    term.send("2")
                    time.sleep(2.0)
                    recorder.stop()
                    found, _ = sound_analysis.find_notes(sound_analysis.read_raw(path, RATE), RATE)
                    # A freshly started null sink may drop out for a moment:
                    # what counts is which pitches are heard, in order.
                    heard = []
                    for note in found:
                        hz = round(note["hz"])
                        if hz and (not heard or abs(heard[-1] - hz) > 0.01 * hz):
                            heard.append(hz)
                    pitches = [sound_analysis.frequency(p) for p, _ in song]
                    print("%s: heard %s" % (round_, heard))
                    if heard not in (pitches, pitches[1:]):
                        problems.append("%s: heard %s, expected %s (the first may be missing)"
                                        % (round_, heard, pitches))
                    subprocess.run(["sh", PULSE_SERVER_SCRIPT, "stop", pulse], check=True)
                term.send("9")
                term.wait_exit()
    finally:
        subprocess.run(["sh", PULSE_SERVER_SCRIPT, "stop", pulse])
        shutil.rmtree(pulse, ignore_errors=True)
    return problems


def plays(song, zimbela=None, probe=None):
    """Plays the song with the program (or the probe) while recording, prints
    the figures; returns the problems found."""
    # A null sink under load sometimes drops out for a few ms (the server
    # misses its own deadline): such a play is told and tried once more.
    for attempt in range(2):
        if zimbela:
            seconds = sum(ms for _, ms in sound_analysis.expected_events(song)) / 1000
            samples, said = record(song, lambda d: play_with_zimbela(zimbela, d, seconds))
        else:
            samples, said = record(song, lambda d: play_with_probe(probe, d))
        found, problems, errors, end_error = analyse(samples, song)
        if not problems:
            break
        print("attempt %d failed: %s" % (attempt + 1, "; ".join(problems[:3])))
    print(said.strip())
    print("%d notes found" % len(found))
    if errors:
        print("onset error: largest %.3f ms, mean %.3f ms, last %.3f ms" %
              (max(abs(e) for e in errors), sum(abs(e) for e in errors) / len(errors), errors[-1]))
    if end_error is not None:
        print("end of the last note: %.3f ms off" % end_error)
    return problems


def no_problems(problems):
    check(not problems, "\n".join(problems))


@serial
def test_speaker_plays_known_song(programs):
    no_problems(plays(SONGS["known"], probe=programs.sound_probe))


@serial
def test_zimbela_plays_known_song(programs):
    no_problems(plays(SONGS["known"], zimbela=programs.zimbela))


@serial
def test_zimbela_zero_length_run_keeps_the_last_pitch(programs):
    no_problems(zero_length_run(programs.zimbela))


@serial
def test_zimbela_sound_comes_back_with_the_server(programs):
    no_problems(server_comes_back(programs.zimbela))


def bench():
    """The bench song through the program (--zimbela) or the probe
    (--sound-probe): the figures, and FAIL lines for any problem."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--bench", action="store_true")
    parser.add_argument("--zimbela")
    parser.add_argument("--sound-probe")
    args = parser.parse_args()
    absolute = lambda path: path and os.path.abspath(path)
    problems = plays(SONGS["bench"], zimbela=absolute(args.zimbela), probe=absolute(args.sound_probe))
    for p in problems:
        print("FAIL:", p)
    return 1 if problems else 0


if __name__ == "__main__":
    if "--bench" in sys.argv[1:]:
        sys.exit(bench())
    run_tests(globals())
