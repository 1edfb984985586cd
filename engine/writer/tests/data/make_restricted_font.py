#!/usr/bin/python3
"""Makes restricted.ttf: a few glyphs of DejaVu Sans (fonts-dejavu-core),
renamed to the family "Corvane Restricted" and marked with the restricted
licence embedding permission (OS/2 fsType 2), for the tests that a font
which may not be embedded is refused."""
from fontTools import subset
from fontTools.ttLib import TTFont

font = TTFont("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")
options = subset.Options()
options.name_IDs = ["*"]
sub = subset.Subsetter(options)
sub.populate(text="ABCabc ")
sub.subset(font)
for record in font["name"].names:
    if record.nameID in (1, 4, 16):
        record.string = "Corvane Restricted"
    elif record.nameID == 6:
        record.string = "CorvaneRestricted"
font["OS/2"].fsType = 2
font.save("restricted.ttf")
