#!/usr/bin/env bash
# A private Apache 2.4 for one game folder: its configuration, pid file, logs and a
# self-signed certificate under DIR, HTTPS on 127.0.0.1 on a port chosen at the
# first start and kept while it is free (DIR/port), the folder's umpire.cgi under
# /PATH/ and nothing else of the folder but its pages (demo/apache/httpd.conf says
# what is served).
#
#   localweb.sh start DIR GAMEDIR [PATH]   start (or reuse) the server; writes
#                                          DIR/web.env
#   localweb.sh stop DIR                   stop it
#
# PATH (letters, digits, "_" and "-") is kept in DIR/path; without it the server
# keeps the one it had, or takes ketterby. Browsers keep cookies per host name and
# path, not per port: two games of one host must differ in path (or host name), or
# logging in to one logs the umpire out of the other.
#
# VANTREL_WEB_CONF names another configuration to start from (bench/web.sh's);
# the default is demo/apache/httpd.conf.
#
# DIR/web.env holds WEB_URL (the program's address), WEB_PAGES_URL (where the
# game's pages are served: GAMEDIR/pages), WEB_PATH, WEB_PORT, WEB_GAME_DIR,
# WEB_SETUP_CODE_FILE, WEB_ERROR_LOG and WEB_MAIL_DIR (the maildir into which the
# server's private Exim, DIR/mail, delivers all the program's mail). Started as
# root, the server's children and the program run as www-data, so the game folder
# is handed to that group (the program writes config.xml at set-up, the set-up
# code, the log-in secret, mail, pages). A DIR or GAMEDIR that www-data cannot
# reach (inside root's home, say) is kept under /var/lib/vantrel instead, with a
# link at its old path (scripts/reachable.sh).
set -euo pipefail

usage() { echo "usage: localweb.sh start DIR GAMEDIR [PATH] | stop DIR" >&2; exit 2; }
cmd=${1:-}
dir=${2:-}
[ -n "$cmd" ] && [ -n "$dir" ] || usage
root=$(cd "$(dirname "$0")/.." && pwd)
# The benchmark serves its floor programs from a configuration of its own.
template=${VANTREL_WEB_CONF:-$root/demo/apache/httpd.conf}
apache=/usr/sbin/apache2
env_file() { echo "$dir/web.env"; }
# shellcheck source=reachable.sh
. "$root/scripts/reachable.sh"
# shellcheck source=ports.sh
. "$root/scripts/ports.sh"


pid_alive() {
  local pid
  pid=$(cat "$dir/run/httpd.pid" 2>/dev/null || true)
  [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null
}

answers() { # true when the server on port $1 answers over HTTPS
  curl -sk -o /dev/null --max-time 5 -w '%{http_code}' "https://127.0.0.1:$1/" 2>/dev/null |
    grep -q '^302$'
}

# True while process $1 runs. An ended server is left a zombie until whoever
# adopted it reaps it, which can take seconds: it holds no port or file then.
running() {
  local state=
  kill -0 "$1" 2>/dev/null || return 1
  read -r _ _ state _ <"/proc/$1/stat" 2>/dev/null || return 0
  [ "$state" != Z ]
}

stop_server() {
  local pid i
  pid=$(cat "$dir/run/httpd.pid" 2>/dev/null || true)
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill -TERM "$pid"
    for i in $(seq 1 100); do running "$pid" || break; sleep 0.1; done
    running "$pid" && kill -KILL "$pid" 2>/dev/null || true
  fi
  rm -f "$dir/run/httpd.pid"
}

# The folder under /tmp that holds mod_cgid's socket when DIR is too deep for it.
drop_socket_folder() {
  local folder
  folder=$(cat "$dir/run/cgisock-dir" 2>/dev/null || true)
  case "$folder" in /tmp/vantrel-cgid.*) rm -rf "$folder" ;; esac
  rm -f "$dir/run/cgisock-dir"
}

