# Sourced by the scripts that start servers whose users are not the caller (the
# private Apache's www-data, the private Exim's delivery user). Run as root from a
# clone in a folder only root can enter (root's home is mode 0700), those users
# cannot reach what they must read and write. `reachable` keeps such a folder in a
# place they can reach instead, private to them, and leaves a link at the old path,
# so everything that names the old path keeps working for root.

# The physical path of folder $1, made reachable for user $2 first. Folders that
# must keep their contents go under $3 (default /var/lib/vantrel, kept across
# reboots); the new folder is mode 0711 and owned by root, and the caller gives
# what is inside it to whom it belongs.
reachable() {
  local path=$1 user=$2 parent=${3:-/var/lib/vantrel} real target
  mkdir -p "$path"
  real=$(cd "$path" && pwd -P)
  if [ "$(id -u)" -ne 0 ] || runuser -u "$user" -- test -x "$real" 2>/dev/null; then
    echo "$real"
    return 0
  fi
  # Only a parent made here is closed down: an existing one (/tmp) keeps its mode.
  if [ ! -d "$parent" ]; then
    mkdir -p "$parent"
    chmod 0711 "$parent"
  fi
  target=$(mktemp -d "$parent/vantrel-$(basename "$real" | tr -c 'A-Za-z0-9_.\n-' _).XXXXXX")
  chmod 0711 "$target"
  if ! runuser -u "$user" -- test -x "$target"; then
    rmdir "$target"
    echo "reachable: $user cannot reach $parent either" >&2
    return 1
  fi
  # mktemp made the new folder (no name can be taken over meanwhile): the
  # contents move into it.
  find "$real" -mindepth 1 -maxdepth 1 -exec mv -t "$target" {} +
  rmdir "$real"
  ln -s "$target" "$real"
  echo "$user cannot reach $real: it is kept in $target (linked from $real)" >&2
  echo "$target"
}
