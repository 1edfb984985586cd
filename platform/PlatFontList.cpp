#include "PlatFontList.h"

#include <fontconfig/fontconfig.h>

#include <mutex>

namespace plat {
namespace {

// The fontconfig language that stands for a character set; nullptr for "any".
const char* LanguageOf(int32_t charset) {
  switch (charset) {
    case ANSI_CHARSET: return "en";
    case SHIFTJIS_CHARSET: return "ja";
    case HANGUL_CHARSET: return "ko";
    case GB2312_CHARSET: return "zh-cn";
    case CHINESEBIG5_CHARSET: return "zh-tw";
    case GREEK_CHARSET: return "el";
    case TURKISH_CHARSET: return "tr";
    case HEBREW_CHARSET: return "he";
    case ARABIC_CHARSET: return "ar";
    case RUSSIAN_CHARSET: return "ru";
    case THAI_CHARSET: return "th";
    case EASTEUROPE_CHARSET: return "cs";
    default: return nullptr;
  }
}

std::mutex& ListMutex() {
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
    FcLangSetDestroy(langs);
  }
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
  FcFontSet* fonts = objects ? FcFontList(nullptr, pattern, objects) : nullptr;
  if (fonts) {
    for (int i = 0; i < fonts->nfont; ++i) {
      FcChar8* family = nullptr;
      if (FcPatternGetString(fonts->fonts[i], FC_FAMILY, 0, &family) == FcResultMatch && family && *family)
        names.emplace_back(reinterpret_cast<const char*>(family));
    }
    FcFontSetDestroy(fonts);
  }
  if (objects) FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  return names;
}

}  // namespace plat
