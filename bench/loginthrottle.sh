#!/usr/bin/env bash
# Times what every posted log-in costs the record of failed log-ins (a check, and a
# failure: the check and the attempt counted) with failures recorded for 10 and
# for 6,000 addresses, the umpire's address held among them; for this build and,
# side by side in alternating rounds, an earlier one. Needs no database. The store
# is made once per build and size, and copied afresh before each round, so every
# round measures the same size.
#
#   bench/loginthrottle.sh                          this build alone
#   BASE_BUILD=/tmp/base/build bench/loginthrottle.sh
#                          also the build in that folder (its sources in the folder
#                          above it), e.g. of an earlier commit made with
#                          git archive COMMIT | tar -x -C /tmp/base; cmake ... --target oxmere
#   BENCH_COUNTS="10 6000" BENCH_ROUNDS=5 BENCH_RUNS=51
#   BENCH_BUILT=1          liboxmere.a is built in BUILD_DIR already
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
out=${BENCH_OUT:-$root/bench/out}
counts=${BENCH_COUNTS:-"10 6000"}
rounds=${BENCH_ROUNDS:-5}
runs=${BENCH_RUNS:-51}
mkdir -p "$out"
if [ "${BENCH_BUILT:-0}" != 1 ]; then
  cmake -S "$root" -B "$build" -G Ninja >/dev/null
  cmake --build "$build" --target oxmere >/dev/null
fi
libs=$(pkg-config --libs libmariadb xerces-c libcrypto libxml-2.0)
compile() {  # name, source root, build folder
  # shellcheck disable=SC2086
  g++ -O2 -std=c++20 -I"$2/src" -o "$out/loginthrottle-$1" "$root/bench/loginthrottle.cc" \
    "$3/liboxmere.a" $libs -ldl
}
builds="this"
compile this "$root" "$build"
if [ -n "${BASE_BUILD:-}" ]; then
  compile base "$(cd "$BASE_BUILD/.." && pwd)" "$BASE_BUILD"
  builds="this base"
fi
scratch=$(mktemp -d "$out/loginthrottle.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
for b in $builds; do
  for n in $counts; do
    mkdir -p "$scratch/$b-$n"
    "$out/loginthrottle-$b" prepare "$scratch/$b-$n" "$n"
  done
done
echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
for ((r = 1; r <= rounds; r++)); do
  for n in $counts; do
    for b in $builds; do
      rm -rf "$scratch/work"
      cp -a "$scratch/$b-$n" "$scratch/work"
      echo "$b $n $("$out/loginthrottle-$b" measure "$scratch/work" "$runs")"
    done
  done
done >"$scratch/rows"
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "| build | addresses | check: median µs | failure: median µs | failure that sweeps: µs |"
echo "|---|---:|---:|---:|---:|"
# The median over the rounds of each round's median.
python3 - "$scratch/rows" <<'EOF'
import statistics, sys
rows = {}
for line in open(sys.argv[1]):
    b, n, check, failure, sweep = line.split()
    rows.setdefault((b, int(n)), []).append((float(check), float(failure), sweep))
for (b, n), got in sorted(rows.items(), key=lambda kv: (kv[0][1], kv[0][0] != "this")):
    sweeps = [float(s) for _, _, s in got if s != "-"]
    print("| %s | %d | %.1f | %.1f | %s |" % (
        b, n, statistics.median(c for c, _, _ in got), statistics.median(f for _, f, _ in got),
        "%.0f" % statistics.median(sweeps) if sweeps else "none"))
EOF
