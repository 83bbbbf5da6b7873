#!/usr/bin/env bash
# Stop reaction of the window program when the desktop session ends it: a fresh copy of
# vemba8021x-client on a private Xvfb (with a tray host) logs in by itself against the
# vendor-style test authenticator; a random 0.3-0.8 s after the success line it gets
# SIGTERM; from the capture on our end, the signal's moment to our Logoff frame.
#
#   window_stop_bench.sh PROGRAM AUTHENTICATOR STORE_PASSWORD [ROUNDS]
#
# STORE_PASSWORD is tests/startup's startup_store_password (puts the password where the
# program reads it). Needs root, Xvfb and trayer; exit 77 when it cannot run here.
BENCH_NAME=window-stop
source "$(dirname "$0")/bench_lib.sh"

PROGRAM=${1:?usage: window_stop_bench.sh PROGRAM AUTHENTICATOR STORE_PASSWORD [ROUNDS]}
AUTH=${2:?usage: window_stop_bench.sh PROGRAM AUTHENTICATOR STORE_PASSWORD [ROUNDS]}
STORE=${3:?usage: window_stop_bench.sh PROGRAM AUTHENTICATOR STORE_PASSWORD [ROUNDS]}
ROUNDS=${4:-15}
bench_need Xvfb trayer
bench_init window-stop "$PROGRAM"
start_capture
start_authenticator "$AUTH"

# A display of its own, a tray host on it, and a home whose settings log in at start.
DISPLAY_NO=$((200 + $$ % 300))
Xvfb ":$DISPLAY_NO" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
PIDS+=($!)
export DISPLAY=":$DISPLAY_NO"
sleep 1
trayer --edge bottom --align right --widthtype pixel --width 120 --heighttype pixel --height 32 >/dev/null 2>&1 &
PIDS+=($!)
sleep 1
mkdir -p "$DIR/prog" "$DIR/home"
cp "$PROGRAM" "$DIR/prog/vemba8021x-client"
export HOME="$DIR/home" XDG_CONFIG_HOME="$DIR/home/.config" XDG_DATA_HOME="$DIR/home/.local/share"
export DBUS_SESSION_BUS_ADDRESS="unix:path=$DIR/no-bus" NO_AT_BRIDGE=1 GDK_BACKEND=x11
echo password | "$STORE" || bench_fail "could not store the password"
printf 'userName=user\r\nuserAdp=%s\r\nuserIsRmPw=1\r\nuserIsAutoLnk=1\r\nisRunLog=1\r\nuserTimeout=0\r\n' "$OUTER" \
    >"$DIR/prog/VembaClientConfig.ini"
LOG="$DIR/prog/RunLog.txt"
: >"$LOG"
# wait_count FILE TEXT SECONDS N: true once TEXT stands on N lines of FILE.
wait_count() {
    local deadline=$((SECONDS + $3))
    while ((SECONDS <= deadline)); do
        (( $(grep -cF -- "$2" "$1" 2>/dev/null) >= $4 )) && return 0
        sleep 0.01
    done
    return 1
}

echo "window-stop: $ROUNDS rounds"
for ((i = 1; i <= ROUNDS; ++i)); do
    t0=$(now)
    "$DIR/prog/vemba8021x-client" >>"$DIR/program.out" 2>&1 &
    pid=$!
    PIDS+=($pid)
    wait_count "$LOG" "$OK_TEXT" 20 "$i" || bench_fail "round $i: the program did not log in by itself"
    sleep "0.$((3 + RANDOM % 6))$((RANDOM % 10))"
    tk=$EPOCHREALTIME
    kill -TERM "$pid"
    wait_gone "$pid" 10 || bench_fail "round $i: the program did not end after SIGTERM"
    forget "$pid"
    echo "ours $t0 $(now) $(rel_time "$tk")" >>"$DIR/rounds.txt"
done
stop_capture

# For each round, the first Logoff (EAPOL type 2) from our end after the signal.
awk -v own="$OWN_MAC" -v dir="$DIR" '
    FNR == NR { sig[++rounds] = $4; to[rounds] = $3; next }
    { t[++n] = $1; src[n] = $2; type[n] = $3 }
    END {
        for (r = 1; r <= rounds; ++r) {
            logoff = -1
            for (i = 1; i <= n && logoff < 0; ++i)
                if (t[i] >= sig[r] && t[i] <= to[r] && src[i] == own && type[i] == 2) logoff = t[i]
            if (logoff < 0) { printf "round %d: no Logoff after the signal\n", r > "/dev/stderr"; bad = 1; continue }
            printf "%.3f\n", (logoff - sig[r]) * 1000 > (dir "/stop_window.txt")
        }
        exit bad
    }' "$DIR/rounds.txt" "$DIR/frames.txt" || bench_fail "the capture lacks the Logoff of some rounds"

read -r n p50 _ p99 max < <(stats "$DIR/stop_window.txt")
printf '  SIGTERM->Logoff (window program)  n=%d p50 %.3f ms, p99 %.3f ms, max %.3f ms\n' "$n" "$p50" "$p99" "$max"
r=$(ratio "$p99" 300)
summary window-stop "p50 ${p50} ms p99 ${p99} ms (n=$n)" "target p99 300 ms" "$r" "(p99/target, <= 1.00)" "$(verdict "$r" 1)"
