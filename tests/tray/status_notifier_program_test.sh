#!/usr/bin/env bash
# The real program's tray icon as a StatusNotifierItem, on a private X server and a private
# session bus with the tests' own watcher (sni_watcher.py):
#   - with a watcher and no XEmbed tray the program starts without the tray-failure box;
#     the watcher gets one registration and reads Title, Status, Category and the icon
#     (41x37, ARGB32 in network byte order, compared byte for byte with the icon file);
#   - Activate toggles the main window, ContextMenu and SecondaryActivate do what a right
#     click does (toggle as well);
#   - a watcher that goes away while the window is hidden and no tray is left brings the
#     window back within reach;
#   - while the item is shown, an XEmbed tray (trayer) gets no second icon; when the watcher
#     goes away the XEmbed icon appears and its click toggles the window; a watcher that
#     comes back gets a new registration and the XEmbed icon goes again.
#
#   status_notifier_program_test.sh PROGRAM ICON_PNG
#     (on an X display, inside dbus-run-session with tests/gui_support/session_bus.conf)
# Exit 0 pass, 1 fail, 77 skipped (a tool missing).

PROGRAM=$1
ICON_PNG=$2
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/../bed/bed_lib.sh"   # waits, stop_pids, the tray host and its icon
PY=/usr/bin/python3

for tool in xdotool xwininfo xprop trayer convert cmp; do
    command -v "$tool" >/dev/null || skip "$tool is not installed"
done
"$PY" -c 'import gi' 2>/dev/null || skip "python3-gi is not installed"
[[ -n "${DISPLAY:-}" && -n "${DBUS_SESSION_BUS_ADDRESS:-}" ]] || skip "needs an X display and a session bus"

DIR=$(mktemp -d /tmp/vemba-sni-XXXXXX)
PIDS=()
PROG_PID=
WATCHER_PID=
fail() {
    echo "FAIL: $*"
    dump_files "$DIR"/*.log "$DIR"/program.out
    exit 1
}
cleanup() {
    stop_pids $PROG_PID $WATCHER_PID "${PIDS[@]}"
    rm -rf "$DIR"
}
trap cleanup EXIT

# start_watcher LOG: the tests' watcher on the bus, ready once it owns its name.
start_watcher() {
    "$PY" "$HERE/../gui_support/sni_watcher.py" "$1" >>"$DIR/watcher.out" 2>&1 &
    WATCHER_PID=$!
    wait_for "$1" ready 10 || fail "watcher did not start"
}
stop_watcher() { stop_pids "$WATCHER_PID"; WATCHER_PID=; }
# call METHOD: the watcher calls METHOD on the item (signals as sni_watcher.py says).
call() {
    local n
    n=$(grep -c "called $1 " "$W" 2>/dev/null)
    case $1 in Activate) kill -USR1 "$WATCHER_PID" ;; ContextMenu) kill -USR2 "$WATCHER_PID" ;; SecondaryActivate) kill -HUP "$WATCHER_PID" ;; esac
    wait_for "$W" "called $1 ok" 5 $((n + 1)) || fail "the item did not answer $1"
}
main_shown() {
    local w
    for w in $(xdotool search --onlyvisible --pid "$PROG_PID" 2>/dev/null); do
        [[ "$(xdotool getwindowname "$w" 2>/dev/null)" == "Vemba 802.1x Client" ]] || continue
        [[ "$(xprop -id "$w" _NET_WM_WINDOW_TYPE 2>/dev/null)" == *DIALOG* ]] && return 2
        return 0
    done
    return 1
}
main_hidden() { main_shown; [[ $? == 1 ]]; }
no_tray_icon() { [[ -z "$(tray_icon)" ]]; }

mkdir -p "$DIR/prog" "$DIR/home"
cp "$PROGRAM" "$DIR/prog/vemba8021x-client"
export HOME="$DIR/home" XDG_CONFIG_HOME="$DIR/home/.config" XDG_DATA_HOME="$DIR/home/.local/share"

# --- A watcher and no XEmbed tray: the item counts as the tray, so no tray-failure box.
W="$DIR/watcher1.log"
start_watcher "$W"
"$DIR/prog/vemba8021x-client" >"$DIR/program.out" 2>&1 &
PROG_PID=$!
wait_until 15 main_shown || fail "main window not shown first (a box came, or nothing)"
wait_for "$W" "registered org.kde.StatusNotifierItem-$PROG_PID-" 5 || fail "no registration under the item's own name"
(( $(grep -c ^registered "$W") == 1 )) || fail "registered more than once"
wait_for "$W" "item " 5 || fail "watcher did not read the item"
grep -qx "item title=Vemba 802.1x Client status=Active category=ApplicationStatus pixmap=41x37 bytes=6068 ismenu=0" "$W" \
    || fail "item properties: $(grep ^item "$W")"
# The icon's pixels, R G B A from the file, as A R G B.
convert "$ICON_PNG" -depth 8 rgba:- | "$PY" -c '
import sys
d = sys.stdin.buffer.read()
sys.stdout.buffer.write(b"".join(bytes((d[i+3], d[i], d[i+1], d[i+2])) for i in range(0, len(d), 4)))' >"$DIR/expected.argb"
cmp "$DIR/expected.argb" "$W.pixmap" || fail "IconPixmap is not the icon in ARGB32 network byte order"

# --- Clicks from the desktop's panel.
sleep 0.5
call Activate
wait_until 5 main_hidden || fail "Activate did not hide the main window"
call Activate
wait_until 5 main_shown || fail "Activate did not show the main window again"
call ContextMenu
wait_until 5 main_hidden || fail "ContextMenu did not do what a right click does (toggle)"
call SecondaryActivate
wait_until 5 main_shown || fail "SecondaryActivate did not do what a right click does (toggle)"

# --- The watcher goes away while the main window is hidden and no other tray is there:
# the window comes back within reach (iconised; without a window manager it simply shows).
call Activate
wait_until 5 main_hidden || fail "Activate did not hide the main window"
stop_watcher
wait_until 5 main_shown || fail "the hidden main window stayed out of reach when the watcher went away"
W="$DIR/watcher1b.log"
start_watcher "$W"
wait_for "$W" "registered org.kde.StatusNotifierItem-$PROG_PID-" 5 || fail "no new registration with the returning watcher"

# --- An XEmbed tray beside the watcher: no second icon while the item is shown.
start_tray
sleep 2
no_tray_icon || fail "the icon is in the XEmbed tray as well as on the bus"

# --- The watcher goes away: the XEmbed icon stands in, and its click works.
stop_watcher
wait_until 5 eval 'ICON=$(tray_icon); [[ -n "$ICON" ]]' || fail "no XEmbed icon after the watcher went away"
xdotool mousemove $ICON click 1
wait_until 5 main_hidden || fail "a click on the XEmbed icon did not hide the main window"
xdotool mousemove $ICON click 1
wait_until 5 main_shown || fail "a click on the XEmbed icon did not show the main window"

# --- The watcher comes back: a new registration, and the XEmbed icon goes.
W="$DIR/watcher2.log"
start_watcher "$W"
wait_for "$W" "registered org.kde.StatusNotifierItem-$PROG_PID-" 5 || fail "no new registration with the returning watcher"
wait_until 5 no_tray_icon || fail "the XEmbed icon stayed after the watcher came back"
call Activate
wait_until 5 main_hidden || fail "Activate through the returning watcher did not hide the main window"
kill -0 "$PROG_PID" 2>/dev/null || fail "the program ended"
grep -qi "assert\|critical" "$DIR/program.out" && fail "the program reported toolkit problems"
echo "PASS"
