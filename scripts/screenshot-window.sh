#!/usr/bin/env bash
# Takes pictures of the real program's main window under Xvfb, started with a pattern as a user
# starts it: docs/window.png, and with a pattern that ticks the details switch (key types, folds)
# docs/window-details.png, from the Qt window; with --win32 docs/window-win32.png and
# docs/window-details-win32.png from dravik.exe under Wine (scripts/build-windows.sh builds it).
# Usage: scripts/screenshot-window.sh [build folder, default build]
#        scripts/screenshot-window.sh --win32
set -euo pipefail
cd "$(dirname "$0")/.."
win32=0
if [ "${1:-}" = --win32 ]; then
  win32=1
  shift
fi
build="${1:-build}"
scripts/install-deps.sh --screenshot

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# The patterns name files as the user's system spells them; the files need not exist.
python3 - "$work" "$win32" <<'PY'
import sys, pathlib
work, win32 = pathlib.Path(sys.argv[1]), sys.argv[2] == "1"
folder = "C:\\data\\" if win32 else "/home/user/data/"
def item(position, descending=False):
    return f"{position:6d},{0:6d},{1 if descending else 0:02d},"
def pattern(name, lines):
    (work / name).write_bytes(("\r\n".join(lines) + "\r\n").encode("cp932"))
common = [f"READFILE={folder}売上一覧.csv", "READFILETYPE=1", "RECORDLENGTH=100", "HYOUDAI=1"]
pattern("plain.ptn", common + ["ITEM000=" + item(3), "ITEM001=" + item(1), "ITEM002=" + item(0),
                               f"WRITEFILE={folder}売上一覧_並替.csv", "[WRITEPATTERN]"])
# Amounts descending, then dates, then names folded: the fold boxes of the first two rows are off.
pattern("details.ptn", common + ["ITEM000=" + item(4, True), "ITEM001=" + item(5), "ITEM002=" + item(2),
                                 f"WRITEFILE={folder}売上一覧_並替.csv", "KEYTYPE000=1", "KEYTYPE001=2",
                                 "KEYFOLD002=3", "[WRITEPATTERN]"])
PY

if [ $win32 -eq 1 ]; then
  export WINEPREFIX=$PWD/build-windows/wine WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= LC_ALL=ja_JP.UTF-8
  program=("wine" "$PWD/build-windows/bin/dravik.exe")
  pattern_path() { echo "Z:${work//\//\\}\\$1"; }
  suffix=-win32
else
  program=("$PWD/$build/bin/dravik")
  pattern_path() { echo "$work/$1"; }
  suffix=
fi

for shot in plain details; do
  name=window
  [ $shot = details ] && name=window-details
  picture="$PWD/docs/$name$suffix.png"
  xvfb-run -a -s "-screen 0 800x600x24" bash -c '
    picture=$1
    shift
    "$@" &
    program=$!
    window=""
    for _ in $(seq 100); do
      window=$(xdotool search --onlyvisible --name "^dravik$" 2>/dev/null | head -1) && [ -n "$window" ] && break
      sleep 0.2
    done
    sleep 1
    xdotool windowmove --sync "$window" 0 0
    sleep 1
    import -window "$window" "$picture"
    kill "$program"
  ' bash "$picture" "${program[@]}" "$(pattern_path "$shot.ptn")"
  [ $win32 -eq 1 ] && wineserver -k
  echo "$picture written"
done
