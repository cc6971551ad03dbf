"""ABC end to end with the real program: abc2midi playing our ABC export
(equal to our own MIDI export, for our songs and for real ones) and abcm2ps
typesetting it; our ABC import of every tune that Debian's abcmidi and
abcm2ps ship, against abc2midi's rendering of the same tune; the ABC round
trip and the import's refusals. Run with /usr/bin/python3 (mido is Debian's
python3-mido)."""

import glob
import os
import re
import subprocess
import sys

import mido

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import notation_e2e as notation  # noqa: E402
from abc_reference import reference_steps  # noqa: E402
from notation_e2e import (ABC_DIRECTORIES, BARS, JIG, LOW, REPEATS, WALTZ, in_scratch, played, read,  # noqa: E402
                          song_notes, tool_environment, write, zimbela)
from zimbela_e2e import check, run_tests  # noqa: E402


def midi_notes(path, abc2midi=False):
    """(start ms, length ms, pitch) of a MIDI file's notes with its tempo
    map; for abc2midi's files every note-on and tempo one tick earlier (it
    writes them a tick late)."""
    f = mido.MidiFile(path)
    late = 1 if abc2midi else 0
    events = []
    for track in f.tracks:
        t = 0
        for m in track:
            t += m.time
            events.append((t, m))
    tempos = sorted((max(t - late, 0), m.tempo) for t, m in events if m.type == "set_tempo")

    def ms(tick):
        total, last, tempo = 0.0, 0, 500000
        for at, value in tempos:
            if at >= tick:
                break
            total += (at - last) * tempo / 1000 / f.ticks_per_beat
            last, tempo = at, value
        return round(total + (tick - last) * tempo / 1000 / f.ticks_per_beat)

    held, notes = {}, []
    for t, m in sorted(events, key=lambda e: e[0]):
        if m.type == "note_on" and m.velocity > 0:
            held[(m.channel, m.note)] = max(t - late, 0)
        elif m.type in ("note_on", "note_off") and (m.channel, m.note) in held:
            start = held.pop((m.channel, m.note))
            notes.append((ms(start), ms(t) - ms(start), m.note))
    return sorted(notes)


@in_scratch
def test_abc_export_equals_our_midi_export_under_abc2midi(d):
    cases = [("bars.txt", BARS, []), ("repeats.txt", REPEATS, []), ("waltz.txt", WALTZ, ["--measure", "1440"]),
             ("jig.txt", JIG, ["--measure", "720"]), ("low.txt", LOW, [])]
    for name, song, options in cases:
        write(d, name, song)
        zimbela(d, "--export", "song.abc", name, *options)
        zimbela(d, "--export", "song.mid", name, *options)
        r = subprocess.run(["abc2midi", "song.abc", "1", "-o", "abc2midi.mid", "-quiet", "-silent"], cwd=d,
                           env=tool_environment(d), capture_output=True, text=True, timeout=60)
        check(r.returncode == 0 and os.path.exists(os.path.join(d, "abc2midi.mid")),
              "abc2midi: exit %d %s%s" % (r.returncode, r.stdout, r.stderr))
        theirs = midi_notes(os.path.join(d, "abc2midi.mid"), abc2midi=True)
        ours = midi_notes(os.path.join(d, "song.mid"))
        check(ours == [(s, l, p) for s, l, p in played(song)], "%s: our MIDI export is not the song" % name)
        check(theirs == ours, "%s: abc2midi of our ABC plays\n%s\nour MIDI\n%s\n%s" % (name, theirs, ours,
                                                                                      read(d, "song.abc")))


def debian_tunes():
    """(path, X: number) of every tune of the ABC files Debian ships."""
    files = sorted(p for directory in ABC_DIRECTORIES for p in glob.glob(os.path.join(directory, "*.abc")))
    check(files, "no ABC files in %s (the abcmidi and abcm2ps packages)" % ABC_DIRECTORIES)
    for path in files:
        with open(path, encoding="latin-1") as f:
            for m in re.finditer(r"^X:\s*(\d+)", f.read(), re.M):
                yield path, int(m.group(1))


