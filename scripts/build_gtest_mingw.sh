#!/usr/bin/env bash
# Cross-builds static GoogleTest and GoogleMock for MinGW-w64 from Debian's /usr/src/googletest into a cache and prints its prefix.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)

host=x86_64-w64-mingw32
cache=${VEMBA_CACHE:-/var/cache/vemba8021x}
src=/usr/src/googletest

# GoogleTest uses Win32 threads and mutexes on Windows; its pthread switch would only
# add a needless winpthread link dependency to every test.
cmake_options=(
  -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
  -Dgtest_disable_pthreads=ON -DCMAKE_INSTALL_LIBDIR=lib
)

say() { echo "build_gtest_mingw: $*" >&2; }

[[ -f $src/CMakeLists.txt ]] || { say "$src is missing: run scripts/install_windows_deps.sh"; exit 1; }
deb_version=$(dpkg-query -W -f='${Version}' googletest)
version=${deb_version%%-*}
compiler_version=$("$host-g++-posix" -dumpfullversion)
key=$(printf '%s\n' "$deb_version" "$compiler_version" "${cmake_options[@]}" | sha256sum | cut -c1-12)
prefix=$cache/gtest-mingw-$version-$key
stamp=$prefix/.complete

if [[ -f $stamp ]]; then
  echo "$prefix"
  exit 0
fi

mkdir -p "$cache"
exec 9>"$cache/.gtest.lock"
flock 9
if [[ -f $stamp ]]; then
  echo "$prefix"
  exit 0
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/gtest-mingw.XXXXXX")
trap 'rm -rf "$work"' EXIT
log=$work/build.log
fail() {
  tail -n 40 "$log" >&2
  say "failed: $1"
  exit 1
}

rm -rf "$prefix"
say "building GoogleTest $version into $prefix"
cmake -S "$src" -B "$work/build" -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64.cmake" \
  -DCMAKE_INSTALL_PREFIX="$prefix" "${cmake_options[@]}" >"$log" 2>&1 || fail configure
cmake --build "$work/build" -j"$(nproc)" >>"$log" 2>&1 || fail build
cmake --install "$work/build" >>"$log" 2>&1 || fail install
[[ -f $prefix/lib/cmake/GTest/GTestConfig.cmake ]] || fail "no GTestConfig.cmake installed"
touch "$stamp"
echo "$prefix"
