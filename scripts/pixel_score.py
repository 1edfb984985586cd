#!/usr/bin/python3
"""Scores page 1 of each of another renderer's pixel-test inputs against the
picture that renderer's tests expect, for pdfprobe render, pdftoppm and
mutool draw side by side.

The inputs are the repository's testing/resources/pixel: every *.in (a
template expanded with the repository's own testing/tools/fixup_pdf_template.py,
run in a temporary folder) and every *.pdf that has a *_expected.pdf.0.png
beside it (the plain expectation; the platform-specific ones are passed
over). The XFA inputs (xfa_specific/) are left out unless --xfa is given.

The measure: each picture is laid on white and compared with the expected
one pixel by pixel; the score is the mean absolute difference of the red,
green and blue bytes, divided by 255 (0 is the same picture, 1 black against
white). A picture whose size differs from the expected one by more than two
pixels either way, or a render that fails, scores 1. A page is "within"
when its score is at most --within (0.02).

usage: pixel_score.py REPO [--probe PDFPROBE] [--within 0.02] [--jobs N]
                      [--timeout S] [--xfa] [--only SUBSTRING] [--csv FILE]
                      [--tools ours,pdftoppm,mutool]
REPO is the repository: a work tree, or a bare git clone (read with git;
nothing of it is copied into this project). Needs python3 with PIL and numpy, pdftoppm and mutool.
"""
import argparse
import concurrent.futures
import csv
import os
import shutil
import subprocess
import sys
import tempfile

import numpy
from PIL import Image

PIXEL = "testing/resources"
FIXUP = "testing/tools/fixup_pdf_template.py"
TOOLS = ("ours", "pdftoppm", "mutool")


def export_tree(repo, dest):
    """The repository's testing/resources and testing/tools under dest."""
    if os.path.isdir(os.path.join(repo, PIXEL, "pixel")):
        for part in (PIXEL, "testing/tools"):
            shutil.copytree(os.path.join(repo, part), os.path.join(dest, part))
        return
    archive = subprocess.run(["git", "--git-dir", repo, "archive", "HEAD", PIXEL, "testing/tools"],
                             check=True, capture_output=True).stdout
    subprocess.run(["tar", "-x", "-C", dest], input=archive, check=True)


def cases(root, xfa):
    """(name, input path, expected png) for every input with a plain expectation."""
    pixel = os.path.join(root, PIXEL, "pixel")
    out = []
    for folder, dirs, files in os.walk(pixel):
        dirs.sort()
        if not xfa and os.path.basename(folder) == "xfa_specific":
            dirs[:] = []
            continue
        for f in sorted(files):
            stem, ext = os.path.splitext(f)
            if ext not in (".in", ".pdf") or stem.endswith("_expected"):
                continue
            expected = os.path.join(folder, stem + "_expected.pdf.0.png")
            if os.path.exists(expected):
                out.append((os.path.relpath(os.path.join(folder, stem), pixel), os.path.join(folder, f), expected))
    return out


def on_white(path):
    im = Image.open(path)
    if im.mode in ("RGBA", "LA", "P"):
        im = im.convert("RGBA")
        white = Image.new("RGBA", im.size, (255, 255, 255, 255))
        im = Image.alpha_composite(white, im)
    return numpy.asarray(im.convert("RGB"), dtype=numpy.int16)


def score(picture, expected):
    try:
        a, b = on_white(picture), on_white(expected)
    except Exception:
        return 1.0
    if abs(a.shape[0] - b.shape[0]) > 2 or abs(a.shape[1] - b.shape[1]) > 2:
        return 1.0
    h, w = min(a.shape[0], b.shape[0]), min(a.shape[1], b.shape[1])
    return float(numpy.abs(a[:h, :w] - b[:h, :w]).mean() / 255.0)


def limited(limit_mb):
    def set_limit():
        import resource
        resource.setrlimit(resource.RLIMIT_AS, (limit_mb << 20, limit_mb << 20))
    return set_limit


def render(tool, probe, pdf, out_base, timeout):
    if tool == "ours":
        out, cmd = out_base + ".ppm", [probe, "render", pdf, "1", "72", out_base + ".ppm"]
    elif tool == "pdftoppm":
        out, cmd = out_base + ".png", ["pdftoppm", "-r", "72", "-f", "1", "-l", "1", "-singlefile", "-png",
                                       pdf, out_base]
    else:
        out, cmd = out_base + ".png", ["mutool", "draw", "-q", "-r", "72", "-o", out_base + ".png", pdf, "1"]
    try:
        subprocess.run(cmd, capture_output=True, timeout=timeout, preexec_fn=limited(4096))
    except subprocess.TimeoutExpired:
        return None
    return out if os.path.exists(out) else None


def run_case(case, probe, work, timeout, tools):
    name, source, expected = case
    base = os.path.join(work, name.replace("/", "_"))
    pdf = source
    if source.endswith(".in"):
        # The template is expanded where it stands (includes are found
        # relative to it), into a folder of its own.
        folder = tempfile.mkdtemp(dir=work)
        subprocess.run([sys.executable, FIXUP_PATH, "--output-dir", folder, source], capture_output=True)
        pdf = os.path.join(folder, os.path.splitext(os.path.basename(source))[0] + ".pdf")
        if not os.path.exists(pdf):
            return name, {t: 1.0 for t in tools}
    scores = {}
    for tool in tools:
        picture = render(tool, probe, pdf, base + "_" + tool, timeout)
        scores[tool] = score(picture, expected) if picture else 1.0
    return name, scores


FIXUP_PATH = ""


def main():
    global FIXUP_PATH
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("repo")
    ap.add_argument("--probe", default=os.path.join(os.path.dirname(__file__), "..", "build", "tools", "pdfprobe",
                                                    "pdfprobe"))
    ap.add_argument("--within", type=float, default=0.02)
    ap.add_argument("--jobs", type=int, default=3)
    ap.add_argument("--timeout", type=float, default=60)
    ap.add_argument("--xfa", action="store_true")
    ap.add_argument("--only", default="")
    ap.add_argument("--csv", default="")
    ap.add_argument("--tools", default=",".join(TOOLS))
    args = ap.parse_args()
    tools = [t for t in args.tools.split(",") if t in TOOLS]
    probe = os.path.abspath(args.probe)
    if not os.access(probe, os.X_OK):
        sys.exit("pdfprobe not found: " + probe)
    with tempfile.TemporaryDirectory(prefix="pixel_score_") as work:
        export_tree(os.path.abspath(args.repo), work)
        FIXUP_PATH = os.path.join(work, FIXUP)
        todo = [c for c in cases(work, args.xfa) if args.only in c[0]]
        results = []
        with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
            for name, scores in pool.map(lambda c: run_case(c, probe, work, args.timeout, tools), todo):
                results.append((name, scores))
                print("%-60s %s" % (name, "  ".join("%s %.4f" % (t, scores[t]) for t in tools)), flush=True)
    if args.csv:
        with open(args.csv, "w", newline="") as f:
            w = csv.writer(f)
            w.writerow(["input"] + tools)
            for name, scores in results:
                w.writerow([name] + ["%.5f" % scores[t] for t in tools])
    print()
    print("inputs: %d; within %.3f of the expected picture:" % (len(results), args.within))
    for t in tools:
        n = sum(1 for _, s in results if s[t] <= args.within)
        print("  %-9s %d" % (t, n))


if __name__ == "__main__":
    main()
