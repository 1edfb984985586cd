#!/usr/bin/env bash
# Builds the Debian package with cpack and checks its contents and its
# dependencies: the install layout under /usr, the linked libraries found by
# shlibdeps (never Qt's test library), and the fonts and programs the editor
# needs at run time; what it says of itself (its Description, its licences
# and the copyright file, its maintainer, changelog and manual page, no
# invented addresses); what lintian says of it, where installed; and that
# the packaged editor's window carries its desktop entry's id as its class.
# Usage: deb_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
# A virtual screen of its own, whatever other tests run beside this one.
xvfb="$(cd "$(dirname "$0")/../.." && pwd)/testing/xvfb-display.sh"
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
           liblcms2-2 libpng16-16 libjpeg62-turbo libssl3 libxml2 libcups2 zlib1g libc6 libstdc++6 libharfbuzz0b libicu72; do
  grep -qxF "$lib" <<<"$names" || bad "Depends lacks $lib"
done
# Named by hand: what the editor loads or starts at run time.
for pkg in qt6-qpa-plugins xdg-utils fonts-urw-base35 poppler-data fonts-lohit-deva; do
  grep -qxF "$pkg" <<<"$names" || bad "Depends lacks $pkg"
done
[ "$(dpkg-deb -f "$deb" Package)" = velloria ] || bad "package name"
# Qt's test library serves the harnesses only.
grep -qxF libqt6test6 <<<"$names" && bad "Depends names Qt's test library (libqt6test6)"

# The Description: a summary line, then paragraphs whose lines begin with one
# space (two would make them preformatted text).
description=$(dpkg-deb -f "$deb" Description)
body=$(tail -n +2 <<<"$description")
[ -n "$body" ] || bad "the Description has no long text"
while IFS= read -r line; do
  [[ "$line" =~ ^\ [^\ ] || "$line" == " ." ]] || bad "Description line not continued with one space: '$line'"
done <<<"$body"
# No invented addresses: no homepage field while the project has none, and
# the maintainer's address under the reserved .invalid domain (no mail
# reaches it, and it can be nobody else's).
[ -z "$(dpkg-deb -f "$deb" Homepage)" ] || bad "the package names a homepage: $(dpkg-deb -f "$deb" Homepage)"
maintainer=$(dpkg-deb -f "$deb" Maintainer)
echo "Maintainer: $maintainer"
[ "$maintainer" = "Velloria maintainers <maintainers@velloria.invalid>" ] ||
  bad "the Maintainer is not the project's reserved address: $maintainer"

root="$work/root"
dpkg-deb -x "$deb" "$root"
src=$(cd "$(dirname "$0")/../.." && pwd)
metainfo="$root/usr/share/metainfo/org.corvane.Velloria.metainfo.xml"
grep -q '<project_license>Apache-2.0</project_license>' "$metainfo" || bad "the AppStream data does not name Apache-2.0"
grep -Eq '<metadata_license>(FSFAP|CC0-1.0)</metadata_license>' "$metainfo" || bad "the AppStream data's own licence"
grep -Eq '<url|<screenshot' "$metainfo" && bad "the AppStream data names an address: $(grep -E '<url|<image' "$metainfo")"
# Every installed file, the compressed ones read uncompressed: no domain of
# the project's names anywhere, and in the data and documents (not the
# program, whose bytes may look like one by chance) no mail address but the
# maintainer's.
domains='[a-z0-9._%+-]*@?[a-z0-9-]*(corvane|velloria)\.(org|com|net|io|de|eu|fr|app|dev)\b'
mail='[a-z0-9._%+-]+@[a-z0-9.-]+\.[a-z]{2,}'
addresses=""
while IFS= read -r -d '' f; do
  pattern="$domains|$mail"
  head -c 4 "$f" | grep -q $'^\x7fELF' && pattern=$domains
  case "$f" in *.gz) text=$(zcat -- "$f" | tr -d '\0') ;; *) text=$(tr -d '\0' <"$f") ;; esac
  found=$(grep -aoiE "$pattern" <<<"$text" | grep -vxF 'maintainers@velloria.invalid' | sort -u | head -3 || true)
  [ -z "$found" ] || addresses="$addresses ${f#"$root"}: $(tr '\n' ' ' <<<"$found")"
