#!/usr/bin/env bash
# Takes every picture of the guide anew from the real programs, in one go: the pictures that
# docs/guide/guide.md shows, those named NAME-win32.png from dravik.exe under Wine, the others
# from the Qt window (scripts/screenshot.sh has the scenes). It builds the programs first: the
# Qt window in build/, the Windows programs as the archive holds them in build-windows-release/.
# A picture the guide no longer shows is removed.
# Usage: scripts/screenshot-guide.sh
set -euo pipefail
cd "$(dirname "$0")/.."
pictures=docs/guide/pictures

mapfile -t shown < <(grep -o '](pictures/[^)]*\.png)' docs/guide/guide.md |
  sed 's|](pictures/\(.*\)\.png)|\1|' | sort -u)
qt=()
win32=()
for name in "${shown[@]}"; do
  case "$name" in
    *-win32) win32+=("${name%-win32}") ;;
    *) qt+=("$name") ;;
  esac
done

if [ ${#qt[@]} -gt 0 ]; then
  scripts/install-deps.sh
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
  cmake --build build -j "${DRAVIK_JOBS:-$(nproc)}" --target dravik
  scripts/screenshot.sh --build build --out "$pictures" "${qt[@]}"
fi
if [ ${#win32[@]} -gt 0 ]; then
  DRAVIK_WINDOWS_OPTIMISE='' scripts/build-windows.sh --programs build-windows-release
  scripts/screenshot.sh --win32 --build build-windows-release --out "$pictures" "${win32[@]}"
fi
for file in "$pictures"/*.png; do
  [[ " ${shown[*]} " == *" $(basename "$file" .png) "* ]] || { rm "$file"; echo "$file removed"; }
done
