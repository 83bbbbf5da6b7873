#!/usr/bin/env bash
# Installs the Debian packages that cross-building the client for Windows and running its tests under Wine need.
set -euo pipefail

packages=(
  # MinGW-w64 cross compilers with the posix thread model, so std::thread and std::mutex work.
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  cmake make pkg-config
  # wxWidgets and GoogleTest sources to cross-build; apt-get source needs dpkg-source.
  dpkg-dev googletest
  # 64-bit Wine only (no i386 architecture here); wpcap.dll comes with libwine and uses libpcap.
  wine wine64 libwine libpcap0.8 fonts-wine
  # X libraries winex11.drv loads at run time; without them windows lack rendering and input.
  libxrender1 libxrandr2 libxi6 libxcursor1 libxinerama1 libxcomposite1 libxfixes3 libxxf86vm1
  libgnutls30 libdbus-1-3
  # Installer, CJK font and the headless display tools the GUI tests use.
  nsis fonts-wqy-microhei xvfb xauth xdotool x11-utils imagemagick
)

source "$(dirname "$0")/apt_lib.sh"
install_packages "${packages[@]}"

# Debian picks the win32 thread model by default; the build names the -posix compilers
# explicitly, but plain x86_64-w64-mingw32-g++ should agree with them for ad-hoc use.
for tool in gcc g++; do
  alt=/usr/bin/x86_64-w64-mingw32-$tool-posix
  if [[ -x $alt ]] && [[ $(readlink -f "/usr/bin/x86_64-w64-mingw32-$tool") != "$(readlink -f "$alt")" ]]; then
    if [[ $(id -u) -eq 0 ]]; then
      update-alternatives --quiet --set "x86_64-w64-mingw32-$tool" "$alt"
    fi
  fi
done
