#include "platform/PlatFontRuns.h"

namespace plat {
namespace {

// The code point at I and how many UTF-16 units it takes; a lone
// surrogate stands for itself.
char32_t CodePointAt(std::u16string_view Text, size_t I, size_t& Units) {
  const char16_t c = Text[I];
  if (c >= 0xD800 && c < 0xDC00 && I + 1 < Text.size() && Text[I + 1] >= 0xDC00 && Text[I + 1] < 0xE000) {
    Units = 2;
    return 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (Text[I + 1] - 0xDC00);
  }
  Units = 1;
  return c;
}

bool IsControl(char32_t C) { return C < 0x20 || (C >= 0x7F && C < 0xA0); }

}  // namespace

TFont RunFont(const TFont& Font, const std::string& Family) {
  if (Family.empty()) return Font;
  TFont f = Font;
  f.Name = Family;
  return f;
}

std::vector<TFontRun> FontRuns(const TFont& Font, std::u16string_view Text) {
  std::vector<TFontRun> runs;
  for (size_t i = 0; i < Text.size();) {
    size_t units = 1;
    const char32_t c = CodePointAt(Text, i, units);
    std::string family;
    if (!IsControl(c) && !FontHasCharacter(Font, c)) {
      const std::string* previous = runs.empty() ? nullptr : &runs.back().Family;
      if (previous && !previous->empty() && FontHasCharacter(RunFont(Font, *previous), c)) family = *previous;
      else family = FamilyForCharacter(Font, c);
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
    if (IsControl(c) || missing.find(c) != std::u32string::npos) continue;
    if (!FontHasCharacter(Font, c) && FamilyForCharacter(Font, c).empty()) missing.push_back(c);
  }
  return missing;
}

}  // namespace plat
