// Fonts read from font dictionaries: simple fonts (standard names, widths,
// encodings, descriptors) and composite fonts (W, DW, CMaps), and the output
// path's choices for standard and missing faces.
#include <gtest/gtest.h>

#include <cmath>

#include "FontProcessor.h"
#include "PD8bitFont.h"
#include "PDCIDFont.h"
#include "PDResource.h"
#include "model_fixture.h"
#include "platform/PlatExceptions.h"
#include "platform/PlatFonts.h"

using namespace toolkit;
using model_test::Model;

namespace {

// Fonts 10.. from dictionary bodies; 5 is an embedded program stream.
Model FontModel(const std::map<int, std::string>& Fonts) {
  // The map is copied so that object 5 can be added. An entry 5 from the caller would be replaced,
  // so tests must number their own objects differently.
  std::map<int, std::string> objects = Fonts;
  objects[5] = "<< /Length 4 >>\nstream\nfont\nendstream";
  return Model(model_test::OnePagePdf(objects));
}

// A font that cannot be read comes back as null, so a test that expects one has to check before
// using it. The number also becomes the resource name, F10 for object 10.
std::unique_ptr<TznPDFont> Read(Model& m, int Num) {
  return TznPDFont::CreateFromDictionary(m.Doc.get(), nullptr, m.Obj(Num), "F" + std::to_string(Num));
}

}  // namespace

