#!/usr/bin/env bash
# Cross-builds dravik for 64-bit Windows into build-windows/: dravik.exe (the window), dravik-cli.exe and
# the test suites in build-windows/bin/ and build-windows/tests/. Installs the MinGW-w64
# compilers, Wine, GoogleTest's sources and the Japanese locale the tests run Wine in when they
# are missing. Run the tests with scripts/test-windows.sh.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --windows

# The configuration is the preset "windows"; arguments go to its configure step
# (-DDRAVIK_WERROR=ON, ...). DRAVIK_WINDOWS_OPTIMISE (say -O1) trades the programs' speed for a
# quicker build, for test runs.
optimise=()
if [ -n "${DRAVIK_WINDOWS_OPTIMISE:-}" ]; then
  optimise=(-DCMAKE_CXX_FLAGS_RELEASE="$DRAVIK_WINDOWS_OPTIMISE -DNDEBUG")
fi
cmake --preset windows "${optimise[@]}" "$@"
cmake --build build-windows -j "${DRAVIK_JOBS:-$(nproc)}"
