#!/usr/bin/env bash
# Runs the Windows suites of build-windows/ under Wine (scripts/build-windows.sh builds them).
# The Wine server is started first and stopped afterwards, with its streams away from ctest:
# otherwise ctest waits on Wine's helper processes and a run can hang. The window suites
# (label win32_gui) run afterwards on a virtual display of their own (Xvfb), with a Wine server
# that knows it; the display is stopped after them.
set -euo pipefail
cd "$(dirname "$0")/.."
export WINEPREFIX=$PWD/build-windows/wine WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
export LC_ALL=ja_JP.UTF-8
jobs=${DRAVIK_JOBS:-$(nproc)}
mkdir -p "$WINEPREFIX"

xvfb_pid=
stop() {
  wineserver -k </dev/null >/dev/null 2>&1 || true
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
}
trap stop EXIT
start_wine() {
  wineserver -p </dev/null >/dev/null 2>&1 || true  # one may be running already
  timeout 120 wineboot </dev/null >/dev/null 2>&1
}

unset DISPLAY
start_wine
ctest --test-dir build-windows --output-on-failure -j "$jobs" -LE win32_gui "$@"
wineserver -k </dev/null >/dev/null 2>&1 || true
timeout 30 wineserver -w </dev/null >/dev/null 2>&1 || true

# A display number that no server holds yet.
display=90
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp </dev/null >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
[ -e "/tmp/.X11-unix/X$display" ] || { echo "Xvfb did not start on :$display" >&2; exit 1; }
export DISPLAY=:$display
start_wine
# Now and then a Wine process outlives a suite that has passed and holds its output open until
# the time limit; such a suite runs once more.
ctest --test-dir build-windows --output-on-failure -j "$jobs" -L win32_gui --repeat after-timeout:2 "$@"