done < <(find "$root" -type f -print0)
[ -z "$addresses" ] || bad "installed files name an invented address:$addresses"

# The changelog Debian asks of every package: the package's version and
# maintainer, compressed without a name or time so that a rebuild gives the
# same bytes.
changelog="$root/usr/share/doc/velloria/changelog.gz"
if [ -f "$changelog" ]; then
  cmp -s "$changelog" <(gzip -9n -c "$src/packaging/changelog") || bad "changelog.gz is not the source changelog under gzip -9n"
  gzip -t "$changelog" || bad "changelog.gz is not a gzip file"
  if command -v dpkg-parsechangelog >/dev/null; then
    zcat "$changelog" >"$work/changelog"
    [ "$(dpkg-parsechangelog -l "$work/changelog" -S Version)" = "$(dpkg-deb -f "$deb" Version)" ] ||
      bad "the changelog's last version is not the package's: $(dpkg-parsechangelog -l "$work/changelog" -S Version)"
    [ "$(dpkg-parsechangelog -l "$work/changelog" -S Maintainer)" = "$maintainer" ] ||
      bad "the changelog's last entry is not signed by the Maintainer"
  fi
else
  bad "the package lacks /usr/share/doc/velloria/changelog.gz"
fi

# The manual page of the command: it renders without a warning, and names
# what the program takes (its partner argument, the toolkit's options), its
# files and the environment it reads.
manpage="$root/usr/share/man/man1/velloria.1.gz"
if [ ! -f "$manpage" ]; then
  bad "the package lacks /usr/share/man/man1/velloria.1.gz"
elif command -v man >/dev/null; then
  cmp -s "$manpage" <(gzip -9n -c "$src/packaging/velloria.1") || bad "velloria.1.gz is not the source page under gzip -9n"
  rendered=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$manpage" 2>"$work/man.err" | col -b) || bad "man -l cannot render the page"
  [ -s "$work/man.err" ] && bad "man -l warns: $(head -3 "$work/man.err")"
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS FILES ENVIRONMENT; do
    grep -qx "$section" <<<"$rendered" || bad "the manual page has no $section section"
  done
  for word in "velloria - " partner -platform -display .pdf .tiff .png /usr/lib/velloria/Common/Skins/Default.skin \
              'XDG_CONFIG_HOME/corvane-registry/' 'XDG_DATA_HOME/Quillon/Objects/' TMPDIR XDG_RUNTIME_DIR LANG; do
    grep -qF -- "$word" <<<"$rendered" || bad "the manual page does not name $word"
  done
else
  echo "SKIP: man not installed: the manual page is not rendered"
fi

# What a distribution's checker says of the package: no error, and the
# program built with the hardening flags (no hardening-* tag).
if command -v lintian >/dev/null; then
  rc=0
  lintian --display-info --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 || rc=$?
  echo "lintian (exit $rc):"
  sed 's/^/  /' "$work/lintian.log"
  # Exit 1 means tags at the failing level; anything else is lintian failing.
  [ $rc -le 1 ] || bad "lintian did not run (exit $rc)"
  grep -q '^E: ' "$work/lintian.log" && bad "lintian reports errors: $(grep '^E: ' "$work/lintian.log" | head -3)"
  grep -q ' hardening-' "$work/lintian.log" && bad "lintian finds the program built without hardening: $(grep ' hardening-' "$work/lintian.log")"
else
  echo "SKIP: lintian not installed: the package is not checked by it"
fi

# The copyright file: Debian's machine-readable format, the project's files
# under Apache-2.0, a stanza for each file generated from another source
# naming its generator, and a licence paragraph for each licence named.
copyright="$root/usr/share/doc/velloria/copyright"
if [ -f "$copyright" ]; then
  /usr/bin/python3 - "$copyright" "$src" <<'PY' || fail=1
import glob, os, re, sys
path, src = sys.argv[1], sys.argv[2]
text = open(path, encoding="utf-8").read()
paras = [p for p in re.split(r"\n\s*\n", text.strip()) if p.strip()]
def fields(p):
    out, key = {}, None
    for line in p.splitlines():
        if line[:1] in (" ", "\t") and key:
            out[key] += "\n" + line.strip()
        else:
            key, _, value = line.partition(":")
            out[key] = value.strip()
    return out
ps = [fields(p) for p in paras]
problems = []
if ps[0].get("Format") != "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/":
    problems.append("no Format line of the machine-readable format")
