#!/usr/bin/env bash
# Cross-builds a static Unicode wxMSW from Debian's wxWidgets source into a cache outside the clone and prints its prefix.
set -euo pipefail

host=x86_64-w64-mingw32
cache=${VEMBA_CACHE:-/var/cache/vemba8021x}
src_package=wxwidgets3.2

# Debian removed the bundled image, compression and XML libraries from its source, so
# everything that would need them is off. The rest trims parts the client never uses
# (it needs core, base, adv, net, threads, timers, the taskbar icon, hyperlinks,
# notifications, file config, standard paths, wxRegKey and the single-instance checker).
configure_options=(
  --host="$host" --disable-shared --enable-unicode
  --without-libpng --without-libjpeg --without-libtiff --without-zlib --without-expat
  --with-regex=no --without-liblzma --disable-svg
  --without-opengl --disable-webview --disable-mediactrl --disable-sound
  --disable-html --disable-htmlhelp --disable-richtext --disable-stc --disable-aui
  --disable-propgrid --disable-ribbon --disable-xrc --disable-grid --disable-dataviewctrl --disable-treelist
  --disable-joystick
)

say() { echo "build_wxmsw: $*" >&2; }

# Prints "types|uris|suites|components|signed-by" for every entry of apt's sources,
# from both the deb822 (*.sources) and the one-line (sources.list, *.list) formats.
apt_entries() {
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [[ -f $f ]] || continue
    awk '
      function flush() { if (t != "" && en != "no") print t "|" u "|" s "|" c "|" k; t = u = s = c = k = ""; en = "" }
      /^[[:space:]]*#/ { next }
      /^[[:space:]]*$/ { flush(); next }
      /^[[:space:]]/ { next }   # continuation lines (an inline key block)
      {
        name = tolower($0); sub(/:.*/, "", name)
        value = $0; sub(/^[^:]*:[[:space:]]*/, "", value); sub(/[[:space:]]+$/, "", value)
        if (name == "types") t = value; else if (name == "uris") u = value
        else if (name == "suites") s = value; else if (name == "components") c = value
        else if (name == "signed-by" && value !~ /^-----/) k = value
        else if (name == "enabled") en = tolower(value)
      }
      END { flush() }' "$f"
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [[ -f $f ]] || continue
    awk '
      /^[[:space:]]*(#|$)/ { next }
      {
        type = $1; i = 2; k = ""
        if ($2 ~ /^\[/) {   # options such as [arch=amd64 signed-by=/path]
          opts = ""
          for (; i <= NF; i++) { opts = opts " " $i; if ($i ~ /\]$/) { i++; break } }
          if (match(opts, /signed-by=[^] ]+/)) k = substr(opts, RSTART + 10, RLENGTH - 10)
        }
        uri = $i; suite = $(i + 1); comps = ""
        for (j = i + 2; j <= NF; j++) comps = comps (comps == "" ? "" : " ") $j
        print type "|" uri "|" suite "|" comps "|" k
      }' "$f"
  done
}

has_word() { [[ " $1 " == *" $2 "* ]]; }

# Adds a deb-src entry for this release's suite, mirroring the deb entry apt already uses.
ensure_deb_src() {
  local codename entries line types uris suites comps key
  # shellcheck source=/dev/null
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  [[ -n $codename ]] || { say "cannot tell the Debian release from /etc/os-release"; return 1; }
  entries=$(apt_entries)
  while IFS='|' read -r types uris suites comps key; do
    has_word "$types" deb-src && has_word "$suites" "$codename" && return 0
  done <<<"$entries"
  line=
  while IFS='|' read -r types uris suites comps key; do
    if has_word "$types" deb && has_word "$suites" "$codename" && has_word "$comps" main; then
      line="$types|$uris|$suites|$comps|$key"; break
    fi
  done <<<"$entries"
  [[ -n $line ]] || { say "no deb entry for suite $codename with component main in apt's sources"; return 1; }
  IFS='|' read -r types uris suites comps key <<<"$line"
  [[ $(id -u) -eq 0 ]] || { say "adding a deb-src entry for $codename needs root: run with sudo"; return 1; }
  say "adding deb-src for $codename to /etc/apt/sources.list.d/vemba-deb-src.sources"
  {
    echo "Types: deb-src"
    echo "URIs: ${uris%% *}"
    echo "Suites: $codename"
    echo "Components: $comps"
    [[ -n $key ]] && echo "Signed-By: $key"
  } >/etc/apt/sources.list.d/vemba-deb-src.sources
  apt-get update -qq >&2
}

# The Debian version of the source comes from a binary package built from it, so a
# complete cache is found without any deb-src entry or network access.
deb_version=$(apt-cache show --no-all-versions libwxbase3.2-1 2>/dev/null | sed -n 's/^Version: //p' | head -n1)
[[ -n $deb_version ]] || { say "apt knows no libwxbase3.2-1; run apt-get update"; exit 1; }
wx_version=${deb_version%%+*}
wx_version=${wx_version%%-*}
compiler_version=$("$host-g++-posix" -dumpfullversion)
key=$(printf '%s\n' "$deb_version" "$compiler_version" "${configure_options[@]}" | sha256sum | cut -c1-12)
prefix=$cache/wxmsw-$wx_version-$key
stamp=$prefix/.complete

if [[ -f $stamp ]]; then
  echo "$prefix"
  exit 0
fi

mkdir -p "$cache"
exec 9>"$cache/.wxmsw.lock"
flock 9
if [[ -f $stamp ]]; then   # another run finished it while this one waited
  echo "$prefix"
  exit 0
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/wxmsw.XXXXXX")
trap 'rm -rf "$work"' EXIT
log=$work/build.log
fail() {
  cp "$log" "$prefix.failed.log" 2>/dev/null || true
  tail -n 40 "$log" >&2
  say "failed: $1 (whole log: $prefix.failed.log)"
  exit 1
}

ensure_deb_src
say "fetching $src_package $deb_version source"
(cd "$work" && apt-get source -qq "$src_package=$deb_version" >"$log" 2>&1) || fail "apt-get source"
srcdir=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'wxwidgets3.2-*' | head -n1)
[[ -d $srcdir ]] || fail "no unpacked source folder"

rm -rf "$prefix" "$prefix.failed.log"
mkdir -p "$work/build"
say "configuring into $prefix"
(cd "$work/build" && "$srcdir/configure" --build="$(dpkg-architecture -qDEB_BUILD_GNU_TYPE)" --prefix="$prefix" \
  CC="$host-gcc-posix" CXX="$host-g++-posix" "${configure_options[@]}" >>"$log" 2>&1) || fail configure
say "building with $(nproc) jobs (half an hour or more on 2 cores)"
make -C "$work/build" -j"$(nproc)" >>"$log" 2>&1 || fail make
make -C "$work/build" install >>"$log" 2>&1 || fail "make install"
printf '%s\n' "$deb_version" "$compiler_version" "${configure_options[@]}" >"$prefix/build-options.txt"
touch "$stamp"
say "done"
echo "$prefix"
