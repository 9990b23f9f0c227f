#!/usr/bin/env bash
# A private MariaDB server in a folder of its own: its data, a socket, and a port
# chosen at start (another server may hold 3306 or any fixed port), bound to
# 127.0.0.1 only. Used by the test run and by the local demo game.
#
#   localdb.sh start DIR [DBNAME]   start (or reuse) the server; writes DIR/db.env
#   localdb.sh stop DIR             stop it
#
# DIR/db.env holds DB_HOST, DB_PORT, DB_SOCKET, DB_USER, DB_PASSWORD, DB_NAME. It
# stays when the server stops: a game's config.xml holds the port and password, so
# the next start takes the same port when it is free and keeps the password.
set -euo pipefail

cmd=${1:?usage: localdb.sh start|stop DIR [DBNAME]}
dir=${2:?usage: localdb.sh start|stop DIR [DBNAME]}
dbname=${3:-vantrel}
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
env_file="$dir/db.env"
me=$(id -un)
# shellcheck source=ports.sh
. "$(cd "$(dirname "$0")" && pwd)/ports.sh"

client() { # runs SQL as the server's root over the socket
  mariadb --no-defaults --protocol=socket --socket="$1" -uroot -N -B -e "$2"
}

is_up() {
  [ -f "$env_file" ] || return 1
  # shellcheck disable=SC1090
  . "$env_file"
  # Bounded: a program of another kind holding the old port takes the connection
  # and never answers.
  mariadb --no-defaults --connect-timeout=5 --protocol=tcp -h "$DB_HOST" -P "$DB_PORT" -u "$DB_USER" \
    -p"$DB_PASSWORD" -N -B -e "SELECT 1" "$DB_NAME" >/dev/null 2>&1
}

start() {
  if is_up; then
    echo "MariaDB already running for $dir (port $DB_PORT)"
    return 0
  fi
  [ -f "$dir/mariadbd.pid" ] && stop_server
  # What the last start gave out (is_up has read db.env, if there is one).
  local old_port= old_password=
  if [ -f "$env_file" ]; then
    old_port=${DB_PORT:-} old_password=${DB_PASSWORD:-}
    sock=${DB_SOCKET:-}
    case "$sock" in /tmp/vantrel-db.*) rm -rf "$(dirname "$sock")" ;; esac
  fi
  # Unix sockets have a short path limit, so the socket lives in a short tmp folder.
  local sockdir
  sockdir=$(mktemp -d /tmp/vantrel-db.XXXXXX)
  local socket="$sockdir/mysqld.sock"
  # A temporary folder of its own, for the bootstrap as for the server: a server
  # starting clears the "#sql*" files of its tmpdir, and bootstraps sharing /tmp
  # deleted one another's temporary tables.
  mkdir -p "$dir/tmp"
  if [ ! -d "$dir/data/mysql" ]; then
    rm -rf "$dir/data"
    TMPDIR="$dir/tmp" mariadb-install-db --no-defaults --datadir="$dir/data" --user="$me" \
      --tmpdir="$dir/tmp" \
      --auth-root-authentication-method=normal --skip-test-db >"$dir/install.log" 2>&1 || {
      cat "$dir/install.log" >&2
      echo "localdb: mariadb-install-db failed" >&2
      return 1
    }
  fi
  local attempt port
  for attempt in 1 2 3 4 5 6 7 8; do
    port=$(private_port "$attempt")
    [ "$attempt" -eq 1 ] && [ -n "$old_port" ] && port=$old_port
    # mariadbd waits for a port in use instead of failing: pass over it.
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then continue; fi
    rm -f "$socket"
    /usr/sbin/mariadbd --no-defaults --datadir="$dir/data" --socket="$socket" \
      --tmpdir="$dir/tmp" \
      --port="$port" --bind-address=127.0.0.1 --pid-file="$dir/mariadbd.pid" \
      --log-error="$dir/error.log" --user="$me" --skip-name-resolve \
      --innodb-buffer-pool-size=128M --innodb-log-file-size=48M \
      --max-connections=400 >/dev/null 2>&1 &
    local pid=$! i
    for i in $(seq 1 300); do
      if ! kill -0 "$pid" 2>/dev/null; then break; fi
      if client "$socket" "SELECT 1" >/dev/null 2>&1; then break; fi
      sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null && client "$socket" "SELECT 1" >/dev/null 2>&1; then
      local password=$old_password
      [ -n "$password" ] || password=$(head -c 18 /dev/urandom | od -An -tx1 | tr -d ' \n')
      client "$socket" "CREATE DATABASE IF NOT EXISTS \`$dbname\` CHARACTER SET utf8mb4;
        CREATE OR REPLACE USER 'vantrel'@'127.0.0.1' IDENTIFIED BY '$password';
        CREATE OR REPLACE USER 'vantrel'@'localhost' IDENTIFIED BY '$password';
        GRANT ALL PRIVILEGES ON \`$dbname\`.* TO 'vantrel'@'127.0.0.1';
        GRANT ALL PRIVILEGES ON \`$dbname\`.* TO 'vantrel'@'localhost';"
      cat >"$env_file" <<ENV
DB_HOST=127.0.0.1
DB_PORT=$port
DB_SOCKET=$socket
DB_USER=vantrel
DB_PASSWORD=$password
DB_NAME=$dbname
ENV
      chmod 600 "$env_file"
      echo "MariaDB started for $dir on 127.0.0.1:$port"
      return 0
    fi
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  echo "localdb: could not start mariadbd; see $dir/error.log" >&2
  tail -20 "$dir/error.log" >&2 || true
  return 1
}

stop_server() {
  local pid
  pid=$(cat "$dir/mariadbd.pid" 2>/dev/null || true)
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill "$pid"
    for _ in $(seq 1 200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
    for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  fi
  rm -f "$dir/mariadbd.pid"
}

case "$cmd" in
  start) start ;;
  stop)
    if [ -f "$env_file" ]; then
      sock=$(sed -n 's/^DB_SOCKET=//p' "$env_file")
      case "$sock" in /tmp/vantrel-db.*) rm -rf "$(dirname "$sock")" ;; esac
    fi
    stop_server; echo "MariaDB stopped for $dir" ;;
  *) echo "usage: localdb.sh start|stop DIR [DBNAME]" >&2; exit 2 ;;
esac
