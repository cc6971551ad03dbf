#!/bin/sh
# Peers of bench/transfer_bench in the same run: sox writing a square wave
# as long as the 6000-note song (about 24 minutes at 48 kHz, 16 bits), and
# mido reading the MIDI file of that song. Usage: transfer_peers.sh BUILD
set -e
build=$(cd "$1" && pwd)
dir=$(mktemp -d "${TMPDIR:-/tmp}/zimbela-bench-XXXXXX")
trap 'rm -rf "$dir"' EXIT
cd "$dir"
/usr/bin/python3 - <<'PY' > ZIMBELA.TXT
lengths = [120, 240, 360, 480, 960, 240]
print(" ".join("%d %d" % (0 if i % 11 == 10 else 48 + (i * 7) % 36, lengths[i % 6]) for i in range(6000)))
PY
"$build/zimbela" --export song.mid
seconds=$(/usr/bin/python3 -c "import mido; print(mido.MidiFile('song.mid').length)")
now() { date +%s.%N; }
t0=$(now); "$build/zimbela" --export song.wav; t1=$(now)
sox -n -r 48000 -b 16 -c 1 peer.wav synth "$seconds" square 440 vol 0.2; t2=$(now)
"$build/zimbela" --import song.mid imported.txt; t3=$(now)
/usr/bin/python3 -c "import mido; sum(1 for m in mido.MidiFile('song.mid') if m.type == 'note_on')"; t4=$(now)
python3 -c "import sys; t=[float(v) for v in sys.argv[1:]]
print('song: %.0f s of music, 6000 notes' % float('$seconds'))
print('zimbela --export song.wav  %7.1f ms   peer: sox synth square, same length  %7.1f ms' % ((t[1]-t[0])*1e3, (t[2]-t[1])*1e3))
print('zimbela --import song.mid  %7.1f ms   peer: mido reading song.mid           %7.1f ms' % ((t[3]-t[2])*1e3, (t[4]-t[3])*1e3))" \
  "$t0" "$t1" "$t2" "$t3" "$t4"
