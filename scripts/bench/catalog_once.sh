#!/usr/bin/env bash
# What a document's catalog holds for all its pages (article threads, named
# destinations, forms, structure trees, outlines, labels, attachments,
# links), grown one thing at a time with the pages, measured on every road
# that copies pages, at several lengths, beside the peers (harness.py run:
# each pair alternating, pinned to the same cores, BENCH_CORES):
#   open   the open in the workspace (`appprobe open-time`, until every
#          thumbnail of the row is drawn) against `qpdf --split-pages` plus
#          `mutool draw -w 160 -h 160` of every page, one after the other
#   split  `pdfprobe facade-split` against `qpdf --split-pages`
#   save   Save As of the opened row (`appprobe run`: open, then save; the
#          figure "own" is the save's own seconds, CPU and peak are the
#          whole process's) against `qpdf --empty --pages FILE 1-z`
#
# Documents (scripts/bench/catalog_axes.py makes the generated ones), each
# at every length of SIZES (default 1,000, 4,000, 8,000):
#   blank labels links threads dests names fields fieldtree struct outline
#            generated (see catalog_axes.py: one thing of the catalog per
#            page; names: 100 named destinations per page)
#   attach   blank pages and one stored 50 MB attachment; also at 20 pages,
#            and split only there (a facade copy of pages keeps every file
#            the catalog carries; a split file shows 0 MB where not run)
#   form     FORM (pdf-lib's assets/pdfs/sample_form.pdf, a filled form)
#            repeated from distinct copies, when given
#   warn     WARN (pdfplumber's examples/pdfs/ca-warn-report.pdf, tagged)
#            repeated from distinct copies, when given
#
# Then, per document and road: our CPU time per page at each length over
# the first length's (1.00 = linear) beside the peers', and ours / peers;
# the bytes of the row's page documents (appprobe's pageBytes, memory and
# files alike), of the split's files and of qpdf's; what the saved file
# holds (pages, threads and beads, qpdf --check); and the checks: open and
# split at the longest length within 9x their CPU at the shortest; opens
# within 1.2x the peers' CPU and within their wall time; the split within
# 1.5x qpdf's CPU; the row's page documents at most 1.2x what qpdf's split
# writes plus 1 MB; Save As of the longest blank document within 250 MB.
# The load of the machine (uptime) is printed before and after.
#
# Usage: scripts/bench/catalog_once.sh [BUILD_DIR] [RUNS] [SIZES]
#   KINDS: the documents (default all above); FORM, WARN: the real files;
#   ROADS: the roads (default "open split save"); PEER_LIMIT: seconds after
#   which a run is stopped and counted at that time (default 600: qpdf's
#   split copies every bead, field and page a page reaches, so that a
#   thread or a field tree costs it the square of the pages; a peer's
#   figure that hit the limit is shown with ">="). RUNS defaults to 1 and
#   BENCH_WARMUP to 0 here. Needs qpdf, mutool and python3. Not a test: run
#   it by hand.
. "$(dirname "$0")/common.sh"
use_build "${1:-}" appprobe pdfprobe
RUNS=${2:-${BENCH_ROUNDS:-1}}
SIZES=${3:-1000 4000 8000}
export BENCH_WARMUP=${BENCH_WARMUP:-0}
KINDS=${KINDS:-blank labels attach links threads dests names fields fieldtree struct outline form warn}
ROADS=${ROADS:-open split save}
PEER_LIMIT=${PEER_LIMIT:-600}
need qpdf mutool python3
work_dir
export QT_QPA_PLATFORM=offscreen
echo "load before: $(uptime)"

DOCS=()
for kind in $KINDS; do
  case $kind in
    form)
      [ -n "${FORM:-}" ] || { echo "form: skipped (FORM names pdf-lib's assets/pdfs/sample_form.pdf)"; continue; }
      FORM=$(from_caller "$FORM"); have_file "$FORM" "bring Hopding/pdf-lib's assets/pdfs/sample_form.pdf" || continue ;;
    warn)
      [ -n "${WARN:-}" ] || { echo "warn: skipped (WARN names pdfplumber's examples/pdfs/ca-warn-report.pdf)"; continue; }
      WARN=$(from_caller "$WARN"); have_file "$WARN" "bring jsvine/pdfplumber's examples/pdfs/ca-warn-report.pdf" || continue ;;
  esac
  DOCS+=("$kind")
done

has_road() { case " $ROADS " in *" $1 "*) return 0 ;; esac; return 1; }

