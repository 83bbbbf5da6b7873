#!/usr/bin/env bash
# Runs a test program as a fresh copy on a private Xvfb: the binary in an empty folder of
# its own (the settings file beside it starts absent), a private home with its own
# configuration and data folders, and no reachable session bus (the remembered password
# goes to the private fallback file, never to the user's keyring).
# Usage: run_copied.sh PROGRAM [ARGS...]
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/prog" "$work/home"
cp "$1" "$work/prog/"
prog="$work/prog/$(basename "$1")"
shift
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
# An address that cannot be reached: no bus is started on demand for the test.
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus"
bash "$here/run_with_xvfb.sh" "$prog" "$@"
