#!/usr/bin/env bash
# A benchmark at a small size, as the test run has it: it must run from what the
# build made and print every row of its table. Its figures are not judged here
# (speed is the benchmark's to report, not a test's): only that each measure ran.
#
#   bench_small.sh run|web|formmarks BUILD_DIR OUT_DIR
set -euo pipefail
which=${1:?usage: bench_small.sh run|web|formmarks BUILD_DIR OUT_DIR}
root=$(cd "$(dirname "$0")/../.." && pwd)
export BUILD_DIR=${2:?} BENCH_OUT=${3:?} BENCH_BUILT=1 BENCH_SIZES=100 BENCH_RUNS=1
export BENCH_CLIENTS=2 BENCH_SECONDS=2
export BENCH_MARKS="10 1000" BENCH_ROUNDS=1 BENCH_POSTS=2
log=$BENCH_OUT/$which.log
mkdir -p "$BENCH_OUT"
status=0
"$root/bench/$which.sh" >"$log" 2>&1 || status=$?
cat "$log"
[ "$status" -eq 0 ] || { echo "bench_small: bench/$which.sh failed (status $status)"; exit 1; }

rows=()
case "$which" in
  run)
    rows=("dump-state" "update-state" "generate-mail" "dump-killtree" "generate-pages (K=[0-9]*)"
          "generate-pages serial (K=1)" "engine: state build" "floor: table read" "floor: xsltproc") ;;
  web)
    rows=("command list" "minimal CGI" "minimal CGI, our libraries" "picker floor"
          "picker floor: start" "picker floor: connect" "picker floor: log-in"
          "picker floor: rows read" "web dump-state"
          "console dump-state" "update-state cycle" "command list, one address")
    for command in add-event add-event-with-report edit-event add-participant \
      change-participant-pseudonym add-report edit-report edit-assassin add-pseudonym \
      edit-pseudonym add-assassin set-password; do
      rows+=("listing $command")
    done
    # Every request of the load runs answered as it must (the run from one address
    # shows the server's cap: its refused connections are its point).
    for load in "minimal CGI" "command list"; do
      grep -q "^bench: N=100 load on the $load: .* errors=0 " "$log" ||
        { echo "bench_small: the load run on the $load had errors, or did not run"; exit 1; }
    done ;;
  formmarks)
    for marks in 10 1000; do
      grep -q "^| this | $marks | [0-9]" "$log" ||
        { echo "bench_small: no row for a post with $marks marks listed"; exit 1; }
    done
    grep -q "^this: a post that sweeps 1000 live marks: [0-9]" "$log" ||
      { echo "bench_small: no figure for a post that sweeps"; exit 1; }
    echo "bench_small: bench/formmarks.sh ran with 10 and 1000 marks listed"
    exit 0 ;;
  *) echo "usage: bench_small.sh run|web|formmarks BUILD_DIR OUT_DIR" >&2; exit 2 ;;
esac
for row in "${rows[@]}"; do
  grep -q "^| $row | 100 | [0-9]" "$log" || { echo "bench_small: no row for \"$row\" at N=100"; exit 1; }
done
echo "bench_small: bench/$which.sh ran at N=100 and printed all ${#rows[@]} rows"
