#!/usr/bin/env bash
# Kills `vantrel generate-pages` at random moments on a real game and says, for
# each kill, whether the pages folder then held the last good set, the new one or
# a mix of the two: the pages are put in place as one set, so never a mix.
#
#   bench/pagekill.sh GAME_FOLDER [KILLS]      e.g. bench/out/game-1000 26
#
# The game is one of bench/run.sh's (or any with its config.xml in GAME_FOLDER).
# The old set is the pages as of OLD_TIME, the new set as of NEW_TIME (acting
# times; a week apart by default, so the news, updates, headlines and list pages
# all differ). Each kill comes at a random moment of a run that takes the old set
# to the new one; the folder is then put back to the old set for the next kill.
set -euo pipefail
game=$(cd "${1:?usage: pagekill.sh GAME_FOLDER [KILLS]}" && pwd)
kills=${2:-26}
root=$(cd "$(dirname "$0")/.." && pwd)
vantrel=${BUILD_DIR:-$root/build}/vantrel
old_time=${OLD_TIME:-"13-10-2026 0:00:00"}
new_time=${NEW_TIME:-"20-10-2026 0:00:00"}
pages=$(sed -n 's|.*<property name="path-to-pages">\([^<]*\)</property>.*|\1|p' "$game/config.xml")
pages=${pages%/}
cd "$game"

digest() { # one line per file of the pages folder with its checksum; "none" without it
  if [ -d "$pages" ]; then (cd "$pages" && find . -type f | sort | xargs -r md5sum) | md5sum | cut -c1-32
  else echo none; fi
}
publish() { "$vantrel" -t "$1" generate-pages >/dev/null; }

publish "$new_time"
new=$(digest)
start=$(date +%s%N)
publish "$old_time"
old=$(digest)
took=$((($(date +%s%N) - start) / 1000000))
[ "$old" != "$new" ] || { echo "pagekill: the old and new sets are the same" >&2; exit 1; }
echo "pagekill: a run takes about $took ms; killing $kills runs at random moments of it"
olds=0 news=0 mixes=0
for i in $(seq 1 "$kills"); do
  [ "$(digest)" = "$old" ] || publish "$old_time"
  "$vantrel" -t "$new_time" generate-pages >/dev/null 2>&1 &
  pid=$!
  sleep "$(awk -v ms="$took" -v r="$RANDOM" 'BEGIN { printf "%.3f", ms * r / 32768 / 1000 }')"
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  case "$(digest)" in
    "$old") olds=$((olds + 1)) ;;
    "$new") news=$((news + 1)) ;;
    *) mixes=$((mixes + 1)); echo "pagekill: kill $i left neither set whole" >&2 ;;
  esac
done
publish "$new_time"
echo "pagekill: $kills kills: $olds left the old set, $news the new set, $mixes a mix"
