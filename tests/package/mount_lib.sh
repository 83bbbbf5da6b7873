# Sourced by the package tests: mounts that the caller's clean-up undoes (it unmounts every
# folder in the array `mounts`, last first). The caller defines fail.
mount_at() {  # mount_at TARGET mount-arguments...
  local target=$1
  shift
  mount "$@" "$target" || fail "mount $* $target"
  mounts+=("$target")
}
