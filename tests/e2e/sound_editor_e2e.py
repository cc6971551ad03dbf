"""End-to-end sound from the editor: zimbela in tmux, the play keys pressed
at any time after the title, right after a play, under load on every CPU it
runs on, and with a sound server that comes after it or comes back; the null
sink's monitor recorded, every play heard whole and in time.

    python3 sound_editor_e2e.py --zimbela build/zimbela zimbela_plays_ten_times_under_load
"""

import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sound_analysis  # noqa: E402
import sound_songs  # noqa: E402
from sound_recording import (EDITOR, EVEN, MIXED, RATE, TITLE, Recorder, TmuxZimbela, check_plays,  # noqa: E402
                             kept_for_failure, no_problems, run_check, song_seconds)
from zimbela_e2e import run_tests, serial  # noqa: E402

PULSE_SERVER_SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pulse_server.sh")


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
                failed = run.to_the_editor()
                if failed:
                    return [failed]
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
            failed = run.to_the_editor()
            if failed:
                return [failed]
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
            failed = run.to_the_editor()
            if failed:
                return [failed]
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
def test_zimbela_sound_comes_back_with_the_server(programs):
    no_problems(run_check(server_comes_back, programs.zimbela))


if __name__ == "__main__":
    run_tests(globals())
