"""Soak: the real zimbela on a pseudo-terminal under random keys for a
while, play, saves and loads among them, with its resident memory and open
file descriptors sampled; both must stay flat. CTest runs it for 30 s, `make
bench` for 10 minutes and prints the figures.

    python3 tests/e2e/soak.py --zimbela build/zimbela --seconds 30
"""

import argparse
import os
import random
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pty_run import PtyRun  # noqa: E402

SONG = b" 60 120 62 120 0 60 64 120\n 65 60 -2 2 67 120\n"
# Edits, cursor and keypad keys, play (1, 2), load (7) and save (8); no quit.
KEYS = ([b"a", b"z", b"s", b"x", b"f", b"v", b"h", b"n", b"+", b"-", b".", b"/", b"*", b"A", b"Z", b"S",
         b"\x1b[C", b"\x1b[D", b"\x1b[A", b"\x1b[B", b"\x1bOk", b"\x1bOm", b"\x1bOn", b"q", b" ", b"\x0c"] * 4
        + [b"1", b"2", b"7", b"8"])
# Most RSS growth that is still flat: allocator noise, not a leak.
RSS_SLACK_KIB = 1024


def rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def fd_count(pid):
    return len(os.listdir("/proc/%d/fd" % pid))


def quiet_sample(run):
    """RSS and descriptors once the program has settled (no save or play
    under way)."""
    time.sleep(0.6)
    run.send(b" ")
    time.sleep(0.6)
    return rss_kib(run.pid), fd_count(run.pid)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--zimbela", required=True)
    parser.add_argument("--seconds", type=float, default=30.0)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    with PtyRun(args.zimbela, env={"SDL_AUDIODRIVER": "dummy"}, files={"ZIMBELA.TXT": SONG}) as run:
        run.wait_title()
        run.send(b" ")
        warm_up = min(10.0, args.seconds / 5)
        start = time.monotonic()
        keys = 0
        samples = []
        reference = None
        next_sample = start + warm_up
        while time.monotonic() - start < args.seconds:
            run.send(rng.choice(KEYS))
            keys += 1
            time.sleep(rng.choice((0.002, 0.005, 0.02, 0.05)))
            if time.monotonic() >= next_sample:
                sample = quiet_sample(run)
                if reference is None:
                    reference = sample
                samples.append(sample)
                next_sample = time.monotonic() + max(1.0, (args.seconds - warm_up) / 20)
            if run.ended():
                print("FAIL the program ended during the soak")
                sys.exit(1)
        final = quiet_sample(run)
        samples.append(final)
        run.finish()
        saved = os.path.exists(os.path.join(run.dir, "ZIMBELA.TXT"))
    rss = [s[0] for s in samples]
    fds = [s[1] for s in samples]
    print("soak %.0f s, %d keys: RSS %.1f MB after warm-up, %.1f MB at the end (max %.1f); "
          "open fds %d after warm-up, %d at the end (max %d)"
          % (args.seconds, keys, reference[0] / 1024, final[0] / 1024, max(rss) / 1024, reference[1], final[1],
             max(fds)))
    failed = False
    if final[0] > reference[0] + RSS_SLACK_KIB:
        print("FAIL resident memory grew by %d KiB" % (final[0] - reference[0]))
        failed = True
    if final[1] != reference[1]:
        print("FAIL open file descriptors went from %d to %d" % (reference[1], final[1]))
        failed = True
    if not saved:
        print("FAIL the song file is gone")
        failed = True
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
