/*
 * Turns a glyph name into a Unicode value, through the engine's glyph list or a binary search of
 * the ZapfDingbats table.
 */
#include "PDAdobeGlyphList.h"

#include <algorithm>

#include "engine/fonts/CorvaneGlyphNames.h"
#include "resources/CorvaneToolkitFontData.h"

namespace toolkit {

uint32_t LookupGlyphUnicode(std::string_view GlyphName, bool ZapfDingbats) {
  if (GlyphName.empty()) return 0;
  if (!ZapfDingbats) return engine::GlyphListValue(GlyphName);
  // The list is sorted in byte order.
  const auto* first = engine::kZapfDingbatsGlyphList;
  const auto* last = first + engine::kZapfDingbatsGlyphCount;
  const auto* it = std::lower_bound(first, last, GlyphName, [](const engine::TGlyphUnicode& row, std::string_view n) {
    return std::string_view(row.Name) < n;
  });
  // The search may stop at the end or at a greater name, so both are ruled out first.
  return it != last && std::string_view(it->Name) == GlyphName ? it->Unicode : 0;
}

}  // namespace toolkit
