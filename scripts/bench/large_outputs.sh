#!/usr/bin/env bash
# Memory of the roads that pass large data through or write large outputs,
# ours beside the peers, on generated files:
#   - stored-N: one page with an attachment of N MB stored without a filter
#     (bytes that do not compress), MB in STORED (default "100 400");
#     deflated-N: the same attachment Flate-compressed, N in DEFLATED
#     (default "500"). `pdfprobe tk-save IN OUT` (the toolkit's load and
#     save) beside `qpdf IN OUT`.
#   - paths-N: one page of N path operators (strokes and fills of short
#     paths), N in OPS (default "2500000 10000000"); fields-N: one page of N
#     filled text fields, each with its appearance, N in FIELDS (default
#     "2500 10000"). `pdfprobe render-file` of page 1 as EPS beside `pdftops
#     -eps` and `pdftocairo -eps`; as HTML and as EMF beside `pdftocairo
#     -svg` (a vector output of the same page, for scale).
# Each set alternates on cores of its own (scripts/bench/harness.py run):
# median wall and CPU time, peak memory and ours / each, per case and in one
# table at the end. After each file, the sizes of the outputs.
# Usage: scripts/bench/large_outputs.sh [BUILD_DIR] [RUNS]
#        scripts/bench/large_outputs.sh --generate DIR   (only writes the files)
# Needs qpdf and poppler-utils (pdftops, pdftocairo). Writes some gigabytes
# to the temporary folder. Not a test: run it by hand and read the figures.
. "$(dirname "$0")/common.sh"

STORED=${STORED:-100 400}
DEFLATED=${DEFLATED:-500}
OPS=${OPS:-2500000 10000000}
FIELDS=${FIELDS:-2500 10000}

