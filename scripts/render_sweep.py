#!/usr/bin/python3
"""Renders every page of every public corpus PDF with `pdfprobe render` at
72 dpi under a time limit, and compares each page with pdftoppm and mutool.

usage: render_sweep.py PDFPROBE [--corpus DIR] [--out DIR] [--canvas NAME]
                       [--timeout S] [--max-pages N]

A page is "close" when its picture is within the comparison limits of at
least one reference renderer, on pictures of the same pixel size: the mean
low-pass difference over 4 x 4 blocks at most LOWPASS_LIMIT, and at most
GROSS_LIMIT of the pixels differing by more than half the range from every
pixel of the other picture's 3 x 3 neighbourhood (a missing line of text
shows there even when the page's mean hardly moves). Writes OUT/sweep.tsv
(file, page, verdict, status, low-pass difference to pdftoppm and to mutool,
reason) and prints the totals. The exit status is 1 when any page crashed or
hung, else 0: pages that differ are listed, not failed.
"""
import argparse
import csv
import json
import os
import subprocess
import sys
import tempfile

import numpy as np

LOWPASS_LIMIT = 0.02
GROSS_LIMIT = 0.005


def read_pnm(path):
    with open(path, "rb") as f:
        data = f.read()
    # Header: magic, width, height, maxval, each after white space.
    fields, pos, n = [], 0, len(data)
    while len(fields) < 4:
        while pos < n and data[pos:pos + 1].isspace():
            pos += 1
        if pos >= n:
            raise ValueError("truncated picture")
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos) + 1
            continue
        end = pos
        while end < n and not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    pos += 1
    magic, w, h = fields[0], int(fields[1]), int(fields[2])
    ch = 3 if magic == b"P6" else 1
    a = np.frombuffer(data, dtype=np.uint8, count=w * h * ch, offset=pos).astype(np.float64)
    a = a.reshape(h, w, ch)
    if ch == 3:
        a = a[:, :, 0] * 0.299 + a[:, :, 1] * 0.587 + a[:, :, 2] * 0.114
    else:
        a = a[:, :, 0]
    return a


