#!/usr/bin/env bash
# Cross-builds dravik for 64-bit Windows into build-windows/: dravik.exe (the window), dravik-cli.exe and
# the test suites in build-windows/bin/ and build-windows/tests/. Installs the MinGW-w64
# compilers, Wine, GoogleTest's sources and the Japanese locale the tests run Wine in when they
# are missing. Run the tests with scripts/test-windows.sh.
# Usage: scripts/build-windows.sh [--programs] [FOLDER]
#   --programs  only the two programs, without the test suites (what the Windows archive holds)
#   FOLDER      the build folder instead of build-windows
set -euo pipefail
cd "$(dirname "$0")/.."

tests=ON
if [ "${1:-}" = --programs ]; then
  tests=OFF
  shift
fi
build=${1:-build-windows}

scripts/install-deps.sh --windows
# The linker dates the programs at the last commit, not at the build, so that the same sources
# give the same bytes.
if [ -z "${SOURCE_DATE_EPOCH:-}" ] && commit_time=$(git log -1 --format=%ct 2>/dev/null); then
  export SOURCE_DATE_EPOCH=$commit_time
fi

# DRAVIK_WINDOWS_OPTIMISE (say -O1) trades the programs' speed for a quicker build, for test runs.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_FLAGS_RELEASE="${DRAVIK_WINDOWS_OPTIMISE:--O3} -DNDEBUG" \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" -DDRAVIK_BUILD_TESTS=$tests
cmake --build "$build" -j "${DRAVIK_JOBS:-$(nproc)}"
