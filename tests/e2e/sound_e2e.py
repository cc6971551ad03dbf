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
import pty
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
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


# The songs of the start tests: three even notes, where a lost head shows
# as a short first note; and one with rests, a repeat and short notes.
EVEN = [(60, 400), (64, 400), (67, 400)]
MIXED = [(60, 200), (0, 100), (69, 150), (72, 100), (-2, 2), (81, 300), (0, 80), (64, 60), (67, 60), (72, 240)]


class TmuxZimbela:
    """zimbela in a tmux server of its own at 80 x 25, in directory (a
    Terminal of zimbela_e2e, sounding)."""

    def __init__(self, zimbela, directory):
        self.term = Terminal(zimbela, env=sounding_environment(), directory=directory).start()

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


def plays_after_the_title(zimbela, song, delays, display_key="2"):
    """For each delay: zimbela started afresh, the title left with a key, and
    the play key pressed that long after the editor shows; the recording
    holds the whole song."""
    problems = []
    for delay in delays:
        with tempfile.TemporaryDirectory(prefix="zimbela-sound-") as directory:
            with open(os.path.join(directory, "ZIMBELA.TXT"), "w") as f:
                f.write(sound_songs.song_text(song))
            path = os.path.join(directory, "recording.raw")
            recorder = Recorder(path)
            run = TmuxZimbela(zimbela, directory)
            try:
                if not run.wait_for(TITLE):
                    return ["the title did not show: " + run.state()]
                run.key("Space")
                if not run.wait_for(EDITOR):
                    return ["the editor did not show: " + run.state()]
                time.sleep(delay)
                run.key(display_key)
                time.sleep(song_seconds(song) + 0.5)
            finally:
                run.close()
                recorder.stop()
            samples = sound_analysis.read_raw(path, RATE)
            found, _ = sound_analysis.find_notes(samples, RATE)
            bad = check_plays(found, song, 1, "key %s %.1f s after the title" % (display_key, delay), samples)
            problems += bad + ([kept_for_failure(path, found)] if bad else [])
    return problems


def starts_after_the_title(zimbela):
    return plays_after_the_title(zimbela, EVEN, (0.1, 0.4, 2.0)) + \
        plays_after_the_title(zimbela, MIXED, (0.1, 0.4, 2.0))


def play_right_after_a_play(zimbela):
    """2, and as soon as the editor is back after it, 1: both plays whole."""
    song = MIXED
    with tempfile.TemporaryDirectory(prefix="zimbela-sound-") as directory:
        with open(os.path.join(directory, "ZIMBELA.TXT"), "w") as f:
            f.write(sound_songs.song_text(song))
        path = os.path.join(directory, "recording.raw")
        recorder = Recorder(path)
        run = TmuxZimbela(zimbela, directory)
        try:
            if not run.wait_for(TITLE):
                return ["the title did not show: " + run.state()]
            run.key("Space")
            if not run.wait_for(EDITOR):
                return ["the editor did not show: " + run.state()]
            time.sleep(1.0)
            run.key("2")
            # The play clears the screen when it ends; the editor then comes back.
            time.sleep(0.1)
            deadline = time.monotonic() + song_seconds(song) + 3
            while EDITOR in run.screen() and time.monotonic() < deadline:
                time.sleep(0.005)
            if not run.wait_for(EDITOR):
                return ["the editor did not come back after the play"]
            run.key("1")
            time.sleep(song_seconds(song) + 0.6)
        finally:
            run.close()
            recorder.stop()
        samples = sound_analysis.read_raw(path, RATE)
        found, _ = sound_analysis.find_notes(samples, RATE)
        return check_plays(found, song, 2, "2, then 1 right after it", samples)


def server_comes_back(zimbela):
    """zimbela started with no sound server; the server started; play. Then
    the server killed and started again; play again. Both plays are heard
    whole, from the first note on, in time."""
    song = [(69, 400), (72, 400), (76, 400), (79, 400)]
    problems = []
    pulse = tempfile.mkdtemp(prefix="zimbela-pulse-")
    os.environ.update({"PULSE_SERVER": "unix:%s/native" % pulse, "HOME": pulse + "/home",
                       "XDG_RUNTIME_DIR": pulse + "/run"})
    run = None
    try:
        with tempfile.TemporaryDirectory(prefix="zimbela-sound-") as directory:
            with open(os.path.join(directory, "ZIMBELA.TXT"), "w") as f:
                f.write(sound_songs.song_text(song))
            run = TmuxZimbela(zimbela, directory)
            if not run.wait_for(TITLE):
                return ["the title did not show: " + run.state()]
            if "鳴りません" not in run.screen():
                problems.append("the title does not say that there is no sound:\n" + run.screen())
            run.key("Space")
            for round_ in ("server started after the program", "server killed and started again"):
                subprocess.run(["sh", PULSE_SERVER_SCRIPT, "start", pulse], check=True)
                path = os.path.join(directory, "recording.raw")
                recorder = Recorder(path)
                time.sleep(0.3)
                run.key("2")
                time.sleep(song_seconds(song) + 0.8)
                recorder.stop()
                samples = sound_analysis.read_raw(path, RATE)
                found, _ = sound_analysis.find_notes(samples, RATE)
                problems += check_plays(found, song, 1, round_, samples)
                subprocess.run(["sh", PULSE_SERVER_SCRIPT, "stop", pulse], check=True)
    finally:
        if run:
            run.close()
        subprocess.run(["sh", PULSE_SERVER_SCRIPT, "stop", pulse])
        shutil.rmtree(pulse, ignore_errors=True)
    return problems


