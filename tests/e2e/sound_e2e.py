"""End-to-end sound: plays a song through the real speaker into the PulseAudio
null sink of pulse_server.sh (PULSE_SERVER set), records the sink's monitor
and checks the recording: every note's frequency, their order with the
repeats, the rests as silence, and every onset where the song's lengths put
it relative to the first. Every test measures real time, so each runs alone.
sound_editor_e2e.py and sound_option_e2e.py play from the editor and with
--play, sound_clock_e2e.py on a sound card whose clock is off.

    python3 sound_e2e.py --sound-probe build/tests/e2e/sound_probe speaker_plays_known_song

bench/sound_bench.sh plays its song the same way and prints the figures:

    python3 sound_e2e.py --bench --zimbela build/zimbela
"""

import argparse
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sound_analysis  # noqa: E402
import sound_songs  # noqa: E402
from sound_recording import (EDITOR, RATE, TITLE, Recorder, no_problems, recording_said,  # noqa: E402
                             run_check, sounding_environment)
from zimbela_e2e import Terminal, run_tests, serial  # noqa: E402

SONGS = {"known": sound_songs.KNOWN, "bench": sound_songs.bench_song()}


def play_with_probe(probe, directory):
    result = subprocess.run([probe], cwd=directory, capture_output=True, text=True, timeout=120)
    if result.returncode != 0:
        raise SystemExit("sound probe failed: %s" % result.stderr.strip())
    return result.stdout


def play_with_zimbela(zimbela, directory, seconds):
    """The real program in its own tmux server at 80 x 25: a key once the
    title is there, then 2 (play, sound only) in the editor, and 9 to quit
    once the song is over."""
    said = "zimbela in tmux"
    with Terminal(zimbela, env=sounding_environment(), directory=directory) as term:
        term.wait_text(TITLE)  # drawn once the speaker is ready or known silent
        term.send("Space")
        term.wait_text(EDITOR)
        pid = term.program_pid()
        before = _cpu_seconds(pid)
        time.sleep(0.5)  # the stream settles, paused, as between plays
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


def check_notes(found, expected, first_heard=False):
    """found against [(hz, ms)]: the frequencies, and each length within 2 ms;
    with first_heard, found[0] is the first sound of the stream, which may
    have lost up to FIRST_ONSET_LOST_MS of its start at the sink's monitor."""
    problems = []
    lost = sound_analysis.FIRST_ONSET_LOST_MS if first_heard else 0.0
    got = [(round(n["hz"]), None if n["end"] is None else (n["end"] - n["onset"]) / RATE * 1000) for n in found]
    if len(found) != len(expected):
        return ["found notes %s, expected %s" % (got, expected)]
    for k, ((hz, ms), note) in enumerate(zip(expected, found)):
        if abs(note["hz"] - hz) > 0.005 * hz:
            problems.append("note %d: %.2f Hz, expected %d Hz" % (k, note["hz"], hz))
        short = 2.0 + (lost if k == 0 else 0.0)
        if ms is not None and (note["end"] is None or not -short <= (note["end"] - note["onset"]) / RATE * 1000 - ms <= 2.0):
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
        return ["nothing heard (%s; %s)" % (recording_said(samples), said.strip())]
    # Heard first, the long note has lost its first milliseconds at the
    # sink's monitor; after the short one, it begins where the pitch changes.
    problems = check_notes(found[-1:], [(440, 1000)], first_heard=len(found) == 1)
    if len(found) > 1:
        before = (found[-1]["onset"] - found[0]["onset"]) / RATE * 1000
        print("before the long note: %s, %.2f ms" % ([round(n["hz"]) for n in found[:-1]], before))
        if before > 10:
            problems.append("%.1f ms of other notes before the long one" % before)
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


@serial
def test_speaker_plays_known_song(programs):
    no_problems(plays(SONGS["known"], probe=programs.sound_probe))


@serial
def test_zimbela_plays_known_song(programs):
    no_problems(plays(SONGS["known"], zimbela=programs.zimbela))


@serial
def test_zimbela_zero_length_run_keeps_the_last_pitch(programs):
    no_problems(run_check(zero_length_run, programs.zimbela))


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
