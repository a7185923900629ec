#!/usr/bin/env bash
# The version is set once, on the project line of CMakeLists.txt: what the package scripts read
# (scripts/version.sh), what dravik-cli --version and the version box print, and what the guide
# names agree with it, and no file the programs or packages are made from writes it out itself.
# (The Windows build checks the version resources of its programs.)
# Usage: version_test.sh PROJECT_VERSION VERSION_TEXT DRAVIK_CLI GUIDE.html
set -euo pipefail
project=$1 text=$2 cli=$3 guide=$4
root=$(cd "$(dirname "$0")/../.." && pwd)
status=0
fail() {
  echo "FAILED: $*" >&2
  status=1
}

[ "$("$root/scripts/version.sh")" = "$project" ] ||
  fail "scripts/version.sh says $("$root/scripts/version.sh"), the project $project"
[ "$("$root/scripts/version.sh" --box)" = "$text" ] ||
  fail "scripts/version.sh --box says $("$root/scripts/version.sh" --box), CMake $text"
[ "$("$cli" --version)" = "Version $text" ] || fail "dravik-cli --version says $("$cli" --version)"
grep -qF "Version $text" "$guide" || fail "the guide does not name Version $text"
IFS=. read -r major minor revision <<<"$project"
for written in "$project" "$text" "$major,$minor,$revision"; do
  if found=$(cd "$root" && grep -rlIF -- "$written" app packaging docs/guide); then
    fail "the version $written is written out in: $found"
  fi
done
exit $status
