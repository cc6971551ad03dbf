"""The command line of the real program: --help and --version, usage errors
(exit 2) and file errors (exit 1) with one line on standard error and no
file left behind, --export checked with sox and mido, --import and the
round trip. Run with /usr/bin/python3 (mido is Debian's python3-mido)."""

import os
import subprocess
import sys

import mido

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from program_environment import Scratch, environment  # noqa: E402
from sound_analysis import compare, expected_events, find_notes  # noqa: E402
from zimbela_e2e import check, run_tests  # noqa: E402

# The program and its environment, set by in_scratch for run().
ZIMBELA = None
ENV = None

# A B C, a repeat mark (twice, span 3), D, over two measures of the file.
WORKED_EXAMPLE = "  69 240 71 240 72 240\n  -2 3 74 240\n"
# Rests at the start, between and at the end; a zero-length note; a repeat.
SONG = "  0 120 60 480 62 240 67 0\n  64 240 -3 2 0 480 72 960\n  0 240\n"
# The same without the zero-length note, which no recording can show.
HEARD_SONG = "  0 120 60 480 62 240 67 240\n  64 240 -3 2 0 480 72 960\n  0 240\n"


def run(args, cwd, stdout=subprocess.PIPE):
    return subprocess.run([ZIMBELA] + args, cwd=cwd, stdout=stdout, stderr=subprocess.PIPE, env=ENV, timeout=60)


def song_notes(text):
    numbers = [int(v) for v in text.split()]
    return list(zip(numbers[0::2], numbers[1::2]))


def unrolled(notes):
    """(pitch, ms) as play sounds them, repeats unrolled; rests pitch 0."""
    out, position, counter = [], 0, 0
    while position < len(notes):
        pitch, length = notes[position]
        if pitch < -1:
            if counter == 0:
                counter = pitch
            counter += 1
            position = position + 1 if counter == 0 else position - length
            pitch, length = notes[position]
        out.append((pitch, length))
        position += 1
    return out


def in_scratch(test):
    """test(d) in the work directory d of a Scratch of its own, the program
    run with that scratch's environment."""
    def wrapper(programs):
        global ZIMBELA, ENV
        with Scratch("zimbela-cli-") as scratch:
            ZIMBELA = os.path.abspath(programs.zimbela)
            ENV = environment(scratch)
            test(scratch.work)
    wrapper.__name__ = test.__name__
    return wrapper


def write(d, name, text, mode="w"):
    with open(os.path.join(d, name), mode) as f:
        f.write(text)


def read(d, name, mode="r"):
    with open(os.path.join(d, name), mode) as f:
        return f.read()


def one_line_error(result, status, *words):
    err = result.stderr.decode()
    check(result.returncode == status, "exit %d, expected %d; stderr %r" % (result.returncode, status, err))
    check(err.count("\n") == 1 and err.endswith("\n"), "not one line on stderr: %r" % err)
    for w in words:
        check(w in err, "%r not in the message %r" % (w, err))
    check(result.stdout == b"", "output on stdout: %r" % result.stdout[:100])


def midi_notes(path):
    """(start ms, length ms, note) of every note, read by mido in ticks."""
    f = mido.MidiFile(path)
    notes, t, sounding = [], 0, {}
    for msg in mido.merge_tracks(f.tracks):
        t += msg.time
        if msg.type == "note_on" and msg.velocity > 0:
            sounding[msg.note] = t
        elif msg.type in ("note_off", "note_on"):
            start = sounding.pop(msg.note)
            notes.append((start, t - start, msg.note))
    return f, notes, t


@in_scratch
def test_help_and_version(d):
    for args in (["--help"], ["-h"]):
        r = run(args, d)
        check(r.returncode == 0 and r.stderr == b"", "help: exit %d %r" % (r.returncode, r.stderr))
        text = r.stdout.decode()
        for option in ("--export FILE [SONG]", "--import FILE.mid|FILE.abc [SONG]", "--measure MS", "--rate HZ",
                       "--tune N", ".musicxml", ".mxl", ".abc", "--version"):
            check(option in text, "%s missing from the help" % option)
    for args in (["--version"], ["-V"]):
        r = run(args, d)
        check(r.returncode == 0 and r.stdout.startswith(b"zimbela ") and r.stdout.count(b"\n") == 1,
              "version: %r" % r.stdout)
    check(os.listdir(d) == [], "files left: %s" % os.listdir(d))


