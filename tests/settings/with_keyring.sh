#!/bin/sh
# Runs the SecretService* tests of the given test binary against a real GNOME Keyring on a
# private session bus, with a throw-away home so the user's own keyring is never touched.
# Exits 77 (skipped) when dbus-run-session or gnome-keyring-daemon is not installed.
set -u
bin=${1:?usage: with_keyring.sh path/to/settings_tests}
for tool in dbus-run-session gnome-keyring-daemon; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool is not installed (Debian packages dbus, gnome-keyring)"
    exit 77
  fi
done

home=$(mktemp -d "${TMPDIR:-/tmp}/vemba-keyring-XXXXXX") || exit 1
trap 'rm -rf "$home"' EXIT
mkdir -m 700 "$home/runtime"
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" \
       XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/runtime" VEMBA_KEYRING_TEST=1
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL

# The keyring daemon leaves with the private bus when the session ends.
dbus-run-session -- sh -c '
  echo pw | gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null || exit 1
  exec "$0" --gtest_filter="SecretService*"' "$bin"
