#!/usr/bin/env bash
# Benchmark of the dravik sort engine and of dravik-cli against GNU sort and against the floor.
#
#   bench/run.sh [RECORDS | adversary]...   (default: 1000000 5000000 adversary; RUNS=5 for 5 runs)
#
# For each RECORDS in turn: builds a Release build into build-bench/, generates (seeded, reused
# while RECORDS and the generator stay the same) a code page 932 CSV file and a fixed-width file
# of the same records into bench/out/RECORDS/, then runs side by side, each job $RUNS (3) times in
# turn with a warm page cache:
#   - the floor: a copy of each input file made durable (cp, then sync of the copy), the least a
#     sort of a file that fits in memory can take
#   - the engine driver on the CSV file, keys field 4 then field 1, on every processor; the same
#     on one thread (for its memory), and on two processors (taskset -c 0,1)
#   - LC_ALL=C sort -t, -k4,4 -k1,1 --parallel=1 -S 1G, and the same with GNU sort's default threads
#   - the engine driver on the fixed-width file, keys the byte ranges of the same two fields,
#     and GNU sort on the same byte ranges (one thread and default threads)
#   - GNU sort --parallel=1 on two processors (taskset -c 0,1), for both files
#   - dravik-cli through a pattern file, for both files (once dravik-cli is built)
#   - the engine driver on the CSV file with one key: the amount as text and as a number, the
#     birth date as text and as a date, the half-width name as text, folded (width, kana,
#     case), with equal keys in file order and with duplicates removed, the reading (katakana)
#     as text and in kana order; on the fixed-width file the address as text and in natural
#     order; and with the keys of the first job on a UTF-8 copy of the CSV file
# "adversary" runs, on ADVERSARY_RECORDS (200000) records of distinct keys made by
# dravik-adversary into bench/out/adversary-N/, the engine on one thread and on every processor
# and GNU sort on one thread, each on the keys arranged against the engine's ordering and on the
# same keys in random order.
# Prints the best wall time (with the CPU time of that run), that time as a multiple of the
# floor of the job's input, and the largest peak resident memory of each job (/usr/bin/time);
# the ratios against the targets: with the final flush included, the engine on every processor
# at most 2 x the floor from 5,000,000 records on and 2.5 x below; the engine on one thread at
# most 0.12 x GNU sort on one thread; UTF-8 input at most 1.2 x the code page 932 job; peak
# memory at most the input's size + 12 bytes a record + 16 MiB; the adversarial keys at most
# 3 x the random ones; natural and kana order at most 1.5 x a text key, equal keys in file
# order and duplicates removed at most 1.1 x the plain job; and the earlier ones (engine/GNU one thread <= 0.2, engine/GNU default
# threads <= 0.5, engine/GNU one thread on two processors <= 0.4 without the flush from
# 5,000,000 records on, peak memory engine/engine on one thread <= 1.1 and engine/GNU < 1).
# Checks that every output is a permutation of its input and that dravik's outputs are in key
# order (the jobs with equal keys in file order and with duplicates removed: byte for byte GNU
# sort -s, and -s -u), and removes each output once it is checked. Exits 1 when a job or a check fails.
#
#   bench/run.sh large [RECORDS]  (RECORDS defaults to 20000000, a CSV file of about 2 GB)
#
# The large row: a file larger than the memory it may use. dravik-cli --memory 256M (through
# scratch files in the output's folder) against GNU sort -S 256M with its default threads on the
# same file in the same runs, beside the engine in memory, whose output the bounded job must
# give byte for byte. Prints wall time, CPU time and peak memory, the disk space the scratch
# files took at most (sampled), the ratio against its target (dravik/GNU <= 0.5) and whether
# the peak stays within 256 MiB and the fixed amount of 48 MiB. Needs about 11 GB of free disk.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)

