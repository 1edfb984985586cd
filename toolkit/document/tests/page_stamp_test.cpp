// Stamps placed on a page: the rectangle turn, the appearance content and
// stream, the transparency graphics state and the annotation's Rect.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "PDFont.h"
#include "PDPage.h"
#include "PDPageStamp.h"
#include "model_fixture.h"
#include "znCstPDFDoc.h"
#include "platform/PlatFontMetrics.h"
#include "platform/PlatFonts.h"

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
  // The border inside the box; the text at the font's own size.
  EXPECT_EQ(c.rfind("/QZGS7 gs\r\n1 1 1 rg 0 0 120 40 re f 0 0 0 RG 4 w 2 2 116 36 re S /Tx BMC q 0 0 118 38 re W n "
                    "BT /QZFnt1 12 Tf 1.0000 0.0000 0.0000 rg ",
                    0),
            0u)
      << c;
  // Centred by the width given: (120 - 50) / 2; baseline 12 x 3 / 20 + (40 - 12) / 2.
  EXPECT_NE(c.find("35 15.8 Td (A \\(b\\) \\\\c) Tj ET Q EMC"), std::string::npos) << c;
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
    // The page's stamp fonts are written as a save brings it up to date.
    Doc.GetRoot()->GetPage(1)->Update();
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

