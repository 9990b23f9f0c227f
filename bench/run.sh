#!/usr/bin/env bash
# Times the console's whole-game commands as the game grows.
#
#   bench/run.sh                       N = 100, 1000, 10000
#   BENCH_SIZES="100 1000" bench/run.sh
#   BENCH_RUNS=3 bench/run.sh          timed runs per command and N (default 5; 3 from N = 10000)
#   BENCH_REUSE=1 bench/run.sh         keep a game already loaded when its rows match
#   BENCH_SRC=dir BENCH_TAG=t ...      build and time another source tree (bench/fixed.sh)
#   BENCH_ONLY="dump-state,generate-mail" bench/run.sh   only the jobs of these labels
#   BENCH_OUT=dir                      where the database, games and tables go (bench/out)
#   BENCH_BUILT=1                      the programs are built in BUILD_DIR already: no build
#   BENCH_BEFORE=dir                   also time the console built in dir (another build of the
#                                      project): each command right after this build's, in the
#                                      same rounds, its rows named "before: ..."
#   BENCH_BEFORE_LABEL=name            what the table calls that build (default "before")
#
# Starts a private MariaDB in bench/out/db, builds, makes one synthetic game per N
# (bench/gengame.py) and times, as whole processes, `vantrel dump-state`,
# `vantrel update-state` (with a configuration of no rule plugin, so that nothing
# is asked and nothing written), `vantrel generate-mail -a` (forced, with the
# targets plugin), `vantrel generate-pages` and `vantrel dump-killtree`, beside two
# floors measured in the same run: reading the seven tables once with the mariadb
# client, and xsltproc alone on the pages generate-pages wrote. Each of these jobs
# has one untimed warm-up, then the timed runs go in rounds of every job. Peak
# memory is taken twice: GNU time's (the larger of the process and its children,
# so xsltproc's for generate-pages) and the process's own (bench/ownpeak.c); for
# generate-pages, which renders its pages side by side, also the whole process
# tree's (bench/treepeak.py) and the renderings it ran at once (K), beside the same
# command with one rendering at a time ("generate-pages serial"). Raw
# numbers go to bench/out/results.tsv; the table (bench/report.py) to standard
# output and bench/out/table.md.
# The server is left running for inspection: scripts/localdb.sh stop bench/out/db
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bench=$root/bench
out=${BENCH_OUT:-$bench/out}
src=${BENCH_SRC:-$root}
build=${BUILD_DIR:-$src/build}
sizes=${BENCH_SIZES:-"100 1000 10000"}
tag=${BENCH_TAG:+-$BENCH_TAG}
# The acting time: after the last event of the synthetic game (gengame.py).
act_text="20-10-2026 0:00:00"
act_ms=1792454400000
export TZ=UTC LC_ALL=C

mkdir -p "$out"
if [ ! -x /usr/bin/time ]; then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get install -y -qq time >/dev/null
fi
"$root/scripts/install-deps.sh"
# Only what is timed; the tests are not needed here.
if [ "${BENCH_BUILT:-0}" != 1 ]; then
  cmake -S "$src" -B "$build" -G Ninja >/dev/null
  cmake --build "$build" --target oxmere DatabaseSetup vantrel >/dev/null 2>&1 ||
    cmake --build "$build" --target oxmere DatabaseSetup >/dev/null
fi
# localdb.sh gives the server a temporary folder of its own (out/db/tmp).
"$root/scripts/localdb.sh" start "$out/db" bench >/dev/null
. "$out/db/db.env"
if [ "$(mariadb --no-defaults --protocol=socket --socket="$DB_SOCKET" -uroot -N -B -e 'SELECT @@tmpdir')" != "$out/db/tmp" ]; then
  "$root/scripts/localdb.sh" stop "$out/db" >/dev/null  # started before that rule: restart it
  "$root/scripts/localdb.sh" start "$out/db" bench >/dev/null
