#!/usr/bin/env bash
# The program's two web exchanges in real runs, on a real X server and a veth bed: a copy
# of vemba8021x-client logs in by itself (automatic login, password in the fallback store)
# against the test authenticator, which sends a keep-alive every 1.5 s; a local web server
# in the program's network namespace plays both the maker's update service and the probe
# sites the settings file names.
#
#   Round 1: after the second answered keep-alive pair the server gets exactly one POST of
#            the update check (build, MAC, "c=ok", system), and no second one for the rest
#            of the run; the announced build and address land in the settings file beside
#            the other keys. The authenticator then sends an EAP Failure: the probe site
#            answers, the run log says "网络检查正常" and the run stays on line (the next
#            keep-alives are answered). A close request logs off and ends the program.
#   Menu:    started again without automatic login, the window's menu bar ends with
#            "【发现新版本】"; its one item hands the announced address to the browser.
#   Round 2: both probe sites refuse connections: the EAP Failure now ends the run with
#            "▲ 网络异常", "▲ 被服务器要求下线" and a Logoff.
#
#   web_bed_test.sh PROGRAM AUTHENTICATOR STORE_PASSWORD SHOT_DIR     (on an X display)
#
# The program runs in a network namespace of its own holding its end of the veth pair and
# a loopback device, where the web server listens on 127.0.0.1. The browser is a stand-in
# that only writes down the address it is given.
# Exit 0 pass, 1 fail, 77 skipped (not root, or a tool missing).
set -uo pipefail
export PATH="$PATH:/usr/local/sbin:/usr/sbin:/sbin"

PROGRAM=$1
AUTH=$2
STORE=$3
SHOTS=$4
HERE=$(cd "$(dirname "$0")" && pwd)
BED="$HERE/../bed/bed.sh"
TITLE='Vemba 802.1x Client'

skip() { echo "SKIP: $*"; exit 77; }
"$BED" check >/dev/null || skip "$("$BED" check)"
for tool in xdotool xwininfo xprop import trayer python3; do
    command -v "$tool" >/dev/null || skip "$tool is not installed"
done
[[ -n "${DISPLAY:-}" ]] || skip "no X display"

NAME="h$$"
NAME=${NAME:0:11}
NS="vemba-$NAME"            # the authenticator's side
CNS="vembah-$NAME"          # the program's side, with the web server
OUTER="vb-$NAME"
INNER="vbp-$NAME"
DIR=$(mktemp -d /tmp/vemba-webbed-XXXXXX)
PIDS=()
AUTH_PID=
PROG_PID=
T0=$SECONDS

fail() {
    echo "FAIL: $*"
    for f in "$DIR"/*.out "$DIR"/*.log "$DIR"/prog/*.txt "$DIR"/prog/VembaClientConfig.ini; do
        [[ -f "$f" ]] && { echo "--- $f"; cat "$f"; }
    done
    mkdir -p "$SHOTS" && import -window root "$SHOTS/web_bed_failure.png" 2>/dev/null
    exit 1
}
stop_pid() {
    [[ -n "$1" ]] || return 0
    kill "$1" 2>/dev/null
    for _ in $(seq 30); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$1" 2>/dev/null
    wait "$1" 2>/dev/null
}
cleanup() {
    stop_pid "$PROG_PID"
    stop_pid "$AUTH_PID"
    for pid in "${PIDS[@]}"; do stop_pid "$pid"; done
    ip netns del "$CNS" 2>/dev/null
    "$BED" down "$NAME"
    [[ -n "${VEMBA_KEEP_BED_FILES:-}" ]] || rm -rf "$DIR"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

step() { echo "[$((SECONDS - T0)) s] $*"; }
# wait_for FILE TEXT SECONDS [COUNT]: true once FILE holds TEXT at least COUNT times.
wait_for() {
    local deadline=$((SECONDS + $3)) want=${4:-1}
    while ((SECONDS <= deadline)); do
        local n
        n=$(grep -cF -- "$2" "$1" 2>/dev/null)
        (( ${n:-0} >= want )) && return 0
        sleep 0.1
    done
    return 1
}
# wait_until SECONDS COMMAND...: true once COMMAND succeeds.
wait_until() {
    local deadline=$((SECONDS + $1)); shift
    while ((SECONDS <= deadline)); do "$@" && return 0; sleep 0.1; done
    return 1
}
program_ends() { ! kill -0 "$PROG_PID" 2>/dev/null; }
# The program's main window, shown or not: of the program's two windows with its title it is
# the one of fixed size (the running window can be resized and maximised), which its window
# manager hints say: no resize (0x2) and no maximise (0x10) among the functions. Titles are
# compared here: xdotool's name search does not see every title in the C locale.
main_window() {
    local w hints functions
    for w in $(xdotool search --all --pid "$PROG_PID" --name . 2>/dev/null); do
        [[ "$(xdotool getwindowname "$w" 2>/dev/null)" == "$TITLE" ]] || continue
        # "_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x3, 0x2c, 0x3a, 0x0, 0x0": flags, functions, ...
        hints=$(xprop -id "$w" _MOTIF_WM_HINTS 2>/dev/null) || continue
        functions=$(sed -n 's/.* = [^,]*, *\([0-9a-fx]*\),.*/\1/p' <<<"$hints")
        [[ -n "$functions" ]] && (( (functions & 0x12) == 0 )) || continue
        echo "$w"
        return 0
    done
    return 1
}
is_shown() { xdotool search --onlyvisible --pid "$PROG_PID" --name . 2>/dev/null | grep -qx "$1"; }

