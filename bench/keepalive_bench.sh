#!/usr/bin/env bash
# Key-answer latency: our client on line with the vendor-style test authenticator,
# which sends an EAPOL-Key keep-alive every 120 ms; from the capture on our end, the
# time from each keep-alive to our answer B (the second of the pair). The interval
# stays above the run's 100 ms pause after EAP Success (before the address renewal):
# a keep-alive inside that pause waits in the capture buffer, and with a shorter
# interval the authenticator's next one could overtake the late answer.
#
#   keepalive_bench.sh CLI AUTHENTICATOR [KEEPALIVES [WAKEUP_BENCH]]
#
# An answer is a wake-up of the client; on a shared machine its tail is the
# scheduler's. With WAKEUP_BENCH (bench/wakeup_bench) the machine's own timer
# wake-up lateness over the same window is printed beside it as the reference.
#
# Needs root; exit 77 when it cannot run here.
BENCH_NAME=keepalive
source "$(dirname "$0")/bench_lib.sh"

CLI=${1:?usage: keepalive_bench.sh CLI AUTHENTICATOR [KEEPALIVES]}
AUTH=${2:?usage: keepalive_bench.sh CLI AUTHENTICATOR [KEEPALIVES]}
COUNT=${3:-250}
WAKEUP=${4:-}
INTERVAL=0.12
bench_need tshark dumpcap
bench_init keepalive "$CLI"
start_capture
start_authenticator "$AUTH" --keepalive-interval "$INTERVAL" --keepalives "$COUNT"

echo "keepalive: $COUNT keep-alives, one every $INTERVAL s"
fresh "$DIR/client.out"
"$CLI" --adapter "$OUTER" --user user --password-env "$BENCH_PASSWORD_VAR" --mode 1 --no-dhcp \
    --retry 0 --retry-wait 0 --timeout 0 --probe-host 127.0.0.1:9 >"$DIR/client.out" 2>&1 &
CLIENT_PID=$!
PIDS+=($CLIENT_PID)
wait_for "$DIR/client.out" "$OK_TEXT" 10 || bench_fail "our client did not log on"
if [[ -n "$WAKEUP" ]]; then
    fresh "$DIR/wakeup.out"
    "$WAKEUP" "$(awk -v n="$COUNT" -v i="$INTERVAL" 'BEGIN { print n * i }')" >"$DIR/wakeup.out" 2>&1 &
    WAKEUP_PID=$!
    PIDS+=($WAKEUP_PID)
fi
wait_for "$DIR/auth.log" silent $((COUNT / 10 + 30)) || bench_fail "the authenticator did not finish its keep-alives"
kill -TERM "$CLIENT_PID"
wait_gone "$CLIENT_PID" 5 || bench_fail "our client ignored SIGTERM"
forget "$CLIENT_PID"
stop_capture

# Every answer must have passed the authenticator's checks, or the figure means nothing.
good=$(grep -c '^key-answer-b ok' "$DIR/auth.log")
((good == COUNT)) || bench_fail "the authenticator accepted $good of $COUNT B answers"

# Keep-alives come from the peer (EAPOL type 3); answer A is 78 bytes, B 66.
awk -v own="$OWN_MAC" -v dir="$DIR" '
    $2 != own && $3 == 3 { key = $1; a = -1; next }
    $2 == own && $3 == 3 && $5 == 78 && key >= 0 { a = $1; next }
    $2 == own && $3 == 3 && $5 == 66 && key >= 0 {
        printf "%.3f\n", ($1 - key) * 1000 > (dir "/answer_b.txt")
        if (a >= 0) printf "%.3f\n", (a - key) * 1000 > (dir "/answer_a.txt")
        key = -1
    }
    BEGIN { key = -1 }' "$DIR/frames.txt"

read -r n p50 p90 p99 max < <(stats "$DIR/answer_b.txt")
read -r _ a50 _ a99 _ < <(stats "$DIR/answer_a.txt")
((n == COUNT)) || bench_fail "the capture pairs $n of $COUNT keep-alives with an answer B"
echo "  key in -> answer ms   n   p50     p90     p99     max"
printf '  answer B           %4d %7.3f %7.3f %7.3f %7.3f\n' "$n" "$p50" "$p90" "$p99" "$max"
printf '  answer A                %7.3f         %7.3f\n' "$a50" "$a99"
reference="target p99 5 ms"
if [[ -n "$WAKEUP" ]]; then
    wait_gone "$WAKEUP_PID" 10 || bench_fail "wakeup_bench did not end"
    forget "$WAKEUP_PID"
    read -r _ wn w50 _ w99 wmax <"$DIR/wakeup.out" || bench_fail "wakeup_bench printed nothing"
    printf '  machine timer wake-up lateness over the same window: p50 %.3f, p99 %.3f, max %.3f ms (n=%d)\n' \
        "$w50" "$w99" "$wmax" "$wn"
    reference+=", machine wake-up lateness p50 ${w50} ms p99 ${w99} ms"
fi
r=$(ratio "$p99" 5)
summary key-answer "p50 ${p50} ms p99 ${p99} ms (n=$n)" "$reference" "$r" "(p99/target, <= 1.00)" "$(verdict "$r" 1)"
