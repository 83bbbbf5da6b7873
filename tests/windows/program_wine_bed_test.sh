#!/usr/bin/env bash
# The Windows window program under Wine, on a real X server and a veth bed: a fresh copy of
# vemba8021x-client.exe (settings file and RunLog.txt land beside it) shows its main window,
# the user types name and password and connects from the keyboard, the login succeeds
# against the test authenticator, and closing the program during the run logs off.
#
#   program_wine_bed_test.sh PROGRAM_EXE AUTHENTICATOR SHOT_DIR
#
# Wine and its capture library run in a network namespace that holds only the program's
# end of the veth pair, so it is the one adapter listed. Exit 0 pass, 1 fail, 77 skipped.

PROGRAM=$1
AUTH=$2
SHOTS=$3
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/../bed/bed_lib.sh"
# shellcheck source=SCRIPTDIR/wine_prefix.sh
source "$HERE/wine_prefix.sh"
TITLE='^Vemba 802.1x Client$'

bed_require xdotool import wine Xvfb trayer
[[ -f "$PROGRAM" ]] || skip "no Windows program at $PROGRAM (scripts/build-windows.sh builds it)"

bed_names x
CNS="vembax-$NAME"
DIR=$(mktemp -d /tmp/vemba-winebed-XXXXXX)
PIDS=()
PROG_PID=

fail() {
    echo "FAIL: $*"
    dump_files "$DIR"/*.out "$DIR"/*.log "$DIR"/prog/RunLog.txt "$DIR"/prog/VembaClientConfig.ini
    [[ -n "${DISPLAY:-}" ]] && import -window root "$DIR/failure.png" 2>/dev/null &&
        mkdir -p "$SHOTS" && cp "$DIR/failure.png" "$SHOTS/windows_program_failure.png"
    exit 1
}

cleanup() {
    stop_pids $PROG_PID "${PIDS[@]}"
    wine_prefix_remove
    wine_xvfb_stop
    ip netns del "$CNS" 2>/dev/null
    "$BED" down "$NAME"
    [[ -n "${VEMBA_KEEP_BED_FILES:-}" ]] || rm -rf "$DIR"
}
trap cleanup EXIT

visible() { xdotool search --onlyvisible --name "$TITLE" 2>/dev/null; }
is_visible() { visible | grep -qx "$1"; }
not() { ! "$@"; }
program_ends() { ! kill -0 "$PROG_PID" 2>/dev/null; }
# Clicks at a point given relative to a window's top-left corner.
click_in() {
    local X Y WIDTH HEIGHT SCREEN WINDOW
    eval "$(xdotool getwindowgeometry --shell "$1")"
    xdotool mousemove $((X + $2)) $((Y + $3)) click 1
}
# Runs a Wine command inside the program's namespace (the prefix's wineserver starts there).
in_ns_wine() { ip netns exec "$CNS" env WINEPREFIX="$WINEPREFIX" DISPLAY="$DISPLAY" "$@"; }

mkdir -p "$SHOTS" "$DIR/prog"
"$BED" up "$NAME" >/dev/null || fail "bed.sh up"
program_ns "$CNS" --no-ipv6
start_authenticator
wine_prefix_create >/dev/null || fail "no Wine prefix"
wine_xvfb_start || fail "no X server"
start_tray

cp "$PROGRAM" "$DIR/prog/vemba8021x-client.exe"
printf 'isRunLog=1\r\n' >"$DIR/prog/VembaClientConfig.ini"
LOG="$DIR/prog/RunLog.txt"

in_ns_wine wine "$DIR/prog/vemba8021x-client.exe" >"$DIR/program.out" 2>&1 &
PROG_PID=$!
MAIN=
wait_until 60 eval 'MAIN=$(visible | head -n1); [[ -n "$MAIN" ]]' || fail "main window not shown"
sleep 1
# Wine's windows take the keyboard once clicked (there is no window manager to give it):
# a click into "用户名", then the keyboard only.
click_in "$MAIN" 170 54
sleep 0.3
xdotool type --delay 60 "user"
xdotool key Tab
xdotool type --delay 60 "password"
sleep 1   # Wine paints the choices a moment after the typing
eval "$(xdotool getwindowgeometry --shell "$MAIN")"
import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$SHOTS/windows_main.png"
xdotool key alt+l                 # "连接"
wait_for "$LOG" "开始连接, MAC: $MAC" 15 || fail "no run started on the veth adapter"
wait_for "$LOG" "★ 密码验证通过: 登陆成功" 30 || fail "login did not succeed"
grep -q "identity user=user" "$DIR/auth.log" || fail "authenticator did not see the typed name"
grep -q "md5 ok mode=1" "$DIR/auth.log" || fail "authenticator did not accept the password"

# Closing the program during the run (as the session's end does) logs off and ends it.
in_ns_wine wine taskkill /im vemba8021x-client.exe >/dev/null 2>&1
wait_for "$DIR/auth.log" logoff 10 || fail "no Logoff when the program was closed during the run"
wait_until 20 program_ends || fail "program did not end after the close request"
for line in "▲ 开始..." "初始化网卡: 完成" "请求登录: 方式1" "退出登录"; do
    grep -qF -- "$line" "$LOG" || fail "run log lacks '$line'"
done
grep -q "userName=user" "$DIR/prog/VembaClientConfig.ini" || fail "settings file lacks the user name"
echo "PASS: the Windows program logged on under Wine and logged off on close"
