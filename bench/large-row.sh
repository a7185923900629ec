# The large row of bench/run.sh (bench/run.sh large [RECORDS]; see there), which sources this
# file with its measure() and mib().
records=${2:-20000000}
if [[ ! $records =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: bench/run.sh large [RECORDS]" >&2
  exit 2
fi
runs=${RUNS:-3}
memory=256M
fixed_mib=48
build=$root/build-bench
out=$root/bench/out/large-$records

"$root/scripts/install-deps.sh" time
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DDRAVIK_BUILD_TESTS=OFF -DDRAVIK_BUILD_WINDOW=OFF >/dev/null
cmake --build "$build" --target dravik-gen dravik-bench-engine dravik-bench-check dravik-cli >/dev/null
bin=$build/bin

mkdir -p "$out"
csv=$out/records.csv
if [ "$(cat "$out/records" 2>/dev/null)" != "$records" ] || [ "$bin/dravik-gen" -nt "$csv" ]; then
  rm -f "$out/records"
  # The generator writes a fixed-width file beside; this row has no use for it.
  "$bin/dravik-gen" --records "$records" "$csv" "$out/records.txt" > /dev/null
  rm -f "$out/records.txt"
  echo "$records" > "$out/records"
fi

labels=(cli-bounded gnu engine-memory)
declare -A output command
output[cli-bounded]=$out/cli-bounded.csv
command[cli-bounded]=$(printf '%q ' "$bin/dravik-cli" --memory "$memory" -k 4 -k 1 -o "$out/cli-bounded.csv" "$csv")
output[gnu]=$out/gnu.csv
command[gnu]=$(printf '%q ' env LC_ALL=C sort -t, -k4,4 -k1,1 -S "$memory" -T "$out" -o "$out/gnu.csv" "$csv")
output[engine-memory]=$out/engine-memory.csv
command[engine-memory]=$(printf '%q ' "$bin/dravik-bench-engine" CSV "$csv" "$out/engine-memory.csv" 1 4 0 1 0 0 0)

cat "$csv" > /dev/null  # warm the page cache
load=$(cut -d ' ' -f 1-3 /proc/loadavg)
disk_wanted=1
for ((run = 1; run <= runs; run++)); do
  for label in "${labels[@]}"; do measure "$label"; done
done

# ---- checks -------------------------------------------------------------------------------
declare -A check
if cmp -s "${output[cli-bounded]}" "${output[engine-memory]}"; then
  check[cli-bounded]="OK (the bytes of the engine in memory)"
else
  check[cli-bounded]="FAIL (differs from the engine in memory)"
fi
check[engine-memory]=$("$bin/dravik-bench-check" CSV "${output[engine-memory]}" 1 4 0 1 0 0 0 || true)
LC_ALL=C sort -S 1G "$csv" > "$out/sorted-input.csv"
if LC_ALL=C sort -S 1G "${output[gnu]}" | cmp -s - "$out/sorted-input.csv" &&
   LC_ALL=C sort -C -t, -k4,4 -k1,1 "${output[gnu]}"; then
  check[gnu]=OK
else
  check[gnu]="FAIL (not the input in order)"
fi
rm -f "$out/sorted-input.csv"

# ---- report -------------------------------------------------------------------------------
echo
printf 'records %s: CSV %s MiB; %s CPUs; %s; memory %s\n' "$records" \
  "$(mib $(($(stat -c %s "$csv") / 1024)))" "$(nproc)" "$(sort --version | head -n 1)" "$memory"
printf 'best wall time of %d runs (CPU time of that run), largest peak memory and disk taken\n' "$runs"
printf 'load average before the runs: %s\n\n' "$load"
printf '%-40s %8s %7s %10s %10s  %s\n' job "wall s" "CPU s" "peak MiB" "disk MiB" check
describe() {
  case $1 in
    cli-bounded) echo "dravik-cli --memory $memory" ;;
    gnu) echo "GNU sort -S $memory, default threads" ;;
    engine-memory) echo "dravik engine in memory (no budget)" ;;
  esac
}
failed=0
for label in "${labels[@]}"; do
  printf '%-40s %8s %7s %10s %10s  %s\n' "$(describe "$label")" "${best[$label]}" "${cpu[$label]}" \
    "$(mib "${peak[$label]}")" "$(mib $((disk[$label] / 1024)))" "${check[$label]}"
  case ${check[$label]} in OK*) ;; *) failed=1 ;; esac
done
echo
ratio=$(awk -v a="${best[cli-bounded]}" -v b="${best[gnu]}" 'BEGIN { printf "%.2f", a / b }')
limit=$(( (256 + fixed_mib) * 1024 ))
printf '%-60s %7s  %-9s %s\n' ratio value target result
printf '%-60s %7s  %-9s %s\n' "dravik-cli --memory $memory / GNU sort -S $memory, time" "$ratio" "<= 0.5" \
  "$(awk -v r="$ratio" 'BEGIN { print (r <= 0.5 ? "met" : "MISSED") }')"
printf '%-60s %7s  %-9s %s\n' "dravik-cli --memory $memory, peak memory (MiB)" "$(mib "${peak[cli-bounded]}")" \
  "<= $((256 + fixed_mib))" "$([ "${peak[cli-bounded]}" -le "$limit" ] && echo met || echo MISSED)"
return $failed
