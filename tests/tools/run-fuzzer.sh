#!/usr/bin/env bash
# run-fuzzer.sh <fuzzer> <corpus dir> <seconds> [seed dir]
# Runs a libFuzzer target for a bounded time; a finding fails the test and leaves the crash input
# beside the corpus. Prints the number of executions so the figure can be reported.
set -euo pipefail
fuzzer=$1; corpus=$2; seconds=$3; seeds=${4:-}
mkdir -p "$corpus" "$corpus.crashes"
args=("$corpus")
[ -n "$seeds" ] && [ -d "$seeds" ] && args+=("$seeds")
log=$(mktemp); trap 'rm -f "$log"' EXIT
if "$fuzzer" -max_total_time="$seconds" -print_final_stats=1 -rss_limit_mb=2048 \
     -artifact_prefix="$corpus.crashes/" "${args[@]}" >"$log" 2>&1; then
  grep -E '^stat::number_of_executed_units|^Done ' "$log" || true
else
  tail -n 80 "$log"; exit 1
fi
