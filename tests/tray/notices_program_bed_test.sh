#!/usr/bin/env bash
# The program's notices in the desktop's notification server, on a real X server, a private
# session bus with a tray watcher, and a veth bed: a copy that logs in by itself at start against the test
# authenticator, which sends an EAP Failure after the second keep-alive (the network check
# then fails at once: no probe hosts), so the worker posts "登录成功, 网络10秒后可用",
# "▲ 网络异常" and "▲ 被服务器要求下线".
#   1. The tests' recording server gets each notice: app name and summary "Vemba 802.1x
#      Client", the text as body, the icon, expire 3000 ms, each replacing the one before
#      (replaces_id = the id the server gave); no balloon window shows.
#   2. dunst, a real notification server, shows the login notice (screenshot notice.png)
#      and takes it away after 3 s.
#
#   notices_program_bed_test.sh PROGRAM AUTHENTICATOR STORE_PASSWORD SHOT_DIR
#     (on an X display, inside dbus-run-session with tests/gui_support/session_bus.conf)
# Exit 0 pass, 1 fail, 77 skipped (not root, or a tool missing).

PROGRAM=$1
AUTH=$2
STORE=$3
SHOTS=$4
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/../bed/bed_lib.sh"
PY=/usr/bin/python3
TITLE='^Vemba 802.1x Client$'

bed_require xdotool import dunst dunstctl
"$PY" -c 'import gi' 2>/dev/null || skip "python3-gi is not installed"
[[ -n "${DISPLAY:-}" && -n "${DBUS_SESSION_BUS_ADDRESS:-}" ]] || skip "needs an X display and a session bus"

bed_names n
CNS="vemban-$NAME"
DIR=$(mktemp -d /tmp/vemba-noticebed-XXXXXX)
PIDS=()
PROG_PID=
SERVER_PID=
fail() {
    echo "FAIL: $*"
    dump_files "$DIR"/*.out "$DIR"/*.log "$DIR"/prog/RunLog.txt
    import -window root "$DIR/failure.png" 2>/dev/null && mkdir -p "$SHOTS" && cp "$DIR/failure.png" "$SHOTS/notices_failure.png"
    exit 1
}
cleanup() {
    stop_pids $PROG_PID $SERVER_PID "${PIDS[@]}"
    ip netns del "$CNS" 2>/dev/null
    "$BED" down "$NAME"
    [[ -n "${VEMBA_KEEP_BED_FILES:-}" ]] || rm -rf "$DIR"
}
trap cleanup EXIT

visible() { xdotool search --all --onlyvisible --pid "$PROG_PID" --name "$TITLE" 2>/dev/null; }
nothing_visible() { [[ -z "$(visible)" ]]; }
calls() { grep -c '^{' "$DIR/calls.log" 2>/dev/null; }
# call N: the Nth Notify call the recording server saw, as JSON.
call() { grep '^{' "$DIR/calls.log" | sed -n "$1p"; }
# field N EXPR: a value of the Nth call (EXPR in Python over the record r).
field() { call "$1" | "$PY" -c "import json,sys; r=json.load(sys.stdin); print($2)"; }

mkdir -p "$SHOTS" "$DIR/prog" "$DIR/home"
"$BED" up "$NAME" >/dev/null || fail "bed.sh up"
program_ns "$CNS" --no-ipv6
# The program reaches the test's bus (a socket in the file system, seen from its namespace).
PROGRAM_ENV+=(DBUS_SESSION_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS")
start_authenticator --keepalive-interval 1 --eap-failure-after 2
# A desktop's panel: the tests' StatusNotifierWatcher holds the tray icon.
"$PY" "$HERE/../gui_support/sni_watcher.py" "$DIR/watcher.log" >"$DIR/watcher.out" 2>&1 &
PIDS+=($!)
wait_for "$DIR/watcher.log" ready 10 || fail "watcher did not start"

cp "$PROGRAM" "$DIR/prog/vemba8021x-client"
echo password | in_program_ns "$STORE" || fail "could not store the password"
{
    printf 'userName=user\r\nuserAdp=%s\r\nuserIsRmPw=1\r\nuserIsAutoLnk=1\r\nisRunLog=1\r\n' "$OUTER"
    printf 'netCheckHost1=\r\nnetCheckHost2=\r\n'     # no probe hosts: the check fails at once
    dhcp_commands_ini
} >"$DIR/prog/VembaClientConfig.ini"
LOG="$DIR/prog/RunLog.txt"

# --- 1. The recording server.
"$PY" "$HERE/../gui_support/notification_server.py" "$DIR/calls.log" >"$DIR/server.out" 2>&1 &
SERVER_PID=$!
wait_for "$DIR/calls.log" ready 10 || fail "recording server did not start"
launch_program
wait_for "$LOG" "★ 密码验证通过: 登陆成功" 20 || fail "automatic login did not succeed"
wait_until 5 eval '(( $(calls) >= 1 ))' || fail "no notice reached the server after the login"
wait_until 5 nothing_visible || fail "a window is still shown after the login"
wait_until 20 eval '(( $(calls) >= 3 ))' || fail "the notices of the lost line did not reach the server"
nothing_visible || fail "a window (balloon?) showed while the server took the notices"
bodies=("登录成功, 网络10秒后可用" "▲ 网络异常" "▲ 被服务器要求下线")
for n in 1 2 3; do
    [[ "$(field $n 'r["body"]')" == "${bodies[n - 1]}" ]] || fail "notice $n body: $(field $n 'r["body"]')"
    [[ "$(field $n '(r["app"], r["summary"], r["expire"], r["actions"])')" == "('Vemba 802.1x Client', 'Vemba 802.1x Client', 3000, [])" ]] \
        || fail "notice $n: $(call $n)"
    [[ "$(field $n 'r["image"]')" == "[41, 37, 164, True, 8, 4, 6068]" ]] || fail "notice $n has not the icon: $(call $n)"
done
[[ "$(field 1 'r["replaces_id"]')" == 0 ]] || fail "the first notice replaced something: $(call 1)"
for n in 2 3; do
    [[ "$(field $n 'r["replaces_id"]')" == "$(field $((n - 1)) 'r["id"]')" ]] || fail "notice $n did not replace notice $((n - 1))"
done
stop_pids "$PROG_PID" "$SERVER_PID"
PROG_PID= SERVER_PID=

# --- 2. dunst, the real server, shows the login notice and takes it away after 3 s.
stop_pids "$AUTH_PID"
mv "$DIR/auth.log" "$DIR/auth-first.log"
start_authenticator
dunst >"$DIR/dunst.out" 2>&1 &
PIDS+=($!)
wait_until 10 eval 'dunstctl is-paused >/dev/null 2>&1' || fail "dunst did not start"
launch_program
wait_for "$LOG" "★ 密码验证通过: 登陆成功" 20 2 || fail "second automatic login did not succeed"
wait_until 3 eval '[[ "$(dunstctl count displayed)" == 1 ]]' || fail "dunst shows no notice after the login"
sleep 0.3
import -window root "$SHOTS/notice.png"
wait_until 5 eval '[[ "$(dunstctl count displayed)" == 0 ]]' || fail "dunst still shows the notice after its 3 s"
[[ "$(dunstctl count history)" == 1 ]] || fail "dunst's history: $(dunstctl count history) notices, 1 expected"
dunstctl history | grep -qF "登录成功, 网络10秒后可用" || fail "dunst's history lacks the login notice: $(dunstctl history)"
nothing_visible || fail "a window (balloon?) showed beside dunst"
echo "PASS"