: > "$WORK/disk.txt"
for kind in "${DOCS[@]}"; do
  sizes=$SIZES
  [ "$kind" = attach ] && sizes="20 $SIZES"
  for size in $sizes; do
    case $kind in
      form) PDF=$("${H[@]}" repeat "$FORM" "$size" --copies distinct) ;;
      warn) PDF=$("${H[@]}" repeat "$WARN" "$size" --copies distinct) ;;
      *)
        PDF="$WORK/$kind-$size.pdf"
        python3 scripts/bench/catalog_axes.py "$kind" "$size" "$PDF" --attach-bytes $((50 << 20)) ;;
    esac
    N=$(qpdf --show-npages "$PDF")
    limit=(--timeout "$PEER_LIMIT" --ignore-failure)
    has_road open && run_case "$kind x$N, open" "${limit[@]}" \
      --figure ours=json:seconds --expect "ours=json:pages=$N" \
      "ours=cd \"\$BENCH_TMP\" && TMPDIR=\"\$BENCH_TMP\" '$APP' open-time '$PDF'" \
      "qpdf+mutool=qpdf --warning-exit-0 --split-pages '$PDF' \"\$BENCH_TMP/page.pdf\" &&
        mutool draw -q -w 160 -h 160 -o \"\$BENCH_TMP/t%d.png\" '$PDF' 1-N 2>/dev/null"
    # A facade copy of pages writes every file the catalog carries into
    # every page's file: past 20 pages that is more than a disk holds.
    split_too=1
    [ "$kind" = attach ] && [ "$N" -gt 20 ] && split_too=0
    # qpdf's split also notes what it wrote (read by the bytes below).
    has_road split && [ $split_too = 1 ] && run_case "$kind x$N, split" "${limit[@]}" \
      "ours='$PROBE' facade-split '$PDF' \"\$BENCH_TMP\"" \
      "qpdf=qpdf --warning-exit-0 --split-pages '$PDF' \"\$BENCH_TMP/page.pdf\" &&
        du -sb \"\$BENCH_TMP\" | cut -f1 > '$WORK/qpdf-bytes'"
    printf 'open %s\nwait 1 3600\nsave 1 out.pdf\n' "$PDF" > "$WORK/save-$kind-$N.txt"
    has_road save && run_case "$kind x$N, save" "${limit[@]}" --figure ours=json:seconds.3 \
      "ours=cd \"\$BENCH_TMP\" && TMPDIR=\"\$BENCH_TMP\" '$APP' run '$WORK/save-$kind-$N.txt'" \
      "qpdf=qpdf --warning-exit-0 --empty --pages '$PDF' 1-z -- \"\$BENCH_TMP/out.pdf\""
    # What each road leaves (untimed): the row's page documents, the
    # split's files, qpdf's, and the saved file.
    mkdir -p "$WORK/disk"
    row=$(cd "$WORK/disk" && TMPDIR="$WORK/disk" "$APP" run "$WORK/save-$kind-$N.txt" 2>/dev/null |
      python3 -c 'import json, sys; d = json.load(sys.stdin); print(d["pageBytes"], d["navigationBytes"], d["tempBytes"])')
    saved=$(stat -c %s "$WORK/disk/out.pdf")
    check=$(qpdf --check "$WORK/disk/out.pdf" >/dev/null 2>&1 && echo clean || echo "NOT clean")
    pages=$(qpdf --show-npages "$WORK/disk/out.pdf" 2>/dev/null || echo 0)
    threads=$(qpdf --json=1 --json-key=objects "$WORK/disk/out.pdf" 2>/dev/null | python3 -c '
import json, sys
objs = json.load(sys.stdin).get("objects", {})
types = [o.get("/Type") for o in objs.values() if isinstance(o, dict)]
print("%d/%d" % (types.count("/Thread"), types.count("/Bead")))' 2>/dev/null || echo "-")
    rm -rf "$WORK/disk" && mkdir -p "$WORK/disk"
    split=0
    if [ $split_too = 1 ]; then
      "$PROBE" facade-split "$PDF" "$WORK/disk" > /dev/null
      split=$(du -sb "$WORK/disk" | cut -f1)
    fi
    rm -rf "$WORK/disk" && mkdir -p "$WORK/disk"
    # qpdf's split files, as the split road noted them (-1: it ran out of
    # time there), or from a split of their own.
    if [ -f "$WORK/qpdf-bytes" ]; then
      peer=$(cat "$WORK/qpdf-bytes")
    elif has_road split && [ $split_too = 1 ]; then
      peer=-1
    else
      timeout "$PEER_LIMIT" qpdf --warning-exit-0 --split-pages "$PDF" "$WORK/disk/page.pdf" &&
        peer=$(du -sb "$WORK/disk" | cut -f1) || peer=-1
    fi
    rm -f "$WORK/qpdf-bytes"
    rm -rf "$WORK/disk"
    echo "$kind $N $(stat -c %s "$PDF") $row $split $peer $saved $pages $threads $check" >> "$WORK/disk.txt"
    case $kind in form | warn) ;; *) rm -f "$PDF" ;; esac
  done
done

summary "every road at every length: medians, peak memory and the ratios ours / peers"
echo
python3 - "$WORK/runs.jsonl" "$WORK/disk.txt" <<'PY'
import json, re, sys
runs = [json.loads(l) for l in open(sys.argv[1])] if __import__("os").path.exists(sys.argv[1]) else []
by = {}
for r in runs:
    # A run stopped at the time limit gives no CPU time of its own: its
    # wall time (the peers run on one core) stands for it, a lower bound.
    if r.get("failed", 0) > 0:
        r["cpu"] = max(r["cpu"], r["wall"])
    m = re.match(r"(.*) x(\d+), (open|split|save)$", r["case"])
    if m:
        by.setdefault((m.group(1), m.group(3)), {}).setdefault(int(m.group(2)), {})["ours" if r["ours"] else "peers"] = r