# The CPUs of the test under load: as many as CI has. The program, its
# terminal, the sound server and the recorder are held to them, with two
# busy loops on each, which loads every CPU they can run on as loops on
# every CPU of the machine would, without burning the rest.
LOADED_CPUS = 2


def busy_loops():
    """Two busy loops on each CPU this process may use."""
    loops = []
    for cpu in sorted(os.sched_getaffinity(0)):
        for _ in range(2):
            loop = subprocess.Popen([sys.executable, "-c", "while True: pass"])
            os.sched_setaffinity(loop.pid, {cpu})
            loops.append(loop)
    return loops


def sound_server_threads():
    """The threads of the sound server and of its sink's keeper (the PIDs
    pulse_server.sh keeps beside the socket of PULSE_SERVER)."""
    directory = os.path.dirname(os.environ.get("PULSE_SERVER", "unix:").split(":", 1)[1])
    threads = []
    for name in ("server.pid", "keeper.pid"):
        try:
            with open(os.path.join(directory, name)) as f:
                pid = int(f.read())
            threads += [int(t) for t in os.listdir("/proc/%d/task" % pid)]
        except (OSError, ValueError):
            pass
    return threads


def hold_to(cpus, threads):
    """Holds each thread to cpus; returns what each could run on before."""
    before = {}
    for thread in threads:
        try:
            before[thread] = os.sched_getaffinity(thread)
            os.sched_setaffinity(thread, cpus)
        except OSError:
            pass  # ended meanwhile
    return before


def let_go(before):
    for thread, cpus in before.items():
        try:
            os.sched_setaffinity(thread, cpus)
        except OSError:
            pass


def plays_under_load(zimbela):
    """10 plays of the known song, one after another, with two busy loops on
    every CPU that the program, its terminal and the sound server run on
    (LOADED_CPUS of them): every play whole, no gap, every onset within
    2 ms."""
    song = sound_songs.KNOWN
    plays = 10
    cpus = set(sorted(os.sched_getaffinity(0))[:LOADED_CPUS])
    # This process first: the recorder, tmux and the program inherit it.
    held = hold_to(cpus, [threading.get_native_id()] + sound_server_threads())
    held.setdefault(threading.get_native_id(), os.sched_getaffinity(0))
    with tempfile.TemporaryDirectory(prefix="zimbela-sound-") as directory:
        with open(os.path.join(directory, "ZIMBELA.TXT"), "w") as f:
            f.write(sound_songs.song_text(song))
        path = os.path.join(directory, "recording.raw")
        recorder = Recorder(path)
        run = TmuxZimbela(zimbela, directory)
        loops = []
        try:
            if not run.wait_for(TITLE):
                return ["the title did not show: " + run.state()]
            run.key("Space")
            if not run.wait_for(EDITOR):
                return ["the editor did not show: " + run.state()]
            loops = busy_loops()
            print("%d busy loops on CPUs %s" % (len(loops), sorted(os.sched_getaffinity(0))))
            time.sleep(0.5)
            for _ in range(plays):
                run.key("2")
                time.sleep(song_seconds(song) + 0.8)
        finally:
            for loop in loops:
                loop.kill()
                loop.wait()
            run.close()
            recorder.stop()
            let_go(held)
        samples = sound_analysis.read_raw(path, RATE)
        found, _ = sound_analysis.find_notes(samples, RATE)
        bad = check_plays(found, song, plays, "under load", samples)
        return bad + ([kept_for_failure(path, found)] if bad else [])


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
    no_problems(run_check(zero_length_run, programs.zimbela))


@serial
def test_zimbela_plays_whole_at_any_time_after_the_title(programs):
    no_problems(run_check(starts_after_the_title, programs.zimbela))


@serial
def test_zimbela_plays_whole_right_after_a_play(programs):
    no_problems(run_check(play_right_after_a_play, programs.zimbela))


@serial
def test_zimbela_plays_ten_times_under_load(programs):
    no_problems(run_check(plays_under_load, programs.zimbela))


@serial
def test_zimbela_play_option_plays_the_song(programs):
    no_problems(run_check(play_option, programs.zimbela))


@serial
def test_zimbela_play_option_stops_at_once_on_a_signal(programs):
    no_problems(run_check(play_option_stops_at_once, programs.zimbela))


@serial
def test_zimbela_sound_comes_back_with_the_server(programs):
    no_problems(run_check(server_comes_back, programs.zimbela))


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
