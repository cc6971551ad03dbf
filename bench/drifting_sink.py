"""Onsets over a long play on a sound card whose clock is off: zimbela
--play of a song of MINUTES minutes, and paplay of the same song exported
as a WAV file (whose samples are in place by construction), each on a pipe
sink read at 48 kHz off by PPM from the system clock
(tests/e2e/drifting_card.py), on the server of PULSE_SERVER. Each onset
found is set against the song's, in the card's samples, in windows of a few
seconds every minute and at the end; prints the largest error of each
program, and what a play timed by the system clock would be off by at the
end.

    python3 bench/drifting_sink.py build/zimbela [MINUTES [PPM ...]]
"""

import array
import os
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "e2e"))
import sound_analysis  # noqa: E402
import sound_songs  # noqa: E402
from drifting_card import RATE, DriftingCard  # noqa: E402

BAR = [(69, 200), (72, 150), (76, 100), (0, 50), (79, 250), (0, 50)]  # 800 ms
WINDOW_S = 4
MATCH_MS = 50


def expected_onsets(song):
    """The onsets of the sounding notes after a rest, the end of the first
    note before a rest, and the whole length, in ms from the play's
    start."""
    onsets, t, first_end = [], 0.0, None
    events = sound_analysis.expected_events(song)
    for i, (hz, ms) in enumerate(events):
        if hz and (i == 0 or events[i - 1][0] == 0):
            onsets.append(t)
        if hz and first_end is None and i + 1 < len(events) and events[i + 1][0] == 0:
            first_end = t + ms
        t += ms
    return onsets, first_end, t


def window(samples, start, count):
    return [s / 32768.0 for s in samples[start:start + count]]


def onset_errors(path, song):
    """Largest |error| in ms per window, and the first note's onset as
    found (the alignment)."""
    samples = array.array("h")
    with open(path, "rb") as f:
        samples.frombytes(f.read())
    onsets, first_end, total_ms = expected_onsets(song)
    head, _ = sound_analysis.find_notes(window(samples, 0, WINDOW_S * RATE), RATE)
    ended = [n for n in head if n["end"] is not None]
    if not ended:
        raise SystemExit("drifting_sink: the play's start was not heard")
    # Aligned on the end of the first note before a rest, as the sound
    # tests judge a play: a sink may lose the first milliseconds of a
    # stream's first note.
    zero = ended[0]["end"] - first_end * RATE / 1000
    rows = []
    starts = [m * 60 for m in range(int(total_ms / 60000) + 1) if m * 60 + WINDOW_S <= total_ms / 1000]
    starts.append(total_ms / 1000 - WINDOW_S)  # the end of the play
    for minute, start_s in enumerate(starts):
        at = int(zero + start_s * RATE)
        found, _ = sound_analysis.find_notes(window(samples, at, WINDOW_S * RATE), RATE)
        worst = 0.0
        matched = 0
        for note in found[1:]:  # the first may be cut by the window
            t = (at + note["onset"] - zero) / RATE * 1000
            nearest = min(onsets, key=lambda o: abs(o - t))
            if abs(nearest - t) < MATCH_MS:
                worst = max(worst, abs(t - nearest))
                matched += 1
        rows.append((minute, matched, worst))
    return rows


def play(argv, env, card_ppm, directory, name):
    with DriftingCard(directory, card_ppm) as card:
        time.sleep(0.3)
        subprocess.run(argv, cwd=directory, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=True)
        time.sleep(0.5)
    kept = os.path.join(directory, name + ".raw")
    os.replace(card.path, kept)
    return kept


def main():
    zimbela = os.path.abspath(sys.argv[1])
    minutes = float(sys.argv[2]) if len(sys.argv) > 2 else 10
    ppms = [float(p) for p in sys.argv[3:]] or [100, -100]
    song = BAR * int(minutes * 60 * 1000 / 800)
    with tempfile.TemporaryDirectory(prefix="zimbela-drift-") as directory:
        with open(os.path.join(directory, "long.txt"), "w") as f:
            f.write(sound_songs.song_text(song))
        subprocess.run([zimbela, "--export", "long.wav", "long.txt"], cwd=directory, check=True,
                       stdout=subprocess.DEVNULL)
        env = dict(os.environ, PULSE_SINK="zimbela_card")
        for ppm in ppms:
            for name, argv in (("zimbela --play", [zimbela, "--play", "long.txt"]),
                               ("paplay", ["paplay", "long.wav"])):
                rows = onset_errors(play(argv, env, ppm, directory, name.split()[0]), song)
                print("%-15s card %+5.0f ppm, %.0f min: largest onset error %.3f ms (%d onsets in %d windows of "
                      "%d s, one a minute and the last at the end: %s)" %
                      (name, ppm, minutes, max(r[2] for r in rows), sum(r[1] for r in rows), len(rows), WINDOW_S,
                       " ".join("%.2f" % r[2] for r in rows)))
            print("timed by the system clock instead, the play would end %.1f ms off" % (abs(ppm) * minutes * 60e-3))


if __name__ == "__main__":
    main()
