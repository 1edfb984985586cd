// Loads hostile bytes as a code map in the resource format and looks codes up
// in it; splits them into codes by each predefined CMap; reads them as glyph
// names and base font names. The first byte chooses the CMap name and the
// font flags.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>
#include <memory>

#include "engine/fonts/CorvaneCMap.h"
#include "engine/fonts/CorvaneGlyphNames.h"
#include "engine/fonts/CorvaneStandardFonts.h"
#include "engine/fonts/fuzz/FontFuzz.h"

namespace cmap_fuzz {

// Base font names are matched against no installed family: the target is
// the name handling, not the system's font list.
struct NoFamilies : engine::TFontFamilySource {
  std::vector<std::string> Families(int32_t) override { return {}; }
};

inline int RunInput(const uint8_t* bytes, size_t size) {
  static const bool sourceSet = [] {
    engine::SetFontFamilySource(std::make_shared<NoFamilies>());
    return true;
  }();
  (void)sourceSet;
  uint8_t mode = 0;
  std::string rest;
  if (!fontfuzz::SplitInput(bytes, size, mode, rest)) return 0;

  plat::TMemoryStream stream;
  stream.SetBytes(rest);
  engine::TCorvaneCMap map;
  map.LoadFromStream(stream);
  engine::TVRXByteArray value;
  for (uint32_t length = 0; length <= 4; ++length)
    for (uint32_t code : {0u, 0x20u, 0x41u, 0x8140u, 0xFFFFFFFFu}) {
      map.Lookup(length, code);
      map.LookupText(length, code);
      map.LookupBytes(length, code, value);
    }
  map.AddMapping(2, 0x20, {0, 0x20});

  static constexpr const char* kNames[] = {"90ms-RKSJ-H", "90msp-RKSJ-H", "GBK-EUC-H", "Identity-H", "Other"};
  const char* name = kNames[mode % 5];
  engine::TCorvaneCodeList codes;
  engine::PredefinedBytesToCodes(name, rest, codes);
  for (size_t i = 0; i < codes.size() && i < 64; ++i)
    engine::PredefinedCodeToUnicode(name, (mode & 8) ? "Adobe-Japan1-6" : "Adobe-Identity-0", codes[i]);

  engine::GlyphNameToCodePoints(rest);
  engine::SystemFontForBaseFont(rest, mode);
  engine::CJKStyleOf(rest);
  return 0;
}

}  // namespace cmap_fuzz

#ifndef CMAP_FUZZ_NO_ENTRY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return cmap_fuzz::RunInput(data, size); }
#endif
