"""An export or import ended by TERM, INT, HUP or KILL at a random moment,
hundreds of times: the target is the old file or the whole new one, and
nothing else is left but what the next write removes.

    python3 files_kill_e2e.py --zimbela build/zimbela --zimbela98 build/zimbela98 \\
        --faults build/tests/e2e/libfile_faults.so export_killed_at_random_leaves_the_old_file_or_the_new
"""

import os
import random
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import files_fixtures  # noqa: E402
from files_fixtures import (SONG, TEMP_NAME, cli, long_song, midi_file, read, scratch, write)  # noqa: E402
from program_environment import Scratch  # noqa: E402
from zimbela_e2e import check, run_tests  # noqa: E402

ZIMBELA = ZIMBELA98 = FAULTS = None


def kill_loop_files(kind, d):
    """The input and the old target of an export or import in `d`: (args,
    target, backup, the old target's bytes)."""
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
    return args, target, backup, old


def middle_duration(args, d, env):
    """How long one run takes (the middle of three), for the random moments."""
    durations = []
    for _ in range(3):
        start = time.monotonic()
        cli(args, d, env=env)
        durations.append(time.monotonic() - start)
    return sorted(durations)[1]


def run_and_signal(args, d, environment, rng, duration):
    """One run, sent TERM, INT, HUP or KILL at a random moment within about
    `duration` unless it has ended: its return code (minus the signal that
    ended it)."""
    sig = rng.choice([signal.SIGTERM, signal.SIGINT, signal.SIGHUP, signal.SIGKILL])
    proc = subprocess.Popen([ZIMBELA] + args, cwd=d, env=environment, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, start_new_session=True)
    time.sleep(rng.uniform(0, duration * 1.3))
    if proc.poll() is None:
        proc.send_signal(sig)
    proc.wait(60)
    proc.stderr.close()
    return proc.returncode


def kill_loop(kind, runs, env):
    """Starts an export or import and ends it by TERM, INT, HUP or KILL at a
    random moment, `runs` times: the target is always the old file or the
    whole new one, and nothing else is left, but after a KILL the
    temporary file of a file system without unnamed files, which the next
    write of the same file removes."""
    d = scratch()
    counts = {"finished": 0, "killed": 0, "left by KILL": 0, "removed by the next write": 0}
    try:
        args, target, backup, old = kill_loop_files(kind, d)
        status, _, err = cli(args, d, env=env)
        check(status == 0, "a whole %s: %d %r" % (kind, status, err))
        new = read(os.path.join(d, target), True)
        inputs = set(os.listdir(d)) - {target, backup}
        duration = middle_duration(args, d, env)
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
            code = run_and_signal(args, d, environment, rng, duration)
            killed = code < 0
            counts["killed" if killed else "finished"] += 1
            if not killed:
                check(code == 0, "run %d: status %d" % (run, code))
                counts["removed by the next write"] += len(left)
                left = set()
            names = set(os.listdir(d))
            got = read(os.path.join(d, target), True)
            check(got in (old, new), "run %d (%s): %s is neither the old file nor the whole new one (%d bytes)"
                  % (run, signal.Signals(-code).name if killed else "finished", target, len(got or b"")))
            if backup and backup in names:
                check(read(os.path.join(d, backup), True) == old, "run %d: the backup is not the old file" % run)
            extra = names - inputs - {target, backup}
            temps = {n for n in extra if TEMP_NAME.search(n) and n.lstrip(".").split(".")[0] == target.split(".")[0]}
            check(extra == temps, "run %d: files left: %s" % (run, sorted(extra - temps)))
            new_temps = temps - left
            if new_temps:
                check(code == -signal.SIGKILL, "run %d: %s left by %s" % (
                    run, sorted(new_temps), signal.Signals(-code).name if killed else "a finished run"))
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


def setup(programs):
    global ZIMBELA, ZIMBELA98, FAULTS
    ZIMBELA, ZIMBELA98, FAULTS = programs.zimbela, programs.zimbela98, programs.faults
    files_fixtures.setup(programs)


if __name__ == "__main__":
    run_tests(globals(), setup)
