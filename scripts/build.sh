#!/usr/bin/env bash
# Configures and builds into build/ (or $BUILD_DIR): everything, tests included, or
# only the targets named (scripts/build.sh vantrel umpire).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" -G Ninja >/dev/null
if [ $# -gt 0 ]; then
  cmake --build "$build" --target "$@"
else
  cmake --build "$build"
fi
