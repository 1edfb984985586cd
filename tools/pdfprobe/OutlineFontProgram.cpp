/*
 * Prints glyph outlines of a Type 1 or CFF font program as text, one drawing command per line
 * followed by the advance width. IsFontProgram tells from the bytes whether there is such a font,
 * and OutlineFontProgram uses the same CFF tests to choose how the decoder loads it. The wanted
 * glyph is then turned into a key, and its shape is fetched and written to stdout. The result is 0
 * on success, 1 for a missing glyph or CFF data, and 2 for a malformed number.
 */
#include "OutlineFontProgram.h"

#include <charconv>
#include <iostream>

#include "Probe.h"
#include "engine/fonts/CorvaneType1Decoder.h"

namespace probe {

namespace {

std::string Number(double v) {
  if (v == 0) v = 0;  // no "-0"
  char buf[64];
  // to_chars gives the shortest text that reads back as the same value, whatever the locale: 500.0
  // becomes "500".
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, res.ptr);
}

// The whole text must be a number: "12x", "-1", an empty text and values over 32 bits fail. Base
// 16 takes no "0x".
bool ParseUnsigned(const std::string& text, int base, uint32_t& value) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

// The shape as "M", "L", "C" and "Z" lines.
std::string ShapeLines(const engine::TPDFGenericShape& shape) {
  std::string out;
  for (int32_t i = 0; i < shape.Count; ++i) {
    const engine::TPDFShapeCommand& c = shape.Commands[static_cast<size_t>(i)];
    switch (c.Kind) {
      case engine::scMoveTo:
        out += "M " + Number(c.X1) + " " + Number(c.Y1) + "\n";
        break;
      case engine::scLineTo:
        out += "L " + Number(c.X1) + " " + Number(c.Y1) + "\n";
        break;
      case engine::scCurveTo:
        out += "C " + Number(c.X1) + " " + Number(c.Y1) + " " + Number(c.X2) + " " + Number(c.Y2) + " " +
               Number(c.X3) + " " + Number(c.Y3) + "\n";
        break;
      case engine::scClosePath:
        out += "Z\n";
        break;
      default:
        break;
    }
  }
  return out;
}

bool IsOpenTypeCFF(const std::string& b) { return b.compare(0, 4, "OTTO") == 0; }
bool IsBareCFF(const std::string& b) {
  return b.size() >= 4 && b[0] == 1 && static_cast<uint8_t>(b[2]) >= 4 && b[3] >= 1 && b[3] <= 4;
}

}  // namespace

bool IsFontProgram(const std::string& Bytes) {
  if (Bytes.empty()) return false;
  if (static_cast<uint8_t>(Bytes[0]) == 128) return true;
  if (IsOpenTypeCFF(Bytes) || IsBareCFF(Bytes)) return true;
  // "%!" starts any PostScript file, so "eexec" must be present too.
  return Bytes.compare(0, 2, "%!") == 0 && Bytes.find("eexec") != std::string::npos;
}

int OutlineFontProgram(const std::string& Bytes, const std::string& GidText, const std::string& Name,
                       const std::string& CharText) {
  engine::TPDFType1Decoder font;
  if (IsOpenTypeCFF(Bytes) || IsBareCFF(Bytes)) {
    if (!font.LoadCFFData(Bytes)) {
      std::cerr << "pdfprobe outline: no CFF data\n";
      return 1;
    }
  } else {
    font.LoadType1File(Bytes);
    font.ParseClearText();
    font.ParsePrivate();
  }
  if (GidText == "--all") {
    // Every glyph in glyph order, each after a line "glyph NAME".
    std::string out;
    for (int32_t g = 0; g < font.GlyphNames.Count(); ++g) {
      const std::string& name = font.GlyphNames[g];
      if (font.GetCharstring(name).empty()) continue;
      out += "glyph " + name + "\n" + ShapeLines(font.GetGlyphShape(name));
      // GlyphAdvance takes no glyph name, so it must follow the GetGlyphShape call for the same
      // glyph.
      out += "advance " + Number(font.GlyphAdvance()) + "\n";
    }
    WriteStdout(out);
    return 0;
  }
  std::string key;
  uint32_t value = 0;
  if (!GidText.empty()) {
    if (!ParseUnsigned(GidText, 10, value)) return 2;
    // A number past the last glyph leaves key empty and ends as "no such glyph", not as a
    // malformed number.
    if (value < static_cast<uint32_t>(font.GlyphNames.Count())) key = "GID:" + GidText;
    // A CID-keyed font looks "GID:" keys up as CIDs first: name the glyph.
    if (!key.empty() && font.IsCIDFont) key = font.GlyphNames[static_cast<int32_t>(value)];
  } else if (!Name.empty()) {
    key = Name;
  } else {
    // The character code is hexadecimal and one byte: "41" is 65, giving "CID:65" or the name in
    // Encoding[65].
    if (!ParseUnsigned(CharText, 16, value) || value > 255) return 2;
    key = font.IsCIDFont ? "CID:" + std::to_string(value) : font.Encoding[value];
  }
  if (key.empty() || font.GetCharstring(key).empty()) {
    std::cerr << "pdfprobe outline: no such glyph\n";
    return 1;
  }
  std::string out = ShapeLines(font.GetGlyphShape(key));
  out += "advance " + Number(font.GlyphAdvance()) + "\n";
  WriteStdout(out);
  return 0;
}

}  // namespace probe
