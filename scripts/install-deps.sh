#!/usr/bin/env bash
# Installs the Debian packages the build needs that are not there yet.
# Usage: scripts/install-deps.sh [--sanitizers] [extra-package ...]
#   --sanitizers  also clang and the sanitizer and libFuzzer runtime of that clang version
set -euo pipefail

sanitizers=0
if [ "${1:-}" = "--sanitizers" ]; then
  sanitizers=1
  shift
fi
packages=(cmake ninja-build g++ pkg-config libicu-dev qt6-base-dev libgtest-dev libgmock-dev
          libbenchmark-dev "$@")
[ $sanitizers -eq 1 ] && packages+=(clang)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
updated=0
install() {
  echo "Installing: $*"
  [ $updated -eq 1 ] || "${sudo[@]}" apt-get update -qq
  updated=1
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "$@"
}

[ ${#missing[@]} -eq 0 ] || install "${missing[@]}"

if [ $sanitizers -eq 1 ]; then
  runtime=libclang-rt-$(clang -dumpversion | cut -d. -f1)-dev
  dpkg-query -W -f='${Status}' "$runtime" 2>/dev/null | grep -q "install ok installed" ||
    install "$runtime"
fi
