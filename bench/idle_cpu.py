"""CPU used by the idle editor: zimbela waits for a key on the editor screen
for 10 seconds; prints the share of one core it used (goal: below 0.5 %) and
its context switches, once as a terminal starts it and once with standard
error closed (zimbela 2>&-), side by side.

Then what the idle editor costs its sound server: a private PulseAudio
server with a bare null sink (no recorder, no module-suspend-on-idle), its
CPU over the same time with no client at all, beside it with the editor
idle just after a key (its stream connected and paused), and once the
editor has waited RELEASE_S without a key (the stream let go, and back
after the next key); each round in that order, the median over the rounds.

    python3 bench/idle_cpu.py build/zimbela [seconds] [rounds]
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

GOAL_PERCENT = 0.5
# How long the editor waits without a key before it lets its stream go
# (sound/speaker.cpp), and a little more.
RELEASE_S = 62
PULSE_SERVER_SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e", "pulse_server.sh")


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


def process_cpu(pid):
    """CPU seconds of all the threads of a process (the scheduler's count)."""
    total = 0
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/schedstat" % (pid, task)) as f:
                total += int(f.read().split()[0])
        except OSError:
            pass
    return total / 1e9


def server_percent(pid, seconds):
    before, start = process_cpu(pid), time.monotonic()
    time.sleep(seconds)
    return 100.0 * (process_cpu(pid) - before) / (time.monotonic() - start)


def server_round(program, directory, pid, seconds):
    """The server's CPU share with no client, with the editor idle after a
    key, and with the editor idle past RELEASE_S."""
    alone = server_percent(pid, seconds)
    env = {"SDL_AUDIODRIVER": None, "PULSE_SERVER": "unix:%s/native" % directory}
    with PtyRun(program, env=env) as run:
        run.wait_title()
        run.send(b" ")
        run.wait_quiet(0.5)
        time.sleep(1.0)  # the stream connected, paused
        paused = server_percent(pid, seconds)
        time.sleep(max(0.0, RELEASE_S - seconds - 1.5))
        released = server_percent(pid, seconds)
        streams_released = sink_inputs(directory)
        run.send(b"\x1b[C")  # a key that plays nothing: the stream comes back
        time.sleep(1.0)
        streams_back = sink_inputs(directory)
        run.finish()
    if streams_released != 0 or streams_back != 1:
        raise SystemExit("idle_cpu: %d streams when let go, %d after a key (expected 0 and 1)" %
                         (streams_released, streams_back))
    return alone, paused, released


def sink_inputs(directory):
    """How many streams play into the server now."""
    env = dict(os.environ, PULSE_SERVER="unix:%s/native" % directory)
    out = subprocess.run(["pactl", "list", "short", "sink-inputs"], env=env, capture_output=True, text=True).stdout
    return len([line for line in out.splitlines() if line.strip()])


def main():
    program = os.path.abspath(sys.argv[1])
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 10.0
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 2
    for label, closed in (("zimbela", ()), ("zimbela 2>&-", (2,))):
        used, switches, elapsed = measure(program, seconds, closed)
        percent = 100.0 * used / elapsed
        print("idle %-12s on the editor screen: %.3f s CPU in %.1f s = %.2f %% of a core (goal < %.1f %%), "
              "%.1f context switches/s" % (label, used, elapsed, percent, GOAL_PERCENT, switches / elapsed))
    directory = tempfile.mkdtemp(prefix="zimbela-idle-server-")
    try:
        subprocess.run(["sh", PULSE_SERVER_SCRIPT, "start", directory, "bare"], check=True)
        with open(os.path.join(directory, "server.pid")) as f:
            pid = int(f.read())
        results = []
        for _ in range(rounds):
            results.append(server_round(program, directory, pid, seconds))
            print("server of a bare null sink: no client %.3f %%, editor idle after a key %.3f %%, "
                  "after %d s without a key %.3f %% (of a core)" % (results[-1][0], results[-1][1], RELEASE_S,
                                                                   results[-1][2]), flush=True)
        alone, paused, released = (statistics.median(r[k] for r in results) for k in range(3))
        print("server idle, median of %d: no client %.3f %%, editor after a key %.3f %% (%.1f x), "
              "editor after %d s %.3f %% (%.1f x)" % (rounds, alone, paused, paused / max(alone, 1e-3), RELEASE_S,
                                                    released, released / max(alone, 1e-3)))
    finally:
        subprocess.run(["sh", PULSE_SERVER_SCRIPT, "stop", directory])
        shutil.rmtree(directory, ignore_errors=True)


if __name__ == "__main__":
    main()