def abc2midi(d, source, number, target):
    r = subprocess.run(["abc2midi", source, str(number), "-o", target, "-quiet", "-silent"], cwd=d,
                       env=tool_environment(d), capture_output=True, text=True, timeout=60)
    return r.returncode == 0 and os.path.exists(os.path.join(d, target))


def real_songs(d):
    """Songs made from real music nobody here wrote: every Debian ABC tune
    that imports, and the same tunes as abc2midi plays them (all voices and
    the accompaniment), imported from its MIDI file. Yields (name, song)."""
    for k, (path, number) in enumerate(debian_tunes()):
        name = "%s X:%d" % (os.path.basename(path), number)
        song = os.path.join(d, "real%d.txt" % k)
        r = subprocess.run([notation.ZIMBELA, "--import", path, song, "--tune", str(number)], cwd=d,
                           env=notation.ENV, capture_output=True, text=True, timeout=60)
        if r.returncode == 0:
            yield name, song
        if abc2midi(d, path, number, "real.mid"):
            song = os.path.join(d, "real%d-midi.txt" % k)
            r = subprocess.run([notation.ZIMBELA, "--import", "real.mid", song], cwd=d, env=notation.ENV,
                               capture_output=True, text=True, timeout=60)
            if r.returncode == 0:
                yield name + " as MIDI", song


def on_grid(notes, grid=15):
    """Notes with their start and end on the nearest point of a grid of
    `grid` ms (halves up), those that round to nothing left out."""
    out = []
    for start, length, pitch in notes:
        a, b = (2 * start + grid) // (2 * grid) * grid, (2 * (start + length) + grid) // (2 * grid) * grid
        if b > a:
            out.append((a, b - a, pitch))
    return out


def quarter_ms(path):
    """The quarter of a MIDI file's first tempo, in ms."""
    f = mido.MidiFile(path)
    return next((m.tempo for t in f.tracks for m in t if m.type == "set_tempo"), 500000) / 1000


def same_on_the_grid(ours, theirs, quarter):
    """Whether abc2midi plays our notes where the score puts them: each
    start and end within half a 128th of the quarter (the score's grid)
    and 2 ms (abc2midi's ticks), notes shorter than a 128th (which the
    score may leave out or lengthen) aside. None, or where they differ
    first."""
    tolerance, short = quarter / 64 + 2, quarter / 32

    def matches(x, y):
        return x[2] == y[2] and abs(x[0] - y[0]) <= tolerance and abs(x[0] + x[1] - y[0] - y[1]) <= tolerance

    k = j = 0
    while k < len(ours) or j < len(theirs):
        if k < len(ours) and j < len(theirs) and matches(ours[k], theirs[j]):
            k, j = k + 1, j + 1
        elif k < len(ours) and ours[k][1] < short:
            k += 1
        elif j < len(theirs) and theirs[j][1] < short:
            j += 1
        else:
            return "notes %d and %d: ours %s, abc2midi %s" % (k, j, ours[k:k + 3], theirs[j:j + 3])
    return None


@in_scratch
def test_real_songs_as_abc_play_as_our_midi_under_abc2midi(d):
    """Every real song exported as ABC and as MIDI: abc2midi's playing of
    the ABC is our MIDI export, on the grid that the score writes, and
    abcm2ps typesets the ABC without a warning."""
    songs = 0
    problems, typeset = [], []
    for name, song in real_songs(d):
        songs += 1
        zimbela(d, "--export", "song.abc", song)
        zimbela(d, "--export", "song.mid", song)
        check(abc2midi(d, "song.abc", 1, "abc2midi.mid"), "%s: abc2midi refuses our ABC" % name)
        # abcm2ps typesets it without a word: no line overfull or underfull.
        r = subprocess.run(["abcm2ps", "-O", "song.ps", "song.abc"], cwd=d, env=tool_environment(d),
                           capture_output=True, text=True, timeout=60)
        said = [line for line in (r.stdout + r.stderr).splitlines() if "arning" in line or "rror" in line]
        if r.returncode != 0 or said:
            typeset.append("%s: abcm2ps: %s" % (name, said[:2]))
        theirs = midi_notes(os.path.join(d, "abc2midi.mid"), abc2midi=True)
        ours = midi_notes(os.path.join(d, "song.mid"))
        differs = same_on_the_grid(ours, theirs, quarter_ms(os.path.join(d, "song.mid")))
        if differs:
            problems.append("%s: %s" % (name, differs))
    print("%d of %d real songs: abc2midi of our ABC plays our MIDI export" % (songs - len(problems), songs))
    print("%d of %d typeset by abcm2ps without a warning" % (songs - len(typeset), songs))
    check(songs > 100, "only %d real songs" % songs)
    check(not problems, "\n".join(problems))
    check(not typeset, "\n".join(typeset))


