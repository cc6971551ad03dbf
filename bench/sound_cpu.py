"""CPU of a running tone, side by side in one run: the player and speaker
(sound_probe) sounding one 440 Hz note for 20 s, and `pacat
--latency-msec=N` playing the same 440 Hz square for 20 s at the speaker's
own latency N, at the same time, each into a private PulseAudio null sink
of its own (two alike, changing places every round). Counted for each: the
process (all threads, from wait4) and its sound server (the scheduler's
count of all its threads, over the same run), per second of tone. Each
round, the median and the largest ratio (goal: at most 1.2 x).

    python3 bench/sound_cpu.py build/tests/e2e/sound_probe [rounds]
"""

import os
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile

SECONDS = 20
RATE = 48000
LATENCY_MS = 30  # the speaker's whole latency on such a server (sound/pulse_output.cpp)
GOAL_RATIO = 1.2
PULSE_SERVER_SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e", "pulse_server.sh")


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


def server_env(directory):
    env = dict(os.environ)
    env.update({"PULSE_SERVER": "unix:%s/native" % directory, "HOME": directory + "/home",
                "XDG_RUNTIME_DIR": directory + "/run"})
    return env


class Run:
    """A client started into one of the servers; its CPU and the server's
    meanwhile."""

    def __init__(self, argv, cwd, server, stdin=None):
        self.server_pid = server[1]
        self.before = process_cpu(self.server_pid)
        self.process = subprocess.Popen(argv, cwd=cwd, stdin=stdin, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL, env=server_env(server[0]))

    def wait(self):
        _, status, usage = os.wait4(self.process.pid, 0)
        server = process_cpu(self.server_pid) - self.before
        if status != 0:
            raise SystemExit("%s failed" % self.process.args[0])
        return usage.ru_utime + usage.ru_stime, server


def main():
    probe = os.path.abspath(sys.argv[1])
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    ratios = []
    servers = []
    try:
        # Two servers alike; in each round the speaker plays into one and
        # pacat into the other at the same time, so the machine's load
        # reaches both alike, and they change places from round to round.
        for _ in range(2):
            directory = tempfile.mkdtemp(prefix="zimbela-sound-cpu-")
            subprocess.run(["sh", PULSE_SERVER_SCRIPT, "start", directory], check=True)
            with open(os.path.join(directory, "server.pid")) as f:
                servers.append((directory, int(f.read())))
        with tempfile.TemporaryDirectory() as work:
            with open(os.path.join(work, "ZIMBELA.TXT"), "w") as f:
                f.write(" 69 %d\n" % (SECONDS * 1000))
            raw = os.path.join(work, "square.raw")
            square_raw(raw)
            for k in range(rounds):
                ours_at, theirs_at = servers[k % 2], servers[1 - k % 2]
                with open(raw, "rb") as tone:
                    mine = Run([probe], work, ours_at)
                    pacat = Run(["pacat", "--latency-msec=%d" % LATENCY_MS, "--raw", "--format=float32le",
                                 "--rate=%d" % RATE, "--channels=1"], work, theirs_at, stdin=tone)
                    ours, ours_server = mine.wait()
                    theirs, theirs_server = pacat.wait()
                ratio = (ours + ours_server) / (theirs + theirs_server)
                ratios.append(ratio)
                print("440 Hz for %d s: speaker %.2f %% + server %.2f %%, pacat --latency-msec=%d %.2f %% + server "
                      "%.2f %% (of a core), ratio %.2f x" %
                      (SECONDS, 100 * ours / SECONDS, 100 * ours_server / SECONDS, LATENCY_MS,
                       100 * theirs / SECONDS, 100 * theirs_server / SECONDS, ratio), flush=True)
    finally:
        for directory, _ in servers:
            subprocess.run(["sh", PULSE_SERVER_SCRIPT, "stop", directory])
            shutil.rmtree(directory, ignore_errors=True)
    print("speaker and server against pacat and server: median %.2f x, largest %.2f x (goal at most %.1f x)" %
          (statistics.median(ratios), max(ratios), GOAL_RATIO))


if __name__ == "__main__":
    main()
