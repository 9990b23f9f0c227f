#!/usr/bin/env bash
# Prepares a folder for a new game and serves its set-up page: the web program and
# its support library copied in, a private Apache of its own (scripts/localweb.sh,
# which serves the shipped style files), and the settings of the private database
# (scripts/localdb.sh, the one the demo game uses) offered by the set-up page as
# its defaults. The new game takes its own table prefix in that database.
#
#   newgame.sh GAMEDIR WEBDIR [PATH]
#       GAMEDIR: the new game's folder (made if missing; it must hold no game yet);
#       WEBDIR: its server's folder, as for localweb.sh; PATH: the game's path on
#       the server, /PATH/umpire.cgi (default: GAMEDIR's name)
#
# Browsers keep one log-in per host name and path, whatever the port: each game of
# a host needs a path of its own, so the new game is not served under the demo's
# /ketterby/.
#
# The programs must be built (scripts/build.sh or scripts/run.sh); BUILD_DIR names
# another build folder. The private database is .state/db (VANTREL_STATE/db), or
# the folder VANTREL_DB_DIR names; it is started when it is not running.
set -euo pipefail
usage() { echo "usage: newgame.sh GAMEDIR WEBDIR [PATH]" >&2; exit 2; }
[ $# -eq 2 ] || [ $# -eq 3 ] || usage
game=$1 web=$2
path=${3:-$(basename "$(realpath -m "$game")" | tr -c 'A-Za-z0-9_\n-' '-')}
if [[ ! $path =~ ^[A-Za-z0-9_-]+$ ]]; then
  echo "newgame: the path \"$path\" must be letters, digits, \"_\" and \"-\" only" >&2
  exit 1
fi
if [ $# -eq 2 ] && [ "$path" = ketterby ]; then
  echo "newgame: /ketterby/ is the demo game's path; give this game another (newgame.sh $game $web PATH)" >&2
  exit 1
fi
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
db=${VANTREL_DB_DIR:-${VANTREL_STATE:-$root/.state}/db}

for program in umpire.cgi CGI.so; do
  [ -f "$build/$program" ] || {
    echo "newgame: $build/$program is not built (scripts/build.sh)" >&2
    exit 1
  }
done
if [ -e "$game/config.xml" ]; then
  echo "newgame: $game holds a game already ($game/config.xml)" >&2
  exit 1
fi
"$root/scripts/localdb.sh" start "$db" vantrel >/dev/null
# shellcheck disable=SC1091
. "$db/db.env"

mkdir -p "$game"
# Copies, not links: the server's user may not reach the build folder.
install -m 755 "$build/umpire.cgi" "$game/umpire.cgi"
install -m 755 "$build/CGI.so" "$game/CGI.so"
"$root/scripts/localweb.sh" start "$web" "$game" "$path" >/dev/null
# shellcheck disable=SC1091
. "$web/web.env"

# The set-up page's defaults, beside its code file, outside everything served
# (demo/apache/httpd.conf names this file to the program): the program's address
# on this server and the private database. Only the server's user reads it: it
# holds the database password, which the page never shows.
defaults=$(dirname "$WEB_SETUP_CODE_FILE")/setup-defaults
(
  umask 077
  printf 'cgiurl=/%s/umpire.cgi\ndbhost=%s\ndbport=%s\ndbname=%s\ndbuser=%s\ndbpass=%s\n' \
    "$WEB_PATH" "$DB_HOST" "$DB_PORT" "$DB_NAME" "$DB_USER" "$DB_PASSWORD" >"$defaults"
)
[ "$(id -u)" -eq 0 ] && chown --reference="$(dirname "$defaults")" "$defaults"

echo "New game folder $game, served on $WEB_URL"
echo "Open it and follow the set-up page; the code it asks for is written to"
echo "$WEB_SETUP_CODE_FILE each time the page is opened. The database settings it"
echo "offers are those of the private database $DB_NAME on $DB_HOST:$DB_PORT (leave the"
echo "password empty to use its own); give the game a prefix of its own."
echo "Stop the server with: scripts/localweb.sh stop $web"
