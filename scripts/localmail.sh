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
mkdir -p "$dir/spool" "$dir/log" "$dir/delivered"
sed -e "s|@MAIL_DIR@|$dir|g; s|@EXIM_USER@|$user|; s|@EXIM_GROUP@|$group|" \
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
  chown -R "$delivery_user:$delivery_group" "$dir/delivered"
fi
chmod 700 "$dir/spool" "$dir/log" "$dir/delivered"
# Exim's delivery user must write the maildir and read the folders above it, or
# it keeps every message in its queue.
if [ "$(id -u)" -eq 0 ]; then
  path=$dir
  while [ "$path" != / ]; do
    runuser -u "$delivery_user" -- test -r "$path" -a -x "$path" || {
      echo "localmail: $delivery_user cannot read $path; put DIR where it can" >&2
      exit 1
    }
    path=$(dirname "$path")
  done
  runuser -u "$delivery_user" -- test -w "$dir/delivered"
fi
echo "$dir/sendmail"
