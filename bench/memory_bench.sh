#!/usr/bin/env bash
# Idle peak memory on line: our client logged on to our vendor-style test
# authenticator (keep-alives answered, then quiet), beside wpa_supplicant -D wired
# logged on to hostapd, each on a veth bed of its own, both measured in the same
# window: peak resident memory (VmHWM of /proc/PID/status), with our resident
# memory split into the capture ring (the packet socket's mapping) and the rest.
#
#   memory_bench.sh CLI AUTHENTICATOR [SECONDS]
#
# Needs root; exit 77 when it cannot run here.
BENCH_NAME=memory
source "$(dirname "$0")/bench_lib.sh"

CLI=${1:?usage: memory_bench.sh CLI AUTHENTICATOR [SECONDS]}
AUTH=${2:?usage: memory_bench.sh CLI AUTHENTICATOR [SECONDS]}
WINDOW=${3:-10}
KEEPALIVES=3
bench_need hostapd wpa_supplicant
bench_init memory "$CLI"

# The second bed, for hostapd and wpa_supplicant; removed by the bench's own shell.
REF_NAME="w$$"
REF_NAME=${REF_NAME:0:11}
REF_OUTER="vb-$REF_NAME"
memory_cleanup() {
    bench_cleanup
    [[ $BASHPID == "$BENCH_PID" ]] && "$BED" down "$REF_NAME"
}
trap memory_cleanup EXIT
"$BED" up "$REF_NAME" || bench_fail "bed.sh up $REF_NAME"

start_authenticator "$AUTH" --keepalive-interval 0.5 --keepalives "$KEEPALIVES"
# The unlimited on-line time-out: nothing but a stop ends the quiet after the keep-alives.
fresh "$DIR/client.out"
"$CLI" --adapter "$OUTER" --user user --password-env "$BENCH_PASSWORD_VAR" --no-dhcp \
    --retry 0 --retry-wait 0 --timeout 0 --probe-host 127.0.0.1:9 >"$DIR/client.out" 2>&1 &
OURS=$!
PIDS+=($OURS)

# hostapd and wpa_supplicant on the second bed (hostapd-conf names the bed's inner end).
"$BED" hostapd-conf "$REF_NAME" "$DIR/ref" >/dev/null || bench_fail "hostapd-conf"
fresh "$DIR/hostapd.out"
ip netns exec "vemba-$REF_NAME" hostapd "$DIR/ref/hostapd.conf" >"$DIR/hostapd.out" 2>&1 &
PIDS+=($!)
wait_for "$DIR/hostapd.out" AP-ENABLED 5 || bench_fail "hostapd did not start"
write_wpa_conf
fresh "$DIR/wpa.out"
wpa_supplicant -D wired -i "$REF_OUTER" -c "$DIR/wpa.conf" >"$DIR/wpa.out" 2>&1 &
WPA=$!
PIDS+=($WPA)

wait_for "$DIR/client.out" "$OK_TEXT" 10 || bench_fail "our client did not log on"
wait_for "$DIR/wpa.out" CTRL-EVENT-EAP-SUCCESS 15 || bench_fail "wpa_supplicant did not log on"
wait_for "$DIR/auth.log" silent $((KEEPALIVES + 5)) || bench_fail "the keep-alives did not end"
(($(grep -c "key-answer-b ok" "$DIR/auth.log") == KEEPALIVES)) || bench_fail "not every keep-alive was answered"

echo "memory: both clients on line, ${WINDOW} s of quiet"
sleep "$WINDOW"
kill -0 "$OURS" 2>/dev/null && kill -0 "$WPA" 2>/dev/null || bench_fail "a client ended during the window"
grep -q "退出登录" "$DIR/client.out" && bench_fail "our client left the line during the window"

field() { awk -v f="$2:" '$1 == f { print $2 }' "/proc/$1/status"; }
# ring_kb PID: resident kB of the process's socket mappings (libpcap's packet ring).
ring_kb() {
    awk '/^[0-9a-f]+-[0-9a-f]+ / { sock = ($6 ~ /^socket:/) } sock && $1 == "Rss:" { s += $2 } END { print s + 0 }' \
        "/proc/$1/smaps"
}
o_hwm=$(field "$OURS" VmHWM)
o_rss=$(field "$OURS" VmRSS)
o_ring=$(ring_kb "$OURS")
w_hwm=$(field "$WPA" VmHWM)
w_rss=$(field "$WPA" VmRSS)
echo "  after ${WINDOW} s on line   peak RSS   RSS now   capture ring   rest"
printf '  ours             %8d kB %8d kB %9d kB %8d kB\n' "$o_hwm" "$o_rss" "$o_ring" $((o_rss - o_ring))
printf '  wpa_supplicant   %8d kB %8d kB\n' "$w_hwm" "$w_rss"
r=$(ratio "$o_hwm" "$w_hwm")
summary memory-rss "peak RSS ${o_hwm} kB (capture ring ${o_ring} kB)" "wpa_supplicant ${w_hwm} kB" "$r" \
    "(ours/wpa_supplicant, target <= 1.00)" "$(verdict "$r" 1)"
