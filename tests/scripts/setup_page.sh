# Sourced by the test scripts that set up a second game on the host (after
# private_state.sh, whose `fail` it uses, and the private database's db.env).
#
#   set_up_game URL CODE_FILE NAME=VALUE...
#     opens the game's set-up page at URL (.../umpire.cgi), then posts Done on it as
#     a browser does, with the set-up code in CODE_FILE, the private database (its
#     password left empty, so that the server's own is used) and the fields named;
#     prints the page answered.
set_up_game() {
  local url=$1 code_file=$2 origin=${1%/*/umpire.cgi} field fields=()
  shift 2
  for field in "$@"; do fields+=(--data-urlencode "$field"); done
  curl -ksf -o /dev/null "$url" || fail "no set-up page at $url"
  curl -ksf -H "Origin: $origin" "$url?setupgame" \
    --data-urlencode "authcode=$(head -1 "$code_file")" \
    --data-urlencode "dbtype=mysql" --data-urlencode "dbhost=$DB_HOST" \
    --data-urlencode "dbport=$DB_PORT" --data-urlencode "dbname=$DB_NAME" \
    --data-urlencode "dbuser=$DB_USER" --data-urlencode "dbpass=" \
    --data-urlencode "game-start-date=1-1-2026 0:00:00" \
    --data-urlencode "default-headline=[P1] killed [P2]" \
    --data-urlencode "cgiurl=${url#"$origin"}" --data-urlencode "news-page-name=news" \
    --data-urlencode "updates-page-name=hups" --data-urlencode "headlines-page-name=head" \
    --data-urlencode "xml-files=xml" \
    --data-urlencode "umpire-college=Town" --data-urlencode "umpire-address=Lodge" \
    "${fields[@]}" --data-urlencode "submit=Done" || fail "the set-up page did not answer Done"
}
