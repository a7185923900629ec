#!/usr/bin/env bash
# Cross-builds dravik for 64-bit Windows into build-windows/: dravik.exe (the window), dravik-cli.exe and
# the test suites in build-windows/bin/ and build-windows/tests/. Installs the MinGW-w64
# compilers, Wine, GoogleTest's sources and the Japanese locale the tests run Wine in when they
# are missing. Run the tests with scripts/test-windows.sh.
# Usage: scripts/build-windows.sh [--programs] [FOLDER] [CMAKE_ARGUMENT ...]
#   --programs  only the two programs, without the test suites (what the Windows archive holds)
#   FOLDER      the build folder instead of build-windows
set -euo pipefail
cd "$(dirname "$0")/.."

tests=ON
if [ "${1:-}" = --programs ]; then
  tests=OFF
  shift
fi
build=build-windows
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then
  build=$1
  shift
fi

scripts/install-deps.sh --windows
# The linker dates the programs at the last commit, not at the build, so that the same sources
# give the same bytes.
if [ -z "${SOURCE_DATE_EPOCH:-}" ] && commit_time=$(git log -1 --format=%ct 2>/dev/null); then
  export SOURCE_DATE_EPOCH=$commit_time
fi

# The configuration is the preset "windows", in FOLDER; the arguments after it go to its
# configure step (-DDRAVIK_WERROR=ON, ...). DRAVIK_WINDOWS_OPTIMISE (say -O1) trades the
# programs' speed for a quicker build, for test runs.
optimise=()
if [ -n "${DRAVIK_WINDOWS_OPTIMISE:-}" ]; then
  optimise=(-DCMAKE_CXX_FLAGS_RELEASE="$DRAVIK_WINDOWS_OPTIMISE -DNDEBUG")
fi
cmake --preset windows -B "$build" -DDRAVIK_BUILD_TESTS=$tests "${optimise[@]}" "$@"
cmake --build "$build" -j "${DRAVIK_JOBS:-$(nproc)}"
