"""Songs as notation programs read them, end to end with the real program:
MuseScore 3 reading our MIDI files (the bars) and our MusicXML (notes,
values, bars, repeats) and rendering it to PNG; an export never replacing
the song it reads. The ABC tools (abc2midi, abcm2ps) are in
abc_notation_e2e.py, which shares the helpers here. Run with
/usr/bin/python3."""

import glob
import json
import os
import subprocess
import sys
import xml.etree.ElementTree as ET
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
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


def read_note(n):
    """One note of a MusicXML measure: its pitch (0 for a rest), duration in
    divisions, ties, spelling, value and dots."""
    ties = {t.get("type") for t in n.findall("tie")}
    pitch, spelled = 0, None
    if n.find("pitch") is not None:
        alter = n.find("pitch/alter")
        semitones = int(float(alter.text)) if alter is not None else 0
        step = n.find("pitch/step").text
        pitch = 12 * (int(n.find("pitch/octave").text) + 1) + STEPS[step] + semitones
        spelled = step + {1: "#", -1: "b"}.get(semitones, "")
    value = n.find("type")
    return {"pitch": pitch, "duration": int(n.find("duration").text), "ties": ties, "spelled": spelled,
            "type": value.text if value is not None else None, "dots": len(n.findall("dot"))}


def read_measure(m):
    """A MusicXML measure: its notes (chords and grace notes aside), its
    duration in divisions and its repeat barlines."""
    forward = any(r.get("direction") == "forward" for r in m.iter("repeat"))
    backward = [int(r.get("times", "2")) for r in m.iter("repeat") if r.get("direction") == "backward"]
    notes = [read_note(n) for n in m.findall("note") if n.find("chord") is None and n.find("grace") is None]
    return {"notes": notes, "total": sum(n["duration"] for n in notes), "forward": forward,
            "backward": backward[0] if backward else 0}


def play_measures(measures, divisions):
    """(start ms, length ms, pitch) of the measures' notes as played:
    repeats unrolled, ties joined, at 480 ms a quarter."""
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
    return notes


def read_score(path):
    """MusicXML as read back: the time signature, the measures (each with
    its duration in quarters, its repeat barlines, its notes), and the notes
    as played (repeats unrolled, ties joined) in ms at 480 ms a quarter."""
    root = ET.parse(path).getroot()
    divisions, beats, beat_type = None, None, None
    measures = []
    for m in root.find("part").findall("measure"):
        attributes = m.find("attributes")
        if attributes is not None:
            if attributes.find("divisions") is not None:
                divisions = int(attributes.find("divisions").text)
            if attributes.find("time") is not None:
                beats = int(attributes.find("time/beats").text)
                beat_type = int(attributes.find("time/beat-type").text)
        measures.append(read_measure(m))
    return {"divisions": divisions, "time": (beats, beat_type), "measures": measures,
            "played": play_measures(measures, divisions),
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


if __name__ == "__main__":
    run_tests(globals())
