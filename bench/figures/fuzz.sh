#!/usr/bin/env bash
# fuzz.sh [SECONDS]   (default 600)
# Runs every fuzz target of build/fuzz for SECONDS each, from the corpus the test command has
# grown, and prints executions and findings per target. The test command runs the same targets
# for LNT_FUZZ_SECONDS (20) each; its ctest output carries the same two figures.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:-600}
tree="$root/build/fuzz"
[ -f "$tree/CTestTestfile.cmake" ] || { echo "build the fuzz tree first: scripts/build.sh fuzz" >&2; exit 1; }
# ctest knows each target's command line: run-fuzzer.sh FUZZER CORPUS SECONDS [SEEDS]
mapfile -t cmds < <(ctest --test-dir "$tree" -N -V -L fuzz | sed -n 's/^[0-9]*: Test command: //p')
[ ${#cmds[@]} -gt 0 ] || { echo "no fuzz targets in $tree" >&2; exit 1; }
status=0
printf '%-28s %14s %10s %s\n' target executions "exec/s" findings
for c in "${cmds[@]}"; do
  mapfile -t argv < <(xargs -n1 printf '%s\n' <<<"$c")  # ctest quotes each word
  argv[3]=$seconds
  name=$(basename "${argv[1]}")
  before=$(ls "${argv[2]}.crashes" 2>/dev/null | wc -l)
  out=$("${argv[@]}" 2>&1); rc=$?
  after=$(ls "${argv[2]}.crashes" 2>/dev/null | wc -l)
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' <<<"$out" | tail -n1)
  [ $rc -eq 0 ] || status=1
  printf '%-28s %14s %10s %s\n' "$name" "${execs:-?}" "$(( ${execs:-0} / seconds ))" \
    "$([ $rc -eq 0 ] && echo none || echo "$((after - before)) in ${argv[2]}.crashes")"
done
exit $status
