#include "platform/PlatFontRuns.h"

#include <unicode/uchar.h>

namespace plat {
namespace {

bool IsControl(char32_t C) { return C < 0x20 || (C >= 0x7F && C < 0xA0); }

// Characters that show nothing of their own (joiners, zero-width spaces,
// variation selectors, direction marks): no font needs to hold them.
bool IsIgnorable(char32_t C) {
  return C <= 0x10FFFF && u_hasBinaryProperty(static_cast<UChar32>(C), UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
}

bool IsKana(char32_t C) { return (C >= 0x3040 && C <= 0x30FF) || (C >= 0x31F0 && C <= 0x31FF) || (C >= 0xFF66 && C <= 0xFF9F); }
bool IsHangul(char32_t C) {
  return (C >= 0x1100 && C <= 0x11FF) || (C >= 0x3130 && C <= 0x318F) || (C >= 0xA960 && C <= 0xA97F) ||
         (C >= 0xAC00 && C <= 0xD7FF);
}
// Ideographs, their radicals, punctuation and full-width forms: shared by
// Chinese, Japanese and Korean, whose fonts draw them differently.
bool IsIdeographic(char32_t C) {
  return (C >= 0x2E80 && C <= 0x2FDF) || (C >= 0x3000 && C <= 0x303F) || (C >= 0x3190 && C <= 0x31EF) ||
         (C >= 0x3200 && C <= 0x9FFF) || (C >= 0xF900 && C <= 0xFAFF) || (C >= 0xFE30 && C <= 0xFE4F) ||
         (C >= 0xFF00 && C <= 0xFFEF) || (C >= 0x20000 && C <= 0x3FFFF);
}

// The font a character the chosen face lacks is looked for with: kana in a
// Japanese font, Hangul in a Korean one, and ideographs in the language the
// text shows them in (Japanese beside kana, Korean beside Hangul, else
// Chinese), as a reader of that text expects their shapes; any other
// character as the font asks.
TFont StandInRequest(const TFont& Font, char32_t C, bool Kana, bool Hangul) {
  TFont f = Font;
  if (IsKana(C) || (IsIdeographic(C) && Kana)) f.Charset = SHIFTJIS_CHARSET;
  else if (IsHangul(C) || (IsIdeographic(C) && Hangul)) f.Charset = HANGEUL_CHARSET;
  else if (IsIdeographic(C)) f.Charset = GB2312_CHARSET;
  return f;
}

}  // namespace

char32_t CodePointAt(std::u16string_view Text, size_t I, size_t& Units) {
  const char16_t c = Text[I];
  if (c >= 0xD800 && c < 0xDC00 && I + 1 < Text.size() && Text[I + 1] >= 0xDC00 && Text[I + 1] < 0xE000) {
    Units = 2;
    return 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (Text[I + 1] - 0xDC00);
  }
  Units = 1;
  return c;
}

TFont RunFont(const TFont& Font, const std::string& Family) {
  if (Family.empty()) return Font;
  TFont f = Font;
  f.Name = Family;
  return f;
}

std::vector<TFontRun> FontRuns(const TFont& Font, std::u16string_view Text) {
  std::vector<TFontRun> runs;
  bool kana = false, hangul = false;
  for (char16_t c : Text) {
    kana = kana || IsKana(c);
    hangul = hangul || IsHangul(c);
  }
  for (size_t i = 0; i < Text.size();) {
    size_t units = 1;
    const char32_t c = CodePointAt(Text, i, units);
    // Line breaks and characters that show nothing stay with the run they
    // stand in.
    std::string family = !runs.empty() && (IsControl(c) || IsIgnorable(c)) ? runs.back().Family : std::string();
    if (!IsControl(c) && !IsIgnorable(c) && !FontHasCharacter(Font, c)) {
      const std::string* previous = runs.empty() ? nullptr : &runs.back().Family;
      if (previous && !previous->empty() && FontHasCharacter(RunFont(Font, *previous), c)) family = *previous;
      else family = FamilyForCharacter(StandInRequest(Font, c, kana, hangul), c);
    }
    if (!runs.empty() && runs.back().Family == family) runs.back().Length += units;
    else runs.push_back({i, units, std::move(family)});
    i += units;
  }
  return runs;
}

std::u32string MissingCharacters(const TFont& Font, std::u16string_view Text) {
  std::u32string missing;
  for (size_t i = 0; i < Text.size();) {
    size_t units = 1;
    const char32_t c = CodePointAt(Text, i, units);
    i += units;
    if (IsControl(c) || IsIgnorable(c) || missing.find(c) != std::u32string::npos) continue;
    if (!FontHasCharacter(Font, c) && FamilyForCharacter(Font, c).empty()) missing.push_back(c);
  }
  return missing;
}

}  // namespace plat
