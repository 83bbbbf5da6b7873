#!/usr/bin/env bash
# End-to-end runs of the headless client vemba8021x-cli on a veth bed, against
# hostapd and against our vendor-style test authenticator.
#
#   cli_bed_test.sh CLI AUTHENTICATOR CASE
#
# CASE is one of the names in the case table at the bottom. Exit 0 pass, 1 fail,
# 77 skipped (not root, or a tool missing).

CLI=$1
AUTH=$2
CASE=$3
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/bed_lib.sh"
BED_POLL=0.05

fail() {
    echo "FAIL [$CASE]: $*"
    dump_files "$DIR"/*.out "$DIR"/*.log
    exit 1
}

bed_require
[[ -x "$CLI" ]] || skip "no client at $CLI"

bed_names c
DIR=$(mktemp -d /tmp/vemba-clibed-XXXXXX)
PIDS=()
cleanup() {
    stop_pids "${PIDS[@]}"
    "$BED" down "$NAME"
    [[ -n "${VEMBA_KEEP_BED_FILES:-}" ]] || rm -rf "$DIR"
}
trap cleanup EXIT
"$BED" up "$NAME" || fail "bed.sh up"

# wait_exit PID SECONDS: sets EXIT_CODE; false when PID is still running.
wait_exit() {
    local deadline=$((SECONDS + $2))
    while ((SECONDS <= deadline)); do
        if ! kill -0 "$1" 2>/dev/null; then
            wait "$1"
            EXIT_CODE=$?
            return 0
        fi
        sleep 0.05
    done
    return 1
}

start_hostapd() {  # [group] [reauth=SECONDS]
    "$BED" hostapd-conf "$NAME" "$DIR" "$@" >/dev/null || fail "hostapd-conf"
    ip netns exec "$NS" hostapd "$DIR/hostapd.conf" >"$DIR/hostapd.out" 2>&1 &
    PIDS+=($!)
    wait_for "$DIR/hostapd.out" AP-ENABLED 5 || fail "hostapd did not start"
}

start_capture() {
    command -v tshark >/dev/null || skip "tshark is not installed"
    # dumpcap (tshark's capture engine) starts much faster than tshark itself.
    local capture=tshark
    command -v dumpcap >/dev/null && capture=dumpcap
    "$capture" -q -i "$OUTER" -f "ether proto 0x888e" -w "$DIR/capture.pcap" >"$DIR/capture.out" 2>&1 &
    CAPTURE_PID=$!
    PIDS+=($CAPTURE_PID)
    wait_for "$DIR/capture.out" "Capturing on" 10 || fail "$capture did not start"
}

# run_client PASSWORD OPTIONS...: starts the client; its record goes to client.out.
# Address actions are off unless CLIENT_DHCP is set (empty: the client's own choice).
run_client() {
    local password=$1 dhcp=${CLIENT_DHCP---no-dhcp}
    shift
    : >"$DIR/client.out"  # emptied here, so no wait can read the previous run's record
    printf '%s\n' "$password" | "$CLI" --adapter "$OUTER" ${dhcp:+"$dhcp"} --retry-wait 0 "$@" >"$DIR/client.out" 2>&1 &
    CLIENT_PID=$!
    PIDS+=($CLIENT_PID)
}

# How the client is asked to stop: SIGTERM, or SIGINT for a Windows client under Wine
# (Wine turns it into the console's Ctrl+C).
STOP_SIGNAL=${CLIENT_STOP_SIGNAL:-TERM}

stop_client() {  # expected exit code
    kill -"$STOP_SIGNAL" "$CLIENT_PID"
    wait_exit "$CLIENT_PID" 5 || fail "client ignored SIG$STOP_SIGNAL"
    [[ $EXIT_CODE -eq $1 ]] || fail "client exit code $EXIT_CODE, want $1"
}

expect_exit() {  # SECONDS CODE
    wait_exit "$CLIENT_PID" "$1" || fail "client still running after $1 s"
    [[ $EXIT_CODE -eq $2 ]] || fail "client exit code $EXIT_CODE, want $2"
}

client_has() { wait_for "$DIR/client.out" "$1" "${2:-5}" || fail "client record lacks '$1'"; }
client_lacks() { ! grep -qF -- "$1" "$DIR/client.out" || fail "client record has '$1'"; }
auth_has() { wait_for "$DIR/auth.log" "$1" "${2:-5}" || fail "authenticator log lacks '$1'"; }

OK_TEXT="★ 密码验证通过: 登陆成功"

case_hostapd_login() {
    command -v hostapd >/dev/null || skip "hostapd is not installed"
    start_hostapd
    run_client password --user user --mode 0 --retry 0
    client_has "$OK_TEXT"
    stop_client 0
    client_has "退出登录" 1
    client_has "▲ 已经停止" 1
}

case_hostapd_wrong_password() {
    command -v hostapd >/dev/null || skip "hostapd is not installed"
    start_hostapd
    run_client not-the-password --user user --mode 0 --retry 0
    expect_exit 10 1
    client_has "认证失败" 0
    client_lacks "$OK_TEXT"
}

case_hostapd_group_address() {
    command -v hostapd >/dev/null || skip "hostapd is not installed"
    start_hostapd group
    run_client password --user user --mode 0 --retry 0
    client_has "请求登录: 方式0"
    # hostapd answers the Start at once, to the group address; give it time, then stop.
    wait_for "$DIR/hostapd.out" "Sending EAP Packet" 3 || fail "hostapd sent no request"
    sleep 2
    stop_client 0
    grep -q "received EAP packet" "$DIR/hostapd.out" && fail "the client answered a group-addressed request"
    client_lacks "发起用户认证"
    client_lacks "$OK_TEXT"
}

case_hostapd_reauth() {
    # hostapd re-authenticates the port every 5 s (Identity request, MD5 challenge,
    # Success). Over a minute the client answers each as at login: the port stays
    # authorized, and the client neither logs in again nor reconnects. A client that
    # leaves the Identity request unanswered shows as one success in all that time
    # (hostapd only sends the request again, and fails the port after over a minute).
    command -v hostapd >/dev/null || skip "hostapd is not installed"
    start_hostapd reauth=5
    run_client password --user user --mode 0 --retry 0 --timeout 1 --reconnect 1 --probe-host 127.0.0.1:9
    client_has "$OK_TEXT"
    local since=$SECONDS
    wait_for "$DIR/hostapd.out" ": authorizing port" 5 || fail "hostapd did not authorize the port"
    sleep 62
    kill -0 "$CLIENT_PID" 2>/dev/null || fail "the client ended"
    # The port was unauthorized once, when the client appeared, and never again.
    ! grep -qiE "deauthenticated|authentication failed|EAP-FAILURE|TIMEOUT-FAILURE" "$DIR/hostapd.out" ||
        fail "hostapd failed the port"
    [[ $(grep -c "unauthorizing port" "$DIR/hostapd.out") -eq 1 ]] || fail "hostapd unauthorized the port"
    # The login and a re-authentication every 5 s, each ending in EAP Success.
    local logins
    logins=$(grep -c "CTRL-EVENT-EAP-SUCCESS" "$DIR/hostapd.out")
    ((logins >= 62 / 5)) || fail "hostapd saw $logins successful logins in $((SECONDS - since)) s, want about 13"
    [[ $(grep -c "$OK_TEXT" "$DIR/client.out") -eq 1 ]] || fail "the client logged in more than once"
    client_lacks "退出登录"
    client_lacks "断线重连"
    client_lacks "网络异常"
    # Every request got its EAP answer and the two key answers after it.
    (($(grep -c "网络正常" "$DIR/client.out") >= 2 * (logins - 1))) || fail "too few '网络正常' lines"
    stop_client 0
    client_has "退出登录" 1
}

case_vendor_mode1() {
    start_authenticator --accept-mode 1
    run_client password --user user --retry 0
    client_has "$OK_TEXT"
    auth_has "md5 ok mode=1"
    stop_client 0
}

case_vendor_stray_frames() {
    # Before each request and before the Success the authenticator sends frames no login
    # can use (a key frame, an echoed Response, challenges with a wrong value size or cut
    # short, one in a 26-byte frame, an early Success): the client passes over them and
    # answers the real requests only.
    start_authenticator --stray-frames 1
    run_client password --user user --retry 0
    client_has "$OK_TEXT"
    auth_has "md5 ok mode=1"
    stop_client 0
    auth_has "logoff" 2
    local got want="start stray sent=6 identity user=user stray sent=6 md5 ok mode=1 stray sent=5 logoff "
    got=$(grep -vE '^(ready|exit)' "$DIR/auth.log" | sed 's/ from=.*//' | tr '\n' ' ')
    [[ "$got" == "$want" ]] || fail "authenticator saw: $got"
    client_lacks "认证失败"
}

