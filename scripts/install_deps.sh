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
  lintian appstream desktop-file-utils systemd systemd-container groff-base man-db
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  if [[ $(id -u) -ne 0 ]]; then
    echo "Installing ${missing[*]} needs root: run this script with sudo." >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  echo "wireshark-common wireshark-common/install-setuid boolean false" | debconf-set-selections
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi
