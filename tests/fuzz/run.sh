#!/usr/bin/env bash
# Runs every fuzz target for SECONDS seconds each (default 60) in the sanitizer build, keeping
# what it finds in build-asan/tests/fuzz/found/<target>. Usage: tests/fuzz/run.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-60}

scripts/install-deps.sh --sanitizers
cmake --preset asan
cmake --build build-asan --target splitter_fuzz keys_fuzz numbers_fuzz pattern_fuzz sort_job_fuzz

for target in splitter keys numbers pattern sort_job; do
  found=build-asan/tests/fuzz/found/$target
  mkdir -p "$found"
  echo "== $target: $seconds s"
  build-asan/fuzz/${target}_fuzz -max_total_time="$seconds" -max_len=4096 -print_final_stats=1 \
    "$found" "tests/fuzz/corpus/$target"
done
