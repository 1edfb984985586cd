#!/usr/bin/python3
"""Compares `pdfprobe outline` with the outlines fontTools reads from the same
font: for a sample of glyphs (every composite up to a limit and glyphs spread
over the whole font), the same contours point by point, quadratic pieces
turned into cubics by the same rule, and the same hmtx advance.

usage: compare_outlines.py PDFPROBE FONTFILE [SAMPLE]
Exit 0 when all agree, 1 on a difference, 77 when fontTools is missing."""
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

try:
    from fontTools.pens.basePen import BasePen
    from fontTools.ttLib import TTFont
except ImportError:
    sys.exit(77)

TOLERANCE = 1e-6


class CubicPen(BasePen):
    """Records contours as segment lists; BasePen decomposes components and
    turns each quadratic piece into the cubic through the same control rule."""

    def __init__(self, glyph_set):
        super().__init__(glyph_set)
        self.contours = []

    def _moveTo(self, p):
        self.contours.append({"start": p, "segments": []})

    def _lineTo(self, p):
        self.contours[-1]["segments"].append([p])

    def _curveToOne(self, a, b, c):
        self.contours[-1]["segments"].append([a, b, c])

    def _closePath(self):
        pass

    _endPath = _closePath


def parse_probe(text):
    contours, advance = [], None
    for line in text.splitlines():
        f = line.split()
        if f[0] == "M":
            contours.append({"start": (float(f[1]), float(f[2])), "segments": []})
        elif f[0] in ("L", "C"):
            v = [float(x) for x in f[1:]]
            contours[-1]["segments"].append([(v[i], v[i + 1]) for i in range(0, len(v), 2)])
        elif f[0] == "advance":
            advance = int(f[1])
    return contours, advance


def close(a, b):
    return abs(a[0] - b[0]) <= TOLERANCE and abs(a[1] - b[1]) <= TOLERANCE


def cycle(contour):
    """The contour as a closed cycle of segments, each ending at its last
    point; a straight segment back to the start is added when missing."""
    segs = [list(s) for s in contour["segments"]]
    end = segs[-1][-1] if segs else contour["start"]
    if not close(end, contour["start"]):
        segs.append([contour["start"]])
    return segs


def same_segment(s, t):
    return len(s) == len(t) and all(close(p, q) for p, q in zip(s, t))


def same_cycle(a, b):
    if len(a) != len(b):
        return False
    if not a:
        return True
    return any(all(same_segment(a[(i + k) % len(a)], b[i]) for i in range(len(b))) for k in range(len(a)))


def main():
    probe, path = sys.argv[1], sys.argv[2]
    sample = int(sys.argv[3]) if len(sys.argv) > 3 else 200
    font = TTFont(path)
    order = font.getGlyphOrder()
    glyf = font["glyf"]
    composites = [i for i, n in enumerate(order) if glyf[n].isComposite()][: sample // 2]
    step = max(1, len(order) // sample)
    chosen = sorted(set(composites) | set(range(0, len(order), step)))
    glyph_set = font.getGlyphSet()

    def run(gid):
        return subprocess.run([probe, "outline", path, str(gid)], capture_output=True, text=True)

    with ThreadPoolExecutor(max_workers=4) as pool:
        results = list(pool.map(run, chosen))
    failures = 0
    for gid, out in zip(chosen, results):
        name = order[gid]
        pen = CubicPen(glyph_set)
        glyph_set[name].draw(pen)
        if out.returncode != 0:
            print("glyph %d %s: pdfprobe failed: %s" % (gid, name, out.stderr.strip()))
            failures += 1
            continue
        ours, advance = parse_probe(out.stdout)
        if advance != font["hmtx"][name][0]:
            print("glyph %d %s: advance %s, hmtx %d" % (gid, name, advance, font["hmtx"][name][0]))
            failures += 1
        a = [cycle(c) for c in ours]
        b = [cycle(c) for c in pen.contours]
        if len(a) != len(b) or not all(same_cycle(x, y) for x, y in zip(a, b)):
            print("glyph %d %s: outlines differ\n ours:   %s\n theirs: %s" % (gid, name, a[:2], b[:2]))
            failures += 1
    print("compared %d glyphs of %s, %d differ" % (len(chosen), path, failures))
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
