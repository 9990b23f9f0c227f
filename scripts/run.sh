#!/usr/bin/env bash
# Runs Vantrel on a local demo game: installs what is missing, builds, starts a
# private MariaDB under .state/db (loopback and socket only) and makes the demo game
# in .state/game if there is none, with a small sample game in it.
#
#   scripts/run.sh            also serves the game's web program from a private
#                             Apache (.state/web, HTTPS on 127.0.0.1), writes the
#                             game's pages, and prints the address and log-ins
#   scripts/run.sh ARGS...    runs the console program `vantrel ARGS...` in the game
#   scripts/run.sh -f FILE ARGS...
#                             runs `vantrel -f FILE ARGS...` in FILE's folder, on
#                             that game (a second game, say): the private MariaDB is
#                             started if need be, the demo game is neither made nor
#                             touched
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
state=${VANTREL_STATE:-$root/.state}
build=${BUILD_DIR:-$root/build}
# With a command, standard output is the console program's alone
# (`scripts/run.sh dump-killtree > tree.dot`), so this script's own lines, and what
# it runs first prints, go to standard error.
own=1
if [ $# -gt 0 ]; then own=2; fi
"$root/scripts/install-deps.sh" >&"$own"
# The web server's user must reach the game; from a clone in root's home it cannot,
# so the state is then kept under /var/lib/vantrel, with .state a link to it.
# shellcheck source=reachable.sh
. "$root/scripts/reachable.sh"
named_game=$state/game
state=$(reachable "$state" www-data)
game=$state/game
# The programs it runs and serves, with their support libraries; not the tests
# (scripts/test.sh builds those).
BUILD_DIR=$build "$root/scripts/build.sh" vantrel umpire DatabaseSetup vantrel_native cgi_native \
  >/dev/null
"$root/scripts/localdb.sh" start "$state/db" vantrel >/dev/null
# shellcheck disable=SC1091
. "$state/db/db.env"

# The console's options before its command word, read as it reads them (an option
# takes the next word unless that begins with "-"): "-f FILE" names another game.
args=("$@")
config_arg=
for ((i = 0; i < ${#args[@]}; i++)); do
  [[ ${args[i]} == -* ]] || break
  if ((i + 1 < ${#args[@]})) && [[ ${args[i + 1]} != -* ]]; then
    [ "${args[i]}" = -f ] && config_arg=$((i + 1))
    i=$((i + 1))
  fi
done
if [ -n "$config_arg" ]; then
  config=${args[config_arg]}
  [ -f "$config" ] || { echo "run.sh: there is no configuration $config" >&2; exit 1; }
  # The game's own folder: its configuration names its style sheets, templates and
  # pages from there, as the web program, which runs there, reads them.
  folder=$(cd "$(dirname "$config")" && pwd)
  args[config_arg]=$folder/$(basename "$config")
  setting() { sed -n "s|.*<property name=\"$1\">\([^<]*\)</property>.*|\1|p" "${args[config_arg]}" | head -1; }
  [ -f "$build/vantrel.so" ] && [ ! -e "$folder/vantrel.so" ] && ln -s "$build/vantrel.so" "$folder/vantrel.so"
  echo "Game ready: config ${args[config_arg]}, database $(setting dbname) on $(setting dbhost):$(setting dbport)" >&"$own"
  cd "$folder"
  exec "$build/vantrel" "${args[@]}"
fi

day() { # the date N days from today, as the game writes times
  date -u -d "$1 days" '+%-d-%-m-%Y'
}
password() { # letters and digits only: the log-in cookie carries it unencoded
  head -c 512 /dev/urandom | tr -dc 'A-Za-z0-9' | head -c 12
}

# The sample game, made with the console's own commands fed on standard input, as
# a person would answer them; the game started two weeks ago, so the web program,
# acting at the current time, shows all of it.
make_sample_game() {
  local start=$1 work
  # Run outside the game folder: without ./vantrel.so the console reads report
  # texts from standard input instead of opening an editor.
  work=$(mktemp -d)
  vantrel_at() { # vantrel at the given day offset and hour
    local when="$(day "$1") $2"
    shift 2
    (cd "$work" && "$build/vantrel" -f "$game/config.xml" -t "$when" "$@" >/dev/null)
  }
  # The umpire: a player without assassin whose address is the game's root-address.
  printf 'Umpire\numpire@localhost\nTown\nThe Lodge\n\n\ny\n' | vantrel_at "$start" 9:00:00 add-player
  local name email college pseudonym class police
  while IFS='|' read -r name email college pseudonym class police; do
    # player details, "Is this correct?", "Make assassin active?", the pseudonym;
    # then the plugins' questions: competence period (default), a class (none, or
    # the number of one), police (no, or a rank and its number), the targets
    # seed (default), "Use targetting?" (yes) and "Track Stats" (yes); last "Are
    # these details correct?"
    printf '%s\n%s\n%s\nRoom 1\n\n\ny\ny\n%s\n\n%s\n%s\n\ny\ny\ny\n' \
      "$name" "$email" "$college" "$pseudonym" \
      "$([ -n "$class" ] && printf 'y\n%s' "$class" || printf 'n\n0')" \
      "$([ -n "$police" ] && printf 'y\n%b' "$police" || printf 'n\nConstable\n0')" |
      vantrel_at "$start" 10:00:00 add-player-with-assassin
  done <<'PLAYERS'
Ann Archer|ann@example.org|Hawthorn College|The Owl||
Ben Baker|ben@example.org|Saint Aldric's|The Fox||
Cat Carter|cat@example.org|Hawthorn College|Nightshade|1|
Dan Drake|dan@example.org|Town|The Heron||Inspector\n2
PLAYERS
  # A second pseudonym for Cat.
  printf '3\nThe Lamplighter\ny\n' | vantrel_at "$((start + 1))" 12:00:00 add-pseudonym
  # Ann (as The Owl) kills Ben (as The Fox), and reports it: the assassins, their
  # pseudonyms, time, headline, active, visible (defaults), victim 2 killed by 1,
  # no more deaths; the plugins' questions: Ann's competency extended by the
  # default, Ben's not, nobody made wanted; confirmed; then the reporting
  # assassin, her pseudonym, the text.
  printf '1\n2\n0\n1\n1\n\n\n\n\n2\n1\n0\ny\n\nn\n\nn\n\nn\n\ny\n1\n1\n%s\n%s\n' \
    "The Owl waited in the porters' lodge until The Fox came in from the rain." \
    "One banana, at close range." | vantrel_at "$((start + 3))" 21:30:00 add-event-with-report
  # Kills, conkers and ranks as of the next morning.
  vantrel_at "$((start + 4))" 9:00:00 update-stats
  rm -rf "$work"
}

add_password_plugin() { # games made before the demo had the password plugin get it
  grep -q 'class="oxmere.peach.Peach"' "$game/config.xml" ||
    sed -i 's|^</game>|  <plugin name="Peach" class="oxmere.peach.Peach"/>\n</game>|' "$game/config.xml"
}

if [ ! -f "$game/config.xml" ]; then
  mkdir -p "$game/pages"
  cp -r "$root/demo/style" "$root/demo/templates" "$game/"
  start=-14
  sed -e "s|@DB_HOST@|$DB_HOST|; s|@DB_PORT@|$DB_PORT|; s|@DB_NAME@|$DB_NAME|" \
      -e "s|@DB_USER@|$DB_USER|; s|@DB_PASSWORD@|$DB_PASSWORD|; s|@GAME@|$game|g" \
      -e "s|@START@|$(day $start) 0:00:00|g; s|@WEEK2@|$(day $((start + 7))) 0:00:00|g" \
      "$root/demo/config.xml.in" >"$game/config.xml"
  chmod 600 "$game/config.xml"
  echo y | "$build/DatabaseSetup" "$game/config.xml" >/dev/null
  make_sample_game "$start"
  # The umpire's and one player's web passwords, set through the password plugin
  # and kept where the next run can print them again; the umpire issues the
  # others from the web program (Issue Passwords, then Generate Mail).
  umpire_pw=$(password)
  player_pw=$(password)
  (cd "$game" && "$build/vantrel" set-password -u umpire@localhost -p "$umpire_pw" >/dev/null)
  (cd "$game" && "$build/vantrel" set-password -u ann@example.org -p "$player_pw" >/dev/null)
  (umask 077 && printf 'umpire@localhost %s\nann@example.org %s\n' "$umpire_pw" "$player_pw" \
    >"$state/web-logins")
  echo "Made the demo game." >&"$own"
else
  # A game made before its state moved names the old place; the web server's
  # user can only take the new one.
  if [ "$named_game" != "$game" ] && grep -qF "$named_game/" "$game/config.xml"; then
    sed -i "s|$named_game/|$game/|g" "$game/config.xml"
  fi
  # The server keeps its port when it is free; when it was not, follow it.
  sed -i -e "s|<property name=\"dbport\">[0-9]*</property>|<property name=\"dbport\">$DB_PORT</property>|" \
         -e "s|<property name=\"dbpass\">[^<]*</property>|<property name=\"dbpass\">$DB_PASSWORD</property>|" \
         "$game/config.xml"
  add_password_plugin
fi
# The demo game's style sheets and templates are the repository's. A copy that is
# one the repository shipped earlier, untouched since, is brought up to date (the
# older sheets wrote addresses from players' reports into links unchecked); a copy
# changed by hand is left alone, and said so. demo/earlier.sha256 names the
# versions shipped before run.sh kept its record in $state/shipped.sha256.
shipped=$(cd "$root/demo" && find style templates -type f | sort)
for file in $shipped; do
  if [ ! -f "$game/$file" ]; then
    mkdir -p "$(dirname "$game/$file")" && cp "$root/demo/$file" "$game/$file"
  elif ! cmp -s "$root/demo/$file" "$game/$file"; then
    sum="$(sha256sum <"$game/$file" | cut -c1-64)  $file"
    if grep -qxF "$sum" "$root/demo/earlier.sha256" "$state/shipped.sha256" 2>/dev/null; then
      cp "$root/demo/$file" "$game/$file"
      echo "Brought the game's $file up to date with demo/$file." >&"$own"
    else
      echo "run.sh: the game's $file was changed by hand and is left as it is; demo/$file is the shipped one" >&2
    fi
  fi
done
(cd "$root/demo" && sha256sum $shipped; cat "$state/shipped.sha256" 2>/dev/null || true) |
  sort -u >"$state/shipped.sha256.new" && mv -f "$state/shipped.sha256.new" "$state/shipped.sha256"
mkdir -p "$game/pages"
[ -f "$build/vantrel.so" ] && ln -sf "$build/vantrel.so" "$game/vantrel.so"
echo "Game ready: config $game/config.xml, database $DB_NAME on $DB_HOST:$DB_PORT (stop it with scripts/localdb.sh stop $state/db)" >&"$own"
if [ $# -gt 0 ]; then
  cd "$game"
  exec "$build/vantrel" "$@"
fi

# The web program. The server runs it as www-data, which may not reach the build
# folder: the program, its support library and the style files are copied in.
(cd "$game" && "$build/vantrel" generate-pages >/dev/null) &&
  echo "Pages written to $game/pages/" || echo "run.sh: generate-pages failed" >&2
if [ ! -x "$build/umpire.cgi" ]; then
  echo "The web program (umpire.cgi) is not built; the game is run from the console only."
  exit 0
fi
put() { # copies a program in beside a running one: a new file renamed into place
  install -m 755 "$1" "$game/.$2.new" && mv -f "$game/.$2.new" "$game/$2"
}
[ -L "$game/CGI.so" ] && rm -f "$game/CGI.so"
put "$build/umpire.cgi" umpire.cgi
[ -f "$build/CGI.so" ] && put "$build/CGI.so" CGI.so
"$root/scripts/localweb.sh" start "$state/web" "$game" >/dev/null
# shellcheck disable=SC1091
. "$state/web/web.env"
news=$(sed -n 's|.*<property name="news-page-name">\([^<]*\)</property>.*|\1|p' "$game/config.xml")
echo
echo "Open $WEB_URL (the certificate is self-signed: accept it once)."
echo "The players' pages: ${WEB_PAGES_URL}${news:-news}00.html (the news; each page links the others)"
if [ -f "$state/web-logins" ]; then
  read -r umpire_email umpire_pw < <(sed -n 1p "$state/web-logins")
  read -r player_email player_pw < <(sed -n 2p "$state/web-logins")
  echo "Umpire's log-in: $umpire_email / $umpire_pw    A player's log-in: $player_email / $player_pw"
fi
echo "Mail from Generate Mail never leaves the machine: it is delivered into $WEB_MAIL_DIR/new"
echo "Stop the servers with: scripts/localweb.sh stop $state/web; scripts/localdb.sh stop $state/db"
