#!/usr/bin/python3
"""Runs every saving road over the public corpus and damaged copies of each
file (fixed seed): cut short and with bytes flipped anywhere (as the
sanitizer sweep makes them), and, with --tree, with bytes flipped inside a
Kids array or a page's Type and with one cross-reference offset shifted.
Under a time limit, it lists what no save may do:

- read fewer pages of the source than qpdf does (`pdfprobe info`; of what
  qpdf lists as pages, those that are dictionaries), where qpdf reads it;
- exit 0 with fewer pages than the loader reads (`pdfprobe info`);
- write a file that qpdf cannot parse where the source parses, or that
  `qpdf --check` rejects where it accepts the source (with as many pages);
- destroy an existing output when the job fails;
- lose a page's text: a page whose text pdftotext finds in the source and
  not on the same page of the output.

Roads: pdfprobe copy (all pages), merge (the file with itself), save,
facade-split, tk-save, tk-stamp (page 1), and the row writer through
appprobe (a one-page row, the file opened as a second row, all its pages
copied and pasted into the first row, the row saved).

usage: save_sweep.py BUILD_DIR [--corpus DIR] [--out DIR] [--timeout S]
                     [--seed N] [--jobs N] [--no-rows] [--tree] [--only-tree]
                     [--roads LIST]
Exit status 1 when any finding was made, else 0.
"""
import argparse
import concurrent.futures
import json
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

# The same damaged copies as the sanitizer sweep makes.
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from sanitizer_sweep import damaged  # noqa: E402

SENTINEL = b"an earlier output that a failed job must leave alone\n"
ROADS = ["copy", "merge", "save", "facade-split", "tk-save", "tk-stamp", "row"]
XREF_ENTRY = re.compile(rb"(\d{10}) (\d{5}) n(?=\s)")


def tree_damaged(data, rng):
    """Copies damaged where readers of the page tree stumble: a byte of a
    Kids array changed (a stray byte inside or between references), the Type
    key of a page lost, and one in-use offset of a classic cross-reference
    table shifted by up to 100 bytes either way."""
    out = []
    kids = [m.end() for m in re.finditer(rb"/Kids\s*\[", data)]
    if kids:
        start = rng.choice(kids)
        end = data.find(b"]", start)
        if end > start:
            at = rng.randrange(start, end)
            d = bytearray(data)
            d[at] = rng.choice([0xA0, 0xF6, ord("x"), ord(" "), ord("R")]) if rng.random() < 0.7 else rng.randrange(256)
            out.append(("kids", bytes(d)))
    types = [m.start() for m in re.finditer(rb"/Type\s*/Page\b(?!s)", data)]
    if types:
        at = rng.choice(types) + 1 + rng.randrange(4)
        d = bytearray(data)
        d[at] ^= 1 << rng.randrange(8)
        out.append(("type", bytes(d)))
    tables = [m.end() for m in re.finditer(rb"(?:^|[\r\n])xref\s", data)]
    entries = [m for t in tables for m in XREF_ENTRY.finditer(data, t, min(len(data), t + 20 * 5000))
               if int(m.group(1)) > 0]
    if entries:
        m = rng.choice(entries)
        shift = rng.choice([-1, 1]) * rng.randrange(1, 101)
        offset = max(1, int(m.group(1)) + shift)
        out.append(("shift", data[: m.start(1)] + b"%010d" % offset + data[m.end(1):]))
    return out


def run(cmd, timeout, cwd=None, env=None):
    try:
        r = subprocess.run(cmd, capture_output=True, timeout=timeout, cwd=cwd, env=env)
        return r.returncode, r.stdout.decode(errors="replace"), r.stderr.decode(errors="replace")
    except subprocess.TimeoutExpired:
        return None, "", "timed out"


def loader_pages(pdfprobe, path, password, timeout):
    cmd = [pdfprobe, "info", path] + (["--password", password] if password else [])
    rc, out, _ = run(cmd, timeout)
    if rc != 0:
        return None
    m = re.search(r'"pages": (\d+)', out)
    encrypted = '"encrypted": true' in out
    return (int(m.group(1)) if m else None), encrypted


def qpdf_parses(path):
    rc, out, _ = run(["qpdf", "--show-npages", path], 60)
    # 0 clean, 3 warnings: both parsed.
    return rc in (0, 3), (int(out.strip()) if rc in (0, 3) and out.strip().isdigit() else None)


def qpdf_dict_pages(path):
    """The pages qpdf lists that are dictionaries: where a Kids array holds
    junk, qpdf lists each piece of it as a page of its own."""
    rc, out, _ = run(["qpdf", "--json=2", "--json-key=pages", "--json-key=qpdf", path], 120)
    if rc not in (0, 3):
        return None
    try:
        j = json.loads(out)
        objects = j["qpdf"][1]
        return sum(1 for p in j["pages"] if isinstance(objects.get("obj:" + p["object"], {}).get("value"), dict))
    except (ValueError, KeyError, IndexError, TypeError):
        return None


