"""`zimbela --play SONG` of one 1000 ms note beside `paplay` of the same
tone as a WAV file, round by round in one run, on the server of
PULSE_SERVER: from the process's start to its first sample at the null
sink's monitor, from its start to its end, and from the last sample heard to
its end. Each block the recorder reads is stamped as it arrives (the
recorder's own delay is in both figures alike). Prints the medians and the
ratio of the starts (goal: at most 1.5 x paplay's; the end within about
30 ms of the last sample heard).

A null sink that has rendered ahead into its monitor mixes a stream that
starts in sooner than what the monitor has had: the first milliseconds of
either program's tone are lost there (not on a sound card, whose buffer is
rewound). So each tone's length as heard is printed too, and its start
counted the same way for both: from its last sample back by the tone's
length (1000 ms), where the whole tone began.

    python3 bench/play_start.py build/zimbela [rounds]
"""

import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from key_stop import StampedRecorder  # noqa: E402
from key_to_sound import square_wav  # noqa: E402

RATE = 48000
LOUD = 3276  # a tenth of full scale


def sounding_span(recorder, after_bytes):
    """First and last loud sample after after_bytes, or None."""
    data = recorder.data
    first = last = None
    for k in range(after_bytes // 2, len(data) // 2):
        if abs(int.from_bytes(data[2 * k:2 * k + 2], "little", signed=True)) > LOUD:
            if first is None:
                first = k
            last = k
    return None if first is None else (first, last)


TONE_MS = 1000.0


def one_round(recorder, argv, cwd):
    """(start to first sound, start to end, last sound to end, length
    heard, start to the whole tone's start) in ms."""
    time.sleep(0.8)  # silence between rounds
    mark = len(recorder.data)
    start = time.monotonic()
    process = subprocess.Popen(argv, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    process.wait()
    end = time.monotonic()
    time.sleep(0.5)  # the recorder's last blocks come in
    span = sounding_span(recorder, mark)
    if span is None:
        raise SystemExit("play_start: nothing heard from %s" % argv[0])
    first, last = (recorder.time_of(k) for k in span)
    return ((first - start) * 1000, (end - start) * 1000, (end - last) * 1000, (last - first) * 1000,
            (last - start) * 1000 - TONE_MS)


def main():
    zimbela = os.path.abspath(sys.argv[1])
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    results = {"zimbela --play": [], "paplay": []}
    with tempfile.TemporaryDirectory(prefix="zimbela-play-start-") as work:
        with open(os.path.join(work, "song.txt"), "w") as f:
            f.write(" 69 1000\n")
        square_wav(os.path.join(work, "tone.wav"), seconds=1.0)
        recorder = StampedRecorder()
        try:
            time.sleep(0.5)
            for _ in range(rounds):
                results["zimbela --play"].append(one_round(recorder, [zimbela, "--play", "song.txt"], work))
                results["paplay"].append(one_round(recorder, ["paplay", "tone.wav"], work))
        finally:
            recorder.stop()
    medians = {}
    for name, rows in results.items():
        medians[name] = [statistics.median(r[k] for r in rows) for k in range(5)]
        print("%-15s start to sound %.1f ms, start to end %.1f ms, last sound to end %.1f ms, heard %.1f ms, "
              "start to the whole tone's start %.1f ms (medians of %d)  [%s]" %
              (name, *medians[name], rounds, " ".join("%.1f/%.0f" % (r[0], r[1]) for r in rows)))
    ours, theirs = medians["zimbela --play"], medians["paplay"]
    print("zimbela --play against paplay: start %.2f x (goal at most 1.5 x), end %+.1f ms; "
          "the whole tones' starts %.2f x" % (ours[0] / theirs[0], ours[1] - theirs[1], ours[4] / theirs[4]))


if __name__ == "__main__":
    main()