@in_scratch
def test_usage_errors_exit_2(d):
    write(d, "ZIMBELA.TXT", WORKED_EXAMPLE)
    cases = [
        (["--bogus"], "--bogus"),
        (["-x"], "-x"),
        (["--export"], "--export"),
        (["--import"], "--import"),
        (["--export", "a.wav", "--import", "b.mid"], "--import"),
        (["--export", "a.wav", "one.txt", "two.txt"], "two.txt"),
        (["one.txt", "two.txt"], "two.txt"),
        (["--export", ""], "--export: the file name is empty"),
        (["--import", ""], "--import: the file name is empty"),
        (["--rate", "44100", "--export", "a.mid"], "--rate"),
        (["--measure", "0", "--export", "a.mid"], "--measure 0"),
        (["--measure", "3841", "--export", "a.mid"], "--measure 3841"),
        (["--measure", "12x", "--export", "a.mid"], "--measure 12x"),
        (["--rate", "1000", "--export", "a.wav"], "--rate 1000"),
        (["--measure", "960"], "--measure"),
        (["--rate", "44100", "--import", "a.mid"], "--rate"),
        (["--tune", "2", "--import", "a.mid"], "--tune"),
        (["--tune", "2", "--export", "a.abc"], "--tune"),
        (["--tune", "0", "--import", "a.abc"], "--tune 0"),
        (["--tune", "x", "--import", "a.abc"], "--tune x"),
    ]
    for args, word in cases:
        one_line_error(run(args, d), 2, word, "--help")
    check(sorted(os.listdir(d)) == ["ZIMBELA.TXT"], "files left: %s" % os.listdir(d))


@in_scratch
def test_file_errors_exit_1_and_leave_nothing(d):
    write(d, "ZIMBELA.TXT", WORKED_EXAMPLE)
    write(d, "bad.txt", "60 480 sixty\n")
    write(d, "empty.txt", "")
    write(d, "keep.wav", "old bytes")
    os.mkdir(os.path.join(d, "dir.wav"))
    cases = [
        (["--export", "a.wav", "missing.txt"], ["missing.txt", "No such file"]),
        (["--export", "a.wav", "bad.txt"], ["bad.txt", "not a song file"]),
        (["--export", "a.mid", "empty.txt"], ["empty.txt", "no notes"]),
        (["--export", "a.wav", "dir.wav"], ["dir.wav", "directory"]),
        (["--export", "a.mp3"], ["a.mp3", "extension", ".musicxml", ".abc"]),
        (["--export", "noextension"], ["noextension", "extension"]),
        (["--export", "dir.wav"], ["dir.wav", "directory"]),
        (["--export", "ZIMBELA.TXT/a.wav"], ["ZIMBELA.TXT/a.wav", "Not a directory"]),
        (["--export", "nowhere/a.wav"], ["nowhere/a.wav", "No such file"]),
        (["--export", "keep.wav", "bad.txt"], ["bad.txt"]),
        # Twenty-seven hours of repeats: refused before anything is written.
        (["--export", "long.wav", "long.txt"], ["long.txt", "too long"]),
    ]
    write(d, "long.txt", " 69 3000 -32768 1\n")
    before = sorted(os.listdir(d))
    for args, words in cases:
        one_line_error(run(args, d), 1, *words)
        check(sorted(os.listdir(d)) == before, "after %s: %s" % (args, sorted(os.listdir(d))))
    check(read(d, "keep.wav") == "old bytes", "keep.wav changed")


