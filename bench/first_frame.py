"""Time from start to the first byte on the terminal and to the title line,
over 10 starts of zimbela on a pseudo-terminal, with a sound server (a
private PulseAudio null sink) and without one (a server address where
nothing answers); beside them, nano's first byte on the same terminal (goal:
zimbela's at most 1.5 x). Prints the median and the largest of each.

    python3 bench/first_frame.py build/zimbela [starts] [program ...]

Further programs (an older build, say) are measured in the same run, side by
side.
"""

import os
import random
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from pty_run import PtyRun  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
PULSE_SERVER_SCRIPT = os.path.join(HERE, "..", "tests", "e2e", "pulse_server.sh")
TITLE = b"ZIMBELA ver.0.1"
GOAL_NANO_RATIO = 1.5
SETTLE_S = 0.1


def nano_first_byte():
    """nano's first byte on the same pseudo-terminal, quit with Ctrl-X."""
    start = time.monotonic()
    with PtyRun([shutil.which("nano"), "-I"]) as run:
        while run.first_output is None and time.monotonic() < start + 5:
            time.sleep(0.0002)
        if run.first_output is None:
            raise SystemExit("nano wrote nothing within 5 s")
        run.wait_quiet(0.2)
        run.finish(b"\x18")
        return (run.first_output - start) * 1000


def one_start(program, env):
    start = time.monotonic()
    with PtyRun(program, env=env) as run:
        first = title = None
        deadline = start + 10
        while time.monotonic() < deadline and title is None:
            with run.lock:
                if first is None and run.output_bytes:
                    first = run.first_output - start
                if TITLE in run.output_bytes:
                    title = run.last_output - start
            time.sleep(0.0005)
        # Ended by a signal, as a window closed would: at once, the terminal
        # restored.
        os.kill(run.pid, signal.SIGTERM)
        run.wait_end()
    return first, title


def zimbela_start(program, env):
    first, title = one_start(program, env)
    if first is None or title is None:
        raise SystemExit("%s: nothing on the terminal within 10 s" % program)
    return first * 1000, title * 1000


def harness_floor(starts):
    """First byte of /bin/echo on the same pseudo-terminal: what starting a
    program costs here before it does anything of its own."""
    times = []
    for _ in range(starts):
        start = time.monotonic()
        with PtyRun(["/bin/echo", "x"]) as run:
            while run.first_output is None and time.monotonic() < start + 5:
                time.sleep(0.0002)
            run.wait_end()
            times.append((run.first_output - start) * 1000)
    return times


def line(name, values):
    return "%-11s median %7.1f ms, largest %7.1f ms" % (name, statistics.median(values), max(values))


def main():
    programs = [os.path.abspath(sys.argv[1])] + [os.path.abspath(p) for p in sys.argv[3:]]
    starts = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    pulse = tempfile.mkdtemp(prefix="zimbela-first-frame-")
    servers = [("without a sound server", {"PULSE_SERVER": "unix:%s/none" % pulse, "HOME": pulse + "/home",
                                          "XDG_RUNTIME_DIR": pulse + "/run", "SDL_AUDIODRIVER": None})]
    started = False
    if shutil.which("pulseaudio") and shutil.which("parec"):
        subprocess.run(["sh", PULSE_SERVER_SCRIPT, "start", pulse], check=True)
        started = True
        servers.insert(0, ("with a sound server", {"PULSE_SERVER": "unix:%s/native" % pulse,
                                                    "HOME": pulse + "/home", "XDG_RUNTIME_DIR": pulse + "/run",
                                                    "SDL_AUDIODRIVER": None}))
    try:
        print("/bin/echo on the same terminal (the start of any program):")
        print("  " + line("first byte", harness_floor(starts)))
        # Round by round, one start of each, so that a change in the
        # machine's load reaches them all alike.
        cases = [(title, env, program) for title, env in servers for program in programs]
        firsts = [[] for _ in cases]
        titles = [[] for _ in cases]
        nano_times = []
        have_nano = shutil.which("nano") is not None
        order = list(range(len(cases))) + ([-1] if have_nano else [])
        shuffle = random.Random(14)
        for _ in range(starts):
            # In another order each round; each start after the one before
            # it has settled (the server done with its client).
            shuffle.shuffle(order)
            for i in order:
                time.sleep(SETTLE_S)
                if i < 0:
                    nano_times.append(nano_first_byte())
                    continue
                first, title_at = zimbela_start(cases[i][2], cases[i][1])
                firsts[i].append(first)
                titles[i].append(title_at)
        nano = None
        if nano_times:
            nano = statistics.median(nano_times)
            print("nano on the same terminal, in the same rounds:")
            print("  " + line("first byte", nano_times))
        for i, (title, _, program) in enumerate(cases):
            print("%s, %s, %d starts:" % (program, title, starts))
            against = ""
            if nano:
                against = "  %.2f x nano's median (goal at most %.1f x)" % (
                    statistics.median(firsts[i]) / nano, GOAL_NANO_RATIO)
            print("  " + line("first byte", firsts[i]) + against)
            print("  " + line("title line", titles[i]))
    finally:
        if started:
            subprocess.run(["sh", PULSE_SERVER_SCRIPT, "stop", pulse])
        shutil.rmtree(pulse, ignore_errors=True)


if __name__ == "__main__":
    main()
