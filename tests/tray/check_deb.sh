#!/usr/bin/env bash
# Builds the Debian package from a build tree with cpack and checks what it holds:
# name, version, dependencies, installed files, the theme icons, the postinst, the
# manual pages, the systemd service, the AppStream metadata, the split-off debugging
# symbols, and what lintian, Debian's own package checker, says of it (no error, no warning).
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

# The checkers used below come with scripts/install_deps.sh; a check that cannot run fails.
for tool in lintian appstreamcli desktop-file-validate systemd-analyze man groff readelf gzip; do
  command -v "$tool" >/dev/null 2>&1 || fail "$tool is not installed (scripts/install_deps.sh installs it)"
done
((failures)) && exit 1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# cpack installs what is built; bring the build up to date first (a no-op after a full build).
cmake --build "$build" -j2 >"$work/build.log" 2>&1 || { cat "$work/build.log" >&2; echo "FAIL: build" >&2; exit 1; }
(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out") >"$work/cpack.log" 2>&1 \
  || { cat "$work/cpack.log" >&2; echo "FAIL: cpack" >&2; exit 1; }
deb=$(ls "$work"/out/vemba8021x-client_1.0.374_*.deb 2>/dev/null | head -n1)
[[ -n "$deb" ]] || { ls -R "$work/out" >&2; echo "FAIL: no vemba8021x-client_1.0.374_*.deb" >&2; exit 1; }
echo "built $(basename "$deb")"
ddeb=$(ls "$work"/out/vemba8021x-client-dbgsym_1.0.374_*.ddeb 2>/dev/null | head -n1)
[[ -n "$ddeb" ]] && echo "built $(basename "$ddeb")" || fail "no vemba8021x-client-dbgsym_1.0.374_*.ddeb"

info=$(dpkg-deb -I "$deb")
field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == vemba8021x-client ]] || fail "Package is '$(field Package)'"
[[ $(field Version) == 1.0.374 ]] || fail "Version is '$(field Version)'"
depends=$(field Depends)
echo "Depends: $depends"
for lib in 'libwx_gtk3u[^ ,]*3\.2|libwxgtk3\.2' 'libpcap0\.8' 'libsecret-1-0' 'libcap2-bin' 'fonts-wqy-microhei'; do
  grep -Eq "(^|[ ,|])($lib)" <<<"$depends" || fail "Depends lacks a match for $lib"
done

icon_sizes=(16 24 32 48 64 128 256)
appstream_id=org.example.vemba.Vemba8021xClient
files=$(dpkg-deb -c "$deb" | awk '{print $6}')
expected=(./usr/bin/vemba8021x-client ./usr/share/applications/vemba8021x-client.desktop
          ./usr/share/metainfo/$appstream_id.metainfo.xml
          ./usr/share/doc/vemba8021x-client/copyright ./usr/share/doc/vemba8021x-client/changelog.gz
          ./usr/share/man/man1/vemba8021x-client.1.gz)
for size in "${icon_sizes[@]}"; do
  expected+=("./usr/share/icons/hicolor/${size}x${size}/apps/vemba8021x-client.png")
done
if [[ -x "$build/app/vemba8021x-cli" ]]; then
  expected+=(./usr/bin/vemba8021x-cli ./usr/share/man/man1/vemba8021x-cli.1.gz
             ./usr/share/man/man8/vemba8021x-cli@.service.8.gz ./lib/systemd/system/vemba8021x-cli@.service)
fi
for path in "${expected[@]}"; do
  grep -qx -- "$path" <<<"$files" || fail "missing $path"
done

