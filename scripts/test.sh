#!/usr/bin/env bash
# Builds everything and runs every test: the core under AddressSanitizer and
# UndefinedBehaviorSanitizer first, the threaded hand-overs and the window program's exit
# during a run under ThreadSanitizer (the exit also under AddressSanitizer), the
# Windows build under Wine, then the full suite (windows under Xvfb,
# real frames on a veth pair) whose ctest summary closes the output.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install_deps.sh
jobs=$(nproc)
werror=OFF
[[ "${CI:-}" == true ]] && werror=ON

cmake --preset asan -DVEMBA_WERROR=$werror
cmake --build --preset asan -j"$jobs"
ctest --preset asan -j"$jobs"

# The threaded hand-overs (worker stop and wake-up, worker to GUI thread) under ThreadSanitizer.
cmake --preset tsan -DVEMBA_WERROR=$werror
cmake --build --preset tsan -j"$jobs"
build-tsan/tests/auth/auth_tests --gtest_brief=1
build-tsan/tests/platform/platform_tests --gtest_brief=1 --gtest_filter=-AdapterBed.*
build-tsan/tests/ui/ui_bridge_test --gtest_brief=1
# The window program asked to end while its login worker is in each of its waits, on a veth
# bed: under ThreadSanitizer, then built again under AddressSanitizer and UndefinedBehavior-
# Sanitizer (these cases need root; without it they are skipped).
ctest --preset exit-waits-tsan
cmake --preset asan-gui -DVEMBA_WERROR=$werror
cmake --build --preset asan-gui -j"$jobs"
ctest --preset exit-waits-asan

# The Windows build, cross-compiled with MinGW-w64; its test programs run under Wine.
bash scripts/build-windows.sh
ctest --preset windows

# build/ is shared with setup.sh, which builds without tests: the full preset turns them on.
cmake --preset full -DVEMBA_WERROR=$werror
cmake --build --preset full -j"$jobs"
ctest --preset full
