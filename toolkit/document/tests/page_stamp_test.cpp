// Stamps placed on a page: the rectangle turn, the appearance content and
// stream, the transparency graphics state and the annotation's Rect.
#include <gtest/gtest.h>

#include <string>

#include "PDPage.h"
#include "PDPageStamp.h"
#include "model_fixture.h"
#include "znCstPDFDoc.h"

namespace {

using namespace toolkit;

TEST(PageStampTest, RotateRectTurnsAboutTheLowerLeftCorner) {
  const TznRectD r{10, 20, 50, 140};  // 40 wide, 120 high
  struct Case {
    int32_t Rotation;
    TznRectD Expected;
  } cases[] = {{0, {10, 20, 50, 140}}, {1, {10, -20, 130, 20}}, {2, {-30, -100, 10, 20}}, {3, {-110, 20, 10, 60}}};
  for (const Case& c : cases) {
    TznRectD out;
    RotateRect(r, c.Rotation, out);
    EXPECT_EQ(out.Left, c.Expected.Left) << c.Rotation;
    EXPECT_EQ(out.Bottom, c.Expected.Bottom) << c.Rotation;
    EXPECT_EQ(out.Right, c.Expected.Right) << c.Rotation;
    EXPECT_EQ(out.Top, c.Expected.Top) << c.Rotation;
  }
}

TEST(PageStampTest, ContentDrawsBackgroundBorderAndEscapedText) {
  TznAdvPDStamp s;
  s.BorderWidth = 4;
  s.Font.SetSize(12);
  s.Font.SetColor(0x0000FF);
  const std::string c = BuildStampContent(s, 120, 40, "QZFnt1", "A (b) \\c", 50, "QZGS7", 1);
  EXPECT_EQ(c.rfind("/QZGS7 gs\r\n1 1 1 rg 0 0 120 40 re f 0 0 0 RG 4 w 0.5 0.5 119 39 re S /Tx BMC q 0 0 118 38 re W n "
                    "BT /QZFnt1 9 Tf 1.0000 0.0000 0.0000 rg ",
                    0),
            0u)
      << c;
  // Centred by the width given: (120 - 50) / 2; baseline 9 x 3 / 20 + (40 - 9) / 2.
  EXPECT_NE(c.find("35 16.85 Td (A \\(b\\) \\\\c) Tj ET Q EMC"), std::string::npos) << c;
  const std::string top = BuildStampContent(s, 120, 40, "F", "x", 5, "", 0);
  EXPECT_EQ(top.find("gs"), std::string::npos);
  EXPECT_NE(top.find(" 2 26 Td (x) Tj"), std::string::npos) << top;
}

struct Placed {
  plat::TMemoryStream Source;
  TznPDFDocument Doc;
  TznPDDictionary* Annot = nullptr;
  Placed(const std::string& PageExtra, TznAdvPDStamp& Stamp) {
    Source.SetBytes(model_test::OnePagePdf({}, PageExtra));
    EXPECT_TRUE(Doc.LoadFromStream(&Source));
    Annot = AddStampAnnotation(*Doc.GetRoot(), *Doc.GetRoot()->GetPage(1), Stamp);
  }
  std::vector<double> Numbers(TznPDDictionary* D, std::string_view Key) {
    std::vector<double> out;
    auto* a = static_cast<TznPDArray*>(D->GetValue(Key));
    for (int32_t i = 0; a && i < a->GetCount(); ++i) {
      double v = 0;
      NumberValue(a->GetItem(i), v);
      out.push_back(v);
    }
    return out;
  }
};

TEST(PageStampTest, AnnotationRectIsNormalisedFromTheVisibleBox) {
  TznAdvPDStamp s;
  s.FieldName = "Draft (1)";
  s.Rect = {100, 50, 300, 90};
  {
    Placed p("", s);  // MediaBox [0 0 612 792]
    EXPECT_EQ(p.Numbers(p.Annot, "Rect"), (std::vector<double>{100, 702, 300, 742}));
    EXPECT_EQ(p.Doc.GetRoot()->GetCatalog()->GetDictionary()->GetValue("AcroForm"), nullptr);
    auto* annots = static_cast<TznPDArray*>(p.Doc.GetRoot()->GetPage(1)->GetDictionary()->GetValue("Annots"));
    ASSERT_NE(annots, nullptr);
    EXPECT_EQ(annots->GetCount(), 1);
    auto* m = static_cast<TznPDString*>(p.Annot->GetValue("M"));
    ASSERT_NE(m, nullptr);
    const std::string date = m->GetValue();
    EXPECT_EQ(date.rfind("D:", 0), 0u);
    EXPECT_TRUE(date.size() == 17 || date.size() == 23) << date;  // Z, or +HH'mm'
    EXPECT_TRUE(date[16] == 'Z' || date[16] == '+' || date[16] == '-') << date;
  }
  {
    Placed p("/CropBox [30 40 530 740]", s);
    EXPECT_EQ(p.Numbers(p.Annot, "Rect"), (std::vector<double>{130, 650, 330, 690}));
  }
}

TEST(PageStampTest, AppearanceStreamAndTransparency) {
  TznAdvPDStamp s;
  s.FieldName = "OK";
  s.Rect = {0, 0, 40, 120};
  s.Rotation = 1;
  s.Transparency = 30;
  Placed p("", s);
  auto* ap = DictionaryOf(p.Annot->GetValue("AP"));
  ASSERT_NE(ap, nullptr);
  auto* n = DictionaryOf(ap->GetValue("N"));
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(p.Numbers(n, "BBox"), (std::vector<double>{0, 0, 120, 40}));
  EXPECT_EQ(p.Numbers(n, "Matrix"), (std::vector<double>{0, 1, -1, 0, 40, 0}));
  auto* res = DictionaryOf(n->GetValue("Resources"));
  ASSERT_NE(res, nullptr);
  auto* gsList = DictionaryOf(res->GetValue("ExtGState"));
  ASSERT_NE(gsList, nullptr);
  auto* gs = DictionaryOf(gsList->GetValueByIndex(0));
  ASSERT_NE(gs, nullptr);
  double ca = -1, CA = -1;
  NumberValue(gs->GetValue("ca"), ca);
  NumberValue(gs->GetValue("CA"), CA);
  EXPECT_DOUBLE_EQ(ca, 0.7);
  EXPECT_DOUBLE_EQ(CA, 0.7);
  EXPECT_NE(res->GetValue("Font"), nullptr);

  s.Transparency = 100;
  Placed full("", s);
  auto* n2 = DictionaryOf(DictionaryOf(full.Annot->GetValue("AP"))->GetValue("N"));
  auto* gs2 = DictionaryOf(DictionaryOf(DictionaryOf(n2->GetValue("Resources"))->GetValue("ExtGState"))->GetValueByIndex(0));
  NumberValue(gs2->GetValue("ca"), ca);
  EXPECT_EQ(ca, 0);

  s.Transparency = 0;
  Placed opaque("", s);
  auto* n3 = DictionaryOf(DictionaryOf(opaque.Annot->GetValue("AP"))->GetValue("N"));
  EXPECT_EQ(DictionaryOf(n3->GetValue("Resources"))->GetValue("ExtGState"), nullptr);
}

TEST(PageStampTest, BlankPagesAndComponentStamps) {
  // Without any document the built-in one is made at the size asked for.
  TznPDFDocument fresh;
  fresh.MeasurementUnit = muPoints;
  fresh.InsertBlankPage(1, 300, 400);
  ASSERT_EQ(fresh.GetPageCount(), 1);
  EXPECT_EQ(fresh.GetRoot()->GetPage(1)->GetWidth(), 300);
  EXPECT_EQ(fresh.GetRoot()->GetPage(1)->GetHeight(), 400);
  fresh.InsertBlankPage(2, 96, 96);
  fresh.InsertBlankPage(1, 10, 20);
  ASSERT_EQ(fresh.GetPageCount(), 3);
  EXPECT_EQ(fresh.GetRoot()->GetPage(1)->GetWidth(), 10);
  EXPECT_EQ(fresh.GetRoot()->GetPage(3)->GetWidth(), 96);

  // The component's stamp is given in pixels and placed in points.
  TznAdvPDFStamp stamp;
  stamp.SetRect(0, 0, 96, 96);
  stamp.ApplyMeasurementUnit(muPixels);
  EXPECT_EQ(stamp.GetRect().Right, 72);
  EXPECT_EQ(stamp.GetRect().Top, 72);
}

}  // namespace
