"""A flood of typed keys: 11 MB of editing and cursor keys written into
zimbela's terminal as fast as it takes them. Prints the resident memory
before and after, how long the flood took to write, and how long the
program kept working after the last byte (goal: flat memory, idle within a
second).

    python3 bench/key_flood.py build/zimbela [other build's zimbela ...] [--mb 11]
"""

import argparse
import os
import random
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from pty_run import PtyRun  # noqa: E402

# Edits, cursor keys (with their ESC sequences) and keypad keys; no play,
# load, save or quit.
KEYS = [b"a", b"z", b"s", b"x", b"h", b"n", b"+", b"-", b".", b"/", b"*",
        b"\x1b[C", b"\x1b[D", b"\x1b[A", b"\x1b[B", b"\x1bOk", b"\x1bOm"]


def rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def flood_bytes(megabytes):
    rng = random.Random(1)
    out = bytearray()
    target = int(megabytes * 1024 * 1024)
    while len(out) < target:
        out += rng.choice(KEYS)
    return bytes(out)


def idle_after(run, quiet=0.3, timeout=120.0):
    """Seconds from now until the CPU time stops growing for `quiet` s."""
    start = time.monotonic()
    last_cpu, last_change = run.cpu_seconds(), start
    while time.monotonic() - start < timeout:
        time.sleep(0.02)
        cpu = run.cpu_seconds()
        now = time.monotonic()
        if cpu != last_cpu:
            last_cpu, last_change = cpu, now
        elif now - last_change >= quiet:
            return last_change - start
    return float("inf")


def measure(program, data):
    with PtyRun(program, env={"SDL_AUDIODRIVER": "dummy"}) as run:
        run.wait_title()
        run.send(b" ")
        run.wait_quiet(0.5)
        before = rss_kib(run.pid)
        start = time.monotonic()
        writer = threading.Thread(target=lambda: run.send(data))
        writer.start()
        writer.join()
        wrote = time.monotonic() - start
        busy = idle_after(run)
        after = rss_kib(run.pid)
        run.finish()
    print("%-40s RSS %6.1f MB before, %6.1f MB after; flood written in %5.2f s; busy %5.2f s after it"
          % (program, before / 1024, after / 1024, wrote, busy))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("programs", nargs="+")
    parser.add_argument("--mb", type=float, default=11.0)
    args = parser.parse_args()
    data = flood_bytes(args.mb)
    print("key flood: %.1f MB of keys" % (len(data) / 1024 / 1024))
    for program in args.programs:
        measure(os.path.abspath(program), data)


if __name__ == "__main__":
    main()
