"""A sound card whose crystal is off: a PulseAudio pipe sink timed by its
FIFO (module-pipe-sink with use_system_clock_for_timing=no), read here at
the rate a card off by ppm from the system clock plays at. What it reads is
the recording: its sample positions are the card's own time.

    with DriftingCard(directory, ppm=1000) as card:
        ... play with PULSE_SINK=card.sink ...
    samples = card.samples()
"""

import fcntl
import os
import select
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sound_analysis  # noqa: E402

RATE = 48000
F_SETPIPE_SZ = 1031
# A block of the card's reads: 2 ms. Its FIFO holds one page (about 43 ms),
# as small as a pipe goes: the sink's own fixed delay, as a card's buffer.
BLOCK = 96
PIPE_BYTES = 4096
# Further behind than this (the card was idle, with nothing to read, or
# this thread was held up), the card plays on from now: a card never
# catches up by playing faster.
BEHIND_S = 0.02


class DriftingCard:
    def __init__(self, directory, ppm, name="zimbela_card"):
        self.sink = name
        self.ppm = ppm
        self.fifo = os.path.join(directory, "card.fifo")
        self.path = os.path.join(directory, "card.raw")
        self.module = None
        self.thread = None
        self.stopping = threading.Event()

    def __enter__(self):
        out = subprocess.run(["pactl", "load-module", "module-pipe-sink", "sink_name=" + self.sink,
                              "file=" + self.fifo, "format=s16le", "rate=%d" % RATE, "channels=1",
                              "use_system_clock_for_timing=no"],
                             capture_output=True, text=True, check=True)
        self.module = out.stdout.strip()
        self.fd = os.open(self.fifo, os.O_RDONLY | os.O_NONBLOCK)
        fcntl.fcntl(self.fd, F_SETPIPE_SZ, PIPE_BYTES)
        self.thread = threading.Thread(target=self._play, daemon=True)
        self.thread.start()
        return self

    def __exit__(self, *_):
        self.stop()

    def stop(self):
        if self.thread is not None:
            self.stopping.set()
            self.thread.join()
            self.thread = None
            os.close(self.fd)
        if self.module is not None:
            subprocess.run(["pactl", "unload-module", self.module], capture_output=True)
            self.module = None

    def _play(self):
        rate = RATE * (1 + self.ppm * 1e-6)
        with open(self.path, "wb") as out:
            start = time.monotonic()
            read = 0  # samples
            while not self.stopping.is_set():
                late = time.monotonic() - (start + (read + BLOCK) / rate)
                if late < 0:
                    time.sleep(-late)
                elif late > BEHIND_S:
                    start += late
                wanted = BLOCK * 2
                while wanted > 0 and not self.stopping.is_set():
                    if not select.select([self.fd], [], [], 0.05)[0]:
                        continue
                    try:
                        data = os.read(self.fd, wanted)
                    except BlockingIOError:
                        continue
                    out.write(data)
                    read += len(data) // 2
                    wanted -= len(data)

    def samples(self):
        return sound_analysis.read_raw(self.path, RATE)
