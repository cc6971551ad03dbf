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
import shutil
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


def nano_first_bytes(starts):
    """nano's first byte on the same pseudo-terminal, quit with Ctrl-X."""
    times = []
    for _ in range(starts):
        start = time.monotonic()
        with PtyRun([shutil.which("nano"), "-I"]) as run:
            while run.first_output is None and time.monotonic() < start + 5:
                time.sleep(0.0002)
            if run.first_output is None:
                raise SystemExit("nano wrote nothing within 5 s")
            times.append((run.first_output - start) * 1000)
            run.wait_quiet(0.2)
            run.finish(b"\x18")
    return times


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
        run.finish(b" 9")
    return first, title


def measure(program, starts, env):
    firsts, titles = [], []
    for _ in range(starts):
        first, title = one_start(program, env)
        if first is None or title is None:
            raise SystemExit("%s: nothing on the terminal within 10 s" % program)
        firsts.append(first * 1000)
        titles.append(title * 1000)
    return firsts, titles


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
        nano = None
        if shutil.which("nano"):
            nano_times = nano_first_bytes(starts)
            nano = statistics.median(nano_times)
            print("nano on the same terminal:")
            print("  " + line("first byte", nano_times))
        for title, env in servers:
            for program in programs:
                firsts, titles = measure(program, starts, env)
                print("%s, %s, %d starts:" % (program, title, starts))
                against = ""
                if nano:
                    against = "  %.2f x nano's median (goal at most %.1f x)" % (
                        statistics.median(firsts) / nano, GOAL_NANO_RATIO)
                print("  " + line("first byte", firsts) + against)
                print("  " + line("title line", titles))
    finally:
        if started:
            subprocess.run(["sh", PULSE_SERVER_SCRIPT, "stop", pulse])
        shutil.rmtree(pulse, ignore_errors=True)


if __name__ == "__main__":
    main()