// A stamp's text in scripts its face lacks: the face draws what it holds in
// its simple font, the rest comes from a face that holds it, in a
// composite Identity-H font whose program keeps only the glyphs drawn and
// whose ToUnicode map reads the text back. The pieces follow one another.
TEST(PageStampTest, TextOutsideTheCodePageGoesIntoACompositeFontOfAFaceThatHasIt) {
  if (plat::FamilyForCharacter(plat::TFont(), U'\uD655').empty()) GTEST_SKIP() << "no font shows Hangul";
  TznAdvPDStamp s;
  s.FieldName = "Gepr\xC3\xBC" "ft \xED\x99\x95\xEC\x9D\xB8";
  s.Font.SetName("DejaVu Sans");
  s.Font.SetSize(12);
  s.Rect = {100, 50, 300, 90};
  Placed p("", s);
  auto* n = DictionaryOf(DictionaryOf(p.Annot->GetValue("AP"))->GetValue("N"));
  auto* fonts = DictionaryOf(DictionaryOf(n->GetValue("Resources"))->GetValue("Font"));
  ASSERT_NE(fonts, nullptr);
  ASSERT_EQ(fonts->GetCount(), 2);
  TznPDDictionary* simple = DictionaryOf(fonts->GetValueByIndex(0));
  TznPDDictionary* composite = DictionaryOf(fonts->GetValueByIndex(1));
  ASSERT_NE(simple, nullptr);
  ASSERT_NE(composite, nullptr);
  EXPECT_NE(static_cast<TznPDName*>(simple->GetValue("Subtype"))->GetValue(), "Type0");
  EXPECT_EQ(static_cast<TznPDName*>(composite->GetValue("Subtype"))->GetValue(), "Type0");
  EXPECT_EQ(static_cast<TznPDName*>(composite->GetValue("Encoding"))->GetValue(), "Identity-H");
  const std::string base = static_cast<TznPDName*>(composite->GetValue("BaseFont"))->GetValue();
  EXPECT_EQ(base.find('+'), 6u) << base;
  EXPECT_NE(composite->GetValue("ToUnicode"), nullptr);
  // The program holds two glyphs' outlines of a face of tens of thousands.
  auto* cid = DictionaryOf(static_cast<TznPDArray*>(composite->GetValue("DescendantFonts"))->GetItem(0));
  auto* descriptor = DictionaryOf(cid->GetValue("FontDescriptor"));
  double length = 0;
  NumberValue(DictionaryOf(descriptor->GetValue("FontFile2"))->GetValue("Length1"), length);
  EXPECT_GT(length, 0);
  EXPECT_LT(length, 1 << 20);
  // One line: the code page's text (its kerned pair "ft" drawn closer, as
  // shaped), then the Hangul's two glyph codes in the second font.
  TznPDBaseObject* stream = DictionaryOf(p.Annot->GetValue("AP"))->GetValue("N");
  ASSERT_TRUE(stream && stream->IsStream());
  const std::string content = StreamBytes(static_cast<TznPDStream*>(stream));
  const std::string second = fonts->GetKey(1);
  EXPECT_NE(content.find("[(Gepr\xFC" "f) 1"), std::string::npos) << content;
  EXPECT_NE(content.find("(t )] TJ /" + second + " 12 Tf <"), std::string::npos) << content;

  // In a face of those scripts, its blanks and Latin letters go with them
  // into the one composite font: the face is not embedded whole besides.
  s.Font.SetName(plat::FamilyForCharacter(plat::TFont(), U'\uD655'));
  s.FieldName = "\xED\x99\x95\xEC\x9D\xB8 OK";
  Placed own("", s);
  auto* ownFonts = DictionaryOf(
      DictionaryOf(DictionaryOf(DictionaryOf(own.Annot->GetValue("AP"))->GetValue("N"))->GetValue("Resources"))
          ->GetValue("Font"));
  ASSERT_NE(ownFonts, nullptr);
  ASSERT_EQ(ownFonts->GetCount(), 1);
  EXPECT_EQ(static_cast<TznPDName*>(DictionaryOf(ownFonts->GetValueByIndex(0))->GetValue("Subtype"))->GetValue(),
            "Type0");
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

namespace {

TEST(PageFieldTest, TextFieldWithTheFormsBookkeeping) {
  plat::TMemoryStream source;
  source.SetBytes(model_test::OnePagePdf());
  TznPDFDocument doc;
  ASSERT_TRUE(doc.LoadFromStream(&source));
  TznPlacedTextField f;
  f.FieldName = "name";
  f.Value = "Jo (x)";
  f.Font.SetSize(12);
  f.Rect = {100, 120, 300, 100};  // top-down: 20 high
  TznPDDictionary* d = AddTextField(*doc.GetRoot(), *doc.GetRoot()->GetPage(1), f);

  TznPDDictionary* catalog = doc.GetRoot()->GetCatalog()->GetDictionary();
  ASSERT_TRUE(catalog->GetRawValue("AcroForm")->IsIndirectRef());
  TznPDDictionary* form = DictionaryOf(catalog->GetValue("AcroForm"));
  auto* fields = static_cast<TznPDArray*>(form->GetValue("Fields"));
  ASSERT_NE(fields, nullptr);
  EXPECT_EQ(fields->GetCount(), 1);
  EXPECT_EQ(DictionaryOf(fields->GetItem(0)), d);
  auto* need = form->GetValue("NeedAppearances");
  ASSERT_NE(need, nullptr);
  auto* drFonts = DictionaryOf(DictionaryOf(form->GetValue("DR"))->GetValue("Font"));
  ASSERT_NE(drFonts, nullptr);
  EXPECT_EQ(drFonts->GetCount(), 1);
  auto* annots = static_cast<TznPDArray*>(doc.GetRoot()->GetPage(1)->GetDictionary()->GetValue("Annots"));
  ASSERT_NE(annots, nullptr);
  EXPECT_EQ(annots->GetCount(), 1);

  auto* da = static_cast<TznPDString*>(d->GetValue("DA"));
  ASSERT_NE(da, nullptr);
  EXPECT_NE(da->GetValue().find(" 9 Tf 0.0000 0.0000 0.0000 rg"), std::string::npos) << da->GetValue();
  double rect[4];
  auto* ra = static_cast<TznPDArray*>(d->GetValue("Rect"));
  for (int i = 0; i < 4; ++i) NumberValue(ra->GetItem(i), rect[i]);
  EXPECT_EQ(rect[0], 100);
  EXPECT_EQ(rect[1], 672);
  EXPECT_EQ(rect[2], 300);
  EXPECT_EQ(rect[3], 692);
  auto* n = DictionaryOf(DictionaryOf(d->GetValue("AP"))->GetValue("N"));
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->GetValue("Type"), nullptr);

  // Content of a single-line field 20 high at size 12; the value escaped.
  const std::string c = BuildTextContent(f, 200, 20, "F1", "Jo (x)", 1);
  EXPECT_NE(c.find("re W n BT /F1 9 Tf 0.0000 0.0000 0.0000 rg 2 5.8 Td (Jo \\(x\\)) Tj ET Q EMC"), std::string::npos)
      << c;

  // A second field joins the same form.
  f.FieldName = "other";
  AddTextField(*doc.GetRoot(), *doc.GetRoot()->GetPage(1), f);
  EXPECT_EQ(fields->GetCount(), 2);
  EXPECT_EQ(annots->GetCount(), 2);

  // The file passes qpdf's check.
  const std::string name = std::string(::testing::TempDir()) + "/text-field-" + std::to_string(::getpid()) + ".pdf";
  doc.SaveToFile(name);
  if (std::system("qpdf --version >/dev/null 2>&1") == 0)
    EXPECT_EQ(std::system(("qpdf --check '" + name + "' >/dev/null 2>&1").c_str()), 0);
  std::remove(name.c_str());
}

}  // namespace

