"""Real tunes back out at their own tempo and meter, end to end: every ABC
tune Debian's abcmidi and abcm2ps ship, imported and exported again as ABC,
MusicXML and MIDI with the tune's bar as --measure, read by abc2midi and
MuseScore 3; the jig Coleraine (6/8 at 142, a pickup, A minor) in detail.
The tune's own bar and tempo are what abc2midi writes into its MIDI file
of the tune. Run with /usr/bin/python3 (mido is Debian's python3-mido)."""

import os
import re
import subprocess
import sys
import xml.etree.ElementTree as ET

import mido

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import notation_e2e as notation  # noqa: E402
from abc_notation_e2e import abc2midi, debian_tunes  # noqa: E402
from notation_e2e import in_scratch, musescore, read, zimbela  # noqa: E402
from zimbela_e2e import check, run_tests  # noqa: E402

COLERAINE = "/usr/share/doc/abcmidi/examples/coleraine.abc"


def midi_meter(path):
    """The first time signature (N, D) of a MIDI file and its tempo at the
    start in quarters a minute."""
    f = mido.MidiFile(path)
    messages = [m for t in f.tracks for m in t]
    signature = next(((m.numerator, m.denominator) for m in messages if m.type == "time_signature"), None)
    # The tempo in force at the start: the last of those by tick 1 (abc2midi
    # writes its default first, then the tune's, a tick late).
    tempo, t = 500000, 0
    for m in f.tracks[0]:
        t += m.time
        if t > 1:
            break
        if m.type == "set_tempo":
            tempo = m.tempo
    return signature, round(60000000 / tempo, 1)


def abc_meter(text):
    """M: (N, D) and the Q:1/4= of our ABC."""
    m, q = re.search(r"^M:(\d+)/(\d+)$", text, re.M), re.search(r"^Q:1/4=(\d+)$", text, re.M)
    return (int(m.group(1)), int(m.group(2))), int(q.group(1))


def on_16ths(path):
    """Whether every note of a MIDI file starts and ends within a tick of a
    16th of its quarter."""
    f = mido.MidiFile(path)
    grid, t = f.ticks_per_beat / 4, 0
    for m in f.tracks[0]:
        t += m.time
        if m.type in ("note_on", "note_off") and abs(t / grid - round(t / grid)) * grid > 1:
            return False
    return True


def bar_ms(signature, bpm):
    return signature[0] * 4 / signature[1] * 60000 / bpm


def musescore_measures(path):
    """MuseScore's reading of a score, as it wrote it back to MusicXML: the
    time signature of its first whole bar (after a pickup, which a MIDI
    file gives a time signature of its own) and, for each measure, whether
    it is a pickup (implicit) and its length in quarters."""
    root = ET.parse(path).getroot()
    divisions, signature, measures = None, None, []
    for k, m in enumerate(root.find("part").findall("measure")):
        if m.find("attributes/divisions") is not None:
            divisions = int(m.find("attributes/divisions").text)
        if m.find("attributes/time") is not None and k <= 1:
            signature = (int(m.find("attributes/time/beats").text), int(m.find("attributes/time/beat-type").text))
        total = sum(int(n.find("duration").text) for n in m.findall("note")
                    if n.find("chord") is None and n.find("grace") is None)
        measures.append((m.get("implicit") == "yes", total / divisions))
    return signature, measures


def tune_text(path, number):
    with open(path, encoding="latin-1") as f:
        for part in re.split(r"(?m)^(?=X:)", f.read()):
            m = re.match(r"X:\s*(\d+)", part)
            if m and int(m.group(1)) == number:
                return part
    return ""


@in_scratch
def test_real_tunes_keep_their_bar_and_meter(d):
    """Each tune exported with its own bar: our ABC's M: and Q: make that
    bar, abc2midi reads our ABC with that time signature and tempo, and
    MuseScore reads our MusicXML and our MIDI with it, every measure but a
    pickup and the last one a whole bar."""
    tunes = own_meter = checked = with_tuplets = 0
    problems, readings = [], []  # (tune, our file, our M:, our Q:) for MuseScore
    for k, (path, number) in enumerate(debian_tunes()):
        name = "%s X:%d" % (os.path.basename(path), number)
        song = "tune%d.txt" % k
        r = subprocess.run([notation.ZIMBELA, "--import", path, song, "--tune", str(number)], cwd=d,
                           env=notation.ENV, capture_output=True, text=True, timeout=60)
        if r.returncode != 0 or not abc2midi(d, path, number, "theirs.mid"):
            continue
        signature, bpm = midi_meter(os.path.join(d, "theirs.mid"))
        tunes += 1
        if signature is None or bar_ms(signature, bpm) > 3840:
            continue  # no meter, or a bar longer than --measure takes
        checked += 1
        bar = bar_ms(signature, bpm)
        measure = ["--measure", str(round(bar))]
        zimbela(d, "--export", "ours.abc", song, *measure)
        ours, our_bpm = abc_meter(read(d, "ours.abc"))
        written = tune_meter_of_text(tune_text(path, number))
        own_meter += written is not None and (ours == written or (written == (2, 2) and ours == (4, 4)))
        if abs(bar_ms(ours, our_bpm) - bar) > 0.01 * bar:
            problems.append("%s: our bar %s at %d is not the tune's %s at %.1f" % (name, ours, our_bpm, signature, bpm))
            continue
        check(abc2midi(d, "ours.abc", 1, "again.mid"), "%s: abc2midi refuses our ABC" % name)
        if midi_meter(os.path.join(d, "again.mid")) != (ours, float(our_bpm)):
            problems.append("%s: abc2midi reads %s, not %s at %d" % (name, midi_meter(os.path.join(d, "again.mid")),
                                                                     ours, our_bpm))
        # MuseScore reads a MIDI file whose notes are off the 16ths of its
        # quarter (tuplets, or finer values) as a performance and finds its
        # own beat: the MIDI file is held to the bars only where they are on.
        zimbela(d, "--export", "ours%d.mid" % k, song, *measure)
        zimbela(d, "--export", "ours%d.musicxml" % k, song, *measure)
        off = not on_16ths(os.path.join(d, "ours%d.mid" % k))
        with_tuplets += off
        for exported in ("ours%d.musicxml" % k,) + (() if off else ("ours%d.mid" % k,)):
            readings.append((name, exported, ours, our_bpm))
    musescore(d, [(exported, "back-" + exported + ".musicxml") for _, exported, _, _ in readings])
    for name, exported, ours, our_bpm in readings:
        read_as, measures = musescore_measures(os.path.join(d, "back-" + exported + ".musicxml"))
        whole = [q for pickup, q in measures[1:-1]]
        if read_as != ours or any(abs(q - bar_ms(ours, our_bpm) * our_bpm / 60000) > 0.01 for q in whole):
            problems.append("%s: MuseScore reads %s as %s, measures %s" % (name, exported, read_as, measures[:4]))
    print("%d tunes, %d with a bar of 3840 ms or less: all at their own bar; %d with the very M: they are written in;"
          " %d of them with notes off the 16ths" % (tunes, checked, own_meter, with_tuplets))
    check(checked > 50, "only %d tunes checked" % checked)
    check(not problems, "\n".join(problems))


