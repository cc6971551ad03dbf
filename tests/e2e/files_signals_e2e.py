"""Signals and terminals while the editor holds edits: a signal during a slow
save waits for it, a stalled or non-blocking terminal, ABRT, SEGV and BUS
sent by another process, and a signal that comes as the program wakes.

    python3 files_signals_e2e.py --zimbela build/zimbela --zimbela98 build/zimbela98 \\
        --faults build/tests/e2e/libfile_faults.so a_signal_during_a_slow_save_waits_for_it
"""

import os
import select
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import files_fixtures  # noqa: E402
from files_fixtures import (EDITED, Pty, SONG, edit_and_end, kept_line, skip)  # noqa: E402
from zimbela_e2e import check, run_tests  # noqa: E402

ZIMBELA = ZIMBELA98 = FAULTS = None


def test_a_signal_during_a_slow_save_waits_for_it(programs):
    slow = {"LD_PRELOAD": FAULTS, "FAULT_FSYNC_DELAY_MS": "5000"}
    # TERM while 8 writes the song: the save ends, then the program.
    for sig in (signal.SIGTERM, signal.SIGHUP):
        with Pty(files={"ZIMBELA.TXT": SONG}, env=slow) as run:
            run.to_editor()
            run.key(b"+")
            run.send(b"8")
            time.sleep(1.0)
            os.kill(run.pid, sig)
            how, took = run.wait_end("signal %d during a slow save" % sig, timeout=30)
            check(how == ("signal", sig), "ended by %s" % (how,))
            check(took > 2.0, "ended %.1f s after the signal, before the save could end" % took)
            check(run.read("ZIMBELA.TXT") == EDITED, "the save: %r" % run.read("ZIMBELA.TXT"))
            check(run.read("ZIMBELA.BAK") == SONG, "the backup: %r" % run.read("ZIMBELA.BAK"))
            check(run.names() == ["ZIMBELA.BAK", "ZIMBELA.TXT"], "files: %s" % run.names())
    # TERM with edits: the recovery file itself is written slowly.
    with Pty(files={"ZIMBELA.TXT": SONG}, env=slow) as run:
        how, took = edit_and_end(run, signal.SIGTERM)
        check(how == ("signal", signal.SIGTERM), "ended by %s" % (how,))
        check(run.read("ZIMBELA.SAV") == EDITED, "recovery file: %r" % run.read("ZIMBELA.SAV"))
        check(run.stderr_text() == kept_line(run.path("ZIMBELA.SAV")) + "\n", "standard error %r" % run.stderr_text())


# A long run of short notes: playing it with the screen following (key 1)
# draws a frame for every note.
MANY_SHORT_NOTES = "  " + " ".join("%d 30" % (60 + i % 12) for i in range(3000)) + "\n"


def fill_the_terminal(run):
    """Plays with the screen following, and stops reading the terminal, as
    a stalled ssh link does: once the terminal's buffer is full, the
    program's output goes nowhere."""
    run.send(b"1")
    time.sleep(0.3)
    run.stall()
    time.sleep(2.0)


def test_a_stalled_terminal_does_not_stop_the_recovery(programs):
    with Pty(files={"ZIMBELA.TXT": MANY_SHORT_NOTES}) as run:
        run.to_editor()
        run.key(b"+")
        fill_the_terminal(run)
        os.kill(run.pid, signal.SIGTERM)
        how, took = run.wait_end("TERM with a stalled terminal", timeout=15)
        check(how == ("signal", signal.SIGTERM), "ended by %s" % (how,))
        check(took < 8, "ended %.1f s after TERM" % took)
        kept = (run.read("ZIMBELA.SAV") or "").split()
        check(kept == ["60", "30"] + MANY_SHORT_NOTES.split(), "recovery file: %d numbers" % len(kept))
        check(run.stderr_text() == kept_line(run.path("ZIMBELA.SAV")) + "\n", "standard error %r" % run.stderr_text())


def test_a_non_blocking_terminal_does_not_spin(programs):
    with Pty(files={"ZIMBELA.TXT": MANY_SHORT_NOTES}, nonblocking=True) as run:
        run.to_editor()
        fill_the_terminal(run)
        before = run.cpu_seconds()
        time.sleep(2.0)
        used = run.cpu_seconds() - before
        check(used < 0.5, "%.2f s of CPU in 2 s with the terminal full" % used)
        run.resume()
        time.sleep(0.5)
        run.send(b" ")  # ends the play
        run.wait_quiet(0.5, timeout=20)
        run.send(b"9")
        how, _ = run.wait_end("9")
        check(how == ("exit", 0), "ended by %s" % (how,))


def test_abort_and_segv_from_another_process_keep_the_edits(programs):
    for sig in (signal.SIGABRT, signal.SIGSEGV, signal.SIGBUS):
        with Pty(files={"ZIMBELA.TXT": SONG}) as run:
            how, took = edit_and_end(run, sig)
            check(how == ("signal", sig), "kill -%s: ended by %s" % (sig.name, how))
            check(run.read("ZIMBELA.SAV") == EDITED, "kill -%s: recovery file %r" % (sig.name, run.read("ZIMBELA.SAV")))
            check(run.stderr_text() == kept_line(run.path("ZIMBELA.SAV")) + "\n",
                  "kill -%s: standard error %r" % (sig.name, run.stderr_text()))


def test_a_signal_that_comes_as_the_program_wakes_is_not_lost(programs):
    """A TERM that came while the program emptied its wake-up pipe after
    another signal (here a window change) used to wait for the next key:
    after 3 s the edits were given up. strace makes the moment long: every
    read of the program is held 300 ms, from when it attaches."""
    if not shutil.which("strace"):
        skip("strace is not installed")
    with Pty(files={"ZIMBELA.TXT": SONG}) as run:
        run.to_editor()
        run.key(b"+")
        tracer = subprocess.Popen(["strace", "-f", "-p", str(run.pid), "-o", "/dev/null", "-e", "trace=read",
                                   "-e", "inject=read:delay_enter=300000"], stderr=subprocess.PIPE)
        try:
            # strace says when it has attached to every thread.
            attached = b""
            deadline = time.monotonic() + 10
            while b"attached" not in attached and time.monotonic() < deadline:
                ready, _, _ = select.select([tracer.stderr], [], [], 0.5)
                if ready:
                    line = tracer.stderr.readline()
                    if not line:
                        break
                    attached += line
            if attached.count(b"attached") == 0:
                skip("strace cannot attach here: %r" % attached[-200:])
            time.sleep(0.5)
            os.kill(run.pid, signal.SIGWINCH)
            time.sleep(0.1)
            os.kill(run.pid, signal.SIGTERM)
            how, took = run.wait_end("TERM as the program wakes", timeout=20)
        finally:
            tracer.kill()
            tracer.wait()
        check(how == ("signal", signal.SIGTERM), "ended by %s" % (how,))
        check(run.read("ZIMBELA.SAV") == EDITED, "recovery file: %r (ended %.1f s after TERM)"
              % (run.read("ZIMBELA.SAV"), took))
        check(run.stderr_text() == kept_line(run.path("ZIMBELA.SAV")) + "\n", "standard error %r" % run.stderr_text())


def setup(programs):
    global ZIMBELA, ZIMBELA98, FAULTS
    ZIMBELA, ZIMBELA98, FAULTS = programs.zimbela, programs.zimbela98, programs.faults
    files_fixtures.setup(programs)


if __name__ == "__main__":
    run_tests(globals(), setup)
