#!/usr/bin/env bash
# Installs every Debian package that building, running and testing the client needs.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git
  libwxgtk3.2-dev libpcap-dev libsecret-1-dev
  libgtest-dev libgmock-dev clang libclang-rt-14-dev
  libcap2-bin iproute2 hostapd wpasupplicant tshark debootstrap
  xvfb xauth xdotool x11-utils imagemagick trayer fonts-wqy-microhei
  gnome-keyring dbus dbus-x11 libsecret-tools
  python3-gi dunst weston libgtk-3-dev
  lintian appstream desktop-file-utils systemd systemd-container groff-base man-db
)

source "$(dirname "$0")/apt_lib.sh"
install_packages "${packages[@]}"
