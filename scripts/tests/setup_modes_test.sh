#!/usr/bin/env bash
# The set-up's two modes against a machine where nothing is installed:
# "run" asks for the build and the editor's libraries only, "test" (also the
# default) adds the tools the tests compare with. apt-get, dpkg-query and
# sudo are stand-ins that record what would be installed.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
cat >"$work/bin/dpkg-query" <<'STUB'
#!/bin/sh
exit 1
STUB
cat >"$work/bin/apt-get" <<'STUB'
#!/bin/sh
[ "$1" = install ] && shift 3 && echo "$@" >"$SETUP_LOG"
exit 0
STUB
cat >"$work/bin/sudo" <<'STUB'
#!/bin/sh
exec "$@"
STUB
chmod +x "$work/bin/"*
fail=0
installs() { SETUP_LOG="$work/$1.log" PATH="$work/bin:$PATH" "$here/scripts/setup.sh" ${2:-} >/dev/null; tr ' ' '\n' <"$work/$1.log"; }
run=$(installs run run)
test=$(installs test test)
default=$(installs default)
for p in qt6-base-dev libcairo2-dev cmake fonts-urw-base35 poppler-data; do
  grep -qx "$p" <<<"$run" || { echo "run mode misses $p"; fail=1; }
done
for p in libreoffice-draw-nogui inkscape chromium ghostscript qpdf poppler-utils mupdf-tools clang hyperfine xvfb python3-pil lintian; do
  grep -qx "$p" <<<"$run" && { echo "run mode installs the test tool $p"; fail=1; }
  grep -qx "$p" <<<"$test" || { echo "test mode misses $p"; fail=1; }
done
[ "$test" = "$default" ] || { echo "the default is not the test mode"; fail=1; }
grep -vxF -f <(echo "$test") <<<"$run" && { echo "run mode installs what test mode does not"; fail=1; }
# The run and test commands take their own mode (cmake, ctest and the
# editor are stand-ins here).
for t in cmake ctest; do printf '#!/bin/sh\nexit 0\n' >"$work/bin/$t"; chmod +x "$work/bin/$t"; done
mkdir -p "$work/build/app" && printf '#!/bin/sh\nexit 0\n' >"$work/build/app/velloria" && chmod +x "$work/build/app/velloria"
SETUP_LOG="$work/r.log" BUILD_DIR="$work/build" PATH="$work/bin:$PATH" "$here/scripts/run.sh" >/dev/null
SETUP_LOG="$work/t.log" BUILD_DIR="$work/build" PATH="$work/bin:$PATH" "$here/scripts/test.sh" >/dev/null
[ "$(tr ' ' '\n' <"$work/r.log")" = "$run" ] || { echo "scripts/run.sh does not install the run set"; fail=1; }
[ "$(tr ' ' '\n' <"$work/t.log")" = "$test" ] || { echo "scripts/test.sh does not install the test set"; fail=1; }
if "$here/scripts/setup.sh" bogus 2>/dev/null; then echo "an unknown mode is accepted"; fail=1; fi
exit $fail
