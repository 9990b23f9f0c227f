#!/usr/bin/env bash
# Installs, builds and runs every test. ctest starts a private MariaDB for the run
# and stops it at the end; the browser tests start private Apache servers.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
cd "${BUILD_DIR:-$root/build}"
status=0
ctest -j"$(nproc)" --output-on-failure "$@" || status=$?
# ctest shows no output of a skipped test: repeat why browser tests were skipped.
log=Testing/Temporary/LastTest.log
if [ -f "$log" ] && grep -q '^!!! BROWSER TESTS SKIPPED' "$log"; then
  grep '^!!!' "$log" | awk '!seen[$0]++' >&2
fi
exit "$status"