start_program() {   # ip netns exec and env exec the program: PROG_PID is its process
    ip netns exec "$CNS" env HOME="$DIR/home" XDG_CONFIG_HOME="$DIR/home/.config" \
        XDG_DATA_HOME="$DIR/home/.local/share" DBUS_SESSION_BUS_ADDRESS="unix:path=$DIR/no-bus" \
        PATH="$DIR/bin:$PATH" NO_AT_BRIDGE=1 GDK_BACKEND=x11 \
        "$DIR/prog/vemba8021x-client" >>"$DIR/program.out" 2>&1 &
    PROG_PID=$!
}
# start_authenticator LOG OPTIONS...
start_authenticator() {
    stop_pid "$AUTH_PID"
    local log=$1; shift
    ip netns exec "$NS" "$AUTH" --iface "$INNER" --log "$log" "$@" >>"$DIR/auth.out" 2>&1 &
    AUTH_PID=$!
    wait_for "$log" ready 5 || fail "authenticator did not start"
}
INI="$DIR/prog/VembaClientConfig.ini"
# set_key KEY VALUE: changes one line of the settings file in place (CRLF kept), or adds it.
set_key() {
    if grep -q "^$1=" "$INI"; then
        sed -i "s|^$1=.*\$|$1=$2\r|" "$INI"
    else
        printf '%s=%s\r\n' "$1" "$2" >>"$INI"
    fi
}
has_entry() { grep -qx -- "$1"$'\r' "$INI"; }
# The frames and requests of a round in order, one per line, from the shared log.
sequence() { grep -E '^(keepalive|key-answer|eap-failure|silent|logoff|http )' "$1" | sed 's/ body=.*//'; }

mkdir -p "$SHOTS" "$DIR/prog" "$DIR/home/.config" "$DIR/home/.local/share/applications" "$DIR/bin"

# --- The bed: the authenticator on the inner end, the program's end and the web server
# in a namespace of their own.
"$BED" up "$NAME" >/dev/null || fail "bed.sh up"
ip netns add "$CNS" || fail "ip netns add"
ip link set "$OUTER" netns "$CNS" || fail "moving $OUTER"
ip netns exec "$CNS" sysctl -qw "net.ipv6.conf.$OUTER.disable_ipv6=1" 2>/dev/null
ip netns exec "$CNS" ip link set lo up
ip netns exec "$CNS" ip link set "$OUTER" up
MAC=$(ip netns exec "$CNS" cat "/sys/class/net/$OUTER/address" | tr 'a-f:' 'A-F-')

EVENTS1="$DIR/round1.log"   # the authenticator and the web server write to the same file
EVENTS2="$DIR/round2.log"
ip netns exec "$CNS" python3 "$HERE/web_server.py" --port-file "$DIR/port" --log "$EVENTS1" \
    --update-url 'http://127.0.0.1:{port}/new.deb' --new-version 375 >"$DIR/server.out" 2>&1 &
PIDS+=($!)
wait_until 10 test -s "$DIR/port" || fail "web server did not start"
PORT=$(cat "$DIR/port")
URL="http://127.0.0.1:$PORT/new.deb"

