#!/usr/bin/env python3
"""Peak memory and time of `zimbela --import` against the size of the file,
and of `zimbela --export` against how long the song plays.

Makes Standard MIDI Files of growing size (format 1, the notes spread over
16 tracks, and one file of 65535 small tracks) and ABC files (tunes of
growing size on short lines, one tune on one long line, a file of many
tunes of which the last is imported, a small tune that repeats and parts
play to a million notes, a tune of many voices, one of large chords),
imports each with the program given and with its peers, and prints the
peak resident set size (from the kernel's rusage of the child, through GNU
time) and the time of each in the same run.

    python3 bench/import_memory.py build/zimbela [--also NAME=OTHER_ZIMBELA] [--sizes 1,6,64,256]
        [--abc-sizes 1,6,20,64,256] [--export-minutes 1,10,60,540] [--exports-only] [--limit-mb N]

The exports: songs that play from a minute to nine hours (a repeat mark
played up to 32767 times) and one of three million notes, each exported
as WAV to standard output (a pipe to /dev/null) and as FLAC to a file, with
$TMPDIR a directory that does not exist (an export that needed a scratch
file would fail). The peer: sox (Debian's sox) making a WAV of the same
length to standard output.

The goal: at most 64 MB for any input, and the export's memory flat. The peers: midicsv (Debian's
midicsv), which converts the same MIDI file to text, and abc2midi (Debian's
abcmidi), which reads the same ABC tune into a MIDI file. --limit-mb runs
every program under `ulimit -v` (an older build may need gigabytes).
"""

import argparse
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time


def varlen(v):
    out = [v & 0x7F]
    v >>= 7
    while v:
        out.append(0x80 | (v & 0x7F))
        v >>= 7
    return bytes(reversed(out))


def track(events):
    body = b"".join(events) + b"\x00\xff\x2f\x00"
    return b"MTrk" + struct.pack(">I", len(body)) + body


