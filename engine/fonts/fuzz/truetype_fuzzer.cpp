// Parses hostile bytes as an sfnt font, builds the outline of every glyph
// (composites included), looks glyphs up by key through every cmap path and
// rebases the table offsets. The first byte chooses the face of a collection
// and whether the font counts as symbolic.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <array>
#include <string>

#include "engine/fonts/CorvaneTrueTypeRasterizer.h"
#include "engine/fonts/fuzz/FontFuzz.h"

namespace truetype_fuzz {

using fontfuzz::NullCanvas;

inline int RunInput(const uint8_t* bytes, size_t size) {
  uint8_t mode = 0;
  std::string font;
  if (!fontfuzz::SplitInput(bytes, size, mode, font)) return 0;
  engine::TPDFTrueTypeRasterizer2 r;
  r.Parser.FaceIndex = mode & 3;
  r.SetSymbolic(mode & 4);
  r.Parser.LoadFromString(font);
  const int32_t glyphs = std::min(r.Parser.GlyphCount(), 4096);
  for (int32_t g = 0; g < glyphs; ++g) {
    engine::TPDFGenericShape shape;
    engine::AddTrueTypeGlyph(r.Parser, g, engine::TPDFMatrix{}, shape);
    r.Parser.AdvanceWidth(g);
  }
  NullCanvas canvas;
  for (const char* key : {"GID:1", "GID:70000", "U+0041", "U+00E9", "A", "Aacute", "PS:a", "CID:65", "CID:x", ""})
    r.DrawGlyph(canvas, engine::TPDFMatrix{}, 10, 20, key);
  std::array<std::string, 256> names;
  names[65] = "A";
  names[66] = ".notdef";
  std::array<int32_t, 256> widths{};
  r.WidthsFromGlyphNames(names, widths);
  std::string copy = font;
  engine::TPDFTrueTypeParser rebase;
  rebase.RebaseTableOffsets(copy, 12);
  return 0;
}

}  // namespace truetype_fuzz

#ifndef TRUETYPE_FUZZ_NO_ENTRY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  return truetype_fuzz::RunInput(bytes, size);
}
#endif
