"""Key to sound at the sound server: zimbela on a pseudo-terminal, the editor
waiting (its output paused), `2` written into the terminal, and the first
sample of the note at the null sink's monitor (PULSE_SERVER); beside it, in
the same run, paplay's start to its first sample of the same tone. Each
block the recorder reads is stamped when it arrives, so a sample's time at
the sink is its place in the recording plus the earliest arrival offset seen
(the recorder's own delivery delay, a few ms, is in both figures alike).
Prints the median and the largest of each over the rounds, and their ratio
(goal: the median at most 1.5 x paplay's, the largest at most 20 ms).

    python3 bench/key_to_sound.py build/zimbela [rounds]
"""

import os
import statistics
import struct
import subprocess
import sys
import tempfile
import time
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from key_stop import StampedRecorder  # noqa: E402
from pty_run import PtyRun  # noqa: E402

RATE = 48000
GOAL_LARGEST_MS = 20
GOAL_RATIO = 1.5
SONG = " 69 300\n"
EDITOR_MARK = "位置".encode()


def first_sound(recorder, after_bytes):
    """Index of the first sample louder than a tenth of full scale in what
    came after after_bytes, or None."""
    data = recorder.data
    for k in range(after_bytes // 2, len(data) // 2):
        v = int.from_bytes(data[2 * k:2 * k + 2], "little", signed=True)
        if abs(v) > 3276:
            return k
    return None


def square_wav(path, seconds=0.3):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        level = int(0.2 * 32767)
        w.writeframes(b"".join(struct.pack("<h", level if (i * 440 / RATE) % 1 < 0.5 else -level)
                               for i in range(int(seconds * RATE))))


def one_sound(recorder, start):
    """Waits for the sound started now; its delay in ms after start."""
    mark = len(recorder.data)
    deadline = time.monotonic() + 3
    while time.monotonic() < deadline:
        time.sleep(0.05)
        k = first_sound(recorder, mark)
        if k is not None:
            time.sleep(0.6)  # the note ends, the recorder's stamps settle
            return (recorder.time_of(k) - start) * 1000
    raise SystemExit("key_to_sound: nothing heard")


def main():
    zimbela = os.path.abspath(sys.argv[1])
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    ours, theirs = [], []
    with tempfile.TemporaryDirectory(prefix="zimbela-key-to-sound-") as work:
        with open(os.path.join(work, "ZIMBELA.TXT"), "w") as f:
            f.write(SONG)
        square_wav(os.path.join(work, "tone.wav"))
        recorder = StampedRecorder()
        try:
            time.sleep(0.5)
            # The server of PULSE_SERVER, and SDL's own choice of driver.
            with PtyRun(zimbela, cwd=work,
                        env={"PULSE_SERVER": os.environ.get("PULSE_SERVER"), "SDL_AUDIODRIVER": None}) as run:
                run.wait_title()
                run.send(b" ")
                run.read_until(lambda out: EDITOR_MARK in out, "the editor")
                for _ in range(rounds):
                    time.sleep(1.0)  # the editor waits, its output paused
                    start = time.monotonic()
                    run.send(b"2")
                    ours.append(one_sound(recorder, start))
                run.finish()
            for _ in range(rounds):
                start = time.monotonic()
                player = subprocess.Popen(["paplay", os.path.join(work, "tone.wav")])
                theirs.append(one_sound(recorder, start))
                player.wait()
        finally:
            recorder.stop()
    print("key to sound, zimbela:  median %.1f ms, largest %.1f ms (goal at most %d ms)  [%s]" %
          (statistics.median(ours), max(ours), GOAL_LARGEST_MS, " ".join("%.1f" % v for v in ours)))
    print("start to sound, paplay: median %.1f ms, largest %.1f ms  [%s]" %
          (statistics.median(theirs), max(theirs), " ".join("%.1f" % v for v in theirs)))
    print("zimbela against paplay: median %.2f x (goal at most %.1f x), largest %.2f x" %
          (statistics.median(ours) / statistics.median(theirs), GOAL_RATIO, max(ours) / max(theirs)))


if __name__ == "__main__":
    main()
