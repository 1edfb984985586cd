#!/usr/bin/python3
"""Renders small fixture pages through the vector outputs of
`pdfprobe render-file` (emf, wmf, eps), reads each file back with outside
readers (Inkscape and LibreOffice for EMF, wmf2gd and LibreOffice for WMF,
Ghostscript for EPS) and compares the picture with pdftoppm's rendering of
the page: mean colour difference over 6 x 6 pixel cells, and for text the
amount of ink.

usage: compare_outputs.py PDFPROBE WORK_DIR
Exit 0 when all agree, 1 on a difference, 77 when no reader or PIL is
there (the readers that are missing are skipped with a message)."""
import os
import shutil
import subprocess
import sys

try:
    from PIL import Image, ImageChops, ImageStat
except ImportError:
    Image = None

DPI = 72
LIMIT = 12.0  # mean absolute difference per channel over cells, 0..255

ELLIPSE_K = 0.5523


def ellipse(cx, cy, rx, ry):
    k = ELLIPSE_K
    return (f"{cx + rx} {cy} m {cx + rx} {cy + ry * k} {cx + rx * k} {cy + ry} {cx} {cy + ry} c "
            f"{cx - rx * k} {cy + ry} {cx - rx} {cy + ry * k} {cx - rx} {cy} c "
            f"{cx - rx} {cy - ry * k} {cx - rx * k} {cy - ry} {cx} {cy - ry} c "
            f"{cx + rx * k} {cy - ry} {cx + rx} {cy - ry * k} {cx + rx} {cy} c h ")


# A pale page colour under every fixture, so that a reader's picture can be
# found on the page it lays it on (no larger than the page: some readers
# fit the picture to what is drawn).
BACK = "0.9 0.9 0.8 rg 0 0 200 200 re f "

PAGES = {
    # An open thick polyline, a closed stroked triangle, and a stroke of its
    # own colour and width after a fill.
    "strokes": (200, 200, 0, BACK + "1 0 0 RG 8 w 20 20 m 60 180 l 100 20 l S "
                "0 0 1 RG 120 30 m 180 30 l 150 90 l h S "
                "0 1 0 rg 120 120 50 50 re f 0 0 0 RG 110 110 m 190 190 l S"),
    "ellipse": (200, 200, 0, BACK + "0 0 1 rg " + ellipse(100, 100, 70, 40) + "f"),
    # Two squares turning the same way: the non-zero rule fills the inner one.
    "winding": (200, 200, 0, BACK + "0 0 1 rg 30 30 m 170 30 l 170 170 l 30 170 l h "
                "60 60 m 140 60 l 140 140 l 60 140 l h f"),
    # Red everywhere, clipped to a rectangle.
    "clip": (200, 200, 0, BACK + "q 20 20 100 60 re W n 1 0 0 rg 0 0 200 200 re f Q"),
    "text": (200, 120, 0, "BT /F1 48 Tf 10 40 Td (Habe) Tj ET"),
    "rot90": (200, 300, 90, "0.9 0.9 0.8 rg 0 0 200 300 re f 1 0 0 rg 10 10 80 40 re f 0 0 1 rg 150 100 40 90 re f"),
}

# Output, reader, fixture and the check.
CHECKS = [
    ("emf", "inkscape", "strokes", "cells"),
    ("emf", "inkscape", "ellipse", "cells"),
    ("emf", "inkscape", "winding", "cells"),
    ("emf", "soffice", "strokes", "cells"),
    ("emf", "soffice", "ellipse", "cells"),
    ("wmf", "wmf2gd", "clip", "cells"),
    ("wmf", "soffice", "clip", "cells"),
    ("wmf", "wmf2gd", "rot90", "cells"),
    ("eps", "gs", "strokes", "cells"),
    ("eps", "gs", "rot90", "cells"),
    ("eps", "gs", "text", "ink"),
]


def pdf(width, height, rotate, content):
    objs = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        (f"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 {width} {height}] /Rotate {rotate} "
         "/Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>").encode(),
        b"<< /Length %d >>\nstream\n" % len(content) + content.encode() + b"\nendstream",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    ]
    out = b"%PDF-1.4\n"
    offsets = []
    for i, o in enumerate(objs):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % (i + 1) + o + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)
    out += b"".join(b"%010d 00000 n \n" % o for o in offsets)
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, xref)
    return out


def run(args, timeout=120, cwd=None):
    return subprocess.run(args, capture_output=True, timeout=timeout, cwd=cwd)


def on_white(path):
    img = Image.open(path).convert("RGBA")
    white = Image.new("RGBA", img.size, (255, 255, 255, 255))
    white.alpha_composite(img)
    return white.convert("RGB")


