#!/usr/bin/env bash
# Creates and removes throw-away 64-bit Wine prefixes with a CJK UI font, plus a private Xvfb, for running the Windows build's tests.
#
# Sourced:  . tests/windows/wine_prefix.sh
#           wine_prefix_create        # exports WINEPREFIX (and WINEDEBUG, WINEARCH, WINEDLLOVERRIDES);
#                                     # WINE_PREFIX_FRESH=1 boots it anew instead of cloning the cached one
#           wine_xvfb_start           # optional, for GUI programs: exports DISPLAY
#           wine ./test.exe
#           wine_xvfb_stop; wine_prefix_remove
# Run:      tests/windows/wine_prefix.sh create [DIR]    prints a new prefix's path (DIR, or a
#                                                        new temporary folder)
#           tests/windows/wine_prefix.sh remove PREFIX   stops its wineserver and deletes it

# No Mono or Gecko: wineboot would otherwise offer to download them, and nothing here
# needs .NET or an HTML engine. All Wine's chatter is off; a test shows its own output.
wine_prefix_environment() {
  export WINEARCH=win64 WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
}

# REG_MULTI_SZ data in a .reg file: each string UTF-16LE, NUL-terminated, plus a final NUL.
wine_reg_multi_sz() {
  { printf '%s\0' "$@"; printf '\0'; } | iconv -f UTF-8 -t UTF-16LE | od -An -v -tx1 |
    tr -s ' \n' ',' | sed 's/^,//; s/,$//'
}

# Makes the CJK font Wine's fallback for the faces Windows programs ask for, so Chinese
# text shows in dialogs, controls and wxWidgets' default GUI font (Tahoma under Wine).
wine_prefix_add_cjk_font() {
  local font=/usr/share/fonts/truetype/wqy/wqy-microhei.ttc face="WenQuanYi Micro Hei" link reg
  [[ -f $font ]] || { echo "wine_prefix: $font missing: install fonts-wqy-microhei" >&2; return 1; }
  cp "$font" "$WINEPREFIX/drive_c/windows/Fonts/"
  link=$(wine_reg_multi_sz "wqy-microhei.ttc,$face")
  reg=$(mktemp "${TMPDIR:-/tmp}/wine-font.XXXXXX.reg")
  {
    echo 'REGEDIT4'
    echo
    echo '[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion\Fonts]'
    echo "\"$face (TrueType)\"=\"wqy-microhei.ttc\""
    echo
    echo '[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes]'
    local f
    for f in "Microsoft YaHei" "Microsoft YaHei UI" "SimSun" "NSimSun" "SimHei" "宋体" "微软雅黑"; do
      echo "\"$f\"=\"$face\""
    done
    echo
    echo '[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink]'
    for f in "Tahoma" "MS Shell Dlg" "MS Shell Dlg 2" "Microsoft Sans Serif" "Segoe UI" "Arial" \
      "Lucida Sans Unicode"; do
      echo "\"$f\"=hex(7):$link"
    done
  } | iconv -f UTF-8 -t UTF-16LE | { printf '\xff\xfe'; cat; } >"$reg"
  wine regedit /S "$(winepath -w "$reg")" 2>/dev/null
  rm -f "$reg"
}

# Booting a prefix takes tens of seconds and fills 700 MB, so one booted prefix per
# Wine version and set-up is kept in the cache as a template, and each new prefix is a
# hard-linked clone of it. Keyed by Wine's version, a clone never gets wineboot's update,
# which would rewrite its system files; the registry files, which every run saves, are
# copied rather than linked. Without a writable cache each prefix is booted anew.
wine_prefix_template() {
  local cache=${VEMBA_CACHE:-/var/cache/vemba8021x} key template
  key=$( { dpkg-query -W -f='${Version}' wine64; sha256sum <"${BASH_SOURCE[0]}"; } | sha256sum | cut -c1-12)
  template=$cache/wine-prefix-$key
  if [[ ! -f $template/.complete ]]; then
    mkdir -p "$cache" 2>/dev/null && [[ -w $cache ]] || return 1
    (
      flock 9
      [[ -f $template/.complete ]] && exit 0   # booted by another run meanwhile
      rm -rf "$cache"/wine-prefix-*   # templates of an older Wine or set-up
      mkdir -p "$template"
      WINEPREFIX=$template wine_prefix_boot || { rm -rf "$template"; exit 1; }
      wine_prefix_remove_server_folder "$template"   # so each clone gets a folder of its own
      touch "$template/.complete"
    ) 9>"$cache/.wine-prefix.lock" || return 1
  fi
  echo "$template"
}