case_vendor_mode_switch() {
    start_authenticator --accept-mode 0
    run_client password --user user --retry 1
    client_has "认证失败, 下面尝试方式0"
    client_has "$OK_TEXT"
    auth_has "md5 refused mode=1 code=303"
    auth_has "md5 ok mode=0"
    stop_client 0
}

case_vendor_failure_codes() {
    local code expected
    while IFS='|' read -r code expected; do
        : >"$DIR/auth.log"
        start_authenticator --fail-code "$code"
        run_client password --user user --retry 3
        expect_exit 10 1
        client_has "$expected" 0
        # A failure code ends the connection at once: no retry although three remain.
        client_lacks "第1次重试"
        kill "$AUTH_PID"
        wait "$AUTH_PID" 2>/dev/null
    done <<'CODES'
302|认证失败, 错误原因: 用户名错误(不存在)
305|认证失败, 错误原因: 用户在线数限制
127|认证失败, 错误原因: 通用帐号余额不足支付所有的月租之和
CODES
}

case_vendor_keepalives() {
    start_capture
    start_authenticator --keepalive-interval 1 --keepalives 3
    run_client password --user user --retry 0 --timeout 1
    client_has "$OK_TEXT"
    auth_has "silent" 8
    sleep 0.3
    stop_client 0
    auth_has "logoff" 2
    client_has "退出登录" 1
    local got
    got=$(grep -E '^(keepalive|key-answer|logoff)' "$DIR/auth.log" | tr '\n' ' ')
    local want="keepalive 1 key-answer-a ok key-answer-b ok keepalive 2 key-answer-a ok key-answer-b ok "
    want+="keepalive 3 key-answer-a ok key-answer-b ok logoff "
    [[ "$got" == "$want" ]] || fail "authenticator saw: $got"
    [[ $(grep -c "网络正常" "$DIR/client.out") -eq 3 ]] || fail "want three '网络正常' lines"
    # dumpcap hands frames to its file in batches (every 250 ms or so): the Logoff may
    # reach the file after the client has already ended, so wait for it before the stop.
    local tries
    for ((tries = 0; tries < 50; tries++)); do
        (($(tshark -r "$DIR/capture.pcap" 2>/dev/null | wc -l) >= 16)) && break
        sleep 0.1
    done
    kill -INT "$CAPTURE_PID"
    wait "$CAPTURE_PID" 2>/dev/null
    # One line per frame: source, EAPOL type, length, and "1" when tshark found it malformed.
    local frames
    frames=$(tshark -r "$DIR/capture.pcap" -T fields -E separator=' ' \
        -e eth.src -e eapol.type -e frame.len -e _ws.malformed 2>/dev/null) || fail "tshark cannot read the capture"
    echo "$frames" >"$DIR/frames.log"
    local own
    own=$(cat "/sys/class/net/$OUTER/address")
    # Start, Identity request and answer, challenge and answer, Success, 3 x (key, A, B), Logoff.
    (($(wc -l <<<"$frames") == 16)) || fail "capture holds $(wc -l <<<"$frames") frames, want 16"
    ! awk 'NF > 3' <<<"$frames" | grep -q . || fail "tshark calls frames malformed: $(awk 'NF > 3' <<<"$frames")"
    # The client's frames in order, with their fixed lengths.
    local sent
    sent=$(awk -v own="$own" '$1 == own { printf "%s/%s ", $2, $3 }' <<<"$frames")
    [[ "$sent" == "1/18 0/27 0/44 3/78 3/66 3/78 3/66 3/78 3/66 2/18 " ]] || fail "client sent: $sent"
}

