#!/usr/bin/env bash
# Kills dravik-cli at random moments on every route a result takes, and counts what each kill
# left: damaged files (a file that holds neither its old content nor the complete result), files
# left beside them, and what is still there after the next job in the same folder.
#
#   scripts/kill-harness.sh [KILLS [WINE_KILLS [RECORDS]]]
#
# KILLS (default 100) kills on each Linux route, with SIGKILL at a moment drawn evenly from the
# time an unkilled job takes:
#   other     the options form, -o to another file
#   in-place  the options form, -o naming the input
#   pattern   the pattern form in place, with its copy DRAVIK.TMP
#   named     the pattern form in place with unnamed files refused (the route of vfat, SMB,
#             NFS), through the fault suite's preloaded library
#   stdin     standard input to standard output; the signal goes round SIGKILL, SIGINT,
#             SIGTERM and SIGHUP, and what stays in the temporary folder is counted
# WINE_KILLS (default 20; 0 for none) kills of dravik-cli.exe under Wine with "taskkill /F"
# during the write, going round the first three routes (jobs that end before their kill are
# counted apart and run again). RECORDS (default 300000) sizes the
# seeded input. Needs build/ (./test.sh or cmake --build build) and, for Wine, build-windows/
# (scripts/build-windows.sh); DRAVIK_CLI names another dravik-cli to try (an older build). Exits
# 1 when a file was damaged or something outlived the next job.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kills=${1:-100}
wine_kills=${2:-20}
records=${3:-300000}
cli=${DRAVIK_CLI:-$root/build/bin/dravik-cli}
shim=$root/build/tests/fault/libdravik_syscall_shim.so
for file in "$cli" "$shim" "$root/build/bin/dravik-gen"; do
  [ -x "$file" ] || [ -f "$file" ] || { echo "missing $file: build first" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/dravik-kills.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$root/build/bin/dravik-gen" --records "$records" --seed 20 "$work/original.csv" "$work/unused.txt" >/dev/null
rm -f "$work/unused.txt"
mkdir -p "$work/run" "$work/tmp"
echo "old output" >"$work/old"
failures=0

# The files of one route's folder before each job.
reset() {
  cp "$work/original.csv" "$work/run/d.csv"
  cp "$work/old" "$work/run/out.csv"
  cp "$work/old" "$work/run/DRAVIK.TMP"
}

# What is in the folder besides the job's own files, and in the temporary folder.
leftovers() {
  find "$work/run" -mindepth 1 -maxdepth 1 ! -name d.csv ! -name out.csv ! -name DRAVIK.TMP \
    ! -name job.ptn ! -name stdout -printf '%f\n'
  find "$work/tmp" -mindepth 1 -maxdepth 1 -printf 'TMPDIR/%f\n'
}

# Removes what leftovers() names, so that each kill is judged on its own.
remove_leftovers() {
  find "$work/run" -mindepth 1 -maxdepth 1 ! -name d.csv ! -name out.csv ! -name DRAVIK.TMP \
    ! -name job.ptn ! -name stdout -exec rm -rf {} +
  find "$work/tmp" -mindepth 1 -maxdepth 1 -exec rm -rf {} +
}

# Whether `file` holds its old content or `result`; counts a damaged file.
check() {
  local file=$1 old=$2 result=$3
  if ! cmp -s "$file" "$old" && ! cmp -s "$file" "$result"; then
    echo "  damaged: $(basename "$file") ($(stat -c %s "$file") bytes)" >&2
    damaged=$((damaged + 1))
  fi
}

printf 'READFILE=%s\r\nREADFILETYPE=1\r\nITEM000=     4,      ,00,\r\nITEM001=     1,      ,00,\r\nITEM002=      ,      ,00,\r\nWRITEFILE=%s\r\n[WRITEPATTERN]\r\n' \
  "$work/run/d.csv" "$work/run/d.csv" >"$work/run/job.ptn"

# Runs the job of `route` in the background, its pid in $job.
start() {
  local route=$1
  cd "$work/run"
  case $route in
    other) TMPDIR=$work/tmp "$cli" -k 4 -k 1 -o out.csv d.csv >/dev/null 2>&1 & ;;
    in-place) TMPDIR=$work/tmp "$cli" -k 4 -k 1 -o d.csv d.csv >/dev/null 2>&1 & ;;
    pattern) TMPDIR=$work/tmp "$cli" job.ptn >/dev/null 2>&1 & ;;
    named) LD_PRELOAD=$shim DRAVIK_SHIM_NO_TMPFILE=1 TMPDIR=$work/tmp "$cli" job.ptn >/dev/null 2>&1 & ;;
    stdin) TMPDIR=$work/tmp "$cli" -k 4 -k 1 <d.csv >stdout 2>/dev/null & ;;
  esac
  job=$!
  cd "$root"
}

# The complete result of each route, from an unkilled job, and the time it takes.
reset
start other
wait "$job"
cp "$work/run/out.csv" "$work/result"

