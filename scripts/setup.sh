#!/usr/bin/env bash
# Installs what the client needs, builds it, lets it capture frames without root and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install_deps.sh
cmake --preset release
cmake --build --preset release -j"$(nproc)"

# Raw EAPOL frames need these two capabilities; the GUI itself never runs as root.
for bin in build/app/vemba8021x-client build/app/vemba8021x-cli; do
  [[ -x $bin ]] && { setcap cap_net_raw,cap_net_admin+eip "$bin" 2>/dev/null || \
    echo "Could not set capture capabilities on $bin (run this script with sudo)." >&2; }
done

if [[ "${VEMBA_NO_START:-}" == 1 || -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]]; then
  echo "Built. Start the client with: build/app/vemba8021x-client"
  exit 0
fi
# Start it as the desktop user when the script runs under sudo.
if [[ -n "${SUDO_USER:-}" ]]; then
  exec sudo -u "$SUDO_USER" --preserve-env=DISPLAY,WAYLAND_DISPLAY,XAUTHORITY,DBUS_SESSION_BUS_ADDRESS,XDG_RUNTIME_DIR build/app/vemba8021x-client
fi
exec build/app/vemba8021x-client