case_vendor_failure_on_line() {
    start_authenticator --keepalive-interval 1 --eap-failure-after 1
    # Nothing answers on the probe address, so the network check fails.
    run_client password --user user --retry 0 --reconnect 0 --probe-host 127.0.0.1:9
    client_has "$OK_TEXT"
    auth_has "eap-failure" 5
    client_has "▲ 被服务器要求下线" 15
    client_has "退出登录" 2
    auth_has "logoff" 2
    expect_exit 5 1
}

case_vendor_dhcp_commands() {
    # The settings file names the address tools: a script that records its arguments.
    dhcp_commands_ini >"$DIR/config.ini"
    chmod 600 "$DIR/config.ini"
    start_authenticator --accept-mode 1
    CLIENT_DHCP= run_client password --config "$DIR/config.ini" --user user --retry 0
    client_has "$OK_TEXT"
    wait_for "$DIR/dhcp.log" "renew $OUTER" 5 || fail "the renew command did not run"
    stop_client 0
    wait_for "$DIR/dhcp.log" "release $OUTER" 5 || fail "the release command did not run"
    [[ $(wc -l <"$DIR/dhcp.log") -eq 2 ]] || fail "want one renew and one release, got: $(cat "$DIR/dhcp.log")"
}

case_vendor_garbage_flood() {
    # Thousands of EAPOL frames of random bytes and lengths (many shorter than 60 bytes)
    # after every answered keep-alive: the client passes over them, answers the next
    # keep-alive correctly and keeps its memory.
    start_authenticator --keepalive-interval 1 --keepalives 3 --garbage 3000
    run_client password --user user --retry 0 --timeout 1
    client_has "$OK_TEXT"
    auth_has "silent" 10
    local got
    got=$(grep -E '^(keepalive|key-answer|garbage)' "$DIR/auth.log" | tr '\n' ' ')
    local want="" n
    for n in 1 2 3; do
        want+="keepalive $n key-answer-a ok key-answer-b ok garbage sent=3000 "
    done
    [[ "$got" == "$want" ]] || fail "authenticator saw: $got"
    [[ $(grep -c "网络正常" "$DIR/client.out") -eq 3 ]] || fail "want three '网络正常' lines"
    local peak
    peak=$(awk '/^VmHWM:/ {print $2}' "/proc/$CLIENT_PID/status")
    ((peak < 65536)) || fail "peak memory $peak kB after the flood"
    stop_client 0
    auth_has "logoff" 2
}