# The program writes into the game folder as the server's user: give that group the
# folder (new files keep the group) and keep everyone else out.
hand_over_game() {
  [ "$(id -u)" -eq 0 ] || return 0
  find "$game" -xdev \( -type f -o -type d \) -exec chgrp "$web_group" {} +
  find "$game" -xdev -type d -exec chmod g+rwxs,o-rwx {} +
  find "$game" -xdev -type f -exec chmod g+rw,o-rwx {} +
  if ! runuser -u "$web_user" -- test -x "$game" -a -w "$game"; then
    echo "localweb: $web_user cannot reach $game (a folder above it is closed to it);" \
      "put the game folder where $web_user can reach it" >&2
    return 1
  fi
  if [ -e "$game/umpire.cgi" ] && ! runuser -u "$web_user" -- test -x "$game/umpire.cgi"; then
    echo "localweb: $web_user cannot run $game/umpire.cgi (a link into a closed folder?)" >&2
    return 1
  fi
}

make_certificate() {
  [ -s "$dir/tls/cert.pem" ] && [ -s "$dir/tls/key.pem" ] && return 0
  mkdir -p "$dir/tls"
  chmod 700 "$dir/tls"
  openssl req -x509 -newkey rsa:2048 -nodes -days 825 -subj "/CN=localhost" \
    -addext "subjectAltName=DNS:localhost,IP:127.0.0.1" \
    -addext "basicConstraints=critical,CA:FALSE" \
    -keyout "$dir/tls/key.pem" -out "$dir/tls/cert.pem" >"$dir/tls/openssl.log" 2>&1 || {
    cat "$dir/tls/openssl.log" >&2
    echo "localweb: openssl could not make the certificate" >&2
    return 1
  }
  chmod 600 "$dir/tls/key.pem"
}

# The library Debian's mod_qos needs loaded before it (demo/apache/httpd.conf).
pcre_library() {
  local lib
  lib=$(/sbin/ldconfig -p 2>/dev/null | awk '$1 == "libpcre.so.3" { print $NF; exit }')
  [ -n "$lib" ] && [ -e "$lib" ] || {
    echo "localweb: libpcre.so.3 is missing (scripts/install-deps.sh)" >&2
    return 1
  }
  echo "$lib"
}