fi
# shellcheck disable=SC1091
. "$out/db/db.env"
dbcmd=(mariadb --no-defaults --protocol=tcp -h "$DB_HOST" -P "$DB_PORT" -u "$DB_USER" -p"$DB_PASSWORD" "$DB_NAME")
db() { "${dbcmd[@]}" "$@"; }
questions() { db -N -B -e "SHOW GLOBAL STATUS LIKE 'Questions'" | cut -f2; }

# The engine alone, for checking a game before (and beside) the console commands.
g++ -O2 -std=c++20 -I"$src/src" -o "$out/statecheck$tag" "$bench/statecheck.cc" \
  "$build/liboxmere.a" $(pkg-config --libs libmariadb xerces-c libcrypto libxml-2.0) -ldl

# The own-peak recorder, preloaded into every timed job.
gcc -O2 -shared -fPIC -o "$out/ownpeak.so" "$bench/ownpeak.c"

vantrel=$build/vantrel
earlier=${BENCH_BEFORE:-}
if [ -n "$earlier" ] && [ ! -x "$earlier/vantrel" ]; then
  echo "bench: $earlier/vantrel is not built" >&2
  exit 1
fi
style=$bench/style
[ -d "$root/demo/style" ] && style=$root/demo/style
template=()
[ -f "$root/demo/templates/players.xml" ] && template=(--template "$root/demo/templates/players.xml")

# Each call of questions() is itself one statement; measured, not assumed.
q1=$(questions); q2=$(questions); q_self=$((q2 - q1))

results=$out/results$tag.tsv
printf 'n\tcommand\trun\twall_ms\tmaxrss_kb\tquestions\town_kb\ttree_kb\tnote\n' >"$results"

# measure N LABEL RUN command...: one run as a whole process; stdout to $out/last.out.
measure() {
  local n=$1 label=$2 run=$3; shift 3
  local qa qb t0 t1 tree=() note=""
  # The whole tree's peak where renderings run side by side, and how many at once.
  case "$label" in
    generate-pages | "before: generate-pages")
      note="K=$("$out/statecheck$tag" "$game/config.xml" 0 render-jobs)" ;;
    "generate-pages serial" | "before: generate-pages serial") note="K=1" ;;
  esac
  [ -z "$note" ] || tree=(python3 "$bench/treepeak.py" --out "$out/tree.tmp" --)
  qa=$(questions)
  rm -f "$out/own.tmp" "$out/tree.tmp"
  t0=$(date +%s%N)
  # env execs the job in its own process, so the job is the first to load ownpeak.so.
  if ! /usr/bin/time -f '%M' -o "$out/time.tmp" "${tree[@]}" \
    env LD_PRELOAD="$out/ownpeak.so" OWNPEAK_FILE="$out/own.tmp" "$@" \
    >"$out/last.out" 2>"$out/last.err" </dev/null; then
    echo "bench: $label failed at N=$n:" >&2; cat "$out/last.err" >&2; return 1
  fi
  t1=$(date +%s%N)
  qb=$(questions)
  [ "$run" -gt 0 ] || return 0
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$n" "$label" "$run" $(((t1 - t0) / 1000000)) \
    "$(tail -1 "$out/time.tmp")" $((qb - qa - q_self)) "$(cat "$out/own.tmp" 2>/dev/null)" \
    "$(cat "$out/tree.tmp" 2>/dev/null)" "$note" >>"$results"
}

