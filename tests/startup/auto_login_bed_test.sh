#!/usr/bin/env bash
# Automatic login at start, on a real X server and a veth bed: a fresh copy of the program
# whose settings say "log in automatically" and "remember the password", with the password
# in the fallback store and the saved adapter listed, starts its login run without a click;
# the windows hide after the login and a tray click shows the running window. With any one
# of the three conditions missing the program starts idle, and a second copy never logs in
# by itself.
#
#   auto_login_bed_test.sh PROGRAM AUTHENTICATOR STORE_PASSWORD     (on an X display)
#
# The program runs in a network namespace of its own that holds only its end of the veth
# pair. Exit 0 pass, 1 fail, 77 skipped (not root, or a tool missing).

PROGRAM=$1
AUTH=$2
STORE=$3
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/../bed/bed_lib.sh"
TITLE='^Vemba 802.1x Client$'

bed_require xdotool xwininfo trayer
[[ -n "${DISPLAY:-}" ]] || skip "no X display"

bed_names a                 # NS: the authenticator's side
CNS="vembaa-$NAME"          # the program's side
DIR=$(mktemp -d /tmp/vemba-autobed-XXXXXX)
PIDS=()
PROG_PID=

fail() {
    echo "FAIL: $*"
    dump_files "$DIR"/*.out "$DIR"/*.log "$DIR"/prog/RunLog.txt "$DIR"/prog/VembaClientConfig.ini
    exit 1
}
stop_program() {
    [[ -n "$PROG_PID" ]] || return 0
    kill "$PROG_PID" 2>/dev/null
    for _ in $(seq 30); do kill -0 "$PROG_PID" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$PROG_PID" 2>/dev/null
    wait "$PROG_PID" 2>/dev/null
    PROG_PID=
}
cleanup() {
    stop_program
    for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; done
    ip netns del "$CNS" 2>/dev/null
    "$BED" down "$NAME"
    rm -rf "$DIR"
}
trap cleanup EXIT

visible() { xdotool search --all --onlyvisible --pid "$PROG_PID" --name "$TITLE" 2>/dev/null; }
# settings AUTOLNK RMPW ADAPTER: the settings file a user left behind.
settings() {
    printf 'userName=user\r\nuserAdp=%s\r\nuserIsRmPw=%s\r\nuserIsAutoLnk=%s\r\nisRunLog=1\r\n' "$3" "$2" "$1" \
        >"$DIR/prog/VembaClientConfig.ini"
}

mkdir -p "$DIR/prog" "$DIR/home"
"$BED" up "$NAME" >/dev/null || fail "bed.sh up"
program_ns "$CNS"
start_authenticator
start_tray

cp "$PROGRAM" "$DIR/prog/vemba8021x-client"
echo password | in_program_ns "$STORE" || fail "could not store the password"
[[ -f "$DIR/home/.local/share/Vemba8021xClient/userPw" ]] || fail "the password is not in the fallback store"
LOG="$DIR/prog/RunLog.txt"

# --- Any one condition missing: the program starts idle, its window shown.
for idle in "0 1 $OUTER" "1 0 $OUTER" "1 1 vb-gone"; do
    settings $idle
    launch_program
    wait_until 15 eval '[[ -n "$(visible)" ]]' || fail "[$idle] main window not shown"
    sleep 2
    grep -qF "开始连接" "$LOG" 2>/dev/null && fail "[$idle] a run started without automatic login"
    [[ -n "$(visible)" ]] || fail "[$idle] main window went away"
    stop_program
done

# --- All three: the run starts by itself, and the windows hide once it is on line.
settings 1 1 "$OUTER"
launch_program
wait_for "$LOG" "开始连接, MAC: $MAC" 15 || fail "no run started without a click"
wait_for "$LOG" "★ 密码验证通过: 登陆成功" 20 || fail "automatic login did not succeed"
grep -q "identity user=user" "$DIR/auth.log" || fail "authenticator did not see the saved name"
wait_until 5 eval '[[ -z "$(visible)" ]]' || fail "a window is still shown after the login"
wait_until 5 eval 'ICON=$(tray_icon); [[ -n "$ICON" ]]' || fail "tray icon not in the tray"
xdotool mousemove $ICON click 1
wait_until 5 eval '[[ -n "$(visible)" ]]' || fail "tray click did not show the running window"

# --- A second copy with the same settings while the first is on line: it shows its
# notice and its window, but never starts a run of its own on the same adapter.
FIRST_PID=$PROG_PID
PIDS+=($FIRST_PID)
starts=$(grep -c "开始连接" "$LOG")
launch_program
# Its notice "already running" comes first, in a box of its own; answered, the window shows.
wait_until 15 eval 'BOX=$(xdotool search --all --onlyvisible --pid "$PROG_PID" 2>/dev/null | head -n1); [[ -n "$BOX" ]]' \
    || fail "the second copy showed no notice"
xdotool windowfocus --sync "$BOX"
xdotool key --clearmodifiers Return
wait_until 15 eval '[[ -n "$(visible)" ]]' || fail "the second copy showed no window"
sleep 3
(( $(grep -c "开始连接" "$LOG") == starts )) || fail "the second copy started a run of its own"
grep -q logoff "$DIR/auth.log" && fail "the first copy's port was logged off"
kill -0 "$FIRST_PID" 2>/dev/null || fail "the first copy ended"
echo "PASS: automatic login without a click; idle when a condition is missing; none in a second copy"
