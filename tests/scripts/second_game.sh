#!/usr/bin/env bash
# Symptom: `scripts/run.sh -f .state/game2/config.xml generate-pages` failed with
# "cannot parse xml/adminpage.xsl", because the console ran in the demo's folder,
# and it said "Game ready: config .../.state/game/config.xml", naming the demo.
# Symptom: after that console run as root, Generate Pages on the web left a folder
# .pages.new.left-… owned by root in the game folder, one more per console run.
# Follows the README's recipe for a second game on a state folder of its own: the
# new game's folder and server (scripts/newgame.sh), its set-up page posted as a
# browser would (the database password left empty, so the server's own is used),
# then the console on it through run.sh -f, taking turns with the web program's
# Generate Pages.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
export BUILD_DIR=${1:?usage: second_game.sh BUILD_DIR}
# shellcheck source=private_state.sh
. "$here/private_state.sh" second web2

"$root/scripts/newgame.sh" "$state/game2" "$state/web2" >"$state/newgame.log" 2>&1 ||
  { cat "$state/newgame.log" >&2; fail "newgame.sh failed"; }
# shellcheck disable=SC1091
. "$state/web2/web.env"
# shellcheck disable=SC1091
. "$state/db/db.env"
# Not the demo's path: browsers keep one log-in per host and path, whatever the port.
[ "$WEB_PATH" = game2 ] || fail "the second game is served under /$WEB_PATH/, not /game2/"
# shellcheck source=setup_page.sh
. "$here/setup_page.sh"
page=$(set_up_game "$WEB_URL" "$WEB_SETUP_CODE_FILE" game_prefix=second \
  from-address=umpire@localhost "email-subject=Second Game" path-to-pages=pages/ \
  "umpire-name=Second Umpire" root-address=umpire@localhost root-pw=second-pw-1)
grep -q "The game has been created." <<<"$page" || { echo "$page" >&2; fail "Done made no game"; }

# From another folder, as the README's recipe runs it.
cd /
"$root/scripts/run.sh" -f "$state/game2/config.xml" generate-pages >"$state/run.log" 2>&1 ||
  { cat "$state/run.log" >&2; fail "run.sh -f ... generate-pages failed"; }
grep -qxF "Game ready: config $state/game2/config.xml, database $DB_NAME on $DB_HOST:$DB_PORT" \
  "$state/run.log" || { cat "$state/run.log" >&2; fail "run.sh did not name the second game"; }
grep -q "game/config.xml" "$state/run.log" && fail "run.sh named the demo game"
[ -s "$state/game2/pages/news00.html" ] || fail "the second game's pages were not written"
[ -e "$state/game" ] && fail "run.sh -f made or touched the demo game"
status=$(curl -ks -o /dev/null -w '%{http_code}' "${WEB_PAGES_URL}news00.html") || true
[ "$status" = 200 ] || fail "the second game's news page answered $status"
echo "run.sh -f ran the console on the second game in its own folder"

# The console as root and the web program as its server's user, in turn: each
# removes what the other wrote before.
# shellcheck source=page_turns.sh
. "$here/page_turns.sh"
take_turns "$state/game2" "$WEB_URL" umpire@localhost second-pw-1 \
  "$root/scripts/run.sh" -f "$state/game2/config.xml" generate-pages
! grep -q "cannot remove" "$WEB_ERROR_LOG" || { cat "$WEB_ERROR_LOG" >&2; fail "the web could not remove a folder"; }
echo "the console and the web program took turns at the pages, leaving nothing behind"
