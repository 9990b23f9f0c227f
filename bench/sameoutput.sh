#!/usr/bin/env bash
# Checks that two builds print the same, byte for byte, on the games the benchmarks
# loaded (server still running): on bench/run.sh's games (bench/out/game-N)
# dump-state, dump-killtree, forced generate-mail and every page generate-pages
# writes; on bench/web.sh's (bench/out/web/game-N) the command list and the first
# page of every command that lists records (bench/web_load.py's list), as the
# umpire logged in.
#
#   bench/sameoutput.sh OLD_BUILD_DIR [NEW_BUILD_DIR]    (new: build/)
#   BENCH_SIZES="1000" bench/sameoutput.sh ...
#   SAME_COMMANDS="dump-state" bench/sameoutput.sh ...   only these (dump-state,
#                                        dump-killtree, generate-mail, generate-pages,
#                                        pickers)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$root/bench/out
old=$(cd "$1" && pwd)
new=$(cd "${2:-$root/build}" && pwd)
commands=${SAME_COMMANDS:-"dump-state dump-killtree generate-mail generate-pages pickers"}
sizes=${BENCH_SIZES:-"100 1000 10000"}
act_text="20-10-2026 0:00:00"
export TZ=UTC LC_ALL=C
status=0
same() { # what, old file, new file
  if cmp -s "$2" "$3"; then
    echo "sameoutput: $1: identical ($(wc -c <"$3") bytes)"
  else
    echo "sameoutput: $1: DIFFERENT" >&2
    status=1
  fi
}

# The command list and the listing pages: umpire.cgi of each build run as the
# server runs it (as its user, in the game folder, the query as argument and the
# CGI variables set).
pickers() {
  local n=$1 game=$out/web/game-$n programs user pw cookie command
  local untoken='s/(name="formtoken" value=")[0-9a-f]*"/\1"/g'
  programs=$(mktemp -d /tmp/sameoutput.XXXXXX)
  chmod 755 "$programs"
  install -m 755 "$old/umpire.cgi" "$programs/old.cgi"
  install -m 755 "$new/umpire.cgi" "$programs/new.cgi"
  cgi() { # program, query, body[, cookie]
    (cd "$game" && runuser -u www-data -- env -i TZ=UTC LC_ALL=C GATEWAY_INTERFACE=CGI/1.1 \
      SERVER_NAME=127.0.0.1 SERVER_PORT=8443 HTTPS=on SCRIPT_NAME=/ketterby/umpire.cgi \
      REQUEST_URI="/ketterby/umpire.cgi?$2" QUERY_STRING="$2" REQUEST_METHOD=POST \
      CONTENT_TYPE=application/x-www-form-urlencoded CONTENT_LENGTH=${#3} HTTP_COOKIE="${4:-}" \
      "$programs/$1.cgi" ${2:+"$2"} <<<"$3")
  }
  read -r user pw <"$game/umpire.login"
  # One log-in, by the old build: both then show the same form tokens.
  cookie=$(cgi old "" "authlogin=true&authuser=$user&authpw=$pw" |
    sed -n 's/^Set-Cookie: \([^;]*\).*/\1/p' | paste -sd ';' | sed 's/;/; /g')
  [ -n "$cookie" ] || { echo "sameoutput: N=$n: the log-in failed" >&2; status=1; return; }
  # The command list (no command: the page every visit starts from), then the
  # listing commands.
  for command in "" $(python3 -c "import sys; sys.path.insert(0, '$root/bench');
import web_load; print(' '.join(web_load.LISTING))"); do
    what="listing $command"
    [ -n "$command" ] || what="command list"
    # The form token carries a nonce of its own per request: compared without it.
    cgi old "$command" "nowtime=20-10-2026+0%3A00%3A00" "$cookie" | sed -E "$untoken" >"$out/same-old.txt"
    cgi new "$command" "nowtime=20-10-2026+0%3A00%3A00" "$cookie" | sed -E "$untoken" >"$out/same-new.txt"
    grep -q "<form " "$out/same-new.txt" || { echo "sameoutput: N=$n $what: no form" >&2; status=1; }
    # The page and its headers apart: builds before the one-line-per-header mend
    # sent "Content-type: text/html" beside "Content-Type: text/html; charset=UTF-8",
    # which changes no page; any header difference is still shown.
    sed '/^\r\?$/q' "$out/same-old.txt" >"$out/same-old-headers.txt"
    sed '/^\r\?$/q' "$out/same-new.txt" >"$out/same-new-headers.txt"
    sed -i '1,/^\r\?$/d' "$out/same-old.txt" "$out/same-new.txt"
    same "N=$n $what" "$out/same-old.txt" "$out/same-new.txt"
    { diff "$out/same-old-headers.txt" "$out/same-new-headers.txt" || true; } | sed -n "s/^\([<>]\) /sameoutput: N=$n $what: header \1 /p"
  done
  rm -rf "$programs"
}

for n in $sizes; do
  game=$out/game-$n
  for cmd in $commands; do
    if [ "$cmd" = pickers ]; then
      if [ -f "$out/web/game-$n/umpire.login" ]; then pickers "$n"; else
        echo "sameoutput: no web game at N=$n" >&2
      fi
      continue
    fi
    [ -f "$game/config.xml" ] || { echo "sameoutput: no game at N=$n ($cmd)" >&2; continue; }
    cd "$game"
    if [ "$cmd" = generate-pages ]; then
      # Every page of the run, each build's set in a folder of its own.
      for build in old new; do
        rm -rf "$game/pages"
        "${!build}/vantrel" -f config.xml -t "$act_text" generate-pages >/dev/null
        rm -rf "$out/same-pages-$build"
        mv "$game/pages" "$out/same-pages-$build"
      done
      if diff -r "$out/same-pages-old" "$out/same-pages-new" >/dev/null; then
        echo "sameoutput: N=$n generate-pages: identical ($(find "$out/same-pages-new" -type f | wc -l) files," \
          "$(du -sb "$out/same-pages-new" | cut -f1) bytes)"
      else
        echo "sameoutput: N=$n generate-pages: DIFFERENT" >&2
        status=1
      fi
      continue
    fi
    [ "$cmd" = generate-mail ] && cmd="generate-mail -a -o /dev/stdout"
    # shellcheck disable=SC2086
    "$old/vantrel" -f config.xml -t "$act_text" $cmd >"$out/same-old.txt"
    # shellcheck disable=SC2086
    "$new/vantrel" -f config.xml -t "$act_text" $cmd >"$out/same-new.txt"
    same "N=$n ${cmd%% *}" "$out/same-old.txt" "$out/same-new.txt"
  done
done
exit $status
