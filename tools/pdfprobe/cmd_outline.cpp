// pdfprobe outline FONTFILE (GID | --name GLYPHNAME | --char HEXCODE) [--face N]:
// prints one glyph's outline in font units as lines "M x y", "L x y",
// "C x1 y1 x2 y2 x y" and "Z" (quadratic pieces as the cubics that trace
// them), then "advance N" (the hmtx advance). --char takes the glyph the
// font's Unicode cmap maps the code to; --face picks a face of a collection.
// Type 1 and CFF fonts print in charstring units with the charstring width
// as advance, --char goes through their encoding, and "--all" in place of
// the glyph prints every glyph (OutlineFontProgram.h).
// Exit status 0 when the glyph was found, 1 otherwise, 2 on bad arguments.
#include <charconv>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "OutlineFontProgram.h"
#include "Probe.h"
#include "engine/fonts/CorvaneTrueType.h"
#include "engine/fonts/CorvaneTrueTypeRasterizer.h"

namespace {

std::string Number(double v) {
  if (v == 0) v = 0;  // no "-0"
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, res.ptr);
}

// Prints path commands; a quadratic piece from the current point S with
// control Q to E becomes the cubic with controls (2Q + S) / 3, (2Q + E) / 3.
class PrintingCanvas : public engine::TPDFGenericCanvas {
 public:
  std::string Out;
  void BeginPath() override {}
  void MoveTo(double X, double Y) override {
    Out += "M " + Number(X) + " " + Number(Y) + "\n";
    x_ = X, y_ = Y;
  }
  void LineTo(double X, double Y) override {
    Out += "L " + Number(X) + " " + Number(Y) + "\n";
    x_ = X, y_ = Y;
  }
  void CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3) override {
    Out += "C " + Number(X1) + " " + Number(Y1) + " " + Number(X2) + " " + Number(Y2) + " " + Number(X3) + " " +
           Number(Y3) + "\n";
    x_ = X3, y_ = Y3;
  }
  void QuadCurveTo(double CX, double CY, double X, double Y) override {
    CurveTo((2 * CX + x_) / 3, (2 * CY + y_) / 3, (2 * CX + X) / 3, (2 * CY + Y) / 3, X, Y);
  }
  void ClosePath() override { Out += "Z\n"; }
  void Stroke() override {}
  void Fill() override {}
  void FillAndStroke() override {}
  void DrawGraphic(plat::TGraphic&, double, double, double, double, double, double) override {}

 private:
  double x_ = 0, y_ = 0;
};

bool ParseUnsigned(const std::string& text, int base, uint32_t& value) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

// The glyph of a Unicode value through the Windows Unicode subtable, else
// the Unicode-platform ones; -1 when none maps it.
int32_t GlyphOfUnicode(const engine::TPDFTrueTypeParser& p, uint32_t code) {
  const std::pair<uint16_t, uint16_t> order[] = {{3, 1}, {0, 3}, {0, 4}, {0, 6}, {0, 2}, {0, 1}, {0, 0}};
  for (const auto& [platform, encoding] : order) {
    const engine::TPDFTTEncodingRecord* e = p.Encoding(p.FindEncoding(platform, encoding));
    if (!e) continue;
    for (size_t i = 0; i < e->Codes.size(); ++i)
      if (e->Codes[i] == code) return e->GlyphIds[i];
  }
  return -1;
}

int OutlineCommand(const std::vector<std::string>& args) {
  const probe::Args parsed(args, {"--name", "--char", "--face"});
  const auto& positional = parsed.Positional();
  if (positional.size() > 2) return 2;
  const std::string file = positional.size() > 0 ? positional[0] : std::string();
  const std::string gidText = positional.size() > 1 ? positional[1] : std::string();
  const std::string& name = parsed.Value("--name");
  const std::string& charText = parsed.Value("--char");
  uint32_t face = 0;
  if (parsed.Has("--face") && !ParseUnsigned(parsed.Value("--face"), 10, face)) return 2;
  if (file.empty() || (gidText.empty() + name.empty() + charText.empty()) != 2) {
    std::cerr << "pdfprobe outline: give FONTFILE and one of GID, --name, --char\n";
    return 2;
  }
  std::string bytes;
  if (!probe::ReadFile(file, bytes)) {
    std::cerr << "pdfprobe outline: cannot read " << file << "\n";
    return 1;
  }
  // Type 1 and CFF programs (OpenType-CFF included) draw through their own
  // glyph producer; --char goes through the font's encoding there.
  if (probe::IsFontProgram(bytes)) return probe::OutlineFontProgram(bytes, gidText, name, charText);
  engine::TPDFTrueTypeParser parser;
  parser.FaceIndex = static_cast<int32_t>(face);
  parser.LoadFromString(bytes);
  if (parser.Directory.empty()) {
    std::cerr << "pdfprobe outline: not a font, or no face " << face << "\n";
    return 1;
  }
  if (!parser.HasGlyphs()) {
    std::cerr << "pdfprobe outline: the font has no TrueType outlines\n";
    return 1;
  }
  int32_t gid = -1;
  uint32_t value = 0;
  if (!gidText.empty()) {
    if (!ParseUnsigned(gidText, 10, value)) return 2;
    gid = value < static_cast<uint32_t>(parser.GlyphCount()) ? static_cast<int32_t>(value) : -1;
  } else if (!name.empty()) {
    gid = parser.GlyphIndexOfName(name);
  } else {
    if (!ParseUnsigned(charText, 16, value)) return 2;
    gid = GlyphOfUnicode(parser, value);
  }
  if (gid < 0) {
    std::cerr << "pdfprobe outline: no such glyph\n";
    return 1;
  }
  engine::TPDFGenericShape shape;
  engine::AddTrueTypeGlyph(parser, gid, engine::TPDFMatrix{}, shape);
  PrintingCanvas canvas;
  engine::TPDFGenericCanvas::DrawShape(canvas, shape, engine::TPDFMatrix{});
  canvas.Out += "advance " + std::to_string(parser.AdvanceWidthUnits(gid)) + "\n";
  probe::WriteStdout(canvas.Out);
  return 0;
}

}  // namespace

PDFPROBE_COMMAND("outline", "FONTFILE (GID | --name GLYPHNAME | --char HEXCODE) [--face N]", OutlineCommand);
