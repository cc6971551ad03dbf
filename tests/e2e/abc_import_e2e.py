"""The ABC import end to end with the real program, against abc2midi
(Debian's abcmidi) as the independent reader: the voice it takes (asked for,
or the first with pitched notes, and the line that names it; a tune midi2abc
made of a MIDI file whose first track is drums), voice overlays
passed over, parts played as often as the order says until the song is full
(and the line that says the rest was cut), R:hornpipe as abc2midi plays it,
and the file's bytes escaped in its messages. Run with /usr/bin/python3
(mido is Debian's python3-mido)."""

import os
import subprocess
import sys

import mido

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from abc_reference import reference_steps  # noqa: E402
from program_environment import Scratch, environment  # noqa: E402
from zimbela_e2e import check, run_tests  # noqa: E402

ZIMBELA = None
ENV = None

# A tune as midi2abc writes one: the drums first, then the melody and a bass.
DRUMS_FIRST = ("X:1\nT:drums first\nM:4/4\nL:1/8\nQ:1/4=100\nK:G\n"
               "V:1\n%%MIDI channel 10\nC2 C2 C2 C2|C2 C2 C2 C2|\n"
               "V:2\n%%MIDI program 73\nGABc d2B2|c2A2 G4|\n"
               "V:3\n%%MIDI program 33\nG,,4 D,,4|C,,4 G,,4|\n")


def in_scratch(test):
    def wrapper(programs):
        global ZIMBELA, ENV
        with Scratch("zimbela-abc-") as scratch:
            ZIMBELA = programs.zimbela
            ENV = environment(scratch)
            test(scratch.work)
    wrapper.__name__ = test.__name__
    return wrapper


def write(d, name, data):
    with open(os.path.join(d, name), "wb") as f:
        f.write(data.encode("latin-1") if isinstance(data, str) else data)


def song_steps(d, name):
    """(pitch, ms) of a song file."""
    with open(os.path.join(d, name)) as f:
        words = f.read().split()
    return [(int(words[i]), int(words[i + 1])) for i in range(0, len(words) - 1, 2) if int(words[i]) >= 0]


def import_abc(d, *args):
    r = subprocess.run([ZIMBELA, "--import"] + list(args), cwd=d, env=ENV, capture_output=True, timeout=120)
    return r.returncode, r.stderr.decode("latin-1")


def reference(d, name, number=1):
    """abc2midi's steps of the tune, without the silence it ends with."""
    steps = reference_steps(os.path.join(d, name), number, d) or []
    while steps and steps[-1][0] == 0:
        steps.pop()
    return steps


def same_within_a_millisecond(ours, theirs):
    """The same notes, each boundary within 1 ms (abc2midi's ticks and
    tempo in whole microseconds)."""
    def timed(steps):
        t, out = 0, []
        for p, ms in steps:
            if p:
                out.append((t, t + ms, p))
            t += ms
        return out
    a, b = timed(ours), timed(theirs)
    return len(a) == len(b) and all(p == q and abs(s - u) <= 1 and abs(e - v) <= 1
                                     for (s, e, p), (u, v, q) in zip(a, b))


@in_scratch
def test_the_first_voice_with_pitched_notes_or_the_one_asked_for(d):
    write(d, "drums.abc", DRUMS_FIRST)
    status, said = import_abc(d, "drums.abc", "song.txt")
    check(status == 0 and said == "zimbela: drums.abc: the voice V:2 read (V:1, the first, holds no pitched notes)\n",
          "%d %r" % (status, said))
    ours, theirs = song_steps(d, "song.txt"), reference(d, "drums.abc")
    check(theirs and same_within_a_millisecond(ours, theirs), "ours %s\nabc2midi %s" % (ours, theirs))
    # The bass asked for by its number: no line about it.
    status, said = import_abc(d, "drums.abc", "bass.txt", "--voice", "3")
    check(status == 0 and said == "", "%d %r" % (status, said))
    check([p for p, _ in song_steps(d, "bass.txt") if p] == [43, 38, 36, 43], "bass: %s" % song_steps(d, "bass.txt"))
    # The drums asked for are no melody; a voice the tune has not is named.
    status, said = import_abc(d, "drums.abc", "none.txt", "--voice", "1")
    check(status == 1 and "no notes but percussion" in said and not os.path.exists(os.path.join(d, "none.txt")),
          "%d %r" % (status, said))
    status, said = import_abc(d, "drums.abc", "none.txt", "--voice", "4")
    check(status == 1 and said == "zimbela: drums.abc: no voice V:4 (the tune has V:1, 2, 3)\n", "%d %r" % (status, said))


@in_scratch
def test_a_midi2abc_tune_whose_first_track_is_drums(d):
    # A MIDI file (made with mido) of drums on its first track and a melody
    # on the second, turned into ABC by midi2abc (Debian's abcmidi): its V:1
    # is the drums. The ABC import plays the melody, as the MIDI import does.
    f = mido.MidiFile(type=1, ticks_per_beat=480)
    f.tracks.append(mido.MidiTrack([mido.MetaMessage("set_tempo", tempo=500000)]))
    drums, melody = mido.MidiTrack(), mido.MidiTrack()
    for i in range(16):
        drums.append(mido.Message("note_on", channel=9, note=36 + i % 2 * 2, velocity=100, time=0))
        drums.append(mido.Message("note_off", channel=9, note=36 + i % 2 * 2, velocity=0, time=240))
    for n in [67, 69, 71, 72, 74, 72, 71, 69]:
        melody.append(mido.Message("note_on", channel=0, note=n, velocity=100, time=0))
        melody.append(mido.Message("note_off", channel=0, note=n, velocity=0, time=480))
    f.tracks += [drums, melody]
    f.save(os.path.join(d, "tune.mid"))
    r = subprocess.run(["midi2abc", "tune.mid", "-o", "tune.abc"], cwd=d, capture_output=True, text=True, timeout=60)
    check(r.returncode == 0, "midi2abc: %d %r" % (r.returncode, r.stderr))
    status, said = import_abc(d, "tune.abc", "abc.txt")
    check(status == 0 and said == "zimbela: tune.abc: the voice V:2 read (V:1, the first, holds no pitched notes)\n",
          "%d %r" % (status, said))
    status, said = import_abc(d, "tune.mid", "mid.txt")
    check(status == 0 and song_steps(d, "abc.txt") == song_steps(d, "mid.txt") == [(n, 500) for n in
                                                                                      [67, 69, 71, 72, 74, 72, 71, 69]],
          "ABC %s, MIDI %s" % (song_steps(d, "abc.txt"), song_steps(d, "mid.txt")))


