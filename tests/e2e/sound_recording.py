"""What the sound tests share: the recorder on the null sink of
pulse_server.sh (PULSE_SERVER set), the program in tmux with its sound, the
check of whole plays against a song, and the retry of a check that failed
while the host took a CPU."""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sound_analysis  # noqa: E402
from zimbela_e2e import Terminal, check  # noqa: E402

RATE = 48000
TITLE = "ZIMBELA ver.0.1"
EDITOR = "位置"  # in the status panel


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



def sounding_environment():
    """What the program needs on top of the test defaults to be heard: the
    server of the test, and SDL's own choice of driver."""
    return {"PULSE_SERVER": os.environ.get("PULSE_SERVER"), "SDL_AUDIODRIVER": None}


# The songs of the start tests: three even notes, where a lost head shows
# as a short first note; and one with rests, a repeat and short notes.
EVEN = [(60, 400), (64, 400), (67, 400)]
MIXED = [(60, 200), (0, 100), (69, 150), (72, 100), (-2, 2), (81, 300), (0, 80), (64, 60), (67, 60), (72, 240)]


class TmuxZimbela:
    """zimbela in a tmux server of its own at 80 x 25, in directory (a
    Terminal of zimbela_e2e, sounding, with env on top)."""

    def __init__(self, zimbela, directory, env=None):
        self.term = Terminal(zimbela, env=dict(sounding_environment(), **(env or {})), directory=directory).start()

    def screen(self):
        return "\n".join(self.term.rows())

    # Long enough for a start on a machine whose disk or host stalls; a
    # passing test waits no longer for it.
    def wait_for(self, text, timeout=30.0):
        try:
            self.term.wait_text(text, timeout)
            return True
        except AssertionError:
            return False

    def key(self, key):
        self.term.tmux("send-keys", "-t", "e2e", key)

    def to_the_editor(self):
        """Waits for the title, leaves it with a key and waits for the
        editor: None, or what did not show."""
        if not self.wait_for(TITLE):
            return "the title did not show: " + self.state()
        self.key("Space")
        if not self.wait_for(EDITOR):
            return "the editor did not show: " + self.state()
        return None

    def pid(self):
        return self.term.program_pid()

    def state(self):
        """The screen, and what each thread of the program is doing, for a
        failure that waited in vain."""
        try:
            pid = self.pid()
            threads = []
            for task in sorted(os.listdir("/proc/%s/task" % pid)):
                with open("/proc/%s/task/%s/stat" % (pid, task)) as f:
                    comm, rest = f.read().split(") ", 1)
                with open("/proc/%s/task/%s/wchan" % (pid, task)) as f:
                    threads.append("%s %s %s" % (comm.split("(", 1)[1], rest.split()[0], f.read()))
        except (OSError, IndexError, subprocess.SubprocessError) as e:
            threads = ["(no process: %s)" % e]
        return "threads %s; screen:\n%s" % (", ".join(threads), self.screen())

    def close(self):
        try:
            self.key("9")
            time.sleep(0.3)
        finally:
            self.term.close()


def song_seconds(song):
    return sum(ms for _, ms in sound_analysis.expected_events(song)) / 1000


def split_plays(found, rate, gap_s=0.15):
    """The notes found, in plays: a silence longer than gap_s between two
    notes separates plays."""
    plays = [[]]
    for note in found:
        if plays[-1] and plays[-1][-1]["end"] is not None and note["onset"] - plays[-1][-1]["end"] > gap_s * rate:
            plays.append([])
        plays[-1].append(note)
    return [p for p in plays if p]


def recording_said(samples):
    """How long the recording is and how loud, for a failure that heard
    less than it should: no recording, or silence in it."""
    return "recorded %.2f s, loudest sample %.3f" % (len(samples) / RATE, max(map(abs, samples), default=0.0))


def check_plays(found, song, count, what, samples):
    """count whole plays of song in the notes found (in samples): every
    note, the first at its full length (its end or the next onset in
    place), every onset within 2 ms of the song's against the first."""
    problems = []
    plays = split_plays(found, RATE)
    if len(plays) != count:
        return ["%s: %d plays heard, expected %d (%s; %s)" %
                (what, len(plays), count, [[round(n["hz"]) for n in p] for p in plays], recording_said(samples))]
    for k, notes in enumerate(plays):
        bad, errors, _ = sound_analysis.compare(notes, sound_analysis.expected_events(song), RATE)
        largest = max((abs(e) for e in errors), default=0.0)
        print("%s, play %d: %d notes, largest onset error %.3f ms" % (what, k + 1, len(notes), largest))
        problems += ["%s, play %d: %s" % (what, k + 1, b) for b in bad]
    return problems


def kept_for_failure(path, found):
    """For a failed check: the recording copied where it stays, and the
    notes found in it with the silences between (a note cut in two by a gap
    of one refill is the stream running dry; other gaps, the sink or the
    recorder)."""
    kept = tempfile.mkdtemp(prefix="zimbela-sound-failed-")
    shutil.copy(path, kept)
    lines = []
    for before, note in zip([None] + found, found):
        gap = "" if before is None or before["end"] is None else \
            ", %.2f ms after the one before" % ((note["onset"] - before["end"]) / RATE * 1000)
        end = "on" if note["end"] is None else "to %.2f ms" % (note["end"] / RATE * 1000)
        lines.append("  %.2f Hz from %.2f ms %s%s" % (note["hz"], note["onset"] / RATE * 1000, end, gap))
    return "recording kept in %s; the notes heard:\n%s" % (kept, "\n".join(lines))



# A virtual machine's CPU can be taken away by its host for tens of ms
# ("steal" in /proc/stat); every thread on it stops, the sound server's
# too, and any stream with less buffered than that runs dry. Beyond this
# much on one of the test's CPUs during a check, a failed check is told and
# run again: a fault of the program fails it without the host's help.
STOLEN_MS_FOR_A_RETRY = 20
ATTEMPTS = 3


def stolen_ms():
    """Time taken from each of this process's CPUs by the host so far."""
    cpus = {"cpu%d" % c for c in os.sched_getaffinity(0)}
    stolen = {}
    with open("/proc/stat") as f:
        for line in f:
            fields = line.split()
            if fields and fields[0] in cpus and len(fields) > 8:
                stolen[fields[0]] = int(fields[8]) * 1000 / os.sysconf("SC_CLK_TCK")
    return stolen


def most_stolen_since(before):
    now = stolen_ms()
    return max((now[c] - before.get(c, 0) for c in now), default=0)


def run_check(check, zimbela):
    """A check, run again (up to ATTEMPTS in all) for as long as it fails
    while the host takes a CPU; a failure without that stands."""
    for attempt in range(1, ATTEMPTS + 1):
        before = stolen_ms()
        problems = check(zimbela)
        stolen = most_stolen_since(before)
        if not problems:
            return problems
        if stolen < STOLEN_MS_FOR_A_RETRY:
            print("failed while the host took %.0f ms of a CPU at most" % stolen)
            return problems
        print("attempt %d failed while the host took %.0f ms of a CPU from this machine (%s)" %
              (attempt, stolen, "; ".join(problems[:3])))
    return problems


def no_problems(problems):
    check(not problems, "\n".join(problems))
