#!/usr/bin/env bash
# Installs, builds and runs every test. ctest starts a private MariaDB for the run
# and stops it at the end.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
cd "${BUILD_DIR:-$root/build}"
ctest -j"$(nproc)" --output-on-failure "$@"