# Runs the job `label` (command[label], writing output[label]) once under /usr/bin/time and keeps
# its best wall time with that run's CPU time and standard error, and its largest peak memory;
# with disk=1 also the most the file system of $out grew while it ran (sampled).
declare -A best cpu peak phases disk
measure() {
  local label=$1 seconds kib user system baseline grown=0 job
  rm -f "${output[$label]}"
  # Write back what earlier jobs left dirty, so that no job pays for another one's output.
  sync
  baseline=$(df -B1 --output=used "$out" | tail -n 1)
  eval "/usr/bin/time -f '%e %M %U %S' -o $(printf %q "$out/time") ${command[$label]}" 2> "$out/stderr" &
  job=$!
  if [ "${disk_wanted:-0}" = 1 ]; then
    local now
    while kill -0 "$job" 2>/dev/null; do
      now=$(df -B1 --output=used "$out" | tail -n 1)
      if [ $((now - baseline)) -gt "$grown" ]; then grown=$((now - baseline)); fi
      sleep 0.1
    done
  fi
  if ! wait "$job"; then
    echo "FAIL: $label: ${command[$label]}" >&2
    cat "$out/stderr" "$out/time" >&2
    exit 1
  fi
  read -r seconds kib user system < <(tail -n 1 "$out/time")
  if [ -z "${best[$label]:-}" ] || awk -v a="$seconds" -v b="${best[$label]}" 'BEGIN { exit !(a < b) }'; then
    best[$label]=$seconds
    cpu[$label]=$(awk -v u="$user" -v s="$system" 'BEGIN { printf "%.2f", u + s }')
    phases[$label]=$(cat "$out/stderr")
  fi
  if [ "$kib" -gt "${peak[$label]:-0}" ]; then peak[$label]=$kib; fi
  if [ "$grown" -gt "${disk[$label]:-0}" ]; then disk[$label]=$grown; fi
}
mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }

if [ "${1:-}" = large ]; then
  source "$root/bench/large-row.sh"
  exit $?