start() {
  game=${1:?$(usage)}
  local path=${2:-}
  [ -d "$game" ] || { echo "localweb: no game folder $game" >&2; return 1; }
  [ -n "$path" ] || path=$(sed -n '1p' "$dir/path" 2>/dev/null || true)
  [ -n "$path" ] || path=ketterby
  [[ $path =~ ^[A-Za-z0-9_-]+$ ]] || {
    echo "localweb: the path \"$path\" must be letters, digits, \"_\" and \"-\" only" >&2
    return 1
  }
  if [ "$(id -u)" -eq 0 ]; then
    web_user=www-data web_group=www-data
  else
    web_user=$(id -un) web_group=$(id -gn)
  fi
  dir=$(reachable "$dir" "$web_user")
  game=$(reachable "$game" "$web_user")
  if [ -f "$(env_file)" ] && pid_alive; then
    unset WEB_PATH  # an older web.env has none
    # shellcheck disable=SC1090
    . "$(env_file)"
    if [ "$WEB_GAME_DIR" = "$game" ] && [ "${WEB_PATH:-ketterby}" = "$path" ] &&
      answers "$WEB_PORT"; then
      echo "Apache already running for $game on $WEB_URL"
      return 0
    fi
  fi
  stop_server
  [ -x "$apache" ] || { echo "localweb: $apache is missing (scripts/install-deps.sh)" >&2; return 1; }
  local pcre
  pcre=$(pcre_library)
  mkdir -p "$dir/conf" "$dir/logs" "$dir/run" "$dir/htdocs" "$dir/private"
  cp "$template" "$dir/conf/httpd.conf"
  # The server's own copies of what it ships: the style files it serves, and the
  # style sheets the set-up page installs into a new game. The program cannot
  # write them, so nothing it writes is served from here.
  rm -rf "$dir/site" "$dir/style"
  cp -r "$root/demo/web" "$dir/site"
  cp -r "$root/demo/style" "$dir/style"
  chmod -R u=rwX,go=rX "$dir/site" "$dir/style"
  # The set-up code lives outside the served folder; only the program writes it.
  code_file=$dir/private/setup-code.txt
  [ "$(id -u)" -eq 0 ] && chown "$web_user:$web_group" "$dir/private"
  chmod 700 "$dir/private"
  # Mail never leaves the machine: the program hands it to a private Exim.
  "$root/scripts/localmail.sh" "$dir/mail" "$web_user" >/dev/null
  hand_over_game
  make_certificate
  # mod_cgid's daemon listens on a socket of this server's own; a socket path
  # (with the ".PID" the server adds) must fit in 108 bytes, which a deep DIR
  # may not leave room for.
  drop_socket_folder
  local cgi_socket=$dir/run/cgisock
  if [ ${#cgi_socket} -gt 90 ]; then
    cgi_socket=$(mktemp -d /tmp/vantrel-cgid.XXXXXX)
    chmod 755 "$cgi_socket"
    echo "$cgi_socket" >"$dir/run/cgisock-dir"
    [ "$(id -u)" -eq 0 ] && chown "$web_user:$web_group" "$cgi_socket"
    cgi_socket=$cgi_socket/cgisock
  fi
  local attempt port old_port=
  # The players keep the news address they were given (and bookmarked) across
  # stops and starts, as long as nothing else has taken the port meanwhile.
  old_port=$(sed -n '1{/^[0-9][0-9]*$/p}' "$dir/port" 2>/dev/null || true)
  : >"$dir/logs/start.log"
  for attempt in 1 2 3 4 5 6 7 8; do
    port=$(private_port "$attempt")
    [ "$attempt" -eq 1 ] && [ -n "$old_port" ] && port=$old_port
    # Taken by another program: Apache would only fail to bind it.
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then continue; fi
    # The whole environment the server (and so the program) gets.
    if env -i PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin \
      VANTREL_WEB_DIR="$dir" VANTREL_WEB_PORT="$port" VANTREL_GAME_DIR="$game" \
      VANTREL_WEB_USER="$web_user" VANTREL_WEB_GROUP="$web_group" \
      VANTREL_SETUP_CODE_FILE="$code_file" VANTREL_SENDMAIL="$dir/mail/sendmail" \
      VANTREL_CGI_SOCKET="$cgi_socket" VANTREL_WEB_PATH="$path" VANTREL_PCRE_LIBRARY="$pcre" \
      "$apache" -d "$dir" -f "$dir/conf/httpd.conf" -k start \
      >>"$dir/logs/start.log" 2>&1; then
      # Until it answers, or its process has ended: on a busy machine a start
      # can take far longer than usual, and a slow start is not a failed one.
      local waited=0
      until answers "$port" || [ "$waited" -ge 1200 ]; do
        [ -s "$dir/run/httpd.pid" ] && ! pid_alive && break
        sleep 0.1
        waited=$((waited + 1))
      done
      if pid_alive && answers "$port"; then
        echo "$port" >"$dir/port"
        echo "$path" >"$dir/path"
        cat >"$(env_file)" <<ENV
WEB_URL=https://127.0.0.1:$port/$path/umpire.cgi
WEB_PAGES_URL=https://127.0.0.1:$port/$path/pages/
WEB_PATH=$path
WEB_PORT=$port
WEB_GAME_DIR=$game
WEB_SETUP_CODE_FILE=$code_file
WEB_ERROR_LOG=$dir/logs/error.log
WEB_MAIL_DIR=$dir/mail/delivered
ENV
        echo "Apache started for $game on https://127.0.0.1:$port/$path/umpire.cgi"
        return 0
      fi
    fi
    stop_server
  done
  echo "localweb: could not start apache2; see $dir/logs/start.log and $dir/logs/error.log" >&2
  tail -n 5 "$dir/logs/start.log" "$dir/logs/error.log" >&2 2>/dev/null || true
  return 1
}

mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
case "$cmd" in
  start) start "${3:-}" "${4:-}" ;;
  stop) stop_server; drop_socket_folder; rm -f "$(env_file)"; echo "Apache stopped for $dir" ;;
  *) usage ;;
esac
