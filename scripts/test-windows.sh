#!/usr/bin/env bash
# Runs the Windows suites of build-windows/ under Wine (scripts/build-windows.sh builds them).
# The Wine server is started first and stopped afterwards, with its streams away from ctest:
# otherwise ctest waits on Wine's helper processes and a run can hang.
set -euo pipefail
cd "$(dirname "$0")/.."
export WINEPREFIX=$PWD/build-windows/wine WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
export LC_ALL=ja_JP.UTF-8
mkdir -p "$WINEPREFIX"
wineserver -p </dev/null >/dev/null 2>&1 || true  # one may be running already
trap 'wineserver -k </dev/null >/dev/null 2>&1 || true' EXIT
wineboot </dev/null >/dev/null 2>&1
ctest --test-dir build-windows --output-on-failure -j "${DRAVIK_JOBS:-$(nproc)}" "$@"