@in_scratch
def test_names_and_snippets_in_messages_are_escaped(d):
    """A name or a line of a file that holds control bytes or bytes that are
    no UTF-8 is shown with them as \\xNN: nothing reaches the terminal raw,
    and a NUL does not cut the line."""
    clear = "a\x1b[2Jb"
    write(d, "tune.abc", b"X:1\nK:C\n\x00\x1bc\xc3\n", "wb")
    cases = [
        (["--export", "a.wav", clear + ".txt"], 1, "a\\x1B[2Jb.txt: No such file"),
        (["--export", clear + ".wav", "missing.txt"], 1, "missing.txt"),
        (["--play", clear], 1, "a\\x1B[2Jb: No such file"),
        (["--bogus" + clear], 2, "--bogusa\\x1B[2Jb"),
        (["--import", "tune.abc", "song.txt"], 1, "\\x00"),
    ]
    for args, status, shown in cases:
        result = run(args, d)
        err = result.stderr.decode("utf-8", "replace")
        check(result.returncode == status, "%s: exit %d; stderr %r" % (args, result.returncode, err))
        check(err.count("\n") == 1 and err.endswith("\n"), "%s: not one line: %r" % (args, err))
        check(not any(c < 0x20 and c != 0x0A or c == 0x7F for c in result.stderr), "%s: raw control bytes in %r" % (args, err))
        check(shown in err, "%s: %r not in %r" % (args, shown, err))


@in_scratch
def test_export_wav_checked_with_sox(d):
    write(d, "ZIMBELA.TXT", HEARD_SONG)
    r = run(["--export", "song.wav"], d)
    check(r.returncode == 0 and r.stderr == b"", "export: %d %r" % (r.returncode, r.stderr))
    total_ms = sum(ms for _, ms in unrolled(song_notes(HEARD_SONG)))
    info = lambda opt: subprocess.run(["soxi", opt, "song.wav"], cwd=d, capture_output=True, text=True).stdout.strip()
    check(info("-r") == "48000" and info("-c") == "1" and info("-b") == "16", "format: %s %s %s" % (info("-r"), info("-c"), info("-b")))
    check(info("-s") == str(total_ms * 48), "%s samples, expected %d" % (info("-s"), total_ms * 48))
    raw = subprocess.run(["sox", "song.wav", "-t", "raw", "-e", "signed", "-b", "16", "-"], cwd=d, capture_output=True).stdout
    import array
    samples = array.array("h")
    samples.frombytes(raw)
    x = [s / 32768.0 for s in samples]
    found, level = find_notes(x, 48000)
    problems, errors, end_error = compare(found, expected_events(song_notes(HEARD_SONG)), 48000)
    check(not problems, "; ".join(problems))
    # The analysis places an onset after a rest where the wave first reaches
    # half its level, a few samples into the band-limited edge; the samples
    # themselves are checked exactly by the unit tests.
    check(max(abs(e) for e in errors) < 0.25, "onsets off by up to %.3f ms" % max(abs(e) for e in errors))
    # The leading and trailing rests are silence in the file.
    check(max(abs(v) for v in x[:120 * 48 - 20]) < 1e-3, "the leading rest is not silent")
    check(max(abs(v) for v in x[-240 * 48 + 20:]) < 1e-3, "the trailing rest is not silent")


@in_scratch
def test_worked_example_plays_a_b_c_a_b_c_d(d):
    write(d, "tune.txt", WORKED_EXAMPLE)
    with open(os.path.join(d, "out.wav"), "wb") as out:
        r = run(["--export", "-", "tune.txt"], d, stdout=out)
    check(r.returncode == 0, "export to stdout: %d %r" % (r.returncode, r.stderr))
    raw = subprocess.run(["sox", "out.wav", "-t", "raw", "-e", "signed", "-b", "16", "-"], cwd=d, capture_output=True).stdout
    import array
    samples = array.array("h")
    samples.frombytes(raw)
    found, _ = find_notes([s / 32768.0 for s in samples], 48000)
    heard = [round(n["hz"]) for n in found]
    check(heard == [440, 494, 523, 440, 494, 523, 587], "heard %s" % heard)
    check(len(samples) == 7 * 240 * 48, "%d samples" % len(samples))
    check(sorted(os.listdir(d)) == ["out.wav", "tune.txt"], "files: %s" % os.listdir(d))


