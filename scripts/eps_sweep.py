#!/usr/bin/python3
"""Writes pages of PDF files as EPS with `pdfprobe render-file --format eps`
and has Ghostscript draw each one, under a time limit, comparing its
picture with pdftoppm's of the page.

usage: eps_sweep.py PDFPROBE [PATH...] [--corpus] [--out DIR] [--dpi N]
                    [--timeout S] [--max-pages N] [--jobs N] [--first-pages]

PATH is a PDF file or a folder searched for "*.pdf" files; --corpus adds the
public files of the shared corpus (with their passwords). A page fails when
our export fails where pdftoppm draws the page, when Ghostscript stops with
a PostScript error (or exits with a non-zero status), or when either hangs
or crashes. Pictures are compared as render_sweep.py compares them, over the
area both cover (Ghostscript crops to the whole points of the bounding box);
a page that draws but strays is listed as "differs", not failed. Writes
OUT/eps_sweep.tsv (file, page, verdict, status, low-pass difference, reason)
and prints the totals; the exit status is 1 when any page failed.
"""
import argparse
import concurrent.futures
import json
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import render_sweep as rs  # noqa: E402

FAILURES = ("gs-error", "export-failed", "hang", "crash")


def pdfs_under(paths):
    out = []
    for p in paths:
        if os.path.isdir(p):
            for root, _, files in os.walk(p):
                out += [(os.path.join(root, f), "") for f in sorted(files) if f.lower().endswith(".pdf")]
        else:
            out.append((p, ""))
    return out


def page_count(pdfprobe, pdf, password, timeout):
    pw = ["--password", password] if password else []
    code, out, _ = rs.run([pdfprobe, "info", pdf] + pw, timeout)
    if code == 0:
        try:
            return int(json.loads(out).get("pages", 0))
        except ValueError:
            pass
    code, out, _ = rs.run(["pdfinfo"] + (["-upw", password] if password else []) + [pdf], 20)
    for line in out.splitlines() if code == 0 else []:
        if line.startswith("Pages:"):
            return int(line.split()[1])
    return 0


def gs_error(err):
    """The first line of Ghostscript's report that names an error."""
    for line in err.splitlines():
        if "Error:" in line or "Unrecoverable" in line:
            return line.strip()
    return err.strip().splitlines()[0] if err.strip() else ""


def sweep_page(args, pdf, password, page, work):
    """One page: (verdict, status, low-pass difference, reason)."""
    tmp = tempfile.mkdtemp(dir=work)
    try:
        eps = os.path.join(tmp, "page.eps")
        pw = ["--password", password] if password else []
        status, _, err = rs.run([args.pdfprobe, "render-file", pdf, str(page), str(args.dpi), eps, "--format", "eps",
                                 "--jobs", "1"] + pw, args.timeout)
        ppw = ["-upw", password] if password else []
        ref = os.path.join(tmp, "ref")
        rs.run(["pdftoppm"] + ppw + ["-r", str(args.dpi), "-cropbox", "-f", str(page), "-l", str(page),
                "-singlefile", pdf, ref], 120)
        have_ref = os.path.exists(ref + ".ppm")
        if status == "timeout":
            return "hang", status, "", "export: " + err.strip()[:160]
        if isinstance(status, int) and status < 0:
            return "crash", status, "", "export: " + err.strip()[:160]
        if status != 0 or not os.path.exists(eps):
            return ("export-failed" if have_ref else "agreed-failure"), status, "", err.strip()[:160]
        drawn = os.path.join(tmp, "gs.ppm")
        gstatus, _, gerr = rs.run(["gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dEPSCrop", "-sDEVICE=ppmraw",
                                   "-r" + str(args.dpi), "-sOutputFile=" + drawn, eps], args.timeout)
        if gstatus == "timeout":
            return "hang", gstatus, "", "gs ran past the time limit"
        if gstatus != 0 or "Error:" in gerr:
            return "gs-error", gstatus, "", gs_error(gerr)[:200]
        if not have_ref:
            return "drawn", 0, "", "no reference picture"
        try:
            a, r = rs.read_pnm(drawn), rs.read_pnm(ref + ".ppm")
        except (OSError, ValueError, IndexError):
            return "gs-error", gstatus, "", "Ghostscript wrote no readable picture"
        h, w = min(a.shape[0], r.shape[0]), min(a.shape[1], r.shape[1])
        if abs(a.shape[0] - r.shape[0]) > 2 or abs(a.shape[1] - r.shape[1]) > 2:
            return "differs", 0, "", "size %dx%d vs pdftoppm %dx%d" % (a.shape[1], a.shape[0], r.shape[1], r.shape[0])
        a, r = a[:h, :w], r[:h, :w]
        lp = rs.lowpass(a, r)
        close = lp <= rs.LOWPASS_LIMIT and rs.gross(a, r) <= rs.GROSS_LIMIT
        reason = "" if close else ("ours lighter (content missing)" if a.mean() > r.mean() else "ours darker")
        return ("drawn" if close else "differs"), 0, "%.4f" % lp, reason
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("pdfprobe")
    ap.add_argument("paths", nargs="*")
    ap.add_argument("--corpus", action="store_true", help="add the shared corpus's public files")
    ap.add_argument("--corpus-dir", default=os.environ.get("CORVANE_CORPUS_DIR", os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "..", "shared", "corpus")))
    ap.add_argument("--out", default="eps_sweep")
    ap.add_argument("--dpi", type=int, default=72)
    ap.add_argument("--timeout", type=int, default=60)
    ap.add_argument("--max-pages", type=int, default=0, help="pages per file (0: all)")
    ap.add_argument("--first-pages", action="store_true", help="the first page of each file only")
    ap.add_argument("--jobs", type=int, default=3)
    args = ap.parse_args()
    os.makedirs(args.out, exist_ok=True)
    work = tempfile.mkdtemp(prefix="eps", dir=args.out)

    files = pdfs_under(args.paths)
    if args.corpus:
        files += [(os.path.join(args.corpus_dir, rel), pw) for rel, pw, _ in rs.public_pdfs(args.corpus_dir)]
    jobs = []
    for pdf, password in files:
        pages = page_count(args.pdfprobe, pdf, password, args.timeout)
        if args.first_pages:
            pages = min(pages, 1)
        elif args.max_pages:
            pages = min(pages, args.max_pages)
        jobs += [(pdf, password, p) for p in range(1, pages + 1)]

    results = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        futures = {pool.submit(sweep_page, args, pdf, pw, page, work): (pdf, page) for pdf, pw, page in jobs}
        for f in concurrent.futures.as_completed(futures):
            pdf, page = futures[f]
            results.append((pdf, page) + f.result())
    results.sort(key=lambda r: (r[0], r[1]))
    shutil.rmtree(work, ignore_errors=True)

    with open(os.path.join(args.out, "eps_sweep.tsv"), "w") as f:
        f.write("file\tpage\tverdict\tstatus\tlowpass_pdftoppm\treason\n")
        for row in results:
            f.write("\t".join(str(x) for x in row) + "\n")
    counts = {}
    for row in results:
        counts[row[2]] = counts.get(row[2], 0) + 1
    print("files: %d, pages: %d; " % (len(files), len(results)) + ", ".join("%s %d" % kv for kv in sorted(counts.items())))
    for row in results:
        if row[2] in FAILURES:
            print("%s p%s: %s %s" % (row[0], row[1], row[2], row[5]))
    return 1 if any(counts.get(k, 0) for k in FAILURES) else 0


if __name__ == "__main__":
    sys.exit(main())
