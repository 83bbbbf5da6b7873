#!/usr/bin/env bash
# Builds the Debian package from a build tree with cpack and checks what it holds:
# name, version, dependencies, installed files, the 48x48 icon and the postinst.
# Usage: check_deb.sh BUILD_DIR. Exit code 77: dpkg-deb or cpack is missing.
set -uo pipefail
build=$1

for tool in dpkg-deb cpack; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool is not installed" >&2
    exit 77
  fi
done

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# cpack installs what is built; bring the build up to date first (a no-op after a full build).
cmake --build "$build" -j2 >"$work/build.log" 2>&1 || { cat "$work/build.log" >&2; echo "FAIL: build" >&2; exit 1; }
(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out") >"$work/cpack.log" 2>&1 \
  || { cat "$work/cpack.log" >&2; echo "FAIL: cpack" >&2; exit 1; }
deb=$(ls "$work"/out/vemba8021x-client_1.0.374_*.deb 2>/dev/null | head -n1)
[[ -n "$deb" ]] || { ls -R "$work/out" >&2; echo "FAIL: no vemba8021x-client_1.0.374_*.deb" >&2; exit 1; }
echo "built $(basename "$deb")"

info=$(dpkg-deb -I "$deb")
field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == vemba8021x-client ]] || fail "Package is '$(field Package)'"
[[ $(field Version) == 1.0.374 ]] || fail "Version is '$(field Version)'"
depends=$(field Depends)
echo "Depends: $depends"
for lib in 'libwx_gtk3u[^ ,]*3\.2|libwxgtk3\.2' 'libpcap0\.8' 'libsecret-1-0' 'libcap2-bin' 'fonts-wqy-microhei'; do
  grep -Eq "(^|[ ,|])($lib)" <<<"$depends" || fail "Depends lacks a match for $lib"
done

files=$(dpkg-deb -c "$deb" | awk '{print $6}')
for path in ./usr/bin/vemba8021x-client ./usr/share/applications/vemba8021x-client.desktop \
            ./usr/share/icons/hicolor/48x48/apps/vemba8021x-client.png; do
  grep -qx -- "$path" <<<"$files" || fail "missing $path"
done
if [[ -x "$build/app/vemba8021x-cli" ]]; then
  grep -qx -- ./usr/bin/vemba8021x-cli <<<"$files" || fail "missing ./usr/bin/vemba8021x-cli"
fi

dpkg-deb -x "$deb" "$work/root"
dpkg-deb -e "$deb" "$work/control"
icon="$work/root/usr/share/icons/hicolor/48x48/apps/vemba8021x-client.png"
if [[ -f "$icon" ]]; then
  # PNG signature, then IHDR width and height (big-endian) 48 and 48, RGBA.
  header=$(od -An -tx1 -N26 "$icon" | tr -d ' \n')
  [[ $header == 89504e470d0a1a0a0000000d4948445200000030000000300806 ]] || fail "icon is not a 48x48 RGBA PNG ($header)"
fi
desktop="$work/root/usr/share/applications/vemba8021x-client.desktop"
if [[ -f "$desktop" ]]; then
  grep -qx 'Exec=vemba8021x-client' "$desktop" || fail "launcher Exec line"
  grep -qx 'Icon=vemba8021x-client' "$desktop" || fail "launcher Icon line"
  if command -v desktop-file-validate >/dev/null 2>&1; then
    desktop-file-validate "$desktop" || fail "desktop-file-validate"
  fi
fi

postinst="$work/control/postinst"
if [[ ! -x "$postinst" ]]; then
  fail "no executable postinst"
else
  grep -q 'setcap cap_net_raw,cap_net_admin+eip "\$bin"' "$postinst" || fail "postinst does not set the capabilities"
  grep -q '/usr/bin/vemba8021x-client' "$postinst" || fail "postinst does not name /usr/bin/vemba8021x-client"
  sh -n "$postinst" || fail "postinst is not valid sh"
  # A failing setcap must not fail the installation.
  mkdir -p "$work/fakebin"
  # Point it at the unpacked programs so that it really calls setcap; log the calls.
  printf '#!/bin/sh\necho "$*" >>"%s"\nexit 1\n' "$work/setcap.calls" >"$work/fakebin/setcap"
  chmod +x "$work/fakebin/setcap"
  sed "s#/usr/bin/#$work/root/usr/bin/#g" "$postinst" >"$work/postinst.local"
  PATH="$work/fakebin:$PATH" sh "$work/postinst.local" configure 2>/dev/null || fail "postinst fails when setcap fails"
  grep -qx "cap_net_raw,cap_net_admin+eip $work/root/usr/bin/vemba8021x-client" "$work/setcap.calls" 2>/dev/null \
    || fail "postinst did not run setcap on the client"
fi

if ((failures)); then
  echo "$info" >&2
  exit 1
fi
echo "package checks passed"
