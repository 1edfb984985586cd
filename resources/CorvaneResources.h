// Built-in data of the font engine, compiled in from the generated sources in
// resources/generated (see resources/README.md for their sources and how to
// regenerate them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace engine {

// One glyph of the Latin character set with its Unicode value and its codes in
// StandardEncoding, MacRomanEncoding, WinAnsiEncoding and PDFDocEncoding (-1
// where the encoding lacks the glyph).
struct TLatinGlyph {
  const char* Name;
  uint16_t Unicode;
  int16_t Standard;
  int16_t MacRoman;
  int16_t WinAnsi;
  int16_t PDFDoc;
};

// One glyph of the Symbol font: code in its built-in encoding, Unicode value
// and advance width in 1000 units per em.
struct TSymbolGlyph {
  const char* Name;
  int16_t Code;
  uint16_t Unicode;
  int16_t Width;
};

struct TExpertGlyph {
  const char* Name;
  int16_t Code;  // MacExpertEncoding
};

constexpr int kLatinGlyphCount = 229;
constexpr int kSymbolGlyphCount = 189;
constexpr int kMacExpertGlyphCount = 93;

// All three tables are sorted by name in byte order.
extern const TLatinGlyph kLatinGlyphs[kLatinGlyphCount];
extern const TSymbolGlyph kSymbolGlyphs[kSymbolGlyphCount];
extern const TExpertGlyph kMacExpertGlyphs[kMacExpertGlyphCount];
// Advance widths of the Latin glyphs in the twelve standard Courier,
// Helvetica and Times fonts (row 0 = font 1, Courier).
extern const int16_t kStandardWidths[12][kLatinGlyphCount];

// Identifiers of the compressed built-in resources.
enum : int32_t {
  kResJapan1Unicode = 11101,   // Adobe-Japan1 CID -> Unicode
  kRes90mspRKSJH = 11102,      // 90msp-RKSJ-H code -> CID
  kRes90msRKSJH = 11103,       // 90ms-RKSJ-H code -> CID
  kResRKSJUnicode = 11104,     // Shift-JIS code -> Unicode
  kResGBKUnicode = 11105,      // GBK code -> Unicode
  kResGlyphList = 15902,       // glyph names -> Unicode
  kResDingbatsFont = 15903,    // the built-in dingbats TrueType font
  kResCIDWidths = 15904,       // widths of the Japanese substitute by code point
};

// The zlib-compressed bytes of a built-in resource; empty for an unknown id.
std::string_view FindResourceData(int32_t resourceId);

}  // namespace engine