@in_scratch
def test_export_midi_checked_with_mido(d):
    write(d, "ZIMBELA.TXT", SONG)
    for measure, signature in ((None, (4, 4)), ("1440", (3, 4)), ("720", (3, 8)), ("1000", (2, 4))):
        args = ["--export", "song.mid"] + (["--measure", measure] if measure else [])
        r = run(args, d)
        check(r.returncode == 0 and r.stderr == b"", "export: %d %r" % (r.returncode, r.stderr))
        f, notes, end = midi_notes(os.path.join(d, "song.mid"))
        check(f.type == 0 and len(f.tracks) == 1 and f.ticks_per_beat == 480, "header %d %d %d" % (f.type, len(f.tracks), f.ticks_per_beat))
        msgs = list(f.tracks[0])
        tempos = [m.tempo for m in msgs if m.type == "set_tempo"]
        programs = [(m.channel, m.program) for m in msgs if m.type == "program_change"]
        sigs = [(m.numerator, m.denominator) for m in msgs if m.type == "time_signature"]
        channels = {m.channel for m in msgs if m.type in ("note_on", "note_off")}
        check(tempos == [480000] and programs == [(0, 80)] and channels == {0}, "%s %s %s" % (tempos, programs, channels))
        check(sigs == [signature], "measure %s: time signature %s, expected %s" % (measure, sigs, signature))
        expected, t = [], 0
        for pitch, ms in unrolled(song_notes(SONG)):
            if pitch and ms:
                expected.append((t, ms, pitch))
            t += ms
        check(notes == expected, "notes %s\nexpected %s" % (notes, expected))
        check(end == t, "the track ends at %d, the song at %d" % (end, t))


@in_scratch
def test_import_round_trip_gives_the_notes_as_played(d):
    write(d, "ZIMBELA.TXT", SONG)
    check(run(["--export", "song.mid"], d).returncode == 0, "export failed")
    write(d, "ZIMBELA.TXT", WORKED_EXAMPLE)
    r = run(["--import", "song.mid"], d)
    check(r.returncode == 0 and r.stderr == b"", "import: %d %r" % (r.returncode, r.stderr))
    # Zero-length notes are not heard, so not in the MIDI file.
    expected = [(p, ms) for p, ms in unrolled(song_notes(SONG)) if ms]
    check(song_notes(read(d, "ZIMBELA.TXT")) == expected, "imported %s\nexpected %s" % (read(d, "ZIMBELA.TXT"), expected))
    check(read(d, "ZIMBELA.BAK") == WORKED_EXAMPLE, "the backup is not the old file")
    # Into another song file, with its own backup name and the measure's lines.
    write(d, "tune.txt", "  60 480\n")
    r = run(["--import", "song.mid", "tune.txt", "--measure", "480"], d)
    check(r.returncode == 0, "import into tune.txt: %r" % r.stderr)
    check(read(d, "tune.bak") == "  60 480\n", "tune.bak")
    lines = read(d, "tune.txt").splitlines()
    check(song_notes(read(d, "tune.txt")) == expected and len(lines) > 5, "tune.txt %r" % lines)


@in_scratch
def test_import_of_a_multitrack_file_made_by_mido(d):
    # Format 1: the tempo map in track 0, a bass under a melody with a gap,
    # running status on write, velocity-0 note-offs, drums on channel 10.
    f = mido.MidiFile(type=1, ticks_per_beat=480)
    conductor = mido.MidiTrack([mido.MetaMessage("set_tempo", tempo=500000, time=0),
                                mido.MetaMessage("set_tempo", tempo=1000000, time=960)])
    melody = mido.MidiTrack([mido.Message("note_on", note=72, velocity=90, time=0),
                             mido.Message("note_on", note=72, velocity=0, time=480),
                             mido.Message("note_on", note=76, velocity=90, time=240),
                             mido.Message("note_on", note=76, velocity=0, time=480),
                             mido.Message("note_on", note=79, velocity=90, time=0),
                             mido.Message("note_on", note=79, velocity=0, time=480)])
    bass = mido.MidiTrack([mido.Message("note_on", note=48, velocity=80, time=0),
                           mido.Message("note_off", note=48, time=2400)])
    drums = mido.MidiTrack([mido.Message("note_on", channel=9, note=100, velocity=80, time=0),
                            mido.Message("note_off", channel=9, note=100, time=2400)])
    f.tracks += [conductor, melody, bass, drums]
    f.save(os.path.join(d, "multi.mid"))
    r = run(["--import", "multi.mid"], d)
    check(r.returncode == 0, "import: %r" % r.stderr)
    # 500 ms a quarter up to tick 960, then 1000 ms: 72 0-500, the bass in
    # the gap 500-750, 76 750-1000 and on to tick 1200 (1500 ms), 79 to 2500,
    # the bass again to the end (tick 2400 = 4000 ms).
    expected = [(72, 500), (48, 250), (76, 750), (79, 1000), (48, 1500)]
    check(song_notes(read(d, "ZIMBELA.TXT")) == expected, "imported %r" % read(d, "ZIMBELA.TXT"))


