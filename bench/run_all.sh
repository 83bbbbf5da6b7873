#!/usr/bin/env bash
# Runs every benchmark once and ends with one summary line per figure.
#
#   sudo bench/run_all.sh [--quick] [BUILD_DIR]
#
# BUILD_DIR is an existing, configured build directory (default: build/ at the top
# of the repository); only the programs the benchmarks need are built in it
# (the build files are regenerated first when a bench program is new to them).
# --quick shortens the idle window from 60 s to 10 s and the login rounds from 25
# to 20. The bed benchmarks need root, hostapd, wpa_supplicant and tshark/dumpcap;
# one that cannot run here says why and is counted as skipped.
set -uo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
TOP=$(cd "$HERE/.." && pwd)

QUICK=0
BUILD=""
for arg in "$@"; do
    case "$arg" in
        --quick) QUICK=1 ;;
        -h|--help) sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        -*) echo "unknown option '$arg'" >&2; exit 2 ;;
        *) [[ -z "$BUILD" ]] || { echo "one build directory only" >&2; exit 2; }; BUILD=$arg ;;
    esac
done
BUILD=${BUILD:-$TOP/build}
[[ -f "$BUILD/CMakeCache.txt" ]] || { echo "no configured build in '$BUILD' (run cmake -S $TOP -B $BUILD first)" >&2; exit 2; }
BUILD=$(cd "$BUILD" && pwd)
[[ $(id -u) -eq 0 ]] || { echo "the bed benchmarks need root: run with sudo" >&2; exit 2; }

TARGETS=(vemba8021x-cli vemba-test-authenticator run_log_bench wakeup_bench)
# A bench program newer than the build's configuration is unknown to it until the
# build files are regenerated.
cmake --build "$BUILD" --target "${TARGETS[@]}" -j2 >/dev/null 2>&1 ||
    { cmake --build "$BUILD" --target rebuild_cache >/dev/null && cmake --build "$BUILD" --target "${TARGETS[@]}" -j2 >/dev/null; } ||
    { echo "building the benchmark programs in $BUILD failed" >&2; exit 1; }
CLI=$(find "$BUILD" -type f -name vemba8021x-cli -perm -u+x | head -n 1)
AUTH=$(find "$BUILD" -type f -name vemba-test-authenticator -perm -u+x | head -n 1)
RUNLOG=$(find "$BUILD" -type f -name run_log_bench -perm -u+x | head -n 1)
WAKEUP=$(find "$BUILD" -type f -name wakeup_bench -perm -u+x | head -n 1)

ROUNDS=25
IDLE=60
((QUICK)) && { ROUNDS=20; IDLE=10; }

export BENCH_SUMMARY
BENCH_SUMMARY=$(mktemp /tmp/vemba-bench-summary-XXXXXX)
trap 'rm -f "$BENCH_SUMMARY"' EXIT
failed=()
skipped=()

run() {  # NAME COMMAND...
    local name=$1 code
    shift
    echo "=== $name"
    "$@"
    code=$?
    if ((code == 77)); then skipped+=("$name"); elif ((code != 0)); then failed+=("$name"); fi
    echo
}

run login bash "$HERE/login_bench.sh" "$CLI" "$ROUNDS"
run keepalive bash "$HERE/keepalive_bench.sh" "$CLI" "$AUTH" 250 "$WAKEUP"
run idle bash "$HERE/idle_bench.sh" "$CLI" "$IDLE"
run memory bash "$HERE/memory_bench.sh" "$CLI" "$AUTH"
# The window program, when this build has it (and its password helper).
PROGRAM=$(find "$BUILD" -type f -name vemba8021x-client -perm -u+x | head -n 1)
STORE=$(find "$BUILD" -type f -name startup_store_password -perm -u+x | head -n 1)
if [[ -n "$PROGRAM" && -n "$STORE" ]]; then
    run window-stop bash "$HERE/window_stop_bench.sh" "$PROGRAM" "$AUTH" "$STORE"
else
    skipped+=(window-stop)
fi

echo "=== run-log"
if out=$("$RUNLOG"); then
    echo "$out"
    awk '/empty file/ { e = $4 } /10 MB file/ { b = $5 }
         /cost ratio/ { printf "FIGURE %-14s 10 MB file %s us/line | reference empty file %s us/line | ratio %s | (target <= 2.00) %s\n", "run-log", b, e, $(NF - 4), $NF }' \
        <<<"$out" >>"$BENCH_SUMMARY"
else
    failed+=(run-log)
fi
echo

echo "=== summary $(date '+%Y-%m-%d %H:%M'), $(nproc) cores, $(uname -r)"
cat "$BENCH_SUMMARY"
((${#skipped[@]})) && echo "skipped: ${skipped[*]}"
((${#failed[@]})) && { echo "failed: ${failed[*]}"; exit 1; }
exit 0
