#!/usr/bin/python3
"""Damaged kinds of cross-reference entries through every road: each byte
value 0x00-0xFF as the kind byte of one classic table line (a page's), as the
kind byte of every in-use line, and as the type field of one and of every
entry of a cross-reference stream. Over two generated files (six pages, a
classic table; six pages held in an object stream, a stream table) and any
files given.

A finding is a road that exits 0 with fewer pages than another reader
(qpdf, pdfinfo or mutool) reads in the damaged file, or with a page whose
text (pdftotext) is missing; and a road that runs past the time limit.

Roads: pdfprobe info, save, copy (all pages), merge (the file with itself),
facade-split, tk-save, tk-stamp (page 1); with --rows also the row writer
through appprobe (the file's pages pasted into a one-page row, saved).

With --as-is the files given (and the PDF files under folders given) go
through the roads as they stand, without generated variants: the two
engine readers and the toolkit side by side over whole corpora. There the
oracle is, with --oracle median, the pages at least two of the other
readers agree on (a single reader that counts a null page, or one that
rebuilds a table the others read, does not set it alone).

usage: xref_kind_sweep.py BUILD_DIR [FILE|DIR...] [--out DIR] [--timeout S]
                          [--jobs N] [--rows] [--values LIST] [--valid]
                          [--as-is] [--oracle most|median]
Exit status 1 when any finding was made, else 0.
"""
import argparse
import concurrent.futures
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from save_sweep import run, page_texts  # noqa: E402

PAGES = 6
LINE = re.compile(rb"(\d{10}) (\d{5}) ([nf])(?=[ \r\n])")


def page_objects(n):
    """Catalog 1, tree 2, font 3, pages 4.., contents after them."""
    objs = {1: b"<< /Type /Catalog /Pages 2 0 R >>",
            2: b"<< /Type /Pages /Kids [" + b" ".join(b"%d 0 R" % (4 + i) for i in range(n)) +
               b"] /Count %d /MediaBox [0 0 200 100] /Resources << /Font << /F1 3 0 R >> >> >>" % n,
            3: b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}
    for i in range(n):
        objs[4 + i] = b"<< /Type /Page /Parent 2 0 R /Contents %d 0 R >>" % (4 + n + i)
        s = b"BT /F1 18 Tf 20 40 Td (Page %d) Tj ET" % (i + 1)
        objs[4 + n + i] = b"<< /Length %d >>\nstream\n" % len(s) + s + b"\nendstream"
    return objs


def classic_file():
    objs = page_objects(PAGES)
    data = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    offs = {}
    for num in sorted(objs):
        offs[num] = len(data)
        data += b"%d 0 obj\n" % num + objs[num] + b"\nendobj\n"
    x = len(data)
    size = max(objs) + 1
    data += b"xref\n0 %d\n0000000000 65535 f \n" % size
    for num in range(1, size):
        data += b"%010d 00000 n \n" % offs[num]
    data += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (size, x)
    return bytes(data)


def stream_file():
    """Pages in object stream 20; everything else plain; the table a
    cross-reference stream (W [1 4 2]) whose rows are returned with it."""
    objs = page_objects(PAGES)
    members = [n for n in sorted(objs) if 4 <= n < 4 + PAGES]
    data = bytearray(b"%PDF-1.5\n%\xe2\xe3\xcf\xd3\n")
    entries = {0: (0, 0, 65535)}
    for num in sorted(objs):
        if num in members:
            continue
        entries[num] = (1, len(data), 0)
        data += b"%d 0 obj\n" % num + objs[num] + b"\nendobj\n"
    head, body = b"", b""
    for k, num in enumerate(members):
        head += b"%d %d " % (num, len(body))
        body += objs[num] + b"\n"
        entries[num] = (2, 20, k)
    s = zlib.compress(head + body)
    entries[20] = (1, len(data), 0)
    data += (b"20 0 obj\n<< /Type /ObjStm /N %d /First %d /Filter /FlateDecode /Length %d >>\nstream\n"
             % (len(members), len(head), len(s)) + s + b"\nendstream\nendobj\n")
    x = len(data)
    entries[21] = (1, x, 0)
    size = 22
    rows = [bytes([entries.get(i, (0, 0, 0))[0]]) + entries.get(i, (0, 0, 0))[1].to_bytes(4, "big") +
            entries.get(i, (0, 0, 0))[2].to_bytes(2, "big") for i in range(size)]
    return bytes(data), x, rows


