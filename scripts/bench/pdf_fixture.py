"""Small PDF files for the benchmark scripts: objects numbered from 1 in
order (1 the catalog), a classic cross-reference table, computed offsets."""


def stream(dictionary, data):
    """A stream object: the dictionary's entries (bytes, without << >>) and
    its data."""
    return b"<< " + dictionary + b" /Length %d >>\nstream\n" % len(data) + data + b"\nendstream"


def pdf(objects):
    """The file of the objects (bytes each)."""
    body = bytearray(b"%PDF-1.5\n")
    offsets = []
    for i, o in enumerate(objects, 1):
        offsets.append(len(body))
        body += b"%d 0 obj\n" % i + o + b"\nendobj\n"
    xref = len(body)
    body += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for o in offsets:
        body += b"%010d 00000 n \n" % o
    body += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    return bytes(body)


def one_page(box, content, xobjects):
    """A one-page file: MediaBox text, content, and the image objects (from
    5 on, the first named /Im in the page's resources)."""
    return pdf([b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                b"<< /Type /Page /Parent 2 0 R /MediaBox " + box + b" /Resources << /XObject << /Im 5 0 R >> >> "
                b"/Contents 4 0 R >>",
                stream(b"", content)] + list(xobjects))