dpkg-deb -x "$deb" "$work/root"
dpkg-deb -e "$deb" "$work/control"
for size in "${icon_sizes[@]}"; do
  icon="$work/root/usr/share/icons/hicolor/${size}x${size}/apps/vemba8021x-client.png"
  [[ -f "$icon" ]] || continue
  # PNG signature, then IHDR width and height (big-endian) SIZE and SIZE, RGBA.
  header=$(od -An -tx1 -N26 "$icon" | tr -d ' \n')
  want=$(printf '89504e470d0a1a0a0000000d49484452%08x%08x0806' "$size" "$size")
  [[ $header == "$want" ]] || fail "icon is not a ${size}x${size} RGBA PNG ($header)"
done
desktop="$work/root/usr/share/applications/vemba8021x-client.desktop"
if [[ -f "$desktop" ]]; then
  grep -qx 'Exec=vemba8021x-client' "$desktop" || fail "launcher Exec line"
  grep -qx 'Icon=vemba8021x-client' "$desktop" || fail "launcher Icon line"
  desktop-file-validate "$desktop" || fail "desktop-file-validate"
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

metainfo="$work/root/usr/share/metainfo/$appstream_id.metainfo.xml"
if [[ -f "$metainfo" ]]; then
  appstreamcli validate --no-net "$metainfo" >"$work/appstream.log" 2>&1 ||
    { cat "$work/appstream.log" >&2; fail "appstreamcli validate $appstream_id.metainfo.xml"; }
  grep -q '<launchable type="desktop-id">vemba8021x-client.desktop</launchable>' "$metainfo" ||
    fail "the metainfo does not launch vemba8021x-client.desktop"
  grep -Eq '<release version="1\.0\.374" date="[0-9]{4}-[0-9]{2}-[0-9]{2}"' "$metainfo" ||
    fail "the metainfo lacks the release 1.0.374 with its date"
fi

# Manual pages: gzip -9n (no name, no time: bytes 3-8 of the header are 00 00000000 02),
# no warning from man and groff, and every option of --help described in vemba8021x-cli(1)
# and nothing there that --help does not know.
for page in "$work"/root/usr/share/man/man*/*.gz; do
  [[ -f "$page" ]] || continue
  name=${page##*/}
  [[ $(od -An -tx1 -j3 -N6 "$page" | tr -d ' \n') == 000000000002 ]] || fail "$name is not compressed with gzip -9n"
  warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
  [[ -z "$warnings" ]] || fail "man warns about $name: $warnings"
done
cli="$work/root/usr/bin/vemba8021x-cli"
cli_page="$work/root/usr/share/man/man1/vemba8021x-cli.1.gz"
if [[ -x "$cli" && -f "$cli_page" ]]; then
  help_options=$("$cli" --help | grep -oE -- '--[a-z][a-z-]*' | sort -u)
  page_options=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$cli_page" 2>/dev/null | sed -n '/^OPTIONS/,/^[A-Z]/p' |
                 grep -oE -- '--[a-z][a-z-]*' | sort -u)
  [[ -n "$help_options" && "$help_options" == "$page_options" ]] ||
    fail "options of --help and of vemba8021x-cli(1) differ: $(diff <(echo "$help_options") <(echo "$page_options") | grep '^[<>]' | tr '\n' ' ')"
fi

