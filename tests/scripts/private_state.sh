# Sourced by the test scripts that run the project's own scripts as a user would,
# on a state folder of their own: `. private_state.sh NAME WEB...` (with `root` set)
# makes the folder (/tmp/vantrel-NAME.*, VANTREL_STATE), and at exit stops the web
# servers in "$state/WEB" and the private database, and removes the folder. The
# folder is open to the web server's user, as .state/ is.
state=$(mktemp -d "/tmp/vantrel-$1.XXXXXX")
export VANTREL_STATE=$state
chmod 755 "$state"
private_webs=("${@:2}")
cleanup() {
  local web
  for web in "${private_webs[@]}"; do
    "$root/scripts/localweb.sh" stop "$state/$web" >/dev/null 2>&1 || true
  done
  "$root/scripts/localdb.sh" stop "$state/db" >/dev/null 2>&1 || true
  rm -rf "$state"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
