"""Songs as notation programs read them, end to end with the real program:
MuseScore 3 reading our MIDI files (the bars) and our MusicXML (notes,
values, bars, repeats) and rendering it to PNG; abc2midi playing our ABC
export (equal to our own MIDI export) and abcm2ps typesetting it; our ABC
import of every tune that Debian's abcmidi and abcm2ps ship, against
abc2midi's rendering of the same tune. Run with /usr/bin/python3 (mido is
Debian's python3-mido)."""

import glob
import json
import os
import re
import subprocess
import sys
import xml.etree.ElementTree as ET
import zlib

import mido

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from abc_reference import reference_steps  # noqa: E402
from program_environment import Scratch, environment  # noqa: E402
from zimbela_e2e import check, run_tests  # noqa: E402

# The program and its environment, set by in_scratch.
ZIMBELA = None
ENV = None
ABC_DIRECTORIES = ["/usr/share/doc/abcmidi/examples", "/usr/share/doc/abcm2ps/examples"]

# Four bars of 4/4: dotted values, a note tied over a bar line, C sharp
# going up and D flat coming down, a rest.
BARS = (" 60 480 62 240 64 240 65 720 67 240\n 69 1440 71 960\n"
        " 72 240 73 240 74 480 73 240 72 240\n 0 480 67 1440\n")
# A bar played twice and one three times (repeat barlines), three quarters
# played twice (written out), a dotted half.
REPEATS = (" 60 480 62 480 64 480 65 480 -2 4\n 67 960 69 960 -3 2\n"
           " 71 480 72 480 74 480 -2 3 72 1440\n")
# Three-four (with --measure 1440), eighths in three-eight (--measure 720),
# low notes for the bass clef.
WALTZ = " 67 480 69 480 71 480 72 960 71 480\n 69 1440\n"
JIG = " 62 240 64 240 66 240 67 360 69 120 71 240\n 74 720 0 720\n"
LOW = " 43 480 45 480 47 480 48 480\n 50 1920\n"

TYPE_UNITS = {"breve": 256, "whole": 128, "half": 64, "quarter": 32, "eighth": 16, "16th": 8, "32nd": 4,
              "64th": 2, "128th": 1}
STEPS = {"C": 0, "D": 2, "E": 4, "F": 5, "G": 7, "A": 9, "B": 11}


def in_scratch(test):
    """test(d) in the work directory d of a Scratch of its own, the program
    run with that scratch's environment."""
    def wrapper(programs):
        global ZIMBELA, ENV
        with Scratch("zimbela-notation-") as scratch:
            ZIMBELA = programs.zimbela
            ENV = environment(scratch)
            test(scratch.work)
    wrapper.__name__ = test.__name__
    return wrapper


def write(d, name, text):
    with open(os.path.join(d, name), "w") as f:
        f.write(text)


def read(d, name):
    with open(os.path.join(d, name)) as f:
        return f.read()


def zimbela(d, *args):
    r = subprocess.run([ZIMBELA] + list(args), cwd=d, env=ENV, capture_output=True, text=True, timeout=60)
    check(r.returncode == 0 and r.stderr == "", "zimbela %s: exit %d, %r" % (" ".join(args), r.returncode, r.stderr))


def tool_environment(d):
    """MuseScore and the others with a home of their own in the scratch
    directory, the whole locale set, and no display."""
    home = os.path.join(d, "home")
    os.makedirs(os.path.join(home, "run"), mode=0o700, exist_ok=True)
    env = {"PATH": "/usr/bin:/bin", "HOME": home, "XDG_CONFIG_HOME": os.path.join(home, "config"),
           "XDG_DATA_HOME": os.path.join(home, "data"), "XDG_CACHE_HOME": os.path.join(home, "cache"),
           "XDG_RUNTIME_DIR": os.path.join(home, "run"), "TMPDIR": d, "QT_QPA_PLATFORM": "offscreen",
           "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8", "LANGUAGE": ""}
    return env


def musescore(d, conversions):
    """MuseScore started once for all the (source, target) conversions (a
    job file): it takes far longer to start than to convert."""
    job = os.path.join(d, "musescore-job.json")
    with open(job, "w") as f:
        json.dump([{"in": source, "out": target} for source, target in conversions], f)
    for _, target in conversions:
        if os.path.exists(os.path.join(d, target)):
            os.unlink(os.path.join(d, target))
    r = subprocess.run(["mscore3", "-j", job], cwd=d, env=tool_environment(d), capture_output=True,
                       text=True, timeout=120)
    missing = [target for _, target in conversions if not os.path.exists(os.path.join(d, target))]
    check(r.returncode == 0 and not missing,
          "mscore3 -j %s: exit %d, %s not written\n%s%s" % (conversions, r.returncode, missing, r.stdout, r.stderr))


