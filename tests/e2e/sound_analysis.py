"""Reads a recording of the speaker (raw signed 16-bit mono) and finds its
notes: where each one begins, its frequency, and the silences between.

A note that follows a sounding note without a rest begins where the wave's
frequency changes. The tone keeps its phase over the change, so between the
last crossing of the old frequency (a) and the first of the new (b) exactly
half a cycle passes: fa (t - a) + fb (b - t) = 1/2 gives the change time t.
A note after silence begins where the wave first reaches half its level.

Also: the expected notes of a song (the player's frequency formula and
repeat marks), and the comparison of the two.
"""

import array
import statistics

SEMITONE_RATIOS = [10000, 10595, 11225, 11893, 12599, 13349, 14143, 14983, 15874, 16818, 17818, 18877]


def frequency(pitch):
    n = pitch - 21
    base = 275
    while n >= 12:
        base *= 2
        n -= 12
    return (SEMITONE_RATIOS[n] * base + 50000) // 100000


def expected_events(notes, start=0):
    """(hz, ms) in the order play sounds them; hz 0 for a rest. notes: the
    (pitch, length) pairs of the song, without the end mark."""
    out = []
    position, counter = start, 0
    while position < len(notes):
        pitch, length = notes[position]
        if pitch < -1:
            if counter == 0:
                counter = pitch
            counter += 1
            position = position + 1 if counter == 0 else position - length
            if position >= len(notes):
                break
            pitch, length = notes[position]
        out.append((frequency(pitch) if pitch >= 21 else 0, length))
        position += 1
    return out


def read_raw(path, rate):
    samples = array.array("h")
    with open(path, "rb") as f:
        samples.frombytes(f.read())
    return [s / 32768.0 for s in samples]


