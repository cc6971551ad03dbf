#!/usr/bin/env python3
"""Peak memory of `zimbela --import` against the size of the MIDI file.

Makes Standard MIDI Files of growing size (format 1, the notes spread over
16 tracks, and one file of 65535 small tracks), imports each with the
program given and with its peers, and prints the peak resident set size
(VmHWM, from the kernel's rusage of the child) of each in the same run.

    python3 bench/import_memory.py build/zimbela [--also NAME=OTHER_ZIMBELA] [--sizes 1,6,64,256]

The goal: at most 64 MB for any input. midicsv (Debian's midicsv), which
converts the same file to text, is the peer.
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


TIME = shutil.which("time") or "/usr/bin/time"


def peak_rss_kb(argv, cwd):
    """Runs argv; returns (exit status, peak RSS in kB, seconds, standard
    error). GNU time measures the program: a child forked from this script
    would count the script's own memory as its peak."""
    if not os.path.exists(TIME):
        sys.exit("GNU time (Debian's time) is needed to measure the program alone")
    start = time.monotonic()
    report = os.path.join(cwd, ".peak")
    argv = [TIME, "-o", report, "-f", "%M"] + argv
    result = subprocess.run(argv, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    seconds = time.monotonic() - start
    kb = int(open(report).read().split()[-1])
    return result.returncode, kb, seconds, result.stderr.decode(errors="replace").strip()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("zimbela")
    parser.add_argument("--also", action="append", default=[], help="NAME=PATH: another zimbela to compare (an older build)")
    parser.add_argument("--sizes", default="1,6,16,64,256")
    args = parser.parse_args()
    programs = [("zimbela", os.path.abspath(args.zimbela))] + [
        ("zimbela %s" % a.split("=", 1)[0], os.path.abspath(a.split("=", 1)[1])) for a in args.also]
    midicsv = shutil.which("midicsv")

    work = tempfile.mkdtemp(prefix="zimbela-import-memory-")
    try:
        cases = []
        for mb in [int(s) for s in args.sizes.split(",")]:
            path = os.path.join(work, "notes-%d.mid" % mb)
            notes = write_midi(path, mb)
            cases.append(("%d MB, 16 tracks" % mb, path, notes))
        path = os.path.join(work, "tracks-65535.mid")
        cases.append(("65535 tracks", path, write_many_tracks(path)))

        header = "%-18s %10s %10s" % ("file", "size MB", "notes")
        for name, _ in programs:
            header += " %26s" % (name + " peak MB / s")
        if midicsv:
            header += " %22s" % "midicsv peak MB / s"
        print(header)
        for label, path, notes in cases:
            line = "%-18s %10.1f %10d" % (label, os.path.getsize(path) / 1e6, notes)
            for name, program in programs:
                song = os.path.join(work, "song.txt")
                status, kb, seconds, err = peak_rss_kb([program, "--import", path, song], work)
                shown = "%.1f / %.2f" % (kb / 1024, seconds) if status == 0 else "status %d" % status
                line += " %26s" % shown
                if status != 0 and err:
                    print("   %s: %s" % (name, err.splitlines()[-1][:100]), file=sys.stderr)
            if midicsv:
                status, kb, seconds, _ = peak_rss_kb([midicsv, path, os.devnull], work)
                line += " %22s" % ("%.1f / %.2f" % (kb / 1024, seconds) if status == 0 else "status %d" % status)
            print(line, flush=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
