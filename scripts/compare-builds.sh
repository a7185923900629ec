#!/usr/bin/env bash
# Sorts the same seeded CSV and fixed-width files with the Linux dravik-cli (build/) and with
# dravik-cli.exe under Wine (build-windows/), through the same pattern files with relative
# names, run from the data folder, and fails unless every output is byte for byte the same.
# Prints the wall time of each run.
#   scripts/compare-builds.sh [RECORDS]     (default 20000)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
records=${1:-20000}
linux=$root/build/bin/dravik-cli
windows=$root/build-windows/bin/dravik-cli.exe
gen=$root/build/bin/dravik-gen
for program in "$linux" "$windows" "$gen"; do
  [ -x "$program" ] || { echo "compare-builds: $program is not built" >&2; exit 2; }
done

# Wine's server runs with its streams away from ours, or whoever reads our output waits for it.
export WINEPREFIX=$root/build-windows/wine
wineserver -p </dev/null >/dev/null 2>&1 || true  # one may be running already
data=$(mktemp -d)
trap 'rm -rf "$data"; wineserver -k </dev/null >/dev/null 2>&1 || true' EXIT
cd "$data"
"$gen" --records "$records" records.csv records.txt > layout
field_range() { awk -v f="$1" '$1 == "field" && $2 == f { print $4, $6 }' layout; }
read -r name_pos name_len < <(field_range 4)
read -r number_pos number_len < <(field_range 1)
read -r address_pos address_len < <(field_range 7)

key_row() { printf '%6s,%6s,%s,' "$1" "$2" "$3"; }
write_pattern() {  # file type-index header input output row0 row1 row2 [added line]...
  printf '%s\r\n' "READFILE=$4" "READFILETYPE=$2" "RECORDLENGTH=100" "HYOUDAI=$3" \
    "ITEM000=$6" "ITEM001=$7" "ITEM002=$8" "WRITEFILE=$5" "${@:9}" "[WRITEPATTERN]" > "$1"
}

# name, pattern settings; the output file is NAME.out.
jobs=(csv text csv_header_descending csv_kana_stable text_natural_unique)
make_patterns() {  # suffix of the output names
  write_pattern csv.ptn 1 0 records.csv "csv.$1" "$(key_row 4 '' 00)" "$(key_row 1 '' 00)" "$(key_row '' '' 00)"
  write_pattern text.ptn 0 0 records.txt "text.$1" "$(key_row "$name_pos" "$name_len" 00)" \
    "$(key_row "$number_pos" "$number_len" 00)" "$(key_row '' '' 00)"
  write_pattern csv_header_descending.ptn 1 1 records.csv "csv_header_descending.$1" \
    "$(key_row 2 '' 01)" "$(key_row 3 '' 00)" "$(key_row 1 '' 01)"
  # The reading in kana order, equal ones in file order; the address in natural order with the
  # half-width name, duplicates removed.
  write_pattern csv_kana_stable.ptn 1 1 records.csv "csv_kana_stable.$1" \
    "$(key_row 3 '' 00)" "$(key_row '' '' 00)" "$(key_row '' '' 00)" KEYTYPE000=4 STABLE=1
  write_pattern text_natural_unique.ptn 0 0 records.txt "text_natural_unique.$1" \
    "$(key_row "$address_pos" "$address_len" 01)" "$(key_row "$name_pos" "$name_len" 00)" \
    "$(key_row '' '' 00)" KEYTYPE000=3 KEYFOLD001=1 UNIQUE=1
}

run_all() {  # label suffix command...
  local label=$1 suffix=$2
  shift 2
  make_patterns "$suffix"
  for job in "${jobs[@]}"; do
    local start elapsed
    start=$(date +%s%N)
    "$@" "$job.ptn"
    elapsed=$((($(date +%s%N) - start) / 1000000))
    printf '%-8s %-22s %4d.%03d s\n' "$label" "$job" $((elapsed / 1000)) $((elapsed % 1000))
  done
}

run_all linux linux "$linux"
run_all windows windows "$root/scripts/wine-run.sh" "$windows"

status=0
for job in "${jobs[@]}"; do
  if cmp -s "$job.linux" "$job.windows"; then
    echo "same bytes: $job ($(stat -c %s "$job.linux") bytes)"
  else
    echo "DIFFERENT: $job" >&2
    status=1
  fi
done
exit $status