namespace {

// The font dictionary an appearance names first.
TznPDDictionary* AppearanceFont(TznPDDictionary* Annot) {
  auto* n = DictionaryOf(DictionaryOf(Annot->GetValue("AP"))->GetValue("N"));
  auto* fonts = DictionaryOf(DictionaryOf(n->GetValue("Resources"))->GetValue("Font"));
  return fonts && fonts->GetCount() > 0 ? DictionaryOf(fonts->GetValueByIndex(0)) : nullptr;
}

size_t Count(const std::string& Text, const std::string& Part) {
  size_t n = 0;
  for (size_t at = Text.find(Part); at != std::string::npos; at = Text.find(Part, at + 1)) ++n;
  return n;
}

}  // namespace

TEST(PageStampTest, TheStampsOfAPageShareOneSubsetFontPerFace) {
  plat::TFont face;
  face.Name = "DejaVu Sans";
  const std::string whole = plat::GetFontProgram(face, 64u << 20);
  if (whole.empty()) GTEST_SKIP() << "DejaVu Sans is to be installed";
  plat::TMemoryStream source;
  source.SetBytes(model_test::OnePagePdf());
  TznPDFDocument doc;
  ASSERT_TRUE(doc.LoadFromStream(&source));
  TznPDPage& page = *doc.GetRoot()->GetPage(1);
  std::vector<TznPDDictionary*> annots;
  double top = 50;
  // Twelve stamps of one face: one simple font; an Arabic one adds the
  // face's composite font, shared the same way.
  for (int i = 0; i < 12; ++i) {
    TznAdvPDStamp s;
    s.FieldName = i == 11 ? "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7" : "Approved " + std::to_string(i);
    s.Font.SetName("DejaVu Sans");
    s.Font.SetSize(12);
    s.Rect = {100, top, 300, top + 30};
    top += 40;
    annots.push_back(AddStampAnnotation(*doc.GetRoot(), page, s));
  }
  page.Update();
  TznPDDictionary* simple = AppearanceFont(annots[0]);
  ASSERT_NE(simple, nullptr);
  for (int i = 1; i < 11; ++i) EXPECT_EQ(AppearanceFont(annots[static_cast<size_t>(i)]), simple) << i;
  TznPDDictionary* composite = AppearanceFont(annots[11]);
  ASSERT_NE(composite, nullptr);
  EXPECT_NE(composite, simple);
  // A subset of the glyphs drawn: named so, and a small part of the face.
  const std::string base = static_cast<TznPDName*>(simple->GetValue("BaseFont"))->GetValue();
  EXPECT_EQ(base.find('+'), 6u) << base;
  double length = 0;
  NumberValue(DictionaryOf(DictionaryOf(simple->GetValue("FontDescriptor"))->GetValue("FontFile2"))->GetValue("Length1"),
              length);
  EXPECT_GT(length, 0);
  EXPECT_LT(length, whole.size() / 4.0);
  // Saved, the file holds the two font programs once each.
  plat::TMemoryStream out;
  doc.SaveToStream(&out);
  plat::TMemoryStream check;
  check.SetBytes(out.Bytes());
  TznPDFDocument again;
  ASSERT_TRUE(again.LoadFromStream(&check));
  const std::string bytes = out.Bytes();
  EXPECT_EQ(Count(bytes, "/FontFile2"), 2u);
}
