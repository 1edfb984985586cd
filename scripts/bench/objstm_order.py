#!/usr/bin/python3
"""Writes a one-page PDF whose catalog reaches COUNT small dictionaries kept
in Flate-compressed object streams of 250, through one array (/Filler) that
lists them in order, indexed by a cross-reference stream.

--order jumping (the default): stream k holds the objects k, k + S, k + 2S,
... (S streams), so each next object of the array lies in another stream
than the one before; --order streams: stream k holds the array's objects
250 k to 250 k + 249. The page shows one line of text.

usage: objstm_order.py COUNT OUT [--order jumping|streams]
"""
import argparse
import os
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pdf_fixture import xref_stream  # noqa: E402


def build(count, order):
    per = 250
    streams = (count + per - 1) // per
    first_obj = 10                    # the small objects: 10 .. 10 + count - 1
    first_stream = first_obj + count  # their streams
    data = bytearray(b"%PDF-1.5\n%\xe2\xe3\xcf\xd3\n")
    entries = {}

    def plain(n, body):
        entries[n] = (1, len(data), 0)
        data.extend(b"%d 0 obj\n" % n + body + b"\nendobj\n")

    refs = b" ".join(b"%d 0 R" % (first_obj + i) for i in range(count))
    content = b"BT /F1 24 Tf 20 100 Td (Object streams) Tj ET"
    plain(1, b"<< /Type /Catalog /Pages 2 0 R /Filler 4 0 R >>")
    plain(2, b"<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 300 200] >>")
    plain(3, b"<< /Type /Page /Parent 2 0 R /Contents 5 0 R /Resources << /Font << /F1 6 0 R >> >> >>")
    plain(4, b"[" + refs + b"]")
    plain(5, b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream")
    plain(6, b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
    for k in range(streams):
        if order == "jumping":
            members = [first_obj + i for i in range(k, count, streams)]
        else:
            members = [first_obj + i for i in range(k * per, min(count, (k + 1) * per))]
        head, body = b"", b""
        for index, n in enumerate(members):
            head += b"%d %d " % (n, len(body))
            body += b"<< /Index %d /Name /Object%d >>\n" % (n - first_obj, n)
            entries[n] = (2, first_stream + k, index)
        packed = zlib.compress(head + body)
        entries[first_stream + k] = (1, len(data), 0)
        data.extend(b"%d 0 obj\n<< /Type /ObjStm /N %d /First %d /Filter /FlateDecode /Length %d >>\nstream\n"
                    % (first_stream + k, len(members), len(head), len(packed)) + packed + b"\nendstream\nendobj\n")
    return xref_stream(data, entries, first_stream + streams)


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("count", type=int)
    p.add_argument("out")
    p.add_argument("--order", choices=["jumping", "streams"], default="jumping")
    a = p.parse_args()
    with open(a.out, "wb") as f:
        f.write(build(a.count, a.order))


if __name__ == "__main__":
    main()
