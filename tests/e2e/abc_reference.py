"""abc2midi's reading of an ABC tune, as the notes of the melody line of
the voice our import reads: the reference that our ABC import is checked against."""

import os
import re
import subprocess

import mido

DECORATION_LETTERS = set("HIJKLMNOPQRSTUVWhijklmnopqrstuvw~.")
TIMING_DIRECTIVES = ("trim", "chordattack", "randomchordattack", "expand", "beatmod", "stressmodel")


def strip_decorations(line):
    """A music line without its decorations (which abc2midi plays as
    ornaments or articulation, our import as the written note)."""
    out, i, n = [], 0, len(line)
    while i < n:
        c = line[i]
        if c == "%":
            out.append(line[i:])
            break
        if c == '"':
            j = line.find('"', i + 1)
            j = n - 1 if j < 0 else j
            out.append(line[i:j + 1])
            i = j + 1
            continue
        if c == "[" and i + 2 < n and line[i + 1].isalpha() and line[i + 2] == ":":
            j = line.find("]", i)
            j = n - 1 if j < 0 else j
            out.append(line[i:j + 1])
            i = j + 1
            continue
        if c == "{":
            j = line.find("}", i)
            j = n - 1 if j < 0 else j
            out.append(line[i:j + 1])
            i = j + 1
            continue
        if c in "!+":
            j = i + 1
            while j < n and line[j] != c and not line[j].isspace() and line[j] != "|":
                j += 1
            if j < n and line[j] == c:
                i = j + 1
                continue
            out.append(c)
            i += 1
            continue
        if c == "." and i + 1 < n and line[i + 1] == "|":
            out.append(c)
            i += 1
            continue
        if c in DECORATION_LETTERS:
            i += 1
            continue
        out.append(c)
        i += 1
    return "".join(out)


def normalised(text):
    """The file with what only abc2midi's performance adds taken out:
    decorations, note trimming and chord
    arpeggiation (%%MIDI chordattack 0 in every tune)."""
    lines, in_text = [], False
    for line in text.split("\n"):
        stripped = line.strip()
        if stripped.startswith("%%begintext"):
            in_text = True
        if in_text:
            lines.append(line)
            if stripped.startswith("%%endtext"):
                in_text = False
            continue
        if re.match(r"^%%MIDI\s+(" + "|".join(TIMING_DIRECTIVES) + r")\b", stripped):
            continue
        if re.match(r"^[A-Za-z+]:", line):
            if line.startswith("K:"):
                # Accidentals of the key apart from the tonic and each other
                # ("K:C^f^c" is "K:C ^f ^c"): abc2midi reads the glued form
                # as an unknown mode and drops the first one.
                line = "K:" + re.sub(r"(?<=[^\s^_=])([\^_=]+[A-Ga-g])", r" \1", line[2:])
            lines.append(line)
            if line.startswith("X:"):
                lines.append("%%MIDI chordattack 0")
            continue
        if line.startswith("%"):
            lines.append(line)
            continue
        lines.append(strip_decorations(line))
    return "\n".join(lines)


def melody_line(notes, end):
    """At each moment the highest sounding note, as (start, end, key): a
    note is cut where a higher one starts, a lower one still held sounds
    again where the higher ends, and a new note-on of the top key starts a
    new note. notes: (start, end, key, channel) in seconds."""
    notes = [n for n in notes if n[3] != 9 and n[1] > n[0]]
    times = sorted({t for n in notes for t in n[:2]} | {0.0, end})
    out = []
    for a, b in zip(times, times[1:]):
        sounding = [n for n in notes if n[0] <= a and n[1] >= b]
        top = max((n[2] for n in sounding), default=None)
        # Which note of the top key: the latest started.
        started = max((n[0] for n in sounding if n[2] == top), default=None)
        if out and out[-1][2] == top and out[-1][3] == started and out[-1][1] == a:
            out[-1] = (out[-1][0], b, top, started)
        else:
            out.append((a, b, top, started))
    return out


