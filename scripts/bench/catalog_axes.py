#!/usr/bin/env python3
"""Documents that grow one thing the catalog holds with their pages, for
the benchmarks of the roads that copy pages (open, split, save) and for the
tests that check what each page's copy and a saved row carry.

Every document has n pages, each with a small content stream of its own
("% page N"), so that a page's copy can be told from another's. Kinds:

  blank      nothing more
  labels     every page a label range of its own (PageLabels)
  attach     one stored attachment (EmbeddedFiles) of --attach-bytes
  links      every page a link to the next page (the last to the first)
  threads    one article thread (Threads) with a bead on every page (B)
  dests      the catalog's Dests dictionary: a name for every page
  names      the Names tree's Dests: --names-per-page names for every page,
             in leaves of 100 under one root
  fields     a flat form held in the catalog: a text field on every page,
             its widget merged
  fieldtree  a form whose widgets are the leaves of a field tree of depth
             10 (branching as the pages need)
  struct     a structure tree: one P element for every page (marked content
             of its page) under one Document element, and the parent tree
  outline    one outline item for every page, nested in chains of depth 50

Usage: catalog_axes.py KIND PAGES OUT.pdf [--attach-bytes N]
       [--names-per-page N]
"""
import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pdf_fixture import pdf, stream  # noqa: E402

KINDS = ("blank", "labels", "attach", "links", "threads", "dests", "names", "fields", "fieldtree", "struct",
         "outline")

# Objects: 1 catalog, 2 page tree, pages from 3 on (page i is 3 + 2i, its
# content 4 + 2i), then whatever the kind adds.
FIRST_PAGE = 3


def page_number(i):
    return FIRST_PAGE + 2 * i


