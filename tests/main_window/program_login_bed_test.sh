#!/usr/bin/env bash
# The program as a new user meets it, on a real X server and a veth bed: a fresh copy of
# vemba8021x-client (settings file and RunLog.txt land beside it), the user types name and
# password, ticks "记住密码", picks the adapter and connects; the login succeeds against
# the test authenticator, the tray icon brings the running window back, "关闭返回" logs off
# and brings the main window back. A restart shows the same settings: "连接" alone logs on
# again. Closing the program during that run logs off and ends the program. Without a
# notification area a window of the program stays on screen after the login, and its
# "断开连接" logs off, also while another process holds a lock on the run log; SIGTERM during
# a run logs off and ends the program.
#
#   program_login_bed_test.sh PROGRAM AUTHENTICATOR SHOT_DIR     (on an X display)
#
# The program runs in a network namespace of its own that holds only its end of the
# veth pair, so it is the one adapter listed whatever else the machine has.
# Exit 0 pass, 1 fail, 77 skipped (not root, or a tool missing).

PROGRAM=$1
AUTH=$2
SHOTS=$3
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/../bed/bed_lib.sh"
TITLE='^Vemba 802.1x Client$'

bed_require xdotool xwininfo import trayer python3
[[ -n "${DISPLAY:-}" ]] || skip "no X display"

bed_names w                 # NS: the authenticator's side
CNS="vembaw-$NAME"          # the program's side
DIR=$(mktemp -d /tmp/vemba-winbed-XXXXXX)
PIDS=()
PROG_PID=

