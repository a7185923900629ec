#!/usr/bin/env bash
# Takes a picture of the real program under Xvfb with the preview of a fixed-width Shift_JIS
# file open, its ruler and three keys marked: docs/preview.png from the Qt window, or with
# --win32 docs/preview-win32.png from dravik.exe under Wine (scripts/build-windows.sh builds it).
# Usage: scripts/screenshot-preview.sh [build folder, default build]
#        scripts/screenshot-preview.sh --win32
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
# Code, name (10 bytes), section (6), joined (8): one record a line. dravik.exe reads the
# folder through Wine's drive Z:, the root of the system.
python3 - "$work" "$win32" <<'PY'
import sys, pathlib
rows = [("0007", "佐藤花子", "営業", "20190401"), ("0003", "鈴木一郎", "総務", "20150401"),
        ("0012", "高橋ﾀﾛｳ", "営業", "20210701"), ("0001", "田中次郎", "開発", "20120401"),
        ("0009", "伊藤美咲", "開発", "20180115"), ("0005", "渡辺健", "総務", "20160901"),
        ("0011", "山本さくら", "営業", "20200401"), ("0002", "中村翔", "開発", "20130601")]
def pad(text, width):
    data = text.encode("cp932")
    return data + b" " * (width - len(data))
lines = [pad(c, 4) + pad(n, 10) + pad(s, 6) + pad(d, 8) for c, n, s, d in rows]
work = pathlib.Path(sys.argv[1])
folder = "Z:" + str(work).replace("/", "\\") + "\\" if sys.argv[2] == "1" else f"{work}/"
(work / "members.txt").write_bytes(b"\r\n".join(lines) + b"\r\n")
(work / "keys.ptn").write_bytes((
    f"READFILE={folder}members.txt\r\nREADFILETYPE=0\r\nRECORDLENGTH=28\r\nHYOUDAI=0\r\n"
    "ITEM000=    15,     6,00,\r\nITEM001=    21,     8,01,\r\nITEM002=     5,     3,00,\r\n"
    f"WRITEFILE={folder}sorted.txt\r\n[WRITEPATTERN]\r\n").encode("cp932"))
PY

if [ $win32 -eq 1 ]; then
  export WINEPREFIX=$PWD/build-windows/wine WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= LC_ALL=ja_JP.UTF-8
  program=("wine" "$PWD/build-windows/bin/dravik.exe" "Z:${work//\//\\}\\keys.ptn")
  picture="$PWD/docs/preview-win32.png"
else
  program=("$PWD/$build/bin/dravik" "$work/keys.ptn")
  picture="$PWD/docs/preview.png"
fi

xvfb-run -a -s "-screen 0 1180x520x24" bash -c '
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
  # A click into the window gives it the keyboard where no window manager does.
  xdotool windowmove --sync "$window" 0 0 mousemove --window "$window" 420 160 click 1 sleep 0.5 key F5
  sleep 2
  import -window root "$picture"
  kill "$program"
' bash "$picture" "${program[@]}"
[ $win32 -eq 1 ] && wineserver -k
echo "$picture written"
