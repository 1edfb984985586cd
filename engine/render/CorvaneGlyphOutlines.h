// The glyphs a render shows, each numbered at its first use, with its
// bounds in glyph space (text far off the page is dropped by them before an
// outline is placed) and, for outputs written as text, its outline: such an
// output defines each glyph's outline once and places it at every use.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/canvas/CorvaneGenericCanvas.h"

namespace engine {

// An output that can define a glyph's outline once and place it by a matrix
// at every use (a PostScript procedure, a script's path object).
class TGlyphPlacer {
 public:
  virtual ~TGlyphPlacer() = default;
  virtual bool GlyphDefined(uint32_t Number) const = 0;
  // Outline: glyph space.
  virtual void DefineGlyph(uint32_t Number, const TPDFGenericShape& Outline) = 0;
  // Adds glyph Number, mapped by M, to the path being built.
  virtual void PlaceGlyph(uint32_t Number, const TPDFMatrix& M) = 0;
};

struct TGlyphOutlines {
  struct TEntry {
    bool Empty = true;  // no outline (or not a finite one)
    double X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
    std::unique_ptr<TPDFGenericShape> Shape;  // kept while a placer needs it
  };
  // The glyphs of one glyph producer: by byte (simple fonts) or by key.
  struct TFont {
    int32_t ByByte[256];
    std::unordered_map<std::string, int32_t> ByKey;
    TFont() {
      for (int32_t& n : ByByte) n = -1;
    }
  };
  // Producers by their identity (never reused within the program).
  TFont& FontOf(uint64_t Identity) {
    std::unique_ptr<TFont>& f = Fonts[Identity];
    if (!f) f = std::make_unique<TFont>();
    return *f;
  }
  std::unordered_map<uint64_t, std::unique_ptr<TFont>> Fonts;
  std::vector<TEntry> Entries;
};

}  // namespace engine
