#!/usr/bin/env bash
# Installs the Debian packages when missing, builds the editor and starts it
# with the given files. Needs a display: a real X display, or run it under
# xvfb-run -a.
set -euo pipefail
caller=$(pwd)
cd "$(dirname "$0")/.."
scripts/setup.sh run
BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)" --target velloria
# Relative file names stay relative to where the script was called from.
files=()
for f in "$@"; do
  case "$f" in
    /*) files+=("$f") ;;
    *) files+=("$caller/$f") ;;
  esac
done
exec "$BUILD_DIR/app/velloria" "${files[@]+"${files[@]}"}"