def song_notes(text):
    numbers = [int(v) for v in text.split()]
    return list(zip(numbers[0::2], numbers[1::2]))


def played(song):
    """(start ms, length ms, pitch) of the notes as play sounds them:
    repeats unrolled, rests and notes of no length left out."""
    notes, out, position, counter, t = song_notes(song), [], 0, 0, 0
    while position < len(notes):
        pitch, length = notes[position]
        if pitch < -1:
            if counter == 0:
                counter = pitch
            counter += 1
            position = position + 1 if counter == 0 else position - length
            pitch, length = notes[position]
        if pitch and length:
            out.append((t, length, pitch))
        t += length
        position += 1
    return out


def read_score(path):
    """MusicXML as read back: the time signature, the measures (each with
    its duration in quarters, its repeat barlines, its notes), and the notes
    as played (repeats unrolled, ties joined) in ms at 480 ms a quarter."""
    root = ET.parse(path).getroot()
    part = root.find("part")
    divisions, beats, beat_type = None, None, None
    measures = []
    for m in part.findall("measure"):
        attributes = m.find("attributes")
        if attributes is not None:
            if attributes.find("divisions") is not None:
                divisions = int(attributes.find("divisions").text)
            if attributes.find("time") is not None:
                beats = int(attributes.find("time/beats").text)
                beat_type = int(attributes.find("time/beat-type").text)
        forward = any(r.get("direction") == "forward" for r in m.iter("repeat"))
        backward = [int(r.get("times", "2")) for r in m.iter("repeat") if r.get("direction") == "backward"]
        notes, total = [], 0
        for n in m.findall("note"):
            if n.find("chord") is not None or n.find("grace") is not None:
                continue
            duration = int(n.find("duration").text)
            total += duration
            ties = {t.get("type") for t in n.findall("tie")}
            pitch = 0
            if n.find("pitch") is not None:
                alter = n.find("pitch/alter")
                pitch = (12 * (int(n.find("pitch/octave").text) + 1) + STEPS[n.find("pitch/step").text]
                         + (int(float(alter.text)) if alter is not None else 0))
            value = n.find("type")
            spelled = None
            if pitch:
                spelled = n.find("pitch/step").text + {1: "#", -1: "b"}.get(
                    int(float(n.find("pitch/alter").text)) if n.find("pitch/alter") is not None else 0, "")
            notes.append({"pitch": pitch, "duration": duration, "ties": ties, "spelled": spelled,
                          "type": value.text if value is not None else None, "dots": len(n.findall("dot"))})
        measures.append({"notes": notes, "total": total, "forward": forward, "backward": backward[0] if backward else 0})

    # Play the measures, repeats unrolled.
    order, i, passes, start = [], 0, {}, 0
    while i < len(measures):
        if measures[i]["forward"]:
            start = i
        order.append(i)
        if measures[i]["backward"]:
            passes[i] = passes.get(i, 1) + 1
            if passes[i] <= measures[i]["backward"]:
                i = start
                continue
            passes[i] = 1
        i += 1
    notes, t = [], 0
    ms_per_division = 480 / divisions
    for i in order:
        for n in measures[i]["notes"]:
            ms = round(n["duration"] * ms_per_division)
            if n["pitch"] and "stop" in n["ties"] and notes and notes[-1][2] == n["pitch"]:
                notes[-1] = (notes[-1][0], notes[-1][1] + ms, n["pitch"])
            elif n["pitch"]:
                notes.append((t, ms, n["pitch"]))
            t += ms
    return {"divisions": divisions, "time": (beats, beat_type), "measures": measures, "played": notes,
            "tempo": [int(float(p.text)) for p in root.iter("per-minute")]}


