#!/usr/bin/env bash
# Symptom: starting the test server over a running one deleted its folder and left
# the old server running with nothing that could stop it (ctest --repeat).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
testdb=$here/../../scripts/testdb.sh
top=$(mktemp -d /tmp/vantrel-restart.XXXXXX)
dir=$top/db
old=
cleanup() {
  "$testdb" stop "$dir" >/dev/null 2>&1 || true
  if [ -n "$old" ] && kill -0 "$old" 2>/dev/null; then kill "$old" || true; fi
  rm -rf "$top"
}
trap cleanup EXIT

"$testdb" start "$dir" >/dev/null
old=$(cat "$dir/mariadbd.pid")
"$testdb" start "$dir" >/dev/null
new=$(cat "$dir/mariadbd.pid")

# Running, not merely a zombie waiting for its parent to collect it.
running() { [ -r "/proc/$1/stat" ] && ! grep -q '^[0-9]* ([^)]*) Z' "/proc/$1/stat"; }
# A killed server can take a moment to be reaped on a loaded machine.
for _ in $(seq 1 100); do running "$old" || break; sleep 0.1; done

fail=0
if running "$old"; then
  echo "FAIL: the first server ($old) still runs after the second start" >&2
  fail=1
fi
if [ "$new" = "$old" ] || ! running "$new"; then
  echo "FAIL: no new server runs after the second start" >&2
  fail=1
fi
exit $fail
