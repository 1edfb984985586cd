#!/usr/bin/python3
"""Renders the application's interface pictures from the Tango icon theme.

Every picture the windows load from the program's Images folder is made here
from one scalable source of tango-icon-theme (public domain), rendered with
rsvg-convert (librsvg2-bin) at the size its name gives, so the whole interface
has one consistent look. Disabled states are the same source in grey at reduced
opacity; the drag cursors are 32 x 32 24-bit BMP files whose white is the
transparent colour.

Usage: /usr/bin/python3 resources/gen_interface_pictures.py [OUTDIR]
(default OUTDIR: resources/images next to this script).
"""
import io
import os
import shutil
import subprocess
import sys

from PIL import Image, ImageEnhance

TANGO = "/usr/share/icons/Tango/scalable"

# name -> (source svg below TANGO, size in pixels, variant)
# variants: "" plain, "dis" grey and faded, "off" grey, "pin" with a frame.
PICTURES = {
    # tools panel of the main window
    "ZRV_NewPDF48.png": ("actions/document-new.svg", 48, ""),
    "ZRV_LoadPDF48.png": ("actions/document-open.svg", 48, ""),
    "ZRV_Import48.png": ("mimetypes/image-x-generic.svg", 48, ""),
    "ZRV_CCW9048.png": ("actions/edit-undo.svg", 48, ""),
    "ZRV_CW9048.png": ("actions/edit-redo.svg", 48, ""),
    "ZRV_Flip48.png": ("actions/view-refresh.svg", 48, ""),
    "ZRV_Delete48.png": ("places/user-trash.svg", 48, ""),
    "ZRV_Exit64.png": ("actions/system-log-out.svg", 64, ""),
    # main window's progress panel and help icon
    "ZRV_Processing95.png": ("apps/utilities-system-monitor.svg", 95, ""),
    "ZRV_Cancel32.png": ("actions/process-stop.svg", 32, ""),
    "ZRV_PDFIcon24.png": ("mimetypes/gnome-mime-application-pdf.svg", 24, ""),
    # drop markers of page thumbnails
    "ZRV_Left128.png": ("actions/go-next.svg", 128, ""),
    "ZRV_Right128.png": ("actions/go-previous.svg", 128, ""),
    # a row's pin check box: checked, unchecked, disabled
    "ZRV_PinUp24.png": ("emblems/emblem-favorite.svg", 24, ""),
    "ZRV_PinDown24.png": ("emblems/emblem-favorite.svg", 24, "off"),
    "ZRV_PinDis24.png": ("emblems/emblem-favorite.svg", 24, "dis"),
    # a row's buttons
    "ZRV_Rename24.png": ("apps/accessories-text-editor.svg", 24, ""),
    "ZRV_Save24.png": ("actions/document-save.svg", 24, ""),
    "ZRV_SaveAs24.png": ("actions/document-save-as.svg", 24, ""),
    "ZRV_Delete24.png": ("places/user-trash.svg", 24, ""),
    "ZRV_Close24.png": ("actions/process-stop.svg", 24, ""),
    # page editor's previous and next page buttons
    "ZRV_Rwd27En.png": ("actions/go-previous.svg", 27, ""),
    "ZRV_Rwd27Dis.png": ("actions/go-previous.svg", 27, "dis"),
    "ZRV_Fwd27En.png": ("actions/go-next.svg", 27, ""),
    "ZRV_Fwd27Dis.png": ("actions/go-next.svg", 27, "dis"),
    # favourites and data-object kinds
    "ZRV_PObj24.png": ("mimetypes/package-x-generic.svg", 24, ""),
    "ZRV_ItemMark.png": ("mimetypes/image-x-generic.svg", 24, ""),
    "ZRV_ItemSign.png": ("apps/accessories-text-editor.svg", 24, ""),
    "ZRV_ItemRect.png": ("apps/preferences-system-windows.svg", 24, ""),
    "ZRV_ItemText.png": ("mimetypes/font-x-generic.svg", 24, ""),
    "ZRV_ItemNote.png": ("mimetypes/text-x-generic.svg", 24, ""),
    "ZRV_ItemStamp.png": ("emblems/emblem-important.svg", 24, ""),
    "ZRV_ItemDig.png": ("mimetypes/application-certificate.svg", 24, ""),
    # the note icon placed on pages: its layer is this picture's size on the
    # 300-dpi page picture, so it matches the 24-point icon the page gets
    "ZRV_Note.png": ("mimetypes/x-office-document.svg", 100, ""),
    # message box icons
    "ZRV_MsgBoxQue.png": ("apps/help-browser.svg", 48, ""),
    "ZRV_MsgBoxInf.png": ("status/dialog-information.svg", 48, ""),
    "ZRV_MsgBoxWar.png": ("status/dialog-warning.svg", 48, ""),
    "ZRV_MsgBoxErr.png": ("status/dialog-error.svg", 48, ""),
}

# Drag cursors: (document source, overlay source or None).
CURSORS = {
    "ZRV_cursorMove.bmp": ("mimetypes/text-x-generic.svg", None),
    "ZRV_cursorCopy.bmp": ("mimetypes/text-x-generic.svg", "actions/list-add.svg"),
}


def render(svg, size):
    path = os.path.join(TANGO, svg)
    if not os.path.exists(path):
        sys.exit(f"missing source {path}: install tango-icon-theme")
    png = subprocess.run(
        ["rsvg-convert", "-w", str(size), "-h", str(size), "-f", "png", path],
        check=True, capture_output=True).stdout
    return Image.open(io.BytesIO(png)).convert("RGBA")


def grey(img, alpha):
    g = ImageEnhance.Color(img).enhance(0.0)
    if alpha < 1.0:
        a = g.getchannel("A").point(lambda v: int(v * alpha))
        g.putalpha(a)
    return g


def make_picture(svg, size, variant):
    img = render(svg, size)
    if variant == "dis":
        img = grey(img, 0.4)
    elif variant == "off":
        img = grey(img, 0.8)
    return img


def make_cursor(doc_svg, overlay_svg):
    layer = Image.new("RGBA", (32, 32), (0, 0, 0, 0))
    layer.alpha_composite(render(doc_svg, 22), (4, 2))
    if overlay_svg:
        layer.alpha_composite(render(overlay_svg, 14), (17, 17))
    rgb = Image.new("RGBA", (32, 32), (255, 255, 255, 255))
    rgb.alpha_composite(layer)
    rgb = rgb.convert("RGB")
    # Pure white is the transparent colour: white inside the picture itself
    # becomes near-white so that it stays visible.
    px, alpha = rgb.load(), layer.getchannel("A").load()
    for y in range(32):
        for x in range(32):
            if alpha[x, y] and px[x, y] == (255, 255, 255):
                px[x, y] = (254, 254, 254)
    return rgb


def main():
    if not shutil.which("rsvg-convert"):
        sys.exit("rsvg-convert not found: install librsvg2-bin")
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "images")
    os.makedirs(out, exist_ok=True)
    for name, (svg, size, variant) in sorted(PICTURES.items()):
        make_picture(svg, size, variant).save(os.path.join(out, name), optimize=True)
    for name, (doc, overlay) in sorted(CURSORS.items()):
        make_cursor(doc, overlay).save(os.path.join(out, name), format="BMP")
    print(f"{len(PICTURES) + len(CURSORS)} pictures written to {out}")


if __name__ == "__main__":
    main()
