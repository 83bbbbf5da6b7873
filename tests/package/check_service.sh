#!/usr/bin/env bash
# The packaged service vemba8021x-cli@.service under a real systemd: a clean Debian 12
# booted with systemd-nspawn (over a throw-away overlay of the clean system that
# check_install.sh keeps in its cache), the package and systemd installed with apt,
# the container's end host0 of a veth pair as the service's interface and our test
# authenticator on the host's end. The service, set up as its manual page says, must
# log on as a dynamic user holding CAP_NET_RAW and CAP_NET_ADMIN alone, under no new
# privileges and a system call filter, with the password never in the journal;
# `systemctl stop` must log off and end it cleanly; a settings file without a user
# name must fail it without a restart loop.
#
# Usage: check_service.sh BUILD_DIR AUTHENTICATOR
# Exit code 77: not root, a tool missing, no clean system in the cache yet (the test
# package.install.clean_bookworm makes it), or the Debian mirror cannot be reached.
set -uo pipefail

build=$(cd "$1" && pwd) || exit 1
auth=$2
readonly cache=${VEMBA_DEB_CHECK_CACHE:-/var/cache/vemba-deb-check}
readonly base="$cache/bookworm-minbase"
readonly password=pw-svc-5e2a7
readonly ok_text="★ 密码验证通过: 登陆成功"

skip() { echo "SKIP: $*" >&2; exit 77; }
fail() { echo "FAIL: $*" >&2; exit 1; }
stamp() { echo "[$(date +%T)] $*"; }

if [[ "${VEMBA_SERVICE_CHECK_STAGE:-}" != inner ]]; then
  [[ $(id -u) -eq 0 ]] || skip "booting a container needs root"
  for tool in systemd-nspawn nsenter unshare flock cpack dpkg-deb ip; do
    command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed (scripts/install_deps.sh installs it)"
  done
  [[ -x "$auth" ]] || skip "no test authenticator at $auth"
  [[ -f "$base/.complete" ]] || skip "no clean bookworm in $cache yet (package.install.clean_bookworm makes it)"
  mirror=$(awk '$1 == "deb" { print $2; exit }' "$base/etc/apt/sources.list")
  timeout 20 wget -q -t 1 -T 15 -O /dev/null "$mirror/dists/bookworm/InRelease" 2>/dev/null ||
    skip "the Debian mirror of the clean system does not answer within 20 s"
  export VEMBA_SERVICE_CHECK_STAGE=inner
  # The clean system is not remade under us; the mounts live in a private namespace.
  exec flock --timeout 600 "$cache/lock" unshare --mount --propagation private bash "$0" "$build" "$auth"
fi