TEST(ModelFontsRead, SimpleFontKindsAndStandardNames) {
  Model m = FontModel({
      {10, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
      {11, "<< /Type /Font /Subtype /TrueType /BaseFont /Arial,Bold >>"},
      {12, "<< /Type /Font /Subtype /Type3 /FontMatrix [0.01 0 0 0.01 0 0] /FirstChar 65 /LastChar 65 "
           "/Widths [50] >>"},
      {13, "<< /Type /Font /BaseFont /Helvetica >>"},
      {14, "<< /Type /Font /Subtype /MMType1 /BaseFont /Foo >>"},
      {15, "<< /Type /Font /Subtype /OpenType /BaseFont /Foo >>"},
  });
  auto helvetica = Read(m, 10);
  ASSERT_NE(helvetica, nullptr);
  EXPECT_EQ(helvetica->GetKind(), fkType1);
  EXPECT_EQ(helvetica->GetBaseFont(), "Arial");  // the first map row
  EXPECT_DOUBLE_EQ(helvetica->GetAscent(), 0.718);
  // Widths are in text space units: Helvetica's 556 thousandths for the letter a read as 0.556.
  EXPECT_DOUBLE_EQ(helvetica->GetCodeWidth('a'), 0.556);
  const auto info = helvetica->GetCharInfo("a", 1);
  EXPECT_TRUE(info.OK);
  EXPECT_EQ(info.GlyphName, "a");
  EXPECT_EQ(info.Value, 'a');

  auto bold = Read(m, 11);
  EXPECT_EQ(bold->GetKind(), fkTrueType);
  // The style after the comma in Arial,Bold is part of the standard name, so the widths are found
  // although the dictionary has no Widths array.
  EXPECT_DOUBLE_EQ(bold->GetCodeWidth('W'), 0.944);
  // A standard face without a program keeps its own (Standard) encoding.
  EXPECT_EQ(static_cast<TznPD8bitFont&>(*bold).GetGlyphNames()[0x27], "quoteright");

  auto type3 = Read(m, 12);
  EXPECT_EQ(type3->GetKind(), fkType3);
  // The width 50 is multiplied by the matrix entry 0.01, not divided by 1000 as for the other
  // kinds.
  EXPECT_DOUBLE_EQ(type3->GetCodeWidth(65), 0.5);  // scaled by the font matrix
  EXPECT_EQ(Read(m, 13), nullptr);                 // no Subtype
  EXPECT_EQ(Read(m, 14)->GetKind(), fkType1);
  // An unknown Subtype still gives a usable object of the kind fkOther, whereas a missing one
  // gives no font at all.
  EXPECT_EQ(Read(m, 15)->GetKind(), fkOther);
}

TEST(ModelFontsRead, WidthsEncodingsAndDescriptors) {
  Model m = FontModel({
      {10, "<< /Subtype /Type1 /BaseFont /Foo /FirstChar 32 /LastChar 40 /Widths [500 500 500] >>"},
      {11, "<< /Subtype /Type1 /BaseFont /Foo /FirstChar 32 /LastChar 40 /Widths [500 600] >>"},
      {12, "<< /Subtype /Type1 /BaseFont /Foo /Encoding << /BaseEncoding /MacRomanEncoding "
           "/Differences [65 /a /b 300 /c] >> >>"},
      {13, "<< /Subtype /TrueType /BaseFont /ABCDEF+Face /FontDescriptor 20 0 R >>"},
      {14, "<< /Subtype /TrueType /BaseFont /Face /FontDescriptor 20 0 R >>"},
      {15, "<< /Subtype /Type1 /BaseFont /Foo /FontDescriptor << /Flags 262178 /FontName /Foo-BoldItalic "
           "/Descent 200 /Ascent 800 /MissingWidth 250.5 /FontBBox [0 -200 1000 800] >> >>"},
      {16, "<< /Subtype /Type1 /BaseFont /Foo /FontDescriptor << /Flags 1 /FontFile3 21 0 R >> >>"},
      {20, "<< /Flags 32 /FontFile2 5 0 R /Descent -100 >>"},
      {21, "<< /Subtype /Type1C /Length 0 >>\nstream\n\nendstream"},
  });
  auto fixed = Read(m, 10);
  // The pitch is judged from the widths: object 10 has equal ones, while the 500 and 600 of object
  // 11 make it proportional.
  EXPECT_TRUE(fixed->IsFixedPitch());
  EXPECT_DOUBLE_EQ(fixed->GetCodeWidth(34), 0.5);
  EXPECT_DOUBLE_EQ(fixed->GetCodeWidth(35), 0.0);  // beyond the array: the missing width
  // The dictionary claims LastChar 40, but three widths from code 32 on reach only 32 + 3 - 1 =
  // 34, and the array's length decides.
  EXPECT_EQ(static_cast<TznPD8bitFont&>(*fixed).GetLastChar(), 34);
  EXPECT_FALSE(Read(m, 11)->IsFixedPitch());

  auto diff = Read(m, 12);
  // The number 65 starts a run, so a goes to 65 and b to 66. The 300 that follows is beyond a
  // single byte code, and it must not disturb the names set before it.
  const auto& names = static_cast<TznPD8bitFont&>(*diff).GetGlyphNames();
  EXPECT_EQ(names[65], "a");
  EXPECT_EQ(names[66], "b");
  EXPECT_EQ(names[0xCA], "space");  // MacRoman underneath
  EXPECT_TRUE(static_cast<TznPD8bitFont&>(*diff).HasDifferences());
  // The byte B is code 66, which the differences name b, so the character reported is b and not
  // the one the byte suggests.
  EXPECT_EQ(diff->GetCharInfo("B", 1).Value, 'b');

  auto subset = Read(m, 13);
  // Objects 13 and 14 share one descriptor. The six letters and the plus sign before the name are
  // what make the first one a subset.
  EXPECT_EQ(subset->GetEmbedding(), emSubset);
  EXPECT_DOUBLE_EQ(subset->GetDescent(), -0.1);
  ASSERT_TRUE(subset->GetFontData().has_value());
  EXPECT_EQ(*subset->GetFontData(), "font");
  EXPECT_EQ(Read(m, 14)->GetEmbedding(), emEmbedded);

  auto desc = Read(m, 15);
  // The file gives Descent as a positive 200; it is turned negative, so that a descent lies below
  // the baseline whichever sign was written.
  EXPECT_DOUBLE_EQ(desc->GetDescent(), -0.2);
  EXPECT_DOUBLE_EQ(desc->GetAscent(), 0.8);
  EXPECT_EQ(desc->GetMissingWidth(), 250);  // halves to even
  // The flags 262178 are 262144 + 32 + 2. The 262144 is ForceBold, and the italic bit 64 is not
  // set, so the slant can be known only from the name.
  EXPECT_TRUE(desc->IsBold());               // ForceBold
  EXPECT_TRUE(desc->IsItalic());              // from the FontName
  // The box keeps the file's units of a thousandth, unlike ascent and descent, which are scaled.
  EXPECT_EQ(desc->GetBBox().GetBottom(), -200);
  // Without Widths or standard metrics, a bold italic serif face measures
  // as Times-BoldItalic.
  EXPECT_DOUBLE_EQ(desc->GetCodeWidth('a'), 0.5);

  auto cff = Read(m, 16);
  // The Subtype of the FontFile3 stream overrides the font's own Type1. The program here has no
  // bytes, and its presence alone makes the font count as embedded.
  EXPECT_EQ(cff->GetKind(), fkType1C);
  EXPECT_EQ(cff->GetEmbedding(), emEmbedded);
}

TEST(ModelFontsRead, CompositeFonts) {
  Model m = FontModel({
      {10, "<< /Subtype /Type0 /BaseFont /Face /Encoding /Identity-H /DescendantFonts [11 0 R] /ToUnicode 13 0 R >>"},
      {11, "<< /Subtype /CIDFontType2 /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> "
           "/DW 500 /W [1 [500 600] 10 20 1000 30 [700 /x 800]] /CIDToGIDMap 12 0 R >>"},
      {12, model_test::StreamObject("/Filter /ASCIIHexDecode", "000500060007>")},
      {13, model_test::StreamObject("", "1 beginbfchar <0102> <0041> endbfchar endcmap")},
      {14, "<< /Subtype /Type0 /BaseFont /Face /Encoding /Identity-H >>"},
      {15, "<< /Subtype /Type0 /BaseFont /Face /Encoding /Identity-V /DescendantFonts [16 0 R] >>"},
      {16, "<< /Subtype /CIDFontType0 /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> >>"},
      {17, "<< /Subtype /Type0 /BaseFont /Face /Encoding /NoSuchCMap /DescendantFonts [16 0 R] >>"},
  });
  auto font = Read(m, 10);
  ASSERT_TRUE(font->IsComposite());
  auto& cid = static_cast<TznPDCIDFont&>(*font);
  ASSERT_NE(cid.GetCMap(), nullptr);
  // The kind comes from the descendant font, not from the Type0 dictionary that was read.
  EXPECT_EQ(font->GetKind(), fkCIDFontType2);
  EXPECT_DOUBLE_EQ(cid.GetDW(), 0.5);
  struct Case {
    int32_t code;
    double width;
  };
  // In W, 1 [500 600] covers CIDs 1 and 2, and 10 20 1000 gives one width to the whole range,
  // checked at 15. In the last list the name /x is passed over without using up a CID, so 800
  // belongs to 31. CID 5 is in no entry and takes DW.
  for (const Case& c : {Case{1, 0.5}, Case{2, 0.6}, Case{15, 1.0}, Case{30, 0.7}, Case{31, 0.8}, Case{5, 0.5}})
    EXPECT_DOUBLE_EQ(font->GetCodeWidth(c.code), c.width) << c.code;
  // The length is given because the first byte is zero and would otherwise end the string.
  const auto info = font->GetCharInfo(std::string("\x00\x02", 2), 1);
  EXPECT_TRUE(info.OK);
  EXPECT_EQ(info.Used, 2);
  // The map has two bytes per CID: 0005, 0006 and 0007 for CIDs 0, 1 and 2.
  EXPECT_EQ(info.Value, 7);  // CID 2 through the CIDToGIDMap
  EXPECT_DOUBLE_EQ(info.Width, 0.6);
  // CID 9 would need bytes 18 and 19 of a map that has six, and the lookup throws instead of
  // returning a glyph.
  EXPECT_THROW(font->GetCharInfo(std::string("\x00\x09", 2), 1), plat::EListError);

  auto none = Read(m, 14);
  // Without DescendantFonts the font object is still made, but it has no CMap, so no character can
  // be decoded and widths are zero.
  EXPECT_EQ(static_cast<TznPDCIDFont&>(*none).GetCMap(), nullptr);
  EXPECT_FALSE(none->GetCharInfo("ab", 1).OK);
  EXPECT_EQ(none->GetCodeWidth(1), 0);

  auto vertical = Read(m, 15);
  EXPECT_EQ(vertical->GetKind(), fkCIDFontType0);
  // With no DW in the dictionary the default of 1000 applies, read as 1.0.
  EXPECT_DOUBLE_EQ(static_cast<TznPDCIDFont&>(*vertical).GetDW(), 1.0);
  EXPECT_EQ(vertical->GetCodeWidth(1), 0);  // vertical
  EXPECT_EQ(static_cast<TznPDCIDFont&>(*Read(m, 17)).GetCMap(), nullptr);
}

TEST(ModelFontsOutput, StandardNamesAndMissingFaces) {
  Model m(model_test::OnePagePdf());
  TznFont courier;
  courier.SetName("Courier");
  auto font = TznPD8bitFont::CreateFromFont(m.Doc.get(), courier, nullptr);
  EXPECT_EQ(font->GetBaseFont(), "Courier");
  EXPECT_EQ(font->GetFirstChar(), 32);
  EXPECT_EQ(font->GetLastChar(), 255);
  // Output widths are whole thousandths, whereas GetCodeWidth above returns them scaled to 1.
  EXPECT_EQ(font->GetOutputWidth('a'), 600);
  // The resource name is assigned before the dictionary is built.
  font->SetResourceName("F1");
  font->BuildDictionary();
  TznPDDictionary* dict = font->GetDictionary();
  ASSERT_NE(dict, nullptr);
  EXPECT_TRUE(dict->GetValue("Subtype")->IsNameEqual("Type1"));
  EXPECT_TRUE(dict->GetValue("Encoding")->IsNameEqual("WinAnsiEncoding"));
  // One width for each code from 32 to 255: 255 - 32 + 1 = 224.
  EXPECT_EQ(static_cast<TznPDArray*>(dict->GetValue("Widths"))->GetCount(), 224);
  const int32_t num = dict->GetObjNum();
  font->BuildDictionary();  // once only
  // An unchanged object number shows that the second call did not put another font object into the
  // document.
  EXPECT_EQ(font->GetDictionary()->GetObjNum(), num);

  TznFont seven;
  seven.SetName("Times-Roman");
  seven.SetEncoding(7);
  auto t = TznPD8bitFont::CreateFromFont(m.Doc.get(), seven, nullptr);
  EXPECT_EQ(t->GetEncodingName(), "");

  TznFont missing;
  missing.SetName("No Such Face Anywhere");
  missing.SetStyle(plat::fsBold);
  auto fallback = TznPD8bitFont::CreateFromFont(m.Doc.get(), missing, nullptr);
  // The substitute keeps the bold style that was asked for, and the log notes that the face was
  // not found, so the change does not go unnoticed.
  EXPECT_EQ(fallback->GetBaseFont(), "Helvetica-Bold");
  EXPECT_NE(fallback->GetLog().find("not found"), std::string::npos);
  EXPECT_EQ(fallback->GetOutputWidth('W'), 944);

  TznFont arial;
  arial.SetName("Arial");
  arial.SetStyle(plat::fsItalic);
  auto lower = TznPD8bitFont::CreateFromFont(m.Doc.get(), arial, nullptr);
  // The name depends on the fonts of the machine, so the test asks only that there is one.
  EXPECT_NE(lower->GetBaseFont(), "");
  EXPECT_EQ(lower->CharSpacing("", plat::TFont()), 0);
}

TEST(ModelFontProcessor, MeasuresAnInstalledFace) {
  plat::TFont f;
  f.Name = "Liberation Sans";
  f.Size = 12;
  plat::TInstalledFont installed;
  // The family is compared as well, because a match may name a different face from the one
  // requested, and the widths below hold for this face only.
  if (!plat::MatchInstalledFont(f, installed) || installed.Family != "Liberation Sans")
    GTEST_SKIP() << "Liberation Sans not installed";
  // The start value 99 shows that the constructor itself reports the result; a status left
  // untouched fails the check for fpOK.
  uint8_t status = 99;
  TznFontProcessor p(f, status);
  ASSERT_EQ(status, fpOK);
  EXPECT_EQ(p.GetPostScriptName(), "LiberationSans");
  EXPECT_EQ(p.GetFlags(), 34);  // proportional
  EXPECT_EQ(p.GetWidths()['a'], 556);
  // Each character is rounded to a whole unit before adding: 556 * 12 / 1000 = 6.672 becomes 7, so
  // two letters measure 14. Rounding the sum of 13.344 would give 13.
  const double a = std::nearbyint(556 * 12 / 1000.0), b = std::nearbyint(556 * 12 / 1000.0);
  EXPECT_DOUBLE_EQ(p.TextWidth(u"ab"), a + b);
  EXPECT_EQ(p.TextWidth(u""), 0);
  EXPECT_EQ(p.TextHeight(""), 0);
  EXPECT_FALSE(p.GetProgram().empty());

  plat::TFont mono;
  mono.Name = "Liberation Mono";
  if (plat::MatchInstalledFont(mono, installed) && installed.Family == "Liberation Mono") {
    TznFontProcessor q(mono, status);
    // 35 is the 34 of the proportional face plus the lowest bit, which marks a fixed pitch.
    EXPECT_EQ(q.GetFlags(), 35);  // fixed pitch
  }
}

TEST(ModelFontsRead, ToUnicodeMapsKeptOrDroppedWhenBroken) {
  Model m = FontModel({
      {10, "<< /Subtype /Type1 /BaseFont /Foo /ToUnicode 11 0 R >>"},
      {11, model_test::StreamObject("", "1 beginbfchar <41> <0042> endbfchar")},
      {12, "<< /Subtype /Type1 /BaseFont /Foo /ToUnicode 13 0 R >>"},
      {13, model_test::StreamObject("", "1 beginbfrange <> <41> <0042> endbfrange")},
  });
  auto good = Read(m, 10);
  ASSERT_NE(good->GetToUnicode(), nullptr);
  // The map line <41> <0042> makes code 0x41 read as B, so the result cannot come from the code
  // itself.
  EXPECT_EQ(good->GetToUnicode()->Lookup(0x41), 0x42);
  // A map the parser refuses leaves the font readable, without a map.
  auto broken = Read(m, 12);
  ASSERT_NE(broken, nullptr);
  EXPECT_EQ(broken->GetToUnicode(), nullptr);
  // The empty first code of the range makes the parser refuse the map, and the log has to name
  // ToUnicode as the reason for its absence.
  EXPECT_NE(broken->GetLog().find("ToUnicode"), std::string::npos);
}
