#!/usr/bin/env bash
# Builds everything and runs every test: the core under AddressSanitizer and
# UndefinedBehaviorSanitizer first, the threaded hand-overs under ThreadSanitizer,
# then the full suite (windows under Xvfb,
# real frames on a veth pair) whose ctest summary closes the output.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install_deps.sh
jobs=$(nproc)
werror=OFF
[[ "${CI:-}" == true ]] && werror=ON

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DVEMBA_SANITIZE=ON -DVEMBA_BUILD_GUI=OFF -DVEMBA_BUILD_TESTS=ON -DVEMBA_WERROR=$werror
cmake --build build-asan -j"$jobs"
(cd build-asan && ctest --output-on-failure --no-tests=error -j"$jobs" -LE "bed|gui|fuzz|package")

# The threaded hand-overs (worker stop and wake-up, worker to GUI thread) under ThreadSanitizer.
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DVEMBA_TSAN=ON -DVEMBA_BUILD_TESTS=ON -DVEMBA_WERROR=$werror
cmake --build build-tsan -j"$jobs" --target auth_tests net_pcap_tests ui_bridge_test
build-tsan/tests/auth/auth_tests --gtest_brief=1
build-tsan/tests/net_pcap/net_pcap_tests --gtest_brief=1
build-tsan/tests/ui/ui_bridge_test --gtest_brief=1

# build/ is shared with setup.sh, which builds without tests: turn them on explicitly.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEMBA_BUILD_GUI=ON -DVEMBA_BUILD_TESTS=ON -DVEMBA_WERROR=$werror
cmake --build build -j"$jobs"
cd build && ctest --output-on-failure --no-tests=error