fail() {
    echo "FAIL: $*"
    dump_files "$DIR"/*.out "$DIR"/*.log "$DIR"/prog/RunLog.txt "$DIR"/prog/VembaClientConfig.ini
    import -window root "$DIR/failure.png" 2>/dev/null && mkdir -p "$SHOTS" && cp "$DIR/failure.png" "$SHOTS/program_login_failure.png"
    exit 1
}

cleanup() {
    stop_pids $PROG_PID "${PIDS[@]}"
    ip netns del "$CNS" 2>/dev/null
    "$BED" down "$NAME"
    [[ -n "${VEMBA_KEEP_BED_FILES:-}" ]] || rm -rf "$DIR"
}
trap cleanup EXIT

visible() { xdotool search --onlyvisible --name "$TITLE" 2>/dev/null; }
is_visible() { visible | grep -qx "$1"; }
not() { ! "$@"; }
# The one visible program window other than $1 (empty when there is none).
other_window() { visible | grep -vx "$1" | head -n1; }
shot() { import -window root "$SHOTS/$1"; }
# Clicks at a point given relative to a window's top-left corner.
click_in() {
    local x y
    eval "$(xdotool getwindowgeometry --shell "$1")"
    xdotool mousemove $((X + $2)) $((Y + $3)) click 1
}
start_program() {
    launch_program
    MAIN=
    wait_until 15 eval 'MAIN=$(visible | head -n1); [[ -n "$MAIN" ]]' || fail "main window not shown"
    sleep 0.5
}
program_ends() { ! kill -0 "$PROG_PID" 2>/dev/null; }
# Without a notification area the tray-failure box comes first (it carries the program's
# title too); it is answered, then the main window shows.
start_program_without_tray() {
    launch_program
    wait_until 15 eval 'BOX=$(visible | head -n1); [[ -n "$BOX" ]]' || fail "no tray-failure box without a tray"
    xdotool windowfocus --sync "$BOX"
    xdotool key --clearmodifiers Return
    wait_until 10 not is_visible "$BOX" || fail "tray-failure box did not close"
    wait_until 15 eval 'MAIN=$(visible | head -n1); [[ -n "$MAIN" ]]' || fail "main window not shown after the tray box"
    sleep 0.5
}

mkdir -p "$SHOTS" "$DIR/prog" "$DIR/home"

# The bed: the authenticator on the inner end, the program's end in a namespace of its own.
"$BED" up "$NAME" >/dev/null || fail "bed.sh up"
program_ns "$CNS" --no-ipv6
start_authenticator
start_tray

# A fresh copy; lines a user adds by hand turn the run log on and name the address
# tools (a script that records its arguments).
cp "$PROGRAM" "$DIR/prog/vemba8021x-client"
{
    printf 'isRunLog=1\r\n'
    dhcp_commands_ini
} >"$DIR/prog/VembaClientConfig.ini"
LOG="$DIR/prog/RunLog.txt"

# --- First start: type, tick, pick, connect.
start_program
xdotool windowfocus --sync "$MAIN"
sleep 0.3
xdotool type --delay 40 "user"
xdotool key Tab
xdotool type --delay 40 "password"
xdotool key Tab                   # the adapter choice: open it and take the (only) entry
xdotool key space
sleep 0.5
xdotool key Return
sleep 0.3
xdotool key Tab Tab space         # past the MAC box to "记住密码", ticked
sleep 0.2
shot main_before_connect.png
xdotool key alt+l                 # "连接"
wait_for "$LOG" "开始连接, MAC: $MAC" 10 || fail "no run started on the veth adapter"
wait_until 5 not is_visible "$MAIN" || fail "main window still shown during the run"
wait_for "$LOG" "★ 密码验证通过: 登陆成功" 20 || fail "login did not succeed"
grep -q "identity user=user" "$DIR/auth.log" || fail "authenticator did not see the typed name"
# After the login the running window hides itself; the tray icon brings it back.
wait_until 5 eval '[[ -z "$(visible)" ]]' || fail "a window is still shown after the login"
wait_until 5 eval 'ICON=$(tray_icon); [[ -n "$ICON" ]]' || fail "tray icon not in the tray"
xdotool mousemove $ICON click 1
wait_until 5 eval 'RUNNING=$(other_window "$MAIN"); [[ -n "$RUNNING" ]]' || fail "tray click did not show the running window"
sleep 0.5
shot running.png

# "关闭返回": the middle button of the row above the status line.
eval "$(xdotool getwindowgeometry --shell "$RUNNING")"
click_in "$RUNNING" $((WIDTH / 2)) $((HEIGHT - 48))
wait_for "$DIR/auth.log" logoff 5 || fail "no Logoff after 关闭返回"
wait_for "$LOG" "---------------------------------" 10 || fail "run did not end"
wait_until 5 is_visible "$MAIN" || fail "main window not shown again"
wait_until 5 not is_visible "$RUNNING" || fail "running window still shown"
sleep 0.5
shot main.png
for line in "▲ 开始..." "初始化网卡: 完成" "请求登录: 方式1" "等待服务器验证密码: 等待回应" "退出登录" "▲ 已经停止"; do
    grep -qF -- "$line" "$LOG" || fail "run log lacks '$line'"
done

INI="$DIR/prog/VembaClientConfig.ini"
for entry in "userName=user" "userAdp=$OUTER" "userIsRmPw=1" "isRunLog=1"; do
    grep -q "^$entry"$'\r'"\$" "$INI" || fail "settings file lacks $entry"
done
grep -q password "$INI" && fail "the password is in the settings file"
wait_for "$DIR/dhcp.log" "release $OUTER" 5 || fail "the settings file's release command did not run"
grep -qx "renew $OUTER" "$DIR/dhcp.log" || fail "the settings file's renew command did not run"

# Exit from the main window: Alt+F4 is the menu item "退出".
xdotool windowfocus --sync "$MAIN"
xdotool key alt+F4
wait_until 5 program_ends || fail "program did not end on 退出"

# --- Second start: the settings are as they were, so "连接" alone logs on.
start_program
xdotool windowfocus --sync "$MAIN"
xdotool key alt+l
wait_for "$LOG" "★ 密码验证通过: 登陆成功" 20 2 || fail "second login (restored settings) did not succeed"
sleep 0.5
# The session asks the program to close while the run exists: it logs off and ends.
python3 "$HERE/../gui_support/send_close_request.py" "$MAIN"
wait_for "$DIR/auth.log" logoff 5 2 || fail "no Logoff when the program was closed during the run"
wait_until 10 program_ends || fail "program did not end after the close request"
wait "$PROG_PID"
echo "program exit status $?"
grep -qi "assert\|critical" "$DIR/program.out" && fail "the program reported toolkit problems"

# --- Third start, on a desktop without a notification area: after the login the running
# window stays within reach (iconised where a window manager keeps its task-bar button).
# The authenticator now sends a keep-alive every second.
stop_pids "$AUTH_PID"
mv "$DIR/auth.log" "$DIR/auth-first.log"
start_authenticator --keepalive-interval 1
stop_tray
start_program_without_tray
xdotool windowfocus --sync "$MAIN"
xdotool key alt+l
wait_for "$LOG" "★ 密码验证通过: 登陆成功" 20 3 || fail "third login (no tray) did not succeed"
# Another process holds a lock on the run log for 20 s: the worker skips the lines it
# cannot write and goes on answering keep-alives, and the stop button still works.
flock -o "$LOG" sleep 20 &   # -o: the lock stays with flock itself, so stopping it frees the file
LOCK_PID=$!
PIDS+=($LOCK_PID)
sleep 0.5
answered=$(grep -c "^key-answer-b ok" "$DIR/auth.log")
wait_until 10 eval '(( $(grep -c "^key-answer-b ok" "$DIR/auth.log") >= answered + 3 ))' \
    || fail "keep-alives not answered while the run log was locked"
kill -0 "$LOCK_PID" 2>/dev/null || fail "the lock on the run log ended too early for the test"
RUNNING=$(other_window "$MAIN")
[[ -n "$RUNNING" ]] || fail "no window of the program left on screen after the login without a tray"
shot running_no_tray.png
logoffs=$(grep -c logoff "$DIR/auth.log")
eval "$(xdotool getwindowgeometry --shell "$RUNNING")"
click_in "$RUNNING" $((WIDTH / 2 - 96)) $((HEIGHT - 48))   # "断开连接": left of "关闭返回"
# Well within the lock's 20 s (the 300 ms reaction is measured by bench/, not here).
wait_until 3 eval '(( $(grep -c logoff "$DIR/auth.log") > logoffs ))' || fail "no Logoff after 断开连接 without a tray (run log locked)"
stop_pids "$LOCK_PID"
# The run's last lines fell while the file was locked and are missing from it, as meant.
python3 "$HERE/../gui_support/send_close_request.py" "$MAIN"
wait_until 10 program_ends || fail "program did not end after the close request"

# --- Fourth start: the desktop session ends with SIGTERM during the run; the program
# logs off, releases the address and ends, as "退出" does.
start_program_without_tray
xdotool windowfocus --sync "$MAIN"
xdotool key alt+l
wait_for "$LOG" "★ 密码验证通过: 登陆成功" 20 4 || fail "fourth login did not succeed"
sleep 0.5
logoffs=$(grep -c logoff "$DIR/auth.log")
releases=$(grep -c "release $OUTER" "$DIR/dhcp.log")
kill -TERM "$PROG_PID"
wait_until 5 eval '(( $(grep -c logoff "$DIR/auth.log") > logoffs ))' || fail "no Logoff after SIGTERM"
wait_until 10 program_ends || fail "program did not end after SIGTERM"
wait_until 5 eval '(( $(grep -c "release $OUTER" "$DIR/dhcp.log") > releases ))' || fail "address not released after SIGTERM"
echo "PASS"
