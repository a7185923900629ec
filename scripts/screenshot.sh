#!/usr/bin/env bash
# Takes pictures of the real programs under Xvfb: the Qt window of a Linux build, or with --win32
# dravik.exe under Wine. Each scene starts the program on sample files of its own (Shift_JIS CSV
# and fixed-width files, pattern files), acts on it as a user would and writes OUT/NAME.png (with
# --win32 OUT/NAME-win32.png). scripts/screenshot-guide.sh takes every picture of the guide.
# Usage: scripts/screenshot.sh [--win32] [--build DIR] [--out DIR] SCENE ...
#        scripts/screenshot.sh --list
#   --build  the build folder (default build, with --win32 build-windows)
#   --out    where the pictures go (default docs/guide/pictures)
# Scenes:
#   window        the window as it opens
#   csv           a CSV file with a header line, sorted by two columns
#   text          a fixed-width file, sorted by byte ranges
#   details       表示 → 詳細設定: order, key types and folding
#   preview-text  the preview (F5) of the fixed-width file, with its ruler
#   preview-csv   the preview of the CSV file, sorted
#   message       the message shown when the sort button is pressed without an input file
set -euo pipefail
cd "$(dirname "$0")/.."
scenes=(window csv text details preview-text preview-csv message)
arguments=("$@")

win32=0
build=
out=docs/guide/pictures
wanted=()
while [ $# -gt 0 ]; do
  case "$1" in
    --win32) win32=1 ;;
    --build) build=$2; shift ;;
    --out) out=$2; shift ;;
    --list) printf '%s\n' "${scenes[@]}"; exit 0 ;;
    -*) echo "screenshot.sh: unknown option $1" >&2; exit 2 ;;
    *) wanted+=("$1") ;;
  esac
  shift
