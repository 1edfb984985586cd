// Loads hostile bytes as a Type 1 or CFF font program and draws its glyphs.
// The first byte chooses the form: 0 a whole Type 1 file (PFB, PFA or raw
// eexec), 1 CFF data (bare or OpenType), 2 a private part to decrypt and
// parse, 3 bare charstrings and subroutines for both interpreters (bit 2
// chooses Type 2).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/fonts/CorvaneType1Decoder.h"
#include "engine/fonts/fuzz/FontFuzz.h"

namespace fontprogram_fuzz {

using fontfuzz::NullCanvas;

inline int RunInput(const uint8_t* bytes, size_t size) {
  uint8_t mode = 0;
  std::string data;
  if (!fontfuzz::SplitInput(bytes, size, mode, data)) return 0;
  engine::TPDFType1Decoder font;
  switch (mode & 3) {
    case 0:
      font.LoadType1File(data);
      font.ParseClearText();
      font.ParsePrivate();
      break;
    case 1:
      font.LoadCFFData(data);
      break;
    case 2:
      font.PrivateText = data;
      font.ParsePrivate();
      break;
    default: {
      // Three pieces: the glyph, a subroutine 0 and a global subroutine.
      size_t a = data.size() / 3, b = 2 * data.size() / 3;
      font.FontKind = (mode & 4) ? 2 : 1;
      font.LenIV = -1;
      font.GlyphNames.Add("A");
      font.Charstrings.Add(data.substr(0, a));
      font.GlyphNames.Add("B");
      font.Charstrings.Add(data.substr(a, b - a));
      for (int i = 0; i < 108; ++i) {
        font.Subrs.AddObject(data.substr(a, b - a), reinterpret_cast<void*>(static_cast<intptr_t>(i)));
        font.GlobalSubrs.Add(data.substr(b));
      }
      break;
    }
  }
  NullCanvas canvas;
  const int32_t glyphs = std::min(font.GlyphNames.Count(), 512);
  for (int32_t g = 0; g < glyphs; ++g)
    font.DrawGlyph(canvas, engine::TPDFMatrix{}, 1, 2, "GID:" + std::to_string(g));
  for (const char* key : {"A", "Adieresis", ".notdef", "GID:x", "CID:3", "GID:99999999999"})
    font.DrawGlyph(canvas, engine::TPDFMatrix{}, 0, 0, key);
  for (int code = 32; code < 256; code += 37) font.DrawGlyph(canvas, engine::TPDFMatrix{}, 0, 0, font.Encoding[code]);
  return 0;
}

}  // namespace fontprogram_fuzz

#ifndef FONTPROGRAM_FUZZ_NO_ENTRY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  return fontprogram_fuzz::RunInput(bytes, size);
}
#endif
