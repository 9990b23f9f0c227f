#!/usr/bin/env bash
# Times a post of a form with few and with many used one-time marks listed beside
# the game's key: what every form a user sends pays for the marks of the last
# eight hours. The real umpire.cgi is run as the web server runs it (the query as
# its argument, the CGI variables, the body on standard input) on a small
# synthetic game (bench/gengame.py, N = 100, tables fm_*): the umpire opens
# add-pseudonym for an assassin (untimed: it gives the form's token) and posts it
# (timed), which lists the form's mark and stores one pseudonym. The marks are
# written straight into the store, each live for eight hours, in the form the build
# keeps them: one file per mark in .form-marks.d, or (a build before it) one line
# per mark in the list .form-marks.
#
#   bench/formmarks.sh                  10 and 200,000 marks listed
#   BENCH_MARKS="10 50000 200000" bench/formmarks.sh
#   BENCH_ROUNDS=5 BENCH_POSTS=7        rounds, posts per build and size in each
#   BENCH_BUILT=1                       the programs are built in BUILD_DIR already
#   BENCH_BEFORE=dir                    also time the build in dir (its umpire.cgi,
#   BENCH_BEFORE_LABEL=name             CGI.so), in the same rounds, alternating
#   BENCH_OUT=dir                       where the database and games go (bench/out)
#
# Starts (or reuses) the benchmarks' private MariaDB in bench/out/db and leaves it
# running, as bench/run.sh does: scripts/localdb.sh stop bench/out/db
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bench=$root/bench
out=${BENCH_OUT:-$bench/out}
work=$out/formmarks
build=${BUILD_DIR:-$root/build}
export TZ=UTC LC_ALL=C

mkdir -p "$work"
if [ "${BENCH_BUILT:-0}" != 1 ]; then
  cmake -S "$root" -B "$build" -G Ninja >/dev/null
  cmake --build "$build" --target DatabaseSetup umpire cgi_native >/dev/null
fi
builds=("this=$build")
[ -z "${BENCH_BEFORE:-}" ] || builds+=("${BENCH_BEFORE_LABEL:-before}=$BENCH_BEFORE")
for entry in "${builds[@]}"; do
  for program in umpire.cgi CGI.so; do
    [ -e "${entry#*=}/$program" ] || { echo "bench: ${entry#*=}/$program is not built" >&2; exit 1; }
  done
done

"$root/scripts/localdb.sh" start "$out/db" bench >/dev/null
# shellcheck disable=SC1091
. "$out/db/db.env"
db() { mariadb --no-defaults --protocol=tcp -h "$DB_HOST" -P "$DB_PORT" -u "$DB_USER" -p"$DB_PASSWORD" "$DB_NAME" "$@"; }

# One game in the database; a folder of it for each build, so that each keeps its
# own marks.
n=100
prefix=fm
template=$work/template
rm -rf "$template"
style=$bench/style
[ -d "$root/demo/style" ] && style=$root/demo/style
python3 "$bench/gengame.py" --size "$n" --game "$template" --db-env "$out/db/db.env" \
  --prefix "$prefix" --style "$style" >/dev/null
echo y | "$build/DatabaseSetup" "$template/config.xml" >/dev/null
db <"$template/game.sql"
rm -f "$template/game.sql"
umpire=umpire@bench.invalid   # the game's root-address (gengame.py)
pw=$(head -c 512 /dev/urandom | tr -dc 'A-Za-z0-9' | head -c 16)
db -e "INSERT INTO ${prefix}_players (pid, name, college, email, address, waterstatus, notes, password)
       VALUES ($((n + 1)), 'Bench Umpire', 'Staff', '$umpire', 'The Lodge', 'None', '', '$pw')"
aid=$(db -N -B -e "SELECT MIN(aid) FROM ${prefix}_assassins")

args=()
for entry in "${builds[@]}"; do
  label=${entry%%=*} dir=${entry#*=}
  game=$work/game-$label
  rm -rf "$game"
  cp -r "$template" "$game"
  install -m 755 "$dir/umpire.cgi" "$game/umpire.cgi"
  install -m 755 "$dir/CGI.so" "$game/CGI.so"
  args+=(--game "$label=$game")
done

marks=${BENCH_MARKS:-10 200000}
# shellcheck disable=SC2086
python3 "$bench/formmarks.py" "${args[@]}" --user "$umpire" --password "$pw" --assassin "$aid" \
  --marks $marks --rounds "${BENCH_ROUNDS:-5}" --posts "${BENCH_POSTS:-7}" |
  tee "$work/table.md"
