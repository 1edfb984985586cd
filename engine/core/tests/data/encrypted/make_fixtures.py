#!/usr/bin/env python3
"""Regenerates the encrypted test fixtures in this folder.

plain.pdf is a one-page document written here with computed offsets; every
other file is plain.pdf encrypted by qpdf (an independent implementation of
the standard security handler). Encryption draws fresh salts and IVs, so the
bytes change on each run while the passwords and the clear content stay the
same. Run from anywhere: python3 make_fixtures.py
"""
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

CONTENT = b"BT /F1 24 Tf 72 720 Td (Hello, secure world) Tj ET\n"
METADATA = (b'<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?>\n'
            b'<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF '
            b'xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"/></x:xmpmeta>\n'
            b'<?xpacket end="w"?>\n')

OBJECTS = [
    b"<< /Type /Catalog /Pages 2 0 R /Metadata 5 0 R >>",
    b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
    b"/Resources << /Font << /F1 6 0 R >> >> >>",
    # A string in a stream's dictionary is encrypted with the stream's key.
    b"<< /Length %d /Note (note in a stream dictionary) >>\nstream\n" % len(CONTENT)
    + CONTENT + b"endstream",
    b"<< /Type /Metadata /Subtype /XML /Length %d >>\nstream\n" % len(METADATA)
    + METADATA + b"endstream",
    b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    b"<< /Title (Secret title) /Keywords [(one) (two) << /Deep (three) >>] >>",
]


def write_plain(path):
    out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for i, body in enumerate(OBJECTS, start=1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % i + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(OBJECTS) + 1)
    for off in offsets:
        out += b"%010d 00000 n \n" % off
    out += (b"trailer\n<< /Size %d /Root 1 0 R /Info 7 0 R "
            b"/ID [<00112233445566778899aabbccddeeff> <00112233445566778899aabbccddeeff>] >>\n"
            % (len(OBJECTS) + 1))
    out += b"startxref\n%d\n%%%%EOF\n" % xref
    with open(path, "wb") as f:
        f.write(out)


# (file, user password, owner password, qpdf key length and options)
FIXTURES = [
    ("r2-rc4-40.pdf", "user", "owner", ["40"]),
    ("r2-rc4-40-empty-user.pdf", "", "owner", ["40"]),
    ("r3-rc4-128.pdf", "user", "owner", ["128", "--use-aes=n"]),
    ("r4-rc4-128.pdf", "user", "owner", ["128", "--use-aes=n", "--force-V4"]),
    ("r4-aes-128.pdf", "user", "owner", ["128", "--use-aes=y"]),
    ("r4-aes-128-clear-metadata.pdf", "user", "owner",
     ["128", "--use-aes=y", "--cleartext-metadata"]),
    ("r5-aes-256.pdf", "user", "owner", ["256", "--force-R5"]),
    ("r6-aes-256.pdf", "user", "owner", ["256"]),
    ("r6-aes-256-utf8.pdf", "p\u00e4ssw\u00f6rd", "\u00d6wner\u03a9", ["256"]),
    # Passwords as Windows-1252 bytes, as tools that used the code page wrote them.
    ("r6-aes-256-codepage.pdf", b"p\xe4ss", b"\xd6wner", ["256", "--password-mode=bytes"]),
]


def write_identity(source, path):
    """plain.pdf's objects in clear under the Encrypt dictionary of an R6 file
    whose stream and string filters are changed to Identity (StdCF left for
    embedded files only): the password still derives and checks the key."""
    with open(source, "rb") as f:
        data = f.read()
    start = data.index(b"<< /CF << /StdCF")
    end = data.index(b"endobj", start)
    encrypt = data[start:end].strip()
    encrypt = encrypt.replace(b"/StmF /StdCF /StrF /StdCF",
                              b"/EFF /StdCF /StmF /Identity /StrF /Identity")
    assert b"/Identity" in encrypt
    out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for i, body in enumerate(OBJECTS + [encrypt], start=1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % i + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(offsets) + 1)
    for off in offsets:
        out += b"%010d 00000 n \n" % off
    out += (b"trailer\n<< /Size %d /Root 1 0 R /Info 7 0 R /Encrypt %d 0 R "
            b"/ID [<00112233445566778899aabbccddeeff> <00112233445566778899aabbccddeeff>] >>\n"
            % (len(offsets) + 1, len(offsets)))
    out += b"startxref\n%d\n%%%%EOF\n" % xref
    with open(path, "wb") as f:
        f.write(out)


def main():
    plain = os.path.join(HERE, "plain.pdf")
    write_plain(plain)
    for name, user, owner, opts in FIXTURES:
        length, extra = opts[0], opts[1:]
        cmd = (["qpdf"] + [o for o in extra if o.startswith("--password-mode")]
               + ["--allow-weak-crypto", "--object-streams=disable",
                  "--compress-streams=n", "--encrypt", user, owner, length]
               + [o for o in extra if not o.startswith("--password-mode")]
               + ["--", plain, os.path.join(HERE, name)])
        cmd = [os.fsencode(c) if isinstance(c, str) else c for c in cmd]
        r = subprocess.run(cmd)
        # qpdf exits 3 for warnings only.
        if r.returncode not in (0, 3):
            sys.exit("qpdf failed for %s" % name)
    write_identity(os.path.join(HERE, "r6-aes-256.pdf"),
                   os.path.join(HERE, "r6-identity-filters.pdf"))


if __name__ == "__main__":
    main()