@in_scratch
def test_import_failures_leave_the_song_untouched(d):
    write(d, "ZIMBELA.TXT", WORKED_EXAMPLE)
    write(d, "text.mid", WORKED_EXAMPLE)
    write(d, "cut.mid", b"MThd\x00\x00\x00\x06\x00\x00\x00\x01\x03\xe8MTrk\x00\x00\x00\x20\x00\x90", "wb")
    silent = mido.MidiFile(type=0)
    silent.tracks.append(mido.MidiTrack([mido.MetaMessage("track_name", name="nothing", time=0)]))
    silent.save(os.path.join(d, "silent.mid"))
    cases = [
        ("missing.mid", "No such file"),
        ("text.mid", "not a MIDI file"),
        ("cut.mid", "bad MIDI file"),
        ("silent.mid", "no notes"),
    ]
    before = sorted(os.listdir(d))
    for name, words in cases:
        one_line_error(run(["--import", name], d), 1, name, words)
        check(read(d, "ZIMBELA.TXT") == WORKED_EXAMPLE, "%s changed the song" % name)
        check(sorted(os.listdir(d)) == before, "after %s: %s" % (name, os.listdir(d)))


@in_scratch
def test_import_over_a_song_whose_backup_name_is_a_directory(d):
    """The song is imported all the same; one line says that no backup was
    made, and the directory is left as it was."""
    write(d, "ZIMBELA.TXT", WORKED_EXAMPLE)
    write(d, "tune.abc", "X:1\nL:1/4\nK:C\nCDEF|\n")
    os.mkdir(os.path.join(d, "ZIMBELA.BAK"))
    result = run(["--import", "tune.abc"], d)
    check(result.returncode == 0, "exit %d: %r" % (result.returncode, result.stderr))
    check(result.stderr == b"zimbela: ZIMBELA.BAK: no backup made: is a directory\n", "said %r" % result.stderr)
    check([p for p, _ in song_notes(read(d, "ZIMBELA.TXT"))] == [60, 62, 64, 65], read(d, "ZIMBELA.TXT"))
    check(os.listdir(os.path.join(d, "ZIMBELA.BAK")) == [], "the directory changed")
    check(sorted(os.listdir(d)) == ["ZIMBELA.BAK", "ZIMBELA.TXT", "tune.abc"], "files: %s" % os.listdir(d))


@in_scratch
def test_import_of_more_than_6000_notes_keeps_the_first(d):
    f = mido.MidiFile(type=0, ticks_per_beat=1000)
    track = mido.MidiTrack([mido.MetaMessage("set_tempo", tempo=1000000, time=0)])
    for i in range(6500):
        track.append(mido.Message("note_on", note=60 + i % 5, velocity=64, time=0))
        track.append(mido.Message("note_off", note=60 + i % 5, time=50))
    f.tracks.append(track)
    f.save(os.path.join(d, "many.mid"))
    r = run(["--import", "many.mid"], d)
    err = r.stderr.decode()
    check(r.returncode == 0 and err.count("\n") == 1 and "6500" in err and "6000" in err, "%d %r" % (r.returncode, err))
    notes = song_notes(read(d, "ZIMBELA.TXT"))
    check(notes == [(60 + i % 5, 50) for i in range(6000)], "%d notes imported" % len(notes))


if __name__ == "__main__":
    run_tests(globals())