def tune_meter_of_text(text):
    m = re.search(r"^M:\s*(\S+)", text, re.M)
    value = {"C": "4/4", "C|": "2/2"}.get(m.group(1), m.group(1)) if m else ""
    return tuple(int(v) for v in value.split("/")) if re.fullmatch(r"\d+/\d+", value) else None


@in_scratch
def test_the_jig_coleraine_in_six_eight(d):
    """Coleraine, a jig in A minor at 142 in 6/8 with a pickup of an eighth
    and its broken rhythm played 2:1 (triplets): our ABC, MusicXML and
    MIDI of it in 6/8 at 142, the pickup a bar of its own, the long-short
    pairs as triplets, no more ties than the tune has, G sharp never A flat."""
    zimbela(d, "--import", COLERAINE, "jig.txt")
    zimbela(d, "--export", "jig.abc", "jig.txt", "--measure", "1268")
    abc = read(d, "jig.abc")
    check(abc_meter(abc) == ((6, 8), 142) and "\nK:Am\n" in abc, "the jig's ABC:\n%s" % abc)
    body = abc.split("\nK:Am\n", 1)[1]
    check(body.startswith("E| "), "no pickup:\n%s" % abc)
    check(body.count("(3") >= 16 and "_A" not in body and "^G" in body, "triplets and G sharp:\n%s" % abc)
    original = tune_text(COLERAINE, 8).split("\nK:", 1)[1]
    # Both its parts are played twice, each written once between repeats.
    ties = 2 * len(re.findall(r"[A-Ga-g][,']*\d*/*\d*-", original))
    check(body.count("-") <= ties, "%d ties, the tune %d:\n%s" % (body.count("-"), ties, abc))
    zimbela(d, "--export", "jig.musicxml", "jig.txt", "--measure", "1268")
    xml = read(d, "jig.musicxml")
    check("<mode>minor</mode>" in xml and "<per-minute>142</per-minute>" in xml, "the jig's key and tempo")
    check(xml.count("<actual-notes>3</actual-notes>") >= 32, "the jig's triplets")
    zimbela(d, "--export", "jig.mid", "jig.txt", "--measure", "1268")
    musescore(d, [("jig.musicxml", "back.musicxml"), ("jig.mid", "back-mid.musicxml")])
    signature, measures = musescore_measures(os.path.join(d, "back.musicxml"))
    check(signature == (6, 8) and measures[0] == (True, 0.5) and all(abs(q - 3) < 0.01 for _, q in measures[1:-1]),
          "MuseScore's measures of the jig: %s %s" % (signature, measures[:4]))
    # The MIDI file: 6/8 at 142 after a bar of 1/8, as mido reads it, and
    # 6/8 as MuseScore does (which takes its triplets, off the ticks of a
    # 16th, for a performance and sets its own bar lines).
    f = mido.MidiFile(os.path.join(d, "jig.mid"))
    t, signatures = 0, []
    for m in f.tracks[0]:
        t += m.time
        if m.type == "time_signature":
            signatures.append((t, m.numerator, m.denominator))
    check(signatures == [(0, 1, 8), (211, 6, 8)] and f.ticks_per_beat == 423, "the jig's MIDI: %s" % signatures)
    check(midi_meter(os.path.join(d, "jig.mid"))[1] == 142.0, "the jig's MIDI tempo")
    check(musescore_measures(os.path.join(d, "back-mid.musicxml"))[0] == (6, 8),
          "MuseScore reads the jig's MIDI file in another meter")
    check(abc2midi(d, "jig.abc", 1, "again.mid") and midi_meter(os.path.join(d, "again.mid")) == ((6, 8), 142.0),
          "abc2midi reads %s" % (midi_meter(os.path.join(d, "again.mid")),))


if __name__ == "__main__":
    run_tests(globals())
