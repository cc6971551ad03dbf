#!/bin/sh
# The export and import of a 6000-note song (about 40 minutes of music) in
# every format, each beside a peer in the same run: sox writing a square
# wave as long as the song (WAV, FLAC, Ogg), csvmidi writing its notes as
# MIDI, MuseScore 3 importing our MusicXML and .mxl, abc2midi turning our
# ABC into MIDI, mido and abc2midi reading what our imports read. Each time
# is the median of three runs. Usage: transfer_peers.sh BUILD
set -e
build=$(cd "$1" && pwd)
dir=$(mktemp -d "${TMPDIR:-/tmp}/zimbela-bench-XXXXXX")
trap 'rm -rf "$dir"' EXIT
cd "$dir"
mkdir -p home/run && chmod 700 home/run
/usr/bin/python3 - "$build/zimbela" <<'PY'
import os, statistics, subprocess, sys, time

zimbela = sys.argv[1]
lengths = [120, 240, 360, 480, 960, 240]
with open("ZIMBELA.TXT", "w") as f:
    f.write(" ".join("%d %d" % (0 if i % 11 == 10 else 48 + (i * 7) % 36, lengths[i % 6]) for i in range(6000)) + "\n")
home = os.path.abspath("home")
env = {"PATH": "/usr/bin:/bin", "HOME": home, "XDG_CONFIG_HOME": home + "/config", "XDG_DATA_HOME": home + "/data",
       "XDG_CACHE_HOME": home + "/cache", "XDG_RUNTIME_DIR": home + "/run", "QT_QPA_PLATFORM": "offscreen",
       "LC_ALL": "C.UTF-8", "LANG": "C.UTF-8", "TMPDIR": os.getcwd()}


def timed(command, rounds=3):
    times = []
    for _ in range(rounds):
        t = time.perf_counter()
        subprocess.run(command, env=env, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        times.append(time.perf_counter() - t)
    return statistics.median(times) * 1000


for extension in ("mid", "abc", "musicxml", "mxl"):
    subprocess.run([zimbela, "--export", "song." + extension], check=True)
import mido
seconds = mido.MidiFile("song.mid").length
# The song's notes as csvmidi's input, the MIDI file as it would write it.
with open("song.csv", "w") as f:
    subprocess.run(["midicsv", "song.mid"], stdout=f, check=True)

rows = [
    ("--export song.wav", [zimbela, "--export", "song.wav"],
     "sox synth square, same length, WAV", ["sox", "-n", "-r", "48000", "-b", "16", "-c", "1", "peer.wav", "synth",
                                             "%.3f" % seconds, "square", "440", "vol", "0.2"]),
    ("--export song.flac", [zimbela, "--export", "song.flac"],
     "sox synth square, same length, FLAC", ["sox", "-n", "-r", "48000", "-b", "16", "-c", "1", "peer.flac", "synth",
                                              "%.3f" % seconds, "square", "440", "vol", "0.2"]),
    ("--export song.ogg", [zimbela, "--export", "song.ogg"],
     "sox synth square, same length, Ogg", ["sox", "-n", "-r", "48000", "-c", "1", "peer.ogg", "synth",
                                             "%.3f" % seconds, "square", "440", "vol", "0.2"]),
    ("--export song.mid", [zimbela, "--export", "song.mid"],
     "csvmidi writing the same notes", ["csvmidi", "song.csv", "peer.mid"]),
    ("--export song.musicxml", [zimbela, "--export", "song.musicxml"],
     "MuseScore 3 importing it", ["mscore3", "-o", "peer.mscx", "song.musicxml"]),
    ("--export song.mxl", [zimbela, "--export", "song.mxl"],
     "MuseScore 3 importing it", ["mscore3", "-o", "peer2.mscx", "song.mxl"]),
    ("--export song.abc", [zimbela, "--export", "song.abc"],
     "abc2midi: the ABC to MIDI", ["abc2midi", "song.abc", "1", "-o", "peer_abc.mid", "-silent"]),
    ("--import song.mid", [zimbela, "--import", "song.mid", "imported.txt"],
     "mido reading song.mid", ["/usr/bin/python3", "-c",
                               "import mido; sum(1 for m in mido.MidiFile('song.mid') if m.type == 'note_on')"]),
    ("--import song.abc", [zimbela, "--import", "song.abc", "imported.txt"],
     "abc2midi reading song.abc", ["abc2midi", "song.abc", "1", "-o", "peer_read.mid", "-silent"]),
]
print("song: %.0f s of music, 6000 notes; medians of 3 runs" % seconds)
for ours, ours_command, peer, peer_command in rows:
    ms, peer_ms = timed(ours_command), timed(peer_command)
    size = os.path.getsize(ours_command[2]) if ours.startswith("--export") else 0
    print("zimbela %-22s %8.1f ms %9s   peer: %-36s %8.1f ms" % (
        ours, ms, "(%d KB)" % (size // 1000) if size else "", peer, peer_ms))
PY