def _level(x):
    loud = sorted(abs(v) for v in x if abs(v) > 0.01)
    if not loud:
        return 0.0
    return loud[len(loud) // 2]


def _spans(x, threshold, join):
    """Runs of |x| >= threshold, joined over gaps shorter than join samples;
    start and end interpolated at the threshold."""
    spans = []
    start = last = None
    for i, v in enumerate(x):
        if abs(v) < threshold:
            continue
        if last is not None and i - last < join:
            last = i
            continue
        if start is not None:
            spans.append((start, last))
        start = last = i
    if start is not None:
        spans.append((start, last))

    out = []
    for s, e in spans:
        a, b = abs(x[s - 1]) if s > 0 else 0.0, abs(x[s])
        on = s - 1 + (threshold - a) / (b - a) if s > 0 and b != a else float(s)
        c, d = abs(x[e]), abs(x[e + 1]) if e + 1 < len(x) else 0.0
        off = e + (c - threshold) / (c - d) if c != d else float(e)
        out.append((on, off))
    return out


def _crossings(x, s, e, level):
    out = []
    for i in range(max(int(s), 0), min(int(e) + 1, len(x) - 1)):
        a, b = x[i], x[i + 1]
        if (a < 0) != (b < 0) and abs(a - b) > 0.5 * level:
            out.append(i + a / (a - b))
    return out


def _runs(crossings, rate):
    """Groups the half-periods between crossings into runs of one frequency,
    each half-period matching the one before it: (first, last, hz) with the
    indices of the run's first and last crossings. A half-period across a
    change of frequency matches neither neighbour and is left out."""
    runs = []
    n = len(crossings)
    i = 0
    while i < n - 1:
        j = i + 1
        while j < n - 1:
            before = crossings[j] - crossings[j - 1]
            this = crossings[j + 1] - crossings[j]
            if abs(this - before) > 0.015 * before + 0.1:
                break
            j += 1
        runs.append((i, j))
        i = j
    result = []
    for first, last in runs:
        if last - first < 2:
            continue
        # The outer half-periods may hold part of a change: measure inside.
        a, b = (first + 1, last - 1) if last - first >= 4 else (first, last)
        result.append((first, last, rate * (b - a) / (2 * (crossings[b] - crossings[a]))))
    return result


def find_notes(x, rate):
    """Notes of the recording: dicts with onset (samples), end (samples, of
    the sounding span the note ends or None when the next note follows it),
    and hz. Also the level."""
    level = _level(x)
    if level == 0:
        return [], 0.0
    notes = []
    for on, off in _spans(x, 0.5 * level, int(0.002 * rate)):
        cs = _crossings(x, on, off, level)
        runs = _runs(cs, rate)
        if not runs:
            # A span too short or too low to show its frequency.
            notes.append({"onset": on, "end": off, "hz": 0.0})
            continue
        for k, (first, last, f) in enumerate(runs):
            if k == 0:
                onset = on
            else:
                pf = runs[k - 1][2]
                onset = None
                lo = runs[k - 1][1]
                for i in range(lo, first + 1):
                    a, b = cs[i] / rate, cs[i + 1] / rate
                    if pf == f:
                        break
                    t = (0.5 + pf * a - f * b) / (pf - f)
                    if a - 1e-6 <= t <= b + 1e-6:
                        onset = t * rate
                        break
                if onset is None:
                    onset = cs[first]
                notes[-1]["end"] = None
            notes.append({"onset": onset, "end": off, "hz": f})
    return notes, level


# How much of a stream's start a sink's monitor may lose.
FIRST_ONSET_LOST_MS = 10.0


def compare(found, expected, rate):
    """Checks the notes found against the expected (hz, ms) events. Returns
    (problems, onset errors in ms of each sounding note after the first, the
    end error in ms)."""
    problems = []
    # Expected sounding notes with their onsets; rests as gaps.
    t = 0.0
    sounding = []
    for i, (hz, ms) in enumerate(expected):
        if hz:
            rest_before = i > 0 and expected[i - 1][0] == 0
            sounding.append((hz, t, t + ms, rest_before, i + 1 == len(expected) or expected[i + 1][0] == 0))
        t += ms
    total = t
    if len(found) != len(sounding):
        problems.append("found %d notes, expected %d" % (len(found), len(sounding)))
        return problems, [], None
    # The times are judged from the first note's end (where the next note
    # begins, or its silence after): a sink's monitor loses the first few
    # milliseconds of a stream that starts on an idle sink, so the first
    # onset as heard is late by that much, and only the first.
    t0 = found[1]["onset"] if found[0]["end"] is None and len(found) > 1 else found[0]["end"]
    e0 = sounding[0][2]
    errors = []
    for k, (note, (hz, start, end, after_rest, rest_after)) in enumerate(zip(found, sounding)):
        if abs(note["hz"] - hz) > 0.005 * hz:
            problems.append("note %d: %.2f Hz, expected %d Hz" % (k, note["hz"], hz))
        err = (note["onset"] - t0) / rate * 1000 - (start - e0)
        if k:
            errors.append(err)
        if not -2.0 <= err <= (FIRST_ONSET_LOST_MS if k == 0 else 2.0):
            problems.append("note %d: onset %.3f ms off" % (k, err))
        if rest_after:
            if note["end"] is None:
                problems.append("note %d: no silence after it" % k)
            else:
                e = (note["end"] - t0) / rate * 1000 - (end - e0)
                if abs(e) > 2.0:
                    problems.append("note %d: ends %.3f ms off" % (k, e))
        elif note["end"] is not None and k + 1 < len(found):
            problems.append("note %d: silence after it where the next note follows" % k)
    last = found[-1]
    end_error = None
    if last["end"] is not None:
        end_error = (last["end"] - t0) / rate * 1000 - (sounding[-1][2] - e0)
    return problems, errors, end_error


def silent_between(x, found, rate, margin_ms=1.0):
    """The largest |sample| inside the rests between the notes found."""
    m = int(margin_ms * rate / 1000)
    worst = 0.0
    for a, b in zip(found, found[1:]):
        if a["end"] is None:
            continue
        lo, hi = int(a["end"]) + m, int(b["onset"]) - m
        for v in x[lo:hi]:
            worst = max(worst, abs(v))
    return worst
