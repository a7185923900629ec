#!/usr/bin/env bash
# Pictures of the guide as a reader sees it in a browser: builds the HTML page
# (scripts/build-guide.py) and takes one browser window's view from each named section on, with
# headless Chromium (Debian's chromium-headless-shell, installed here when missing).
# Usage: scripts/screenshot-guide-pages.sh OUT_FOLDER [SECTION_ID ...]
#   SECTION_ID  an id of the page (the default: the page's beginning and the 詳細設定 section)
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -ge 1 ] || { echo "usage: scripts/screenshot-guide-pages.sh OUT_FOLDER [SECTION_ID ...]" >&2; exit 2; }
out=$1
shift
sections=("$@")
[ ${#sections[@]} -gt 0 ] || sections=(top details)

if ! command -v chromium-headless-shell >/dev/null; then
  apt-get install -y --no-install-recommends chromium-headless-shell fonts-ipafont-gothic >/dev/null
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
scripts/build-guide.py "$work/guide.html"
mkdir -p "$out"
for section in "${sections[@]}"; do
  page=$work/guide.html
  if [ "$section" != top ]; then
    # The sections before it are left out, so that the window begins with it: a browser without
    # a screen draws a page from its top.
    page=$work/$section.html
    sed "s|</body>|<script>let e = document.getElementById('$section'); while (e \&\& e !== document.body) { while (e.previousElementSibling) e.previousElementSibling.remove(); e = e.parentElement; }</script></body>|" \
      "$work/guide.html" >"$page"
  fi
  chromium-headless-shell --no-sandbox --disable-gpu --hide-scrollbars --window-size=1000,1400 \
    --screenshot="$out/$section.png" "file://$page" >/dev/null 2>&1
  echo "$out/$section.png"
done
