#!/usr/bin/env bash
# Takes docs/preview.png: the real program under Xvfb with the preview of a fixed-width
# Shift_JIS file open, its ruler and three keys marked.
# Usage: scripts/screenshot-preview.sh [build folder, default build]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
scripts/install-deps.sh --screenshot

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# Code, name (10 bytes), section (6), joined (8): one record a line.
python3 - "$work" <<'PY'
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
(work / "members.txt").write_bytes(b"\r\n".join(lines) + b"\r\n")
(work / "keys.ptn").write_bytes((
    f"READFILE={work}/members.txt\r\nREADFILETYPE=0\r\nRECORDLENGTH=28\r\nHYOUDAI=0\r\n"
    "ITEM000=    15,     6,00,\r\nITEM001=    21,     8,01,\r\nITEM002=     5,     3,00,\r\n"
    f"WRITEFILE={work}/sorted.txt\r\n[WRITEPATTERN]\r\n").encode("cp932"))
PY

xvfb-run -a -s "-screen 0 1180x520x24" bash -c '
  "$0/bin/dravik" "$1/keys.ptn" &
  program=$!
  window=""
  for _ in $(seq 50); do
    window=$(xdotool search --name "^dravik$" 2>/dev/null | head -1) && [ -n "$window" ] && break
    sleep 0.2
  done
  xdotool windowmove "$window" 0 0 windowfocus --sync "$window" key F5
  sleep 2
  import -window root "$2"
  kill "$program"
' "$PWD/$build" "$work" "$PWD/docs/preview.png"
echo "docs/preview.png written"