def check_values_fill_the_bars(score, path):
    beats, beat_type = score["time"]
    bar = score["divisions"] * 4 * beats // beat_type
    for k, m in enumerate(score["measures"]):
        check(m["total"] == bar, "%s: measure %d lasts %d divisions, the bar %d" % (path, k + 1, m["total"], bar))
        for n in m["notes"]:
            if n["type"] is None:
                check(n["pitch"] == 0 and n["duration"] == bar, "%s: measure %d: a note without a value" % (path, k + 1))
                continue
            units = TYPE_UNITS[n["type"]] * (3 if n["dots"] else 2) // 2
            check(units * score["divisions"] == n["duration"] * 32,
                  "%s: measure %d: a %s%s of %d divisions" % (path, k + 1, n["type"], "." * n["dots"], n["duration"]))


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
def test_midi_bars_as_musescore_reads_them(d):
    # Eight quarters in 4/4 are two bars of quarters at 125 a minute; six in
    # 3/4 two bars of three.
    cases = ((None, 8, (4, 4)), ("1440", 6, (3, 4)))
    for k, (measure, quarters, _) in enumerate(cases):
        write(d, "scale%d.txt" % k, " ".join("%d 480" % (60 + 2 * n) for n in range(quarters)) + "\n")
        zimbela(d, "--export", "scale%d.mid" % k, "scale%d.txt" % k, *(["--measure", measure] if measure else []))
    musescore(d, [("scale%d.mid" % k, "back%d.musicxml" % k) for k in range(len(cases))])
    for k, (measure, quarters, signature) in enumerate(cases):
        score = read_score(os.path.join(d, "back%d.musicxml" % k))
        check(score["time"] == signature, "MuseScore reads %s, not %s" % (score["time"], signature))
        check(len(score["measures"]) == 2, "MuseScore reads %d bars, not 2" % len(score["measures"]))
        for m in score["measures"]:
            check([n["type"] for n in m["notes"]] == ["quarter"] * signature[0],
                  "a bar of %s" % [n["type"] for n in m["notes"]])
        check(score["tempo"] == [125], "tempo %s" % score["tempo"])


@in_scratch
def test_musicxml_read_back_by_musescore(d):
    cases = [("bars.txt", BARS, [], 4, (4, 4)), ("repeats.txt", REPEATS, [], 5, (4, 4)),
             ("waltz.txt", WALTZ, ["--measure", "1440"], 3, (3, 4)), ("low.txt", LOW, [], 2, (4, 4))]
    extensions = ("musicxml", "mxl")
    for name, song, options, _, _ in cases:
        write(d, name, song)
        for extension in extensions:
            zimbela(d, "--export", name[:-4] + "." + extension, name, *options)
    musescore(d, [(name[:-4] + "." + extension, name[:-4] + "-" + extension + "-back.musicxml")
                  for name, _, _, _, _ in cases for extension in extensions])
    back = {}
    for name, song, options, bars, signature in cases:
        for extension in extensions:
            back[name, extension] = score = read_score(os.path.join(d, name[:-4] + "-" + extension + "-back.musicxml"))
            what = "%s as .%s" % (name, extension)
            check(score["time"] == signature, "%s: time %s" % (what, score["time"]))
            check(len(score["measures"]) == bars, "%s: %d bars, not %d" % (what, len(score["measures"]), bars))
            check_values_fill_the_bars(score, what)
            check(score["played"] == played(song),
                  "%s: MuseScore plays\n%s\nthe song\n%s" % (what, score["played"], played(song)))
    # The spelling of BARS: C sharp going up, D flat coming down, in C.
    spelled = [n["spelled"] for m in back["bars.txt", "musicxml"]["measures"] for n in m["notes"]
               if n["spelled"] and n["pitch"] in (61 + 12, 61)]
    check(spelled == ["C#", "Db"], "spelled %s" % spelled)
    root = ET.parse(os.path.join(d, "bars.musicxml")).getroot()
    check(root.find("part/measure/attributes/key/fifths").text == "0", "not in C")
    check(root.find("work/work-title").text == "bars", "title %r" % root.find("work/work-title").text)
    # REPEATS: the first two bars between repeat barlines (twice, three
    # times); the three quarters written out.
    measures = back["repeats.txt", "musicxml"]["measures"]
    check([(m["forward"], m["backward"]) for m in measures] == [(True, 2), (True, 3), (False, 0), (False, 0), (False, 0)],
          "repeats %s" % [(m["forward"], m["backward"]) for m in measures])
    # LOW is written in the bass clef.
    root = ET.parse(os.path.join(d, "low.musicxml")).getroot()
    check(root.find("part/measure/attributes/clef/sign").text == "F", "not the bass clef")


def png_ink(path):
    """Width, height and the share of dark samples of an 8-bit PNG."""
    with open(path, "rb") as f:
        data = f.read()
    check(data[:8] == b"\x89PNG\r\n\x1a\n", "%s is not a PNG" % path)
    at, idat, header = 8, b"", None
    while at < len(data):
        length = int.from_bytes(data[at:at + 4], "big")
        kind = data[at + 4:at + 8]
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = body
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    width, height = int.from_bytes(header[0:4], "big"), int.from_bytes(header[4:8], "big")
    raw = zlib.decompress(idat)
    dark = sum(1 for b in raw if b < 128)
    return width, height, dark / len(raw)


