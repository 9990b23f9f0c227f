#!/usr/bin/env bash
# Checks that two builds print the same, byte for byte, on the games bench/run.sh
# loaded (bench/out/game-N, server still running): dump-state, dump-killtree and
# forced generate-mail, each run once per build.
#
#   bench/sameoutput.sh OLD_BUILD_DIR [NEW_BUILD_DIR]    (new: build/)
#   BENCH_SIZES="1000" bench/sameoutput.sh ...
#   SAME_COMMANDS="dump-state" bench/sameoutput.sh ...   only these (dump-state,
#                                        dump-killtree, generate-mail)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$root/bench/out
old=$(cd "$1" && pwd)
new=$(cd "${2:-$root/build}" && pwd)
commands=${SAME_COMMANDS:-"dump-state dump-killtree generate-mail"}
sizes=${BENCH_SIZES:-"100 1000 10000"}
act_text="20-10-2026 0:00:00"
export TZ=UTC LC_ALL=C
status=0
for n in $sizes; do
  game=$out/game-$n
  [ -f "$game/config.xml" ] || { echo "sameoutput: no game at N=$n" >&2; continue; }
  cd "$game"
  for cmd in $commands; do
    [ "$cmd" = generate-mail ] && cmd="generate-mail -a -o /dev/stdout"
    # shellcheck disable=SC2086
    "$old/vantrel" -f config.xml -t "$act_text" $cmd >"$out/same-old.txt"
    # shellcheck disable=SC2086
    "$new/vantrel" -f config.xml -t "$act_text" $cmd >"$out/same-new.txt"
    if cmp -s "$out/same-old.txt" "$out/same-new.txt"; then
      echo "sameoutput: N=$n ${cmd%% *}: identical ($(wc -c <"$out/same-new.txt") bytes)"
    else
      echo "sameoutput: N=$n ${cmd%% *}: DIFFERENT" >&2
      status=1
    fi
  done
done
exit $status
