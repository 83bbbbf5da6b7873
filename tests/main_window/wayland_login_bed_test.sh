#!/usr/bin/env bash
# The window program under Wayland: a headless Weston compositor, GTK's Wayland backend, a
# private session bus with the tests' tray watcher and notification server, and a veth bed.
# A fresh copy that logs in by itself at start:
#   - shows its main window on the Wayland display (GTK reports a GdkWaylandDisplay),
#     first in a start without automatic login, where it stays;
#   - logs in against the test authenticator; its windows hide after the login;
#   - sends its notices to the notification server, and no third window (a balloon) shows;
#   - its tray item's Activate shows a window of the run again and hides it again;
#   - no window cuts its layout once shown (the client area stays what it was laid out
#     for, now that GTK draws the window's decorations itself);
#   - SIGTERM logs off and ends the program.
# Windows are seen through a GTK module of the tests (window_report_module.c), as no X tool
# can see them here.
#
#   wayland_login_bed_test.sh PROGRAM AUTHENTICATOR STORE_PASSWORD WINDOW_REPORT_MODULE
#     (inside dbus-run-session with tests/gui_support/session_bus.conf)
# Exit 0 pass, 1 fail, 77 skipped (not root, or a tool missing).

PROGRAM=$1
AUTH=$2
STORE=$3
MODULE=$4
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/../bed/bed_lib.sh"
PY=/usr/bin/python3
unset DISPLAY

bed_require weston
[[ -f /usr/lib/x86_64-linux-gnu/libweston-10/headless-backend.so || -n "$(find /usr/lib -name headless-backend.so 2>/dev/null)" ]] \
    || skip "weston's headless backend is not installed"
"$PY" -c 'import gi' 2>/dev/null || skip "python3-gi is not installed"
[[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ]] || skip "needs a session bus"

