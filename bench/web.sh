#!/usr/bin/env bash
# Times the web program through the private Apache over HTTPS on loopback, as the
# game grows.
#
#   bench/web.sh                         N = 1000, 10000
#   BENCH_SIZES=1000 bench/web.sh
#   BENCH_RUNS=7 bench/web.sh            timed rounds per N (default 7; 5 from N = 10000)
#   BENCH_CLIENTS=8 BENCH_SECONDS=15 ... the load run: clients at once, seconds per target
#   BENCH_ADDRESSES=n                    the local addresses they come from (default one each)
#   BENCH_CAP_CLIENTS=32                 clients of the run from one address that shows the
#                                        server's cap per address (0: no such run)
#   BENCH_REUSE=1 bench/web.sh           keep a game already loaded when its rows match
#   BENCH_OUT=dir                        where the database, games and tables go (bench/out)
#   BENCH_BUILT=1                        the programs are built in BUILD_DIR already: no build
#   BENCH_BEFORE=dir                     also time the build in dir (its umpire.cgi and vantrel)
#   BENCH_BEFORE_LABEL=name              in the same rounds, for the table's "before" columns
#
# Starts (or reuses) the benchmarks' private MariaDB in bench/out/db, builds, makes
# one synthetic game per N (bench/gengame.py, tables web<N>_*, folder
# bench/out/web/game-N) with an umpire who may log in, and serves the folder's
# umpire.cgi from a private Apache (scripts/localweb.sh). The benchmark's own copy
# of the server's configuration (bench/floor.conf appended; no other server serves
# them) adds, under the same rules, the minimal CGI program of bench/minimal_cgi.c:
# the floor of a request, the same program linked to umpire.cgi's libraries
# (the cost of starting a process with them), and bench/picker_floor.c, the
# floor of an event picker (the rows it shows read, a page of its size written).
# bench/web_load.py logs in once with the posted form and reuses the cookie, then
# times in rounds the command list, the minimal programs, the picker floor, the web
# dump-state, the console's dump-state on the same game and an update-state cycle,
# and last runs the load: several clients at once from addresses of their own for a
# bounded time, on the minimal program and on the command list, then the command
# list from one address with more clients than it may hold. Raw numbers go to
# bench/out/web/results.tsv, the table to standard output and bench/out/web/table.md.
# The Apache is stopped at the end; the database is left running, as bench/run.sh
# leaves it: scripts/localdb.sh stop bench/out/db
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bench=$root/bench
out=${BENCH_OUT:-$bench/out}
web=$out/web
build=${BUILD_DIR:-$root/build}
sizes=${BENCH_SIZES:-"1000 10000"}
# The acting time: after the last event of the synthetic game (gengame.py).
act_text="20-10-2026 0:00:00"
export TZ=UTC LC_ALL=C

mkdir -p "$web"
"$root/scripts/install-deps.sh"
if [ "${BENCH_BUILT:-0}" != 1 ]; then
  cmake -S "$root" -B "$build" -G Ninja >/dev/null
  cmake --build "$build" --target oxmere DatabaseSetup vantrel umpire cgi_native >/dev/null
fi
for program in DatabaseSetup vantrel umpire.cgi CGI.so; do
  [ -e "$build/$program" ] || { echo "bench: $build/$program is not built" >&2; exit 1; }
done
before=()
if [ -n "${BENCH_BEFORE:-}" ]; then
  for program in vantrel umpire.cgi; do
    [ -e "$BENCH_BEFORE/$program" ] || { echo "bench: $BENCH_BEFORE/$program is not built" >&2; exit 1; }
  done
  before=(--before-console "$BENCH_BEFORE/vantrel" --before-label "${BENCH_BEFORE_LABEL:-before}")