wine_prefix_boot() {
  # Without an X display wineboot runs all the same (its progress window just never shows).
  DISPLAY='' wineboot --init >/dev/null 2>&1
  wineserver -w
  DISPLAY='' wine_prefix_add_cjk_font
  wineserver -w
}

wine_prefix_create() {
  local template
  wine_prefix_environment
  if [[ -n ${1:-} ]]; then
    wine_prefix_remove "$1"   # a prefix left by an earlier run that did not end cleanly
    mkdir -p "$1"
    rmdir "$1" 2>/dev/null && mkdir "$1" || { echo "wine_prefix: $1 is not empty" >&2; return 1; }
    WINEPREFIX=$(cd "$1" && pwd)
  else
    WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/wine-prefix.XXXXXX")
  fi
  export WINEPREFIX
  if [[ ${WINE_PREFIX_FRESH:-0} != 1 ]] && template=$(wine_prefix_template); then
    rmdir "$WINEPREFIX"
    if cp -a --link "$template" "$WINEPREFIX" 2>/dev/null; then
      local f
      for f in "$WINEPREFIX"/*.reg; do cp --remove-destination "$template/${f##*/}" "$f"; done
    else
      rm -rf "$WINEPREFIX"
      cp -a "$template" "$WINEPREFIX"   # another file system: a full copy
    fi
    rm -f "$WINEPREFIX/.complete"
    return 0
  fi
  wine_prefix_boot
}

# Debian's Wine keeps a prefix's server socket in a temporary folder named in the
# prefix's "wineserver" file; it outlives the server unless removed.
wine_prefix_remove_server_folder() {
  local server
  server=$(cat "$1/wineserver" 2>/dev/null || true)
  [[ $server == wine-* && -d ${TMPDIR:-/tmp}/$server ]] && rm -rf "${TMPDIR:-/tmp}/${server:?}"
  rm -f "$1/wineserver"
}

wine_prefix_remove() {
  local prefix=${1:-${WINEPREFIX:-}}
  [[ -n $prefix && -d $prefix/drive_c ]] || return 0
  WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
  WINEPREFIX=$prefix wineserver -w 2>/dev/null || true
  wine_prefix_remove_server_folder "$prefix"
  rm -rf "$prefix"
  [[ ${WINEPREFIX:-} == "$prefix" ]] && unset WINEPREFIX
  return 0
}

# A private X server for GUI programs; -displayfd picks a free display number. A running
# wineserver keeps the display (or none) its first program had, and a window would then
# never reach X, so the prefix's server is ended first.
wine_xvfb_start() {
  local fifo display
  if [[ -n ${WINEPREFIX:-} ]]; then
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
  fi
  fifo=$(mktemp -u "${TMPDIR:-/tmp}/xvfb.XXXXXX")
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  WINE_XVFB_PID=$!
  read -r -t 20 display <"$fifo" || true
  rm -f "$fifo"
  [[ -n $display ]] || { echo "wine_prefix: Xvfb did not start" >&2; return 1; }
  export DISPLAY=:$display WINE_XVFB_PID
}

wine_xvfb_stop() {
  [[ -n ${WINE_XVFB_PID:-} ]] || return 0
  kill "$WINE_XVFB_PID" 2>/dev/null || true
  wait "$WINE_XVFB_PID" 2>/dev/null || true
  unset WINE_XVFB_PID DISPLAY
}

if [[ ${BASH_SOURCE[0]} == "$0" ]]; then
  set -euo pipefail
  case ${1:-} in
    create) wine_prefix_create "${2:-}"; echo "$WINEPREFIX" ;;
    remove) wine_prefix_remove "${2:?usage: $0 remove PREFIX}" ;;
    *) echo "usage: $0 create [DIR] | remove PREFIX" >&2; exit 2 ;;
  esac
fi