def lowpass(a, b):
    h = min(a.shape[0], b.shape[0]) // 4 * 4
    w = min(a.shape[1], b.shape[1]) // 4 * 4
    if h == 0 or w == 0:
        return 1.0
    d = a[:h, :w] - b[:h, :w]
    blocks = d.reshape(h // 4, 4, w // 4, 4).mean(axis=(1, 3))
    return float(np.abs(blocks).mean() / 255)


def gross(a, b):
    """Share of pixels of either picture with no pixel within 128 levels in
    the other's 3 x 3 neighbourhood."""
    def unmatched(x, y):
        h, w = x.shape
        py = np.pad(y, 1, mode="edge")
        near = np.zeros(x.shape, dtype=bool)
        for dy in range(3):
            for dx in range(3):
                near |= np.abs(x - py[dy:dy + h, dx:dx + w]) <= 128
        return ~near
    return float((unmatched(a, b) | unmatched(b, a)).mean())


def close_to(a, r):
    if r.shape != a.shape:
        return 1.0, False
    lp = lowpass(a, r)
    return lp, lp <= LOWPASS_LIMIT and gross(a, r) <= GROSS_LIMIT


def run(cmd, timeout):
    try:
        p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
        return p.returncode, p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace")
    except subprocess.TimeoutExpired:
        return "timeout", "", ""


def public_pdfs(corpus):
    rows = []
    with open(os.path.join(corpus, "MANIFEST.tsv"), newline="") as f:
        for row in csv.DictReader(f, delimiter="\t"):
            if row["split"] == "public" and row["file"].endswith(".pdf"):
                password = ""
                for part in row.get("passwords", "").split():
                    if part.startswith("user="):
                        password = part[5:]
                rows.append((row["file"], password, row.get("category", "")))
    return rows


def page_features(pdf, page, password):
    """A short hint of what the page holds, for the reason column."""
    hints = []
    pw = ["-upw", password] if password else []
    code, out, _ = run(["pdffonts"] + pw + ["-f", str(page), "-l", str(page), pdf], 20)
    if code == 0 and len(out.strip().splitlines()) > 2:
        hints.append("text")
    code, out, _ = run(["pdfimages"] + pw + ["-list", "-f", str(page), "-l", str(page), pdf], 20)
    if code == 0 and len(out.strip().splitlines()) > 2:
        hints.append("images")
    return hints


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("pdfprobe")
    ap.add_argument("--corpus", default=os.environ.get("CORVANE_CORPUS_DIR", os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "shared", "corpus")))
    ap.add_argument("--out", default="render_sweep")
    ap.add_argument("--canvas", default="")
    ap.add_argument("--timeout", type=int, default=60)
    ap.add_argument("--max-pages", type=int, default=0, help="pages per file (0: all)")
    args = ap.parse_args()
    os.makedirs(args.out, exist_ok=True)
    tmp = tempfile.mkdtemp(prefix="sweep", dir=args.out)

    results = []
    for rel, password, category in public_pdfs(args.corpus):
        pdf = os.path.join(args.corpus, rel)
        pw = ["--password", password] if password else []
        code, out, _ = run([args.pdfprobe, "info", pdf] + pw, args.timeout)
        pages = 0
        if code == 0:
            try:
                pages = int(json.loads(out).get("pages", 0))
            except ValueError:
                pages = 0
        if pages == 0:
            # Not loadable by us: the page count comes from a reference.
            c2, out2, _ = run(["pdfinfo"] + (["-upw", password] if password else []) + [pdf], 20)
            for line in out2.splitlines() if c2 == 0 else []:
                if line.startswith("Pages:"):
                    pages = int(line.split()[1])
            if pages == 0:
                results.append((rel, 0, "skipped", code, "", "", "no pages readable by any renderer"))
                continue
        if args.max_pages:
            pages = min(pages, args.max_pages)
        for page in range(1, pages + 1):
            ours = os.path.join(tmp, "ours.ppm")
            if os.path.exists(ours):
                os.remove(ours)
            cmd = [args.pdfprobe, "render", pdf, str(page), "72", ours] + pw
            if args.canvas:
                cmd += ["--canvas", args.canvas]
            status, out, err = run(cmd, args.timeout)
            log = ""
            try:
                log = json.loads(out.strip().splitlines()[-1]).get("log", "") if out.strip() else ""
            except ValueError:
                pass
            if status == "timeout" or (isinstance(status, int) and status < 0) or status not in (0, 1, "timeout"):
                verdict = "hang" if status == "timeout" else "crash"
                results.append((rel, page, verdict, status, "", "", err.strip()[:200]))
                continue
            ppw = ["-upw", password] if password else []
            pbase = os.path.join(tmp, "poppler")
            mfile = os.path.join(tmp, "mupdf.ppm")
            for f in (pbase + ".ppm", mfile):
                if os.path.exists(f):
                    os.remove(f)
            run(["pdftoppm"] + ppw + ["-r", "72", "-cropbox", "-f", str(page), "-l", str(page), "-singlefile",
                 pdf, pbase], 120)
            mpw = ["-p", password] if password else []
            run(["mutool", "draw", "-q"] + mpw + ["-r", "72", "-o", mfile, pdf, str(page)], 120)
            refs = {}
            for name, path in (("pdftoppm", pbase + ".ppm"), ("mutool", mfile)):
                if os.path.exists(path):
                    try:
                        refs[name] = read_pnm(path)
                    except (ValueError, IndexError):
                        pass
            if status != 0:
                verdict = "failed" if refs else "agreed-failure"
                results.append((rel, page, verdict, status, "", "", "not rendered: " + err.strip()[:160]))
                continue
            try:
                a = read_pnm(ours)
            except (OSError, ValueError, IndexError):
                results.append((rel, page, "failed", status, "", "", "no readable picture written"))
                continue
            diffs, close = {}, False
            for name, r in refs.items():
                diffs[name], ok = close_to(a, r)
                close = close or ok
            reason = ""
            if not close:
                hints = []
                if refs and all(r.shape != a.shape for r in refs.values()):
                    hints.append("page size differs %dx%d vs %dx%d" % (
                        a.shape[1], a.shape[0], list(refs.values())[0].shape[1], list(refs.values())[0].shape[0]))
                elif refs:
                    r = min(refs.values(), key=lambda x: lowpass(a, x) if x.shape == a.shape else 1.0)
                    if r.shape == a.shape:
                        hints.append("ours lighter (content missing)" if a.mean() > r.mean() else
                                     "ours darker (content too heavy or unpainted colour)")
                if not refs:
                    hints.append("no reference picture")
                hints += page_features(pdf, page, password)
                if "pdftoppm" in refs and "mutool" in refs and refs["pdftoppm"].shape == refs["mutool"].shape:
                    if lowpass(refs["pdftoppm"], refs["mutool"]) > LOWPASS_LIMIT:
                        hints.append("references disagree")
                if log:
                    hints.append("log: " + log.replace("\r\n", " / ")[:120])
                reason = "; ".join(hints)
            results.append((rel, page, "close" if close else "differs", status,
                            "%.4f" % diffs["pdftoppm"] if "pdftoppm" in diffs else "",
                            "%.4f" % diffs["mutool"] if "mutool" in diffs else "", reason))
        sys.stdout.write("%s: %d pages\n" % (rel, pages))
        sys.stdout.flush()
    sys.stdout.write("\n")

    with open(os.path.join(args.out, "sweep.tsv"), "w") as f:
        f.write("file\tpage\tverdict\tstatus\tlowpass_pdftoppm\tlowpass_mutool\treason\n")
        for row in results:
            f.write("\t".join(str(x) for x in row) + "\n")
    counts = {}
    for row in results:
        counts[row[2]] = counts.get(row[2], 0) + 1
    total = sum(counts[k] for k in counts if k != "skipped")
    print("pages: %d; " % total + ", ".join("%s %d" % kv for kv in sorted(counts.items())))
    for row in results:
        if row[2] not in ("close", "agreed-failure"):
            print("%s p%s: %s %s" % (row[0], row[1], row[2], row[6]))
    for f in os.listdir(tmp):
        os.remove(os.path.join(tmp, f))
    os.rmdir(tmp)
    return 1 if counts.get("crash", 0) or counts.get("hang", 0) else 0


if __name__ == "__main__":
    sys.exit(main())