printf '%-9s %6s %8s %12s %12s %12s\n' route kills damaged "left(kills)" "left-names" "after-next"
for route in other in-place pattern named stdin; do
  reset
  begin=$(date +%s%N)
  start "$route"
  wait "$job"
  duration=$(( ($(date +%s%N) - begin) / 1000 ))  # microseconds
  damaged=0
  left_kills=0
  left_names=0
  after_next=0
  signals=(KILL INT TERM HUP)
  for ((k = 0; k < kills; ++k)); do
    reset
    signal=KILL
    [ "$route" = stdin ] && signal=${signals[k % 4]}
    delay=$(( RANDOM * 32768 + RANDOM ))
    delay=$(( delay % (duration + duration / 10 + 1) ))
    start "$route"
    sleep "$(printf '%d.%06d' $((delay / 1000000)) $((delay % 1000000)))"
    kill -s "$signal" "$job" 2>/dev/null || true
    wait "$job" 2>/dev/null || true
    case $route in
      other) check "$work/run/out.csv" "$work/old" "$work/result"
             check "$work/run/d.csv" "$work/original.csv" "$work/original.csv" ;;
      in-place) check "$work/run/d.csv" "$work/original.csv" "$work/result" ;;
      pattern | named) check "$work/run/d.csv" "$work/original.csv" "$work/result"
                       check "$work/run/DRAVIK.TMP" "$work/old" "$work/result" ;;
      stdin) check "$work/run/d.csv" "$work/original.csv" "$work/original.csv" ;;
    esac
    left=$(leftovers)
    if [ -n "$left" ]; then
      left_kills=$((left_kills + 1))
      left_names=$((left_names + $(echo "$left" | wc -l)))
      # The next job in the same folder.
      reset
      start "$route"
      wait "$job" || true
      remaining=$(leftovers)
      if [ -n "$remaining" ]; then
        echo "  after the next job ($route, $signal after ${delay} us): $remaining" >&2
        after_next=$((after_next + $(echo "$remaining" | wc -l)))
        remove_leftovers
      fi
    fi
  done
  printf '%-9s %6d %8d %12d %12d %12d\n' "$route" "$kills" "$damaged" "$left_kills" "$left_names" "$after_next"
  [ $damaged -eq 0 ] && [ $after_next -eq 0 ] || failures=$((failures + 1))
done

if [ "$wine_kills" -gt 0 ]; then
  exe=$root/build-windows/bin/dravik-cli.exe
  [ -f "$exe" ] || { echo "missing $exe: scripts/build-windows.sh first" >&2; exit 2; }
  export WINEPREFIX=${WINEPREFIX:-$root/build-windows/wine} WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
  export LC_ALL=ja_JP.UTF-8
  # The server apart from this script's streams, so that nothing waits on Wine's helpers.
  wineserver -p </dev/null >/dev/null 2>&1 || true
  timeout 120 wineboot </dev/null >/dev/null 2>&1 || true
  z="Z:${work//\//\\}\\run"
  printf 'READFILE=%s\\d.csv\r\nREADFILETYPE=1\r\nITEM000=     4,      ,00,\r\nITEM001=     1,      ,00,\r\nITEM002=      ,      ,00,\r\nWRITEFILE=%s\\d.csv\r\n[WRITEPATTERN]\r\n' \
    "$z" "$z" >"$work/run/job.ptn"
  wine_routes=(other in-place pattern)
  damaged=0
  left_kills=0
  left_names=0
  after_next=0
  missed=0
  # Until WINE_KILLS jobs were killed: a job may end before its kill comes.
  for ((k = 0; k - missed < wine_kills && missed < 3 * wine_kills; ++k)); do
    route=${wine_routes[k % 3]}
    reset
    case $route in
      other) arguments=(-k 4 -k 1 -o out.csv d.csv); target=out.csv ;;
      in-place) arguments=(-k 4 -k 1 -o d.csv d.csv); target=d.csv ;;
      pattern) arguments=(job.ptn); target=d.csv ;;
    esac
    (cd "$work/run" && exec wine "$exe" "${arguments[@]}" </dev/null >/dev/null 2>&1) &
    job=$!
    # Until the temporary result is there, then a moment more into the write.
    for ((wait = 0; wait < 30000; ++wait)); do
      compgen -G "$work/run/.$target.dravik-*" >/dev/null && break
      kill -0 "$job" 2>/dev/null || break
      sleep 0.001
    done
    sleep "0.$(printf '%03d' $((RANDOM % 150)))"
    if kill -0 "$job" 2>/dev/null; then
      wine taskkill /F /IM dravik-cli.exe </dev/null >/dev/null 2>&1 || true
    else
      missed=$((missed + 1))
    fi
    wait "$job" 2>/dev/null || true
    check "$work/run/d.csv" "$work/original.csv" "$work/result"
    [ "$route" = other ] && check "$work/run/out.csv" "$work/old" "$work/result"
    [ "$route" = pattern ] && check "$work/run/DRAVIK.TMP" "$work/old" "$work/result"
    left=$(leftovers)
    if [ -n "$left" ]; then
      echo "  wine $route: left $left" >&2
      left_kills=$((left_kills + 1))
      left_names=$((left_names + $(echo "$left" | wc -l)))
      (cd "$work/run" && wine "$exe" "${arguments[@]}" </dev/null >/dev/null 2>&1) || true
      remaining=$(leftovers)
      if [ -n "$remaining" ]; then
        after_next=$((after_next + $(echo "$remaining" | wc -l)))
        remove_leftovers
      fi
    fi
  done
  printf '%-9s %6d %8d %12d %12d %12d   (%d ended before the kill)\n' wine "$wine_kills" "$damaged" \
    "$left_kills" "$left_names" "$after_next" "$missed"
  [ $damaged -eq 0 ] && [ $after_next -eq 0 ] || failures=$((failures + 1))
  wineserver -k </dev/null >/dev/null 2>&1 || true
fi
[ $failures -eq 0 ]
