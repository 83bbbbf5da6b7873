#!/usr/bin/env bash
# The Windows command-line client under Wine, in the end-to-end cases of the Linux client
# (tests/bed/cli_bed_test.sh, same authenticators and the same checks of the frames on the
# wire): Wine's capture library names each Linux interface in its description, which
# --adapter accepts.
#
#   cli_wine_bed_test.sh CLI_EXE AUTHENTICATOR CASE
set -uo pipefail
cli_exe=$1
auth=$2
case_name=$3
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=SCRIPTDIR/wine_prefix.sh
source "$here/wine_prefix.sh"

[[ -f $cli_exe ]] || { echo "SKIP: no Windows client at $cli_exe (scripts/build-windows.sh builds it)"; exit 77; }
command -v wine >/dev/null || { echo "SKIP: wine is not installed"; exit 77; }

work=$(mktemp -d /tmp/vemba-winecli-XXXXXX)
trap 'wine_prefix_remove; rm -rf "$work"' EXIT
wine_prefix_create >/dev/null || { echo "FAIL: no Wine prefix"; exit 1; }
# The prefix's first program starts Wine's services, which can take seconds: start them
# now and keep the server up, so the client starts as fast as the cases expect.
wineserver -p
wine cmd /c exit >/dev/null 2>&1
# The client as cli_bed_test.sh starts it: one process (exec), so signals reach Wine.
printf '#!/bin/sh\nexec wine %q "$@"\n' "$cli_exe" >"$work/vemba8021x-cli"
chmod +x "$work/vemba8021x-cli"
CLIENT_STOP_SIGNAL=INT bash "$here/../bed/cli_bed_test.sh" "$work/vemba8021x-cli" "$auth" "$case_name"
