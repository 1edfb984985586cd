// Text extents on the 96-dpi screen and the list of installed scalable font
// families, for measuring user text and offering fonts by name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/PlatFonts.h"

namespace plat {

struct TSize {
  int32_t cx = 0, cy = 0;
  bool operator==(const TSize&) const = default;
};

// Width (sum of the glyphs' whole-pixel advances) and height (the font's
// line cell: ascender minus descender at the em size) of Text in Font at 96
// dpi. False when no font can be opened. An empty text has width 0 and the
// cell height.
bool GetTextExtentPoint32(const TFont& Font, std::u16string_view Text, TSize& Size);

// An installed family as the font enumeration reports it: its name and
// whether it is an outline (TrueType or OpenType) font. Fixed-size bitmap
// families report their sizes in points.
struct TFontFamilyEntry {
  std::string Name;
  bool Outline = false;
  std::vector<int32_t> PointSizes;
};
// Every installed family, in fontconfig's order; a family may come once per
// style.
std::vector<TFontFamilyEntry> EnumFontFamilies();

}  // namespace plat
