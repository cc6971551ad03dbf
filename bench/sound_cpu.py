"""CPU of a running tone, side by side in one run: the player and speaker
(sound_probe) sounding one 440 Hz note for 8 s, and paplay playing the same
440 Hz square for 8 s, both into the sound server of PULSE_SERVER, taking
turns for a few rounds. The CPU of each process (all threads, from wait4)
over its whole run, each round and the median ratio (goal: under 2 x).

    python3 bench/sound_cpu.py build/tests/e2e/sound_probe [rounds]
"""

import statistics

import os
import struct
import subprocess
import sys
import tempfile
import time
import wave

SECONDS = 8
RATE = 48000
GOAL_RATIO = 2


def square_wav(path):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        level = int(0.2 * 32767)
        w.writeframes(b"".join(struct.pack("<h", level if (i * 440 / RATE) % 1 < 0.5 else -level)
                               for i in range(SECONDS * RATE)))


def cpu_of(argv, cwd):
    start = time.monotonic()
    process = subprocess.Popen(argv, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    if status != 0:
        raise SystemExit("%s failed" % argv[0])
    return usage.ru_utime + usage.ru_stime, time.monotonic() - start


def main():
    probe = os.path.abspath(sys.argv[1])
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    ratios = []
    with tempfile.TemporaryDirectory() as work:
        with open(os.path.join(work, "ZIMBELA.TXT"), "w") as f:
            f.write(" 69 %d\n" % (SECONDS * 1000))
        square_wav(os.path.join(work, "square.wav"))
        for _ in range(rounds):
            ours, ours_wall = cpu_of([probe], work)
            theirs, theirs_wall = cpu_of(["paplay", "square.wav"], work)
            # The probe waits 1.3 s around the play with the stream running.
            ratio = (ours / ours_wall) / (theirs / theirs_wall)
            ratios.append(ratio)
            print("440 Hz for %d s: speaker %.3f s CPU in %.1f s (%.2f %% of a core), paplay %.3f s CPU in %.1f s "
                  "(%.2f %%), ratio %.1f x" % (SECONDS, ours, ours_wall, 100 * ours / ours_wall, theirs, theirs_wall,
                                              100 * theirs / theirs_wall, ratio))
    print("speaker against paplay: median %.2f x, largest %.2f x (goal under %d x)" %
          (statistics.median(ratios), max(ratios), GOAL_RATIO))


if __name__ == "__main__":
    main()
