#!/usr/bin/env bash
# Sorts a sparse input of more than 2 GiB whose records lie beyond offset 2^31, and checks the
# result. Needs about 2.3 GiB of free disk for the output.   Usage: bench/large.sh [FOLDER]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
folder=${1:-$root/bench/out}
mkdir -p "$folder"
"$root/scripts/install-deps.sh" time
cmake -S "$root" -B "$root/build-bench" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DDRAVIK_BUILD_TESTS=OFF -DDRAVIK_BUILD_WINDOW=OFF >/dev/null
cmake --build "$root/build-bench" --target dravik-bench-large
/usr/bin/time -f 'wall %e s, peak memory %M KB' "$root/build-bench/bin/dravik-bench-large" "$folder"
