#!/bin/sh
# Rhythm and CPU of the real speaker: starts a private PulseAudio null sink,
# plays a 200-note song of 30-60 ms notes through it (sound only), records
# the sink and prints the onset errors against the song's lengths, the drift
# at the end and the CPU the play used; then the CPU of one long tone against
# paplay playing the same square wave, the time from a key to the first
# sample at the sink beside paplay's start, --play's start and end beside
# paplay's, from a key to silence at the sink, onsets over 10 minutes on a
# sound card whose clock is off beside paplay's, and the first frame of the
# program.
#   bench/sound_bench.sh BUILD_DIR
set -eu
build=$(cd "${1:-build}" && pwd)
here=$(cd "$(dirname "$0")/.." && pwd)
dir=$(mktemp -d /tmp/zimbela-sound-bench-XXXXXX)
trap 'sh "$here/tests/e2e/pulse_server.sh" stop "$dir"; rm -rf "$dir"' EXIT
sh "$here/tests/e2e/pulse_server.sh" start "$dir"
export PULSE_SERVER="unix:$dir/native" HOME="$dir/home" XDG_RUNTIME_DIR="$dir/run"
echo "-- the real program, in tmux"
python3 "$here/tests/e2e/sound_e2e.py" --bench --zimbela "$build/zimbela"
echo "-- the player and speaker alone"
python3 "$here/tests/e2e/sound_e2e.py" --bench --sound-probe "$build/tests/e2e/sound_probe"
echo "-- CPU of a running tone against paplay"
python3 "$here/bench/sound_cpu.py" "$build/tests/e2e/sound_probe"
echo "-- a key starting the sound, beside paplay's start"
python3 "$here/bench/key_to_sound.py" "$build/zimbela"
echo "-- zimbela --play starting and ending, beside paplay"
python3 "$here/bench/play_start.py" "$build/zimbela"
echo "-- a key stopping the sound"
python3 "$here/bench/key_stop.py" "$build/zimbela"
echo "-- onsets over 10 minutes on a card 100 ppm fast and slow, beside paplay"
python3 "$here/bench/drifting_sink.py" "$build/zimbela" 10 100 -100
echo "-- time to the first byte and to the title line"
python3 "$here/bench/first_frame.py" "$build/zimbela"
