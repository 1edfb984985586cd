// Coverage masks of glyphs, rasterised once per font, glyph, device size
// and quarter-pixel offset and then composited for every further showing.
// Bounded by bytes; the least recently used masks leave first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/CorvaneUtils.h"
#include "engine/render/CorvaneLruCache.h"
#include "platform/PlatGdiPlus.h"

namespace engine {

class TPDFFontRasterizer;

using TGlyphMask = plat::GpCoverageMask;

// What a mask is kept under: the font (its producer's identity, which no
// other producer takes, so masks may outlive the document of their font),
// the quantised linear part and sub-pixel offset of its placement, and the
// glyph's name or code. A bare name (no font, no placement) converts to a
// key.
struct TGlyphMaskKey {
  uint64_t Font = 0;
  long long Parts[6] = {0, 0, 0, 0, 0, 0};
  std::string Name;

  TGlyphMaskKey() = default;
  TGlyphMaskKey(std::string N) : Name(std::move(N)) {}  // NOLINT(google-explicit-constructor)
  TGlyphMaskKey(const char* N) : Name(N) {}             // NOLINT(google-explicit-constructor)
  bool operator==(const TGlyphMaskKey& O) const {
    if (Font != O.Font) return false;
    for (int i = 0; i < 6; ++i)
      if (Parts[i] != O.Parts[i]) return false;
    return Name == O.Name;
  }
};

struct TGlyphMaskKeyHash {
  size_t operator()(const TGlyphMaskKey& K) const {
    uint64_t h = K.Font * 0x9E3779B97F4A7C15ull;
    auto mix = [&h](uint64_t V) { h = (h ^ V) * 0x100000001B3ull + (h >> 29); };
    for (long long v : K.Parts) mix(static_cast<uint64_t>(v));
    mix(std::hash<std::string>()(K.Name));
    return static_cast<size_t>(h);
  }
};

class TGlyphMaskCache {
 public:
  // Largest side of a glyph mask in pixels; larger glyphs are filled as paths.
  static constexpr int32_t kMaxSide = 192;
  // Sub-pixel positions a glyph is rasterised at, in each direction
  // (upright text: across only).
  static constexpr int32_t kSubpixels = 4;
  // Glyphs smaller than this many pixels to the em (of 1000 glyph units)
  // are placed on whole pixels only.
  static constexpr double kWholePixelEm = 10;

  explicit TGlyphMaskCache(size_t MaxBytes = 32u << 20) : cache_(MaxBytes) {}

  // The mask of the glyph Key of Font under Matrix (glyph space to device
  // pixels, its translation the glyph origin), rasterised on first use; IX
  // and IY receive the whole pixel it is placed at. Null when the glyph is
  // too large or its placement not finite: it is then filled as a path.
  const TGlyphMask* Glyph(TPDFFontRasterizer& Font, const std::string& Key, const TPDFMatrix& Matrix, int32_t& IX,
                          int32_t& IY);

  // The mask kept under Key, made most recently used; null when absent.
  const TGlyphMask* Find(const TGlyphMaskKey& Key) { return cache_.Find(Key); }
  // Keeps Mask under Key, dropping the least recently used masks past the
  // budget (never the one just added).
  const TGlyphMask* Add(const TGlyphMaskKey& Key, TGlyphMask&& Mask) {
    return &cache_.Add(
        Key, [&Key](const TGlyphMask& M) { return M.Bits.size() + Key.Name.size() + 64; }, std::move(Mask));
  }

  // Lets the masks of these fonts (producer identities) go: the fonts are
  // freed.
  void DropFonts(const std::vector<uint64_t>& Fonts);

  size_t Bytes() const { return cache_.Bytes(); }
  size_t Count() const { return cache_.Count(); }

 private:
  TByteBudgetCache<TGlyphMaskKey, TGlyphMask, TGlyphMaskKeyHash> cache_;
};

}  // namespace engine
