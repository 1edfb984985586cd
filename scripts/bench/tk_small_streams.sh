#!/usr/bin/env bash
# `pdfprobe tk-save` (the toolkit's load and save) of one page whose
# contents are N small unfiltered streams (10,000 and 50,000 by default),
# beside `qpdf IN OUT`, alternating on cores of their own
# (scripts/bench/harness.py run): median wall and CPU time (user + system)
# and peak memory, with the ratios ours / qpdf. The toolkit compresses each
# stream as it writes it; a small stream should cost what its data needs.
# With FUZZ_BUILD set to a fuzz build (scripts/fuzz.sh makes build-fuzz/:
# clang, address and undefined-behaviour sanitizers), its
# toolkit_load_save_fuzzer (a load, a full save and an incremental save)
# is timed on the file too, at the smallest N only.
#
# Usage: scripts/bench/tk_small_streams.sh [BUILD_DIR] [RUNS] [N...]
# Needs qpdf and python3. Not a test: run it by hand.
. "$(dirname "$0")/common.sh"
use_build "${1:-}" pdfprobe
RUNS=${2:-${BENCH_ROUNDS:-3}}
shift $(($# < 2 ? $# : 2))
COUNTS=${*:-10000 50000}
need qpdf python3
work_dir

# streams N PATH: one page whose Contents array lists N streams, each a
# small path of its own.
streams() {
  python3 - "$1" "$2" <<'PY'
import sys
n, out = int(sys.argv[1]), sys.argv[2]
offsets, pos = {}, 0
f = open(out, "wb")
def w(b):
    global pos
    f.write(b)
    pos += len(b)
def obj(k, body):
    offsets[k] = pos
    w(b"%d 0 obj\n" % k + body + b"\nendobj\n")
w(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
obj(1, b"<< /Type /Catalog /Pages 2 0 R >>")
obj(2, b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
obj(3, b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 600] /Contents ["
       + b" ".join(b"%d 0 R" % (4 + i) for i in range(n)) + b"] >>")
for i in range(n):
    c = b"q %d %d 5 5 re f Q\n" % (i % 600, (i // 600) % 600)
    obj(4 + i, b"<< /Length %d >>\nstream\n" % len(c) + c + b"\nendstream")
x = pos
size = 4 + n
w(b"xref\n0 %d\n0000000000 65535 f \n" % size + b"".join(b"%010d 00000 n \n" % offsets[k] for k in range(1, size)))
w(b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (size, x))
PY
}

first=1
for n in $COUNTS; do
  in="$WORK/streams-$n.pdf"
  streams "$n" "$in"
  name="tk-save $n small streams"
  echo "== $name ($(du -h "$in" | cut -f1))"
  compare "$name" "tk-save" "$PROBE tk-save '$in' \$BENCH_TMP/o.pdf" \
    "qpdf in out" "qpdf --warning-exit-0 '$in' \$BENCH_TMP/qpdf.pdf"
  if [ -n "${FUZZ_BUILD:-}" ] && [ "$first" = 1 ]; then
    fuzzer=$(from_caller "$FUZZ_BUILD")/toolkit/objects/toolkit_load_save_fuzzer
    run_case "$name, sanitizer build" --ignore-failure \
      "fuzz target (sanitizers)=cd \$BENCH_TMP && ASAN_OPTIONS=detect_leaks=0 '$fuzzer' -runs=1 '$in'" \
      "qpdf in out=qpdf --warning-exit-0 '$in' \$BENCH_TMP/qpdf.pdf"
  fi
  first=0
  rm -f "$in"
done

summary "tk-save of small streams: medians, peak memory and the ratios ours / qpdf"
