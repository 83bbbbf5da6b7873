#!/usr/bin/env bash
# Cross-builds the toolchain proof programs and runs them in a fresh Wine prefix; prints what each showed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../../.." && pwd)
out=${VEMBA_HELLO_OUT:-${TMPDIR:-/tmp}/vemba-windows-hello}
build=$out/build
mkdir -p "$out"

wx_prefix=$(bash "$repo/scripts/build_wxmsw.sh")
gtest_prefix=$(bash "$repo/scripts/build_gtest_mingw.sh")

cmake -S "$here" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$gtest_prefix" \
  -DWX_CONFIG="$wx_prefix/bin/wx-config" >"$out/cmake.log" 2>&1 || { cat "$out/cmake.log" >&2; exit 1; }
cmake --build "$build" -j"$(nproc)" >>"$out/cmake.log" 2>&1 || { tail -n 40 "$out/cmake.log" >&2; exit 1; }

# The static GCC runtime: no .exe may need a MinGW DLL beside it.
for exe in "$build"/*.exe; do
  if x86_64-w64-mingw32-objdump -p "$exe" | grep -iE 'DLL Name: (libstdc|libgcc|libwinpthread)'; then
    echo "${exe##*/} needs a MinGW runtime DLL" >&2
    exit 1
  fi
done
echo "== DLLs the wxMSW frame imports"
x86_64-w64-mingw32-objdump -p "$build/hello_wx.exe" | sed -n 's/^\tDLL Name: //p' | sort | tr '\n' ' '
echo

# shellcheck source=SCRIPTDIR/../wine_prefix.sh
. "$here/../wine_prefix.sh"
cleanup() { wine_xvfb_stop; wine_prefix_remove; }
trap cleanup EXIT
started=$(date +%s%N)
wine_prefix_create
echo "prefix: created in $(( ($(date +%s%N) - started) / 1000000 )) ms"

echo "== GoogleTest under Wine"
wine "$build/hello_gtest.exe"

echo "== GoogleTest linking the static wxMSW, under Wine"
wine "$build/hello_wx_test.exe"

echo "== wpcap.dll"
ls -l "$WINEPREFIX/drive_c/windows/system32/wpcap.dll"
wine "$build/wpcap_probe.exe"

echo "== wxMSW frame"
wine_xvfb_start
wine "$build/hello_wx.exe" &
app=$!
timeout 60 xdotool search --sync --onlyvisible --name 'Vemba' >/dev/null
sleep 2
import -window root "$out/hello_wx.png"
echo "screenshot: $out/hello_wx.png"
kill "$app" 2>/dev/null || true
wineserver -k
wait "$app" 2>/dev/null || true
