#!/usr/bin/env bash
# Times the proposed fixes of bench/fixes/*.patch: copies the source tree to
# bench/out/fixed-src, applies every patch there (the branch's own files stay
# untouched) and runs bench/run.sh on that copy, reusing the games already loaded.
# The table goes to bench/out/table-fixed.md. Same variables as bench/run.sh.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
copy=$root/bench/out/fixed-src
mkdir -p "$copy"
rm -rf "$copy/src" "$copy/tests" "$copy/demo"
cp -r "$root/src" "$root/tests" "$root/scripts" "$root/demo" "$root/CMakeLists.txt" "$copy/"
[ -d "$root/support" ] && cp -r "$root/support" "$copy/"
for p in "$root"/bench/fixes/*.patch; do
  [ -e "$p" ] || continue  # none proposed at the moment
  patch -s -p1 -d "$copy" <"$p"
done
BENCH_SRC=$copy BENCH_TAG=fixed BENCH_REUSE=${BENCH_REUSE:-1} exec "$root/bench/run.sh"