# The jobs of one N, timed in rounds: every job once per round, so that a slow
# spell of the machine (this is a shared virtual machine) weighs on a command and
# its floor alike instead of on whichever happened to run then.
labels=()
cmds=()
job() {
  local label=$1; shift
  if [ -n "${BENCH_ONLY:-}" ] && [[ ",$BENCH_ONLY," != *",${label#before: },"* ]]; then return 0; fi
  labels+=("$label")
  cmds+=("$(printf '%q ' "$@")")
}
# After a job's untimed warm-up run: what it produced, for the log.
produced() {
  case "$2" in
    dump-state) echo "bench: N=$1 dump-state printed $(wc -l <"$out/last.out") lines" ;;
    generate-mail) echo "bench: N=$1 generate-mail wrote $(grep -c '^RCPT TO:' "$out/mail-$1.txt") messages" ;;
    "before: generate-mail")
      if cmp -s "$out/mail-$1.txt" "$out/mail-before-$1.txt"; then
        echo "bench: N=$1 the compared build wrote the same mail"
      else
        echo "bench: N=$1 WARNING: the compared build wrote other mail" >&2
      fi ;;
    dump-killtree) echo "bench: N=$1 dump-killtree printed $(($(wc -l <"$out/last.out") - 2)) edges" ;;
    generate-pages | "engine: news run")
      echo "bench: N=$1 $2 wrote $(find pages -name '*.xml' | wc -l) XML and $(find pages -name '*.html' | wc -l) HTML files" ;;
  esac
}
# rounds N: one warm-up of every job, then $runs rounds. A job that fails is
# reported and left out from then on; the others go on.
rounds() {
  local n=$1 i r runs=${BENCH_RUNS:-5} alive=() still
  [ -n "${BENCH_RUNS:-}" ] || [ "$n" -lt 10000 ] || runs=3
  for i in "${!labels[@]}"; do
    eval "set -- ${cmds[$i]}"
    if measure "$n" "${labels[$i]}" 0 "$@"; then
      alive+=("$i")
      produced "$n" "${labels[$i]}"
    fi
  done
  for r in $(seq 1 "$runs"); do
    still=()
    for i in "${alive[@]}"; do
      eval "set -- ${cmds[$i]}"
      if measure "$n" "${labels[$i]}" "$r" "$@"; then still+=("$i"); fi
    done
    alive=("${still[@]}")
  done
  labels=()
  cmds=()
}

