#!/usr/bin/env bash
# How soon "中止" stops a large sort in both windows: generates a seeded code page 932 CSV file
# of RECORDS records (5,000,000 by default), then sorts it from the Qt window (offscreen) and from
# dravik.exe's window under Wine on a virtual display, each on every processor, on two
# (taskset -c 0,1) and on one (taskset -c 0), to another file and in place. Each run times one
# job, then presses Escape ten times, once per job, spread over the job and the last time when
# the write reports its last record, and prints for each press how long the job took to stop,
# the longest time the window went without taking its events, and whether every file stayed as
# it was. Needs build/ and build-windows/ (scripts/build-windows.sh), or the Windows build that
# DRAVIK_WINDOWS_BUILD names (an optimised one measures what users get); the harnesses are
# built here. DRAVIK_LATENCY_WINDOWS="qt" or "win32" measures one window only. Run it on an
# otherwise idle machine.
# Usage: scripts/cancel-latency.sh [RECORDS]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
records=${1:-5000000}
[[ $records =~ ^[1-9][0-9]*$ ]] || { echo "usage: scripts/cancel-latency.sh [RECORDS]" >&2; exit 2; }

cmake --build build --target qt_cancel_latency dravik-gen >/dev/null
windows=${DRAVIK_WINDOWS_BUILD:-build-windows}
have_windows=0
if [ -d "$windows" ]; then
  cmake --build "$windows" --target win32_cancel_latency >/dev/null
  have_windows=1
fi

work=$(mktemp -d)
xvfb_pid=
stop() {
  if [ $have_windows -eq 1 ]; then
    WINEPREFIX=$root/$windows/wine wineserver -k </dev/null >/dev/null 2>&1 || true
  fi
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap stop EXIT
build/bin/dravik-gen --records "$records" "$work/records.csv" "$work/records.txt" >/dev/null
rm "$work/records.txt"
echo "$records records, $(stat -c %s "$work/records.csv") bytes"

# One folder per run, so that each starts from the generated file and its listing holds only
# what the run made.
run() {  # run WINDOW CPUS ROUTE
  local folder=$work/run
  rm -rf "$folder"
  mkdir "$folder"
  cp "$work/records.csv" "$folder/in.csv"
  local pin=()
  [ "$2" = all ] || pin=(taskset -c "$2")
  local route=()
  [ "$3" = in-place ] && route=(in-place)
  echo "== $1, processors: $2, ${3}"
  if [ "$1" = qt ]; then
    (cd "$folder" && QT_QPA_PLATFORM=offscreen "${pin[@]}" "$root/build/tests/qt_cancel_latency" "$folder/in.csv" \
      "${route[@]}" 2>/dev/null)
  else
    (cd "$folder" && "${pin[@]}" wine "$root/$windows/tests/win32_cancel_latency.exe" \
      "Z:${folder//\//\\}\\in.csv" "${route[@]}" 2>/dev/null)
  fi
}

measured=${DRAVIK_LATENCY_WINDOWS:-qt win32}
if [[ " $measured " == *" qt "* ]]; then
  for cpus in all 0,1 0; do
    for route in other-file in-place; do run qt "$cpus" "$route"; done
  done
fi

[ $have_windows -eq 1 ] && [[ " $measured " == *" win32 "* ]] || exit 0
export WINEPREFIX=$root/$windows/wine WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= LC_ALL=ja_JP.UTF-8
display=90
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp </dev/null >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
export DISPLAY=:$display
wineserver -p </dev/null >/dev/null 2>&1 || true
timeout 120 wineboot </dev/null >/dev/null 2>&1
for cpus in all 0,1 0; do
  for route in other-file in-place; do run win32 "$cpus" "$route"; done
done