fi
if [ $# -ne 1 ]; then
  [ $# -gt 0 ] || set -- 1000000 5000000 adversary
  status=0
  for records in "$@"; do
    "$0" "$records" || status=1
  done
  exit $status
fi
adversary=0
if [ "$1" = adversary ]; then
  adversary=1
  records=${ADVERSARY_RECORDS:-200000}
  out=$root/bench/out/adversary-$records
else
  records=$1
  out=$root/bench/out/$records
fi
if [[ ! $records =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: bench/run.sh [RECORDS | adversary]..." >&2
  exit 2
fi
build=$root/build-bench
runs=${RUNS:-3}
if [[ ! $runs =~ ^[1-9][0-9]*$ ]]; then
  echo "bench/run.sh: RUNS must be a positive whole number" >&2
  exit 2
fi

"$root/scripts/install-deps.sh" time

# ---- build --------------------------------------------------------------------------------
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DDRAVIK_BUILD_TESTS=OFF -DDRAVIK_BUILD_WINDOW=OFF >/dev/null
targets=(dravik-gen dravik-adversary dravik-bench-engine dravik-bench-check)
have_cli=0
if ninja -C "$build" -t targets all | grep -q '^dravik-cli: '; then
  targets+=(dravik-cli)
  have_cli=1
fi
cmake --build "$build" --target "${targets[@]}" >/dev/null
bin=$build/bin

# ---- jobs ---------------------------------------------------------------------------------
# One entry per job, in the order of the report: label, input, output file, command.
mkdir -p "$out"
labels=()
declare -A input output command floor_of
job() {  # label input output command...
  labels+=("$1")
  input[$1]=$2
  output[$1]=$3
  command[$1]=$(printf '%q ' "${@:4}")
}
# The floor of a file: a copy of it on the same disk, synced. Every other job on the file is
# shown beside it.
floor_job() {  # label input
  job "$1" "$2" "$out/$1.copy" sh -c 'cp "$1" "$2" && sync "$2"' floor "$2" "$out/$1.copy"
  floor_of[$2]=$1
}
engine=$bin/dravik-bench-engine

if [ $adversary -eq 1 ]; then
  adversarial=$out/adversarial.csv
  random=$out/random.csv
  if [ "$(cat "$out/records" 2>/dev/null)" != "$records" ] || [ "$bin/dravik-adversary" -nt "$adversarial" ]; then
    rm -f "$out/records"
    echo "dravik-adversary: playing against the ordering of $records keys (quadratic, once)"
    "$bin/dravik-adversary" --records "$records" "$adversarial" "$random"
    echo "$records" > "$out/records"
  fi
  floor_job floor-adv "$adversarial"
  floor_job floor-rnd "$random"
  for kind in adv rnd; do
    file=$adversarial
    [ $kind = adv ] || file=$random
    job engine1-$kind "$file" "$out/engine1.$kind" "$engine" CSV "$file" "$out/engine1.$kind" 1 1 0 0 0 0 0 threads=1
    job engine-$kind "$file" "$out/engine.$kind" "$engine" CSV "$file" "$out/engine.$kind" 1 1 0 0 0 0 0
    job gnu1-$kind "$file" "$out/gnu1.$kind" env LC_ALL=C sort -t, -k1,1 --parallel=1 -S 1G -o "$out/gnu1.$kind" "$file"
  done
else
  csv=$out/records.csv
  text=$out/records.txt
  if [ "$(cat "$out/records" 2>/dev/null)" != "$records" ] || [ "$bin/dravik-gen" -nt "$csv" ] ||
     [ ! -s "$out/layout" ]; then
    rm -f "$out/records"
    "$bin/dravik-gen" --records "$records" "$csv" "$text" > "$out/layout"
    echo "$records" > "$out/records"
  fi
  utf8=$out/records.utf8.csv
  if [ ! -s "$utf8" ] || [ "$csv" -nt "$utf8" ]; then
    iconv -f CP932 -t UTF-8 "$csv" > "$utf8"
  fi
  # "field F pos P len L" lines of the fixed-width layout.
  field_range() { awk -v f="$1" '$1 == "field" && $2 == f { print $4, $6 }' "$out/layout"; }
  read -r name_pos name_len < <(field_range 4)
  read -r number_pos number_len < <(field_range 1)
  read -r address_pos address_len < <(field_range 7)
  name_end=$((name_pos + name_len - 1))
  number_end=$((number_pos + number_len - 1))

  # Pattern files for dravik-cli: code page 932 (the paths are ASCII), CR LF line ends.
  key_row() { printf '%6s,%6s,00,' "$1" "$2"; }
  write_pattern() {  # file type-index input output row0 row1 row2
    printf '%s\r\n' "READFILE=$3" "READFILETYPE=$2" "RECORDLENGTH=100" "HYOUDAI=0" \
      "ITEM000=$5" "ITEM001=$6" "ITEM002=$7" "WRITEFILE=$4" "[WRITEPATTERN]" > "$1"
  }
  write_pattern "$out/csv.ptn" 1 "$csv" "$out/cli.csv" "$(key_row 4 '')" "$(key_row 1 '')" "$(key_row '' '')"
  write_pattern "$out/text.ptn" 0 "$text" "$out/cli.txt" "$(key_row "$name_pos" "$name_len")" \
    "$(key_row "$number_pos" "$number_len")" "$(key_row '' '')"

  # Byte positions in the C locale are characters, and \001 never occurs, so for GNU sort the
  # whole fixed-width line is field 1.
  gnu_csv_keys=(-t, -k4,4 -k1,1)
  gnu_text_keys=(-t $'\001' "-k1.$name_pos,1.$name_end" "-k1.$number_pos,1.$number_end")
  two_cores=(taskset -c 0,1)
  csv_keys=(1 4 0 1 0 0 0)
  text_keys=(1 "$name_pos" "$name_len" "$number_pos" "$number_len" 0 0)
  # The same jobs on both files: type, file, engine TYPE, output extension, keys of each.
  for type in csv text; do
    if [ $type = csv ]; then
      file=$csv TYPE=CSV ext=csv keys=("${csv_keys[@]}") gnu_keys=("${gnu_csv_keys[@]}")
    else
      file=$text TYPE=TEXT ext=txt keys=("${text_keys[@]}") gnu_keys=("${gnu_text_keys[@]}")
    fi
    floor_job floor-$type "$file"
    job engine-$type "$file" "$out/engine.$ext" "$engine" $TYPE "$file" "$out/engine.$ext" "${keys[@]}"
    job engine1-$type "$file" "$out/engine1.$ext" "$engine" $TYPE "$file" "$out/engine1.$ext" "${keys[@]}" threads=1
    job engine2c-$type "$file" "$out/engine2c.$ext" "${two_cores[@]}" "$engine" $TYPE "$file" \
      "$out/engine2c.$ext" "${keys[@]}"
    job gnu1-$type "$file" "$out/gnu1.$ext" env LC_ALL=C sort "${gnu_keys[@]}" --parallel=1 -S 1G \
      -o "$out/gnu1.$ext" "$file"
    job gnu1c2-$type "$file" "$out/gnu1c2.$ext" "${two_cores[@]}" env LC_ALL=C sort "${gnu_keys[@]}" --parallel=1 \
      -S 1G -o "$out/gnu1c2.$ext" "$file"
    job gnuN-$type "$file" "$out/gnuN.$ext" env LC_ALL=C sort "${gnu_keys[@]}" -S 1G -o "$out/gnuN.$ext" "$file"
  done
  # One key on one field, as text and typed (fields: 4 half-width name, 5 birth date, 6 amount).
  engine_one_key() {  # label field option...
    job "$1" "$csv" "$out/$1" "$engine" CSV "$csv" "$out/$1" 1 "$2" 0 0 0 0 0 "${@:3}"
  }
  engine_one_key amount-text-csv 6
  engine_one_key amount-number-csv 6 number=1
  engine_one_key date-text-csv 5
  engine_one_key date-date-csv 5 date=1
  engine_one_key name-text-csv 4
  engine_one_key name-folded-csv 4 folds=1,7
  engine_one_key name-stable-csv 4 stable
  engine_one_key name-unique-csv 4 unique
  engine_one_key reading-text-csv 3
  engine_one_key reading-kana-csv 3 kana=1
  # The address in the fixed-width file, where it is no quoted field: as text and in natural
  # order.
  engine_one_range() {  # label option...
    job "$1" "$text" "$out/$1" "$engine" TEXT "$text" "$out/$1" 1 "$address_pos" "$address_len" 0 0 0 0 "${@:2}"
  }
  engine_one_range address-text-text
  engine_one_range address-natural-text natural=1
  floor_job floor-utf8 "$utf8"
  job engine-utf8 "$utf8" "$out/engine.utf8.csv" "$engine" CSV "$utf8" "$out/engine.utf8.csv" "${csv_keys[@]}" utf8
  if [ $have_cli -eq 1 ]; then
    job cli-csv "$csv" "$out/cli.csv" "$bin/dravik-cli" "$out/csv.ptn"
    job cli-text "$text" "$out/cli.txt" "$bin/dravik-cli" "$out/text.ptn"
  fi
fi

for label in "${labels[@]}"; do cat "${input[$label]}" > /dev/null; done  # warm the page cache
load=$(cut -d ' ' -f 1-3 /proc/loadavg)
for ((run = 1; run <= runs; run++)); do
  for label in "${labels[@]}"; do measure "$label"; done
done
load_after=$(cut -d ' ' -f 1-3 /proc/loadavg)

# ---- checks -------------------------------------------------------------------------------
declare -A check sorted_input cli_differs
gnu_in_order() { LC_ALL=C sort -s -C "$@" && echo OK || echo "FAIL (not in order)"; }
for label in "${labels[@]}"; do
  file=${input[$label]}
  if [ -z "${sorted_input[$file]:-}" ]; then
    sorted_input[$file]=$out/sorted-input.$(basename "$file")
    LC_ALL=C sort -S 1G "$file" > "${sorted_input[$file]}"
  fi
done
check_output() {
  local label=$1 file order
  file=${output[$label]}
  if [[ $label == floor-* ]]; then
    cmp -s "$file" "${input[$label]}" && check[$label]=OK || check[$label]="FAIL (not a copy of the input)"
    return
  fi
  # Half-width katakana and spaces compare in code page 932's bytes as in UTF-16.
  local same_as=()
  case $label in
    name-stable-csv) same_as=(-s -t, -k4,4) ;;
    name-unique-csv) same_as=(-s -u -t, -k4,4) ;;
  esac
  if [ ${#same_as[@]} -gt 0 ]; then
    if LC_ALL=C sort -S 1G "${same_as[@]}" "${input[$label]}" | cmp -s - "$file"; then
      check[$label]=OK
    else
      check[$label]="FAIL (differs from GNU sort ${same_as[*]})"
    fi
    return
  fi
  if ! LC_ALL=C sort -S 1G "$file" | cmp -s - "${sorted_input[${input[$label]}]}"; then
    check[$label]="FAIL (not a permutation of the input)"
    return
  fi
  case $label in
    engine*-adv | engine*-rnd) order=$("$bin/dravik-bench-check" CSV "$file" 1 1 0 0 0 0 0 || true) ;;
    gnu1-adv | gnu1-rnd) order=$(gnu_in_order -t, -k1,1 "$file") ;;
    engine-csv | engine1-csv | engine2c-csv | cli-csv) order=$("$bin/dravik-bench-check" CSV "$file" 1 4 0 1 0 0 0 || true) ;;
    # Amounts are plain digits and birth dates YYYY/MM/DD, so GNU sort checks their order; -s
    # leaves records with equal keys in any order. UTF-8 in byte order is UTF-16 order for
    # characters below U+10000, the only ones the records hold.
    amount-text-csv) order=$(gnu_in_order -t, -k6,6 "$file") ;;
    amount-number-csv) order=$(gnu_in_order -t, -k6,6n "$file") ;;
    date-*-csv) order=$(gnu_in_order -t, -k5,5 "$file") ;;
    name-text-csv) order=$("$bin/dravik-bench-check" CSV "$file" 1 4 0 0 0 0 0 || true) ;;
    name-folded-csv) order=$("$bin/dravik-bench-check" CSV "$file" 1 4 0 0 0 0 0 folds=7 || true) ;;
    reading-text-csv) order=$("$bin/dravik-bench-check" CSV "$file" 1 3 0 0 0 0 0 || true) ;;
    reading-kana-csv) order=$("$bin/dravik-bench-check" CSV "$file" 1 3 0 0 0 0 0 kana || true) ;;
    address-text-text) order=$("$bin/dravik-bench-check" TEXT "$file" 1 "$address_pos" "$address_len" 0 0 0 0 || true) ;;
    address-natural-text)
      order=$("$bin/dravik-bench-check" TEXT "$file" 1 "$address_pos" "$address_len" 0 0 0 0 natural || true) ;;
    engine-utf8) order=$(gnu_in_order "${gnu_csv_keys[@]}" "$file") ;;
    engine-text | engine1-text | engine2c-text | cli-text)
      order=$("$bin/dravik-bench-check" TEXT "$file" 1 "$name_pos" "$name_len" "$number_pos" "$number_len" 0 0 || true) ;;
    gnu*-csv) order=$(LC_ALL=C sort -C "${gnu_csv_keys[@]}" "$file" && echo OK || echo "FAIL (not in order)") ;;
    *) order=$(LC_ALL=C sort -C "${gnu_text_keys[@]}" "$file" && echo OK || echo "FAIL (not in order)") ;;
  esac
  check[$label]=$order
}

