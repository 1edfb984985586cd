// The families of the fonts installed on the system, by Windows character set,
// read through fontconfig.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plat {

// The family names (the first name of each font, UTF-8) of the installed
// fonts that cover the language of a Windows character set (128 Japanese,
// 134 simplified Chinese, ...); 1 (the default set) and unknown sets give
// every family. Names come in fontconfig's order and may repeat.
std::vector<std::string> InstalledFontFamilyNames(int32_t Charset);

// The family (its first name) of the first installed TrueType or OpenType
// font, in the system's order of matches for the generic serif or
// sans-serif face in the language of a Windows character set, that covers
// that language and holds the Latin letters and digits; without such a
// font, the first that covers the language. Empty when the set names no
// language or no such font covers it.
std::string LanguageFamilyName(int32_t Charset, bool Serif);

}  // namespace plat