def build(kind, n, attach_bytes=1 << 20, names_per_page=100):
    if kind not in KINDS:
        raise ValueError("unknown kind %r" % kind)
    objs = {}
    pages = [dict() for _ in range(n)]  # extra entries of each page's dictionary
    catalog = b""
    nxt = FIRST_PAGE + 2 * n

    def new(body):
        nonlocal nxt
        objs[nxt] = body
        nxt += 1
        return nxt - 1

    contents = [b"%% page %d\n" % (i + 1) for i in range(n)]

    if kind == "labels":
        nums = b" ".join(b"%d << /S /D /P (Chapter %d-) /St %d >>" % (i, i // 10 + 1, i % 10 + 1) for i in range(n))
        catalog += b" /PageLabels << /Nums [%s] >>" % nums
    elif kind == "attach":
        data = (bytes(range(256)) * (attach_bytes // 256 + 1))[:attach_bytes]
        f = new(stream(b"/Type /EmbeddedFile /Params << /Size %d >>" % len(data), data))
        spec = new(b"<< /Type /Filespec /F (data.bin) /UF (data.bin) /EF << /F %d 0 R >> >>" % f)
        catalog += b" /Names << /EmbeddedFiles << /Names [(data.bin) %d 0 R] >> >>" % spec
    elif kind == "links":
        for i in range(n):
            a = new(b"<< /Type /Annot /Subtype /Link /Rect [10 10 110 30] /Border [0 0 0] /Dest [%d 0 R /Fit] >>"
                    % page_number((i + 1) % n))
            pages[i][b"Annots"] = b"[%d 0 R]" % a
    elif kind == "threads":
        thread = nxt
        first_bead = thread + 1
        bead = lambda i: first_bead + i  # noqa: E731
        objs[thread] = b"<< /Type /Thread /F %d 0 R /I << /Title (The article) >> >>" % first_bead
        for i in range(n):
            objs[bead(i)] = (b"<< /Type /Bead /T %d 0 R /N %d 0 R /V %d 0 R /P %d 0 R /R [36 36 576 756] >>"
                             % (thread, bead((i + 1) % n), bead((i - 1) % n), page_number(i)))
            pages[i][b"B"] = b"[%d 0 R]" % bead(i)
        nxt = first_bead + n
        catalog += b" /Threads [%d 0 R]" % thread
    elif kind == "dests":
        d = new(b"<< " + b" ".join(b"/p%d [%d 0 R /XYZ 0 792 0]" % (i + 1, page_number(i)) for i in range(n)) +
                b" >>")
        catalog += b" /Dests %d 0 R" % d
    elif kind == "names":
        entries = [(b"d%08d" % (i * names_per_page + k), page_number(i)) for i in range(n)
                   for k in range(names_per_page)]
        leaves = []
        for at in range(0, len(entries), 100):
            chunk = entries[at:at + 100]
            leaves.append(new(b"<< /Limits [(%s) (%s)] /Names [%s] >>" % (
                chunk[0][0], chunk[-1][0], b" ".join(b"(%s) [%d 0 R /Fit]" % e for e in chunk))))
        root = new(b"<< /Kids [%s] >>" % b" ".join(b"%d 0 R" % k for k in leaves))
        catalog += b" /Names << /Dests %d 0 R >>" % root
    elif kind == "fields":
        fields = []
        for i in range(n):
            w = new(b"<< /Type /Annot /Subtype /Widget /FT /Tx /T (f%d) /V (value %d) /Rect [36 700 236 720] "
                    b"/P %d 0 R /F 4 >>" % (i + 1, i + 1, page_number(i)))
            fields.append(w)
            pages[i][b"Annots"] = b"[%d 0 R]" % w
        # The form stands in the catalog itself, its Fields with it.
        catalog += b" /AcroForm << /Fields [%s] /DA (/Helv 0 Tf 0 g) >>" % b" ".join(b"%d 0 R" % f for f in fields)
    elif kind == "fieldtree":
        depth = 10
        branch = 2
        while branch ** (depth - 1) < n:
            branch += 1

        # The fields over pages [lo, hi) at level (1 the top), numbered as
        # made; returns the node's number.
        def node(lo, hi, level, parent):
            me = new(b"")
            if level == depth:
                i = lo
                objs[me] = (b"<< /Type /Annot /Subtype /Widget /T (w%d) /V (value %d) /Rect [36 700 236 720] "
                            b"/P %d 0 R /Parent %d 0 R /F 4 >>" % (i + 1, i + 1, page_number(i), parent))
                pages[i][b"Annots"] = b"[%d 0 R]" % me
                return me
            step = max(1, -(-(hi - lo) // branch))
            kids = []
            for at in range(lo, hi, step):
                # A node over one page still has the levels below it, so
                # every widget stands at the same depth.
                kids.append(node(at, min(hi, at + step), level + 1, me))
            head = b"<< /FT /Tx " if level == 1 else b"<< "
            parent_entry = b" /Parent %d 0 R" % parent if parent else b""
            objs[me] = head + b"/T (n%d_%d)%s /Kids [%s] >>" % (level, lo, parent_entry,
                                                                  b" ".join(b"%d 0 R" % k for k in kids))
            return me

        top = node(0, n, 1, 0)
        form = new(b"<< /Fields [%d 0 R] /DA (/Helv 0 Tf 0 g) >>" % top)
        catalog += b" /AcroForm %d 0 R" % form
    elif kind == "struct":
        root = new(b"")
        doc = new(b"")
        elements = []
        for i in range(n):
            e = new(b"<< /Type /StructElem /S /P /P %d 0 R /Pg %d 0 R /K 0 >>" % (doc, page_number(i)))
            elements.append(e)
            pages[i][b"StructParents"] = b"%d" % i
            contents[i] = b"%% page %d\n/P << /MCID 0 >> BDC EMC\n" % (i + 1)
        objs[doc] = b"<< /Type /StructElem /S /Document /P %d 0 R /K [%s] >>" % (
            root, b" ".join(b"%d 0 R" % e for e in elements))
        leaves = []
        for at in range(0, n, 100):
            chunk = range(at, min(n, at + 100))
            leaves.append(new(b"<< /Limits [%d %d] /Nums [%s] >>" % (
                chunk[0], chunk[-1], b" ".join(b"%d [%d 0 R]" % (i, elements[i]) for i in chunk))))
        tree = new(b"<< /Kids [%s] >>" % b" ".join(b"%d 0 R" % k for k in leaves))
        objs[root] = b"<< /Type /StructTreeRoot /K [%d 0 R] /ParentTree %d 0 R /ParentTreeNextKey %d >>" % (
            doc, tree, n)
        catalog += b" /StructTreeRoot %d 0 R /MarkInfo << /Marked true >>" % root
    elif kind == "outline":
        top = nxt
        base = top + 1
        item = lambda i: base + i  # noqa: E731
        # Item i hangs under item i - 1 unless i is a multiple of 50: chains
        # of depth 50 at the top level.
        heads = [i for i in range(n) if i % 50 == 0]
        objs[top] = b"<< /Type /Outlines /First %d 0 R /Last %d 0 R /Count %d >>" % (
            item(heads[0]), item(heads[-1]), len(heads))
        for i in range(n):
            links = b""
            if i % 50 == 0:
                parent = top
                h = i // 50
                if h > 0:
                    links += b" /Prev %d 0 R" % item(heads[h - 1])
                if h + 1 < len(heads):
                    links += b" /Next %d 0 R" % item(heads[h + 1])
            else:
                parent = item(i - 1)
            if i + 1 < n and (i + 1) % 50 != 0:
                links += b" /First %d 0 R /Last %d 0 R /Count -%d" % (item(i + 1), item(i + 1),
                                                                       min(n, (i // 50 + 1) * 50) - i - 1)
            objs[item(i)] = b"<< /Title (Section %d) /Parent %d 0 R%s /Dest [%d 0 R /XYZ 0 792 0] >>" % (
                i + 1, parent, links, page_number(i))
        nxt = base + n
        catalog += b" /Outlines %d 0 R /PageMode /UseOutlines" % top

    for i in range(n):
        extra = b"".join(b" /%s %s" % (k, v) for k, v in pages[i].items())
        objs[page_number(i)] = (b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << >> "
                                b"/Contents %d 0 R%s >>" % (page_number(i) + 1, extra))
        objs[page_number(i) + 1] = stream(b"", contents[i])
    objs[2] = b"<< /Type /Pages /Count %d /Kids [%s] >>" % (n, b" ".join(b"%d 0 R" % page_number(i)
                                                                            for i in range(n)))
    objs[1] = b"<< /Type /Catalog /Pages 2 0 R%s >>" % catalog
    return pdf(objs)


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("kind", choices=KINDS)
    p.add_argument("pages", type=int)
    p.add_argument("out")
    p.add_argument("--attach-bytes", type=int, default=1 << 20)
    p.add_argument("--names-per-page", type=int, default=100)
    a = p.parse_args()
    if a.pages < 1:
        p.error("at least one page")
    with open(a.out, "wb") as f:
        f.write(build(a.kind, a.pages, a.attach_bytes, a.names_per_page))


if __name__ == "__main__":
    main()