case_vendor_link_lost() {
    # The cable is pulled after the first keep-alive and put back 10 s later. Nothing
    # comes in meanwhile, so at the on-line time-out (75 s) the network check fails
    # and the client reconnects over the restored link.
    start_authenticator --keepalive-interval 1 --keepalives 1
    run_client password --user user --retry 0 --timeout 1 --reconnect 1 --probe-host 127.0.0.1:9
    client_has "$OK_TEXT"
    client_has "网络正常" 5
    ip link set "$OUTER" down || fail "cannot take the link down"
    sleep 10
    ip link set "$OUTER" up || fail "cannot bring the link back"
    client_has "▲ 网络异常" 90
    # The dead link and the quiet minute cost next to no CPU: no read spins on the link.
    local ticks
    ticks=$(awk '{print $14 + $15}' "/proc/$CLIENT_PID/stat")
    ((ticks < 2 * $(getconf CLK_TCK))) || fail "the client used $ticks ticks of CPU while the line was quiet"
    client_has "第 1 次断线重连, 等待0秒" 2
    wait_for "$DIR/client.out" "$OK_TEXT" 15 2 || fail "no second login over the restored link"
    wait_for "$DIR/client.out" "网络正常" 5 2 || fail "no keep-alive answered after the reconnection"
    stop_client 0
    local got
    got=$(grep -E '^(md5|keepalive|key-answer|logoff)' "$DIR/auth.log" | tr '\n' ' ')
    local want="md5 ok mode=1 keepalive 1 key-answer-a ok key-answer-b ok logoff "
    want+="md5 ok mode=1 keepalive 1 key-answer-a ok key-answer-b ok logoff "
    [[ "$got" == "$want" ]] || fail "authenticator saw: $got"
}

case_service_unit() {
    # The command line of the systemd unit vemba8021x-cli@.service for this interface, run
    # the way the unit runs it: as a user of its own with no other rights (DynamicUser=),
    # no new privileges, CAP_NET_RAW and CAP_NET_ADMIN ambient and the only ones in the
    # bounding set, the settings and the password in a credentials folder only that user
    # can read. It logs on, and SIGTERM (systemctl stop) logs off with exit 0.
    command -v setpriv >/dev/null || skip "setpriv is not installed"
    local unit="$HERE/../../packaging/systemd/vemba8021x-cli@.service" uid=61999
    [[ -f "$unit" ]] || fail "no unit at $unit"
    local creds="$DIR/credentials"
    chmod 0711 "$DIR"
    mkdir -m 0500 "$creds"
    printf 'userName=user\n' >"$creds/config"
    printf 'password\n' >"$creds/password"
    chmod 0400 "$creds/config" "$creds/password"
    chown -R "$uid:$uid" "$creds"
    local command_line
    command_line=$(sed -n 's/^ExecStart=//p' "$unit")
    command_line=${command_line//%I/$OUTER}
    command_line=${command_line//'${CREDENTIALS_DIRECTORY}'/$creds}
    command_line=${command_line/#\/usr\/bin\/vemba8021x-cli/$CLI}
    local argv
    read -ra argv <<<"$command_line"
    start_authenticator --accept-mode 1
    setpriv --reuid="$uid" --regid="$uid" --clear-groups --no-new-privs \
        --inh-caps=-all,+net_raw,+net_admin --ambient-caps=-all,+net_raw,+net_admin \
        --bounding-set=-all,+net_raw,+net_admin -- "${argv[@]}" </dev/null >"$DIR/client.out" 2>&1 &
    CLIENT_PID=$!
    PIDS+=($CLIENT_PID)
    client_has "$OK_TEXT"
    # What the client ran with: the user, no new privileges, exactly the two capabilities.
    local status
    status=$(grep -E '^(Uid|NoNewPrivs|CapEff|CapBnd|CapAmb):' "/proc/$CLIENT_PID/status" | tr -s '\t ' ' ' | tr '\n' ' ')
    [[ $status == "Uid: $uid $uid $uid $uid CapEff: 0000000000003000 CapBnd: 0000000000003000 CapAmb: 0000000000003000 NoNewPrivs: 1 " ]] ||
        fail "the client ran with $status"
    auth_has "md5 ok mode=1"
    stop_client 0
    auth_has "logoff" 2
}

"case_$CASE"
echo "PASS [$CASE]"