if [ $adversary -eq 0 ] && [ $have_cli -eq 1 ]; then
  for type in csv text; do
    if ! cmp -s "${output[engine-$type]}" "${output[cli-$type]}"; then
      cli_differs[$type]="FAIL (differs from the engine driver's output)"
    fi
  done
fi
# Each output goes once it is checked, so that a run leaves only its inputs behind.
for label in "${labels[@]}"; do
  check_output "$label"
  rm -f "${output[$label]}"
  if [[ $label == cli-* ]] && [ -n "${cli_differs[${label#cli-}]:-}" ] && [ "${check[$label]}" = OK ]; then
    check[$label]=${cli_differs[${label#cli-}]}
  fi
done
rm -f "${sorted_input[@]}"

# ---- report -------------------------------------------------------------------------------
echo
if [ $adversary -eq 1 ]; then
  printf 'adversary %s: %s distinct keys, %s MiB; %s CPUs; %s\n' "$records" "$records" \
    "$(mib $(($(stat -c %s "$adversarial") / 1024)))" "$(nproc)" "$(sort --version | head -n 1)"
else
  printf 'records %s: CSV %s MiB, fixed-width %s MiB; %s CPUs; %s\n' "$records" \
    "$(mib $(($(stat -c %s "$csv") / 1024)))" "$(mib $(($(stat -c %s "$text") / 1024)))" \
    "$(nproc)" "$(sort --version | head -n 1)"
fi
printf 'best wall time of %d runs (CPU time user + system of that run), that time as a multiple of\n' "$runs"
printf 'the floor of its input (cp, then sync of the copy), largest peak resident memory\n'
printf 'load average before the runs: %s; after: %s\n\n' "$load" "$load_after"
printf '%-38s %8s %7s %8s %10s  %s\n' job "wall s" "CPU s" "x floor" "peak MiB" check
describe() {
  case $1 in
    floor-csv) echo "floor: cp + sync, CSV" ;;
    floor-text) echo "floor: cp + sync, fixed-width" ;;
    floor-utf8) echo "floor: cp + sync, CSV in UTF-8" ;;
    floor-adv) echo "floor: cp + sync, adversarial keys" ;;
    floor-rnd) echo "floor: cp + sync, random keys" ;;
    engine-csv) echo "dravik engine, CSV" ;;
    engine1-csv) echo "dravik engine, CSV, 1 thread" ;;
    engine2c-csv) echo "dravik engine, CSV, 2 processors" ;;
    gnu1-csv) echo "GNU sort --parallel=1, CSV" ;;
    gnu1c2-csv) echo "GNU --parallel=1, CSV, 2 procs" ;;
    gnuN-csv) echo "GNU sort default threads, CSV" ;;
    engine-text) echo "dravik engine, fixed-width" ;;
    engine1-text) echo "dravik engine, fixed-w., 1 thread" ;;
    engine2c-text) echo "dravik engine, fixed-w., 2 procs" ;;
    gnu1-text) echo "GNU sort --parallel=1, fixed-width" ;;
    gnu1c2-text) echo "GNU --parallel=1, fixed-w., 2 procs" ;;
    gnuN-text) echo "GNU sort default threads, fixed-w." ;;
    cli-csv) echo "dravik-cli pattern, CSV" ;;
    cli-text) echo "dravik-cli pattern, fixed-width" ;;
    amount-text-csv) echo "engine, amount as text" ;;
    amount-number-csv) echo "engine, amount as a number" ;;
    date-text-csv) echo "engine, birth date as text" ;;
    date-date-csv) echo "engine, birth date as a date" ;;
    name-text-csv) echo "engine, half-width name as text" ;;
    name-folded-csv) echo "engine, half-width name folded" ;;
    name-stable-csv) echo "engine, half-width name, file order" ;;
    name-unique-csv) echo "engine, half-width name, unique" ;;
    reading-text-csv) echo "engine, reading as text" ;;
    reading-kana-csv) echo "engine, reading in kana order" ;;
    address-text-text) echo "engine, address as text (fixed-w.)" ;;
    address-natural-text) echo "engine, address natural (fixed-w.)" ;;
    engine-utf8) echo "dravik engine, CSV in UTF-8" ;;
    engine1-adv) echo "dravik engine, adversarial, 1 thread" ;;
    engine-adv) echo "dravik engine, adversarial keys" ;;
    gnu1-adv) echo "GNU sort --parallel=1, adversarial" ;;
    engine1-rnd) echo "dravik engine, random keys, 1 thread" ;;
    engine-rnd) echo "dravik engine, random keys" ;;
    gnu1-rnd) echo "GNU sort --parallel=1, random keys" ;;
  esac
}
of_floor() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 99) }'; }
failed=0
for label in "${labels[@]}"; do
  floor=${floor_of[${input[$label]}]}
  printf '%-38s %8s %7s %8s %10s  %s\n' "$(describe "$label")" "${best[$label]}" "${cpu[$label]}" \
    "$(of_floor "${best[$label]}" "${best[$floor]}")" "$(mib "${peak[$label]}")" "${check[$label]}"
  [ "${check[$label]}" = OK ] || failed=1
