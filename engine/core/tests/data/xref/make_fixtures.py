#!/usr/bin/env python3
"""Regenerates the cross-reference fixtures in this folder.

Every file is built object by object, so that the offsets in its tables,
streams and startxref lines are computed rather than typed. Run it from any
folder: python3 make_fixtures.py
"""
import os
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


class Pdf:
    def __init__(self, junk=b"", version=b"1.4"):
        self.buf = bytearray(junk + b"%PDF-" + version + b"\n%\xe2\xe3\xcf\xd3\n")
        self.offsets = {}

    def pos(self):
        return len(self.buf)

    def obj(self, num, body, gen=0):
        self.offsets[num] = self.pos()
        self.buf += b"%d %d obj\n" % (num, gen) + body + b"\nendobj\n"

    def stream(self, num, entries, data):
        self.obj(num, b"<< " + entries + b" /Length %d >>\nstream\n" % len(data) + data + b"\nendstream")

    def table(self, subsections, eol=b"\r\n"):
        """subsections: (first, [(offset, generation, kind)...]); returns the offset of 'xref'."""
        at = self.pos()
        self.buf += b"xref\n"
        for first, entries in subsections:
            self.buf += b"%d %d\n" % (first, len(entries))
            for offset, generation, kind in entries:
                self.buf += b"%010d %05d %s" % (offset, generation, kind) + eol
        return at

    def in_use(self, *nums):
        return [(self.offsets[n], 0, b"n") for n in nums]

    def trailer(self, entries, startxref):
        self.buf += b"trailer\n<< " + entries + b" >>\nstartxref\n%d\n%%%%EOF\n" % startxref

    def end(self, startxref):
        self.buf += b"startxref\n%d\n%%%%EOF\n" % startxref

    def save(self, name):
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(bytes(self.buf))


