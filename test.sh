#!/usr/bin/env bash
# Builds everything and runs the tests: every suite in a GCC build in build/; every suite but
# the Qt window's in a build with AddressSanitizer and UndefinedBehaviorSanitizer in build-asan/,
# which also runs each fuzz target for a fixed number of seeded runs; the engine's suite with
# ThreadSanitizer in build-tsan/ (on more than two processors); and the Windows cross-build in
# build-windows/, its suites run under Wine, with the comparison of both dravik-cli outputs;
# last the two packages in dist/. Exits non-zero when anything fails.
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh --sanitizers

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen

# The configurations are those of CMakePresets.json; here every warning fails the build.
werror=-DDRAVIK_WERROR=ON

echo "== Build and test (build/)"
cmake --preset release "$werror"
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

echo "== Build and test with sanitizers and fuzz runs (build-asan/)"
# Every layer below the front ends, the console program and the fuzz targets. The Qt window's
# suite runs in build/ above; like the Win32 window's under Wine, it runs without sanitizers,
# which would mostly look into Qt itself and double the time of this stage on two processors.
cmake --preset asan "$werror"
cmake --build build-asan -j "$jobs"
export ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1
export LSAN_OPTIONS=suppressions=$PWD/tests/sanitizer/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build-asan --output-on-failure -j "$jobs"

unset ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS

# Only the engine runs threads; the other suites' executables, and the generators that the
# *_is_current tests run, are not built here. The stage needs the time of a machine with more
# than two processors, and only runs on one.
if [ "$jobs" -gt 2 ]; then
  echo "== Engine tests with ThreadSanitizer (build-tsan/)"
  cmake --preset tsan "$werror"
  cmake --build build-tsan -j "$jobs" --target dravik_engine_tests
  TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan --output-on-failure -j "$jobs" \
    -E '_NOT_BUILT|_is_current$'
fi

echo "== Windows cross-build, tests under Wine (build-windows/)"
# The suites under Wine check behaviour, not speed: a quicker build serves them.
DRAVIK_WINDOWS_OPTIMISE=-O0 scripts/build-windows.sh "$werror"
scripts/test-windows.sh
echo "== Linux and Windows dravik-cli on the same files"
scripts/compare-builds.sh

echo "== Packages (dist/)"
# Both packages, each checked and run by scripts/check-package.py, and each written twice, which
# must give the same bytes. lintian runs when scripts/package-debian.sh is started on its own:
# installing it would cost a fresh machine more than the review is worth here.
version=$(scripts/version.sh)
for round in 1 2; do
  scripts/package-debian.sh --no-lintian
  scripts/package-windows.sh
  sums[round]=$(cd dist && sha256sum "dravik_${version}_amd64.deb" "dravik-$version-windows-x64.zip")
done
[ "${sums[1]}" = "${sums[2]}" ] ||
  { printf 'The packages differ from one run to the next:\n%s\n%s\n' "${sums[1]}" "${sums[2]}" >&2; exit 1; }