print("== growth: CPU time per page at each length over the first length's (1.00 = linear)")
for (name, road), sizes in by.items():
    # The 20-page attachment is no length of the series.
    series = {k: v for k, v in sizes.items() if k >= 100} or sizes
    first = min(series)
    for n in sorted(sizes):
        row = sizes[n]
        if "ours" not in row or "peers" not in row:
            continue
        def growth(who):
            if n not in series or who not in series[first] or series[first][who]["cpu"] <= 0:
                return "  -  "
            return "x%.2f" % (row[who]["cpu"] / n / (series[first][who]["cpu"] / first))
        extra = ""
        if road == "save" and row["ours"]["figures"].get("own") is not None:
            extra = "   save's own %.2f s" % row["ours"]["figures"]["own"]
        # A peer stopped at the time limit: its figures are lower bounds,
        # ours over them upper bounds.
        cut = row["peers"].get("failed", 0) > 0
        ge, le = (">=", "<=") if cut else ("  ", "  ")
        print("%-9s %-5s %6d pages  ours %7.2f s cpu %s per page %7.2f s wall %6.0f MB   "
              "peers %s%7.2f s cpu %s per page %s%7.2f s wall   ours/peers cpu %s%.2f wall %s%.2f%s"
              % (name, road, n, row["ours"]["cpu"], growth("ours"), row["ours"]["wall"], row["ours"]["rss_mb"],
                 ge, row["peers"]["cpu"], growth("peers"), ge, row["peers"]["wall"], le,
                 row["ours"]["cpu"] / max(row["peers"]["cpu"], 1e-9), le,
                 row["ours"]["wall"] / max(row["peers"]["wall"], 1e-9), extra))
print()
print("== bytes: the file, the row's page documents (apart: the document of the file's whole navigation, and")
print("   what lies in the temporary folder), the split's files, qpdf's;")
print("   the saved row: its size, pages, threads/beads, qpdf --check")
disk = {}
for line in open(sys.argv[2]):
    f = line.split()
    name, n = f[0], int(f[1])
    size, row, nav, temp, split, peer, saved = (int(x) for x in f[2:9])
    pages, threads = f[9], f[10]
    check = " ".join(f[11:])
    disk[(name, n)] = (row, peer)
    qpdf_split = "%8.1f MB" % (peer / 1e6) if peer >= 0 else "(out of time)"
    print("%-9s %6d file %8.1f MB  page documents %8.1f MB (navigation %6.1f MB, temporary folder %7.1f MB)  "
          "facade-split %8.1f MB  qpdf --split-pages %s  saved %8.1f MB, %s pages, threads/beads %s, %s"
          % (name, n, size / 1e6, row / 1e6, nav / 1e6, temp / 1e6, split / 1e6, qpdf_split, saved / 1e6, pages,
             threads, check))
print()
print("== checks")
def verdict(ok):
    return "ok  " if ok else "OVER"
for (name, road), sizes in sorted(by.items()):
    series = sorted(k for k in sizes if k >= 100 and "ours" in sizes[k])
    if not series:
        continue
    lo, hi = series[0], series[-1]
    if road in ("open", "split") and hi > lo:
        g = sizes[hi]["ours"]["cpu"] / max(sizes[lo]["ours"]["cpu"], 1e-9)
        print("%s %-9s %-5s CPU at %d over %d pages: x%.1f (at most x9)" % (verdict(g <= 9), name, road, hi, lo, g))
    for n in series:
        o, p = sizes[n]["ours"], sizes[n].get("peers")
        if not p:
            continue
        le = "<=" if p.get("failed", 0) > 0 else ""
        if road == "open":
            print("%s %-9s open  %6d pages: CPU %s%.2fx the peers' (at most 1.2x), wall %s%.2fx (at most 1.0x)"
                  % (verdict(o["cpu"] <= 1.2 * p["cpu"] and o["wall"] <= p["wall"]), name, n,
                     le, o["cpu"] / p["cpu"], le, o["wall"] / p["wall"]))
        elif road == "split":
            print("%s %-9s split %6d pages: CPU %s%.2fx qpdf's (at most 1.5x)"
                  % (verdict(o["cpu"] <= 1.5 * p["cpu"]), name, n, le, o["cpu"] / p["cpu"]))
        elif road == "save" and name == "blank" and n == hi:
            print("%s blank     save  %6d pages: peak %.0f MB (at most 250 MB)" % (verdict(o["rss_mb"] <= 250), n, o["rss_mb"]))
for (name, n), (row, peer) in sorted(disk.items()):
    if n < 100 or peer < 0:
        continue
    limit = 1.2 * peer + 1e6
    print("%s %-9s %6d pages: page documents %.1f MB, at most %.1f MB (1.2x qpdf's split + 1 MB)"
          % (verdict(row <= limit), name, n, row / 1e6, limit / 1e6))
PY
echo
echo "load after: $(uptime)"
