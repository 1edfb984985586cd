#!/usr/bin/env bash
# The editor a user runs links no test library: Qt's test library serves the
# harnesses' input drivers only.
# Usage: links_test.sh EDITOR
set -euo pipefail
command -v readelf >/dev/null || { echo "SKIP: readelf not installed (binutils)"; exit 0; }
needed=$(readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
echo "$needed"
# The list was read: the editor links Qt's widgets.
grep -q '^libQt6Widgets\.so' <<<"$needed" || { echo "FAIL: no libQt6Widgets among the linked libraries"; exit 1; }
if grep -qi 'Qt6Test' <<<"$needed"; then
  echo "FAIL: the editor links Qt's test library"
  exit 1
fi
echo "the editor links no test library: ok"