@in_scratch
def test_abcm2ps_typesets_our_abc_exports(d):
    for name, song in (("bars.txt", BARS), ("repeats.txt", REPEATS), ("low.txt", LOW),
                       ("odd.txt", " 60 105 62 375 64 500 65 15 0 7 67 1918\n")):
        write(d, name, song)
        zimbela(d, "--export", "song.abc", name)
        r = subprocess.run(["abcm2ps", "-O", "song.ps", "song.abc"], cwd=d, env=tool_environment(d),
                           capture_output=True, text=True, timeout=60)
        said = r.stdout + r.stderr
        check(r.returncode == 0 and "rror" not in said and "arning" not in said,
              "abcm2ps on %s: exit %d\n%s\n%s" % (name, r.returncode, said, read(d, "song.abc")))
        check("1 page" in said and os.path.getsize(os.path.join(d, "song.ps")) > 10000, "abcm2ps wrote %r" % said)


KNOWN_REFUSALS = ("microtones are not supported", "a voice overlay across bar lines",
                  "an ending with a text label is not supported", "no notes")


@in_scratch
def test_abc_import_equals_abc2midi_for_the_debian_tunes(d):
    """Every tune of the ABC files that Debian's abcmidi and abcm2ps ship:
    imported, its notes equal abc2midi's rendering read with mido, by the
    same skyline rule; within 1 ms at a boundary, where abc2midi's tempo in
    whole microseconds and its ticks put it on the other side of a half
    millisecond. A refusal names the line and one of the known reasons."""
    files = sorted(p for directory in ABC_DIRECTORIES for p in glob.glob(os.path.join(directory, "*.abc")))
    check(files, "no ABC files in %s (the abcmidi and abcm2ps packages)" % ABC_DIRECTORIES)
    exact = close = 0
    refused, empty_files, problems = [], [], []
    for path in files:
        with open(path, encoding="latin-1") as f:
            numbers = [int(m.group(1)) for m in re.finditer(r"^X:\s*(\d+)", f.read(), re.M)]
        name = os.path.basename(path)
        if not numbers:
            r = subprocess.run([notation.ZIMBELA, "--import", path, os.path.join(d, "song.txt")],
                               capture_output=True, text=True)
            check(r.returncode == 1 and r.stderr == "zimbela: %s: no tune in the file (no X: line)\n" % path,
                  "%s: %r" % (name, r.stderr))
            empty_files.append(name)
            continue
        for x in numbers:
            song = os.path.join(d, "song.txt")
            if os.path.exists(song):
                os.unlink(song)
            r = subprocess.run([notation.ZIMBELA, "--import", path, song, "--tune", str(x)], capture_output=True,
                               text=True, timeout=60)
            reference = reference_steps(path, x, d)
            tune = "%s X:%d" % (name, x)
            if r.returncode != 0:
                reason = r.stderr.strip()
                known = [k for k in KNOWN_REFUSALS if k in reason]
                check(r.stderr.count("\n") == 1 and reason.startswith("zimbela: " + path), "%s: %r" % (tune, r.stderr))
                if not known:
                    problems.append("%s refused: %s" % (tune, reason))
                elif known[0] == "no notes" and any(p for p, _ in reference or []):
                    problems.append("%s: no notes, but abc2midi plays %s" % (tune, reference))
                refused.append((tune, reason.split(": ")[-1]))
                continue
            ours = played(read(d, "song.txt"))
            theirs = played(" ".join("%d %d" % s for s in reference or []))
            if ours == theirs:
                exact += 1
                continue
            if len(ours) == len(theirs) and all(
                    p == q and abs(a - b) <= 1 and abs((a + la) - (b + lb)) <= 1
                    for (a, la, p), (b, lb, q) in zip(ours, theirs)):
                close += 1
                continue
            k = next((i for i, (a, b) in enumerate(zip(ours, theirs)) if a != b), min(len(ours), len(theirs)))
            problems.append("%s: note %d: ours %s, abc2midi %s (%d and %d notes)" % (
                tune, k, ours[k:k + 3], theirs[k:k + 3], len(ours), len(theirs)))
    reasons = {}
    for _, reason in refused:
        reasons[reason] = reasons.get(reason, 0) + 1
    print("%d files (%d without a tune), %d tunes: %d equal (%d exact, %d within 1 ms), %d refused: %s" % (
        len(files), len(empty_files), exact + close + len(refused), exact + close, exact, close, len(refused),
        "; ".join("%s %d" % kv for kv in sorted(reasons.items()))))
    check(not problems, "\n".join(problems))


