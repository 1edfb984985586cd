#!/usr/bin/python3
"""Generates generated/CMaps.cpp: the five predefined code maps, each
zlib-compressed in the engine's section format (all integers little-endian):
  int32 section count, then per section int32 code length, int32 value
  length, int32 count, count code deltas (1 byte for 1-byte codes, 2 for
  2-byte codes, else 4; code i is the sum of deltas 0..i), then count values
  (big-endian CIDs or UTF-16BE text).

Sources:
  poppler-data  cMap/Adobe-Japan1/{90ms-RKSJ-H, 90msp-RKSJ-H, 90ms-RKSJ-UCS2,
                Adobe-Japan1-UCS2}
  Python's gbk codec (code page 936) plus 0x80 for U+20AC.
"""

import re
import struct
import zlib

import reslib

SCRIPT = "gen_cmaps.py"
CMAP_DIR = "/usr/share/poppler/cMap/Adobe-Japan1/"
# The Adobe-Japan1 CIDs the engine carries.
JAPAN1_LAST_CID = 15443

TOKEN = re.compile(r"<([0-9A-Fa-f]*)>|\[|\]|(\d+)|([A-Za-z]+)")


def read_cmap(name):
    """{(code length, code): value bytes} of a CMap file's cidchar, cidrange,
    bfchar and bfrange blocks (CIDs as 2 big-endian bytes). notdef blocks are
    left out."""
    text = open(CMAP_DIR + name, encoding="latin-1").read()
    out = {}
    for kind, body in re.findall(r"begin(cidchar|cidrange|bfchar|bfrange)(.*?)end\1", text, re.S):
        tokens = []
        for m in TOKEN.finditer(body):
            if m.group(1) is not None:
                tokens.append(("hex", m.group(1)))
            elif m.group(2) is not None:
                tokens.append(("int", int(m.group(2))))
            elif m.group(0) in "[]":
                tokens.append((m.group(0), None))
        i = 0
        while i < len(tokens):
            lo = tokens[i][1]
            if kind.endswith("char"):
                hi, i = lo, i + 1
            else:
                hi, i = tokens[i + 1][1], i + 2
            length = len(lo) // 2
            first, last = int(lo, 16), int(hi, 16)
            dst_kind, dst = tokens[i]
            i += 1
            if dst_kind == "[":
                values = []
                while tokens[i][0] != "]":
                    values.append(bytes.fromhex(tokens[i][1]))
                    i += 1
                i += 1
                for k, code in enumerate(range(first, last + 1)):
                    out[(length, code)] = values[k]
                continue
            for k, code in enumerate(range(first, last + 1)):
                if dst_kind == "int":
                    out[(length, code)] = (dst + k).to_bytes(2, "big")
                else:
                    # bfrange: the destination counts up with the code.
                    start = bytes.fromhex(dst)
                    out[(length, code)] = (int.from_bytes(start, "big") + k).to_bytes(len(start), "big")
    return out


def encode_sections(sections):
    """sections: list of (code length, value length, [(code, value)])."""
    data = bytearray(struct.pack("<i", len(sections)))
    for code_length, value_length, items in sections:
        items = sorted(items)
        assert len(items) <= 65535
        data += struct.pack("<iii", code_length, value_length, len(items))
        width = code_length if code_length <= 2 else 4
        previous = 0
        for code, _ in items:
            data += (code - previous).to_bytes(width, "little")
            previous = code
        for _, value in items:
            assert len(value) == value_length
            data += value
    return bytes(data)


def by_code_length(mapping):
    sections = []
    for length in (1, 2):
        items = [(code, v) for (l, code), v in mapping.items() if l == length]
        sections.append((length, 2, items))
    return sections


def japan1_unicode():
    mapping = read_cmap("Adobe-Japan1-UCS2")
    groups = {}
    order = []
    for (length, cid), value in sorted(mapping.items(), key=lambda kv: kv[0][1]):
        assert length == 2
        if cid > JAPAN1_LAST_CID:
            continue
        if len(value) not in groups:
            groups[len(value)] = []
            order.append(len(value))
        groups[len(value)].append((cid, value))
    assert mapping[(2, 0)] == b"\xff\xfd" and mapping[(2, 843)] == b"\x30\x42"
    return [(2, n, groups[n]) for n in order]


def rksj_unicode(code_sets):
    """Shift-JIS to Unicode over the codes that 90ms-RKSJ-H maps."""
    mapping = read_cmap("90ms-RKSJ-UCS2")
    return by_code_length({key: v for key, v in mapping.items() if key in code_sets})


def gbk_unicode():
    mapping = {(1, c): bytes([0, c]) for c in range(0x20, 0x80)}
    mapping[(1, 0x80)] = "\u20ac".encode("utf-16-be")
    for lead in range(0x81, 0xFF):
        for trail in range(0x40, 0xFF):
            if trail == 0x7F:
                continue
            try:
                ch = bytes([lead, trail]).decode("gbk")
            except UnicodeDecodeError:
                continue
            if len(ch) == 1 and ord(ch) <= 0xFFFF:
                mapping[(2, lead << 8 | trail)] = ch.encode("utf-16-be")
    return by_code_length(mapping)


def main():
    rksj = read_cmap("90ms-RKSJ-H")
    rksjp = read_cmap("90msp-RKSJ-H")
    resources = [
        ("kCMapJapan1Unicode", "Adobe-Japan1 CID to Unicode", japan1_unicode()),
        ("kCMap90mspRKSJH", "90msp-RKSJ-H code to CID", by_code_length(rksjp)),
        ("kCMap90msRKSJH", "90ms-RKSJ-H code to CID", by_code_length(rksj)),
        ("kCMapRKSJUnicode", "Shift-JIS code to Unicode", rksj_unicode(set(rksj))),
        ("kCMapGBKUnicode", "GBK code to Unicode", gbk_unicode()),
    ]
    body = ['#include "resources/CorvaneResources.h"\n\nnamespace engine {\n']
    for name, title, sections in resources:
        summary = ", ".join(f"{len(items)} x ({cl},{vl})" for cl, vl, items in sections)
        print(f"{title}: {summary}")
        body.append(f"// {title}: {summary}")
        body.append(reslib.byte_array(name, zlib.compress(encode_sections(sections), 9)))
    body.append("}  // namespace engine\n")
    reslib.write_source("CMaps.cpp", SCRIPT, "\n".join(body))


if __name__ == "__main__":
    main()