fi
gcc -O2 -Wall -o "$web/minimal.cgi" "$bench/minimal_cgi.c"
# The same program linked to the libraries umpire.cgi needs: what starting a
# process with them costs, apart from anything our code does.
needed=$(readelf -d "$build/umpire.cgi" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/-l:\1/p')
# shellcheck disable=SC2086
gcc -O2 -Wall -o "$web/linked.cgi" "$bench/minimal_cgi.c" -Wl,--no-as-needed $needed
# The event pickers' floor: the rows they show read and a page of their size
# written, nothing else; linked from the client library's archive as umpire.cgi
# is, where there is one, so that it starts as fast.
floor_libs="$(pkg-config --libs libmariadb) $(pkg-config --libs libcrypto)"
if [ -f "$(gcc -print-file-name=libmariadb.a)" ]; then
  floor_libs="-l:libmariadb.a -l:libssl.a -l:libcrypto.a -l:libz.a -lpthread -ldl"
fi
# shellcheck disable=SC2086
gcc -O2 -Wall -o "$web/floor.cgi" "$bench/picker_floor.c" $(pkg-config --cflags libmariadb) $floor_libs

# The web program reads times in the machine's zone (Apache passes it no TZ), the
# console here in UTC: they must agree for the two dump-states to be the same game.
if [ "$(date +%z)" != "+0000" ] && [ "$(env -u TZ date +%z)" != "+0000" ]; then
  echo "bench: the machine's time zone is not UTC; the web program would act at another time" >&2
  exit 1
fi

"$root/scripts/localdb.sh" start "$out/db" bench >/dev/null
# shellcheck disable=SC1091
. "$out/db/db.env"
dbcmd=(mariadb --no-defaults --protocol=tcp -h "$DB_HOST" -P "$DB_PORT" -u "$DB_USER" -p"$DB_PASSWORD" "$DB_NAME")
db() { "${dbcmd[@]}" "$@"; }

style=$bench/style
[ -d "$root/demo/style" ] && style=$root/demo/style
template=()
[ -f "$root/demo/templates/players.xml" ] && template=(--template "$root/demo/templates/players.xml")

apache=$web/apache
stop_web() { "$root/scripts/localweb.sh" stop "$apache" >/dev/null 2>&1 || true; }
trap stop_web EXIT
# The server's configuration as it is, plus the floor programs.
cat "$root/demo/apache/httpd.conf" "$bench/floor.conf" >"$web/httpd.conf"

results=$web/results.tsv
printf 'n\tmeasure\trun\tms\tdetail\n' >"$results"

for n in $sizes; do
  game=$web/game-$n
  prefix=web$n
  umpire=umpire@bench.invalid   # the game's root-address (gengame.py)
  loaded() {
    [ -f "$game/counts.txt" ] && [ -f "$game/umpire.login" ] || return 1
    local table count
    while read -r table count; do
      [ "$(db -N -B -e "SELECT COUNT(*) FROM ${prefix}_$table" 2>/dev/null)" = "$count" ] || return 1
    done <"$game/counts.txt"
  }
  if [ "${BENCH_REUSE:-0}" = 1 ] && loaded; then
    echo "bench: N=$n reusing the loaded game"
    sed -i -e "s|<property name=\"dbport\">[0-9]*</property>|<property name=\"dbport\">$DB_PORT</property>|" \
           -e "s|<property name=\"dbpass\">[^<]*</property>|<property name=\"dbpass\">$DB_PASSWORD</property>|" \
           "$game/config.xml"
  else
    stop_web  # the old folder may still be served
    # A folder the server could not reach was kept elsewhere, with a link here.
    [ -L "$game" ] && rm -rf "$(readlink -f "$game")"
    rm -rf "$game"
    t0=$(date +%s%N)
    python3 "$bench/gengame.py" --size "$n" --game "$game" --db-env "$out/db/db.env" \
      --prefix "$prefix" --style "$style" "${template[@]}"
    # The password plugin too, for its set-password page (its player picker):
    # only here, since its mail texts would change what bench/run.sh times.
    sed -i 's|^</game>|  <plugin name="peach" class="oxmere.peach.Peach"/>\n</game>|' "$game/config.xml"
    grep -q 'oxmere.peach.Peach' "$game/config.xml" || { echo "bench: no plugin added" >&2; exit 1; }
    echo y | "$build/DatabaseSetup" "$game/config.xml" >/dev/null
    db <"$game/game.sql"
    # The umpire: a player without assassin at the root-address, with a password of
    # letters and digits (the log-in form posts it, the cookie carries a token).
    pw=$(head -c 512 /dev/urandom | tr -dc 'A-Za-z0-9' | head -c 16)
    db -e "INSERT INTO ${prefix}_players (pid, name, college, email, address, waterstatus, notes, password)
           VALUES ($((n + 1)), 'Bench Umpire', 'Staff', '$umpire', 'The Lodge', 'None', '', '$pw')"
    sed -i "s/^players .*/players $((n + 1))/" "$game/counts.txt"
    (umask 077 && printf '%s %s\n' "$umpire" "$pw" >"$game/umpire.login")
    rm -f "$game/game.sql"  # large, and loaded now
    t1=$(date +%s%N)
    echo "bench: N=$n game made and loaded in $(((t1 - t0) / 1000000)) ms"
  fi
  while read -r table count; do
    got=$(db -N -B -e "SELECT COUNT(*) FROM ${prefix}_$table")
    [ "$got" = "$count" ] || { echo "bench: ${prefix}_$table has $got rows, expected $count" >&2; exit 1; }
  done <"$game/counts.txt"

  # The programs are copied in: the server runs them as www-data, which may not
  # reach the build folder. The floor programs go one folder down, closed to the
  # server but for the addresses of bench/floor.conf.
  install -m 755 "$build/umpire.cgi" "$game/umpire.cgi"
  install -m 755 "$build/CGI.so" "$game/CGI.so"
  rm -f "$game/umpire-before.cgi"
  [ -z "${BENCH_BEFORE:-}" ] || install -m 755 "$BENCH_BEFORE/umpire.cgi" "$game/umpire-before.cgi"
  cp -r "$root/demo/web/." "$game/"
  mkdir -p "$game/minimal"
  install -m 755 "$web/minimal.cgi" "$game/minimal/umpire.cgi"
  mkdir -p "$game/linked"
  install -m 755 "$web/linked.cgi" "$game/linked/umpire.cgi"
  # It reads ../config.xml, and the page bench/web_load.py saves beside it.
  mkdir -p "$game/floor"
  install -m 755 "$web/floor.cgi" "$game/floor/umpire.cgi"
  rm -f "$game/floor/page.bin"
  VANTREL_WEB_CONF=$web/httpd.conf "$root/scripts/localweb.sh" start "$apache" "$game" >/dev/null
  # shellcheck disable=SC1091
  . "$apache/web.env"
  read -r user pw <"$game/umpire.login"

  runs=${BENCH_RUNS:-7}
  [ -n "${BENCH_RUNS:-}" ] || [ "$n" -lt 10000 ] || runs=5
  python3 "$bench/web_load.py" --n "$n" --url "$WEB_URL" --cafile "$apache/tls/cert.pem" \
    --user "$user" --password "$pw" --nowtime "$act_text" --runs "$runs" \
    --clients "${BENCH_CLIENTS:-8}" --addresses "${BENCH_ADDRESSES:-0}" \
    --cap-clients "${BENCH_CAP_CLIENTS:-32}" --seconds "${BENCH_SECONDS:-15}" --results "$results" \
    --console "$build/vantrel" --game "$game" --db-env "$out/db/db.env" --prefix "$prefix" \
    --error-log "$WEB_ERROR_LOG" "${before[@]}"

  # Nothing timed may change the game.
  while read -r table count; do
    got=$(db -N -B -e "SELECT COUNT(*) FROM ${prefix}_$table")
    [ "$got" = "$count" ] || echo "bench: WARNING: ${prefix}_$table now has $got rows, was $count" >&2
  done <"$game/counts.txt"
  stop_web
done

python3 "$bench/web_load.py" --report "$results" --before-label "${BENCH_BEFORE_LABEL:-before}" |
  tee "$web/table.md"
