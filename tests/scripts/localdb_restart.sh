#!/usr/bin/env bash
# Symptom: starting a stopped database picked a new port and password, and every
# web request failed until config.xml was edited by hand.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
localdb=$here/../../scripts/localdb.sh
top=$(mktemp -d /tmp/vantrel-localdb.XXXXXX)
dir=$top/db
holder=
cleanup() {
  [ -n "$holder" ] && kill "$holder" 2>/dev/null || true
  "$localdb" stop "$dir" >/dev/null 2>&1 || true
  rm -rf "$top"
}
trap cleanup EXIT

setting() { sed -n "s/^$1=//p" "$dir/db.env"; }
connects() { # with the port and password a game's config.xml was given
  mariadb --no-defaults --connect-timeout=5 --protocol=tcp -h 127.0.0.1 -P "$1" -u vantrel -p"$2" -N -B \
    -e "SELECT 1" game >/dev/null 2>&1
}
fail=0

"$localdb" start "$dir" game >/dev/null
port=$(setting DB_PORT) password=$(setting DB_PASSWORD)
"$localdb" stop "$dir" >/dev/null
"$localdb" start "$dir" game >/dev/null
if [ "$(setting DB_PORT)" != "$port" ] || [ "$(setting DB_PASSWORD)" != "$password" ]; then
  echo "FAIL: restarted on port $(setting DB_PORT) (was $port), or with a new password" >&2
  fail=1
fi
connects "$port" "$password" || { echo "FAIL: the old settings do not connect" >&2; fail=1; }

# A server killed outright (a reboot) leaves its pid file: the same holds.
kill -9 "$(cat "$dir/mariadbd.pid")"
"$localdb" start "$dir" game >/dev/null
connects "$port" "$password" || { echo "FAIL: no connection after a crash" >&2; fail=1; }

# The old port taken meanwhile: another one, and db.env says which.
"$localdb" stop "$dir" >/dev/null
/usr/bin/python3 -c "
import socket, time
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(('127.0.0.1', $port)); s.listen(); time.sleep(600)" &
holder=$!
sleep 0.5
"$localdb" start "$dir" game >/dev/null
if [ "$(setting DB_PORT)" = "$port" ] || ! connects "$(setting DB_PORT)" "$password"; then
  echo "FAIL: with port $port taken, no server on another port with the same password" >&2
  fail=1
fi
exit $fail
