#!/usr/bin/env bash
# The test run's MariaDB: a fresh server for every run, removed when it stops.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
case "${1:-}" in
  start) rm -rf "${2:?}"; "$here/localdb.sh" start "$2" vantrel_test ;;
  stop) "$here/localdb.sh" stop "${2:?}"; rm -rf "$2/data" ;;
  *) echo "usage: testdb.sh start|stop DIR" >&2; exit 2 ;;
esac