files = [p for p in ps if "Files" in p]
alone = {p["License"].split("\n")[0] for p in ps if "License" in p and "Files" not in p}
if not files or files[0]["Files"] != "*" or files[0].get("License", "").split("\n")[0] != "Apache-2.0":
    problems.append("the project's files (Files: *) are not Apache-2.0")
generated = {}
for f in glob.glob(os.path.join(src, "resources/generated/*.cpp")):
    m = re.search(r"Generated by (resources/gen_\w+\.py)", open(f, encoding="ascii").read(2000))
    generated[os.path.relpath(f, src)] = m.group(1) if m else ""
for f in glob.glob(os.path.join(src, "resources/images/*"))[:1]:
    generated[os.path.relpath(f, src)] = "resources/gen_interface_pictures.py"
for f in glob.glob(os.path.join(src, "packaging/icons/*/apps/*"))[:1]:
    generated[os.path.relpath(f, src)] = "resources/gen_app_icon.py"
for f, script in sorted(generated.items()):
    from fnmatch import fnmatch
    stanza = None
    for p in files:
        if any(fnmatch(f, pat) for pat in p["Files"].split()):
            stanza = p  # the last match wins
    if stanza is None or stanza["Files"] == "*":
        problems.append(f"no stanza for {f}")
        continue
    if script and script not in stanza.get("Comment", "").replace("\n", " "):
        problems.append(f"the stanza of {f} does not name {script}")
    if not stanza.get("Copyright"):
        problems.append(f"the stanza of {f} has no Copyright")
for p in files:
    for name in re.split(r",?\s+(?:and|or)\s+", p.get("License", "").split("\n")[0]):
        if name and name not in alone:
            problems.append(f"no licence paragraph for {name}")
for problem in problems:
    print("FAIL: copyright:", problem)
print(f"copyright: {len(files)} stanzas, {len(generated)} generated sources checked")
sys.exit(1 if problems else 0)
PY
else
  bad "the package lacks /usr/share/doc/velloria/copyright"
fi

# The window meets its menu entry: the packaged editor's window class is
# the desktop entry's id, which the entry's StartupWMClass names too.
desktop="$root/usr/share/applications/org.corvane.Velloria.desktop"
id=$(basename "$desktop" .desktop)
grep -qx "StartupWMClass=$id" "$desktop" || bad "the desktop entry's StartupWMClass is not $id"
if command -v Xvfb >/dev/null && command -v xprop >/dev/null && command -v xdotool >/dev/null; then
  mkdir -p "$work/home" "$work/config" "$work/data" "$work/tmp"
  cat >"$work/wmclass.sh" <<'SH'
# The program's shown windows: those that carry its process id.
"$1" & pid=$!
ids=""
for _ in $(seq 1 180); do
  for w in $(xdotool search --onlyvisible --pid "$pid" --name "" 2>/dev/null); do
    xprop -id "$w" _NET_WM_PID | grep -q "= $pid\$" && ids="$ids $w"
  done
  [ -n "$ids" ] && break
  sleep 0.5
done
for w in $ids; do xprop -id "$w" WM_CLASS; done
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
exit 0
SH
  classes=$(HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" TMPDIR="$work/tmp" \
    QT_QPA_PLATFORM=xcb timeout 150 "$xvfb" 1280x1024x24 \
    bash "$work/wmclass.sh" "$root/usr/bin/velloria" 2>/dev/null || true)
  echo "$classes"
  [ -n "$classes" ] || bad "the packaged editor showed no window"
  while IFS= read -r line; do
    [ -z "$line" ] && continue
    [[ "$line" =~ ^WM_CLASS\(STRING\)\ =\ \"[^\"]+\",\ \"$id\"$ ]] || bad "window class is not the entry's id $id: $line"
  done <<<"$classes"
else
  echo "SKIP: Xvfb, xprop or xdotool missing: the window class is not checked"
fi

# Where apt can be asked without changing the machine, the dependencies resolve.
if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
  apt-get install -s --no-install-recommends "$deb" >"$work/apt.log" 2>&1 || { tail -5 "$work/apt.log"; bad "apt cannot install the package"; }
fi
[ $fail = 0 ] && echo "package contents, dependencies, licences and window class: ok"
exit $fail
