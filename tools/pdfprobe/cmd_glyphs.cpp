// pdfprobe glyph-unicode NAME...
//   One line per glyph name: its code points in hex, separated by one space,
//   or "-" when the name gives none.
// pdfprobe std-width FONTNAME GLYPHNAME...
//   One line per glyph name: its width in the standard Courier, Helvetica or
//   Times font, or "-" for a name outside the Latin character set.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "Probe.h"
#include "engine/fonts/CorvaneGlyphNames.h"

namespace {

int RunGlyphUnicode(const std::vector<std::string>& args) {
  std::string out;
  for (const std::string& name : args) {
    const std::u32string points = engine::GlyphNameToCodePoints(name);
    if (points.empty()) out += "-";
    for (size_t i = 0; i < points.size(); ++i) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(points[i]));
      if (i > 0) out += " ";
      out += hex;
    }
    out += "\n";
  }
  probe::WriteStdout(out);
  return 0;
}

int RunStdWidth(const std::vector<std::string>& args) {
  if (args.empty()) {
    std::cerr << "pdfprobe std-width: expected FONTNAME GLYPHNAME...\n";
    return 1;
  }
  const int32_t font = engine::StandardLatinFontIndex(args[0]);
  if (font == 0) {
    std::cerr << "pdfprobe std-width: not a standard Courier, Helvetica or Times font: " << args[0] << "\n";
    return 1;
  }
  std::string out;
  for (size_t i = 1; i < args.size(); ++i) {
    if (engine::StandardGlyphIndex(args[i]) == 0) {
      out += "-\n";
      continue;
    }
    engine::TGlyphNames names;
    names[0] = args[i];
    engine::TGlyphWidths widths{};
    engine::StandardFontWidths(font, names, widths);
    out += std::to_string(widths[0]) + "\n";
  }
  probe::WriteStdout(out);
  return 0;
}

}  // namespace

PDFPROBE_COMMAND("glyph-unicode", "NAME...", RunGlyphUnicode);
PDFPROBE_COMMAND("std-width", "FONTNAME GLYPHNAME...", RunStdWidth);
