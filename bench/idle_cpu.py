"""CPU used by the idle editor: zimbela waits for a key on the editor screen
for 10 seconds; prints the share of one core it used (goal: below 0.5 %) and
its context switches, once as a terminal starts it and once with standard
error closed (zimbela 2>&-), side by side.

    python3 bench/idle_cpu.py build/zimbela [seconds]
"""

import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from pty_run import PtyRun  # noqa: E402

GOAL_PERCENT = 0.5


def measure(program, seconds, closed):
    with PtyRun(program, closed=closed, env={"SDL_AUDIODRIVER": None}) as run:
        run.wait_title()
        run.send(b" ")  # past the title screen
        run.wait_quiet(0.5)
        start_cpu, start_switches, start = run.cpu_seconds(), run.wake_ups(), time.monotonic()
        time.sleep(seconds)
        used, switches = run.cpu_seconds() - start_cpu, run.wake_ups() - start_switches
        elapsed = time.monotonic() - start
        run.finish()
    return used, switches, elapsed


def main():
    program = os.path.abspath(sys.argv[1])
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 10.0
    for label, closed in (("zimbela", ()), ("zimbela 2>&-", (2,))):
        used, switches, elapsed = measure(program, seconds, closed)
        percent = 100.0 * used / elapsed
        print("idle %-12s on the editor screen: %.3f s CPU in %.1f s = %.2f %% of a core (goal < %.1f %%), "
              "%.1f context switches/s" % (label, used, elapsed, percent, GOAL_PERCENT, switches / elapsed))


if __name__ == "__main__":
    main()
