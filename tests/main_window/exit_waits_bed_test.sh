#!/usr/bin/env bash
# Leaving the window program while its login worker is inside one of its waits, on a real X
# server and a veth bed: a fresh copy of vemba8021x-client logs in by itself (automatic
# login, password in the fallback store) against the test authenticator; once the worker is
# in the wait the case names, the program gets SIGTERM, as at the end of the desktop session.
# It must end within a few seconds with status 0, print no sanitizer report, and, where
# the run was on line, send its Logoff.
#
#   exit_waits_bed_test.sh PROGRAM AUTHENTICATOR STORE_PASSWORD CASE ORDER   (on an X display)
#
# CASE, the worker's wait when the signal comes:
#   identity        for the identity request (the authenticator stays silent after Start)
#   result          for the result (silent after the MD5 answer)
#   retry           between two attempts (a refused login, a 30 s retry wait)
#   online          on line, between two keep-alives
#   probe-silent    in the network check, its probe site accepts and never answers
#   probe-unreached in the network check, its probe site never accepts (SYNs dropped)
#   keep-open       at the end of the run, for "关闭返回" (after "断开连接")
#   runlog-locked   on line, writing run-log lines while another process locks RunLog.txt
# ORDER:
#   close    the program as shipped: the close waits for the run to end, whose teardown
#            then destroys the windows
#   at-once  the test seam VEMBA_TEST_EXIT_WAIT_MS=0 (builds with VEMBA_TEST_HOOKS): the
#            close cannot be refused and the windows are destroyed at once, with no wait
#            for the worker, which is still in its wait
#
# The program runs in a network namespace of its own that holds only its end of the veth
# pair; the probe sites are addresses on the bed (198.18.7.0/30 and 198.18.7.4/30), in the
# authenticator's namespace. Exit 0 pass, 1 fail, 77 skipped (not root, or a tool missing).

PROGRAM=$1
AUTH=$2
STORE=$3
CASE=$4
ORDER=$5
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/../bed/bed_lib.sh"
TITLE='^Vemba 802.1x Client$'
# Generous: the run reacts to a stop at once; the sanitizers slow the program down.
EXIT_BOUND=10
# Uninstrumented libraries (GLib, GTK, fontconfig, wx) synchronise in ways ThreadSanitizer
# cannot see: only accesses made by our own code are checked. The toolkit's own
# allocations outlive the program on purpose: no leak check.
export TSAN_OPTIONS="ignore_noninstrumented_modules=1 ${TSAN_OPTIONS:-}"
export ASAN_OPTIONS="detect_leaks=0 ${ASAN_OPTIONS:-}"

bed_require xdotool trayer python3 flock ss
[[ -n "${DISPLAY:-}" ]] || skip "no X display"

bed_names x                 # NS: the authenticator's side
CNS="vembax-$NAME"          # the program's side
DIR=$(mktemp -d /tmp/vemba-exitbed-XXXXXX)
PIDS=()
PROG_PID=

