#!/usr/bin/env bash
# Starts the program on the X server in DISPLAY and checks its main window from outside:
# exactly one window with the title, centred, fixed size, the program icon; saves a
# screenshot; Alt+F4 (menu item "退出") ends the process.
# Usage: program_window_test.sh PROGRAM OUTPUT_DIR   (run through run_with_xvfb.sh)
set -uo pipefail
program=$1
outdir=$2

for tool in xdotool xwininfo xprop import; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool is not installed (scripts/install_deps.sh installs it)" >&2
    exit 77
  fi
done

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

rundir=$(mktemp -d)
# A notification area for the tray icon: without one, start-up first shows the tray box.
tray_pid=
if command -v trayer >/dev/null 2>&1; then
  trayer --edge bottom --align right --widthtype pixel --width 120 --heighttype pixel --height 32 >/dev/null 2>&1 &
  tray_pid=$!
  sleep 1
fi
"$program" >"$rundir/out.log" 2>&1 &
pid=$!
cleanup() {
  kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  [[ -n "$tray_pid" ]] && kill "$tray_pid" 2>/dev/null && wait "$tray_pid" 2>/dev/null
  rm -rf "$rundir"
}
trap cleanup EXIT

title='^Vemba 802\.1x Client$'
if ! win=$(timeout 20 xdotool search --sync --onlyvisible --name "$title" | head -n1) || [[ -z "$win" ]]; then
  fail "no window titled \"Vemba 802.1x Client\" appeared"
  cat "$rundir/out.log" >&2
  exit 1
fi
sleep 1  # let the toolkit finish its first layout and drawing

count=$(xdotool search --onlyvisible --name "$title" | wc -l)
[[ $count -eq 1 ]] && pass "one main window" || fail "$count windows titled \"Vemba 802.1x Client\""

read -r sw sh < <(xdotool getdisplaygeometry)
info=$(xwininfo -id "$win")
x=$(awk '/Absolute upper-left X/ {print $NF}' <<<"$info")
y=$(awk '/Absolute upper-left Y/ {print $NF}' <<<"$info")
w=$(awk '/Width:/ {print $NF}' <<<"$info")
h=$(awk '/Height:/ {print $NF}' <<<"$info")
echo "window ${w}x${h} at ${x},${y} on a ${sw}x${sh} screen"
(( w >= 314 && h >= 375 )) && pass "at least 314x375" || fail "window ${w}x${h} is smaller than 314x375"
dx=$(( x - (sw - w) / 2 )); dy=$(( y - (sh - h) / 2 ))
(( dx >= -1 && dx <= 1 && dy >= -1 && dy <= 1 )) && pass "centred" || fail "not centred: off by ${dx},${dy}"

# Fixed size: the window tells the window manager that its minimum and maximum are its size.
hints=$(xprop -id "$win" WM_NORMAL_HINTS)
grep -q "minimum size: $w by $h" <<<"$hints" && grep -q "maximum size: $w by $h" <<<"$hints" \
  && pass "fixed size (min = max = ${w}x${h})" || fail "size hints do not fix the size: $hints"

# The program icon "aaaa": one 41x37 image.
xprop -id "$win" _NET_WM_ICON | grep -q "Icon (41 x 37)" && pass "program icon 41x37" \
  || fail "no 41x37 program icon on the window"

mkdir -p "$outdir"
import -window root "$outdir/main_window.png" && pass "screenshot $outdir/main_window.png" \
  || fail "screenshot failed"

# Alt+F4 is the accelerator of "退出": the window goes and the process ends.
xdotool windowfocus "$win"
sleep 0.3
xdotool key --clearmodifiers alt+F4
for _ in $(seq 1 50); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
  fail "the process still runs 5 s after Alt+F4"
else
  wait "$pid"; rc=$?
  [[ $rc -eq 0 ]] && pass "Alt+F4 ended the process" || fail "the process ended with status $rc"
fi

if (( failures )); then
  echo "$failures check(s) failed; program output:" >&2
  cat "$rundir/out.log" >&2
  exit 1
fi
