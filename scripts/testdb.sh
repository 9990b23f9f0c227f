#!/usr/bin/env bash
# The test run's MariaDB: a fresh server for every run, removed when it stops.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
case "${1:-}" in
  start)
    # A server left by an earlier run must be stopped before its folder goes, or it
    # runs on with no folder and nothing can stop it any more.
    if [ -d "${2:?}" ]; then "$here/localdb.sh" stop "$2" >/dev/null; fi
    rm -rf "$2"
    "$here/localdb.sh" start "$2" vantrel_test ;;
  stop) "$here/localdb.sh" stop "${2:?}"; rm -rf "$2/data" ;;
  *) echo "usage: testdb.sh start|stop DIR" >&2; exit 2 ;;
esac