fail() {
    echo "FAIL [$CASE/$ORDER]: $*"
    dump_files "$DIR"/*.out "$DIR"/*.log "$DIR"/prog/RunLog.txt "$DIR"/prog/VembaClientConfig.ini
    exit 1
}
cleanup() {
    stop_pids $PROG_PID "${PIDS[@]}"
    ip netns del "$CNS" 2>/dev/null
    "$BED" down "$NAME"
    [[ -n "${VEMBA_KEEP_BED_FILES:-}" ]] || rm -rf "$DIR"
}
trap cleanup EXIT

# What each case asks of the authenticator and the settings file, and whether the run is
# on line when the signal comes.
AUTH_ARGS=()
INI_EXTRA=
ONLINE=0
case "$CASE" in
    identity) AUTH_ARGS=(--silent-at start) ;;
    result) AUTH_ARGS=(--silent-at md5) ;;
    retry) AUTH_ARGS=(--accept-mode 0); INI_EXTRA='userReTry=3\r\nuserRetryWait=6\r\n' ;;
    online) AUTH_ARGS=(--keepalive-interval 2); ONLINE=1 ;;
    probe-silent | probe-unreached) AUTH_ARGS=(--keepalive-interval 1 --eap-failure-after 1); ONLINE=1 ;;
    keep-open) AUTH_ARGS=(--silent-at start) ;;
    runlog-locked) AUTH_ARGS=(--keepalive-interval 0.1); ONLINE=1 ;;
    *) echo "unknown case $CASE"; exit 2 ;;
esac
case "$ORDER" in
    close) ;;
    at-once) export VEMBA_TEST_EXIT_WAIT_MS=0 ;;
    *) echo "unknown order $ORDER"; exit 2 ;;
esac

mkdir -p "$DIR/prog" "$DIR/home"
"$BED" up "$NAME" >/dev/null || fail "bed.sh up"
program_ns "$CNS" --no-ipv6

# The probe sites, through the bed only: the silent one listens on the authenticator's end
# (198.18.7.2); 198.18.7.5 is routed to that end, which does not forward, so SYNs to it are
# dropped without an answer.
ip netns exec "$CNS" ip addr add 198.18.7.1/30 dev "$OUTER" || fail "address on $OUTER"
ip netns exec "$CNS" ip route add 198.18.7.4/30 via 198.18.7.2 dev "$OUTER" || fail "route to the unreached site"
ip netns exec "$NS" ip addr add 198.18.7.2/30 dev "$INNER" || fail "address on $INNER"
ip netns exec "$NS" sysctl -qw net.ipv4.ip_forward=0 || fail "forwarding off in $NS"
for site in 198.18.7.2 198.18.7.5; do
    ip netns exec "$CNS" ip route get "$site" | grep -q " dev $OUTER " || fail "route to $site does not go through the bed"
done
ip netns exec "$NS" python3 -c '
import socket, sys
server = socket.socket()
server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
server.bind(("198.18.7.2", 80))
server.listen(16)
log = open(sys.argv[1], "a", buffering=1)
log.write("probe-site ready\n")
held = []
while True:
    connection, _ = server.accept()
    held.append(connection)           # kept open, never answered
    log.write("probe-site accepted\n")
' "$DIR/probe.log" >"$DIR/probe.out" 2>&1 &
PIDS+=($!)
wait_for "$DIR/probe.log" "probe-site ready" 5 || fail "probe site did not start"

start_authenticator "${AUTH_ARGS[@]}"
start_tray

cp "$PROGRAM" "$DIR/prog/vemba8021x-client"
echo password | in_program_ns "$STORE" || fail "could not store the password"
probes='netCheckHost1=198.18.7.2:80\r\nnetCheckHost2=\r\n'
[[ "$CASE" == probe-unreached ]] && probes='netCheckHost1=198.18.7.5:80\r\nnetCheckHost2=\r\n'
{
    printf 'userName=user\r\nuserAdp=%s\r\nuserIsRmPw=1\r\nuserIsAutoLnk=1\r\nisRunLog=1\r\nuserTimeout=0\r\nupdateHost=\r\n' "$OUTER"
    printf "$probes$INI_EXTRA"
    dhcp_commands_ini
} >"$DIR/prog/VembaClientConfig.ini"
LOG="$DIR/prog/RunLog.txt"

launch_program
wait_for "$LOG" "开始连接, MAC: $MAC" 30 || fail "no run started by itself"

# --- Into the case's wait.
syn_sent() { ip netns exec "$CNS" ss -Htn state syn-sent dst 198.18.7.5 | grep -q .; }
case "$CASE" in
    identity)
        wait_for "$DIR/auth.log" "silent after start" 20 || fail "no Start seen"
        wait_for "$LOG" "请求登录: 方式1" 5 || fail "the run did not go on to wait for the identity request" ;;
    result)
        wait_for "$DIR/auth.log" "silent after md5" 20 || fail "no MD5 answer seen"
        wait_for "$LOG" "等待服务器验证密码: 等待回应" 5 || fail "the run did not go on to wait for the result" ;;
    retry)
        wait_for "$LOG" "第1次重试: 等待30秒后继续" 20 || fail "the refused login did not lead to the retry wait" ;;
    online)
        wait_for "$DIR/auth.log" "key-answer-b ok" 20 || fail "no keep-alive answered"
        sleep 0.5 ;;
    probe-silent)
        wait_for "$DIR/auth.log" "eap-failure" 20 || fail "no EAP Failure sent on line"
        wait_for "$DIR/probe.log" "probe-site accepted" 10 || fail "the network check did not reach the probe site" ;;
    probe-unreached)
        wait_for "$DIR/auth.log" "eap-failure" 20 || fail "no EAP Failure sent on line"
        wait_until 10 syn_sent || fail "the network check did not try the probe site" ;;
    keep-open)
        wait_for "$DIR/auth.log" "silent after start" 20 || fail "no Start seen"
        # The running window is the program's one window on screen during the login.
        wait_until 10 eval 'RUNNING=$(xdotool search --onlyvisible --name "$TITLE" 2>/dev/null | head -n1); [[ -n "$RUNNING" ]]' \
            || fail "no running window on screen"
        sleep 0.5
        eval "$(xdotool getwindowgeometry --shell "$RUNNING")"
        xdotool mousemove $((X + WIDTH / 2 - 96)) $((Y + HEIGHT - 48)) click 1   # "断开连接"
        wait_for "$LOG" "▲ 已经停止" 10 || fail "断开连接 did not end the run"
        sleep 1
        grep -qF -- "---------------------------------" "$LOG" && fail "the run did not wait for 关闭返回" ;;
    runlog-locked)
        wait_for "$DIR/auth.log" "key-answer-b ok" 20 || fail "no keep-alive answered"
        # This shell holds the lock (on a descriptor of its own) until it ends.
        exec {lock_fd}>>"$LOG"
        flock "$lock_fd" || fail "could not lock the run log"
        sleep 1
        answered=$(grep -c "^key-answer-b ok" "$DIR/auth.log")
        wait_until 5 eval '(( $(grep -c "^key-answer-b ok" "$DIR/auth.log") > answered + 3 ))' \
            || fail "keep-alives not answered while the run log was locked" ;;
esac
if ((ONLINE)); then
    grep -qF "★ 密码验证通过: 登陆成功" "$LOG" || fail "the run was not on line"
fi
kill -0 "$PROG_PID" 2>/dev/null || fail "the program ended before the signal"

# --- The session ends.
logoffs=$(grep -c logoff "$DIR/auth.log")
kill -TERM "$PROG_PID"
wait_until "$EXIT_BOUND" eval '! kill -0 "$PROG_PID" 2>/dev/null' || fail "the program did not end within ${EXIT_BOUND} s"
wait "$PROG_PID"
status=$?
PROG_PID=
((status == 0)) || fail "exit status $status"
if grep -E "WARNING: ThreadSanitizer|ERROR: AddressSanitizer|runtime error|ERROR: LeakSanitizer" "$DIR/program.out"; then
    fail "sanitizer report"
fi
if ((ONLINE)); then
    wait_for "$DIR/auth.log" logoff 2 $((logoffs + 1)) || fail "no Logoff after SIGTERM on line"
fi
echo "PASS [$CASE/$ORDER]"
