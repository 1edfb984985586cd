// ZapfDingbats and Symbol data of the toolkit's font model, compiled in from
// resources/generated/ToolkitFontData.cpp (see resources/README.md).
#pragma once

#include <cstdint>

namespace engine {

struct TGlyphUnicode {
  const char* Name;
  uint16_t Unicode;
};

struct TUnicodeCode {
  uint16_t Unicode;
  uint8_t Code;
};

struct TCodeName {
  uint8_t Code;
  const char* Name;
};

constexpr int kMacRomanExtraCount = 15;
constexpr int kZapfDingbatsGlyphCount = 201;
constexpr int kSymbolUnicodeCount = 194;

// Glyph names of ZapfDingbats' built-in encoding; "" where a code has none.
extern const char* const kZapfDingbatsEncoding[256];
// ZapfDingbats glyph names with their Unicode values, sorted in byte order.
extern const TGlyphUnicode kZapfDingbatsGlyphList[kZapfDingbatsGlyphCount];
// Unicode values with their Symbol codes, sorted by value.
extern const TUnicodeCode kSymbolUnicodeCodes[kSymbolUnicodeCount];

// MacRomanEncoding codes of glyphs outside the Latin character set.
extern const TCodeName kMacRomanExtraNames[kMacRomanExtraCount];

}  // namespace engine
