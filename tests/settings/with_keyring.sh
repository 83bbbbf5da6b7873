#!/bin/sh
# Runs the keyring cases of a test binary (SecretService* unless a gtest filter is given)
# against a real GNOME Keyring on a private session bus, with a throw-away home so the user's
# own keyring is never touched. The binary runs as a copy in a folder of its own, so a window
# test finds its settings file beside it. An X display, when there is one, is handed to the
# test but not to the bus: the keyring can then never show an unlock prompt nobody answers.
# Exits 77 (skipped) when dbus-run-session or gnome-keyring-daemon is not installed.
#   with_keyring.sh path/to/test_binary [gtest filter]
set -u
bin=${1:?usage: with_keyring.sh path/to/test_binary [gtest filter]}
filter=${2:-SecretService*}
for tool in dbus-run-session dbus-send gnome-keyring-daemon; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool is not installed (Debian packages dbus, gnome-keyring)"
    exit 77
  fi
done

home=$(mktemp -d "${TMPDIR:-/tmp}/vemba-keyring-XXXXXX") || exit 1
trap 'rm -rf "$home"' EXIT
mkdir -m 700 "$home/runtime" "$home/prog"
cp "$bin" "$home/prog/" || exit 1
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" \
       XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/runtime" VEMBA_KEYRING_TEST=1 \
       VEMBA_KEYRING_PASSWORD=vemba-test-keyring VEMBA_TEST_DISPLAY="${DISPLAY:-}"
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL

# The keyring daemon leaves with the private bus when the session ends; one that a test left
# stopped (SIGSTOP) is let go on first, or it could never notice.
dbus-run-session -- sh -c '
  owner() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.secrets 2>/dev/null |
      sed -n "s/.*uint32 \([0-9]*\).*/\1/p"
  }
  printf %s "$VEMBA_KEYRING_PASSWORD" |
    gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null || exit 1
  for _ in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20; do
    [ -n "$(owner)" ] && break
    sleep 0.1
  done
  if [ -n "$VEMBA_TEST_DISPLAY" ]; then
    DISPLAY=$VEMBA_TEST_DISPLAY "$0" --gtest_filter="$1"
  else
    "$0" --gtest_filter="$1"
  fi
  rc=$?
  pid=$(owner)
  [ -n "$pid" ] && kill -CONT "$pid" 2>/dev/null
  exit $rc' "$home/prog/$(basename "$bin")" "$filter"
