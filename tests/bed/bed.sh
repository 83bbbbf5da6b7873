#!/usr/bin/env bash
# Test bed: a network namespace "vemba-NAME" joined to the root namespace by a veth
# pair (vb-NAME here, vbp-NAME inside), plus hostapd configurations for it.
#
#   bed.sh up NAME                 create (a stale bed of that name is removed first)
#   bed.sh down NAME               remove the namespace, the pair and what runs inside
#   bed.sh hostapd-conf NAME DIR [group] [reauth=SECONDS]
#                                  write DIR/hostapd.conf and DIR/eap_users for a wired
#                                  EAP-MD5 authenticator on vbp-NAME ("user"/"password");
#                                  "group" sends its requests to the PAE group address,
#                                  "reauth=S" re-authenticates the port every S seconds
#   bed.sh check                   exit 0 when a bed can be made here, else print why
#
# Callers remove their bed with a trap, e.g. trap 'bed.sh down x' EXIT.
set -euo pipefail
# ip and hostapd live in sbin, which a user's PATH may leave out.
export PATH="$PATH:/usr/local/sbin:/usr/sbin:/sbin"

usage() { echo "usage: $0 up|down NAME | hostapd-conf NAME DIR [group] [reauth=SECONDS] | check" >&2; exit 2; }

check_name() {
    # vbp-NAME must fit the 15 bytes of an interface name.
    [[ "$1" =~ ^[a-z0-9]{1,11}$ ]] || { echo "bed name must be 1-11 of a-z0-9: '$1'" >&2; exit 2; }
}

down() {
    local ns="vemba-$1"
    if ip netns list 2>/dev/null | grep -qw -- "$ns"; then
        # Only processes the bed started run in its namespace.
        local pids
        pids=$(ip netns pids "$ns" 2>/dev/null || true)
        if [[ -n "$pids" ]]; then
            kill $pids 2>/dev/null || true
            for _ in 1 2 3 4 5 6 7 8 9 10; do
                [[ -z "$(ip netns pids "$ns" 2>/dev/null)" ]] && break
                sleep 0.1
            done
            pids=$(ip netns pids "$ns" 2>/dev/null || true)
            [[ -n "$pids" ]] && kill -KILL $pids 2>/dev/null || true
        fi
        ip netns del "$ns" 2>/dev/null || true
    fi
    # Deleting the namespace takes the inner end with it, and so the pair; this covers
    # a half-made bed.
    ip link del "vb-$1" 2>/dev/null || true
}

up() {
    local ns="vemba-$1"
    down "$1"
    ip netns add "$ns"
    ip link add "vb-$1" type veth peer name "vbp-$1"
    ip link set "vbp-$1" netns "$ns"
    # No IPv6 on the pair: its router solicitations would only add noise to captures.
    sysctl -qw "net.ipv6.conf.vb-$1.disable_ipv6=1" 2>/dev/null || true
    ip netns exec "$ns" sysctl -qw "net.ipv6.conf.vbp-$1.disable_ipv6=1" 2>/dev/null || true
    ip link set "vb-$1" up
    ip netns exec "$ns" ip link set lo up
    ip netns exec "$ns" ip link set "vbp-$1" up
}

hostapd_conf() {
    local name=$1 dir=$2 group="" reauth="" word
    shift 2
    for word in "$@"; do
        case "$word" in
            "") ;;
            group) group=group ;;
            reauth=*) reauth=${word#reauth=}; [[ "$reauth" =~ ^[0-9]+$ ]] || usage ;;
            *) usage ;;
        esac
    done
    mkdir -p "$dir"
    cat > "$dir/eap_users" <<'USERS'
"user" MD5 "password"
USERS
    cat > "$dir/hostapd.conf" <<CONF
interface=vbp-$name
driver=wired
logger_stdout=-1
logger_stdout_level=1
ieee8021x=1
eap_server=1
eap_user_file=$dir/eap_users
eapol_version=1
use_pae_group_addr=$([[ "$group" == group ]] && echo 1 || echo 0)
CONF
    [[ -z "$reauth" ]] || echo "eap_reauth_period=$reauth" >> "$dir/hostapd.conf"
    echo "$dir/hostapd.conf"
}

check() {
    [[ $(id -u) -eq 0 ]] || { echo "not root"; exit 1; }
    command -v ip >/dev/null || { echo "ip (iproute2) missing"; exit 1; }
    ip netns list >/dev/null 2>&1 || { echo "ip netns unusable"; exit 1; }
    exit 0
}

[[ $# -ge 1 ]] || usage
case "$1" in
    up) [[ $# -eq 2 ]] || usage; check_name "$2"; up "$2" ;;
    down) [[ $# -eq 2 ]] || usage; check_name "$2"; down "$2" ;;
    hostapd-conf) [[ $# -ge 3 ]] || usage; check_name "$2"; hostapd_conf "${@:2}" ;;
    check) check ;;
    *) usage ;;
esac
