#!/usr/bin/env bash
# Pictures drawn smaller than their pixels, against the peers side by side
# (scripts/bench/harness.py: alternating rounds on cores of their own), each
# page drawn by `pdfprobe render` (the default canvas), pdftoppm and mutool
# at 72 dpi, then at 300 dpi and as the row's 160-pixel thumbnail:
#   - big_rgb:         six distinct 2000 x 2000 RGB pictures, each shown
#                      150 pt square (reduced while decoded);
#   - big_palette:     the same as 8-bit palette pictures;
#   - big_palette_key: the same with a colour key;
#   - small_rgb:       64 distinct 250 x 250 RGB pictures, each shown 60 pt
#                      square (reduced when drawn);
#   - small_smask:     the same with soft masks;
#   - small_mask:      the same with stencil masks (/Mask);
#   - any PDF files given after the options (page 1 of each).
# With BEFORE=PDFPROBE (another build's pdfprobe, e.g. one of main) that
# build runs beside ours as one more command, so the table's "x" columns
# give ours over it too. CASES="big_palette small_mask" runs only those of
# the generated pages.
# Usage: scripts/bench/render_reduced.sh [BUILD_DIR] [RUNS] [FILE.pdf...]
# Needs pdftoppm, mutool and python3 with numpy. Not a test: run it by hand
# and read the figures (on a release build). BENCH_CORES and BENCH_JSON as the
# harness takes them (its --help).
. "$(dirname "$0")/common.sh"
use_build "${1:-}" pdfprobe
RUNS=${2:-${BENCH_ROUNDS:-3}}
shift $(($# > 2 ? 2 : $#))
need pdftoppm mutool python3
work_dir
/usr/bin/python3 - "$WORK" <<'PY'
import sys, zlib
import numpy as np
from pdf_fixture import one_page, stream
out = sys.argv[1]

def pdf(size, content, xobjects):
    # xobjects: (name, stream object text or None, ...): objects from 5 on.
    names = b" ".join(b"/%s %d 0 R" % (n, 5 + i) for i, (n, _) in enumerate(xobjects) if n)
    return one_page(b"[0 0 %d %d]" % (size, size), content, [o for _, o in xobjects],
                    b"<< /XObject << %s >> >>" % names)

def image(n, d, samples):
    data = zlib.compress(np.ascontiguousarray(samples, dtype=np.uint8).tobytes(), 6)
    return stream(b"/Type /XObject /Subtype /Image /Width %d /Height %d " % (n, n) + d + b" /Filter /FlateDecode", data)

def pattern(n, seed, comps):
    # Distinct per picture: stripes, a ramp and a little noise.
    rng = np.random.default_rng(seed)
    y, x = np.mgrid[0:n, 0:n]
    base = ((x * (3 + seed) + y * (5 + seed)) & 255) ^ ((x // 7 + y // 5) & 1) * 90
    noise = rng.integers(0, 24, size=(n, n))
    planes = [(base + noise + 60 * c) & 255 for c in range(comps)]
    return np.stack(planes, -1) if comps > 1 else planes[0]

def grid(count, cell, gap):
    per = int(count ** 0.5 + 0.999)
    size = gap + per * (cell + gap)
    return size, [(gap + (i % per) * (cell + gap), gap + (i // per) * (cell + gap)) for i in range(count)]

def page(name, count, cell, n, make):
    size, places = grid(count, cell, 10)
    content, objects = b"", []
    for i, (x, y) in enumerate(places):
        objects += make(i, len(objects))
        content += b"q %d 0 0 %d %d %d cm /P%d Do Q\n" % (cell, cell, x, y, i)
    open("%s/%s.pdf" % (out, name), "wb").write(pdf(size, content, objects))

lookup = b"<" + bytes((i * 97 + 13) & 255 for i in range(768)).hex().encode() + b">"

def rgb(n, extra=b"", masks=lambda i, at: []):
    def make(i, at):
        own = [(b"P%d" % i, image(n, b"/ColorSpace /DeviceRGB /BitsPerComponent 8" + extra(i, at), pattern(n, i, 3)))]
        return own + masks(i, at)
    return make

def palette(n, key):
    def make(i, at):
        d = b"/ColorSpace [/Indexed /DeviceRGB 255 " + lookup + b"] /BitsPerComponent 8" + (b" /Mask [0 40]" if key else b"")
        return [(b"P%d" % i, image(n, d, pattern(n, i, 1)))]
    return make

page("big_rgb", 6, 150, 2000, rgb(2000, lambda i, at: b""))
page("big_palette", 6, 150, 2000, palette(2000, False))
page("big_palette_key", 6, 150, 2000, palette(2000, True))
page("small_rgb", 64, 60, 250, rgb(250, lambda i, at: b""))
page("small_smask", 64, 60, 250, rgb(250, lambda i, at: b" /SMask %d 0 R" % (5 + at + 1),
                                     lambda i, at: [(None, image(250, b"/ColorSpace /DeviceGray /BitsPerComponent 8",
                                                                 pattern(250, i + 100, 1)))]))
bits = lambda i: np.packbits((pattern(250, i + 200, 1) > 128).astype(np.uint8), axis=1)
page("small_mask", 64, 60, 250, rgb(250, lambda i, at: b" /Mask %d 0 R" % (5 + at + 1),
                                    lambda i, at: [(None, image(250, b"/ImageMask true", bits(i)))]))
PY

run() {  # NAME PDF
  local name=$1 pdf=$2
  for dpi in 72 300; do
    local cmds=("ours=$PROBE render '$pdf' 1 $dpi \"\$BENCH_TMP/o.ppm\"")
    [ -n "${BEFORE:-}" ] && cmds+=("before=$BEFORE render '$pdf' 1 $dpi \"\$BENCH_TMP/o.ppm\"")
    cmds+=("pdftoppm=pdftoppm -r $dpi -f 1 -l 1 -singlefile '$pdf' \"\$BENCH_TMP/p\""
           "mutool=mutool draw -q -r $dpi -o \"\$BENCH_TMP/m.png\" '$pdf' 1")
    run_case "$name at $dpi dpi" "${cmds[@]}"
  done
  local cmds=("ours=$PROBE render-file '$pdf' 1 300 \"\$BENCH_TMP/t%d.bmp\" --format bmp --thumb 160")
  [ -n "${BEFORE:-}" ] && cmds+=("before=$BEFORE render-file '$pdf' 1 300 \"\$BENCH_TMP/t%d.bmp\" --format bmp --thumb 160")
  cmds+=("mutool=mutool draw -q -w 160 -h 160 -o \"\$BENCH_TMP/t.png\" '$pdf' 1")
  run_case "$name as a thumbnail" "${cmds[@]}"
}

for name in ${CASES:-big_rgb big_palette big_palette_key small_rgb small_smask small_mask}; do
  run "$name" "$WORK/$name.pdf"
done
for f in "$@"; do
  run "$(basename "$f")" "$(from_caller "$f")"
done
