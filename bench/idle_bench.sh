#!/usr/bin/env bash
# Idle cost on line: our client and wpa_supplicant -D wired, both logged on to the
# same hostapd on one bed, measured over the same quiet window (hostapd sends
# nothing after EAP-MD5): CPU time (utime+stime of /proc/PID/stat, every thread),
# CPU time to the nanosecond (schedstat of every thread), wake-ups (context
# switches of every thread) and peak resident memory (VmHWM).
#
#   idle_bench.sh CLI [SECONDS]
#
# Our client speaks from a locally administered MAC of its own, so that hostapd
# keeps two ports apart and neither supplicant hears the other's frames. Needs
# root; exit 77 when it cannot run here.
BENCH_NAME=idle
source "$(dirname "$0")/bench_lib.sh"

CLI=${1:?usage: idle_bench.sh CLI [SECONDS]}
WINDOW=${2:-60}
OUR_MAC=02:00:5e:10:00:01
bench_need hostapd wpa_supplicant
bench_init idle "$CLI"
start_hostapd
write_wpa_conf
TICK=$(getconf CLK_TCK)

# The unlimited on-line time-out: nothing but a stop ends the quiet.
fresh "$DIR/client.out"
"$CLI" --adapter "$OUTER" --user user --password-env "$BENCH_PASSWORD_VAR" --mode 0 --no-dhcp --mac "$OUR_MAC" \
    --retry 0 --retry-wait 0 --timeout 0 --probe-host 127.0.0.1:9 >"$DIR/client.out" 2>&1 &
OURS=$!
PIDS+=($OURS)
wait_for "$DIR/client.out" "$OK_TEXT" 10 || bench_fail "our client did not log on"
fresh "$DIR/wpa.out"
wpa_supplicant -D wired -i "$OUTER" -c "$DIR/wpa.conf" >"$DIR/wpa.out" 2>&1 &
WPA=$!
PIDS+=($WPA)
wait_for "$DIR/wpa.out" CTRL-EVENT-EAP-SUCCESS 15 || bench_fail "wpa_supplicant did not log on"
# Let both settle into their on-line state before the window opens.
sleep 1

# sample PID: "ticks nanoseconds switches" so far, summed over the process's threads.
sample() {
    local pid=$1 ticks ns=0 sw=0 t
    ticks=$(awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$pid/stat")
    for t in /proc/"$pid"/task/*; do
        ns=$((ns + $(cut -d' ' -f1 "$t/schedstat")))
        sw=$((sw + $(awk '/ctxt_switches/ { s += $2 } END { print s }' "$t/status")))
    done
    echo "$ticks $ns $sw"
}
hwm() { awk '/^VmHWM/ { print $2 }' "/proc/$1/status"; }

echo "idle: both clients on line, measuring ${WINDOW} s of quiet"
read -r o_t0 o_n0 o_s0 < <(sample "$OURS")
read -r w_t0 w_n0 w_s0 < <(sample "$WPA")
sleep "$WINDOW"
read -r o_t1 o_n1 o_s1 < <(sample "$OURS")
read -r w_t1 w_n1 w_s1 < <(sample "$WPA")
o_hwm=$(hwm "$OURS")
w_hwm=$(hwm "$WPA")
kill -0 "$OURS" 2>/dev/null && kill -0 "$WPA" 2>/dev/null || bench_fail "a client ended during the window"
grep -q "退出登录" "$DIR/client.out" && bench_fail "our client left the line during the window"

o_ms=$(((o_t1 - o_t0) * 1000 / TICK))
w_ms=$(((w_t1 - w_t0) * 1000 / TICK))
o_us=$(((o_n1 - o_n0) / 1000))
w_us=$(((w_n1 - w_n0) / 1000))
o_sw=$((o_s1 - o_s0))
w_sw=$((w_s1 - w_s0))
echo "  over ${WINDOW} s           utime+stime   schedstat   wake-ups   peak RSS"
printf '  ours             %8d ms %8d us %8d %8d kB\n' "$o_ms" "$o_us" "$o_sw" "$o_hwm"
printf '  wpa_supplicant   %8d ms %8d us %8d %8d kB\n' "$w_ms" "$w_us" "$w_sw" "$w_hwm"
summary idle-cpu "utime+stime ${o_ms} ms, ${o_us} us on CPU, ${o_sw} wake-ups in ${WINDOW} s" \
    "wpa_supplicant ${w_ms} ms, ${w_us} us on CPU, ${w_sw} wake-ups" "$(ratio "$o_us" "$w_us")" "(on-CPU time ours/wpa_supplicant)" ""
summary idle-rss "peak RSS ${o_hwm} kB" "wpa_supplicant ${w_hwm} kB" "$(ratio "$o_hwm" "$w_hwm")" "(ours/wpa_supplicant)" ""