def base_document(pdf, content=b"BT /F1 12 Tf 72 720 Td (Hello) Tj ET"):
    pdf.obj(1, b"<< /Type /Catalog /Pages 2 0 R >>")
    pdf.obj(2, b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
    pdf.obj(3, b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>")
    pdf.stream(4, b"", content)


FREE_HEAD = (0, 65535, b"f")


def simple_table(name, eol, junk=b""):
    pdf = Pdf(junk=junk)
    base_document(pdf)
    x = pdf.table([(0, [FREE_HEAD] + pdf.in_use(1, 2, 3, 4))], eol=eol)
    pdf.trailer(b"/Size 5 /Root 1 0 R", x)
    pdf.save(name)


def incremental(name, cycle=False):
    """Base section plus one update with Prev. The update rewrites object 4,
    adds object 6 and frees object 5. With cycle, the base trailer's Prev
    points back at the update."""
    pdf = Pdf()
    base_document(pdf)
    pdf.obj(5, b"(spare)")
    base_trailer_at = None
    x1 = pdf.table([(0, [FREE_HEAD] + pdf.in_use(1, 2, 3, 4, 5))])
    base_trailer_at = pdf.pos()
    # Placeholder Prev of fixed width, patched once the update's offset is known.
    pdf.trailer(b"/Size 6 /Root 1 0 R" + (b" /Prev 0000000000" if cycle else b""), x1)
    pdf.stream(4, b"", b"BT /F1 12 Tf 72 700 Td (Updated) Tj ET")
    pdf.obj(6, b"<< /Producer (fixture) >>")
    x2 = pdf.table([(4, pdf.in_use(4) + [(0, 1, b"f")] + pdf.in_use(6))])
    pdf.trailer(b"/Size 7 /Root 1 0 R /Info 6 0 R /Prev %d" % x1, x2)
    if cycle:
        at = pdf.buf.index(b"/Prev 0000000000", base_trailer_at)
        pdf.buf[at : at + 16] = b"/Prev %010d" % x2
    pdf.save(name)


def png_up(rows, columns):
    """PNG predictor 12 (Up) over fixed-width rows."""
    out = bytearray()
    prev = bytes(columns)
    for row in rows:
        out.append(2)
        out += bytes((row[i] - prev[i]) & 0xFF for i in range(columns))
        prev = row
    return bytes(out)


def xref_rows(entries, widths):
    rows = []
    for fields in entries:
        row = bytearray()
        for value, width in zip(fields, widths):
            row += value.to_bytes(width, "big") if width else b""
        rows.append(bytes(row))
    return rows


def object_stream(pdf, num, objects):
    """objects: [(number, body)]; returns the stream's index of each number."""
    header = bytearray()
    body = bytearray()
    for n, text in objects:
        header += b"%d %d " % (n, len(body))
        body += text + b"\n"
    data = zlib.compress(bytes(header) + bytes(body))
    pdf.stream(num, b"/Type /ObjStm /N %d /First %d /Filter /FlateDecode" % (len(objects), len(header)), data)
    return {n: i for i, (n, _) in enumerate(objects)}


def xref_stream(pdf, num, size, entries, widths=(1, 2, 1), extra=b"", index=None, predictor=True):
    rows = xref_rows(entries, widths)
    columns = sum(widths)
    at = pdf.pos()
    pdf.offsets[num] = at
    keys = b"/Type /XRef /Size %d /W [%d %d %d]" % ((size,) + tuple(widths))
    if index is not None:
        keys += b" /Index [" + b" ".join(b"%d" % v for v in index) + b"]"
    if predictor:
        data = zlib.compress(png_up(rows, columns))
        keys += b" /Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns %d >>" % columns
    else:
        data = b"".join(rows)
    pdf.stream(num, keys + extra, data)
    return at


def with_object_streams(name):
    """Objects 1 to 3 inside object stream 5; content 4 and the cross-reference
    stream 6 stand in the file."""
    pdf = Pdf(version=b"1.5")
    slots = object_stream(pdf, 5, [
        (1, b"<< /Type /Catalog /Pages 2 0 R >>"),
        (2, b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>"),
        (3, b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>"),
    ])
    pdf.stream(4, b"", b"BT /F1 12 Tf 72 720 Td (Packed) Tj ET")
    at = pdf.pos()
    entries = [(0, 0, 255)] + [(2, 5, slots[n]) for n in (1, 2, 3)] + [(1, pdf.offsets[4], 0), (1, pdf.offsets[5], 0),
                                                                     (1, at, 0)]
    xref_stream(pdf, 6, 7, entries, extra=b" /Root 1 0 R")
    pdf.end(at)
    pdf.save(name)


def hybrid(name):
    """Classic table for the plain objects with free placeholders for 1 to 3;
    the trailer's XRefStm names a stream that holds them as compressed."""
    pdf = Pdf(version=b"1.5")
    slots = object_stream(pdf, 5, [
        (1, b"<< /Type /Catalog /Pages 2 0 R >>"),
        (2, b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>"),
        (3, b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>"),
    ])
    pdf.stream(4, b"", b"BT /F1 12 Tf 72 720 Td (Hybrid) Tj ET")
    stm = pdf.pos()
    entries = [(2, 5, slots[n]) for n in (1, 2, 3)]
    xref_stream(pdf, 6, 7, entries, index=[1, 3], predictor=False)
    x = pdf.table([(0, [FREE_HEAD, (0, 0, b"f"), (0, 0, b"f"), (0, 0, b"f")] + pdf.in_use(4, 5, 6))])
    pdf.trailer(b"/Size 7 /Root 1 0 R /XRefStm %d" % stm, x)
    pdf.save(name)


def huge_count(name):
    """A subsection header that claims far more entries than the file holds."""
    pdf = Pdf()
    base_document(pdf)
    at = pdf.pos()
    pdf.buf += b"xref\n0 999999999\n"
    for offset, generation, kind in [FREE_HEAD] + pdf.in_use(1, 2, 3, 4):
        pdf.buf += b"%010d %05d %s\r\n" % (offset, generation, kind)
    pdf.trailer(b"/Size 5 /Root 1 0 R", at)
    pdf.save(name)


def huge_index(name):
    """A cross-reference stream whose Index claims two billion entries."""
    pdf = Pdf(version=b"1.5")
    base_document(pdf)
    at = pdf.pos()
    entries = [(0, 0, 255)] + [(1, pdf.offsets[n], 0) for n in (1, 2, 3, 4)] + [(1, at, 0)]
    xref_stream(pdf, 5, 6, entries, index=[0, 2000000000], extra=b" /Root 1 0 R")
    pdf.end(at)
    pdf.save(name)


def main():
    simple_table("entries-20-byte.pdf", b"\r\n")
    simple_table("entries-20-byte-space-lf.pdf", b" \n")
    simple_table("entries-19-byte.pdf", b"\n")
    simple_table("junk-before-header.pdf", b"\r\n", junk=b"This is not part of the PDF file.\n" * 3)
    incremental("incremental-prev.pdf")
    incremental("prev-cycle.pdf", cycle=True)
    with_object_streams("xref-stream-objstm.pdf")
    hybrid("hybrid-xrefstm.pdf")
    huge_count("huge-count.pdf")
    huge_index("huge-index.pdf")


if __name__ == "__main__":
    main()
