#!/usr/bin/env bash
# Login time and stop reaction against hostapd on a veth bed, our client side by
# side with wpa_supplicant -D wired in alternating rounds of one run.
#
#   login_bench.sh CLI [ROUNDS]
#
# Every login meets a freshly started hostapd: after a logoff (or a supplicant that
# just went away) hostapd keeps the port's state for a while and may drop the next
# Start, which would make the rounds unequal.
# Login time is read from one capture on our end of the pair for both clients:
# the supplicant's EAPOL-Start to hostapd's EAP-Success, so process start-up never
# counts. Our client is stopped with SIGTERM a random 0.2-0.6 s after it reports
# success; the time from that signal to its Logoff frame on the wire is the stop
# reaction. Needs root; exit 77 when it cannot run here.
BENCH_NAME=login
source "$(dirname "$0")/bench_lib.sh"

CLI=${1:?usage: login_bench.sh CLI [ROUNDS]}
ROUNDS=${2:-25}
bench_need hostapd wpa_supplicant tshark dumpcap
bench_init login "$CLI"
write_wpa_conf
start_capture

# Each round appends "who start end [signal]" to rounds.txt: the window of time in
# which that client's frames lie.
login_ours() {
    local t0 t1 tk
    start_hostapd
    t0=$(now)
    fresh "$DIR/client.out"
    "$CLI" --adapter "$OUTER" --user user --password-env "$BENCH_PASSWORD_VAR" --mode 0 --no-dhcp \
        --retry 0 --retry-wait 0 --timeout 0 --probe-host 127.0.0.1:9 >"$DIR/client.out" 2>&1 &
    local pid=$!
    PIDS+=($pid)
    wait_for "$DIR/client.out" "$OK_TEXT" 10 || bench_fail "our client did not log on"
    sleep "0.$((2 + RANDOM % 5))$((RANDOM % 10))"
    tk=$EPOCHREALTIME
    kill -TERM "$pid"
    wait_gone "$pid" 5 || bench_fail "our client ignored SIGTERM"
    forget "$pid"
    t1=$(now)
    stop_hostapd
    echo "ours $t0 $t1 $(rel_time "$tk")" >>"$DIR/rounds.txt"
}

login_wpa() {
    local t0 t1
    start_hostapd
    t0=$(now)
    fresh "$DIR/wpa.out"
    wpa_supplicant -D wired -i "$OUTER" -c "$DIR/wpa.conf" >"$DIR/wpa.out" 2>&1 &
    local pid=$!
    PIDS+=($pid)
    wait_for "$DIR/wpa.out" CTRL-EVENT-EAP-SUCCESS 15 || bench_fail "wpa_supplicant did not log on"
    kill -TERM "$pid"
    # Its Success is already on the wire, so a slow exit does not spoil the round.
    if ! wait_gone "$pid" 10; then
        echo "note: wpa_supplicant still running 10 s after SIGTERM; killed" >&2
        kill -KILL "$pid"
        wait_gone "$pid" 5 || bench_fail "wpa_supplicant survived SIGKILL"
    fi
    forget "$pid"
    t1=$(now)
    stop_hostapd
    echo "wpa $t0 $t1" >>"$DIR/rounds.txt"
}

echo "login: $ROUNDS rounds of each client, alternating (wpa_supplicant waits ~2 s before its Start)"
for ((i = 0; i < ROUNDS; ++i)); do
    # Alternate who goes first, so neither always follows the other's logoff.
    if ((i % 2 == 0)); then login_ours; login_wpa; else login_wpa; login_ours; fi
done
stop_capture

# For every round: the first Start from our end inside its window, the first EAP
# Success after it, and (ours) the first Logoff after the signal; in milliseconds.
awk -v own="$OWN_MAC" -v dir="$DIR" '
    FNR == NR { who[++rounds] = $1; from[rounds] = $2; to[rounds] = $3; sig[rounds] = ($4 == "" ? -1 : $4); next }
    { t[++n] = $1; src[n] = $2; type[n] = $3; code[n] = $4 }
    END {
        for (r = 1; r <= rounds; ++r) {
            start = success = logoff = -1
            turn = 0; peer = -1
            for (i = 1; i <= n; ++i) {
                if (t[i] < from[r] || t[i] > to[r]) continue
                if (start < 0 && src[i] == own && type[i] == 1) start = t[i]
                else if (start >= 0 && success < 0 && src[i] != own && code[i] == 3) success = t[i]
                else if (start >= 0 && success < 0 && src[i] != own) peer = t[i]
                else if (start >= 0 && success < 0 && src[i] == own && peer >= 0) { turn += t[i] - peer; peer = -1 }
                if (sig[r] >= 0 && logoff < 0 && t[i] >= sig[r] && src[i] == own && type[i] == 2) logoff = t[i]
            }
            if (start < 0 || success < 0) { printf "round %d (%s): no Start/Success pair in the capture\n", r, who[r] > "/dev/stderr"; bad = 1; continue }
            printf "%.3f\n", (success - start) * 1000 > (dir "/login_" who[r] ".txt")
            printf "%.3f\n", turn * 1000 > (dir "/turn_" who[r] ".txt")
            if (sig[r] >= 0) {
                if (logoff < 0) { printf "round %d: no Logoff after the signal\n", r > "/dev/stderr"; bad = 1; continue }
                printf "%.3f\n", (logoff - sig[r]) * 1000 > (dir "/stop_ours.txt")
            }
        }
        exit bad
    }' "$DIR/rounds.txt" "$DIR/frames.txt" || bench_fail "the capture lacks frames of some rounds"

read -r n_o p50_o p90_o _ max_o < <(stats "$DIR/login_ours.txt")
read -r n_w p50_w p90_w _ max_w < <(stats "$DIR/login_wpa.txt")
read -r n_s p50_s _ p99_s max_s < <(stats "$DIR/stop_ours.txt")
read -r _ turn_o _ < <(stats "$DIR/turn_ours.txt")
read -r _ turn_w _ < <(stats "$DIR/turn_wpa.txt")
echo "  Start->Success ms   n   median   p90     max"
printf '  ours             %3d %8.3f %7.3f %7.3f\n' "$n_o" "$p50_o" "$p90_o" "$max_o"
printf '  wpa_supplicant   %3d %8.3f %7.3f %7.3f\n' "$n_w" "$p50_w" "$p90_w" "$max_w"
# Most of a login is hostapd's own work; the supplicant's part is the time from each
# request on the wire to its answer, summed over the login.
printf '  supplicant turnaround per login, median: ours %.3f ms, wpa_supplicant %.3f ms\n' "$turn_o" "$turn_w"
printf '  SIGTERM->Logoff  %3d %8.3f (p99 %.3f, max %.3f)\n' "$n_s" "$p50_s" "$p99_s" "$max_s"
r=$(ratio "$p50_o" "$p50_w")
summary login "median ${p50_o} ms p90 ${p90_o} ms (n=$n_o)" \
    "wpa_supplicant median ${p50_w} ms p90 ${p90_w} ms (n=$n_w)" "$r" "(ours/wpa_supplicant, target <= 1.50)" "$(verdict "$r" 1.5)"
r=$(ratio "$p99_s" 300)
summary stop-reaction "p50 ${p50_s} ms p99 ${p99_s} ms (n=$n_s)" "target p99 300 ms" "$r" "(p99/target, <= 1.00)" "$(verdict "$r" 1)"
