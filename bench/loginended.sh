#!/usr/bin/env bash
# Times the check every logged-in request makes (was its token ended by a log-out?)
# against the number of log-ins ended within the eight hours a token lives: the
# folder of one file per ended token that the program keeps, beside the list of
# one line per token that an earlier version kept. Needs no database.
#
#   bench/loginended.sh                 0, 1,000 and 30,000 ended log-ins
#   BENCH_COUNTS="0 100000" bench/loginended.sh
#   BENCH_BUILT=1                       liboxmere.a is built in BUILD_DIR already
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
out=${BENCH_OUT:-$root/bench/out}
counts=${BENCH_COUNTS:-"0 1000 30000"}
mkdir -p "$out"
if [ "${BENCH_BUILT:-0}" != 1 ]; then
  cmake -S "$root" -B "$build" -G Ninja >/dev/null
  cmake --build "$build" --target oxmere >/dev/null
fi
# shellcheck disable=SC2046
g++ -O2 -std=c++20 -I"$root/src" -o "$out/loginended" "$root/bench/loginended.cc" \
  "$build/liboxmere.a" $(pkg-config --libs libmariadb xerces-c libcrypto libxml-2.0) -ldl
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# shellcheck disable=SC2086
"$out/loginended" "$scratch" $counts
