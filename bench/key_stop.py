"""Key to silence at the sound server: zimbela in tmux plays a long run of
5 ms notes of 440 Hz (sound only, `2`), a key stops it, and the recorder on
the null sink's monitor (PULSE_SERVER) sees when the sound ends. Each block
the recorder reads is stamped when it arrives, so a sample's time at the
sink is its place in the recording plus the earliest arrival offset seen;
the figure is that time of the last sounding sample minus the moment the key
was sent. It includes the player noticing the key (within one 5 ms note),
the stream's fixed latency and the server's buffers, and the recorder's own
delivery delay (a few ms). Prints every round and the largest.

    python3 bench/key_stop.py build/zimbela [rounds]
"""

import os
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from tmux_socket import remove_tmux_socket  # noqa: E402

RATE = 48000
SONG = " 69 5 -2000 1\n"  # 5 ms notes, repeated for 10 s
GOAL_MS = 100


class StampedRecorder:
    """parec on the monitor; keeps the samples and, for each block, the
    monotonic time it arrived and how many bytes had come by then."""

    def __init__(self):
        self.process = subprocess.Popen(
            ["parec", "--latency-msec=5", "-d", "testsink.monitor", "--format=s16le",
             "--rate=%d" % RATE, "--channels=1", "--raw"], stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
        self.data = bytearray()
        self.stamps = []
        self.thread = threading.Thread(target=self._read)
        self.thread.start()

    def _read(self):
        fd = self.process.stdout.fileno()
        while True:
            block = os.read(fd, 65536)
            if not block:
                return
            self.data += block
            self.stamps.append((time.monotonic(), len(self.data)))

    def stop(self):
        self.process.terminate()
        self.process.wait(5)
        self.thread.join(5)

    def time_of(self, sample):
        """Monotonic time at which the sink made the given sample."""
        offset = min(t - n / 2 / RATE for t, n in self.stamps)
        return offset + sample / RATE


def last_sound(data):
    """Index of the last sample louder than a tenth of full scale, or None."""
    threshold = 3276
    for k in range(len(data) // 2 - 1, -1, -1):
        v = int.from_bytes(data[2 * k:2 * k + 2], "little", signed=True)
        if abs(v) > threshold:
            return k
    return None


def one_round(zimbela, directory):
    socket = "zimbela-keystop-%d" % os.getpid()
    tmux = ["tmux", "-L", socket, "-f", "/dev/null"]
    subprocess.run(tmux + ["new-session", "-d", "-x", "80", "-y", "25", "-c", directory, zimbela], check=True)
    recorder = None
    try:
        time.sleep(1.5)
        subprocess.run(tmux + ["send-keys", "-t", "0", "Space"], check=True)
        time.sleep(0.5)
        recorder = StampedRecorder()
        time.sleep(0.5)
        subprocess.run(tmux + ["send-keys", "-t", "0", "2"], check=True)
        time.sleep(1.5)
        key = time.monotonic()
        subprocess.run(tmux + ["send-keys", "-t", "0", "Space"], check=True)
        time.sleep(1.0)
        recorder.stop()
        subprocess.run(tmux + ["send-keys", "-t", "0", "9"], check=True)
        time.sleep(0.3)
    finally:
        if recorder is not None and recorder.process.poll() is None:
            recorder.stop()
        subprocess.run(tmux + ["kill-server"], stderr=subprocess.DEVNULL)
        remove_tmux_socket(socket)
    end = last_sound(recorder.data)
    if end is None:
        raise SystemExit("key_stop: nothing heard")
    return (recorder.time_of(end + 1) - key) * 1000


def main():
    zimbela = os.path.abspath(sys.argv[1])
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    figures = []
    with tempfile.TemporaryDirectory(prefix="zimbela-keystop-") as directory:
        with open(os.path.join(directory, "ZIMBELA.TXT"), "w") as f:
            f.write(SONG)
        for _ in range(rounds):
            figures.append(one_round(zimbela, directory))
    print("key to silence at the sink: %s ms; largest %.1f ms (goal under %d ms)" %
          (", ".join("%.1f" % f for f in figures), max(figures), GOAL_MS))


if __name__ == "__main__":
    main()
