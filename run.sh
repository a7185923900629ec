#!/usr/bin/env bash
# Builds the window program into build/ and opens it. Arguments go to the program, so
# `./run.sh aaa.ptn /RUN` loads that pattern and sorts at once.
set -euo pipefail
cd "$(dirname "$0")"

# The window's captions are Japanese: bring a Japanese font when the system has none.
extra=()
if ! command -v fc-list >/dev/null || [ -z "$(fc-list :lang=ja 2>/dev/null)" ]; then
  extra+=(fontconfig fonts-ipafont-gothic)
fi
# Qt's own texts in the file dialog come in Japanese with the translations.
scripts/install-deps.sh qt6-translations-l10n "${extra[@]}"

cmake --preset release
cmake --build build -j "$(nproc)" --target dravik
exec build/bin/dravik "$@"
