#!/usr/bin/env bash
# The Windows installer under Wine: a silent install puts both programs, the Start-menu
# entries and the uninstall entry in place, the installed window program starts, and a
# silent uninstall takes away all of it, with the start at logon, the remembered
# password and the settings folder the program left for the user.
#
#   installer_test.sh SETUP_EXE
set -euo pipefail
setup=$1
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=SCRIPTDIR/wine_prefix.sh
. "$here/wine_prefix.sh"

fail() { echo "FAIL: $*" >&2; exit 1; }
cleanup() { wine_xvfb_stop; wine_prefix_remove; }
trap cleanup EXIT
wine_prefix_create
wine_xvfb_start

app_dir="$WINEPREFIX/drive_c/Program Files/Vemba8021xClient"
menu_dir="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Vemba 802.1x Client"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Vemba8021xClient'
has_key() { wine reg query "$1" >/dev/null 2>&1; }
has_value() { wine reg query "$1" /v "$2" >/dev/null 2>&1; }

wine "$setup" /S || fail "the installer ended with $?"
for f in vemba8021x-client.exe vemba8021x-cli.exe uninstall.exe; do
  [[ -f $app_dir/$f ]] || fail "$f was not installed"
done
[[ -f "$menu_dir/Vemba 802.1x Client.lnk" ]] || fail "no Start-menu entry"
has_key "$uninstall_key" || fail "no uninstall entry"
[[ $(wine reg query "$uninstall_key" /v DisplayVersion 2>/dev/null | tr -d '\r') == *1.0.374* ]] ||
  fail "the uninstall entry has no version 1.0.374"

# The installed program starts and shows its main window.
wine "C:\\Program Files\\Vemba8021xClient\\vemba8021x-client.exe" >/dev/null 2>&1 &
app=$!
timeout 60 xdotool search --sync --onlyvisible --name '^Vemba 802.1x Client$' >/dev/null ||
  fail "the installed program showed no main window"
kill "$app" 2>/dev/null || true
wineserver -k
wait "$app" 2>/dev/null || true

# What the program leaves for its user: start at logon, the password, the settings folder.
wine reg add 'HKCU\Software\Microsoft\Windows\CurrentVersion\Run' /v Vemba8021xClient /d 'C:\x.exe' /f >/dev/null
wine reg add 'HKCU\Software\Vemba8021xClient' /v userPw /t REG_BINARY /d 00 /f >/dev/null
appdata=$(winepath -u "$(wine cmd /c echo %APPDATA% | tr -d '\r')")
mkdir -p "$appdata/Vemba8021xClient" && echo '[x]' >"$appdata/Vemba8021xClient/VembaClientConfig.ini"

# The uninstaller copies itself away and returns at once: wait for it to finish.
wine "C:\\Program Files\\Vemba8021xClient\\uninstall.exe" /S
for _ in $(seq 1 300); do [[ -e $app_dir ]] || break; sleep 0.1; done
wineserver -w
[[ ! -e $app_dir ]] || fail "the program folder is still there: $(ls -A "$app_dir")"
[[ ! -e $menu_dir ]] || fail "the Start-menu folder is still there"
! has_key "$uninstall_key" || fail "the uninstall entry is still there"
! has_value 'HKCU\Software\Microsoft\Windows\CurrentVersion\Run' Vemba8021xClient || fail "start at logon is still on"
! has_key 'HKCU\Software\Vemba8021xClient' || fail "the remembered password is still there"
[[ ! -e $appdata/Vemba8021xClient ]] || fail "the settings folder is still there"
echo "installer: installed, started and removed without a trace"
