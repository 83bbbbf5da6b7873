#!/usr/bin/env bash
# Runs a Windows test program that opens windows under Wine, in a prefix and a private Xvfb
# of its own (a window needs a display even when it is never shown).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../../windows/wine_prefix.sh
. "$here/../../windows/wine_prefix.sh"
trap 'wine_xvfb_stop; wine_prefix_remove' EXIT
wine_prefix_create
wine_xvfb_start || exit 77
wine "$@"
