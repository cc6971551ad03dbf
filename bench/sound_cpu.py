"""CPU of a running tone, side by side in one run: the player and speaker
(sound_probe) sounding one 440 Hz note for 8 s, and `pacat
--latency-msec=N` playing the same 440 Hz square for 8 s at the speaker's
own latency N, both into the sound server of PULSE_SERVER, taking turns for
a few rounds. Counted for each: the process (all threads, from wait4) and
the sound server (from /proc, over the same run), per second of tone. Each
round and the median ratio (goal: at most 1.2 x).

    python3 bench/sound_cpu.py build/tests/e2e/sound_probe SERVER_PID [rounds]
"""

import os
import statistics
import struct
import subprocess
import sys
import tempfile

SECONDS = 20
RATE = 48000
LATENCY_MS = 30  # the speaker's whole latency on such a server (sound/pulse_output.cpp)
GOAL_RATIO = 1.2


def square_raw(path):
    level = 0.2
    with open(path, "wb") as f:
        f.write(b"".join(struct.pack("<f", level if (i * 440 / RATE) % 1 < 0.5 else -level)
                         for i in range(SECONDS * RATE)))


def process_cpu(pid):
    """CPU seconds of all the threads of a running process, to the
    nanosecond (the scheduler's own count; /proc/PID/stat counts in ticks
    of 10 ms, too coarse for a server at a few per cent over 20 s)."""
    total = 0
    task_dir = "/proc/%d/task" % pid
    for task in os.listdir(task_dir):
        try:
            with open(os.path.join(task_dir, task, "schedstat")) as f:
                total += int(f.read().split()[0])
        except OSError:
            pass  # a thread that ended meanwhile
    return total / 1e9


def cpu_of(argv, cwd, server, stdin=None):
    """CPU seconds of the run and of the server meanwhile."""
    before = process_cpu(server)
    process = subprocess.Popen(argv, cwd=cwd, stdin=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    if status != 0:
        raise SystemExit("%s failed" % argv[0])
    return usage.ru_utime + usage.ru_stime, process_cpu(server) - before


def main():
    probe = os.path.abspath(sys.argv[1])
    server = int(sys.argv[2])
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    ratios = []
    with tempfile.TemporaryDirectory() as work:
        with open(os.path.join(work, "ZIMBELA.TXT"), "w") as f:
            f.write(" 69 %d\n" % (SECONDS * 1000))
        raw = os.path.join(work, "square.raw")
        square_raw(raw)
        for _ in range(rounds):
            ours, ours_server = cpu_of([probe], work, server)
            with open(raw, "rb") as tone:
                theirs, theirs_server = cpu_of(["pacat", "--latency-msec=%d" % LATENCY_MS, "--raw",
                                                "--format=float32le", "--rate=%d" % RATE, "--channels=1"],
                                               work, server, stdin=tone)
            ratio = (ours + ours_server) / (theirs + theirs_server)
            ratios.append(ratio)
            print("440 Hz for %d s: speaker %.2f %% + server %.2f %%, pacat --latency-msec=%d %.2f %% + server "
                  "%.2f %% (of a core), ratio %.2f x" %
                  (SECONDS, 100 * ours / SECONDS, 100 * ours_server / SECONDS, LATENCY_MS, 100 * theirs / SECONDS,
                   100 * theirs_server / SECONDS, ratio))
    print("speaker and server against pacat and server: median %.2f x, largest %.2f x (goal at most %.1f x)" %
          (statistics.median(ratios), max(ratios), GOAL_RATIO))


if __name__ == "__main__":
    main()
