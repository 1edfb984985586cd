# Builds the damaged page-tree fixtures of this folder (each page says
# "Page N"). usage: python3 make_fixtures.py FOLDER
import os, sys
out = sys.argv[1]
os.makedirs(out, exist_ok=True)
def build(objs, startxref=None):
    data = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    offs = {}
    for n, body in objs:
        offs[n] = len(data)
        data += b"%d 0 obj\n" % n + body + b"\nendobj\n"
    x = len(data)
    size = max(offs) + 1
    data += b"xref\n0 %d\n0000000000 65535 f \n" % size
    for i in range(1, size):
        data += (b"%010d 00000 n \n" % offs[i]) if i in offs else b"0000000000 65535 f \n"
    data += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (size, startxref or x)
    return bytes(data), offs
def pages(n, kids=None, extra_contents=None):
    kids = kids or b" ".join(b"%d 0 R" % (4 + i) for i in range(n))
    objs = [(1, b"<< /Type /Catalog /Pages 2 0 R >>"),
            (2, b"<< /Type /Pages /Kids [" + kids + b"] /Count %d /MediaBox [0 0 200 200] /Resources << /Font << /F1 3 0 R >> >> >>" % n),
            (3, b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")]
    for i in range(n):
        objs.append((4 + i, b"<< /Type /Page /Parent 2 0 R /Contents %d 0 R >>" % (4 + n + i)))
    for i in range(n):
        s = b"BT /F1 24 Tf 40 100 Td (Page %d) Tj ET" % (i + 1)
        objs.append((4 + n + i, b"<< /Length %d >>\nstream\n" % len(s) + s + b"\nendstream"))
    return objs
def save(name, data):
    open(os.path.join(out, name), "wb").write(data)
# A stray byte inside a reference of Kids.
save("kids-byte-inside-reference.pdf", build(pages(2, b"4 0\xa0 R 5 0 R"))[0])
# A stray byte where the R of a reference stood.
save("kids-byte-between-references.pdf", build(pages(3, b"4 0 R 5 0 \xf6 6 0 R"))[0])
# One page whose Type key was lost.
objs = pages(5)
objs = [(k, b.replace(b"/Type /Page ", b"/Tyqe /Page ") if k == 6 else b) for k, b in objs]
save("leaf-without-type.pdf", build(objs)[0])
# One page whose Type value was damaged (/Pa\xe7e): still a leaf, so a page.
objs = pages(4)
objs = [(k, b.replace(b"/Type /Page ", b"/Type /Pa\xe7e ") if k == 5 else b) for k, b in objs]
save("leaf-type-damaged.pdf", build(objs)[0])
# The table's offset of page 1 points into the Kids array of the page tree.
d, offs = build(pages(6))
inside = d.index(b"/Kids [") + 13
i = d.index(b"\nxref\n")
d = d[:i] + d[i:].replace(b"%010d 00000 n \n" % offs[4], b"%010d 00000 n \n" % inside, 1)
save("xref-offset-inside-page-tree.pdf", d)
# Page 1's second content stream lost its object header; the table is
# rebuilt from the headers of the file (startxref points nowhere).
objs = pages(2)
objs = [(k, b.replace(b"/Contents 6 0 R", b"/Contents [6 0 R 8 0 R]")) for k, b in objs]
s = b"0 0 1 rg 10 10 50 50 re f"
objs.append((8, b"<< /Length %d >>\nstream\n" % len(s) + s + b"\nendstream"))
d, offs = build(objs, startxref=999999)
d = d[:offs[8]] + b"8 0 \xefbj" + d[offs[8] + 7:]
save("content-header-lost.pdf", d)
# Kids that name the node itself and the catalog besides the two pages.
save("kids-loop-and-catalog.pdf", build(pages(2, b"4 0 R 2 0 R 1 0 R 5 0 R"))[0])
# A tree that leads to no page (Kids name a missing object) and pages whose
# Type was damaged: the pages are found by their MediaBox.
objs = pages(2, b"9 0 R")
objs = [(k, b.replace(b"/Type /Page ", b"/Type /Pagx /MediaBox [0 0 200 200] ")) for k, b in objs]
save("tree-lost-page-type-damaged.pdf", build(objs)[0])
# Closing tokens that close nothing inside Kids: only "]" ends the array.
save("kids-paren-between-references.pdf", build(pages(2, b"4 0 R ) 5 0 R"))[0])
save("kids-brace-between-references.pdf", build(pages(3, b"4 0 R } 5 0 R x}y 6 0 R"))[0])
save("kids-dict-close-between-references.pdf", build(pages(2, b"4 0 R >> 5 0 R"))[0])
# Numbers that lost their R, repeated: each names its page once.
save("kids-bare-pairs-repeated.pdf", build(pages(2, b"4 0 R 4 0 5 0 5 0 4 0"))[0])
# A stray token after every reference of a long Kids, and many after one:
# none of them ends the array, so the root's Resources after it are kept.
save("kids-paren-after-each-reference.pdf", build(pages(18, b" ".join(b"%d 0 R )" % (4 + i) for i in range(18))))[0])
save("kids-many-strays-after-first.pdf", build(pages(3, b"4 0 R" + b" )" * 17 + b" 5 0 R" + b" x \xf6 >>" * 20 + b" 6 0 R"))[0])
# "obj" that follows no two numbers is a stray word, not an object header.
save("kids-obj-between-references.pdf", build(pages(2, b"4 0 R obj 5 0 R"))[0])
# Keywords inside Kids before its "]": stray words, not the object's end;
# one number and "obj" is no header and names no page.
save("kids-stream-between-references.pdf", build(pages(2, b"4 0 R stream 5 0 R"))[0])
save("kids-endobj-between-references.pdf", build(pages(2, b"4 0 R endobj 5 0 R"))[0])
save("kids-number-obj-between-references.pdf", build(pages(2, b"4 0 R 5 obj 5 0 R"))[0])
# The kind byte of page 3's table line damaged ("N"): the page stands whole
# at its header.
d, offs = build(pages(6))
line = b"%010d 00000 n \n" % offs[6]
i = d.index(b"\nxref\n")
d = d[:i] + d[i:].replace(line, line.replace(b" n ", b" N "), 1)
save("xref-kind-byte-damaged.pdf", d)
# An object stream holding the pages, whose
# own entry in the cross-reference stream cannot be used; its "N 0 obj"
# stands plainly in the file.
def objstm_file(entry_of):
    n = 2
    members = [(4, b"<< /Type /Page /Parent 2 0 R /Contents 6 0 R >>"),
               (5, b"<< /Type /Page /Parent 2 0 R /Contents 7 0 R >>")]
    data = bytearray(b"%PDF-1.5\n%\xe2\xe3\xcf\xd3\n")
    offs = {}
    def put(num, body):
        offs[num] = len(data)
        data.extend(b"%d 0 obj\n" % num + body + b"\nendobj\n")
    put(1, b"<< /Type /Catalog /Pages 2 0 R >>")
    put(2, b"<< /Type /Pages /Kids [4 0 R 5 0 R] /Count 2 /MediaBox [0 0 200 200] /Resources << /Font << /F1 3 0 R >> >> >>")
    put(3, b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
    for i in range(n):
        s = b"BT /F1 24 Tf 40 100 Td (Page %d) Tj ET" % (i + 1)
        put(6 + i, b"<< /Length %d >>\nstream\n" % len(s) + s + b"\nendstream")
    # Object streams 8 (the members) and 9 (empty, for the chain case).
    body = b""
    head = b""
    for num, text in members:
        head += b"%d %d " % (num, len(body))
        body += text + b"\n"
    s = head + body
    put(8, b"<< /Type /ObjStm /N %d /First %d /Length %d >>\nstream\n" % (len(members), len(head), len(s)) + s + b"\nendstream")
    put(9, b"<< /Type /ObjStm /N 0 /First 0 /Length 0 >>\nstream\n\nendstream")
    entries = {0: (0, 0, 65535), 1: (1, offs[1], 0), 2: (1, offs[2], 0), 3: (1, offs[3], 0), 6: (1, offs[6], 0), 7: (1, offs[7], 0)}
    for i, (num, _) in enumerate(members):
        entries[num] = (2, 8, i)
    entries[8] = entry_of(8, offs)
    entries[9] = entry_of(9, offs)
    x = len(data)
    entries[10] = (1, x, 0)
    rows = b"".join(b"%c%s%s" % (entries[i][0], entries[i][1].to_bytes(4, "big"), entries[i][2].to_bytes(2, "big"))
                    for i in range(11))
    data.extend(b"10 0 obj\n<< /Type /XRef /Size 11 /W [1 4 2] /Root 1 0 R /Length %d >>\nstream\n" % len(rows)
                + rows + b"\nendstream\nendobj\nstartxref\n%d\n%%%%EOF\n" % x)
    return bytes(data)
save("objstm-entry-free.pdf", objstm_file(lambda num, offs: (0, 0, 0) if num == 8 else (1, offs[num], 0)))
save("objstm-entry-inside-itself.pdf", objstm_file(lambda num, offs: (2, 8, 0) if num == 8 else (1, offs[num], 0)))
# A chain: stream 8 said to be inside 9, and 9 inside 8.
save("objstm-entry-chain.pdf", objstm_file(lambda num, offs: (2, 9 if num == 8 else 8, 0)))
