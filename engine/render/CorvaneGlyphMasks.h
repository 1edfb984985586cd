// Coverage masks of glyphs, rasterised once per font, glyph, device size
// and quarter-pixel offset and then composited for every further showing.
// Bounded by bytes; the least recently used masks leave first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <unordered_map>

#include "engine/core/CorvaneUtils.h"
#include "platform/PlatGdiPlus.h"

namespace engine {

class TPDFFontRasterizer;

using TGlyphMask = plat::GpCoverageMask;

class TGlyphMaskCache {
 public:
  // Largest side of a glyph mask in pixels; larger glyphs are filled as paths.
  static constexpr int32_t kMaxSide = 192;
  // Sub-pixel positions a glyph is rasterised at, in each direction
  // (upright text: across only).
  static constexpr int32_t kSubpixels = 4;

  explicit TGlyphMaskCache(size_t MaxBytes = 32u << 20) : maxBytes_(MaxBytes) {}

  // The mask of the glyph Key of Font under Matrix (glyph space to device
  // pixels, its translation the glyph origin), rasterised on first use; IX
  // and IY receive the whole pixel it is placed at. Null when the glyph is
  // too large or its placement not finite: it is then filled as a path.
  const TGlyphMask* Glyph(TPDFFontRasterizer& Font, const std::string& Key, const TPDFMatrix& Matrix, int32_t& IX,
                          int32_t& IY);

  // The mask kept under Key, made most recently used; null when absent.
  const TGlyphMask* Find(const std::string& Key);
  // Keeps Mask under Key, dropping the least recently used masks past the
  // budget (never the one just added).
  const TGlyphMask* Add(const std::string& Key, TGlyphMask&& Mask);

  size_t Bytes() const { return bytes_; }
  size_t Count() const { return entries_.size(); }

 private:
  using TEntry = std::pair<std::string, TGlyphMask>;
  static size_t Cost(const TEntry& E) { return E.second.Bits.size() + E.first.size() + 64; }

  size_t maxBytes_;
  size_t bytes_ = 0;
  std::list<TEntry> entries_;  // most recently used first
  std::unordered_map<std::string, std::list<TEntry>::iterator> index_;
};

}  // namespace engine