def picture_on_page(img):
    """The part of a reader's page that is not white: the picture."""
    box = img.convert("L").point(lambda v: 255 if v < 250 else 0).getbbox()
    return img.crop(box) if box else img


def cells_difference(a, b):
    b = b.resize(a.size, Image.BILINEAR)
    cells = (max(1, a.width // 6), max(1, a.height // 6))
    diff = ImageChops.difference(a.resize(cells, Image.BOX), b.resize(cells, Image.BOX))
    return sum(ImageStat.Stat(diff).mean) / 3


def ink(img):
    return 255 - ImageStat.Stat(img.convert("L")).mean[0]


def main():
    probe, work = sys.argv[1:3]
    if Image is None:
        print("PIL missing")
        return 77
    readers = {r: shutil.which(r) for r in ("inkscape", "soffice", "wmf2gd", "gs", "pdftoppm")}
    if not readers["pdftoppm"]:
        print("pdftoppm missing")
        return 77
    failures = []
    wanted = {}
    for fmt, reader, page, _ in CHECKS:
        if readers[reader]:
            wanted.setdefault(page, set()).add(fmt)
        else:
            print(f"{reader} missing: {fmt} {page} not read back")
    if not wanted:
        return 77
    # The pages, their references and the outputs.
    for page, formats in wanted.items():
        w, h, rot, content = PAGES[page]
        src = os.path.join(work, page + ".pdf")
        with open(src, "wb") as f:
            f.write(pdf(w, h, rot, content))
        run(["pdftoppm", "-r", str(DPI), "-png", "-singlefile", src, os.path.join(work, page + ".ref")])
        for fmt in formats:
            os.makedirs(os.path.join(work, fmt), exist_ok=True)
            out = os.path.join(work, fmt, page + "." + fmt)
            r = run([probe, "render-file", src, "1", str(DPI), out, "--format", fmt, "--jobs", "1"])
            if r.returncode != 0:
                failures.append(f"{page}.{fmt}: render-file exit {r.returncode}: {r.stderr.decode()}")
    # Each reader once over its files.
    def files(fmt, reader):
        return [os.path.join(work, fmt, p + "." + fmt) for f, rd, p, _ in CHECKS
                if f == fmt and rd == reader and os.path.exists(os.path.join(work, fmt, p + "." + fmt))]
    results = {}
    if readers["soffice"]:
        # One start of the slow reader for all its files (their names differ).
        names = sorted(set(files("emf", "soffice") + files("wmf", "soffice")))
        if names:
            outdir = os.path.join(work, "soffice")
            profile = "file://" + os.path.join(os.path.abspath(work), "soffice_profile")
            run(["soffice", "-env:UserInstallation=" + profile, "--headless", "--convert-to", "png",
                 "--outdir", outdir] + names, timeout=240)
            for n in names:
                results[(n, "soffice")] = os.path.join(outdir, os.path.basename(n)[:-4] + ".png")
    if readers["inkscape"]:
        names = sorted(set(files("emf", "inkscape")))
        if names:
            run(["inkscape", "--export-type=png", f"--export-dpi={DPI}"] + names, timeout=240)
            for n in names:
                results[(n, "inkscape")] = n[:-4] + ".png"
    for n in sorted(set(files("wmf", "wmf2gd"))):
        png = n[:-4] + ".wmf2gd.png"
        run(["wmf2gd", "-o", png, n])
        results[(n, "wmf2gd")] = png
    for n in sorted(set(files("eps", "gs"))):
        png = n[:-4] + ".gs.png"
        run(["gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dEPSCrop", "-sDEVICE=png16m", f"-r{DPI}",
             "-sOutputFile=" + png, n])
        results[(n, "gs")] = png
    for fmt, reader, page, check in CHECKS:
        name = os.path.join(work, fmt, page + "." + fmt)
        png = results.get((name, reader))
        if png is None:
            continue
        label = f"{page}.{fmt} read by {reader}"
        if not os.path.exists(png):
            failures.append(f"{label}: the reader wrote nothing")
            continue
        ref = on_white(os.path.join(work, page + ".ref.png"))
        theirs = on_white(png)
        if reader == "soffice":
            theirs = picture_on_page(theirs)
        if check == "ink":
            ratio = ink(theirs.resize(ref.size, Image.BILINEAR)) / max(ink(ref), 1e-6)
            print(f"{label}: ink {ratio:.2f} of the page's")
            if not 0.85 <= ratio <= 1.15:
                failures.append(f"{label}: ink {ratio:.2f} of the page's")
            continue
        mean = cells_difference(ref, theirs)
        print(f"{label}: mean difference {mean:.2f}")
        if mean > LIMIT:
            failures.append(f"{label}: mean difference {mean:.2f} above {LIMIT}")
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
