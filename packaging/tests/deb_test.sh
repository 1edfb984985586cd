#!/usr/bin/env bash
# Builds the Debian package with cpack and checks its contents and its
# dependencies: the install layout under /usr, the linked libraries found by
# shlibdeps, and the fonts and programs the editor needs at run time.
# Usage: deb_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
for tool in cpack dpkg-deb dpkg-shlibdeps file; do
  command -v $tool >/dev/null || { echo "SKIP: $tool not installed"; exit 0; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
bad() { echo "FAIL: $*"; fail=1; }

(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log"; echo "FAIL: cpack"; exit 1; }
debs=("$work"/out/velloria_*.deb)
[ -f "${debs[0]}" ] || { ls -R "$work/out"; echo "FAIL: no velloria_*.deb"; exit 1; }
deb=${debs[0]}
echo "package: $(basename "$deb")"

dpkg-deb -c "$deb" | awk '{print $6 ($7 ? " " $7 " " $8 : "")}' | sed 's|^\./|/|' >"$work/contents"
for p in /usr/lib/velloria/program/velloria /usr/lib/velloria/program/Images/ZRV_NewPDF48.png \
         /usr/lib/velloria/program/NLS/EN/EN_Quillon.nls /usr/lib/velloria/program/Skins/ /usr/lib/velloria/Common/Skins/ \
         /usr/share/applications/org.corvane.Velloria.desktop /usr/share/metainfo/org.corvane.Velloria.metainfo.xml \
         /usr/share/icons/hicolor/48x48/apps/org.corvane.Velloria.png \
         /usr/share/icons/hicolor/scalable/apps/org.corvane.Velloria.svg; do
  grep -q "^$p\( \|$\)" "$work/contents" || bad "the package lacks $p"
done
grep -qx "/usr/bin/velloria -> ../lib/velloria/program/velloria" "$work/contents" ||
  bad "no /usr/bin/velloria link into the program folder: $(grep usr/bin "$work/contents")"
grep -Eq "tests|pdfprobe|appprobe|partnerstub|\.a$|/include/" "$work/contents" &&
  bad "test programs or build files in the package: $(grep -E 'tests|probe|stub|\.a$|/include/' "$work/contents" | head -3)"

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
names=$(tr ',|' '\n\n' <<<"$depends" | sed 's/^ *//; s/ .*//')
# From shlibdeps: the libraries the editor links.
for lib in libqt6widgets6 libqt6gui6 libqt6core6 libcairo2 libfreetype6 libfontconfig1 libtiff6 libopenjp2-7 \
           liblcms2-2 libpng16-16 libjpeg62-turbo libssl3 libxml2 libcups2 zlib1g libc6 libstdc++6; do
  grep -qxF "$lib" <<<"$names" || bad "Depends lacks $lib"
done
# Named by hand: what the editor loads or starts at run time.
for pkg in qt6-qpa-plugins xdg-utils fonts-urw-base35 poppler-data; do
  grep -qxF "$pkg" <<<"$names" || bad "Depends lacks $pkg"
done
[ "$(dpkg-deb -f "$deb" Package)" = velloria ] || bad "package name"

# Where apt can be asked without changing the machine, the dependencies resolve.
if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
  apt-get install -s --no-install-recommends "$deb" >"$work/apt.log" 2>&1 || { tail -5 "$work/apt.log"; bad "apt cannot install the package"; }
fi
[ $fail = 0 ] && echo "package contents and dependencies: ok"
exit $fail
