#!/usr/bin/env bash
# Prints the program's version as the project line of CMakeLists.txt sets it ("1.2.2"), the one
# place it is kept; the package scripts and the guide take it from here. With --box, as the
# version box shows it, minor and revision with at least two digits ("1.02.02").
# Usage: scripts/version.sh [--box]
set -euo pipefail
version=$(sed -n 's/^project(dravik VERSION \([0-9]*\.[0-9]*\.[0-9]*\)[ )].*/\1/p' \
  "$(dirname "$0")/../CMakeLists.txt")
[ -n "$version" ] || { echo "version.sh: no version on the project line of CMakeLists.txt" >&2; exit 1; }
if [ "${1:-}" = --box ]; then
  IFS=. read -r major minor revision <<<"$version"
  printf '%d.%02d.%02d\n' "$major" "$minor" "$revision"
else
  echo "$version"
fi
