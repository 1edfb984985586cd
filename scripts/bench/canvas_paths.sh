#!/bin/sh
# Rendering a letter page of filled and stroked paths (rectangles, curves,
# dashed and wide strokes) at DPI through the anti-aliased canvas (the
# default) and through the device-context canvas (--canvas gdi). Prints the
# best of RUNS wall-clock times of each and their ratio.
# Usage: scripts/bench/canvas_paths.sh [DPI] [RUNS]   (BUILD_DIR defaults to build)
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
probe="$root/${BUILD_DIR:-build}/tools/pdfprobe/pdfprobe"
dpi=${1:-300}
runs=${2:-5}
[ -x "$probe" ] || { echo "build pdfprobe first: ninja -C build pdfprobe" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 - "$work/paths.pdf" <<'PY'
import random, sys
random.seed(7)
ops = []
for i in range(1500):
    x, y = random.uniform(20, 560), random.uniform(20, 760)
    w, h = random.uniform(5, 60), random.uniform(5, 60)
    r, g, b = (random.random() for _ in range(3))
    kind = i % 4
    if kind == 0:
        ops.append("%.3f %.3f %.3f rg %.2f %.2f %.2f %.2f re f" % (r, g, b, x, y, w, h))
    elif kind == 1:
        ops.append("%.3f %.3f %.3f RG %.2f w %.2f %.2f m %.2f %.2f %.2f %.2f %.2f %.2f c S"
                   % (r, g, b, random.uniform(0.5, 4), x, y, x + w, y + h, x - w, y + h, x + w, y))
    elif kind == 2:
        ops.append("%.3f %.3f %.3f rg 0 G 1.5 w %.2f %.2f m %.2f %.2f l %.2f %.2f l h B"
                   % (r, g, b, x, y, x + w, y, x + w / 2, y + h))
    else:
        ops.append("[6 3] 0 d %.3f %.3f %.3f RG 2 w %.2f %.2f m %.2f %.2f l S [] 0 d"
                   % (r, g, b, x, y, x + w, y + h))
content = "\n".join(ops).encode()
objs = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << >> >>",
        b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream"]
out = bytearray(b"%PDF-1.4\n")
offs = []
for i, o in enumerate(objs, 1):
    offs.append(len(out))
    out += b"%d 0 obj\n" % i + o + b"\nendobj\n"
x = len(out)
out += b"xref\n0 5\n0000000000 65535 f \n" + b"".join(b"%010d 00000 n \n" % o for o in offs)
out += b"trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % x
open(sys.argv[1], "wb").write(out)
PY
/usr/bin/python3 - "$probe" "$work" "$dpi" "$runs" <<'PY'
import subprocess, sys, time
probe, work, dpi, runs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
def best(extra):
    times = []
    for _ in range(runs):
        t = time.perf_counter()
        subprocess.run([probe, "render", work + "/paths.pdf", "1", dpi, work + "/out.ppm"] + extra,
                       check=True, stdout=subprocess.DEVNULL)
        times.append(time.perf_counter() - t)
    return min(times)
aa, gdi = best([]), best(["--canvas", "gdi"])
print("1500 paths on a letter page at %s dpi, best of %d runs:" % (dpi, runs))
print("  anti-aliased canvas:   %.3f s" % aa)
print("  device-context canvas: %.3f s" % gdi)
print("  ratio: %.2f" % (aa / gdi))
PY
