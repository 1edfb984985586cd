#include "PDEncoding.h"

#include "engine/fonts/CorvaneGlyphNames.h"
#include "resources/CorvaneToolkitFontData.h"

namespace toolkit {

namespace {

TznEncodingArray FromEngine(int32_t Kind) {
  engine::TGlyphNames names;
  engine::BuildEncodingGlyphNames(Kind, names);
  TznEncodingArray out;
  for (size_t i = 0; i < 256; ++i) out[i] = names[i] == ".notdef" ? std::string() : names[i];
  return out;
}

std::array<TznEncodingArray, 7> BuildTables() {
  std::array<TznEncodingArray, 7> t;
  t[etStandard] = FromEngine(engine::kStandardEncoding);
  t[etMacRoman] = FromEngine(engine::kMacRomanEncoding);
  // The Mac's signs and Greek letters, which the Latin set does not carry.
  for (const engine::TCodeName& extra : engine::kMacRomanExtraNames) t[etMacRoman][extra.Code] = extra.Name;
  t[etWinAnsi] = FromEngine(engine::kWinAnsiEncoding);
  t[etPDFDoc] = FromEngine(engine::kPDFDocEncoding);
  t[etMacExpert] = FromEngine(engine::kMacExpertEncoding);
  t[etSymbol] = FromEngine(engine::kSymbolEncoding);
  // The Euro sign came to the Symbol font later; its built-in encoding
  // leaves code 160 empty.
  t[etSymbol][160].clear();
  for (size_t i = 0; i < 256; ++i) t[etZapfDingbats][i] = engine::kZapfDingbatsEncoding[i];
  return t;
}

}  // namespace

const TznEncodingArray& GetEncodingTable(int32_t Table) {
  static const std::array<TznEncodingArray, 7> tables = BuildTables();
  return Table >= 0 && Table < 7 ? tables[static_cast<size_t>(Table)] : tables[etStandard];
}

}  // namespace toolkit
