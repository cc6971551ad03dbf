#!/usr/bin/env bash
# Runs CI (.ci/run) on fresh clones, the way a new machine and a busy one
# meet it, and prints how long each run took:
#   1. in a minimal Debian root (debootstrap --variant=minbase), entered with
#      a clean environment and no LANG, so the set-up starts from nothing;
#   2. on this machine, restricted to two CPUs with two busy loops beside it.
# Usage (as root, for debootstrap, mount and chroot):
#   bench/ci_stress.sh [--runs N] [--root DIR] [--suite] [--keep-root]
#     --runs N     runs of each kind (default 5)
#     --root DIR   the minimal root (default: a new one under /var/tmp);
#                  an existing one is reused, so its packages are installed
#     --skip-root  only the busy-CPU runs; --skip-busy: only the root's
#     --cpus LIST  the CPUs of the busy runs (default 0,1)
# Exit status 0 only when every run passed.
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
runs=5
root=""
cpus=0,1
do_root=1
do_busy=1
keep_root=0
while [ $# -gt 0 ]; do
    case "$1" in
    --runs) runs=$2; shift 2 ;;
    --root) root=$2; shift 2 ;;
    --cpus) cpus=$2; shift 2 ;;
    --skip-root) do_root=0; shift ;;
    --skip-busy) do_busy=0; shift ;;
    --keep-root) keep_root=1; shift ;;
    *) echo "usage: $0 [--runs N] [--root DIR] [--cpus LIST] [--skip-root] [--skip-busy] [--keep-root]" >&2; exit 2 ;;
    esac
done
if [ "$(id -u)" != 0 ]; then
    echo "ci_stress.sh: needs root (debootstrap, mount, chroot, taskset)" >&2
    exit 2
fi

failures=0
results=()
log_dir=$(mktemp -d /var/tmp/zimbela-ci-stress.XXXXXX)
busy_pids=()
mounted=()

cleanup() {
    for pid in "${busy_pids[@]}"; do kill "$pid" 2>/dev/null; done
    for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount -l "${mounted[$i]}" 2>/dev/null; done
    if [ "$do_root" = 1 ] && [ "$keep_root" = 0 ] && [ -n "${made_root:-}" ]; then rm -rf --one-file-system "$made_root"; fi
}
trap cleanup EXIT INT TERM

# A clean clone of what is committed, as CI has it.
clone_to() {
    rm -rf "$1"
    git clone -q --no-local "$here" "$1"
}

# Runs "$@" and records its time and status under the label $1.
timed() {
    local label=$1 log=$2
    shift 2
    local start end status
    start=$(date +%s.%N)
    "$@" >"$log" 2>&1
    status=$?
    end=$(date +%s.%N)
    local seconds
    seconds=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.0f", b - a }')
    if [ $status = 0 ]; then
        results+=("$label: passed in ${seconds} s")
    else
        results+=("$label: FAILED (status $status) after ${seconds} s, log $log")
        failures=$((failures + 1))
    fi
    echo "${results[-1]}"
}

if [ "$do_root" = 1 ]; then
    if [ -z "$root" ]; then
        root=$(mktemp -d /var/tmp/zimbela-root.XXXXXX)
        made_root=$root
    fi
    if [ ! -x "$root/bin/sh" ]; then
        command -v debootstrap >/dev/null || { echo "ci_stress.sh: needs debootstrap (apt-get install debootstrap)" >&2; exit 2; }
        echo "Making a minimal Debian root in $root ..."
        debootstrap --variant=minbase bookworm "$root" http://deb.debian.org/debian >"$log_dir/debootstrap.log" 2>&1 ||
            { echo "debootstrap failed; log in $log_dir/debootstrap.log" >&2; exit 1; }
    fi
    cp /etc/resolv.conf "$root/etc/resolv.conf"
    for fs in proc sys dev dev/pts; do
        mkdir -p "$root/$fs"
        if ! mountpoint -q "$root/$fs"; then
            mount --bind "/$fs" "$root/$fs" && mounted+=("$root/$fs")
        fi
    done
    for ((n = 1; n <= runs; n++)); do
        clone_to "$root/root/zimbela-ci"
        timed "fresh root, no LANG, run $n" "$log_dir/root-$n.log" \
            chroot "$root" /usr/bin/env -i HOME=/root TERM=xterm \
            PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
            /bin/sh -c 'cd /root/zimbela-ci && bash .ci/run </dev/null'
    done
fi

if [ "$do_busy" = 1 ]; then
    work=$(mktemp -d /var/tmp/zimbela-busy.XXXXXX)
    for _ in 1 2; do
        taskset -c "$cpus" sh -c 'while :; do :; done' &
        busy_pids+=($!)
    done
    for ((n = 1; n <= runs; n++)); do
        clone_to "$work/zimbela-ci"
        timed "CPUs $cpus with two busy loops, run $n" "$log_dir/busy-$n.log" \
            taskset -c "$cpus" bash "$work/zimbela-ci/.ci/run"
    done
    rm -rf "$work"
fi

echo
echo "== ci_stress.sh: $((${#results[@]} - failures)) of ${#results[@]} runs passed (logs in $log_dir)"
printf '%s\n' "${results[@]}"
[ $failures = 0 ]
