#!/usr/bin/env bash
# Installs the Debian packages the build needs that are not there yet.
# Usage: scripts/install-deps.sh [--sanitizers] [--windows] [extra-package ...]
#   --sanitizers  also clang and the sanitizer and libFuzzer runtime of that clang version
#   --windows     only what the Windows cross-build and its Wine runs need, and the locales
#                 ja_JP.UTF-8 and en_US.UTF-8 Wine takes its code page from
#   --screenshot  also what scripts/screenshot.sh and screenshot-preview.sh run: Xvfb, xdotool,
#                 ImageMagick, a Japanese font and Python
set -euo pipefail

sanitizers=0
windows=0
screenshot=0
while [ $# -gt 0 ]; do
  case "$1" in
    --sanitizers) sanitizers=1 ;;
    --windows) windows=1 ;;
    --screenshot) screenshot=1 ;;
    *) break ;;
  esac
  shift
done
if [ $windows -eq 1 ]; then
  packages=(cmake ninja-build g++-mingw-w64-x86-64-posix wine wine64 googletest locales xvfb
            fonts-ipafont-gothic "$@")
else
  # python3-markdown builds the guide's page (scripts/build-guide.py), which the tests check;
  # qt6-translations-l10n: the Japanese texts of Qt's own dialogs and buttons.
  packages=(cmake ninja-build g++ pkg-config libicu-dev qt6-base-dev qt6-translations-l10n
            libgtest-dev libgmock-dev libbenchmark-dev python3-markdown "$@")
fi
[ $sanitizers -eq 1 ] && packages+=(clang)
[ $screenshot -eq 1 ] && packages+=(xvfb xdotool imagemagick fonts-ipafont-gothic python3)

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

if [ $windows -eq 1 ]; then
  wanted=()
  for name in ja_JP en_US; do
    locale -a | grep -qix "$name.utf-\?8" || wanted+=("$name")
  done
  if [ ${#wanted[@]} -gt 0 ]; then
    for name in "${wanted[@]}"; do
      grep -q "^$name.UTF-8 UTF-8" /etc/locale.gen 2>/dev/null ||
        echo "$name.UTF-8 UTF-8" | "${sudo[@]}" tee -a /etc/locale.gen >/dev/null
    done
    "${sudo[@]}" locale-gen >/dev/null
  fi
fi