done
echo
for label in "${labels[@]}"; do
  case $label in
    engine*) echo "$(describe "$label") phases (best run): ${phases[$label]}" ;;
  esac
done

echo
printf '%-64s %7s  %-7s %s\n' ratio value target result
missed=0
ratio() {  # name numerator denominator comparison limit
  local value
  value=$(awk -v a="$2" -v b="$3" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 99) }')
  if awk -v v="$value" -v l="$5" -v c="$4" 'BEGIN { exit !(c == "<=" ? v <= l : v < l) }'; then
    result=met
  else
    result=MISSED
    missed=$((missed + 1))
  fi
  printf '%-64s %7s  %-7s %s\n' "$1" "$value" "$4 $5" "$result"
}
# The ceiling of a job's peak memory in KiB: its input, 12 bytes a record and 16 MiB.
memory_ceiling() { echo $(( ($(stat -c %s "${input[$1]}") + 12 * records) / 1024 + 16384 )); }
if [ $adversary -eq 1 ]; then
  ratio "adversarial/random keys, engine on 1 thread, time" "${best[engine1-adv]}" "${best[engine1-rnd]}" "<=" 3
  ratio "adversarial/random keys, engine on every processor, time" "${best[engine-adv]}" "${best[engine-rnd]}" "<=" 3
  for label in engine1-adv engine-adv; do
    ratio "$(describe "$label"), peak memory/ceiling" "${peak[$label]}" "$(memory_ceiling "$label")" "<=" 1
  done
