// The Type 1 and CFF half of "pdfprobe outline": glyph outlines of PFB, PFA
// and raw eexec Type 1 files, bare CFF fonts and OpenType-CFF fonts.
#pragma once

#include <string>

namespace probe {

// True for the bytes of a Type 1 program (PFB, or text holding "eexec"), a
// bare CFF font (major version 1) or an OpenType font with CFF outlines.
bool IsFontProgram(const std::string& Bytes);

// Prints the glyph chosen by exactly one of GidText (glyph index), Name
// (glyph name, or a "CID:n" key) and CharText (hexadecimal code through the
// font's encoding) as "M x y", "L x y", "C x1 y1 x2 y2 x y" and "Z" lines in
// charstring units, then "advance N" (the charstring width). GidText
// "--all" prints every glyph with a charstring, each after a line
// "glyph NAME". Returns the exit status: 0 found, 1 not found or
// unreadable, 2 bad arguments.
int OutlineFontProgram(const std::string& Bytes, const std::string& GidText, const std::string& Name,
                       const std::string& CharText);

}  // namespace probe
