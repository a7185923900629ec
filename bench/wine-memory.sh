#!/usr/bin/env bash
# Peak memory of dravik-cli.exe under Wine with --memory 64M: on the bench's file of RECORDS
# records (5,000,000 by default, sorted through scratch files) and on one of 10,000 (sorted in
# memory), and the difference against its target, 64 MiB and the fixed amount of 48 MiB.
#
#   bench/wine-memory.sh [RECORDS]
#
# The peak is the process's own high-water mark of resident memory (VmHWM in /proc/PID/status
# of the Windows program's process, which Wine runs as a Linux process of that name), read
# every 20 ms while it runs; Wine's own server and services are other processes. Builds an
# optimised dravik-cli.exe into build-windows-bench/ first.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
records=${1:-5000000}
fixed_mib=48
build=$root/build-windows-bench
out=$root/bench/out/wine
export WINEPREFIX=$root/build-windows/wine WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=

"$root/scripts/install-deps.sh" --windows
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O3 -DNDEBUG" \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" >/dev/null
cmake --build "$build" -j "${DRAVIK_JOBS:-$(nproc)}" --target dravik-cli >/dev/null
cmake -S "$root" -B "$root/build-bench" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DDRAVIK_BUILD_TESTS=OFF -DDRAVIK_BUILD_WINDOW=OFF >/dev/null
cmake --build "$root/build-bench" --target dravik-gen dravik-cli >/dev/null

mkdir -p "$out" "$WINEPREFIX"
for count in 10000 "$records"; do
  if [ ! -s "$out/$count.csv" ]; then
    "$root/build-bench/bin/dravik-gen" --records "$count" "$out/$count.csv" "$out/$count.txt" > /dev/null
    rm -f "$out/$count.txt"
  fi
done
wineserver -p </dev/null >/dev/null 2>&1 || true
timeout 120 wineboot </dev/null >/dev/null 2>&1
trap 'wineserver -k </dev/null >/dev/null 2>&1 || true' EXIT

# Runs dravik-cli.exe on $1 and prints its peak resident memory in KiB and its wall time.
peak_of() {
  local input=$1 pid hwm=0 now start
  rm -f "$out/sorted.csv"
  start=$(date +%s.%N)
  wine "$build/bin/dravik-cli.exe" --memory 64M -k 4 -k 1 -o "$out/sorted.csv" "$input" &
  local launcher=$!
  while kill -0 "$launcher" 2>/dev/null; do
    # The output's name picks out this run among other programs under Wine.
    for pid in $(pgrep -f "dravik-cli\\.exe.*$(basename "$out")/sorted\\.csv" || true); do
      now=$(awk '/^VmHWM:/ { print $2 }' "/proc/$pid/status" 2>/dev/null || echo 0)
      if [ "${now:-0}" -gt "$hwm" ]; then hwm=$now; fi
    done
    sleep 0.02
  done
  wait "$launcher"
  echo "$hwm $(awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN { printf "%.2f", e - s }')"
}

read -r small small_time < <(peak_of "$out/10000.csv")
read -r large large_time < <(peak_of "$out/$records.csv")
# The same bytes as the Linux program's sort in memory.
"$root/build-bench/bin/dravik-cli" -k 4 -k 1 -o "$out/linux.csv" "$out/$records.csv"
if cmp -s "$out/sorted.csv" "$out/linux.csv"; then same="the bytes of dravik-cli on Linux in memory"; else same="DIFFERS from dravik-cli on Linux"; fi
rm -f "$out/linux.csv"
mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
echo
printf 'dravik-cli.exe --memory 64M under Wine (%s)\n' "$(wine --version 2>/dev/null || echo wine)"
printf '%-36s %10s %8s\n' input "peak MiB" "wall s"
printf '%-36s %10s %8s\n' "10,000 records ($(mib $(($(stat -L -c %s "$out/10000.csv") / 1024))) MiB)" "$(mib "$small")" "$small_time"
printf '%-36s %10s %8s\n' "$records records ($(mib $(($(stat -L -c %s "$out/$records.csv") / 1024))) MiB)" "$(mib "$large")" "$large_time"
above=$((large - small))
limit=$(((64 + fixed_mib) * 1024))
printf '\noutput: %s\n' "$same"
printf 'peak above the small run: %s MiB, target <= %s MiB: %s\n' "$(mib "$above")" "$((64 + fixed_mib))" \
  "$([ "$above" -le "$limit" ] && echo met || echo MISSED)"
[[ $same == the* ]]