for n in $sizes; do
  game=$out/game-$n
  prefix=bench$n
  loaded() {
    [ -f "$game/counts.txt" ] || return 1
    local table count
    while read -r table count; do
      [ "$(db -N -B -e "SELECT COUNT(*) FROM ${prefix}_$table" 2>/dev/null)" = "$count" ] || return 1
    done <"$game/counts.txt"
  }
  if [ "${BENCH_REUSE:-0}" = 1 ] && loaded; then
    echo "bench: N=$n reusing the loaded game"
    # The server's port and password change with every start.
    sed -i -e "s|<property name=\"dbport\">[0-9]*</property>|<property name=\"dbport\">$DB_PORT</property>|" \
           -e "s|<property name=\"dbpass\">[^<]*</property>|<property name=\"dbpass\">$DB_PASSWORD</property>|" \
           "$game/config.xml"
  else
    rm -rf "$game"
    t0=$(date +%s%N)
    python3 "$bench/gengame.py" --size "$n" --game "$game" --db-env "$out/db/db.env" \
      --prefix "$prefix" --style "$style" "${template[@]}"
    echo y | "$build/DatabaseSetup" "$game/config.xml" >/dev/null
    db <"$game/game.sql"
    t1=$(date +%s%N)
    echo "bench: N=$n game made and loaded in $(((t1 - t0) / 1000000)) ms"
  fi

  # The load must hold exactly what the generator wrote.
  while read -r table count; do
    got=$(db -N -B -e "SELECT COUNT(*) FROM ${prefix}_$table")
    [ "$got" = "$count" ] || { echo "bench: ${prefix}_$table has $got rows, expected $count" >&2; exit 1; }
  done <"$game/counts.txt"
  "$out/statecheck$tag" "$game/config.xml" "$act_ms" | sed "s/^/bench: N=$n engine: /"

  tables="SELECT * FROM ${prefix}_players; SELECT * FROM ${prefix}_assassins;
    SELECT * FROM ${prefix}_pseudonyms; SELECT * FROM ${prefix}_events;
    SELECT * FROM ${prefix}_eventparticipants; SELECT * FROM ${prefix}_reports;
    SELECT * FROM ${prefix}_statechanges;"
  job "floor: table read" "${dbcmd[@]}" -B -e "$tables"
  job "engine: state build" "$out/statecheck$tag" "$game/config.xml" "$act_ms"

  cd "$game"
  v=("$vantrel" -f "$game/config.xml" -t "$act_text")
  w=("$earlier/vantrel" -f "$game/config.xml" -t "$act_text")
  # A command the console does not offer is left out of the table.
  has() { [ -x "$vantrel" ] && { "${v[@]}" 2>&1 || true; } | grep -qx "$(printf '\t')$1"; }
  # The compared build's run of the same job, right after it.
  before() { [ -z "$earlier" ] || job "before: $1" "${@:2}"; }
  for c in dump-state dump-killtree; do
    if has "$c"; then
      job "$c" "${v[@]}" "$c"
      before "$c" "${w[@]}" "$c"
    else
      echo "bench: no $c in the console" >&2
    fi
  done
  # Forced: no plugin is asked whether mail is needed, so nothing is written.
  if has generate-mail; then
    job generate-mail "${v[@]}" generate-mail -a -o "$out/mail-$n.txt"
    before generate-mail "${w[@]}" generate-mail -a -o "$out/mail-before-$n.txt"
  fi
  # The same game with the vanilla plugin alone: nobody is asked anything.
  sed -e '/<plugin name="chocolate"/,/<\/plugin>/d' -e '/<plugin name="tuttifrutti"/d' \
    "$game/config.xml" >"$game/config-quiet.xml"
  chmod 600 "$game/config-quiet.xml"
  if has update-state; then
    job update-state "$vantrel" -f "$game/config-quiet.xml" -t "$act_text" update-state
    before update-state "$earlier/vantrel" -f "$game/config-quiet.xml" -t "$act_text" update-state
  fi
  rm -f pages/*
  if has generate-pages; then
    job generate-pages "${v[@]}" generate-pages
    before generate-pages "${w[@]}" generate-pages
    # The same with one rendering at a time, as the pages were made before: the
    # reference the side-by-side run is held against.
    job "generate-pages serial" env VANTREL_RENDER_JOBS=1 "${v[@]}" generate-pages
    before "generate-pages serial" env VANTREL_RENDER_JOBS=1 "${w[@]}" generate-pages
  else
    # Without the command, the engine's news run writes the pages of the floor.
    echo "bench: no generate-pages in the console; timing the engine's news run instead" >&2
    job "engine: news run" "$out/statecheck$tag" "$game/config.xml" "$act_ms" news
  fi

  # xsltproc alone on what generate-pages wrote, invoked as it invokes it: the
  # updates and headlines pages twice (public and administration sheets).
  xsl=$game/style/$(sed -n 's|.*"xsl-file">.*/style/\([^<]*\)<.*|\1|p' config.xml)
  admin=$game/style/$(sed -n 's|.*"admin-xsl-file">.*/style/\([^<]*\)<.*|\1|p' config.xml)
  mkdir -p "$out/xslt"
  cat >"$out/xslt/run-$n.sh" <<XSLT
#!/usr/bin/env bash
set -e
for f in "$game"/pages/*.xml; do
  b=\$(basename "\$f" .xml)
  /usr/bin/xsltproc --novalid -o "$out/xslt/\$b.html" "$xsl" "\$f"
  case "\$b" in updates|headlines) /usr/bin/xsltproc --novalid -o "$out/xslt/\$b-admin.html" "$admin" "\$f" ;; esac
done
XSLT
  chmod +x "$out/xslt/run-$n.sh"
  # Last in every round: it reads the pages the job before it wrote.
  job "floor: xsltproc" "$out/xslt/run-$n.sh"
  rounds "$n"
  cd "$root"

  # None of the timed commands may change the game.
  while read -r table count; do
    got=$(db -N -B -e "SELECT COUNT(*) FROM ${prefix}_$table")
    [ "$got" = "$count" ] || echo "bench: WARNING: ${prefix}_$table now has $got rows, was $count" >&2
  done <"$game/counts.txt"
done

python3 "$bench/report.py" "$results" "${BENCH_BEFORE_LABEL:-before}" | tee "$out/table$tag.md"
