"""The songs the sound tests play, as (pitch, length) pairs."""

import random

# Notes low to high, legato and after rests, a repeat played twice and one
# played three times, the lowest and highest pitches.
KNOWN = [
    (69, 120), (72, 120), (76, 120), (-2, 3),
    (0, 100), (21, 300), (81, 90), (0, 60), (120, 150), (60, 240),
    (64, 60), (67, 60), (-3, 2),
    (0, 50), (108, 100), (57, 80),
]


def bench_song(count=200, seed=5):
    """count notes of 30 to 60 ms, neighbours at least two semitones apart,
    a short rest now and then."""
    rng = random.Random(seed)
    song = []
    pitch = 72
    for i in range(count):
        step = rng.choice([-7, -5, -4, -3, -2, 2, 3, 4, 5, 7])
        if not 57 <= pitch + step <= 96:
            step = -step  # turn back at the ends of the range
        pitch += step
        song.append((pitch, rng.choice([30, 35, 40, 45, 50, 55, 60])))
        if i % 25 == 24:
            song.append((0, 40))
    return song


def song_text(song):
    return " " + " ".join("%d %d" % note for note in song) + "\n"
