#!/usr/bin/env bash
# Installs the Debian package on a clean Debian 12 (a debootstrap minbase chroot) and
# starts what it installed: apt must pull every declared dependency, the postinst must
# grant the capture capabilities, the windowed client started by an ordinary user must
# show its main window "Vemba 802.1x Client" on an X server (Xvfb on this machine, its
# socket shared with the chroot), hold those capabilities and end on a close request, and
# "vemba8021x-cli --help" must run.
#
# The clean system is made once and kept, untouched, in $VEMBA_DEB_CHECK_CACHE
# (default /var/cache/vemba-deb-check) together with the downloaded packages; each run
# works on a throw-away overlay of it, inside a private mount namespace, so every mount
# goes away with the run even when it is killed.
#
# Usage: check_install.sh BUILD_DIR
# Exit code 77: not root, a tool is missing, or the Debian mirror cannot be reached.
set -uo pipefail

build=$(cd "$1" && pwd) || exit 1
here=$(cd "$(dirname "$0")" && pwd)
readonly suite=bookworm
readonly title='Vemba 802.1x Client'
readonly cache=${VEMBA_DEB_CHECK_CACHE:-/var/cache/vemba-deb-check}

skip() { echo "SKIP: $*" >&2; exit 77; }
fail() { echo "FAIL: $*" >&2; exit 1; }
stamp() { echo "[$(date +%T)] $*"; }

# ---------------------------------------------------------------------------------------
# Outer stage: preconditions, then the same script again in a mount namespace of its own.
# ---------------------------------------------------------------------------------------
if [[ "${VEMBA_DEB_CHECK_STAGE:-}" != inner ]]; then
  [[ $(id -u) -eq 0 ]] || skip "installing a package in a chroot needs root"
  for tool in debootstrap wget cpack dpkg-deb unshare flock getcap Xvfb xdotool xprop python3; do
    command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed (scripts/install_deps.sh installs it)"
  done

  # The Debian mirrors this machine's apt uses (one-line and deb822 sources): the one that
  # serves "$suite" itself, and the one for "$suite-security" when there is one.
  sources_mirror() {
    local want=$1
    cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
      awk -v want="$want" '$1 == "deb" { n = 2; if ($2 ~ /^\[/) { while ($n !~ /\]$/) n++; n++ }
                                         if ($(n + 1) == want) { print $n; exit } }'
    cat /etc/apt/sources.list.d/*.sources 2>/dev/null |
      awk -v want="$want" 'function flush() { if (types ~ /(^| )deb( |$)/ && (" " suites " ") ~ (" " want " ") && uris != "") { split(uris, u, " "); print u[1]; found = 1 } types = suites = uris = "" }
                           /^[ \t]*$/ { flush(); if (found) exit; next }
                           /^Types:/ { sub(/^Types:[ \t]*/, ""); types = $0 }
                           /^Suites:/ { sub(/^Suites:[ \t]*/, ""); suites = $0 }
                           /^URIs:/ { sub(/^URIs:[ \t]*/, ""); uris = $0 }
                           END { if (!found) flush() }'
  }
  mirror=${VEMBA_DEB_MIRROR:-$(sources_mirror "$suite" | head -n1)}
  security=${VEMBA_DEB_SECURITY_MIRROR:-$(sources_mirror "$suite-security" | head -n1)}
  mirror=${mirror%/}
  security=${security%/}
  [[ -n "$mirror" ]] || skip "no Debian mirror for $suite in /etc/apt/sources.list(.d)"
  # wget comes with debootstrap.
  timeout 20 wget -q -t 1 -T 15 -O /dev/null "$mirror/dists/$suite/InRelease" 2>/dev/null ||
    skip "the Debian mirror $mirror does not answer within 20 s"

  mkdir -p "$cache"
  export VEMBA_DEB_CHECK_STAGE=inner VEMBA_DEB_MIRROR=$mirror VEMBA_DEB_SECURITY_MIRROR=$security
  # One run at a time per cache; the mounts live in a private namespace.
  exec flock --timeout 600 "$cache/lock" unshare --mount --propagation private bash "$0" "$build"
fi

