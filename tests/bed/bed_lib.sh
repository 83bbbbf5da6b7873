# Shared parts of the end-to-end tests on a veth bed (sourced, not run): the root and tool
# checks, the bed's names, waits on a file's text or a condition, stopping the test's
# processes, the test authenticator; for the program's window tests also the program's
# own network namespace, a notification area (trayer) and its icon.
# The sourcing script defines fail MESSAGE (prints what it has and exits 1).
set -uo pipefail
export PATH="$PATH:/usr/local/sbin:/usr/sbin:/sbin"

BED="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/bed.sh"
# Pause between two looks of wait_for and wait_until, in seconds (a script may set its own).
BED_POLL=0.1

skip() { echo "SKIP: $*"; exit 77; }

# dump_files FILE...: prints each file that exists under a "--- FILE" line, for a failure report.
dump_files() {
    local f
    for f in "$@"; do [[ -f "$f" ]] && { echo "--- $f"; cat "$f"; }; done
}

# bed_require TOOL...: skips unless the bed can be made here (root, ip netns) and every
# tool is on PATH.
bed_require() {
    "$BED" check >/dev/null || skip "$("$BED" check)"
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null || skip "$tool is not installed"
    done
}

# bed_names LETTER: the bed's name "<letter><pid>" (short: interface names are at most
# 15 bytes, vbp- + name), its two veth ends and the authenticator's namespace.
bed_names() {
    NAME="$1$$"
    NAME=${NAME:0:11}
    OUTER="vb-$NAME"
    INNER="vbp-$NAME"
    NS="vemba-$NAME"
}

# wait_for FILE TEXT SECONDS [COUNT]: true once FILE holds TEXT on at least COUNT lines.
wait_for() {
    local deadline=$((SECONDS + $3)) want=${4:-1}
    while ((SECONDS <= deadline)); do
        local n
        n=$(grep -cF -- "$2" "$1" 2>/dev/null)
        (( ${n:-0} >= want )) && return 0
        sleep "$BED_POLL"
    done
    return 1
}

# wait_until SECONDS COMMAND...: true once COMMAND succeeds.
wait_until() {
    local deadline=$((SECONDS + $1)); shift
    while ((SECONDS <= deadline)); do "$@" && return 0; sleep "$BED_POLL"; done
    return 1
}

# stop_pids PID...: asks each process to end, gives it two seconds, then kills it.
stop_pids() {
    local pid
    for pid in "$@"; do kill "$pid" 2>/dev/null; done
    for pid in "$@"; do
        for _ in $(seq 20); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill -KILL "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
}

# start_authenticator [OPTIONS...]: the test authenticator on the bed's inner end, its
# log in $DIR/auth.log; sets AUTH_PID.
# dhcp_commands_ini: writes DIR/dhcp-record.sh, which adds its two arguments as a line
# to DIR/dhcp.log, and prints the settings-file lines that make it both address tools.
dhcp_commands_ini() {
    printf '#!/bin/sh\necho "$1 $2" >>"%s"\n' "$DIR/dhcp.log" >"$DIR/dhcp-record.sh"
    chmod 755 "$DIR/dhcp-record.sh"
    printf 'dhcpReleaseCommand=%s release {interface}\r\ndhcpRenewCommand=%s renew {interface}\r\n' \
        "$DIR/dhcp-record.sh" "$DIR/dhcp-record.sh"
}

start_authenticator() {
    ip netns exec "$NS" "$AUTH" --iface "$INNER" --log "$DIR/auth.log" "$@" >"$DIR/auth.out" 2>&1 &
    AUTH_PID=$!
    PIDS+=($AUTH_PID)
    wait_for "$DIR/auth.log" ready 5 || fail "authenticator did not start"
}

# --- The program's window tests.

