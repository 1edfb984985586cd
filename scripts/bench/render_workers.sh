#!/usr/bin/env bash
# What render-file's workers cost beside one: every page of the 117-page
# corpus file through `render-file --jobs N` for N = 1, 2, 4 and 8, beside
# mutool draw (one thread), side by side on the benchmark cores
# (scripts/bench/harness.py run: median wall, user + system CPU of the whole
# process tree, peak memory of its largest process), at
#   1. 300 dpi as BMP files (mutool: PPM files), and
#   2. 72 dpi as PNG files (mutool: PNG files).
# render-file takes no more workers than the cores it is pinned to (the
# harness pins it to two: --jobs 4 and 8 then run two; the "workers" figure
# says how many). Each render-file line also gives the font programs its workers parsed and
# the pictures they decoded (json figures "fonts" and "pictures": equal at
# every N when the workers share what the document holds).
# Then, per resolution, the CPU of N workers over that of one.
# Usage: scripts/bench/render_workers.sh [BUILD_DIR] [RUNS]
#   BENCH_CORES as the harness takes it (default 6,7).
# Needs mutool and the public corpus. Not a test: run it by hand.
. "$(dirname "$0")/common.sh"
use_build "${1:-}" pdfprobe
RUNS=${2:-${BENCH_ROUNDS:-3}}
need mutool python3
have_corpus_book || exit 0
work_dir
PDF=$CORPUS_BOOK
echo "machine load: $(uptime)"

for res in "300 bmp ppm" "72 png png"; do
  set -- $res
  dpi=$1 ext=$2 mext=$3
  cmds=()
  for jobs in 1 2 4 8; do
    cmds+=("jobs $jobs=$PROBE render-file '$PDF' 1-117 $dpi \"\$BENCH_TMP/p%d.$ext\" --format $ext --jobs $jobs")
  done
  cmds+=("mutool draw=mutool draw -q -r $dpi -o \"\$BENCH_TMP/m%d.$mext\" '$PDF' 1-117")
  run_case "117 pages at $dpi dpi, $ext" \
    --figure "jobs 1.fonts=json:font_programs" --figure "jobs 8.fonts=json:font_programs" \
    --figure "jobs 8.workers=json:workers" \
    --figure "jobs 1.pictures=json:pictures" --figure "jobs 8.pictures=json:pictures" \
    "${cmds[@]}"
done
# N workers' CPU over one worker's, and over mutool's, per case.
python3 - "$WORK/runs.jsonl" <<'EOF'
import json, sys
rows = [json.loads(l) for l in open(sys.argv[1])]
cases = {}
for r in rows:
    cases.setdefault(r.get("case"), {})[r.get("label")] = r
for case, by in cases.items():
    one, peer = by.get("jobs 1"), by.get("mutool draw")
    cpu = lambda r: r["cpu"]
    for n in (1, 2, 4, 8):
        r = by.get("jobs %d" % n)
        if not r or not one:
            continue
        line = "%s: jobs %d CPU %.2f s, %.2fx of jobs 1" % (case, n, cpu(r), cpu(r) / cpu(one))
        if peer:
            line += ", %.2fx of mutool (%.2f s)" % (cpu(r) / cpu(peer), cpu(peer))
        print(line)
EOF
summary "render-file workers against one and against mutool"