# ---------------------------------------------------------------------------------------
# Inner stage (private mount namespace, cache locked).
# ---------------------------------------------------------------------------------------
mirror=$VEMBA_DEB_MIRROR
security=$VEMBA_DEB_SECURITY_MIRROR
base="$cache/$suite-minbase"
archives="$cache/archives"
started=$SECONDS

# Leftovers of a run that was killed: its mounts went with its namespace, its files did not.
for old in "$cache"/run.*; do
  [[ -d "$old" ]] && ! findmnt -rn -o TARGET | grep -qF "$old" && rm -rf --one-file-system "$old"
done

run=$(mktemp -d "$cache/run.XXXXXX")
root="$run/root"
mounts=()
xvfb_pid=
step_pid=
# Ends whatever still runs inside the chroot (or in a half-made clean system), then
# unmounts in reverse order and removes the run's files; also on failure and interruption.
cleanup() {
  local pid link m i
  [[ -n "$step_pid" ]] && kill "$step_pid" 2>/dev/null
  for pid in /proc/[0-9]*; do
    link=$(readlink "$pid/root" 2>/dev/null) || continue
    [[ "$link" == "$cache"/* ]] && kill -KILL "${pid#/proc/}" 2>/dev/null
  done
  [[ -n "$step_pid" ]] && wait "$step_pid" 2>/dev/null
  if [[ -n "$xvfb_pid" ]]; then
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
  fi
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
    m=${mounts[i]}
    umount "$m" 2>/dev/null || umount -l "$m" 2>/dev/null || echo "could not unmount $m" >&2
  done
  # The logs of the last run stay for a look after a failure.
  rm -rf "$cache/last-logs" && mkdir -p "$cache/last-logs" && cp "$run"/*.log "$cache/last-logs/" 2>/dev/null
  if findmnt -rn -o TARGET | grep -qF "$run"; then
    echo "mounts left under $run; its files are kept" >&2
  else
    rm -rf --one-file-system "$run"
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

# Runs a long step as a child the shell waits for, so that a signal is acted on at once
# rather than when the step ends.
step() {
  local rc
  "$@" &
  step_pid=$!
  wait "$step_pid"
  rc=$?
  step_pid=
  return "$rc"
}

source "$(dirname "$0")/mount_lib.sh"

# 1. The package, from this build tree.
stamp "building the package"
step cmake --build "$build" -j2 >"$run/build.log" 2>&1 || { tail -n 50 "$run/build.log" >&2; fail "build"; }
(cd "$run" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$run/out") >"$run/cpack.log" 2>&1 ||
  { cat "$run/cpack.log" >&2; fail "cpack"; }
deb=$(ls "$run"/out/vemba8021x-client_*.deb 2>/dev/null | head -n1)
[[ -n "$deb" ]] || fail "cpack wrote no vemba8021x-client_*.deb"
stamp "built $(basename "$deb"); Depends: $(dpkg-deb -f "$deb" Depends)"

# 2. The clean system, made once. debootstrap writes to a temporary folder that is renamed
# only when it is complete, so an interrupted attempt is never taken for the real one.
# It is made anew once a month, so that apt need not bring most of it up to date each run.
if [[ -f "$base/.complete" && -n "$(find "$base/.complete" -mtime +30)" ]]; then
  stamp "the clean $suite is older than 30 days: making it anew"
  rm -f "$base/.complete"
fi
if [[ ! -f "$base/.complete" ]]; then
  stamp "making a clean $suite (debootstrap --variant=minbase) from $mirror"
  rm -rf --one-file-system "$base.new" "$base"
  step timeout 900 debootstrap --variant=minbase "$suite" "$base.new" "$mirror" >"$run/debootstrap.log" 2>&1 ||
    { tail -n 30 "$run/debootstrap.log" >&2; rm -rf --one-file-system "$base.new"; fail "debootstrap"; }
  {
    echo "deb $mirror $suite main"
    echo "deb $mirror $suite-updates main"
    [[ -n "$security" ]] && echo "deb $security $suite-security main"
  } >"$base.new/etc/apt/sources.list"
  # No services are started inside the chroot.
  printf '#!/bin/sh\nexit 101\n' >"$base.new/usr/sbin/policy-rc.d"
  chmod 755 "$base.new/usr/sbin/policy-rc.d"
  touch "$base.new/.complete"
  mv "$base.new" "$base"
  stamp "clean $suite ready ($(du -sh "$base" | cut -f1))"
fi

# 3. A throw-away copy of it: an overlay whose changes go to memory (dpkg's many syncs cost
# nothing there, and dropping it is instant) where the kernel has both, else a full copy.
mkdir -p "$run/changes" "$root" "$archives/partial"
if mount -t tmpfs -o size=4g,mode=0755 tmpfs "$run/changes" 2>/dev/null; then
  mounts+=("$run/changes")
fi
mkdir -p "$run/changes/upper" "$run/changes/work"
if mount -t overlay overlay \
     -o "lowerdir=$base,upperdir=$run/changes/upper,workdir=$run/changes/work" "$root" 2>/dev/null; then
  mounts+=("$root")
else
  stamp "no overlay file system: copying the clean system"
  cp -a "$base/." "$root/" || fail "copying the clean system"
fi
mount_at "$root/proc" -t proc proc
mount_at "$root/sys" -t sysfs sysfs
mount_at "$root/dev" --bind /dev
mount_at "$root/dev/pts" --bind /dev/pts
mount_at "$root/var/cache/apt/archives" --bind "$archives"
mkdir -p /tmp/.X11-unix "$root/tmp/.X11-unix"
mount_at "$root/tmp/.X11-unix" --bind /tmp/.X11-unix
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null
cp "$deb" "$root/tmp/"

in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
  DEBIAN_FRONTEND=noninteractive "$@"; }

# 4. apt installs the package and whatever it declares.
stamp "apt-get update"
step timeout 300 chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin apt-get update -q \
  >"$run/update.log" 2>&1 || { cat "$run/update.log" >&2; fail "apt-get update in the chroot"; }
stamp "apt-get install -y ./$(basename "$deb")"
step timeout 900 chroot "$root" /bin/sh -c "cd /tmp && exec /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin \
  HOME=/root LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive apt-get install -y ./$(basename "$deb")" \
  >"$run/install.log" 2>&1 || { tail -n 60 "$run/install.log" >&2; fail "apt-get install of the package"; }
newly=$(grep -Eo '[0-9]+ newly installed' "$run/install.log" | head -n1)
fetched=$(grep -E '^(Need to get|Fetched)' "$run/install.log" | tail -n1)
stamp "installed ($newly; ${fetched:-nothing fetched})"
# Packages no mirror offers any more leave the download cache.
in_root apt-get autoclean -q >/dev/null 2>&1
status=$(in_root dpkg-query -W -f='${Status} ${Version}' vemba8021x-client 2>&1)
[[ "$status" == "install ok installed 1.0.374" ]] || fail "dpkg reports '$status'"
grep -qi 'could not set capture capabilities' "$run/install.log" &&
  fail "the postinst could not set the capabilities: $(grep -i 'could not set' "$run/install.log")"

failures=0
check() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# 5. Every shared library the programs need is on the clean system now.
programs=(/usr/bin/vemba8021x-client)
contents=$(dpkg-deb -c "$deb")
grep -q ' \./usr/bin/vemba8021x-cli$' <<<"$contents" && programs+=(/usr/bin/vemba8021x-cli)
for p in "${programs[@]}"; do
  missing=$(in_root ldd "$p" 2>&1 | grep 'not found')
  [[ -z "$missing" ]] || check "$p lacks libraries on a clean $suite: $missing"
  # The postinst grants capturing and sending raw frames and changing the address.
  caps=$(getcap "$root$p" 2>/dev/null)
  [[ "$caps" =~ cap_net_admin,cap_net_raw[=+]eip ]] || check "capabilities of $p: '${caps:-none}'"
done

# 6. The window's texts are Chinese: without a font that has Chinese glyphs every label
# shows as a row of boxes.
if in_root sh -c 'command -v fc-list' >/dev/null; then
  zh_fonts=$(in_root fc-list :lang=zh family 2>/dev/null)
  [[ -n "$zh_fonts" ]] && echo "Chinese fonts: $(head -n1 <<<"$zh_fonts")" ||
    check "no font with Chinese glyphs on the clean $suite: the window's labels show as boxes"
else
  check "fc-list is missing in the chroot: cannot tell whether a Chinese font is installed"
fi

# 7. The terminal client answers --help.
if [[ " ${programs[*]} " == *" /usr/bin/vemba8021x-cli "* ]]; then
  help=$(in_root /usr/bin/vemba8021x-cli --help 2>&1)
  rc=$?
  ((rc == 0)) && grep -q '^Usage: vemba8021x-cli' <<<"$help" || check "vemba8021x-cli --help: exit $rc: $help"
fi

# 8. The windowed client, started by an ordinary user on Xvfb, shows its main window.
stamp "starting the client on Xvfb"
in_root useradd --create-home --shell /bin/sh vembauser >/dev/null 2>&1 || fail "useradd in the chroot"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$run/display" 2>"$run/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 1 100); do
  [[ -s "$run/display" ]] && break
  kill -0 "$xvfb_pid" 2>/dev/null || { cat "$run/xvfb.log" >&2; fail "Xvfb did not start"; }
  sleep 0.1
done
[[ -s "$run/display" ]] || fail "Xvfb reported no display within 10 s"
export DISPLAY=":$(head -n1 "$run/display")"

# No session bus: the password store falls back to its file, as on a bare desktop.
chroot --userspec=vembauser:vembauser "$root" /usr/bin/env -i PATH=/usr/bin:/bin HOME=/home/vembauser \
  USER=vembauser LANG=C.UTF-8 DISPLAY="$DISPLAY" GDK_BACKEND=x11 NO_AT_BRIDGE=1 \
  DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent /usr/bin/vemba8021x-client >"$run/client.log" 2>&1 &
client=$!

windows_titled() { xdotool search --onlyvisible --pid "$client" --name "$1" 2>/dev/null; }
is_dialog() { xprop -id "$1" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q DIALOG; }
# Notice boxes that may come first on a bare X server (no notification area for the tray
# icon, no wired adapter) are answered with Return and named in the output.
main=
for _ in $(seq 1 300); do
  kill -0 "$client" 2>/dev/null || { cat "$run/client.log" >&2; fail "the client ended before its window showed"; }
  for w in $(windows_titled '^Vemba 802\.1x Client'); do
    if is_dialog "$w"; then
      echo "answering the box \"$(xdotool getwindowname "$w" 2>/dev/null)\""
      xdotool windowfocus --sync "$w" 2>/dev/null
      xdotool key --clearmodifiers Return
    elif [[ "$(xdotool getwindowname "$w" 2>/dev/null)" == "$title" ]]; then
      main=$w
    fi
  done
  [[ -n "$main" ]] && break
  sleep 0.1
done
if [[ -z "$main" ]]; then
  cat "$run/client.log" >&2
  fail "no window titled \"$title\" within 30 s"
fi
stamp "window $main \"$(xdotool getwindowname "$main")\" $(xwininfo -id "$main" | awk '/Width:|Height:/ {printf "%s", $2 " "}')"
if command -v import >/dev/null 2>&1; then
  import -window root "$cache/last-window.png" 2>/dev/null && echo "screen saved as $cache/last-window.png"
fi

# The capabilities reach the process of an ordinary user: CAP_NET_ADMIN (12) and
# CAP_NET_RAW (13) in its effective set.
eff=$(awk '/^CapEff:/ {print $2}' "/proc/$client/status")
uid=$(awk '/^Uid:/ {print $2}' "/proc/$client/status")
((uid != 0)) || check "the client runs as root, not as the ordinary user"
(((16#${eff:-0} & 0x3000) == 0x3000)) || check "the client's effective capabilities are $eff, not CAP_NET_ADMIN and CAP_NET_RAW"

python3 "$here/../gui_support/send_close_request.py" "$main" || check "could not send the close request"
ended=
for _ in $(seq 1 100); do
  kill -0 "$client" 2>/dev/null || { ended=1; break; }
  sleep 0.1
done
if [[ -n "$ended" ]]; then
  wait "$client"
  rc=$?
  ((rc == 0)) || check "the client ended with exit code $rc after the close request"
else
  check "the client still runs 10 s after the close request"
fi
if grep -Eiq 'critical|segmentation|assert' "$run/client.log"; then
  echo "client output:" >&2
  cat "$run/client.log" >&2
fi

((failures)) && exit 1
stamp "package installs and starts on a clean $suite ($((SECONDS - started)) s)"
exit 0