# The service. `cmake --install` into a prefix of the test's own writes the unit with its
# ExecStart at that prefix's program; systemd-analyze verify checks it there (an existing
# executable, the manual pages named in Documentation= found in the package's man tree),
# and it must be the packaged unit but for that path.
unit="$work/root/lib/systemd/system/vemba8021x-cli@.service"
if [[ -f "$unit" ]]; then
  prefix="$work/prefix"
  cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || { cat "$work/install.log" >&2; fail "cmake --install"; }
  local_unit="$prefix/lib/systemd/system/vemba8021x-cli@.service"
  if [[ ! -f "$local_unit" ]]; then
    fail "cmake --install --prefix wrote no lib/systemd/system/vemba8021x-cli@.service"
  else
    grep -qx "ExecStart=$prefix/bin/vemba8021x-cli .*" "$local_unit" || fail "the installed unit does not start $prefix/bin/vemba8021x-cli"
    diff <(sed "s#$prefix/bin/#/usr/bin/#" "$local_unit") "$unit" >&2 || fail "the packaged unit differs from the installed one"
    verify=$(MANPATH="$work/root/usr/share/man" systemd-analyze verify --man=yes "$local_unit" 2>&1)
    rc=$?
    ((rc == 0)) && [[ -z "$verify" ]] || fail "systemd-analyze verify (exit $rc): $verify"
    # The hardening in one figure (0 to 10, lower is better; 2.0 with the unit as written
    # and Debian 12's systemd): dropping ProtectHome=, ProtectKernelTunables=, the system
    # call filter, the capability bounding set or DynamicUser= raises it.
    exposure=$(systemd-analyze security --offline=true "$local_unit" 2>&1 | sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p')
    echo "systemd-analyze security: exposure ${exposure:-unknown}"
    awk -v e="${exposure:-99}" 'BEGIN { exit !(e <= 2.0) }' || fail "exposure level ${exposure:-unknown} is above 2.0"
  fi

  # The unit's command line, as systemd would run it for vemba8021x-cli@vembanone0 (an
  # interface that does not exist) with the two credentials: every option is accepted,
  # so the run gets as far as the interface and ends with exit 1 and the MAC report
  # (a usage error would be 2), and the password is never shown.
  creds="$work/credentials"
  mkdir -p "$creds"
  printf 'userName=tester\n' >"$creds/config"
  printf 'pw-6b1f0c\n' >"$creds/password"
  command_line=$(sed -n 's/^ExecStart=//p' "$unit")
  command_line=${command_line//%I/vembanone0}
  command_line=${command_line//'${CREDENTIALS_DIRECTORY}'/$creds}
  command_line=${command_line/#\/usr\/bin\//$work/root/usr/bin/}
  read -ra argv <<<"$command_line"
  output=$("${argv[@]}" </dev/null 2>&1)
  rc=$?
  ((rc == 1)) && [[ $output == *"不能获取MAC地址: vembanone0"* ]] || fail "the unit's command line: exit $rc: $output"
  [[ $output != *pw-6b1f0c* ]] || fail "the unit's command line shows the password"
fi

# Stripped programs whose debugging symbols are in the -dbgsym package under their build id.
if [[ -n "$ddeb" ]]; then
  dpkg-deb -x "$ddeb" "$work/dbgsym"
  for program in "$work"/root/usr/bin/*; do
    name=${program##*/}
    sections=$(readelf -S "$program")
    grep -q '\.debug_info' <<<"$sections" && fail "$name still holds its debugging symbols"
    grep -q '\.symtab' <<<"$sections" && fail "$name still holds its symbol table"
    grep -q '\.gnu_debuglink' <<<"$sections" || fail "$name has no link to its debugging symbols"
    id=$(readelf -n "$program" | sed -n 's/.*Build ID: \([0-9a-f]*\).*/\1/p')
    symbols="$work/dbgsym/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug"
    [[ -n "$id" && -f "$symbols" ]] && readelf -S "$symbols" 2>/dev/null | grep -q '\.debug_info' ||
      fail "the -dbgsym package lacks the debugging symbols of $name (build id ${id:-none})"
  done
fi

# lintian, Debian's package checker, on both packages: errors and warnings fail, the
# informational tags are shown.
lintian --display-info --tag-display-limit 0 "$deb" ${ddeb:+"$ddeb"} 2>&1 |
  grep -v "running with root privileges is not recommended" >"$work/lintian.log"
sed 's/^/lintian: /' "$work/lintian.log"
grep -Eq '^[EW]: ' "$work/lintian.log" && fail "lintian reports errors or warnings"
[[ -s "$work/lintian.log" ]] || echo "lintian: no tags"

if ((failures)); then
  echo "$info" >&2
  exit 1
fi
echo "package checks passed"