trayer --edge bottom --align right --widthtype pixel --width 120 --heighttype pixel --height 32 >/dev/null 2>&1 &
PIDS+=($!)
wait_until 5 eval '[[ -n "$(xdotool search --name "^panel$" 2>/dev/null)" ]]' || fail "trayer did not start"

# The browser stand-in, for the toolkit's both ways to a browser: the desktop's handler of
# web addresses, and xdg-open on the PATH.
cat >"$DIR/bin/xdg-open" <<EOF
#!/bin/sh
printf '%s\n' "\$*" >>"$DIR/browser.log"
EOF
chmod +x "$DIR/bin/xdg-open"
cat >"$DIR/home/.local/share/applications/web-bed-browser.desktop" <<EOF
[Desktop Entry]
Type=Application
Name=Web bed browser
Exec=$DIR/bin/xdg-open %u
MimeType=x-scheme-handler/http;x-scheme-handler/https;
EOF
printf '[Default Applications]\nx-scheme-handler/http=web-bed-browser.desktop\nx-scheme-handler/https=web-bed-browser.desktop\n' \
    >"$DIR/home/.config/mimeapps.list"

cp "$PROGRAM" "$DIR/prog/vemba8021x-client"
echo password | ip netns exec "$CNS" env HOME="$DIR/home" XDG_DATA_HOME="$DIR/home/.local/share" \
    DBUS_SESSION_BUS_ADDRESS="unix:path=$DIR/no-bus" "$STORE" || fail "could not store the password"
LOG="$DIR/prog/RunLog.txt"
printf 'userName=user\r\nuserAdp=%s\r\nuserIsRmPw=1\r\nuserIsAutoLnk=1\r\nuserReLnk=0\r\nisRunLog=1\r\n' "$OUTER" >"$INI"
printf 'updateHost=127.0.0.1:%s\r\nnetCheckHost1=127.0.0.1:%s\r\nnetCheckHost2=127.0.0.1:%s\r\n' "$PORT" "$PORT" "$PORT" >>"$INI"
step "bed ready, web server on 127.0.0.1:$PORT"

# --- Round 1: update check once per run; an EAP Failure with the Internet reachable.
start_authenticator "$EVENTS1" --keepalive-interval 1.5 --eap-failure-after 4 --keepalives-after-failure 2
start_program
wait_for "$LOG" "开始连接, MAC: $MAC" 20 || fail "no run started by itself"
wait_for "$LOG" "★ 密码验证通过: 登陆成功" 20 || fail "automatic login did not succeed"
step "on line"
wait_for "$EVENTS1" "silent" 25 || fail "the authenticator did not get through its keep-alives"
sleep 0.5
step "keep-alives done"

