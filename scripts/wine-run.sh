#!/usr/bin/env bash
# Runs a Windows program under Wine in the prefix of the Windows build (build-windows/wine, made
# on first use), with a Japanese ANSI code page (932). DRAVIK_WINE_LC_ALL overrides the locale,
# for the console run under code page 1252 (en_US.UTF-8).
# Usage: scripts/wine-run.sh PROGRAM.exe [ARGUMENT ...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX=${WINEPREFIX:-$root/build-windows/wine}
mkdir -p "$WINEPREFIX"
export WINEDEBUG=-all
# There is no network for Mono or Gecko; the prefix is made without them.
export WINEDLLOVERRIDES=mscoree,mshtml=
export LC_ALL=${DRAVIK_WINE_LC_ALL:-ja_JP.UTF-8}
exec wine "$@"
