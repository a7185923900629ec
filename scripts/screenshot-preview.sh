#!/usr/bin/env bash
# Takes the pictures of the real program under Xvfb, started with a pattern as a user starts
# it: the main window (docs/window.png), the same with a pattern that ticks the details switch
# (key types and folds, docs/window-details.png), and the window with the preview of a
# fixed-width Shift_JIS file open, its ruler and three keys marked (docs/preview.png), from the
# Qt window; with --win32 the same from dravik.exe under Wine (docs/window-win32.png,
# docs/window-details-win32.png, docs/preview-win32.png; scripts/build-windows.sh builds it).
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
# The main window's: files named as the user's system spells them (they need not exist).
data = "C:\\data\\" if sys.argv[2] == "1" else "/home/user/data/"
def item(position, descending=False):
    return f"{position:6d},{0:6d},{1 if descending else 0:02d},"
def pattern(name, lines):
    (work / name).write_bytes(("\r\n".join(lines) + "\r\n").encode("cp932"))
common = [f"READFILE={data}売上一覧.csv", "READFILETYPE=1", "RECORDLENGTH=100", "HYOUDAI=1"]
pattern("plain.ptn", common + ["ITEM000=" + item(3), "ITEM001=" + item(1), "ITEM002=" + item(0),
                               f"WRITEFILE={data}売上一覧_並替.csv", "[WRITEPATTERN]"])
# Amounts descending, then dates, then names folded in kana order: the fold boxes of the first
# two rows are off; equal keys in file order.
pattern("details.ptn", common + ["ITEM000=" + item(4, True), "ITEM001=" + item(5), "ITEM002=" + item(2),
                                 f"WRITEFILE={data}売上一覧_並替.csv", "KEYTYPE000=1", "KEYTYPE001=2",
                                 "KEYTYPE002=4", "KEYFOLD002=3", "STABLE=1", "[WRITEPATTERN]"])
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

# take PATTERN PICTURE SCREEN [F5]: the window started with PATTERN, alone on a screen of SCREEN
# pixels, or with F5 the whole screen once the preview is open.
take() {
  xvfb-run -a -s "-screen 0 ${3}x24" bash -c '
    picture=$1
    preview=$2
    shift 2
    "$@" &
    program=$!
    window=""
    for _ in $(seq 100); do
      window=$(xdotool search --onlyvisible --name "^dravik$" 2>/dev/null | head -1) && [ -n "$window" ] && break
      sleep 0.2
    done
    sleep 1
    xdotool windowmove --sync "$window" 0 0
    if [ -n "$preview" ]; then
      # A click into the window gives it the keyboard where no window manager does.
      xdotool mousemove --window "$window" 420 160 click 1 sleep 0.5 key F5
      sleep 2
      import -window root "$picture"
    else
      sleep 1
      import -window "$window" "$picture"
    fi
    kill "$program"
  ' bash "$2" "${4:-}" "${program[@]}" "$(pattern_path "$1")"
  [ $win32 -eq 1 ] && wineserver -k
  echo "$2 written"
}

take plain.ptn "$PWD/docs/window$suffix.png" 800x600
take details.ptn "$PWD/docs/window-details$suffix.png" 800x600
take keys.ptn "$PWD/docs/preview$suffix.png" 1180x520 F5
