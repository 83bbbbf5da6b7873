#!/usr/bin/env bash
# The real program started as a copy in a folder of its own, on a private X server:
#   second-copy: a second copy started beside a running first one shows the notice
#                "已经有一个 Vemba 802.1x Client 在运行中" (a notice box) before its own window,
#                and both keep running;
#   no-tray:     without a notification area the tray box shows once and the main window
#                opens after it.
# Boxes are found by their titles with xdotool and answered with the Return key.
# Usage: program_start_test.sh PROGRAM (second-copy|no-tray); run under run_with_xvfb.sh.
set -uo pipefail

program=$1
case_name=$2
for tool in xdotool xprop; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/prog" "$work/home"
cp "$program" "$work/prog/vemba8021x-client"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
# An address that cannot be reached: no bus is started on demand for the test.
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus"

fail() { echo "FAIL: $*" >&2; exit 1; }

readonly kMain='Vemba 802.1x Client'
readonly kNotice='Vemba 802.1x Client - 一般提示'
readonly kSerious='Vemba 802.1x Client - 严重错误'

# Visible windows of a process whose title is exactly $2. Titles are compared here:
# xdotool's name search does not see titles with Chinese text in the C locale.
windows() {
  local w
  for w in $(xdotool search --onlyvisible --pid "$1" 2>/dev/null); do
    [[ "$(xdotool getwindowname "$w" 2>/dev/null)" == "$2" ]] && echo "$w"
  done
  return 0
}
is_dialog() { [[ "$(xprop -id "$1" _NET_WM_WINDOW_TYPE 2>/dev/null)" == *DIALOG* ]]; }
# Main windows only (a box with the same title is a dialog).
main_windows() {
  local w
  for w in $(windows "$1" "$kMain"); do
    is_dialog "$w" || echo "$w"
  done
}
dialogs_titled() {
  local w
  for w in $(windows "$1" "$2"); do
    if is_dialog "$w"; then echo "$w"; fi
  done
}
press_return() {
  xdotool windowfocus --sync "$1" 2>/dev/null || xdotool windowfocus "$1"
  xdotool key --clearmodifiers Return
}
# A machine without an Ethernet adapter shows the serious-error box of adapter discovery
# first; it is no part of these cases, so it is answered whenever it shows.
answer_adapter_errors() {
  local w
  for w in $(windows "$1" "$kSerious"); do press_return "$w"; done
}
# Waits up to $3 seconds for `$2 $1` to print a window id; prints it.
wait_for() {
  local pid=$1 finder=$2 limit=$3 found
  for _ in $(seq 1 $((limit * 10))); do
    kill -0 "$pid" 2>/dev/null || fail "process $pid ended"
    answer_adapter_errors "$pid"
    found=$($finder "$pid" | head -n1)
    [[ -n "$found" ]] && { echo "$found"; return 0; }
    sleep 0.1
  done
  return 1
}
notice_boxes() { dialogs_titled "$1" "$kNotice"; }
tray_boxes() { dialogs_titled "$1" "$kMain"; }

start_copy() {
  "$work/prog/vemba8021x-client" >"$work/out.$#.${#pids[@]}" 2>&1 &
  pids+=("$!")
}

case "$case_name" in
second-copy)
  command -v trayer >/dev/null || { echo "SKIP: trayer is not installed"; exit 77; }
  trayer --edge bottom --align right --widthtype pixel --width 120 --heighttype pixel --height 32 \
    >/dev/null 2>&1 &
  pids+=("$!")
  sleep 1

  start_copy
  first=${pids[-1]}
  wait_for "$first" main_windows 30 >/dev/null || fail "the first copy shows no main window"
  [[ -z "$(notice_boxes "$first")" ]] || fail "the first copy shows the second-copy notice"

  start_copy
  second=${pids[-1]}
  box=$(wait_for "$second" notice_boxes 30) || fail "the second copy shows no notice box"
  # The notice comes first: the second copy's own window waits behind it.
  [[ -z "$(main_windows "$second")" ]] || fail "the second copy's window showed before the notice"
  press_return "$box"
  wait_for "$second" main_windows 30 >/dev/null || fail "the second copy shows no window after the notice"
  sleep 1
  [[ -z "$(notice_boxes "$second")" ]] || fail "the notice is still up or showed again"
  kill -0 "$first" 2>/dev/null || fail "the first copy ended"
  [[ -n "$(main_windows "$first")" ]] || fail "the first copy's window went away"
  echo "PASS: second copy: notice box, then its own window; the first copy runs on"
  ;;
no-tray)
  start_copy
  app=${pids[-1]}
  box=$(wait_for "$app" tray_boxes 30) || fail "no tray box without a notification area"
  [[ -z "$(main_windows "$app")" ]] || fail "the main window showed before the tray box"
  press_return "$box"
  wait_for "$app" main_windows 30 >/dev/null || fail "no main window after the tray box"
  sleep 1.5
  [[ -z "$(tray_boxes "$app")" ]] || fail "the tray box showed more than once"
  echo "PASS: no tray: one box, then the main window"
  ;;
*)
  echo "unknown case $case_name" >&2
  exit 2
  ;;
esac