def qpdf_checks(path):
    """qpdf --check passes, with warnings or without (exit 0 or 3)."""
    rc, _, _ = run(["qpdf", "--check", path], 120)
    return rc in (0, 3)


def page_texts(path, pages):
    """The text of each page, by pdftotext (whole file, pages split at form feeds)."""
    if pages is None or pages == 0 or pages > 400:
        return None
    rc, out, _ = run(["pdftotext", "-q", "-layout", path, "-"], 120)
    if rc != 0:
        return None
    parts = out.split("\f")
    return [re.sub(r"\s+", "", p) for p in parts[:pages]]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--corpus", default=os.path.join(os.path.dirname(__file__), "..", "..", "shared", "corpus"))
    ap.add_argument("--out", default=None)
    ap.add_argument("--timeout", type=float, default=120)
    ap.add_argument("--seed", type=int, default=58)
    ap.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    ap.add_argument("--no-rows", action="store_true")
    ap.add_argument("--tree", action="store_true", help="add copies with damaged page trees and tables")
    ap.add_argument("--only-tree", action="store_true", help="only the copies --tree makes")
    ap.add_argument("--roads", default=",".join(ROADS), help="roads to run, of " + ",".join(ROADS))
    a = ap.parse_args()
    roads = set(a.roads.split(","))
    if a.no_rows:
        roads.discard("row")
    pdfprobe = os.path.abspath(os.path.join(a.build, "tools", "pdfprobe", "pdfprobe"))
    appprobe = os.path.abspath(os.path.join(a.build, "tools", "appprobe", "appprobe"))
    corpus = os.path.abspath(a.corpus)
    passwords = {}
    with open(os.path.join(corpus, "MANIFEST.tsv"), encoding="utf-8") as f:
        for line in f.read().splitlines()[1:]:
            cols = line.split("\t")
            if len(cols) > 9 and cols[9]:
                m = re.search(r"user=(\S*)", cols[9])
                passwords[os.path.basename(cols[0])] = m.group(1) if m else ""
    rng = random.Random(a.seed)
    work = a.out or tempfile.mkdtemp(prefix="save_sweep_")
    os.makedirs(work, exist_ok=True)
    inputs = []
    pdfdir = os.path.join(corpus, "pdf")
    for name in sorted(os.listdir(pdfdir)):
        if not name.endswith(".pdf"):
            continue
        with open(os.path.join(pdfdir, name), "rb") as f:
            data = f.read()
        kinds = [] if a.only_tree else damaged(data, rng)
        if a.tree or a.only_tree:
            kinds += tree_damaged(data, rng)
        if not a.only_tree:
            inputs.append((name, data, passwords.get(name)))
        for kind, d in kinds:
            inputs.append((f"{name}.{kind}", d, passwords.get(name)))
    # A one-page file the row writer pastes after.
    first = os.path.join(work, "first.pdf")
    subprocess.run([pdfprobe, "new", first], capture_output=True, check=False)

    findings = []
    figures = {"inputs": len(inputs), "runs": 0, "refused": 0, "timeouts": 0}

    def finding(name, road, what):
        findings.append(f"{name}: {road}: {what}")

    def one(index, name, data, password):
        results = []
        d = os.path.join(work, f"in{index}")
        os.makedirs(d, exist_ok=True)
        src = os.path.join(d, "in.pdf")
        with open(src, "wb") as f:
            f.write(data)
        info = loader_pages(pdfprobe, src, password, a.timeout)
        if info is None or info[0] is None:
            return results, None
        pages, encrypted = info
        src_parses, src_qpages = qpdf_parses(src)
        src_checks = src_parses and qpdf_checks(src)
        src_dict_pages = qpdf_dict_pages(src) if src_qpages is not None and pages < src_qpages else None
        if src_dict_pages is not None and pages < src_dict_pages and not encrypted:
            results.append(("finding", "read", f"the engine reads {pages} pages, qpdf {src_dict_pages}"))
        src_text = page_texts(src, pages) if not encrypted else None
        pw = ["--password", password] if password else []

        def check(road, rc, out, want, text_map=None):
            """rc: exit status (None: timed out); out: the output file."""
            if rc is None:
                results.append(("timeout", road, "timed out"))
                return
            if rc != 0:
                ok = os.path.exists(out) and open(out, "rb").read() == SENTINEL
                if not ok:
                    results.append(("finding", road, f"failed with {rc} and changed the existing output"))
                else:
                    results.append(("refused", road, ""))
                return
            results.append(("ran", road, ""))
            if encrypted:
                return
            parses, qn = qpdf_parses(out)
            if src_parses and not parses:
                results.append(("finding", road, "qpdf cannot parse the output"))
            elif (src_checks and src_qpages is not None and qn is not None and src_qpages >= qn
                  and not qpdf_checks(out)):
                # Only where qpdf checked as many pages of the source: pages
                # the loader recovers that qpdf does not find are not
                # checked in the source at all.
                results.append(("finding", road, "qpdf --check rejects the output, not the source"))
            if src_qpages is not None and qn is not None and qn < min(src_qpages, want or 0):
                results.append(("finding", road, f"qpdf reads {qn} pages of the output, {src_qpages} of the source"))
            got = loader_pages(pdfprobe, out, None, a.timeout)
            n = got[0] if got else 0
            if want is not None and n < want:
                results.append(("finding", road, f"exit 0 with {n} of {want} pages"))
            if text_map and src_text and n:
                out_text = page_texts(out, n)
                if out_text:
                    for s, o in text_map:
                        if s < len(src_text) and src_text[s] and (o >= len(out_text) or not out_text[o]):
                            results.append(("finding", road, f"page {s + 1} lost its text"))
                            break

        def prepared(path):
            with open(path, "wb") as f:
                f.write(SENTINEL)
            return path

        if pages > 0 and "copy" in roads:
            out = prepared(os.path.join(d, "copy.pdf"))
            rc, _, _ = run([pdfprobe, "copy", src, f"1-{pages}", out], a.timeout)
            check("copy", rc, out, pages, [(i, i) for i in range(pages)])
        if "merge" in roads:
            out = prepared(os.path.join(d, "merge.pdf"))
            rc, _, _ = run([pdfprobe, "merge", src, src, out], a.timeout)
            if not encrypted:
                check("merge", rc, out, 2 * pages if pages else None,
                      [(i, i) for i in range(pages)] + [(i, pages + i) for i in range(pages)])
        if "save" in roads:
            out = prepared(os.path.join(d, "save.pdf"))
            rc, _, _ = run([pdfprobe, "save", src, out] + pw, a.timeout)
            check("save", rc, out, pages, [(i, i) for i in range(pages)])
        split = os.path.join(d, "split")
        os.makedirs(split, exist_ok=True)
        rc, sout, _ = (run([pdfprobe, "facade-split", src, split] + pw, a.timeout)
                       if "facade-split" in roads else (-1, "", ""))
        if rc == -1:
            pass
        elif rc is None:
            results.append(("timeout", "facade-split", "timed out"))
        elif rc == 0 and not encrypted:
            results.append(("ran", "facade-split", ""))
            made = [f for f in os.listdir(split) if f.endswith(".pdf")]
            if len(made) < pages:
                results.append(("finding", "facade-split", f"exit 0 with {len(made)} of {pages} pages"))
        else:
            results.append(("refused", "facade-split", ""))
        if not encrypted and "tk-save" in roads:
            out = prepared(os.path.join(d, "tksave.pdf"))
            rc, _, _ = run([pdfprobe, "tk-save", src, out], a.timeout)
            check("tk-save", rc, out, pages, [(i, i) for i in range(pages)])
        if not encrypted and "tk-stamp" in roads:
            out = prepared(os.path.join(d, "tkstamp.pdf"))
            rc, _, _ = run([pdfprobe, "tk-stamp", src, out, "--page", "1", "--at", "40", "40", "--title", "Sweep"],
                           a.timeout)
            check("tk-stamp", rc, out, pages, None)
        if "row" in roads and not encrypted and 0 < pages <= 300:
            shutil.copy(first, os.path.join(d, "first.pdf"))
            out = prepared(os.path.join(d, "row.pdf"))
            script = os.path.join(d, "row.script")
            with open(script, "w") as f:
                f.write(f"open first.pdf\nwait 1\nopen in.pdf\nwait 2 {int(a.timeout)}\n"
                        f"select 2 1-{pages}\ncopypages\npaste 1 0\nsave 1 row.pdf\nquit no\n")
            env = {k: v for k, v in os.environ.items()
                   if k not in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR")}
            env.update(QT_QPA_PLATFORM="offscreen", TMPDIR=d)
            rc, _, _ = run([appprobe, "run", script], a.timeout * 2, cwd=d, env=env)
            # The row opened with pages the loader read; 1 + pages is what the save must hold.
            if rc == 0 and open(out, "rb").read() == SENTINEL:
                results.append(("refused", "row", ""))
            else:
                check("row", rc, out, 1 + pages, [(i, 1 + i) for i in range(pages)])
        return results, pages

    with concurrent.futures.ThreadPoolExecutor(max_workers=max(a.jobs, 1)) as pool:
        futures = {pool.submit(one, i, n, dt, pw): n for i, (n, dt, pw) in enumerate(inputs)}
        for fut in concurrent.futures.as_completed(futures):
            name = futures[fut]
            try:
                results, _ = fut.result()
            except Exception as e:  # a fault of the sweep itself
                finding(name, "sweep", repr(e))
                continue
            for kind, road, what in results:
                if kind == "finding":
                    finding(name, road, what)
                elif kind == "timeout":
                    figures["timeouts"] += 1
                    finding(name, road, what)
                elif kind == "refused":
                    figures["refused"] += 1
                else:
                    figures["runs"] += 1
    for line in sorted(findings):
        print(line)
    print(json.dumps(dict(figures, findings=len(findings), work=work)))
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())
