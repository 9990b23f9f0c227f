# Sourced by the test scripts that publish a game's pages from the console, as
# root, and from the web program, as its server's user, in turn (after
# private_state.sh, whose `fail` and `state` it uses).
#
#   take_turns GAME URL ADDRESS PASSWORD CONSOLE...
#     logs in to the web program at URL as ADDRESS, then three times runs its
#     Generate Pages and the command CONSOLE... (a console generate-pages) in turn;
#     fails as soon as either leaves a staged page folder beside GAME/pages.

# The umpire's Generate Pages on the web, confirmed: the form it shows, posted back.
web_generate_pages() {
  local url=$1 origin=${1%/*/umpire.cgi} form page fields=() name value
  form=$(curl -ksf -b "$state/cookies" "$url?generate-pages") || fail "generate-pages did not open"
  while IFS=$'\t' read -r name value; do
    fields+=(--data-urlencode "$name=$value")
  done < <(grep -o '<input type="hidden" name="[^"]*" value="[^"]*"' <<<"$form" |
    sed 's/.*name="\([^"]*\)" value="\([^"]*\)"/\1\t\2/')
  [ ${#fields[@]} -gt 0 ] || { echo "$form" >&2; fail "generate-pages showed no form"; }
  page=$(curl -ksf -b "$state/cookies" -H "Origin: $origin" "$url?generate-pages" "${fields[@]}") ||
    fail "the web's generate-pages failed"
  grep -q "The pages are available" <<<"$page" || { echo "$page" >&2; fail "the web wrote no pages"; }
}

nothing_left() { # GAME WHAT
  local left
  left=$(find "$1" -maxdepth 1 -name '.pages.*' ! -name .pages.lock)
  [ -z "$left" ] || { ls -la "$1" >&2; fail "$2 left $left"; }
}

take_turns() {
  local game=$1 url=$2 address=$3 password=$4 turn
  shift 4
  curl -ksf -o /dev/null -c "$state/cookies" -H "Origin: ${url%/*/umpire.cgi}" "$url" \
    --data-urlencode "authuser=$address" --data-urlencode "authpw=$password" \
    --data-urlencode "authlogin=true" || fail "the log-in was not answered"
  for turn in 1 2 3; do
    web_generate_pages "$url"
    nothing_left "$game" "the web's generate-pages after the console's (turn $turn)"
    "$@" >"$state/turn.log" 2>&1 || { cat "$state/turn.log" >&2; fail "the console's generate-pages failed"; }
    nothing_left "$game" "the console's generate-pages after the web's (turn $turn)"
  done
  web_generate_pages "$url"
  nothing_left "$game" "the web's last generate-pages"
}