def write_midi(path, megabytes, tracks=16):
    """About `megabytes` of notes: each note is 7 bytes (on and off with
    running status), spread over the tracks, a little melody in each."""
    notes_per_track = max(1, megabytes * 1_000_000 // 7 // tracks)
    with open(path, "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 1, tracks, 480))
        for t in range(tracks):
            key = 48 + t
            # A note-on, then a note-on of velocity 0 after 60 ticks (running
            # status): 7 bytes. Written a block at a time, so that this
            # script stays small beside the programs it measures.
            pattern = b"".join(b"\x00" + bytes([0x90, key + (i * 7) % 24, 64]) + varlen(60) + bytes([key + (i * 7) % 24, 0])
                               for i in range(24))
            f.write(b"MTrk" + struct.pack(">I", notes_per_track * 7 + 4))
            full, rest = divmod(notes_per_track, 24)
            block = pattern * 4096
            for _ in range(full // 4096):
                f.write(block)
            f.write(pattern * (full % 4096) + pattern[:rest * 7])
            f.write(b"\x00\xff\x2f\x00")
    return notes_per_track * tracks


def write_many_tracks(path, tracks=65535):
    with open(path, "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 1, tracks, 480))
        for t in range(tracks):
            k = 40 + t % 60
            f.write(track([b"\x00" + bytes([0x90 | (t % 16), k, 64]), varlen(120 + t % 50) + bytes([0x80 | (t % 16), k, 0])]))
    return tracks


ABC_HEAD = "X:1\nT:%s\nM:4/4\nL:1/8\nQ:1/4=120\n"
# Eight bars of eight eighths: notes, a chord, a broken rhythm, a triplet,
# decorations, a chord symbol, accidentals, a tie; 43 notes as played.
ABC_BARS = ('"C"C2 DE !p!F>G AB | [CEG]2 ^c/d/e (3fga b2 | =c2 BA GF ED | C8 |'
            ' "G"G,2 A,B, CD EF | .G2 ~A2 B2 c2 | dcBA GFED | C4- C4 |')
ABC_BARS_NOTES = 43


def write_abc(path, megabytes, per_line=1):
    """About `megabytes` of one tune: the eight bars again and again, on
    lines of `per_line` times eight bars (0: all on one line)."""
    with open(path, "w") as f:
        f.write(ABC_HEAD % "notes" + "K:D\n")
        line = (ABC_BARS + " ") * max(per_line, 1) + ("" if per_line == 0 else "\n")
        count = max(1, int(megabytes * 1_000_000) // len(line))
        block = line * 1000
        for _ in range(count // 1000):
            f.write(block)
        f.write(line * (count % 1000) + "|]\n")
    return count * max(per_line, 1) * ABC_BARS_NOTES


def write_abc_tunes(path, tunes=200000):
    """Many small tunes of 12 notes; the import takes the last (--tune)."""
    with open(path, "w") as f:
        for x in range(1, tunes + 1):
            f.write("X:%d\nT:tune %d\nM:2/4\nL:1/8\nK:G\nGABc dedB|d2 g2 f2 e2|]\n\n" % (x, x))
    return 12


def write_abc_parts(path, order="(((AB)10)10)50"):
    """A kilobyte that the header's order of parts and the repeats in them
    play as 1.7 million notes (a million are worked out)."""
    with open(path, "w") as f:
        bars = ABC_BARS[:-1]  # the repeat's end closes the last bar
        f.write(ABC_HEAD % "parts" + "P:" + order + "\nK:C\nP:A\n|:" + bars + ":|\n|:" + bars + ":|\nP:B\n|:" + bars +
                ":|\n|:" + bars + "|[1 C8 :|[2 c8 |]\n")
    return 5000 * (4 * ABC_BARS_NOTES + 4 * ABC_BARS_NOTES + 2)


def write_abc_voices(path, megabytes, voices=16):
    """A tune of many voices, each line of music in the next one."""
    with open(path, "w") as f:
        f.write(ABC_HEAD % "voices" + "".join("V:%d\n" % v for v in range(1, voices + 1)) + "K:C\n")
        block = "".join("[V:%d] %s\n" % (v, ABC_BARS) for v in range(1, voices + 1))
        count = max(1, megabytes * 1_000_000 // len(block))
        for _ in range(count):
            f.write(block)
    return count * ABC_BARS_NOTES


def write_abc_chords(path, megabytes):
    """A tune of chords of 48 tones each."""
    chord = "[" + "".join("CDEFGAB"[k % 7] + "'" * (k // 7) for k in range(48)) + "]2 "
    with open(path, "w") as f:
        f.write(ABC_HEAD % "chords" + "K:C\n")
        line = chord * 4 + "|\n"
        count = max(1, megabytes * 1_000_000 // len(line))
        for _ in range(count):
            f.write(line)
    return count * 4


TIME = shutil.which("time") or "/usr/bin/time"


def peak_rss_kb(argv, cwd, limit_mb=None):
    """Runs argv; returns (exit status, peak RSS in kB, seconds, standard
    error). GNU time measures the program: a child forked from this script
    would count the script's own memory as its peak."""
    if not os.path.exists(TIME):
        sys.exit("GNU time (Debian's time) is needed to measure the program alone")
    start = time.monotonic()
    report = os.path.join(cwd, ".peak")
    if limit_mb:
        argv = ["sh", "-c", 'ulimit -v %d && exec "$@"' % (limit_mb * 1024), "sh"] + argv
    argv = [TIME, "-o", report, "-f", "%M"] + argv
    result = subprocess.run(argv, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    seconds = time.monotonic() - start
    kb = int(open(report).read().split()[-1])
    return result.returncode, kb, seconds, result.stderr.decode(errors="replace").strip()


def print_table(cases, programs, work, limit_mb, peer_name, peer):
    """One line a file: its size and notes (as played), then each
    program's peak MB and seconds."""
    header = "%-22s %10s %10s" % ("file", "size MB", "notes")
    for name, _ in programs:
        header += " %26s" % (name + " peak MB / s")
    if peer:
        header += " %22s" % (peer_name + " peak MB / s")
    print(header)
    for case in cases:
        label, path, notes = case[:3]
        tune = case[3] if len(case) > 3 else None
        line = "%-22s %10.1f %10d" % (label, os.path.getsize(path) / 1e6, notes)
        for name, program in programs:
            song = os.path.join(work, "song.txt")
            argv = [program, "--import", path, song] + (["--tune", str(tune)] if tune else [])
            status, kb, seconds, err = peak_rss_kb(argv, work, limit_mb)
            shown = "%.1f / %.2f" % (kb / 1024, seconds) if status == 0 else "status %d" % status
            line += " %26s" % shown
            if status != 0 and err:
                print("   %s: %s" % (name, err.splitlines()[-1][:100]), file=sys.stderr)
        if peer:
            status, kb, seconds, err = peak_rss_kb(peer(path, tune), work, limit_mb)
            line += " %22s" % ("%.1f / %.2f" % (kb / 1024, seconds) if status == 0 else "status %d" % status)
            if status != 0 and err:
                print("   %s: %s" % (peer_name, err.splitlines()[-1][:100]), file=sys.stderr)
        print(line, flush=True)


def export_cases(work, minutes):
    """(label, song file, seconds it plays, sample rate): one note and a
    rest of half a second each, played again by a repeat mark; and 100
    phrases of 30 notes of 10 ms, each played 1000 times (at 8 kHz, to keep
    the render short)."""
    cases = []
    for m in minutes:
        path = os.path.join(work, "plays-%d-min.txt" % m)
        with open(path, "w") as f:
            f.write(" 69 500 0 500 -%d 2\n" % (m * 60))
        cases.append(("%d min" % m, path, m * 60, 48000))
    path = os.path.join(work, "three-million.txt")
    with open(path, "w") as f:
        for _ in range(100):
            f.write(" " + " ".join("%d 10" % (60 + k % 12) for k in range(30)) + " -1000 30\n")
    cases.append(("3 000 000 notes", path, 100 * 30 * 1000 * 10 // 1000, 8000))
    return cases


def print_export_table(cases, programs, work, limit_mb):
    """One line a song: how long it plays, then each program's peak MB and
    seconds for WAV to a pipe and FLAC to a file, and the peer's for the
    same length of WAV to a pipe."""
    sox = shutil.which("sox")
    header = "%-16s %8s" % ("song", "seconds")
    for name, _ in programs:
        header += " %24s %24s" % (name + " WAV pipe MB / s", name + " FLAC MB / s")
    if sox:
        header += " %20s" % "sox WAV pipe MB / s"
    print(header)
    for label, song, seconds, rate in cases:
        line = "%-16s %8d" % (label, seconds)
        for name, program in programs:
            for target in ("-", os.path.join(work, "out.flac")):
                argv = ["env", "TMPDIR=" + os.path.join(work, "no-such-directory"), program, "--export", target, song,
                        "--rate", str(rate)]
                status, kb, took, err = peak_rss_kb(argv, work, limit_mb)
                line += " %24s" % ("%.1f / %.2f" % (kb / 1024, took) if status == 0 else "status %d" % status)
                if status != 0 and err:
                    print("   %s: %s" % (name, err.splitlines()[-1][:100]), file=sys.stderr)
            if os.path.exists(os.path.join(work, "out.flac")):
                os.unlink(os.path.join(work, "out.flac"))
        if sox:
            argv = [sox, "-n", "-r", str(rate), "-b", "16", "-c", "1", "-t", "wav", "-", "synth", str(seconds),
                    "square", "440", "vol", "0.2"]
            status, kb, took, err = peak_rss_kb(argv, work, limit_mb)
            line += " %20s" % ("%.1f / %.2f" % (kb / 1024, took) if status == 0 else "status %d" % status)
        print(line, flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("zimbela")
    parser.add_argument("--also", action="append", default=[], help="NAME=PATH: another zimbela to compare (an older build)")
    parser.add_argument("--sizes", default="1,6,16,64,256")
    parser.add_argument("--abc-sizes", default="1,6,20,64,256")
    parser.add_argument("--exports-only", action="store_true", help="measure the exports alone")
    parser.add_argument("--export-minutes", default="1,10,60,540",
                        type=lambda text: [int(m) for m in text.split(",")])
    parser.add_argument("--limit-mb", type=int, help="run every program under ulimit -v")
    args = parser.parse_args()
    programs = [("zimbela", os.path.abspath(args.zimbela))] + [
        ("zimbela %s" % a.split("=", 1)[0], os.path.abspath(a.split("=", 1)[1])) for a in args.also]
    midicsv = shutil.which("midicsv")
    abc2midi = shutil.which("abc2midi")

    work = tempfile.mkdtemp(prefix="zimbela-import-memory-")
    try:
        if args.exports_only:
            print_export_table(export_cases(work, args.export_minutes), programs, work, args.limit_mb)
            return
        cases = []
        for mb in [int(s) for s in args.sizes.split(",")]:
            path = os.path.join(work, "notes-%d.mid" % mb)
            notes = write_midi(path, mb)
            cases.append(("%d MB, 16 tracks" % mb, path, notes))
        path = os.path.join(work, "tracks-65535.mid")
        cases.append(("65535 tracks", path, write_many_tracks(path)))

        print_table(cases, programs, work, args.limit_mb, "midicsv", midicsv and (lambda path, tune: [midicsv, path, os.devnull]))

        cases = []
        for mb in [int(s) for s in args.abc_sizes.split(",")]:
            path = os.path.join(work, "tune-%d.abc" % mb)
            cases.append(("%d MB tune" % mb, path, write_abc(path, mb)))
        path = os.path.join(work, "line.abc")
        cases.append(("16 MB on one line", path, write_abc(path, 16, per_line=0)))
        path = os.path.join(work, "tunes.abc")
        cases.append(("200000 tunes, last", path, write_abc_tunes(path), 200000))
        path = os.path.join(work, "parts.abc")
        cases.append(("parts and repeats", path, write_abc_parts(path)))
        path = os.path.join(work, "voices.abc")
        cases.append(("16 MB, 16 voices", path, write_abc_voices(path, 16)))
        path = os.path.join(work, "chords.abc")
        cases.append(("16 MB, 48-note chords", path, write_abc_chords(path, 16)))
        print()
        print_table(cases, programs, work, args.limit_mb, "abc2midi",
                    abc2midi and (lambda path, tune: [abc2midi, path, str(tune or 1), "-o", os.path.join(work, "peer.mid"),
                                                      "-silent"]))
        print()
        print_export_table(export_cases(work, args.export_minutes), programs, work, args.limit_mb)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
