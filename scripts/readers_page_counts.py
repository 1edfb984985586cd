#!/usr/bin/python3
"""Page counts of the project's readers side by side with qpdf's over whole
corpora: the document loader (pdfprobe info), the streaming reader (pdfprobe
copy of pages 1 to qpdf's count, counted by qpdf) and the toolkit (pdfprobe
tk-save, counted by qpdf). A reader that fails or runs past the time limit
counts 0. Prints one line per file where the counts differ, then a summary:
files where the engine's two readers differ, where the engine and the
toolkit differ, and where each reader differs from qpdf (a file qpdf cannot
read, count 0, is left out of the qpdf columns).

usage: readers_page_counts.py BUILD_DIR FILE|DIR... [--jobs N] [--timeout S]
"""
import argparse
import concurrent.futures
import json
import os
import re
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from save_sweep import run  # noqa: E402
from xref_kind_sweep import pdf_files, qpdf_pages  # noqa: E402


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("files", nargs="+")
    ap.add_argument("--jobs", type=int, default=2)
    ap.add_argument("--timeout", type=float, default=60)
    a = ap.parse_args()
    probe = os.path.abspath(os.path.join(a.build, "tools", "pdfprobe", "pdfprobe"))
    work = tempfile.mkdtemp(prefix="readers_page_counts_")

    def one(index, path):
        want = qpdf_pages(path)
        rc, out, _ = run([probe, "info", path], a.timeout)
        m = re.search(r'"pages": (\d+)', out or "") if rc == 0 else None
        loader = int(m.group(1)) if m else 0
        counts = {"qpdf": want, "loader": loader}
        for road, args in (("streaming", ["copy", path, f"1-{max(want, loader, 1)}"]), ("toolkit", ["tk-save", path])):
            dest = os.path.join(work, f"{index}-{road}.pdf")
            rc, _, _ = run([probe] + args + [dest], a.timeout)
            counts[road] = qpdf_pages(dest) if rc == 0 and os.path.exists(dest) else 0
            if os.path.exists(dest):
                os.remove(dest)
        return path, counts

    paths = pdf_files(a.files)
    tally = {"files": len(paths), "loader!=streaming": 0, "engine!=toolkit": 0,
             "loader!=qpdf": 0, "streaming!=qpdf": 0, "toolkit!=qpdf": 0}
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(a.jobs, 1)) as pool:
        for path, c in pool.map(lambda ip: one(*ip), enumerate(paths)):
            differs = []
            if c["loader"] != c["streaming"]:
                differs.append("loader!=streaming")
            if c["loader"] != c["toolkit"] or c["streaming"] != c["toolkit"]:
                differs.append("engine!=toolkit")
            if c["qpdf"]:
                differs += [f"{r}!=qpdf" for r in ("loader", "streaming", "toolkit") if c[r] != c["qpdf"]]
            for d in differs:
                tally[d] += 1
            if differs:
                print(path, json.dumps(c), flush=True)
    print(json.dumps(tally))
    return 0


if __name__ == "__main__":
    sys.exit(main())
