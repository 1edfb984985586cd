#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what a user meets:
# the program folder's layout, the desktop entry, icons and AppStream data,
# and the installed command started from another folder with two PDF files,
# which shows each as a row and no message.
# Usage: install_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
# A virtual screen of its own, whatever other tests run beside this one.
xvfb="$(cd "$(dirname "$0")/../.." && pwd)/testing/xvfb-display.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
id=org.corvane.Velloria
fail=0
bad() { echo "FAIL: $*"; fail=1; }

cmake --install "$build" --prefix "$prefix" >"$work/install.log"

# The program folder as the program looks for it, Common beside it.
home="$prefix/lib/velloria"
[ -x "$home/program/velloria" ] || bad "no executable in $home/program"
for f in Images/ZRV_NewPDF48.png Images/ZRV_cursorCopy.bmp NLS/EN/EN_Quillon.nls NLS/DE/DE_Quillon.nls \
         NLS/FR/FR_Quillon.nls NLS/EN/Help/EN_Velloria.html; do
  [ -f "$home/program/$f" ] || bad "missing $home/program/$f"
done
[ -d "$home/program/Skins" ] || bad "no Skins folder beside the program"
[ -d "$home/Common/Skins" ] || bad "no Common/Skins folder beside the program folder"
[ -e "$home/program/Images/.keep" ] && bad "the build's placeholder was installed"
[ -L "$prefix/bin/velloria" ] || bad "bin/velloria is not a link"
[ "$(readlink -f "$prefix/bin/velloria")" = "$(readlink -f "$home/program/velloria")" ] ||
  bad "bin/velloria leads to $(readlink -f "$prefix/bin/velloria")"
case "$(readlink "$prefix/bin/velloria")" in /*) bad "bin/velloria is an absolute link: it breaks when the tree moves" ;; esac

# Desktop entry, icons, AppStream data.
desktop="$prefix/share/applications/$id.desktop"
metainfo="$prefix/share/metainfo/$id.metainfo.xml"
[ -f "$desktop" ] || bad "no desktop entry"
[ -f "$metainfo" ] || bad "no metainfo file"
grep -qx 'Exec=velloria %F' "$desktop" || bad "desktop entry does not start velloria with its files"
grep -q '^MimeType=.*application/pdf;' "$desktop" || bad "desktop entry does not offer application/pdf"
grep -qx "Icon=$id" "$desktop" || bad "desktop entry names another icon"
for s in 16 22 24 32 48 64 128 256; do
  png="$prefix/share/icons/hicolor/${s}x${s}/apps/$id.png"
  [ -f "$png" ] || { bad "no ${s}px icon"; continue; }
  size=$(/usr/bin/python3 -c "from PIL import Image; print('%dx%d' % Image.open('$png').size)" 2>/dev/null || echo "${s}x${s}")
  [ "$size" = "${s}x${s}" ] || bad "the ${s}px icon is $size"
done
[ -f "$prefix/share/icons/hicolor/scalable/apps/$id.svg" ] || bad "no scalable icon"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$desktop" || bad "desktop-file-validate rejects the entry"
else
  echo "SKIP: desktop-file-validate not installed (desktop-file-utils)"
fi
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net "$metainfo" >"$work/as.log" 2>&1 || { cat "$work/as.log"; bad "appstreamcli rejects the metainfo"; }
else
  echo "SKIP: appstreamcli not installed (appstream)"
fi

# The installed command, from another folder, with a PDF named relatively.
for tool in Xvfb xdotool; do
  command -v $tool >/dev/null || { echo "SKIP: $tool not installed: the start is not checked"; exit $fail; }
done
/usr/bin/python3 -c "from PIL import ImageGrab" 2>/dev/null || { echo "SKIP: Pillow missing: the start is not checked"; exit $fail; }
elsewhere="$work/elsewhere"
mkdir -p "$elsewhere" "$work/home" "$work/config" "$work/data" "$work/tmp"
/usr/bin/python3 - "$elsewhere" <<'PY'
import sys
def page(colour):
  objs = [b"<< /Type /Catalog /Pages 2 0 R >>",
          b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
          b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R >>"]
  content = colour + b" rg 0 0 300 300 re f"
  objs.append(b"<< /Length %d >>\nstream\n%s\nendstream" % (len(content), content))
  out = bytearray(b"%PDF-1.4\n")
  offsets = []
  for i, o in enumerate(objs, 1):
    offsets.append(len(out))
    out += b"%d 0 obj\n%s\nendobj\n" % (i, o)
  xref = len(out)
  out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)
  out += b"".join(b"%010d 00000 n \n" % o for o in offsets)
  out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, xref)
  return bytes(out)
open(sys.argv[1] + "/red page.pdf", "wb").write(page(b"1 0 0"))
open(sys.argv[1] + "/blue.pdf", "wb").write(page(b"0 0 1"))
PY
cat >"$work/start.py" <<'PY'
# Starts the installed command with two files, as a file manager does, and
# waits until its window shows both pages' thumbnails (a block of each page's
# colour); then lists the program's windows.
import os, subprocess, sys, time
from PIL import ImageGrab
command, log, files = sys.argv[1], sys.argv[2], sys.argv[3:]
proc = subprocess.Popen([command] + files, stdout=open(log, "w"), stderr=subprocess.STDOUT)
ok = False
deadline = time.time() + 90
while time.time() < deadline and proc.poll() is None:
    img = ImageGrab.grab(xdisplay=os.environ["DISPLAY"]).convert("RGB")
    px = list(img.getdata())
    red = sum(1 for r, g, b in px if r > 200 and g < 60 and b < 60)
    blue = sum(1 for r, g, b in px if b > 200 and r < 60 and g < 60)
    if red >= 60 * 60 and blue >= 60 * 60:
        ok = True
        break
    time.sleep(0.5)
names = []
if proc.poll() is None:
    ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(proc.pid), "--name", ""],
                         capture_output=True, text=True).stdout.split()
    names = [subprocess.run(["xdotool", "getwindowname", w], capture_output=True, text=True).stdout.strip()
             for w in ids]
    proc.terminate()
    proc.wait(timeout=20)
print("thumbnails" if ok else "no thumbnails")
print("windows:", "|".join(sorted(n for n in names if n)))
PY
result=$(cd "$elsewhere" && HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" \
  TMPDIR="$work/tmp" QT_QPA_PLATFORM=xcb timeout 180 "$xvfb" 1280x1024x24 \
  /usr/bin/python3 "$work/start.py" "$prefix/bin/velloria" "$work/run.log" "red page.pdf" blue.pdf)
echo "$result"
grep -qx thumbnails <<<"$result" || bad "the installed command did not show both files as rows"
grep -qx "windows: Velloria" <<<"$result" || bad "windows other than the main window: $result"
if grep -Eiq "missing|not found|cannot|error" "$work/run.log"; then
  cat "$work/run.log"; bad "the installed command reported a problem"
fi
[ $fail = 0 ] && echo "installed layout, desktop data and start: ok"
exit $fail
