// Code mapping of the simple fonts: Unicode values to codes of the Symbol
// font.
#pragma once

#include <cstdint>

namespace toolkit {

// The Symbol code of a Unicode value, or 0.
uint8_t UnicodeToSymbolCode(uint16_t Value);

}  // namespace toolkit