def stream_with_rows(prefix, x, rows):
    table = b"".join(rows)
    return prefix + (b"21 0 obj\n<< /Type /XRef /Size %d /W [1 4 2] /Root 1 0 R /Length %d >>\nstream\n"
                     % (len(rows), len(table)) + table + b"\nendstream\nendobj\nstartxref\n%d\n%%%%EOF\n" % x)


def page_line(data, lines):
    """The in-use line whose object is a page (the middle one), else the middle line."""
    pages = [m for m in lines if m.group(3) == b"n" and
             re.search(rb"/Type\s*/Page\b(?!s)", data[int(m.group(1)):int(m.group(1)) + 400])]
    pool = pages or [m for m in lines if m.group(3) == b"n"]
    return pool[len(pool) // 2] if pool else None


def classic_variants(name, data, values):
    tables = [m.end() for m in re.finditer(rb"(?:^|[\r\n])xref\s", data)]
    lines = list(LINE.finditer(data, tables[-1])) if tables else []
    one = page_line(data, lines)
    out = []
    for v in values:
        b = bytes([v])
        if one is not None:
            out.append((f"{name}.one.{v:02x}", data[:one.start(3)] + b + data[one.end(3):]))
        d = bytearray(data)
        for m in lines:
            if m.group(3) == b"n":
                d[m.start(3)] = v
        out.append((f"{name}.every.{v:02x}", bytes(d)))
    return out


def stream_variants(values):
    prefix, x, rows = stream_file()
    out = []
    for v in values:
        one = list(rows)
        one[5] = bytes([v]) + one[5][1:]  # page 2, a member of the object stream
        out.append((f"objstm.one.{v:02x}", stream_with_rows(prefix, x, one)))
        every = [bytes([v]) + r[1:] if r[0] in (1, 2) else r for r in rows]
        out.append((f"objstm.every.{v:02x}", stream_with_rows(prefix, x, every)))
    return out


def qpdf_pages(path):
    rc, out, _ = run(["qpdf", "--show-npages", path], 60)
    return int(out.strip()) if rc in (0, 3) and out.strip().isdigit() else 0


def oracle_pages(path, how="most"):
    """The most pages qpdf, pdfinfo or mutool read; with how "median", the
    middle of the three counts (a reader that fails counts 0)."""
    counts = [qpdf_pages(path)]
    for cmd in (["pdfinfo", path], ["mutool", "info", path]):
        rc, out, _ = run(cmd, 60)
        m = re.search(r"^Pages:\s*(\d+)", out, re.M)
        counts.append(int(m.group(1)) if rc == 0 and m else 0)
    return sorted(counts)[1] if how == "median" else max(counts)


def pdf_files(paths):
    """The files given, and the PDF files under the folders given, sorted."""
    out = []
    for path in paths:
        if os.path.isdir(path):
            for root, _, names in os.walk(path):
                out += [os.path.join(root, n) for n in names if n.lower().endswith(".pdf")]
        else:
            out.append(path)
    return sorted(out)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("files", nargs="*")
    ap.add_argument("--out", default=None)
    ap.add_argument("--timeout", type=float, default=60)
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--rows", action="store_true", help="also the row writer through appprobe")
    ap.add_argument("--values", default="0-255", help="kind byte values, e.g. 0-255 or 32,78,99")
    ap.add_argument("--valid", action="store_true",
                    help="also the valid kinds (n and f in a table, types 0, 1 and 2 in a stream)")
    ap.add_argument("--as-is", action="store_true", help="the files as they stand, no variants")
    ap.add_argument("--oracle", choices=["most", "median"], default=None,
                    help="how the other readers' page counts make the oracle (default: most; median with --as-is)")
    a = ap.parse_intermixed_args()
    oracle = a.oracle or ("median" if a.as_is else "most")
    values = []
    for part in a.values.split(","):
        lo, _, hi = part.partition("-")
        values += list(range(int(lo, 0), int(hi or lo, 0) + 1))
    pdfprobe = os.path.abspath(os.path.join(a.build, "tools", "pdfprobe", "pdfprobe"))
    appprobe = os.path.abspath(os.path.join(a.build, "tools", "appprobe", "appprobe"))
    work = a.out or tempfile.mkdtemp(prefix="xref_kind_sweep_")
    os.makedirs(work, exist_ok=True)
    # A valid kind is no damage: a free entry frees its object, and a type 1
    # entry that names the wrong offset is another fault.
    damaged_lines = [v for v in values if a.valid or v not in (ord("n"), ord("f"))]
    damaged_types = [v for v in values if a.valid or v > 2]
    if a.as_is:
        inputs = []
        for path in pdf_files(a.files):
            with open(path, "rb") as f:
                inputs.append((path, f.read()))
    else:
        inputs = classic_variants("classic", classic_file(), damaged_lines) + stream_variants(damaged_types)
        for path in a.files:
            with open(path, "rb") as f:
                inputs += classic_variants(os.path.basename(path), f.read(), damaged_lines)
    first = os.path.join(work, "first.pdf")
    subprocess.run([pdfprobe, "new", first], capture_output=True, check=False)

    def one(index, name, data):
        found = []
        d = os.path.join(work, f"in{index}")
        os.makedirs(d, exist_ok=True)
        src = os.path.join(d, "in.pdf")
        with open(src, "wb") as f:
            f.write(data)
        want = oracle_pages(src, oracle)
        texts = page_texts(src, want) or []

        def check(road, rc, out, pages, where):
            """where: for each source page, its page in the output."""
            if rc is None:
                found.append(f"{road}: timed out")
                return
            if rc != 0:
                return
            got = qpdf_pages(out)
            if got < pages:
                found.append(f"{road}: exit 0 with {got} of {pages} pages")
                return
            out_texts = page_texts(out, got)
            if out_texts is None:  # too long to read page by page
                return
            for s, o in where:
                if s < len(texts) and texts[s] and (o >= len(out_texts) or texts[s] not in out_texts[o]):
                    found.append(f"{road}: page {s + 1} lost its text")
                    return

        rc, out, _ = run([pdfprobe, "info", src], a.timeout)
        if rc is None:
            found.append("info: timed out")
        elif rc == 0:
            m = re.search(r'"pages": (\d+)', out)
            if not m or int(m.group(1)) < want:
                found.append(f"info: exit 0 with {m.group(1) if m else '?'} of {want} pages")
        same = [(i, i) for i in range(want)]
        for road, args in (("save", ["save", src]), ("copy", ["copy", src, f"1-{max(want, 1)}"]),
                           ("tk-save", ["tk-save", src])):
            out = os.path.join(d, road + ".pdf")
            rc, _, _ = run([pdfprobe] + args + [out], a.timeout)
            check(road, rc, out, want, same)
        out = os.path.join(d, "merge.pdf")
        rc, _, _ = run([pdfprobe, "merge", src, src, out], a.timeout)
        check("merge", rc, out, 2 * want, same + [(i, want + i) for i in range(want)])
        out = os.path.join(d, "stamp.pdf")
        rc, _, _ = run([pdfprobe, "tk-stamp", src, out, "--page", "1", "--at", "40", "40", "--title", "Sweep"],
                       a.timeout)
        check("tk-stamp", rc, out, want, [])
        split = os.path.join(d, "split")
        os.makedirs(split, exist_ok=True)
        rc, _, _ = run([pdfprobe, "facade-split", src, split], a.timeout)
        if rc is None:
            found.append("facade-split: timed out")
        elif rc == 0:
            made = sorted(f for f in os.listdir(split) if f.endswith(".pdf"))
            if len(made) < want:
                found.append(f"facade-split: exit 0 with {len(made)} of {want} pages")
        if a.rows and want:
            shutil.copy(first, os.path.join(d, "first.pdf"))
            script = os.path.join(d, "row.script")
            with open(script, "w") as f:
                f.write(f"open first.pdf\nwait 1\nopen in.pdf\nwait 2 {int(a.timeout)}\n"
                        f"select 2 1-{want}\ncopypages\npaste 1 0\nsave 1 row.pdf\nquit no\n")
            env = {k: v for k, v in os.environ.items()
                   if k not in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR")}
            env.update(QT_QPA_PLATFORM="offscreen", TMPDIR=d)
            rc, _, _ = run([appprobe, "run", script], a.timeout * 2, cwd=d, env=env)
            out = os.path.join(d, "row.pdf")
            if rc is None or os.path.exists(out):
                check("row", rc, out, 1 + want, [(i, 1 + i) for i in range(want)])
        shutil.rmtree(d, ignore_errors=True)
        return found

    findings = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(a.jobs, 1)) as pool:
        futures = {pool.submit(one, i, n, dt): n for i, (n, dt) in enumerate(inputs)}
        for fut in concurrent.futures.as_completed(futures):
            try:
                new = [f"{futures[fut]}: {x}" for x in fut.result()]
            except Exception as e:  # a fault of the sweep itself
                new = [f"{futures[fut]}: sweep: {e!r}"]
            findings += new
            for line in new:
                print(line, flush=True)
    print(json.dumps({"inputs": len(inputs), "findings": len(findings), "work": work}))
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())
