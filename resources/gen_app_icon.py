#!/usr/bin/python3
"""Renders the editor's desktop icon into the hicolor theme layout.

The icon is the same scalable source as the PDF picture of the interface
(gen_interface_pictures.py), so the menu entry and the program look alike:
PNG files at the usual theme sizes and the scalable SVG itself.

Usage: /usr/bin/python3 resources/gen_app_icon.py [OUTDIR]
(default OUTDIR: packaging/icons next to this script's folder).
"""
import os
import shutil
import sys

from gen_interface_pictures import TANGO, render

SOURCE = "mimetypes/gnome-mime-application-pdf.svg"
APP_ID = "org.corvane.Velloria"
SIZES = (16, 22, 24, 32, 48, 64, 128, 256)


def main():
    if not shutil.which("rsvg-convert"):
        sys.exit("rsvg-convert not found: install librsvg2-bin")
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "packaging", "icons")
    for size in SIZES:
        folder = os.path.join(out, f"{size}x{size}", "apps")
        os.makedirs(folder, exist_ok=True)
        render(SOURCE, size).save(os.path.join(folder, APP_ID + ".png"), optimize=True)
    scalable = os.path.join(out, "scalable", "apps")
    os.makedirs(scalable, exist_ok=True)
    shutil.copyfile(os.path.join(TANGO, SOURCE), os.path.join(scalable, APP_ID + ".svg"))
    print(f"{len(SIZES)} sizes and the scalable icon written to {out}")


if __name__ == "__main__":
    main()