generate() {
  python3 - "$1" "$STORED" "$DEFLATED" "$OPS" "$FIELDS" <<'PY'
import os, sys, zlib

out = sys.argv[1]
stored, deflated, ops, fields = ([int(v) for v in a.split()] for a in sys.argv[2:6])
os.makedirs(out, exist_ok=True)


class Writer:
    """A file of numbered objects written as they come, with its table."""

    def __init__(self, path):
        self.f = open(path, "wb")
        self.pos = 0
        self.offsets = {}
        self.put(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")

    def put(self, b):
        self.f.write(b)
        self.pos += len(b)

    def obj(self, n, text):
        self.offsets[n] = self.pos
        self.put(b"%d 0 obj\n" % n + text + b"\nendobj\n")

    def stream(self, n, dictionary, chunks, length):
        self.offsets[n] = self.pos
        self.put(b"%d 0 obj\n<< %s /Length %d >>\nstream\n" % (n, dictionary, length))
        for c in chunks:
            self.put(c)
        self.put(b"\nendstream\nendobj\n")

    def close(self):
        size = max(self.offsets) + 1
        xref = self.pos
        self.put(b"xref\n0 %d\n0000000000 65535 f \n" % size)
        for n in range(1, size):
            self.put(b"%010d 00000 n \n" % self.offsets[n] if n in self.offsets else b"0000000000 00000 f \n")
        self.put(b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (size, xref))
        self.f.close()


def noise(mb):
    """mb megabytes that do not compress: a random megabyte, each copy
    changed in its first byte (deflate's window is far shorter)."""
    block = bytearray(os.urandom(1 << 20))
    for i in range(mb):
        block[0] = i & 255
        yield bytes(block)


def attachment(path, mb, deflate):
    w = Writer(path)
    w.obj(1, b"<< /Type /Catalog /Pages 2 0 R /Names << /EmbeddedFiles << /Names [(data.bin) 5 0 R] >> >> >>")
    w.obj(2, b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
    w.obj(3, b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
             b"/Resources << /Font << /F1 7 0 R >> >> >>")
    text = b"BT /F1 24 Tf 72 700 Td (A page with an attachment) Tj ET"
    w.stream(4, b"", [text], len(text))
    w.obj(5, b"<< /Type /Filespec /F (data.bin) /EF << /F 6 0 R >> >>")
    if deflate:
        packed = path + ".part"
        co = zlib.compressobj(1)
        with open(packed, "wb") as t:
            for c in noise(mb):
                t.write(co.compress(c))
            t.write(co.flush())
        length = os.path.getsize(packed)

        def chunks():
            with open(packed, "rb") as t:
                while True:
                    b = t.read(1 << 22)
                    if not b:
                        return
                    yield b

        w.stream(6, b"/Type /EmbeddedFile /Filter /FlateDecode", chunks(), length)
        os.remove(packed)
    else:
        w.stream(6, b"/Type /EmbeddedFile", noise(mb), mb << 20)
    w.obj(7, b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
    w.close()


def paths(path, count):
    """One page of count path operators: triangles of four operators (m, l,
    l, h) then f or S, so five operators a path."""
    def content():
        parts = []
        for i in range(count // 5):
            x, y = i * 37 % 560 + 20, i * 53 % 740 + 20
            parts.append(b"%d %d m %d %d l %d %d l h %s\n" % (x, y, x + 9, y + 4, x + 3, y + 8, b"S" if i % 2 else b"f"))
            if len(parts) == 100000:
                yield b"".join(parts)
                parts = []
        if parts:
            yield b"".join(parts)
    co = zlib.compressobj(6)
    data = b"".join(co.compress(c) for c in content()) + co.flush()
    w = Writer(path)
    w.obj(1, b"<< /Type /Catalog /Pages 2 0 R >>")
    w.obj(2, b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
    w.obj(3, b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>")
    w.stream(4, b"/Filter /FlateDecode", [data], len(data))
    w.close()


def form(path, count):
    """One page of count text fields in a grid, each filled with its value
    and drawn by an appearance of a few lines."""
    w = Writer(path)
    first = 10
    kids = b" ".join(b"%d 0 R" % (first + 2 * i) for i in range(count))
    w.obj(1, b"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [%s] /DA (/Helv 6 Tf 0 g) "
             b"/DR << /Font << /Helv 5 0 R >> >> >> >>" % kids)
    w.obj(2, b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
    w.obj(3, b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Annots [%s] >>" % kids)
    w.stream(4, b"", [b"0 g"], 3)
    w.obj(5, b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>")
    cols = 50
    for i in range(count):
        x, y = 6 + i % cols * 12, 6 + i // cols % 65 * 12
        value = b"Field %d value with several words in it" % i
        lines = b"BT /Helv 1 Tf 1 5 Td (%s) Tj ET\n" % value
        marks = b"".join(b"%d.%d %d.%d 0.4 0.4 re %s\n" % (k % 10, k % 7, k // 10 % 10, k % 3, b"f" if k % 2 else b"S")
                         for k in range(100))
        ap = (b"/Tx BMC q 1 1 0.8 rg 0 0 11 11 re f 0 0 0.6 RG 0.1 w 0.2 0.2 10.6 10.6 re S\n" + marks + b"0 g\n" +
              lines + b"Q EMC")
        w.obj(first + 2 * i, b"<< /Type /Annot /Subtype /Widget /FT /Tx /T (f%d) /V (%s) /Rect [%d %d %d %d] "
                             b"/P 3 0 R /DA (/Helv 1 Tf 0 g) /AP << /N %d 0 R >> >>"
              % (i, value, x, y, x + 11, y + 11, first + 2 * i + 1))
        w.stream(first + 2 * i + 1, b"/Type /XObject /Subtype /Form /BBox [0 0 11 11] "
                                    b"/Resources << /Font << /Helv 5 0 R >> >>", [ap], len(ap))
    w.close()


for mb in stored:
    attachment(os.path.join(out, "stored-%d.pdf" % mb), mb, False)
for mb in deflated:
    attachment(os.path.join(out, "deflated-%d.pdf" % mb), mb, True)
for n in ops:
    paths(os.path.join(out, "paths-%d.pdf" % n), n)
for n in fields:
    form(os.path.join(out, "fields-%d.pdf" % n), n)
PY
}

if [ "${1:-}" = "--generate" ]; then
  generate "$(from_caller "${2:?usage: $0 --generate DIR}")"
  exit 0
fi

use_build "${1:-}" pdfprobe
RUNS=${2:-${BENCH_ROUNDS:-3}}
need qpdf pdftops pdftocairo
work_dir
generate "$WORK"

for f in $(for mb in $STORED; do echo stored-$mb; done; for mb in $DEFLATED; do echo deflated-$mb; done); do
  in="$WORK/$f.pdf"
  echo "== $f ($(du -m "$in" | cut -f1) MB)"
  run_case "$f tk-save" \
    "pdfprobe tk-save=$PROBE tk-save '$in' \"\$BENCH_TMP/out.pdf\" && mv \"\$BENCH_TMP/out.pdf\" '$WORK/tk.pdf'" \
    "qpdf=qpdf '$in' \"\$BENCH_TMP/out.pdf\" && mv \"\$BENCH_TMP/out.pdf\" '$WORK/qpdf.pdf'"
  echo "$f: tk-save wrote $(du -m "$WORK/tk.pdf" | cut -f1) MB ($(qpdf --check "$WORK/tk.pdf" >/dev/null 2>&1 && echo 'qpdf --check passes' || echo 'qpdf --check fails')), qpdf $(du -m "$WORK/qpdf.pdf" | cut -f1) MB"
  rm -f "$WORK/tk.pdf" "$WORK/qpdf.pdf" "$in"
done

for f in $(for n in $OPS; do echo paths-$n; done; for n in $FIELDS; do echo fields-$n; done); do
  in="$WORK/$f.pdf"
  echo "== $f ($(du -m "$in" | cut -f1) MB)"
  run_case "$f EPS" \
    "pdfprobe eps=$PROBE render-file '$in' 1 72 \"\$BENCH_TMP/p%d.eps\" --format eps --jobs 1 >/dev/null && mv \"\$BENCH_TMP/p1.eps\" '$WORK/ours.eps'" \
    "pdftops -eps=pdftops -eps -f 1 -l 1 '$in' \"\$BENCH_TMP/p.eps\" && mv \"\$BENCH_TMP/p.eps\" '$WORK/pdftops.eps'" \
    "pdftocairo -eps=pdftocairo -eps -f 1 -l 1 '$in' \"\$BENCH_TMP/p.eps\" && mv \"\$BENCH_TMP/p.eps\" '$WORK/pdftocairo.eps'"
  echo "$f: EPS ours $(du -m "$WORK/ours.eps" | cut -f1) MB, pdftops $(du -m "$WORK/pdftops.eps" | cut -f1) MB, pdftocairo $(du -m "$WORK/pdftocairo.eps" | cut -f1) MB"
  for format in html emf; do
    run_case "$f $format" \
      "pdfprobe $format=$PROBE render-file '$in' 1 72 \"\$BENCH_TMP/p%d.$format\" --format $format --jobs 1 >/dev/null && mv \"\$BENCH_TMP/p1.$format\" '$WORK/ours.$format'" \
      "pdftocairo -svg=pdftocairo -svg -f 1 -l 1 '$in' \"\$BENCH_TMP/p.svg\""
    echo "$f: $format ours $(du -m "$WORK/ours.$format" | cut -f1) MB"
  done
  rm -f "$WORK"/ours.* "$WORK"/pdftops.eps "$WORK"/pdftocairo.eps "$in"
done

summary "large streams and outputs: medians, peak memory and ratios (ours / each)"
