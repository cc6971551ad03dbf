"""End-to-end sound: plays a song through the real speaker into the PulseAudio
null sink of pulse_server.sh (PULSE_SERVER set), records the sink's monitor
and checks the recording: every note's frequency, their order with the
repeats, the rests as silence, and every onset where the song's lengths put
it relative to the first.

    python3 sound_e2e.py --probe build/tests/e2e/sound_probe known
"""

import argparse
import os
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sound_analysis  # noqa: E402
import sound_songs  # noqa: E402
from tmux_socket import remove_tmux_socket  # noqa: E402

RATE = 48000
SONGS = {"known": sound_songs.KNOWN, "bench": sound_songs.bench_song()}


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


def play_with_zimbela(zimbela, directory, seconds):
    """The real program in its own tmux server at 80 x 25: a key for the
    title, then 2 (play, sound only), and 9 to quit once the song is over."""
    socket = "zimbela-sound-%d" % os.getpid()
    tmux = ["tmux", "-L", socket, "-f", "/dev/null"]
    subprocess.run(tmux + ["new-session", "-d", "-x", "80", "-y", "25", "-c", directory, zimbela], check=True)
    said = "zimbela in tmux"
    try:
        time.sleep(1.5)  # the title screen, and the stream settles
        subprocess.run(tmux + ["send-keys", "-t", "0", "Space"], check=True)
        time.sleep(0.5)
        pid = subprocess.run(tmux + ["list-panes", "-F", "#{pane_pid}"], capture_output=True, text=True).stdout.split()[0]
        before = _cpu_seconds(pid)
        subprocess.run(tmux + ["send-keys", "-t", "0", "2"], check=True)
        time.sleep(seconds)
        used = _cpu_seconds(pid) - before
        said += "\nplay %.3f s, cpu %.4f s (%.2f %% of a core)" % (seconds, used, 100 * used / seconds)
        time.sleep(1.0)
        subprocess.run(tmux + ["send-keys", "-t", "0", "9"], check=True)
        time.sleep(0.3)
    finally:
        subprocess.run(tmux + ["kill-server"], stderr=subprocess.DEVNULL)
        remove_tmux_socket(socket)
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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--probe")
    parser.add_argument("--zimbela")
    parser.add_argument("song", choices=sorted(SONGS))
    args = parser.parse_args()
    song = SONGS[args.song]
    # A null sink under load sometimes drops out for a few ms (the server
    # misses its own deadline): such a play is told and tried once more.
    for attempt in range(2):
        if args.zimbela:
            seconds = sum(ms for _, ms in sound_analysis.expected_events(song)) / 1000
            samples, said = record(song, lambda d: play_with_zimbela(args.zimbela, d, seconds))
        else:
            samples, said = record(song, lambda d: play_with_probe(args.probe, d))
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
    for p in problems:
        print("FAIL:", p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
