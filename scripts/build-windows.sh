#!/usr/bin/env bash
# Cross-builds the Windows programs (vemba8021x-client.exe, vemba8021x-cli.exe) and their
# test programs into build-win/ with MinGW-w64, against a static wxMSW built once into a
# cache outside the clone. Installs what it needs first (needs root the first time).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install_windows_deps.sh
werror=OFF
[[ "${CI:-}" == true ]] && werror=ON

wx_prefix=$(bash scripts/build_wxmsw.sh)
gtest_prefix=$(bash scripts/build_gtest_mingw.sh)

cmake --preset windows -DVEMBA_WERROR=$werror -DWX_CONFIG="$wx_prefix/bin/wx-config" \
  -DCMAKE_PREFIX_PATH="$gtest_prefix"
cmake --build --preset windows -j"$(nproc)"

# The GCC runtime is linked in: no program may need a MinGW DLL beside it.
for exe in build-win/app/*.exe build-win/tests/*/*.exe; do
  [[ -f $exe ]] || continue
  if x86_64-w64-mingw32-objdump -p "$exe" | grep -qiE 'DLL Name: (libstdc|libgcc|libwinpthread)'; then
    echo "build-windows: $exe needs a MinGW runtime DLL" >&2
    exit 1
  fi
done
