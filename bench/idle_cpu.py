"""CPU used by the idle editor: zimbela waits for a key on the editor screen
for 10 seconds; prints the share of one core it used (goal: below 0.5 %).

    python3 bench/idle_cpu.py build/zimbela [seconds]
"""

import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pty_program import PtyProgram  # noqa: E402

GOAL_PERCENT = 0.5


def main():
    program = os.path.abspath(sys.argv[1])
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 10.0
    with tempfile.TemporaryDirectory() as work:
        run = PtyProgram([program], work)
        run.wait_quiet(0.5)
        run.send(b" ")  # past the title screen
        run.wait_quiet(0.5)
        start_cpu, start = run.cpu_seconds(), time.monotonic()
        time.sleep(seconds)
        used, elapsed = run.cpu_seconds() - start_cpu, time.monotonic() - start
        run.finish()
    percent = 100.0 * used / elapsed
    print("idle zimbela on the editor screen: %.3f s CPU in %.1f s = %.2f %% of a core (goal < %.1f %%)"
          % (used, elapsed, percent, GOAL_PERCENT))


if __name__ == "__main__":
    main()
