#!/bin/sh
# Runs one fuzz target of a build for a while: its corpus grows in the build
# directory from the seeds in fuzz/, a crash's input is kept there as
# TARGET-crash-..., and the run's last statistics are printed; on a failure
# the end of its log is shown and the script fails.
#   sh run_fuzzer.sh BUILD_DIR TARGET "WHAT IT READS" SECONDS MAX_LEN CORPUS [DICTIONARY]
# BUILD_DIR is absolute (the song file's target runs in a directory of its
# own); CORPUS and DICTIONARY are names in fuzz/.
set -eu
dir=$1 target=$2 what=$3 seconds=$4 max_len=$5 corpus=$6 dictionary=${7:-}
seeds=$(cd "$(dirname "$0")" && pwd)
log=$dir/$target.log
mkdir -p "$dir/$corpus"
echo "Fuzzing $what for $seconds s ..."
status=0
"$dir/fuzz/$target" -max_total_time="$seconds" -max_len="$max_len" -print_final_stats=1 \
    ${dictionary:+-dict="$seeds/$dictionary"} -artifact_prefix="$dir/$target-" \
    "$dir/$corpus" "$seeds/$corpus" >"$log" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
    tail -40 "$log"
    echo "fuzzing failed; log in $log"
    exit 1
fi
grep -E '^stat::(number_of_executed_units|average_exec_per_sec|new_units_added)' "$log"
