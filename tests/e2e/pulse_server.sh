#!/bin/sh
# A private PulseAudio server with one null sink, for the sound tests.
#   pulse_server.sh start DIR   starts it (socket DIR/native), waits until it
#                               answers, and keeps a recorder on the sink's
#                               monitor so later recorders get data at once
#   pulse_server.sh start DIR bare   the same without the recorder: nothing
#                               keeps the sink busy (for measuring idle cost)
#   pulse_server.sh stop DIR    stops both by their PIDs
set -eu
command=$1
dir=$2
bare=${3:-}
export HOME="$dir/home" XDG_RUNTIME_DIR="$dir/run" PULSE_SERVER="unix:$dir/native"

stop() {
    for name in keeper server; do
        if [ -f "$dir/$name.pid" ]; then
            pid=$(cat "$dir/$name.pid")
            kill "$pid" 2>/dev/null || true
            i=0
            while kill -0 "$pid" 2>/dev/null && [ $i -lt 50 ]; do sleep 0.1; i=$((i + 1)); done
            kill -9 "$pid" 2>/dev/null || true
            rm -f "$dir/$name.pid"
        fi
    done
}

case "$command" in
start)
    stop
    mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
    chmod 700 "$XDG_RUNTIME_DIR"
    rm -f "$dir/native"
    pulseaudio -n --daemonize=no --system=no --exit-idle-time=-1 --disable-shm=yes --use-pid-file=no \
        --log-target=file:"$dir/server.log" \
        -L "module-native-protocol-unix auth-anonymous=1 socket=$dir/native" \
        -L "module-null-sink sink_name=testsink rate=48000 channels=1" </dev/null >/dev/null 2>&1 &
    echo $! >"$dir/server.pid"
    i=0
    until pactl info >/dev/null 2>&1; do
        i=$((i + 1))
        if [ $i -gt 100 ]; then
            echo "pulse_server.sh: the server does not answer" >&2
            cat "$dir/server.log" >&2 || true
            stop
            exit 1
        fi
        sleep 0.1
    done
    [ "$bare" = bare ] && exit 0
    parec --latency-msec=10 -d testsink.monitor --format=s16le --rate=48000 --channels=1 --raw \
        </dev/null >/dev/null 2>&1 &
    echo $! >"$dir/keeper.pid"
    # The first data reaches a recorder of an idle sink after about 2 s.
    sleep 2.5
    ;;
stop)
    stop
    ;;
*)
    echo "usage: pulse_server.sh start|stop DIR" >&2
    exit 2
    ;;
esac