done
[ ${#wanted[@]} -gt 0 ] || { echo "screenshot.sh: name at least one scene (--list shows them)" >&2; exit 2; }
for scene in "${wanted[@]}"; do
  [[ " ${scenes[*]} " == *" $scene "* ]] || { echo "screenshot.sh: no scene $scene" >&2; exit 2; }
done
build=${build:-$([ $win32 -eq 1 ] && echo build-windows || echo build)}
# The pictures are taken on a virtual display of their own: the script runs again under
# xvfb-run, and a Wine server started there knows that display.
if [ -z "${DRAVIK_SCREENSHOT_DISPLAY:-}" ]; then
  scripts/install-deps.sh --screenshot
  DRAVIK_SCREENSHOT_DISPLAY=1 exec xvfb-run -a -s "-screen 0 1280x720x24 -nolisten tcp" "$PWD/scripts/screenshot.sh" \
    "${arguments[@]}"
fi
mkdir -p "$out"
out=$(cd "$out" && pwd)

# One fixed folder, so that the paths in the pictures stay the same from run to run.
work=${TMPDIR:-/tmp}/dravik-screenshots
rm -rf "$work"
mkdir -p "$work"
cleanup() {
  if [ $win32 -eq 1 ]; then wineserver -k 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# The sample files lie in a folder named データ. dravik.exe sees it as D:\データ through a drive
# of a Wine prefix kept for the pictures, so that the window shows a path as on Windows.
mkdir "$work/データ"
if [ $win32 -eq 1 ]; then
  program=("wine" "$PWD/$build/bin/dravik.exe")
  export WINEPREFIX=$PWD/$build/wine-screenshot WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= \
    LC_ALL=ja_JP.UTF-8
  mkdir -p "$WINEPREFIX"
  folder='D:\データ\'
  suffix=-win32
else
  program=("$PWD/$build/bin/dravik")
  folder="$work/データ/"
  suffix=
fi
[ -x "${program[-1]}" ] || { echo "screenshot.sh: ${program[-1]} is not built" >&2; exit 1; }

/usr/bin/python3 - "$work/データ" "$folder" <<'PY'
import pathlib, sys

data, folder = pathlib.Path(sys.argv[1]), sys.argv[2]

def write(name, lines):
    (data / name).write_bytes("".join(line + "\r\n" for line in lines).encode("cp932"))

# Sales slips: number, date, customer, person in charge, amount (quoted, with thousands commas).
write("売上.csv", ["伝票番号,売上日,得意先,担当者,金額"] + [
    f'{number},{date},{customer},{person},"{amount}"' for number, date, customer, person, amount in [
        (1001, "2024/04/03", "山田商店", "佐藤", "12,800"),
        (1002, "2024/04/01", "株式会社タナカ", "鈴木", "3,400"),
        (1003, "2024/04/02", "ｱｵｲ商会", "高橋", "150,000"),
        (1004, "2024/04/01", "山田商店", "鈴木", "980"),
        (1005, "2024/04/05", "さくら書房", "佐藤", "45,600"),
        (1006, "2024/04/03", "株式会社タナカ", "高橋", "7,250"),
        (1007, "2024/04/02", "さくら書房", "伊藤", "21,000"),
        (1008, "2024/04/04", "ｱｵｲ商会", "佐藤", "3,400"),
    ]])

# Staff: number (5 bytes), name (12), section (8), joined (8); no separators.
def pad(text, width):
    return text + " " * (width - len(text.encode("cp932")))
write("社員.txt", [pad(n, 5) + pad(name, 12) + pad(section, 8) + joined for n, name, section, joined in [
    ("10023", "佐藤花子", "営業部", "20190401"), ("10007", "鈴木一郎", "総務部", "20150401"),
    ("10112", "高橋ﾀﾛｳ", "営業部", "20210701"), ("10001", "田中次郎", "開発部", "20120401"),
    ("10045", "伊藤美咲", "開発部", "20180115"), ("10019", "渡辺健", "総務部", "20160901"),
    ("10101", "山本さくら", "営業部", "20200401"), ("10002", "中村翔", "開発部", "20130601"),
]])

def pattern(name, input, type, header, rows, output, extra=()):
    def right(text):
        return text.rjust(6)[-6:]
    lines = [f"READFILE={folder}{input}", f"READFILETYPE={type}", "RECORDLENGTH=100",
             f"HYOUDAI={header}"]
    for index, (start, length, order) in enumerate(rows):
        lines.append(f"ITEM{index:03}={right(start)},{right(length)},{order:02},")
    lines += [f"WRITEFILE={folder}{output}", *extra, "[WRITEPATTERN]"]
    write(name, lines)

# CSV by customer, then amount; the fixed-width file by section, then joined (descending).
pattern("csv.ptn", "売上.csv", 1, 1, [("3", "", 0), ("5", "", 0), ("", "", 0)], "売上-得意先順.csv")
pattern("text.ptn", "社員.txt", 0, 0, [("18", "8", 0), ("26", "8", 1), ("1", "5", 0)],
        "社員-所属順.txt")
# Amount as a number, descending; date as a date; customer in kana order, folded (ｱｵｲ = アオイ);
# equal keys in file order.
pattern("details.ptn", "売上.csv", 1, 1, [("5", "", 1), ("2", "", 0), ("3", "", 0)],
        "売上-金額順.csv", ["KEYTYPE000=1", "KEYTYPE001=2", "KEYTYPE002=4", "KEYFOLD002=3", "STABLE=1"])
PY

if [ $win32 -eq 1 ]; then
  wineserver -k 2>/dev/null || true
  timeout 120 wineboot </dev/null >/dev/null 2>&1
  ln -sfn "$work" "$WINEPREFIX/dosdevices/d:"
fi

# Starts the program, waits for its window, acts as the scene says and writes the picture.
# Arguments: scene, picture, the program and its arguments.
take() {
  local scene=$1 picture=$2
  shift 2
  "$@" </dev/null >/dev/null 2>&1 &
  local pid=$! window='' _
  for _ in $(seq 150); do
    window=$(xdotool search --onlyvisible --name '^dravik$' 2>/dev/null | head -1) && [ -n "$window" ] && break
    sleep 0.2
  done
  [ -n "$window" ] || { echo "screenshot.sh: no window for $scene" >&2; kill "$pid"; return 1; }
  sleep 1
  # A click on the window's free area gives it the keyboard where no window manager does.
  xdotool windowmove --sync "$window" 0 0 mousemove --window "$window" 480 40 click 1
  sleep 0.5
  case "$scene" in
    preview-*)
      xdotool key F5
      sleep 2
      import -window root -trim +repage "$picture" ;;
    message)
      # The first field has the keyboard at start; the sort button is three Tabs on.
      xdotool key --delay 150 Tab Tab Tab space
      sleep 1.5
      local box
      box=$(xdotool search --onlyvisible --name '^dravik$' 2>/dev/null | grep -vx "$window" | tail -1)
      [ -n "$box" ] || { echo "screenshot.sh: no message box" >&2; kill "$pid"; return 1; }
      import -window "$box" "$picture" ;;
    *)
      import -window "$window" "$picture" ;;
  esac
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

for scene in "${wanted[@]}"; do
  case "$scene" in
    window | message) pattern=() ;;
    csv | preview-csv) pattern=("${folder}csv.ptn") ;;
    text | preview-text) pattern=("${folder}text.ptn") ;;
    details) pattern=("${folder}details.ptn") ;;
  esac
  picture="$out/$scene$suffix.png"
  take "$scene" "$picture" "${program[@]}" "${pattern[@]}"
  echo "$picture"
done
