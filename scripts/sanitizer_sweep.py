#!/usr/bin/python3
"""Runs `pdfprobe render-file` of a sanitizer build over the public corpus
and damaged copies of it (cut short, bytes flipped), in every output format,
under a time limit, and lists the sanitizer reports by their first line and
top frame.

usage: sanitizer_sweep.py PDFPROBE [--corpus DIR] [--out DIR] [--timeout S]
                          [--pages RANGE] [--formats LIST] [--seed N] [--jobs N]
Exit status 1 when any report was found, else 0.
"""
import argparse
import concurrent.futures
import os
import random
import re
import subprocess
import sys
import tempfile

FORMATS = ["bmp", "png", "jpeg", "gif", "tiff", "g4", "wmf", "emf", "emfplus", "eps", "html"]
REPORT = re.compile(r"(runtime error:.*|ERROR: AddressSanitizer: [\w-]+|ERROR: LeakSanitizer)")
FRAME = re.compile(r"#\d+ 0x[0-9a-f]+ in (\S+) (\S+)")


def damaged(data, rng):
    """The file cut at a random point, and a copy with 16 bytes changed."""
    out = []
    if len(data) > 64:
        out.append(("cut", data[: rng.randrange(len(data) // 4, len(data))]))
    flipped = bytearray(data)
    for _ in range(16):
        if flipped:
            flipped[rng.randrange(len(flipped))] ^= 1 << rng.randrange(8)
    out.append(("flip", bytes(flipped)))
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("pdfprobe")
    ap.add_argument("--corpus", default=os.path.join(os.environ.get("CORVANE_CORPUS_DIR", os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "shared", "corpus")), "pdf"))
    ap.add_argument("--out", default=None)
    ap.add_argument("--timeout", type=float, default=60)
    ap.add_argument("--pages", default="1-2")
    ap.add_argument("--formats", default=",".join(FORMATS))
    ap.add_argument("--seed", type=int, default=48)
    ap.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    a = ap.parse_args()
    rng = random.Random(a.seed)
    work = a.out or tempfile.mkdtemp(prefix="sanitizer_sweep_")
    os.makedirs(work, exist_ok=True)
    env = dict(os.environ, ASAN_OPTIONS="detect_leaks=0:abort_on_error=0",
               UBSAN_OPTIONS="print_stacktrace=1")
    inputs = []
    for name in sorted(os.listdir(a.corpus)):
        if not name.endswith(".pdf"):
            continue
        with open(os.path.join(a.corpus, name), "rb") as f:
            data = f.read()
        inputs.append((name, data))
        for kind, d in damaged(data, rng):
            inputs.append((f"{name}.{kind}", d))
    reports = {}
    runs = hung = 0

    def run(index, name, fmt):
        src = os.path.join(work, f"input{index}.pdf")
        try:
            r = subprocess.run([a.pdfprobe, "render-file", src, a.pages, "36",
                                os.path.join(work, f"out{index}_%d." + fmt), "--format", fmt, "--jobs", "1"],
                               capture_output=True, timeout=a.timeout, env=env)
            return name, fmt, r.stderr.decode(errors="replace")
        except subprocess.TimeoutExpired:
            return name, fmt, None

    jobs = []
    for index, (name, data) in enumerate(inputs):
        with open(os.path.join(work, f"input{index}.pdf"), "wb") as f:
            f.write(data)
        jobs += [(index, name, fmt) for fmt in a.formats.split(",")]
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(a.jobs, 1)) as pool:
        for name, fmt, err in pool.map(lambda j: run(*j), jobs):
            runs += 1
            if err is None:
                hung += 1
                print(f"timeout: {name} {fmt}", flush=True)
                continue
            for m in REPORT.finditer(err):
                frame = FRAME.search(err, m.end())
                key = (m.group(1)[:160], frame.group(2) if frame else "")
                if key not in reports:
                    print(f"new report: {key[1]}: {key[0]} ({name} {fmt})", flush=True)
                reports.setdefault(key, []).append(f"{name} {fmt}")
            if runs % 200 == 0:
                print(f"{runs} of {len(jobs)} runs", flush=True)
    for (what, where), cases in sorted(reports.items()):
        print(f"{where}: {what}\n    {len(cases)} run(s), e.g. {cases[0]}")
    print(f"{runs} runs, {hung} over the time limit, {len(reports)} distinct reports")
    return 1 if reports else 0


if __name__ == "__main__":
    sys.exit(main())