# The frames in their fixed order: every keep-alive answered, also after the EAP Failure.
want=$(cat <<EOF
keepalive 1
key-answer-a ok
key-answer-b ok
keepalive 2
key-answer-a ok
key-answer-b ok
keepalive 3
key-answer-a ok
key-answer-b ok
keepalive 4
key-answer-a ok
key-answer-b ok
eap-failure
keepalive 5
key-answer-a ok
key-answer-b ok
keepalive 6
key-answer-a ok
key-answer-b ok
silent
EOF
)
got=$(sequence "$EVENTS1" | grep -v '^http ')
[[ "$got" == "$want" ]] || fail "round 1: frames in this order were wanted:
$want
--- got:
$got"
# The requests among them: one POST once the second pair is answered (before the third
# pair's answer; the keep-alive that asks for it may be sent first), one probe after the
# EAP Failure (the worker answers no keep-alive while it waits for the check).
order=$(sequence "$EVENTS1" | awk '
    /^key-answer-a/ { a++ } /^key-answer-b/ { b++ } /^eap-failure/ { failure = 1 }
    /^http POST/ { printf "POST after pair %d\n", b }
    /^http GET/ { printf "GET %s failure, before answer %d\n", failure ? "after" : "before", a + 1 }')
[[ "$order" == $'POST after pair 2\nGET after failure, before answer 5' ]] ||
    fail "round 1: requests out of place (want one POST after pair 2, one GET after the failure): $order"
post=$(grep '^http POST' "$EVENTS1")
os=${post#*&os=}
[[ "$post" == "http POST /tovu/8021x/check-update.php HTTP/1.0 body=v=374&a=$MAC&c=ok&os=$os" && -n "$os" ]] ||
    fail "update check form: $post"
wait_for "$LOG" "网络检查正常" 5 || fail "no '网络检查正常' after the EAP Failure"
grep -qF "网络异常" "$LOG" && fail "round 1: the network check failed"
grep -qF "退出登录" "$LOG" && fail "round 1: the run logged off by itself"

# The announcement is stored beside every other key.
wait_until 5 has_entry "newVersion=375" || fail "newVersion=375 not in the settings file"
for entry in "updateUrl=$URL" "userName=user" "userAdp=$OUTER" "userIsRmPw=1" "userIsAutoLnk=1" \
             "isRunLog=1" "updateHost=127.0.0.1:$PORT" "netCheckHost1=127.0.0.1:$PORT" "netCheckHost2=127.0.0.1:$PORT"; do
    has_entry "$entry" || fail "settings file lacks $entry"
done

# The session asks the program to close during the run: it logs off and ends.
MAIN=$(main_window) || fail "no main window found"
python3 "$HERE/../gui_support/send_close_request.py" "$MAIN"
wait_for "$EVENTS1" logoff 5 || fail "no Logoff when the program was closed during the run"
wait_until 10 program_ends || fail "program did not end after the close request"
wait "$PROG_PID" 2>/dev/null
PROG_PID=
grep -c '^http POST' "$EVENTS1" | grep -qx 1 || fail "more than one update check in round 1"
step "round 1 passed"

# --- The next start shows the new-version menu at the end of the menu bar.
mv "$LOG" "$DIR/prog/RunLog.round1.txt"
set_key userIsAutoLnk 0
start_program
wait_until 15 eval 'MAIN=$(main_window) && is_shown "$MAIN"' || fail "main window not shown"
sleep 1
grep -qF "开始连接" "$LOG" 2>/dev/null && fail "a run started without automatic login"
xdotool windowfocus --sync "$MAIN" 2>/dev/null || xdotool windowfocus "$MAIN"
sleep 0.3
# F10 opens the first menu; Left from the first goes round to the last one.
xdotool key --clearmodifiers F10
sleep 0.5
xdotool key --clearmodifiers Left
sleep 0.5
xdotool key --clearmodifiers Down
sleep 0.5
import -window root "$SHOTS/update_menu.png" || fail "no screenshot"
xdotool key --clearmodifiers Return
wait_until 10 test -s "$DIR/browser.log" || fail "the last menu's item opened no browser"
[[ "$(cat "$DIR/browser.log")" == "$URL" ]] || fail "browser was given: $(cat "$DIR/browser.log")"
step "menu passed"
xdotool windowfocus --sync "$MAIN" 2>/dev/null || xdotool windowfocus "$MAIN"
xdotool key --clearmodifiers alt+F4
wait_until 10 program_ends || fail "program did not end on 退出"
wait "$PROG_PID" 2>/dev/null
PROG_PID=

# --- Round 2: neither probe site answers; the EAP Failure ends the run.
[[ -f "$LOG" ]] && mv "$LOG" "$DIR/prog/RunLog.menu.txt"
set_key userIsAutoLnk 1
set_key netCheckHost1 127.0.0.1:1
set_key netCheckHost2 127.0.0.1:9
start_authenticator "$EVENTS2" --keepalive-interval 1.5 --eap-failure-after 1
start_program
wait_for "$LOG" "★ 密码验证通过: 登陆成功" 20 || fail "round 2: automatic login did not succeed"
wait_for "$LOG" "▲ 被服务器要求下线" 20 || fail "round 2: no '▲ 被服务器要求下线'"
wait_for "$EVENTS2" logoff 5 || fail "round 2: no Logoff after the failed network check"
wait_for "$LOG" "退出登录" 5 || fail "round 2: no '退出登录'"
grep -qF "▲ 网络异常" "$LOG" || fail "round 2: no '▲ 网络异常'"
grep -qF "网络检查正常" "$LOG" && fail "round 2: the network check passed"
got=$(sequence "$EVENTS2")
want=$(printf 'keepalive 1\nkey-answer-a ok\nkey-answer-b ok\neap-failure\nlogoff')
[[ "$got" == "$want" ]] || fail "round 2: want
$want
--- got:
$got"
grep -c '^http POST' "$EVENTS1" | grep -qx 1 || fail "an update check after one answered pair"
step "round 2 passed"
grep -qi "assert\|critical" "$DIR/program.out" && fail "the program reported toolkit problems"
echo "PASS: update check once per run, new-version menu, network check on an EAP Failure"