# program_ns CNS [--no-ipv6]: moves the bed's outer end into a namespace of its own, so it
# is the one adapter the program lists whatever else the machine has; sets MAC (as the run
# log writes it) and PROGRAM_ENV. --no-ipv6 keeps the kernel's own IPv6 frames off the link.
program_ns() {
    CNS=$1
    ip netns add "$CNS" || fail "ip netns add"
    ip link set "$OUTER" netns "$CNS" || fail "moving $OUTER"
    [[ "${2:-}" == --no-ipv6 ]] && ip netns exec "$CNS" sysctl -qw "net.ipv6.conf.$OUTER.disable_ipv6=1" 2>/dev/null
    ip netns exec "$CNS" ip link set lo up
    ip netns exec "$CNS" ip link set "$OUTER" up
    MAC=$(ip netns exec "$CNS" cat "/sys/class/net/$OUTER/address" | tr 'a-f:' 'A-F-')
    # A private home under $DIR and no reachable session bus (the remembered password goes
    # to the fallback file).
    PROGRAM_ENV=(HOME="$DIR/home" XDG_CONFIG_HOME="$DIR/home/.config"
                 XDG_DATA_HOME="$DIR/home/.local/share" DBUS_SESSION_BUS_ADDRESS="unix:path=$DIR/no-bus"
                 NO_AT_BRIDGE=1 GDK_BACKEND=x11)
}

# in_program_ns COMMAND...: runs COMMAND in the program's namespace and environment.
in_program_ns() { ip netns exec "$CNS" env "${PROGRAM_ENV[@]}" "$@"; }

# launch_program: starts the copy $DIR/prog/vemba8021x-client in the background, its output
# added to $DIR/program.out; sets PROG_PID (the program's own, as it is started here and not
# through a function put in the background).
launch_program() {
    ip netns exec "$CNS" env "${PROGRAM_ENV[@]}" "$DIR/prog/vemba8021x-client" >>"$DIR/program.out" 2>&1 &
    PROG_PID=$!
}

# start_tray: a notification area at the bottom right of the screen (its process: TRAY_PID).
# A trayer that ends before its panel shows (it could not reach the display) is started once more.
start_tray() {
    local attempt
    for attempt in 1 2; do
        trayer --edge bottom --align right --widthtype pixel --width 120 --heighttype pixel --height 32 >>"$DIR/trayer.out" 2>&1 &
        TRAY_PID=$!
        PIDS+=($TRAY_PID)
        wait_until 10 eval '[[ -n "$(xdotool search --name "^panel$" 2>/dev/null)" ]] || ! kill -0 $TRAY_PID 2>/dev/null'
        [[ -n "$(xdotool search --name "^panel$" 2>/dev/null)" ]] && return 0
        kill -0 "$TRAY_PID" 2>/dev/null && break
        sleep 0.5
    done
    xdpyinfo >/dev/null 2>&1 || echo "the X server on $DISPLAY takes no client"
    fail "trayer did not start"
}

# stop_tray: the notification area goes away, as on a desktop without one.
stop_tray() {
    kill "$TRAY_PID" 2>/dev/null
    wait "$TRAY_PID" 2>/dev/null
    wait_until 5 eval '[[ -z "$(xdotool search --name "^panel$" 2>/dev/null)" ]]' || fail "trayer did not stop"
}

tray_icon() {  # centre of the first icon trayer holds, "X Y"
    local panel
    panel=$(xdotool search --name '^panel$' | head -n1)
    # A child line: "0x200026 (has no name): ()  32x30+87+1  +1247+769".
    xwininfo -tree -id "$panel" 2>/dev/null | grep -E '^\s+0x' |
        grep -oE '[0-9]+x[0-9]+[+-][0-9]+[+-][0-9]+ +[+-]?-?[0-9]+[+-]-?[0-9]+' | tr 'x+' '  ' |
        awk '$1 >= 8 && $2 >= 8 { print $5 + int($1 / 2), $6 + int($2 / 2); exit }'
}