else
  # The flush an engine job reported (seconds), and the time the earlier ratios take for it: the
  # whole wall time, or from 5,000,000 records on the wall time less the flush.
  flush_of() { sed -n 's/.* s, flush \([0-9.]*\) s.*/\1/p' <<< "${phases[$1]}"; }
  large=0
  if [ "$records" -ge 5000000 ]; then large=1; fi
  engine_time() {
    if [ $large -eq 1 ]; then
      awk -v w="${best[$1]}" -v f="$(flush_of "$1")" 'BEGIN { printf "%.3f", w - f }'
    else
      echo "${best[$1]}"
    fi
  }
  floor_limit=2.5
  if [ $large -eq 1 ]; then floor_limit=2; fi
  who=(engine)
  if [ $have_cli -eq 1 ]; then who+=(cli); fi
  for type in csv text; do
    for w in "${who[@]}"; do
      ratio "$w/floor, every processor, $type, with the flush" "${best[$w-$type]}" "${best[floor-$type]}" \
        "<=" $floor_limit
    done
    ratio "engine/GNU, 1 thread each, $type, with the flush" "${best[engine1-$type]}" "${best[gnu1-$type]}" \
      "<=" 0.12
  done
  ratio "UTF-8/code page 932, CSV, time" "${best[engine-utf8]}" "${best[engine-csv]}" "<=" 1.2
  for label in engine-csv engine1-csv engine-text engine1-text engine-utf8; do
    ratio "$(describe "$label"), peak memory/ceiling" "${peak[$label]}" "$(memory_ceiling "$label")" "<=" 1
  done
  echo
  if [ $large -eq 1 ]; then measured="time without the flush"; else measured="time with the flush"; fi
  for type in csv text; do
    gnu_peak=${peak[gnu1-$type]}
    if [ "${peak[gnuN-$type]}" -lt "$gnu_peak" ]; then gnu_peak=${peak[gnuN-$type]}; fi
    beside="flush $(flush_of engine-$type) s"
    ratio "engine/GNU 1 thread, $type, $measured ($beside)" "$(engine_time engine-$type)" \
      "${best[gnu1-$type]}" "<=" 0.2
    ratio "engine/GNU default threads, $type, $measured" "$(engine_time engine-$type)" \
      "${best[gnuN-$type]}" "<=" 0.5
    ratio "engine/GNU 1 thread, 2 processors, $type, $measured" "$(engine_time engine2c-$type)" \
      "${best[gnu1c2-$type]}" "<=" 0.4
    ratio "engine/engine on 1 thread, $type, peak memory" "${peak[engine-$type]}" \
      "${peak[engine1-$type]}" "<=" 1.1
    for w in "${who[@]}"; do
      if [ "$w" = cli ]; then
        ratio "cli/GNU 1 thread, $type, time" "${best[cli-$type]}" "${best[gnu1-$type]}" "<=" 0.4
        ratio "cli/GNU default threads, $type, time" "${best[cli-$type]}" "${best[gnuN-$type]}" "<" 1
      fi
      ratio "$w/GNU (smaller peak), $type, memory" "${peak[$w-$type]}" "$gnu_peak" "<" 1
    done
  done
  ratio "number/text key, amount, time" "${best[amount-number-csv]}" "${best[amount-text-csv]}" "<=" 1.3
  ratio "date/text key, birth date, time" "${best[date-date-csv]}" "${best[date-text-csv]}" "<=" 1.3
  ratio "folded/unfolded text key, name, time" "${best[name-folded-csv]}" "${best[name-text-csv]}" "<=" 1.5
  ratio "natural/text key, address, time" "${best[address-natural-text]}" "${best[address-text-text]}" "<=" 1.5
  ratio "kana order/text key, reading, time" "${best[reading-kana-csv]}" "${best[reading-text-csv]}" "<=" 1.5
  ratio "file order/plain, name, time" "${best[name-stable-csv]}" "${best[name-text-csv]}" "<=" 1.1
  ratio "unique/plain, name, time" "${best[name-unique-csv]}" "${best[name-text-csv]}" "<=" 1.1
  [ $have_cli -eq 1 ] || echo "dravik-cli is not built yet: its end-to-end rows are missing"
fi
echo
if [ $missed -eq 0 ]; then echo "targets: all met"; else echo "targets: $missed missed"; fi
exit $failed
