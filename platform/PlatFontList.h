// The families of the fonts installed on the system, by Windows character set,
// read through fontconfig.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plat {

// Windows character-set numbers that callers pass.
enum : int32_t {
  ANSI_CHARSET = 0,
  DEFAULT_CHARSET = 1,
  SYMBOL_CHARSET = 2,
  SHIFTJIS_CHARSET = 128,
  HANGUL_CHARSET = 129,
  GB2312_CHARSET = 134,
  CHINESEBIG5_CHARSET = 136,
  GREEK_CHARSET = 161,
  TURKISH_CHARSET = 162,
  HEBREW_CHARSET = 177,
  ARABIC_CHARSET = 178,
  RUSSIAN_CHARSET = 204,
  THAI_CHARSET = 222,
  EASTEUROPE_CHARSET = 238,
};

// The family names (the first name of each font, UTF-8) of the installed
// fonts that cover the character set's language; DEFAULT_CHARSET and unknown
// sets give every family. Names come in fontconfig's order and may repeat.
std::vector<std::string> InstalledFontFamilyNames(int32_t Charset);

}  // namespace plat