run=$(mktemp -d /tmp/vemba-service-check.XXXXXX)
root="$run/root"
machine="vsvc$$"
machine=${machine:0:11}
host_end="ve-$machine"
mounts=()
nspawn_pid=
auth_pid=
cleanup() {
  [[ -n "$auth_pid" ]] && kill "$auth_pid" 2>/dev/null
  if [[ -n "$nspawn_pid" ]] && kill -0 "$nspawn_pid" 2>/dev/null; then
    kill -TERM "$nspawn_pid" 2>/dev/null   # nspawn asks the container's systemd to power off
    for _ in $(seq 1 150); do kill -0 "$nspawn_pid" 2>/dev/null || break; sleep 0.2; done
    kill -KILL "$nspawn_pid" 2>/dev/null
  fi
  [[ -n "$nspawn_pid" ]] && wait "$nspawn_pid" 2>/dev/null
  [[ -n "$auth_pid" ]] && wait "$auth_pid" 2>/dev/null
  local i
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
    umount "${mounts[i]}" 2>/dev/null || umount -l "${mounts[i]}" 2>/dev/null
  done
  rmdir "/run/systemd/nspawn/propagate/$machine" 2>/dev/null
  findmnt -rn -o TARGET | grep -qF "$run" && echo "mounts left under $run" >&2 || rm -rf --one-file-system "$run"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

source "$(dirname "$0")/mount_lib.sh"

# 1. The package from this build tree.
stamp "building the package"
cmake --build "$build" -j2 >"$run/build.log" 2>&1 || { tail -n 50 "$run/build.log" >&2; fail "build"; }
(cd "$run" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$run/out") >"$run/cpack.log" 2>&1 ||
  { cat "$run/cpack.log" >&2; fail "cpack"; }
deb=$(ls "$run"/out/vemba8021x-client_*.deb 2>/dev/null | head -n1)
[[ -n "$deb" ]] || fail "cpack wrote no vemba8021x-client_*.deb"

# 2. A throw-away copy of the clean system with systemd and the package.
mkdir -p "$run/changes" "$root"
mount_at "$run/changes" -t tmpfs -o size=4g,mode=0755 tmpfs
mkdir -p "$run/changes/upper" "$run/changes/work"
mount_at "$root" -t overlay overlay -o "lowerdir=$base,upperdir=$run/changes/upper,workdir=$run/changes/work"
mkdir -p "$cache/archives/partial"
mount_at "$root/var/cache/apt/archives" --bind "$cache/archives"
mount_at "$root/proc" -t proc proc
cp /etc/resolv.conf "$root/etc/resolv.conf"
cp "$deb" "$root/tmp/"
stamp "apt-get install systemd and $(basename "$deb")"
chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin apt-get update -q >"$run/update.log" 2>&1 ||
  { cat "$run/update.log" >&2; fail "apt-get update in the container's system"; }
chroot "$root" /bin/sh -c "cd /tmp && exec /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive \
  apt-get install -y --no-install-recommends systemd systemd-sysv dbus ./$(basename "$deb")" >"$run/install.log" 2>&1 ||
  { tail -n 40 "$run/install.log" >&2; fail "apt-get install"; }
umount "$root/proc" && unset 'mounts[${#mounts[@]}-1]'
rm -f "$root/usr/sbin/policy-rc.d"

# 3. The set-up of vemba8021x-cli@.service(8) for host0. A container has no udev, so the
# device unit of host0 that the unit binds to never appears: the container gets the
# packaged unit without those two lines, everything else as shipped.
install -d "$root/etc/vemba8021x"
(umask 077 && printf 'userName=user\n' >"$root/etc/vemba8021x/host0.ini" &&
  printf '%s\n' "$password" >"$root/etc/vemba8021x/host0.password")
grep -v 'sys-subsystem-net-devices-' "$root/lib/systemd/system/vemba8021x-cli@.service" \
  >"$root/etc/systemd/system/vemba8021x-cli@.service"

# 4. Boot it.
stamp "booting the container $machine"
systemd-nspawn -D "$root" --boot --register=no --keep-unit --network-veth --machine="$machine" -q \
  </dev/null >"$run/nspawn.log" 2>&1 &
nspawn_pid=$!
leader=
for _ in $(seq 1 100); do
  leader=$(ps -o pid= --ppid "$nspawn_pid" | head -n1 | tr -d ' ')
  [[ -n "$leader" ]] && break
  sleep 0.1
done
[[ -n "$leader" ]] || { cat "$run/nspawn.log" >&2; fail "systemd-nspawn started no container"; }
inner() { nsenter --target "$leader" --mount --uts --ipc --net --pid -- "$@"; }
# The container's init: the child of systemd-nspawn that runs systemd. The first child seen
# may be a short-lived helper of nspawn's, so it is looked up again until systemd is there.
container_init() {
  local pid
  for pid in $(ps -o pid= --ppid "$nspawn_pid"); do
    [[ $(ps -o comm= -p "$pid" 2>/dev/null) == systemd ]] && { echo "$pid"; return 0; }
  done
  return 1
}
state=
for _ in $(seq 1 120); do
  if pid=$(container_init); then leader=$pid; fi
  state=$(inner systemctl is-system-running 2>/dev/null)
  [[ $state == running || $state == degraded ]] && break
  sleep 0.5
done
[[ $state == running || $state == degraded ]] || { tail -n 40 "$run/nspawn.log" >&2; fail "the container's systemd is '$state'"; }
stamp "container up ($state)"

ip link set "$host_end" up || fail "cannot bring $host_end up"
nsenter --target "$leader" --net ip link set host0 up || fail "cannot bring host0 up"
"$auth" --iface "$host_end" --password "$password" --accept-mode 1 --log "$run/auth.log" >"$run/auth.out" 2>&1 &
auth_pid=$!
wait_for() {  # wait_for FILE TEXT SECONDS
  local deadline=$((SECONDS + $3))
  while ((SECONDS <= deadline)); do grep -qF -- "$2" "$1" 2>/dev/null && return 0; sleep 0.2; done
  return 1
}
wait_for "$run/auth.log" ready 5 || fail "the authenticator did not start"

failures=0
check() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
journal() { inner journalctl -u "vemba8021x-cli@$1" --no-pager -o cat 2>&1; }

# 5. Log on.
inner systemctl start vemba8021x-cli@host0 || check "systemctl start vemba8021x-cli@host0"
wait_for "$run/auth.log" "md5 ok mode=1" 20 || check "the service did not log on"
for _ in $(seq 1 50); do journal host0 | grep -qF "$ok_text" && break; sleep 0.2; done
journal host0 | grep -qF "$ok_text" || check "the journal lacks '$ok_text'"
main_pid=$(inner systemctl show -P MainPID vemba8021x-cli@host0)
if [[ -n "$main_pid" && "$main_pid" != 0 ]]; then
  # systemd's dynamic users have ids 61184-65519; CAP_NET_ADMIN and CAP_NET_RAW are
  # bits 12 and 13; Seccomp 2 is a filter.
  status=$(inner grep -E '^(Uid|CapEff|CapBnd|CapAmb|NoNewPrivs|Seccomp):' "/proc/$main_pid/status" | tr -s '\t ' ' ' | tr '\n' ' ')
  echo "service process: $status"
  read -r _ uid _ <<<"$status"
  ((uid >= 61184 && uid <= 65519)) || check "the service runs as uid $uid, not a dynamic user"
  [[ $status == *"CapEff: 0000000000003000 CapBnd: 0000000000003000 CapAmb: 0000000000003000 NoNewPrivs: 1 Seccomp: 2 "* ]] ||
    check "the service runs with $status"
else
  check "the service has no main process: $(inner systemctl status vemba8021x-cli@host0 --no-pager 2>&1)"
fi

# 6. systemctl stop logs off and ends the client with exit status 0.
inner systemctl stop vemba8021x-cli@host0
wait_for "$run/auth.log" logoff 5 || check "no logoff after systemctl stop"
shown=$(inner systemctl show -P Result vemba8021x-cli@host0)/$(inner systemctl show -P ExecMainStatus vemba8021x-cli@host0)
[[ $shown == success/0 ]] || check "after systemctl stop: Result/ExecMainStatus $shown"
journal host0 | grep -qF "退出登录" || check "the journal lacks the logoff"
journal host0 | grep -qF -- "$password" && check "the journal shows the password"

# 7. A settings file without a user name is a usage error (exit status 2): the unit
# fails and is not restarted.
(umask 077 && printf 'userReTry=1\n' >"$root/etc/vemba8021x/host0.ini")
inner systemctl start vemba8021x-cli@host0
for _ in $(seq 1 50); do [[ $(inner systemctl show -P ActiveState vemba8021x-cli@host0) == failed ]] && break; sleep 0.2; done
shown=$(inner systemctl show -P ActiveState vemba8021x-cli@host0)/$(inner systemctl show -P ExecMainStatus vemba8021x-cli@host0)/$(inner systemctl show -P NRestarts vemba8021x-cli@host0)
[[ $shown == failed/2/0 ]] || check "with no user name: ActiveState/ExecMainStatus/NRestarts $shown"

if ((failures)); then
  echo "--- journal of vemba8021x-cli@host0" >&2
  journal host0 >&2
  echo "--- authenticator" >&2
  cat "$run/auth.log" >&2
  exit 1
fi
stamp "the service logs on and off under systemd"
exit 0