@in_scratch
def test_voice_overlays_belong_to_other_voices(d):
    # abc2midi plays an overlay in a track of its own: the voice's own
    # track is what is left.
    write(d, "overlay.abc", "X:1\nT:overlays\nM:4/4\nL:1/4\nQ:1/4=120\nK:D\n"
                            "d2 e2 & c'4|f (&g|a&b'|c''&) b|\nA B & e' f'|c4|]\n")
    status, said = import_abc(d, "overlay.abc", "song.txt")
    check(status == 0 and said == "", "%d %r" % (status, said))
    ours, theirs = song_steps(d, "song.txt"), reference(d, "overlay.abc")
    check(theirs and same_within_a_millisecond(ours, theirs), "ours %s\nabc2midi %s" % (ours, theirs))


@in_scratch
def test_parts_play_as_written_until_the_song_is_full(d):
    # Eight notes played 999 times is more than a song holds: the first
    # 6000 as abc2midi plays them, and a line that says the rest was cut.
    # (A group with a count, P:(AB)999, abc2midi plays only so far.)
    write(d, "parts.abc", "X:1\nT:parts\nM:4/4\nL:1/8\nQ:1/4=120\nP:A999B\nK:C\n"
                          "P:A\nCDEF GABc|\nP:B\n|:c2 B2 A2 G2:|\n")
    status, said = import_abc(d, "parts.abc", "song.txt")
    check(status == 0 and said == "zimbela: parts.abc: more than 6000 notes and rests, only the first 6000 kept "
                                  "(the rest cut)\n", "%d %r" % (status, said))
    ours, theirs = song_steps(d, "song.txt"), reference(d, "parts.abc")
    check(len(ours) == 6000 and len(theirs) > 6000, "%d and %d steps" % (len(ours), len(theirs)))
    check(same_within_a_millisecond(ours, theirs[:6000]), "ours %s\nabc2midi %s" % (ours[:16], theirs[:16]))
    # A count the song holds is played whole, and nothing is said.
    write(d, "few.abc", "X:1\nT:few\nM:4/4\nL:1/8\nQ:1/4=120\nP:A3B2\nK:C\nP:A\nCDEF GABc|\nP:B\nc2 B2 A2 G2|\n")
    status, said = import_abc(d, "few.abc", "few.txt")
    ours, theirs = song_steps(d, "few.txt"), reference(d, "few.abc")
    check(status == 0 and said == "" and len(ours) == 32 and same_within_a_millisecond(ours, theirs),
          "%d %r\nours %s\nabc2midi %s" % (status, said, ours, theirs))


@in_scratch
def test_a_hornpipe_swings_as_abc2midi_plays_it(d):
    write(d, "hornpipe.abc", "X:1\nT:hornpipe\nR:hornpipe\nM:C\nL:1/8\nQ:1/4=100\nK:D\n"
                             "|:AG|FAdf a2fd|edcB A2 (3Bcd|e>fg>e d<fe>c|d2f2 d2:|\n"
                             "X:2\nT:reel\nR:reel\nM:C|\nL:1/8\nK:D\n|:AG|FAdf a2fd|edcB A2 (3Bcd|d2f2 d2:|\n")
    for number in (1, 2):
        status, said = import_abc(d, "hornpipe.abc", "song.txt", "--tune", str(number))
        ours, theirs = song_steps(d, "song.txt"), reference(d, "hornpipe.abc", number)
        check(status == 0 and theirs and same_within_a_millisecond(ours, theirs),
              "X:%d: %d %r\nours %s\nabc2midi %s" % (number, status, said, ours, theirs))


@in_scratch
def test_the_files_bytes_are_escaped_in_messages(d):
    cases = [(b"\x1b", "\\x1B"), (b"\x00", "\\x00"), (b"\xc3", "\\xC3"), (b"\x9b", "\\x9B")]
    for byte, shown in cases:
        write(d, "bad.abc", b"X:1\nL:1/4\nK:C\nC D|\nE " + byte + b" F|\n")
        status, said = import_abc(d, "bad.abc", "song.txt")
        check(status == 1 and said == "zimbela: bad.abc:5: '%s' is not understood here\n" % shown,
              "%r: %d %r" % (byte, status, said))
    write(d, "voice.abc", b"X:1\nL:1/4\nV:\x1b]0;title\x07\nK:C\nC|\n")
    status, said = import_abc(d, "voice.abc", "song.txt", "--voice", "2")
    check(status == 1 and said == "zimbela: voice.abc: no voice V:2 (the tune has V:\\x1B)\n", "%d %r" % (status, said))


if __name__ == "__main__":
    run_tests(globals())
