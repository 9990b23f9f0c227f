#!/usr/bin/env bash
# A private Exim for the web program's mail: a configuration of ours (from
# demo/exim/exim.conf) under DIR that delivers every recipient into the maildir
# DIR/delivered, and DIR/sendmail, a sendmail-compatible program that runs Exim
# with it. The web program starts it when VANTREL_SENDMAIL names it.
#
#   localmail.sh DIR [USER]   make (or remake) the set-up for USER, the user the
#                             web program runs as (default: the caller)
#
# Exim runs as the calling user. Root may not receive deliveries, so for root the
# messages are delivered as nobody; DIR/delivered is readable by root either way.
# When the delivery user cannot reach DIR (a clone in root's home, mode 0700), the
# maildir is kept in a private folder under /tmp and DIR/delivered links to it
# (scripts/reachable.sh); so is DIR itself when USER cannot reach it.
set -euo pipefail
dir=${1:?usage: localmail.sh DIR [USER]}
user=${2:-$(id -un)}
root=$(cd "$(dirname "$0")/.." && pwd)
exim=/usr/sbin/exim4
[ -x "$exim" ] || { echo "localmail: $exim is missing (scripts/install-deps.sh)" >&2; exit 1; }
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
group=$(id -gn "$user")
if [ "$(id -u "$user")" -eq 0 ]; then
  delivery_user=nobody delivery_group=nogroup
else
  delivery_user=$user delivery_group=$group
fi
# shellcheck source=reachable.sh
. "$root/scripts/reachable.sh"
# Exim runs as USER: when that is not root, it must reach its configuration, spool
# and log itself, so DIR is kept where USER can reach it (the path printed at the
# end is the one to run).
if [ "$(id -u)" -eq 0 ] && [ "$(id -u "$user")" -ne 0 ]; then
  dir=$(reachable "$dir" "$user" /tmp)
fi
mkdir -p "$dir/spool" "$dir/log"
delivered=$(reachable "$dir/delivered" "$delivery_user" /tmp)
sed -e "s|@MAIL_DIR@/delivered|$delivered|g" \
    -e "s|@MAIL_DIR@|$dir|g; s|@EXIM_USER@|$user|; s|@EXIM_GROUP@|$group|" \
    -e "s|@DELIVERY_USER@|$delivery_user|; s|@DELIVERY_GROUP@|$delivery_group|" \
    "$root/demo/exim/exim.conf" >"$dir/exim.conf"
# -odi: deliver before returning, so the messages are there when the program ends.
cat >"$dir/sendmail" <<SH
#!/bin/sh
exec $exim -C $dir/exim.conf -odi "\$@"
SH
chmod 755 "$dir/sendmail"
chmod 644 "$dir/exim.conf"
if [ "$(id -u)" -eq 0 ]; then
  chown -R "$user:$group" "$dir/spool" "$dir/log"
  chown -R "$delivery_user:$delivery_group" "$delivered"
fi
chmod 700 "$dir/spool" "$dir/log" "$delivered"
# Exim's delivery user must write the maildir, or it keeps every message in its
# queue.
if [ "$(id -u)" -eq 0 ] && ! runuser -u "$delivery_user" -- test -w "$delivered"; then
  echo "localmail: $delivery_user cannot write $delivered" >&2
  exit 1
fi
echo "$dir/sendmail"
