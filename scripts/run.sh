#!/usr/bin/env bash
# Runs Vantrel on a local demo game: installs what is missing, builds, starts a
# private MariaDB under .state/ (loopback and socket only), makes the demo game if
# there is none, then runs the console program in the game's folder with the
# arguments given (none: just report where the game is).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
state=${VANTREL_STATE:-$root/.state}
game=$state/game
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" >/dev/null
"$root/scripts/localdb.sh" start "$state/db" vantrel >/dev/null
# shellcheck disable=SC1091
. "$state/db/db.env"

if [ ! -f "$game/config.xml" ]; then
  mkdir -p "$game/pages"
  cp -r "$root/demo/." "$game/"
  sed -e "s|@DB_HOST@|$DB_HOST|; s|@DB_PORT@|$DB_PORT|; s|@DB_NAME@|$DB_NAME|" \
      -e "s|@DB_USER@|$DB_USER|; s|@DB_PASSWORD@|$DB_PASSWORD|; s|@GAME@|$game|g" \
      "$root/demo/config.xml.in" >"$game/config.xml"
  rm -f "$game/config.xml.in"
  chmod 600 "$game/config.xml"
  echo y | "$root/build/DatabaseSetup" "$game/config.xml" >/dev/null
  echo "Made the demo game."
else
  # The server's port changes with every start; keep the game pointing at it.
  sed -i -e "s|<property name=\"dbport\">[0-9]*</property>|<property name=\"dbport\">$DB_PORT</property>|" \
         -e "s|<property name=\"dbpass\">[^<]*</property>|<property name=\"dbpass\">$DB_PASSWORD</property>|" \
         "$game/config.xml"
fi
# Games made before the demo had style sheets and templates get them once.
for dir in style templates; do
  [ -d "$game/$dir" ] || cp -r "$root/demo/$dir" "$game/"
done
mkdir -p "$game/pages"
for lib in vantrel.so CGI.so; do
  [ -f "$root/build/$lib" ] && ln -sf "$root/build/$lib" "$game/$lib"
done
echo "Game ready: config $game/config.xml, database $DB_NAME on $DB_HOST:$DB_PORT (stop it with scripts/localdb.sh stop $state/db)"
if [ $# -gt 0 ] && [ -x "$root/build/vantrel" ]; then
  cd "$game"
  exec "$root/build/vantrel" "$@"
fi
