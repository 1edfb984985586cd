// Data of the fonts the content writer puts into documents, compiled in from
// resources/generated/WriterFontData.cpp (see resources/README.md).
#pragma once

#include <cstdint>

namespace engine {

// Widths of the ZapfDingbats standard font for codes 32..254 of its built-in
// encoding, in thousandths of the em; 0 where it has no glyph.
extern const int16_t kZapfDingbatsWidths[223];

// The Differences array of a one-byte code page, as PDF array text.
struct TCodePageDifferences {
  int32_t CodePage;
  int32_t NameCount;
  const char* Text;
};
constexpr int kCodePageDifferencesCount = 12;
extern const TCodePageDifferences kCodePageDifferences[kCodePageDifferencesCount];

}  // namespace engine
