#include "PD8bitFont.h"

#include <algorithm>

#include "resources/CorvaneToolkitFontData.h"

namespace toolkit {

uint8_t UnicodeToSymbolCode(uint16_t Value) {
  const auto* first = engine::kSymbolUnicodeCodes;
  const auto* last = first + engine::kSymbolUnicodeCount;
  const auto* it = std::lower_bound(first, last, Value,
                                    [](const engine::TUnicodeCode& row, uint16_t v) { return row.Unicode < v; });
  return it != last && it->Unicode == Value ? it->Code : 0;
}

}  // namespace toolkit
