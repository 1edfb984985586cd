// Formatted text written on pages: tags change the type, segments follow
// on one line, and a text that is no tag is drawn as it stands.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "PDContentStream.h"
#include "PDFont.h"
#include "PDPage.h"
#include "PDResource.h"
#include "model_fixture.h"
#include "platform/PlatSystem.h"
#include "znCstPDFDoc.h"

namespace {

using namespace toolkit;

struct Written {
  plat::TMemoryStream Source;
  TznPDFDocument Doc;
  explicit Written(int Pages = 1) {
    std::map<int, std::string> objs;
    objs[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    std::string kids;
    for (int i = 0; i < Pages; ++i) {
      objs[3 + i] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>";
      kids += std::to_string(3 + i) + " 0 R ";
    }
    objs[2] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(Pages) + " >>";
    Source.SetBytes(model_test::BuildPdf(objs));
    EXPECT_TRUE(Doc.LoadFromStream(&Source));
  }
  // Every content stream of the page, in order.
  std::string Content(int Page) {
    std::string out;
    TznPDContents* c = Doc.GetRoot()->GetPage(Page)->GetContents();
    for (int32_t i = 0; i < c->GetCount(); ++i) out += StreamBytes(c->GetStream(i)->GetStream()) + "\n";
    return out;
  }
};

std::vector<double> TextPositions(const std::string& Content) {
  std::vector<double> xs;
  static const std::regex td(R"(([0-9.]+) [0-9.]+ Td)");
  for (auto it = std::sregex_iterator(Content.begin(), Content.end(), td); it != std::sregex_iterator(); ++it)
    xs.push_back(std::stod((*it)[1]));
  return xs;
}

TEST(TextOutputTest, TagsChangeTheTypeAndSegmentsFollowOnOneLine) {
  plat::SeedOutputRandom(11);
  Written w;
  w.Doc.MeasurementUnit = muPoints;
  w.Doc.TextOutOnPages(u"<b>bold</B> plain", "1", 72, 72);
  EXPECT_EQ(w.Doc.MeasurementUnit, muPoints);
  const std::string c = w.Doc.GetRoot()->GetPage(1) ? w.Content(1) : "";
  const size_t bold = c.find("(bold) Tj"), plain = c.find("( plain) Tj");
  ASSERT_NE(bold, std::string::npos) << c;
  ASSERT_NE(plain, std::string::npos) << c;
  // A bold and a regular font.
  auto* fonts = w.Doc.GetRoot()->GetPage(1)->GetResources();
  EXPECT_GE(fonts->GetFontCount(), 2);
  const std::vector<double> xs = TextPositions(c);
  ASSERT_GE(xs.size(), 2u) << c;
  EXPECT_GT(xs.back(), xs.front() + 20) << c;  // the plain part starts after "bold"
  plat::UnseedOutputRandom();
}

TEST(TextOutputTest, NoTagsAndStrayTags) {
  plat::SeedOutputRandom(12);
  Written w(2);
  w.Doc.TextOutOnAllPages(u"a < b</FONT>", 10, 10);
  for (int p = 1; p <= 2; ++p) {
    const std::string c = w.Content(p);
    EXPECT_NE(c.find("(a < b) Tj"), std::string::npos) << c;
    EXPECT_NE(c.find(" 12 Tf"), std::string::npos) << c;  // the base font is still in place
  }
  plat::UnseedOutputRandom();
}

TEST(TextOutputTest, FontAttributesAndABadSize) {
  plat::SeedOutputRandom(13);
  Written w;
  w.Doc.MeasurementUnit = muMM;
  w.Doc.TextOutOnPages(u"<FONT SIZE=20 COLOR=\"red\">big</FONT><font size=x color=#00FF00>same</font>", "1", 10, 10);
  EXPECT_EQ(w.Doc.MeasurementUnit, muMM);
  const std::string c = w.Content(1);
  EXPECT_NE(c.find(" 20 Tf"), std::string::npos) << c;
  EXPECT_NE(c.find("1.0000 0.0000 0.0000 rg"), std::string::npos) << c;
  // The size that is no number keeps the size the text had (12).
  const size_t same = c.find("(same) Tj");
  ASSERT_NE(same, std::string::npos);
  EXPECT_NE(c.rfind(" 12 Tf", same), std::string::npos) << c;
  plat::UnseedOutputRandom();
}

}  // namespace
