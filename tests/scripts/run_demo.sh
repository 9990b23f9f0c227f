#!/usr/bin/env bash
# Symptom: a demo game made before the style sheets checked the addresses they
# write kept its old sheets for ever, so a player's javascript: link still reached
# its news pages; the fresh sheets were copied only into a game that had none.
# Runs scripts/run.sh twice on a state folder of its own: it makes and serves the
# demo game, then brings an earlier shipped sheet up to date and leaves one changed
# by hand alone. In between, `scripts/run.sh generate-pages` (as root) and the web
# program's Generate Pages publish the demo in turn, and neither may leave a page
# folder behind that the other cannot remove.
# Symptom: a second game on the host, set up with the demo's pages folder as its
# own, published its news over the demo's. A second game (scripts/newgame.sh) set
# up with the demo's pages folder, and then with its own but its configuration
# edited to name the demo's, leaves the demo's pages untouched; its own publishes.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
export BUILD_DIR=${1:?usage: run_demo.sh BUILD_DIR}
# shellcheck source=private_state.sh
. "$here/private_state.sh" demo web web3

"$root/scripts/run.sh" >"$state/first.log" 2>&1 || { cat "$state/first.log" >&2; fail "run.sh failed"; }
game=$state/game
grep -q "Made the demo game." "$state/first.log" || fail "no demo game was made"
for page in news00.html players.html; do
  [ -s "$game/pages/$page" ] || fail "the demo game has no $page"
done
url=$(sed -n 's/^WEB_URL=//p' "$state/web/web.env")
status=$(curl -ks -o /dev/null -w '%{http_code}' "$url") || true
[ "$status" = 200 ] || fail "the web program answered $status at $url"

# Symptom: `scripts/run.sh dump-killtree > tree.dot` was no DOT file: run.sh's own
# "Game ready: …" line stood before the graph. Its lines go to standard error.
"$root/scripts/run.sh" dump-killtree >"$state/tree.dot" 2>"$state/tree.err" ||
  { cat "$state/tree.err" >&2; fail "run.sh dump-killtree failed"; }
[ "$(head -1 "$state/tree.dot")" = "digraph KillTree {" ] && [ "$(tail -1 "$state/tree.dot")" = "}" ] ||
  { cat "$state/tree.dot" >&2; fail "run.sh dump-killtree wrote more than the graph"; }
grep -q '^"Ann Archer" -> "Ben Baker";$' "$state/tree.dot" || fail "the demo's kill is not in the graph"
grep -q "^Game ready: config $game/config.xml" "$state/tree.err" ||
  { cat "$state/tree.err" >&2; fail "run.sh did not say the game is ready on standard error"; }

# shellcheck source=page_turns.sh
. "$here/page_turns.sh"
read -r umpire_email umpire_pw < <(sed -n 1p "$state/web-logins")
take_turns "$game" "$url" "$umpire_email" "$umpire_pw" "$root/scripts/run.sh" generate-pages

# The second game, beside the demo.
"$root/scripts/newgame.sh" "$state/game3" "$state/web3" >"$state/newgame.log" 2>&1 ||
  { cat "$state/newgame.log" >&2; fail "newgame.sh failed"; }
url3=$(sed -n 's/^WEB_URL=//p' "$state/web3/web.env")
code3=$(sed -n 's/^WEB_SETUP_CODE_FILE=//p' "$state/web3/web.env")
# shellcheck disable=SC1091
. "$state/db/db.env"
demo_pages() { (cd "$game/pages" && find . -type f -print0 | sort -z | xargs -0 sha256sum); }
before=$(demo_pages)
# shellcheck source=setup_page.sh
. "$here/setup_page.sh"
set_up_third() { # PATH-TO-PAGES: Done on the second game's set-up page
  set_up_game "$url3" "$code3" game_prefix=third from-address=third@localhost \
    email-subject=Third "path-to-pages=$1" "umpire-name=Third Umpire" \
    root-address=third@localhost root-pw=third-pw-1
}
refusal="The pages folder $game/pages holds the pages of the game in $game. A game publishes only into a folder of its own"
page=$(set_up_third "$game/pages/")
grep -qF "$refusal" <<<"$page" || { echo "$page" >&2; fail "the set-up took the demo's pages folder"; }
[ ! -e "$state/game3/config.xml" ] || fail "the refused set-up made a game"
page=$(set_up_third pages/)
grep -q "The game has been created." <<<"$page" || { echo "$page" >&2; fail "Done made no game"; }
config3=$state/game3/config.xml
sed -i "s|>pages/</property>|>$game/pages/</property>|" "$config3"
if "$root/scripts/run.sh" -f "$config3" generate-pages >"$state/third.log" 2>&1; then
  fail "the second game published into the demo's pages folder"
fi
grep -qF "$refusal" "$state/third.log" || { cat "$state/third.log" >&2; fail "the refusal was not said"; }
[ "$(demo_pages)" = "$before" ] || fail "the second game changed the demo's pages"
sed -i "s|>$game/pages/</property>|>pages/</property>|" "$config3"
"$root/scripts/run.sh" -f "$config3" generate-pages >"$state/third.log" 2>&1 ||
  { cat "$state/third.log" >&2; fail "the second game's own pages were refused"; }
[ -s "$state/game3/pages/news00.html" ] || fail "the second game's pages were not written"
[ "$(demo_pages)" = "$before" ] || fail "the second game changed the demo's pages"
echo "a second game kept to its own pages folder"

# page.xsl as the repository shipped it before; admin.xsl changed by hand.
printf 'an earlier sheet\n' >"$game/style/page.xsl"
sed -i "s|^[0-9a-f]*  style/page.xsl\$|$(sha256sum <"$game/style/page.xsl" | cut -c1-64)  style/page.xsl|" \
  "$state/shipped.sha256"
echo '<!-- the umpire was here -->' >>"$game/style/admin.xsl"
"$root/scripts/run.sh" >"$state/second.log" 2>&1 || { cat "$state/second.log" >&2; fail "run.sh failed again"; }
cmp -s "$root/demo/style/page.xsl" "$game/style/page.xsl" || fail "the earlier page.xsl was not brought up to date"
grep -q "Brought the game's style/page.xsl up to date" "$state/second.log" || fail "the update was not said"
tail -1 "$game/style/admin.xsl" | grep -q "the umpire was here" || fail "a sheet changed by hand was replaced"
grep -q "style/admin.xsl was changed by hand and is left as it is" "$state/second.log" ||
  fail "the sheet left alone was not said"
grep -q "Made the demo game." "$state/second.log" && fail "a second demo game was made"
echo "run.sh made, served and refreshed the demo game"