bed_names l
CNS="vembal-$NAME"
DIR=$(mktemp -d /tmp/vemba-wlbed-XXXXXX)
PIDS=()
PROG_PID=
WATCHER_PID=
fail() {
    echo "FAIL: $*"
    dump_files "$DIR"/*.out "$DIR"/*.log "$DIR"/prog/RunLog.txt
    exit 1
}
cleanup() {
    stop_pids $PROG_PID "${PIDS[@]}"
    ip netns del "$CNS" 2>/dev/null
    "$BED" down "$NAME"
    [[ -n "${VEMBA_KEEP_BED_FILES:-}" ]] || rm -rf "$DIR"
}
trap cleanup EXIT

WINDOWS="$DIR/windows.log"
# The windows shown now, by id, from the module's record.
shown_windows() {
    awk '$1 == "map" { s[$2] = 1 } $1 == "unmap" { delete s[$2] } END { for (w in s) print w }' "$WINDOWS" 2>/dev/null
}
nothing_shown() { [[ -z "$(shown_windows)" ]]; }
activate() {
    local n
    n=$(grep -c "called Activate ok" "$DIR/watcher.log")
    kill -USR1 "$WATCHER_PID"
    wait_for "$DIR/watcher.log" "called Activate ok" 5 $((n + 1)) || fail "the tray item did not answer Activate"
}

# --- The compositor: headless, its socket in a runtime folder of the test's own.
export XDG_RUNTIME_DIR="$DIR/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
SOCKET="wayland-vemba-$$"
weston --backend=headless-backend.so --socket="$SOCKET" --idle-time=0 --no-config --width=1280 --height=800 \
    >"$DIR/weston.out" 2>&1 &
PIDS+=($!)
wait_until 10 test -S "$XDG_RUNTIME_DIR/$SOCKET" || fail "weston did not start"

# --- The desktop's services on the bus: a tray watcher and a notification server.
"$PY" "$HERE/../gui_support/sni_watcher.py" "$DIR/watcher.log" >"$DIR/watcher.out" 2>&1 &
WATCHER_PID=$!
PIDS+=($WATCHER_PID)
"$PY" "$HERE/../gui_support/notification_server.py" "$DIR/calls.log" >"$DIR/server.out" 2>&1 &
PIDS+=($!)
wait_for "$DIR/watcher.log" ready 10 || fail "watcher did not start"
wait_for "$DIR/calls.log" ready 10 || fail "notification server did not start"

# --- The bed and a copy that logs in by itself.
mkdir -p "$DIR/prog" "$DIR/home"
"$BED" up "$NAME" >/dev/null || fail "bed.sh up"
program_ns "$CNS" --no-ipv6
PROGRAM_ENV+=(DBUS_SESSION_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS" XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR"
              WAYLAND_DISPLAY="$SOCKET" GDK_BACKEND=wayland GTK_MODULES="$MODULE" VEMBA_WINDOW_REPORT="$WINDOWS")
start_authenticator --keepalive-interval 1
cp "$PROGRAM" "$DIR/prog/vemba8021x-client"
echo password | in_program_ns "$STORE" || fail "could not store the password"
# settings AUTOLNK: the settings file a user left behind.
settings() {
    {
        printf 'userName=user\r\nuserAdp=%s\r\nuserIsRmPw=1\r\nuserIsAutoLnk=%s\r\nisRunLog=1\r\n' "$OUTER" "$1"
        dhcp_commands_ini
    } >"$DIR/prog/VembaClientConfig.ini"
}
# settled ID: true once the module has checked the layout of shown window ID.
settled() { grep -q -e "^fit $1 " -e "^squeezed $1 " "$WINDOWS"; }
LOG="$DIR/prog/RunLog.txt"

# --- Without automatic login the main window stays: it shows on the Wayland display,
# with its layout whole.
settings 0
launch_program
wait_for "$WINDOWS" "map " 15 || fail "no window shown on the Wayland display"
read -r _ MAIN display title < <(grep -m1 "^map " "$WINDOWS")
[[ "$display" == GdkWaylandDisplay ]] || fail "the window is not on GTK's Wayland backend: $display"
[[ "$title" == "Vemba 802.1x Client" ]] || fail "the window's title: $title"
wait_until 5 settled "$MAIN" || fail "the main window's size did not settle"
sleep 0.5
stop_pids "$PROG_PID"
PROG_PID=
mv "$WINDOWS" "$DIR/windows-idle.log"

# --- Automatic login.
settings 1
launch_program
wait_for "$WINDOWS" "map " 15 || fail "no window shown at the automatic login"
wait_for "$LOG" "★ 密码验证通过: 登陆成功" 20 || fail "automatic login did not succeed"
grep -q "identity user=user" "$DIR/auth.log" || fail "authenticator did not see the saved name"
wait_until 5 nothing_shown || fail "windows still shown after the login: $(shown_windows)"
wait_for "$DIR/calls.log" "登录成功, 网络10秒后可用" 5 || fail "the login notice did not reach the notification server"
wait_for "$DIR/watcher.log" "registered org.kde.StatusNotifierItem-" 5 || fail "the tray item was not registered"
# The main and the running window, both shown at the start of the automatic login.
(( $(awk '$1 == "map" { print $2 }' "$WINDOWS" | sort -u | wc -l) == 2 )) || fail "not two windows at the start of the run"
BEFORE=$(awk '$1 == "map" { print $2 }' "$WINDOWS" | sort -u)

# The tray item brings back a window of the run and hides it again.
activate
wait_until 5 eval '[[ -n "$(shown_windows)" ]]' || fail "Activate did not show a window"
RUNNING=$(shown_windows)
grep -qx "$RUNNING" <<<"$BEFORE" || fail "Activate showed a new window"
wait_until 5 settled "$RUNNING" || fail "the running window's size did not settle"
activate
wait_until 5 nothing_shown || fail "a second Activate did not hide the window"
# No window beyond those two ever showed: no balloon beside the notification server.
[[ "$(awk '$1 == "map" { print $2 }' "$WINDOWS" | sort -u)" == "$BEFORE" ]] || fail "other windows showed"

# The session ends: logoff, and the program ends.
kill -TERM "$PROG_PID"
wait_for "$DIR/auth.log" logoff 5 || fail "no Logoff after SIGTERM"
wait_until 10 eval '! kill -0 "$PROG_PID" 2>/dev/null' || fail "program did not end after SIGTERM"
# Headless Weston has no input seat, which GTK reports whenever it looks for a keyboard;
# any other critical report of the toolkit is a fault.
grep -i "critical\|assert" "$DIR/program.out" | grep -v "gdk_seat_get_keyboard" | grep -q . \
    && fail "the program reported toolkit problems"
# No window cut its layout once its size had settled (GTK draws the decorations itself
# here). Text boxes are the one exception, on X as well: the toolkit makes them lower
# than GTK's theme asks.
cat "$DIR/windows-idle.log" >>"$WINDOWS"
grep "^squeezed" "$WINDOWS" | grep -v " GtkEntry [0-9]*x[0-9]* min \([0-9]*\)x" | grep -q . \
    && fail "a window cut its layout: $(grep ^squeezed "$WINDOWS" | grep -v GtkEntry | head -3)"
grep "^squeezed .* GtkEntry" "$WINDOWS" | awk '{ split($4, a, "x"); split($6, m, "x"); if (a[1] < m[1]) bad = 1 } END { exit !bad }' \
    && fail "a text box is narrower than it needs"
echo "PASS"
