// Glyph keys to glyph indices for TrueType fonts: Unicode values, post
// names, glyph indices, symbolic one-byte codes and glyph names through the
// font's cmap subtables.
#include <charconv>

#include "engine/fonts/CorvaneGlyphNames.h"
#include "engine/fonts/CorvaneTrueTypeRasterizer.h"

namespace engine {

namespace {

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

bool ParseNumber(std::string_view text, int base, uint32_t& value) {
  if (text.empty()) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  return ec == std::errc() && end == text.data() + text.size();
}

// The glyph of the first code of a subtable equal to Code; 0 when absent.
int32_t GlyphOfCode(const TPDFTTEncodingRecord& e, uint32_t code) {
  for (size_t i = 0; i < e.Codes.size(); ++i)
    if (e.Codes[i] == code) return e.GlyphIds[i];
  return 0;
}

}  // namespace

int32_t TPDFTrueTypeRasterizer2::GlyphIndexOfKey(std::string_view Key) const {
  const TPDFTTEncodingRecord* unicode = Parser.Encoding(Parser.FindEncoding(3, 1));
  const bool hasNames = !Parser.GlyphNames.empty();
  int32_t g = 0;
  uint32_t number = 0;
  if (StartsWith(Key, "U+") && Key.size() == 6 && ParseNumber(Key.substr(2), 16, number)) {
    if (unicode) {
      g = GlyphOfCode(*unicode, number);
    } else if (hasNames) {
      std::string name;
      UnicodeToGlyphName(number, name);
      g = std::max(Parser.GlyphIndexOfName(name), 0);
    }
  }
  if (g == 0 && StartsWith(Key, "PS:") && hasNames) g = std::max(Parser.GlyphIndexOfName(Key.substr(3)), 0);
  if (g == 0 && StartsWith(Key, "GID:") && ParseNumber(Key.substr(4), 10, number) && number <= INT32_MAX)
    g = static_cast<int32_t>(number);
  if (g == 0 && Symbolic) {
    // Symbolic fonts map the character code in one byte, often in the
    // 0xF000 page: the last code whose low byte is the key's number.
    uint32_t n = 0;
    if (Key.size() > 4 && ParseNumber(Key.substr(4), 10, n) && n <= 0xFF) {
      for (const auto& [platform, encoding] : {std::pair<uint16_t, uint16_t>{3, 0}, {1, 0}, {3, 1}}) {
        if (g != 0) break;
        const TPDFTTEncodingRecord* e = Parser.Encoding(Parser.FindEncoding(platform, encoding));
        if (!e) continue;
        for (size_t i = e->Codes.size(); i-- > 0;)
          if ((e->Codes[i] & 0xFF) == n) {
            g = e->GlyphIds[i];
            break;
          }
      }
    }
  }
  if (g == 0 && unicode) {
    const char32_t u = GlyphNameToUnicode(Key);
    if (u != 0 && u <= 0xFFFF) g = GlyphOfCode(*unicode, u);
  }
  if (g == 0) {
    // A name the Latin table lacks goes on to the next step rather than
    // taking the glyph of code 0.
    const TPDFTTEncodingRecord* mac = Parser.Encoding(Parser.FindEncoding(1, 0));
    const TLatinGlyph* latin = mac && mac->Codes.size() == 256 ? FindLatinGlyph(Key) : nullptr;
    if (latin && latin->MacRoman >= 0 && latin->MacRoman <= 255) g = GlyphOfCode(*mac, static_cast<uint32_t>(latin->MacRoman));
  }
  if (g == 0 && hasNames) g = std::max(Parser.GlyphIndexOfName(Key), 0);
  return g;
}

}  // namespace engine
