/*
 * Answers two questions about a Windows character set through fontconfig: which installed families
 * cover its language, and which single family suits it best. Both translate the number to a
 * language tag first and hold one process-wide mutex while they use fontconfig. When nothing is
 * found the result is empty.
 */
#include "PlatFontList.h"

#include <fontconfig/fontconfig.h>

#include <mutex>
#include <string_view>

namespace plat {
namespace {

// The fontconfig language that stands for a Windows character set; nullptr
// for "any".
const char* LanguageOf(int32_t charset) {
  switch (charset) {
    case 0: return "en";       // ANSI
    case 128: return "ja";     // Shift-JIS
    case 129: return "ko";     // Hangul
    case 134: return "zh-cn";  // GB2312
    case 136: return "zh-tw";  // Big5
    case 161: return "el";     // Greek
    case 162: return "tr";     // Turkish
    case 177: return "he";     // Hebrew
    case 178: return "ar";     // Arabic
    case 204: return "ru";     // Russian
    case 222: return "th";     // Thai
    case 238: return "cs";     // East European
    // For an unlisted number the family list is not filtered by language, while LanguageFamilyName
    // gives an empty name.
    default: return nullptr;
  }
}

std::mutex& ListMutex() {
  // Created on first use, which C++ makes thread-safe, so callers do not depend on the order of
  // static initialisation.
  static std::mutex m;
  return m;
}

}  // namespace

std::vector<std::string> InstalledFontFamilyNames(int32_t Charset) {
  std::vector<std::string> names;
  std::lock_guard<std::mutex> lock(ListMutex());
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return names;
  if (const char* lang = LanguageOf(Charset)) {
    FcLangSet* langs = FcLangSetCreate();
    FcLangSetAdd(langs, reinterpret_cast<const FcChar8*>(lang));
    FcPatternAddLangSet(pattern, FC_LANG, langs);
    // The pattern holds its own copy of the set, so this one is released here.
    FcLangSetDestroy(langs);
  }
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
  FcFontSet* fonts = objects ? FcFontList(nullptr, pattern, objects) : nullptr;
  if (fonts) {
    for (int i = 0; i < fonts->nfont; ++i) {
      FcChar8* family = nullptr;
      // Takes only the first name of a family that has several. The text belongs to the font set
      // and is copied before that is destroyed; nothing here sorts or removes repeats.
      if (FcPatternGetString(fonts->fonts[i], FC_FAMILY, 0, &family) == FcResultMatch && family && *family)
        names.emplace_back(reinterpret_cast<const char*>(family));
    }
    FcFontSetDestroy(fonts);
  }
  if (objects) FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  return names;
}

std::string LanguageFamilyName(int32_t Charset, bool Serif) {
  const char* lang = LanguageOf(Charset);
  // Character set 0 has a language but is turned away too, so Latin text gets no special family.
  if (!lang || Charset == 0) return {};
  std::lock_guard<std::mutex> lock(ListMutex());
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return {};
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(Serif ? "serif" : "sans-serif"));
  FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>(lang));
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  // Expands the generic name into the configured families; this and the defaults must be applied
  // before sorting.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  // FcFalse keeps fonts that add no new characters to those before them, as one of these may be
  // the match.
  FcFontSet* sorted = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result);
  // Text in these languages mixes in Latin letters and digits: a font that
  // holds them is taken before one made for the ideographs alone.
  auto holdsLatin = [](FcPattern* font) {
    FcCharSet* chars = nullptr;
    if (FcPatternGetCharSet(font, FC_CHARSET, 0, &chars) != FcResultMatch) return false;
    // The ends of the three ranges stand for all digits and letters.
    for (FcChar32 c : {U'0', U'9', U'A', U'Z', U'a', U'z'})
      if (!FcCharSetHasChar(chars, c)) return false;
    return true;
  };
  // The best-ranked font with Latin wins, even behind one without it; the first font without Latin
  // is kept only as a fallback.
  std::string chosen, withoutLatin;
  for (int i = 0; sorted && i < sorted->nfont && chosen.empty(); ++i) {
    FcPattern* font = sorted->fonts[i];
    FcChar8* format = nullptr;
    FcChar8* family = nullptr;
    FcLangSet* langs = nullptr;
    if (FcPatternGetString(font, FC_FONTFORMAT, 0, &format) != FcResultMatch ||
        FcPatternGetString(font, FC_FAMILY, 0, &family) != FcResultMatch || !family || !*family ||
        FcPatternGetLangSet(font, FC_LANG, 0, &langs) != FcResultMatch)
      continue;
    const std::string_view f(reinterpret_cast<const char*>(format));
    // Only an exact match counts: a font that has zh-tw but not zh-cn differs in territory and is
    // passed over for zh-cn.
    if ((f != "TrueType" && f != "CFF") || FcLangSetHasLang(langs, reinterpret_cast<const FcChar8*>(lang)) != FcLangEqual)
      continue;
    if (holdsLatin(font))
      chosen = reinterpret_cast<const char*>(family);
    else if (withoutLatin.empty())
      withoutLatin = reinterpret_cast<const char*>(family);
  }
  if (chosen.empty()) chosen = withoutLatin;
  if (sorted) FcFontSetDestroy(sorted);
  FcPatternDestroy(pattern);
  return chosen;
}

}  // namespace plat
