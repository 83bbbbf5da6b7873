#!/usr/bin/env bash
# The network check keeps to the login adapter: vemba8021x-cli on a veth bed, with a
# second link beside the adapter (a Wi-Fi or second wired adapter, played by a veth to a
# namespace of the test's own) that reaches the probe address by a better route.
#
#   probe_bed_test.sh CLI AUTHENTICATOR CASE
#
#   wrong_link         the adapter's route to the probe address leads nowhere, the second
#                      link's server would answer: the check fails and the run logs off
#   adapter_link       a server behind the adapter (in the authenticator's namespace)
#                      answers: the check passes, the second link's server hears nothing
#   no_adapter_route   the adapter has no route to the probe address at all (a port that
#                      serves only the campus): the probe goes over the second link, the
#                      check passes and the run record says so once, also at a second check
#
# Every namespace, link and address is the test's own; the client's namespace has no
# route off the machine, and every route is checked with `ip route get` before a probe.
# Exit 0 pass, 1 fail, 77 skipped (not root, or a tool missing).

CLI=$1
AUTH=$2
CASE=$3
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/bed_lib.sh"

fail() {
    echo "FAIL [$CASE]: $*"
    dump_files "$DIR"/*.out "$DIR"/*.log
    exit 1
}

bed_require python3
[[ -x "$CLI" ]] || skip "no client at $CLI"

# Addresses from 198.18.0.0/15, which no interface of the machine may use already.
NET=198.19.77
ADAPTER_IP=$NET.1 AUTH_IP=$NET.2      # the adapter's link, /30
SECOND_IP=$NET.5 FAR_IP=$NET.6        # the second link, /30
PROBE_IP=$NET.9                       # the probe address, /32 on the servers' loopbacks
used=$(ip -o addr show to 198.18.0.0/15)
[[ -z "$used" ]] || skip "198.18.0.0/15 is in use on this machine: $used"

bed_names p
CNS="vembac-$NAME"   # the client, with the adapter (OUTER) and its end of the second link
WNS="vembaw-$NAME"   # the far end of the second link
SECOND="wl-$NAME"
FAR="wlp-$NAME"
DIR=$(mktemp -d /tmp/vemba-probebed-XXXXXX)
PIDS=()
cleanup() {
    stop_pids "${PIDS[@]}"
    local ns
    for ns in "$CNS" "$WNS"; do
        ip netns pids "$ns" 2>/dev/null | xargs -r kill -KILL 2>/dev/null
        ip netns del "$ns" 2>/dev/null
    done
    "$BED" down "$NAME"
    [[ -n "${VEMBA_KEEP_BED_FILES:-}" ]] || rm -rf "$DIR"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# --- The bed: the authenticator's namespace behind the adapter, the client's namespace,
# the second link to a namespace of its own.
"$BED" up "$NAME" >/dev/null || fail "bed.sh up"
program_ns "$CNS" --no-ipv6
ip netns add "$WNS" || fail "ip netns add $WNS"
ip link add "$SECOND" type veth peer name "$FAR" || fail "second link"
ip link set "$SECOND" netns "$CNS" && ip link set "$FAR" netns "$WNS" || fail "moving the second link"
ip -n "$CNS" link set "$SECOND" up
ip -n "$WNS" link set lo up
ip -n "$WNS" link set "$FAR" up
ip -n "$CNS" addr add "$ADAPTER_IP/30" dev "$OUTER"
ip -n "$NS" addr add "$AUTH_IP/30" dev "$INNER"
ip -n "$CNS" addr add "$SECOND_IP/30" dev "$SECOND"
ip -n "$WNS" addr add "$FAR_IP/30" dev "$FAR"
ip -n "$WNS" addr add "$PROBE_IP/32" dev lo
# The second link is the better way to the probe address (as a default route over Wi-Fi
# usually is); the adapter's own route, where there is one, is the worse.
ip -n "$CNS" route add "$PROBE_IP/32" via "$FAR_IP" dev "$SECOND" metric 10 || fail "route over the second link"
if [[ "$CASE" != no_adapter_route ]]; then
    ip -n "$CNS" route add "$PROBE_IP/32" via "$AUTH_IP" dev "$OUTER" metric 100 || fail "route over the adapter"
fi
if [[ "$CASE" == adapter_link ]]; then
    ip -n "$NS" addr add "$PROBE_IP/32" dev lo
fi

# Answers that come in over the adapter while the better route back is the second link's
# are let in (loose reverse-path filter, the desktop default), whatever this machine's
# defaults for new namespaces are.
ip netns exec "$CNS" sysctl -qw net.ipv4.conf.all.rp_filter=2 "net.ipv4.conf.$OUTER.rp_filter=2" || fail "rp_filter"

# route_is NS EXPECTED ARGS...: `ip route get ARGS` in NS names EXPECTED (e.g. "dev X").
route_is() {
    local ns=$1 want=$2 got
    shift 2
    got=$(ip -n "$ns" route get "$@" 2>&1)
    [[ "$got" == *"$want"* ]] || fail "ip route get $* in $ns: want '$want', got: $got"
}
# Nothing leaves the machine: no namespace of the bed has a default route.
for ns in "$CNS" "$NS" "$WNS"; do
    [[ -z "$(ip -n "$ns" route show default)" ]] || fail "$ns has a default route"
done
route_is "$CNS" "dev $SECOND" "$PROBE_IP"                         # unbound: the second link
case "$CASE" in
    no_adapter_route)
        ! ip -n "$CNS" route get fibmatch "$PROBE_IP" oif "$OUTER" >/dev/null 2>&1 ||
            fail "the adapter has a route to $PROBE_IP" ;;
    *)  route_is "$CNS" "via $AUTH_IP dev $OUTER" "$PROBE_IP" oif "$OUTER" ;;
esac
route_is "$NS" "dev $INNER" "$ADAPTER_IP"                         # answers go back the way they came
route_is "$WNS" "dev $FAR" "$SECOND_IP"

# serve NS NAME: a web server on the probe address, port 80, its requests in NAME.log.
serve() {
    mkdir -p "$DIR/www"
    echo ok >"$DIR/www/index.html"
    ip netns exec "$1" python3 -m http.server 80 --bind "$PROBE_IP" --directory "$DIR/www" >"$DIR/$2.log" 2>&1 &
    PIDS+=($!)
    wait_until 10 listening "$1" || fail "web server $2 did not start"
}
listening() { [[ -n "$(ip netns exec "$1" ss -Hltn 'sport = :80')" ]]; }
serve "$WNS" second
[[ "$CASE" == adapter_link ]] && serve "$NS" adapter

# SYNs that reached the authenticator's namespace for an address it does not have (it
# does not forward): the kernel counts them as InAddrErrors.
addr_errors() {
    ip netns exec "$NS" awk '/^Ip:/ { if (!n) { for (i = 1; i <= NF; i++) if ($i == "InAddrErrors") c = i; n = 1 } else print $c }' /proc/net/snmp
}
ERRORS_BEFORE=$(addr_errors)

# Two keep-alives after the EAP Failure show that a run stays on line; with none, the
# silence that follows brings a second check 30 s later.
after_failure=2
[[ "$CASE" == no_adapter_route ]] && after_failure=0
start_authenticator --keepalive-interval 1 --eap-failure-after 1 --keepalives-after-failure "$after_failure"
echo password | ip netns exec "$CNS" "$CLI" --adapter "$OUTER" --no-dhcp --user user --retry 0 --retry-wait 0 \
    --reconnect 0 --probe-host "$PROBE_IP" >"$DIR/client.out" 2>&1 &
CLIENT_PID=$!
PIDS+=($CLIENT_PID)

client_has() { wait_for "$DIR/client.out" "$1" "${2:-5}" "${3:-1}" || fail "client record lacks '$1'"; }
client_lacks() { ! grep -qF -- "$1" "$DIR/client.out" || fail "client record has '$1'"; }
client_count() { grep -cF -- "$1" "$DIR/client.out"; }
served() { grep -c '"GET / HTTP/1.0"' "$DIR/$1.log"; }
NOTICE="网络检查未绑定网卡"

client_has "★ 密码验证通过: 登陆成功" 10
auth_has() { wait_for "$DIR/auth.log" "$1" "${2:-5}" || fail "authenticator log lacks '$1'"; }
auth_has eap-failure 5

case "$CASE" in
    wrong_link)
        client_has "▲ 被服务器要求下线" 15
        client_has "退出登录" 2
        auth_has logoff 2
        (($(served second) == 0)) || fail "the probe reached the second link's server"
        (($(addr_errors) > ERRORS_BEFORE)) || fail "no probe reached the adapter's link"
        client_lacks "网络检查正常"
        client_lacks "$NOTICE"
        ;;
    adapter_link)
        client_has "网络检查正常" 10
        # Still on line: the keep-alives after the failure are answered.
        wait_for "$DIR/auth.log" "key-answer-b ok" 5 3 || fail "no keep-alive answered after the check"
        (($(served adapter) == 1)) || fail "the adapter's server got $(served adapter) probes, want 1"
        grep -q "^$ADAPTER_IP .*\"GET / HTTP/1.0\"" "$DIR/adapter.log" || fail "the probe did not come from the adapter's address"
        (($(served second) == 0)) || fail "the probe reached the second link's server"
        client_lacks "▲ 网络异常"
        client_lacks "$NOTICE"
        kill -TERM "$CLIENT_PID"
        auth_has logoff 5
        ;;
    no_adapter_route)
        client_has "网络检查正常" 10
        client_has "$NOTICE $OUTER: 该网卡没有到检查站点的路由" 1
        grep -q "^$SECOND_IP .*\"GET / HTTP/1.0\"" "$DIR/second.log" || fail "the probe did not go over the second link"
        # After the failure the next silence of 30 s brings a second check: the record does
        # not say it again.
        client_has "网络检查正常" 45 2
        (($(served second) == 2)) || fail "the second link's server got $(served second) probes, want 2"
        (($(client_count "$NOTICE") == 1)) || fail "the notice came $(client_count "$NOTICE") times, want once"
        client_lacks "▲ 网络异常"
        kill -TERM "$CLIENT_PID"
        auth_has logoff 5
        ;;
    *) fail "unknown case" ;;
esac
echo "PASS [$CASE]"
