#!/usr/bin/env bash
# Runs the AdapterBed cases of the Windows platform tests under Wine inside a network
# namespace of their own, holding lo and six veth pairs vtst0..vtst11 (needs root). Wine's
# wineserver and its network driver start inside the namespace with a prefix of their own.
# Exit 77: the bed cannot be made here.
set -euo pipefail
exe=${1:?usage: $0 platform_windows_tests.exe}
here=$(cd "$(dirname "$0")" && pwd)
[[ $(id -u) == 0 ]] || { echo "adapter_bed: needs root" >&2; exit 77; }
ns=vemba-wpf-$$
ip netns add "$ns" || exit 77
trap 'ip netns del "$ns" 2>/dev/null || true' EXIT
ip -n "$ns" link set lo up
for i in 0 2 4 6 8 10; do
  ip -n "$ns" link add "vtst$i" type veth peer name "vtst$((i + 1))"
  ip -n "$ns" link set "vtst$i" up
  ip -n "$ns" link set "vtst$((i + 1))" up
done
ip netns exec "$ns" bash -c '
  set -u
  . "$1/../../windows/wine_prefix.sh"
  wine_prefix_create
  VEMBA_WINDOWS_BED=1 wine "$2" --gtest_brief=1 --gtest_filter="AdapterBed.*"
  rc=$?
  wine_prefix_remove
  exit $rc' bed "$here" "$exe"