def steps_of(segments):
    """Rounded to milliseconds at every boundary: (pitch, ms), rests 0."""
    steps = []
    for a, b, key, _ in segments:
        ms = round(b * 1000 + 1e-9) - round(a * 1000 + 1e-9)
        if ms <= 0:
            continue
        pitch = 0 if key is None else key
        while pitch and pitch < 21:
            pitch += 12
        while pitch > 120:
            pitch -= 12
        if steps and pitch == 0 and steps[-1][0] == 0:
            steps[-1] = (0, steps[-1][1] + ms)
        else:
            steps.append((pitch, ms))
    return steps


# Tunes that abc2midi misreads, with the spelling it reads right: it plays
# the voices 1s and 3s in the tracks of voices 1 and 3; where a second ending closes with
# :| it plays the repeat once more, and the next part's first ending only
# after an explicit |:.
FIXES = {
    ("sample5.abc", 3): [(r"\b1s\b", "5"), (r"\b3s\b", "6")],
    ("accordion.abc", 3): [(r':\|2 ("F"cABc "A"A4) :\|', r':|2 \1 |]'), (r'^ ("A"A2 GF)', r'|: \1')],
}


def voice_track(f):
    """The track of the voice our import reads: the only track of a format 0
    file; of a format 1 file, the first voice's track after the tempo track
    that holds a note outside the percussion channel, or the first voice's
    when none does."""
    if f.type == 0 or len(f.tracks) == 1:
        return f.tracks[0]
    for track in f.tracks[1:]:
        if any(m.type == "note_on" and m.velocity > 0 and m.channel != 9 for m in track):
            return track
    return f.tracks[1]


def reference_steps(abc_path, number, workdir):
    """abc2midi's rendering of tune X:number (grace notes and guitar chords
    off, fermatas as written), read with mido: the voice's track,
    every note-on and tempo change one tick earlier (abc2midi writes them a
    tick late).
    None when abc2midi writes no file."""
    with open(abc_path, encoding="latin-1") as f:
        text = normalised(f.read())
    for pattern, replacement in FIXES.get((os.path.basename(abc_path), number), []):
        text, count = re.subn(pattern, replacement, text, flags=re.M)
        assert count > 0, "the fix %r no longer applies" % pattern
    source = os.path.join(workdir, "reference.abc")
    with open(source, "w", encoding="latin-1") as f:
        f.write(text)
    out = os.path.join(workdir, "reference.mid")
    if os.path.exists(out):
        os.unlink(out)
    subprocess.run(["abc2midi", source, str(number), "-o", out, "-NGRA", "-NGUI", "-NFER", "-quiet", "-silent"],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
    if not os.path.exists(out):
        return None
    f = mido.MidiFile(out)
    tempo_changes = []
    for track in f.tracks:
        t = 0
        for m in track:
            t += m.time
            if m.type == "set_tempo":
                tempo_changes.append((max(t - 1, 0), m.tempo))
    tempo_changes.sort()

    def seconds(tick):
        s, last_tick, tempo = 0.0, 0, 500000
        for at, value in tempo_changes:
            if at >= tick:
                break
            s += (at - last_tick) * tempo / 1e6 / f.ticks_per_beat
            last_tick, tempo = at, value
        return s + (tick - last_tick) * tempo / 1e6 / f.ticks_per_beat

    track = voice_track(f)
    notes, held, t, end = [], {}, 0, 0
    for m in track:
        t += m.time
        end = max(end, t)
        if m.type == "note_on" and m.velocity > 0:
            key = (m.channel, m.note)
            if key in held:
                notes.append((held.pop(key), t, m.note, m.channel))
            held[key] = max(t - 1, 0)
        elif m.type in ("note_on", "note_off"):
            key = (m.channel, m.note)
            if key in held:
                notes.append((held.pop(key), t, m.note, m.channel))
    for (channel, note), start in held.items():
        notes.append((start, end, note, channel))
    timed = [(seconds(a), seconds(b), k, c) for a, b, k, c in notes]
    return steps_of(melody_line(timed, seconds(end)))