@in_scratch
def test_musescore_renders_the_score_to_png(d):
    write(d, "bars.txt", BARS)
    zimbela(d, "--export", "bars.musicxml", "bars.txt")
    r = subprocess.run(["mscore3", "-T", "10", "-r", "100", "-o", "bars.png", "bars.musicxml"], cwd=d,
                       env=tool_environment(d), capture_output=True, text=True, timeout=120)
    check(r.returncode == 0, "mscore3 to PNG: exit %d %s" % (r.returncode, r.stderr))
    pages = sorted(glob.glob(os.path.join(d, "bars*.png")))
    check(len(pages) == 1, "pages %s" % pages)
    width, height, ink = png_ink(pages[0])
    # One system of four bars, trimmed: wide and low, with ink on it.
    check(width > 400 and height < width, "a page of %d x %d" % (width, height))
    check(ink > 0.005, "%.4f of the picture is dark" % ink)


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
        r = subprocess.run([ZIMBELA, "--import", path, song, "--tune", str(number)], cwd=d, env=ENV,
                           capture_output=True, text=True, timeout=60)
        if r.returncode == 0:
            yield name, song
        if abc2midi(d, path, number, "real.mid"):
            song = os.path.join(d, "real%d-midi.txt" % k)
            r = subprocess.run([ZIMBELA, "--import", "real.mid", song], cwd=d, env=ENV, capture_output=True,
                               text=True, timeout=60)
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


@in_scratch
def test_an_export_never_replaces_its_own_song(d):
    # The song exported onto itself, by its name or through a link, a hard
    # link, ./ or ../, in every kind of format: refused, the song as it was.
    os.mkdir(os.path.join(d, "sub"))
    for name in ("s.abc", "s.mid", "s.wav", "s.musicxml"):
        write(d, name, BARS)
        os.symlink(name, os.path.join(d, "link-" + name))
        os.link(os.path.join(d, name), os.path.join(d, "hard-" + name))
        for target in (name, "link-" + name, "hard-" + name, "./" + name, "sub/../" + name,
                       os.path.join(d, "sub", "..", name)):
            for song, output in ((name, target), (target, name)):
                r = subprocess.run([ZIMBELA, "--export", output, song], cwd=d, env=ENV, capture_output=True,
                                   text=True, timeout=60)
                check(r.returncode == 1 and r.stderr == "zimbela: %s: is the song file: the export would replace "
                      "the song it reads\n" % output, "--export %s %s: %d %r" % (output, song, r.returncode, r.stderr))
                check(read(d, name) == BARS, "--export %s %s changed the song" % (output, song))
    names = ["s.abc", "s.mid", "s.wav", "s.musicxml"]
    check(sorted(os.listdir(d)) == sorted(names + ["link-" + n for n in names] + ["hard-" + n for n in names] + ["sub"]),
          "files %s" % sorted(os.listdir(d)))
    # Another file of the same name in another directory is no song of its own.
    write(d, "sub/s.abc", BARS)
    zimbela(d, "--export", "sub/s.abc", "s.abc")
    check(read(d, "sub/s.abc").startswith("X:1\n"), "sub/s.abc was not written")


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
            r = subprocess.run([ZIMBELA, "--import", path, os.path.join(d, "song.txt")], capture_output=True, text=True)
            check(r.returncode == 1 and r.stderr == "zimbela: %s: no tune in the file (no X: line)\n" % path,
                  "%s: %r" % (name, r.stderr))
            empty_files.append(name)
            continue
        for x in numbers:
            song = os.path.join(d, "song.txt")
            if os.path.exists(song):
                os.unlink(song)
            r = subprocess.run([ZIMBELA, "--import", path, song, "--tune", str(x)], capture_output=True, text=True,
                               timeout=60)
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
        r = subprocess.run([ZIMBELA] + args, cwd=d, env=ENV, capture_output=True, text=True, timeout=60)
        check(r.returncode == 1 and r.stderr == message and r.stdout == "", "%s: %d %r" % (args, r.returncode, r.stderr))
        check(read(d, "ZIMBELA.TXT") == " 60 480\n" and sorted(os.listdir(d)) == before, "%s changed the files" % args)


if __name__ == "__main__":
    run_tests(globals())
