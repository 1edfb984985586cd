// The shipped language files: each parses, all hold the same ids, and the
// escapes that keep edge blanks and line breaks come through.
#include <gtest/gtest.h>

#include <set>

#include "VoUtilsUnit.h"

namespace {

std::set<int32_t> IdsOf(const std::string& Code) {
  const std::string path = std::string(CORVANE_APP_DATA) + "/NLS/" + Code + "/" + Code + "_Quillon.nls";
  EXPECT_TRUE(app::LoadNLSFile(path)) << path;
  std::set<int32_t> ids;
  for (const auto& e : app::LanguageTable) {
    EXPECT_GE(e->Id, 0) << Code << ": a line that is not id=text";
    EXPECT_FALSE(e->Text.empty()) << Code << " " << e->Id;
    EXPECT_TRUE(ids.insert(e->Id).second) << Code << " repeats " << e->Id;
  }
  return ids;
}

TEST(LanguageFiles, SameIdsInEveryLanguage) {
  const std::set<int32_t> en = IdsOf("EN");
  EXPECT_EQ(IdsOf("DE"), en);
  EXPECT_EQ(IdsOf("FR"), en);
  for (int32_t id : {3, 50, 54, 70, 73, 90, 100, 108, 1000, 1009, 2002, 2008, 2100, 2121, 2141, 2181, 2501})
    EXPECT_TRUE(en.count(id)) << id;
  app::ClearNLSTexts();
}

TEST(LanguageFiles, EscapesAndEncoding) {
  IdsOf("EN");
  EXPECT_EQ(app::GetNLSText(54, ""), "Page ");
  EXPECT_EQ(app::GetNLSText(2108, ""), "Please enter a page range\r\n(1,3-5,7,9-)");
  IdsOf("DE");
  EXPECT_EQ(app::GetNLSText(107, ""), "Schlie\xDF" "en");  // Windows-1252 after UTF-8 decoding
  IdsOf("FR");
  EXPECT_EQ(app::GetNLSText(71, ""), "Oui");
  app::ClearNLSTexts();
}

}  // namespace
