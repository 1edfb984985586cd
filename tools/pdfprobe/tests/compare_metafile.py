#!/usr/bin/python3
"""Converts each metafile fixture with `pdfprobe metafile-pdf` and checks the
result: the probe's JSON, qpdf's check, a page of the frame's size, and the
page rendered by pdftoppm against an outside renderer's picture of the same
metafile (Inkscape), compared as mean colour difference over a region.

usage: compare_metafile.py PDFPROBE FIXTURE_DIR WORK_DIR
Exit 0 when all agree, 1 on a difference, 77 when the checks passed but
Inkscape or PIL is missing for the comparison."""
import json
import os
import shutil
import subprocess
import sys

try:
    from PIL import Image, ImageChops, ImageStat
    ORACLE = shutil.which("inkscape") is not None
except ImportError:
    ORACLE = False

# Fixture, region compared (fractions of the picture: left, top, right,
# bottom) or None when only the checks without the oracle apply, and the
# program that renders our page. The oracle draws triangle gradients in one
# colour and ignores a brush chosen inside a path bracket, so those parts are
# left out. The brushes are rendered with both pdftoppm and mutool.
FIXTURES = [
    ("shapes.emf", (0, 0, 1, 1), "pdftoppm"),
    ("bitmaps.emf", (0, 0, 1, 1), "pdftoppm"),
    ("gradient.emf", (0, 0, 0.5, 1), "pdftoppm"),
    ("paths_clip.emf", (0, 0.45, 1, 1), "pdftoppm"),
    ("brushes.emf", (0, 0, 1, 1), "pdftoppm"),
    ("brushes.emf", (0, 0, 1, 1), "mutool"),
    ("frame_offset.emf", None, "pdftoppm"),
    ("arcs_transform.emf", (0, 0, 1, 1), "pdftoppm"),
    ("shapes.wmf", (0, 0, 1, 1), "pdftoppm"),
    ("text.emf", None, "pdftoppm"),
]
LIMIT = 8.0  # mean absolute difference per channel, 0..255

# Colours our page must show at points (fractions of the page), rendered by
# pdftoppm: where the oracle places a picture differently from other readers.
# The frame starts at the origin and the drawing at (48, 24) of 200 x 120:
# the margin stays white (the oracle moves the drawing to the corner; the
# other metafile reader draws it in place, like this).
POINTS = {
    "frame_offset.emf": [((0.1, 0.5), (255, 255, 255)), ((0.5, 0.1), (255, 255, 255)),
                         ((0.3, 0.3), (255, 0, 0)), ((0.7, 0.7), (0, 80, 160))],
}


def run(args, timeout=120):
    return subprocess.run(args, capture_output=True, timeout=timeout)


def on_white(path):
    img = Image.open(path).convert("RGBA")
    white = Image.new("RGBA", img.size, (255, 255, 255, 255))
    white.alpha_composite(img)
    return white.convert("RGB")


def main():
    probe, fixtures, work = sys.argv[1:4]
    failures = []
    for name, region, renderer in FIXTURES:
        src = os.path.join(fixtures, name)
        out = os.path.join(work, name + ".pdf")
        r = run([probe, "metafile-pdf", src, out])
        if r.returncode != 0:
            failures.append(f"{name}: probe exit {r.returncode}: {r.stderr.decode()}")
            continue
        info = json.loads(r.stdout)
        check = run(["qpdf", "--check", out])
        if check.returncode != 0:
            failures.append(f"{name}: qpdf --check: {check.stdout.decode()}")
        pdfinfo = run(["pdfinfo", out]).stdout.decode()
        size = [l for l in pdfinfo.splitlines() if l.startswith("Page size:")]
        want = f"{info['width']} x {info['height']} pts"
        if not size or want not in size[0]:
            failures.append(f"{name}: page size {size} is not {want}")
        if name in POINTS and ORACLE:
            base = os.path.join(work, name + ".points")
            run(["pdftoppm", "-r", "96", "-png", "-singlefile", out, base])
            img = on_white(base + ".png")
            for (fx, fy), want in POINTS[name]:
                got = img.getpixel((int(fx * (img.width - 1)), int(fy * (img.height - 1))))
                if max(abs(a - b) for a, b in zip(got, want)) > 40:
                    failures.append(f"{name}: colour at {(fx, fy)} is {got}, not {want}")
        if region is None or not ORACLE or not shutil.which(renderer):
            continue
        ours_base = os.path.join(work, name + ".ours")
        if renderer == "mutool":
            run(["mutool", "draw", "-r", "96", "-o", ours_base + ".png", out, "1"])
        else:
            run(["pdftoppm", "-r", "96", "-png", "-singlefile", out, ours_base])
        # The oracle reads the picture type from the name's extension.
        copy = os.path.join(work, "picture" + os.path.splitext(name)[1])
        shutil.copyfile(src, copy)
        theirs_path = os.path.join(work, name + ".theirs.png")
        run(["inkscape", copy, "--export-type=png", "--export-filename=" + theirs_path])
        if not os.path.exists(theirs_path):
            failures.append(f"{name}: the oracle wrote nothing")
            continue
        theirs = on_white(theirs_path)
        ours = on_white(ours_base + ".png").resize(theirs.size, Image.BILINEAR)
        w, h = theirs.size
        box = (int(region[0] * w), int(region[1] * h), int(region[2] * w), int(region[3] * h))
        # Averaged over 8 x 8 pixel cells, so that antialiasing and the phase
        # of fine patterns do not count, while a missing or misplaced shape
        # or a wrong colour does.
        cells = (max(1, (box[2] - box[0]) // 8), max(1, (box[3] - box[1]) // 8))
        a = ours.crop(box).resize(cells, Image.BOX)
        b = theirs.crop(box).resize(cells, Image.BOX)
        diff = ImageChops.difference(a, b)
        mean = sum(ImageStat.Stat(diff).mean) / 3
        print(f"{name} ({renderer}): {info} mean difference {mean:.2f}")
        if mean > LIMIT:
            failures.append(f"{name} ({renderer}): mean difference {mean:.2f} above {LIMIT}")
    for f in failures:
        print(f)
    if failures:
        return 1
    return 0 if ORACLE else 77


if __name__ == "__main__":
    sys.exit(main())
