"""Small PDF files for the benchmark scripts: a classic cross-reference
table with computed offsets, or a cross-reference stream for files that
keep objects in object streams. The scripts' Python finds this module on
its path (scripts/bench/common.sh puts it there)."""


def stream(dictionary, data):
    """A stream object: the dictionary's entries (bytes, without << >>) and
    its data."""
    return b"<< " + dictionary + b" /Length %d >>\nstream\n" % len(data) + data + b"\nendstream"


def pdf(objects, trailer=b"", misplace=0):
    """The file of the objects (bytes each): a list, numbered from 1 (1 the
    catalog), or a dict number -> bytes whose missing numbers are free
    entries. trailer: further trailer entries. misplace: the table's offsets
    of objects 3 on point that many bytes into their objects (a damaged
    table)."""
    if not isinstance(objects, dict):
        objects = dict(enumerate(objects, 1))
    body = bytearray(b"%PDF-1.5\n")
    offsets = {}
    for n in sorted(objects):
        offsets[n] = len(body)
        body += b"%d 0 obj\n" % n + objects[n] + b"\nendobj\n"
    size = max(objects) + 1
    xref = len(body)
    body += b"xref\n0 %d\n" % size
    for n in range(size):
        if n in offsets:
            body += b"%010d 00000 n \n" % (offsets[n] + (misplace if n > 2 else 0))
        else:
            body += b"0000000000 %05d f \n" % (65535 if n == 0 else 0)
    body += b"trailer\n<< /Size %d /Root 1 0 R%s >>\nstartxref\n%d\n%%%%EOF\n" % (size, trailer, xref)
    return bytes(body)


def one_page(box, content, objects, resources=b"<< /XObject << /Im 5 0 R >> >>"):
    """A one-page file: MediaBox text, content, the page's resources (by
    default the first of the objects named /Im) and the further objects,
    numbered from 5 on."""
    return pdf([b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                b"<< /Type /Page /Parent 2 0 R /MediaBox " + box + b" /Resources " + resources +
                b" /Contents 4 0 R >>",
                stream(b"", content)] + list(objects))


def xref_stream(data, entries, number):
    """Ends a file in data (a bytearray from its header on) with a
    cross-reference stream, object number, of the entries: number -> (type,
    field 2, field 3), the other numbers free; 1 is the catalog."""
    import zlib
    entries = dict(entries)
    entries[number] = (1, len(data), 0)
    size = max(entries) + 1
    rows = bytearray()
    for n in range(size):
        t, f2, f3 = entries.get(n, (0, 0, 65535 if n == 0 else 0))
        rows += bytes([t]) + f2.to_bytes(4, "big") + f3.to_bytes(2, "big")
    packed = zlib.compress(bytes(rows))
    xref = len(data)
    data += (b"%d 0 obj\n<< /Type /XRef /Size %d /W [1 4 2] /Root 1 0 R /Filter /FlateDecode /Length %d >>\n"
             b"stream\n" % (number, size, len(packed)) + packed + b"\nendstream\nendobj\n")
    data += b"startxref\n%d\n%%%%EOF\n" % xref
    return bytes(data)
