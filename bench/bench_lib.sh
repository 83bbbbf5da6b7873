# Shared parts of the bed benchmarks (sourced, not run): a veth bed with its peers,
# a capture on our end, the frame table read back from it, statistics and the
# summary line. Every time here is wall-clock epoch time, as pcap stamps frames,
# so that a moment taken in the script (a signal sent) compares with a frame's.
set -uo pipefail
export PATH="$PATH:/usr/local/sbin:/usr/sbin:/sbin"
export LC_ALL=C

BENCH_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
BED="$BENCH_DIR/../tests/bed/bed.sh"
OK_TEXT="★ 密码验证通过: 登陆成功"
BENCH_PASSWORD_VAR=VEMBA_BENCH_PASSWORD
export VEMBA_BENCH_PASSWORD=password

# Exit code of a bench that could not run here (not root, a tool missing).
BENCH_SKIP=77

bench_skip() { echo "SKIP [$BENCH_NAME]: $*"; exit $BENCH_SKIP; }
bench_fail() {
    echo "FAIL [$BENCH_NAME]: $*" >&2
    for f in "$DIR"/*.out "$DIR"/*.log; do [[ -f "$f" ]] && { echo "--- $f" >&2; tail -n 30 "$f" >&2; }; done
    exit 1
}

# bench_need TOOL...: skips unless every tool is on PATH.
bench_need() {
    local tool
    for tool in "$@"; do command -v "$tool" >/dev/null || bench_skip "$tool is not installed"; done
}

# bench_init NAME CLI: checks root, makes the bed "<letter><pid>" and its work
# directory, and removes both (and every process started here) on exit.
bench_init() {
    BENCH_NAME=$1
    CLI=$2
    "$BED" check >/dev/null || bench_skip "$("$BED" check)"
    [[ -x "$CLI" ]] || bench_skip "no client at $CLI (build vemba8021x-cli first)"
    NAME="b$$"
    NAME=${NAME:0:11}
    DIR=$(mktemp -d /tmp/vemba-bench-XXXXXX)
    PIDS=()
    BENCH_PID=$BASHPID
    trap bench_cleanup EXIT
    "$BED" up "$NAME" || bench_fail "bed.sh up"
    OUTER="vb-$NAME"
    INNER="vbp-$NAME"
    NS="vemba-$NAME"
    OWN_MAC=$(cat "/sys/class/net/$OUTER/address")
    # Whole seconds of the bench start: times are kept relative to it, so that a
    # double keeps their microseconds.
    BASE=${EPOCHREALTIME%.*}
}

bench_cleanup() {
    local pid
    # Only the bench's own shell tears the bed down, never a subshell of it.
    if [[ $BASHPID != "$BENCH_PID" ]]; then
        echo "note: a subshell ($BASHPID) of the bench was stopped before it could start its program" >&2
        return 0
    fi
    for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null; done
    for pid in "${PIDS[@]}"; do
        for _ in $(seq 30); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill -KILL "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    "$BED" down "$NAME"
    [[ -n "${VEMBA_KEEP_BENCH_FILES:-}" ]] && echo "bench files kept in $DIR" || rm -rf "$DIR"
}

# now: the current epoch time relative to BASE, in seconds with microseconds.
now() { rel_time "$EPOCHREALTIME"; }
rel_time() { awk -v t="$1" -v base="$BASE" 'BEGIN { split(t, p, "."); printf "%d.%s\n", p[1] - base, substr(p[2] "000000", 1, 6) }'; }

# wait_for FILE TEXT SECONDS: true once FILE contains TEXT.
wait_for() {
    local deadline=$((SECONDS + $3))
    while ((SECONDS <= deadline)); do
        grep -qF -- "$2" "$1" 2>/dev/null && return 0
        sleep 0.01
    done
    return 1
}

# wait_gone PID SECONDS: true once PID has ended (and was reaped).
wait_gone() {
    local deadline=$((SECONDS + $2))
    while ((SECONDS <= deadline)); do
        if ! kill -0 "$1" 2>/dev/null; then
            wait "$1" 2>/dev/null
            return 0
        fi
        sleep 0.01
    done
    return 1
}

# fresh FILE...: empties output files in this shell before a program is started
# to write them. The program's own redirection happens only in its forked child, so
# a wait for a text could otherwise still read the previous round's file.
fresh() {
    local f
    for f in "$@"; do : >"$f"; done
}

# forget PID: the process ended by itself or was stopped; cleanup need not touch it.
forget() {
    local keep=() pid
    for pid in "${PIDS[@]}"; do [[ "$pid" == "$1" ]] || keep+=("$pid"); done
    PIDS=("${keep[@]}")
}

start_hostapd() {
    bench_need hostapd
    "$BED" hostapd-conf "$NAME" "$DIR" >/dev/null || bench_fail "hostapd-conf"
    fresh "$DIR/hostapd.out"
    ip netns exec "$NS" hostapd "$DIR/hostapd.conf" >"$DIR/hostapd.out" 2>&1 &
    HOSTAPD_PID=$!
    PIDS+=($HOSTAPD_PID)
    wait_for "$DIR/hostapd.out" AP-ENABLED 5 || bench_fail "hostapd did not start"
}

stop_hostapd() {
    kill -TERM "$HOSTAPD_PID"
    wait_gone "$HOSTAPD_PID" 5 || bench_fail "hostapd did not stop"
    forget "$HOSTAPD_PID"
}

# start_authenticator AUTHENTICATOR OPTIONS...: our vendor-style test authenticator.
start_authenticator() {
    local auth=$1
    shift
    [[ -x "$auth" ]] || bench_skip "no test authenticator at $auth (build vemba-test-authenticator first)"
    fresh "$DIR/auth.log" "$DIR/auth.out"
    ip netns exec "$NS" "$auth" --iface "$INNER" --log "$DIR/auth.log" "$@" >"$DIR/auth.out" 2>&1 &
    AUTH_PID=$!
    PIDS+=($AUTH_PID)
    wait_for "$DIR/auth.log" ready 5 || bench_fail "authenticator did not start"
}

# wpa_supplicant for the wired port: EAP-MD5 with the bed's user, EAPOL version 1
# as hostapd on the bed speaks it.
write_wpa_conf() {
    cat >"$DIR/wpa.conf" <<'CONF'
ap_scan=0
eapol_version=1
network={
    key_mgmt=IEEE8021X
    eap=MD5
    identity="user"
    password="password"
    eapol_flags=0
}
CONF
}

start_capture() {
    bench_need tshark dumpcap
    fresh "$DIR/capture.out"
    dumpcap -q -i "$OUTER" -f "ether proto 0x888e" -w "$DIR/capture.pcap" >"$DIR/capture.out" 2>&1 &
    CAPTURE_PID=$!
    PIDS+=($CAPTURE_PID)
    wait_for "$DIR/capture.out" "Capturing on" 10 || bench_fail "dumpcap did not start"
}

# stop_capture: ends the capture once the last frames have had time to land, and
# writes DIR/frames.txt, one frame a line: time src eapol-type eap-code length
# (eap-code "-" when the frame carries none).
stop_capture() {
    sleep 0.3
    kill -INT "$CAPTURE_PID"
    wait_gone "$CAPTURE_PID" 10 || bench_fail "dumpcap did not stop"
    forget "$CAPTURE_PID"
    tshark -r "$DIR/capture.pcap" -T fields -E separator=' ' -E occurrence=f \
        -e frame.time_epoch -e eth.src -e eapol.type -e frame.len -e eap.code 2>/dev/null |
        awk -v base="$BASE" '{
            split($1, p, ".");
            printf "%d.%s %s %s %s %s\n", p[1] - base, substr(p[2] "000000", 1, 6), $2, $3, ($5 == "" ? "-" : $5), $4
        }' >"$DIR/frames.txt" || bench_fail "tshark cannot read the capture"
    [[ -s "$DIR/frames.txt" ]] || bench_fail "the capture holds no frames"
}

# stats FILE: "n p50 p90 p99 max" of the numbers in FILE (one a line); percentiles
# by nearest rank, the median of an even count as the mean of the middle two.
stats() {
    sort -g "$1" | awk '
        { v[++n] = $1 }
        function rank(p,   k) { k = int(p * n / 100); if (k < p * n / 100) k++; if (k < 1) k = 1; return v[k] }
        END {
            if (n == 0) { print "0 nan nan nan nan"; exit }
            med = (n % 2) ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
            printf "%d %.3f %.3f %.3f %.3f\n", n, med, rank(90), rank(99), v[n]
        }'
}

# summary FIGURE OURS REFERENCE RATIO TARGET-TEXT VERDICT: the one line per figure
# that run_all.sh collects.
summary() { printf 'FIGURE %-14s %s | reference %s | ratio %s | %s %s\n' "$1" "$2" "$3" "$4" "$5" "$6" | tee -a "${BENCH_SUMMARY:-/dev/null}"; }

# ratio A B [TARGET]: A/B with two decimals, and OK/OVER against TARGET when given.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else printf "inf" }'; }
verdict() { awk -v r="$1" -v t="$2" 'BEGIN { print (r != "inf" && r + 0 <= t + 0) ? "OK" : "OVER" }'; }