@in_scratch
def test_abc_round_trip_and_the_measure(d):
    # Our ABC back in: the notes as played (quarters of 480 ms at
    # Q:1/4=125), one line of the song file a bar.
    write(d, "bars.txt", BARS)
    zimbela(d, "--export", "bars.abc", "bars.txt")
    zimbela(d, "--import", "bars.abc", "back.txt")
    check(played(read(d, "back.txt")) == played(BARS), "round trip:\n%s" % read(d, "back.txt"))
    check(len(read(d, "back.txt").splitlines()) == 4, "lines:\n%s" % read(d, "back.txt"))
    # A waltz at 120: bars of 1500 ms, unless --measure says otherwise; the
    # second tune of the file with --tune.
    write(d, "tunes.abc", "X:1\nT:one\nM:4/4\nL:1/4\nK:C\nC|\n\nX:2\nT:waltz\nM:3/4\nL:1/4\nQ:1/4=120\nK:G\n"
                          "|: G A B | c2 B :| A3 |]\n")
    zimbela(d, "--import", "tunes.abc", "waltz.txt", "--tune", "2")
    check(song_notes(read(d, "waltz.txt")) == [(67, 500), (69, 500), (71, 500), (72, 1000), (71, 500)] * 2 + [(69, 1500)],
          "waltz:\n%s" % read(d, "waltz.txt"))
    check(len(read(d, "waltz.txt").splitlines()) == 5, "lines:\n%s" % read(d, "waltz.txt"))
    zimbela(d, "--import", "tunes.abc", "waltz.txt", "--tune", "2", "--measure", "3000")
    check(len(read(d, "waltz.txt").splitlines()) == 3, "lines at 3000 ms:\n%s" % read(d, "waltz.txt"))
    check(read(d, "waltz.bak") != read(d, "waltz.txt"), "no backup of the first import")


@in_scratch
def test_abc_import_refusals_name_the_line_and_leave_the_song(d):
    write(d, "ZIMBELA.TXT", " 60 480\n")
    write(d, "tune.abc", "X:1\nT:t\nL:1/4\nK:C\nC D|\nE ^/F|\n\nX:2\nK:C\nC|\n")
    cases = [(["--import", "tune.abc"], "zimbela: tune.abc:6: microtones are not supported\n"),
             (["--import", "tune.abc", "--tune", "9"], "zimbela: tune.abc: no tune X:9 (the file has X:1, 2)\n"),
             (["--import", "missing.abc"], "zimbela: missing.abc: No such file or directory\n")]
    before = sorted(os.listdir(d))
    for args, message in cases:
        r = subprocess.run([notation.ZIMBELA] + args, cwd=d, env=notation.ENV, capture_output=True, text=True,
                           timeout=60)
        check(r.returncode == 1 and r.stderr == message and r.stdout == "", "%s: %d %r" % (args, r.returncode, r.stderr))
        check(read(d, "ZIMBELA.TXT") == " 60 480\n" and sorted(os.listdir(d)) == before, "%s changed the files" % args)


if __name__ == "__main__":
    run_tests(globals())
