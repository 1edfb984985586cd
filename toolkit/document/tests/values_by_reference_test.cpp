// Values a file gives by indirect reference: every value the model reads
// (page boxes, Rotate, resources, fonts' widths, encodings and matrices,
// functions) reads as the object the references lead to, through one
// reference or two; a reference to no object, or a loop of them, reads as
// the entry being absent. Each case is a file written twice, once with every
// value direct and once by reference, which must read, take a watermark and
// take a stamp alike.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "PDColorSpace.h"
#include "PDContentStream.h"
#include "PDFont.h"
#include "PDPage.h"
#include "PDPageStamp.h"
#include "PDResource.h"
#include "model_fixture.h"
#include "platform/PlatSystem.h"
#include "znCstPDFDoc.h"

namespace {

using namespace toolkit;

// Builds one of the twins: V gives a value in place, or as an object
// reached through Hops references; Missing and Loop give a whole entry
// that the direct twin leaves out.
class Twin {
 public:
  explicit Twin(bool ByRef) : ByRef(ByRef) {}

  std::string V(const std::string& Text, int Hops = 1) {
    if (!ByRef) return Text;
    int target = Next++;
    Objects[target] = Text;
    for (int i = 1; i < Hops; ++i) {
      Objects[Next] = Ref(target);
      target = Next++;
    }
    return Ref(target);
  }
  // A reference to a number no object has (the table lists it as free).
  std::string Missing(const std::string& Key) { return ByRef ? "/" + Key + " 19 0 R" : ""; }
  // Two objects whose values name each other.
  std::string Loop(const std::string& Key) {
    if (!ByRef) return "";
    const int a = Next++, b = Next++;
    Objects[a] = Ref(b);
    Objects[b] = Ref(a);
    return "/" + Key + " " + Ref(a);
  }

  std::string File() {
    Objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    Objects[2] = "<< /Type /Pages /Kids [" + V("3 0 R") + " 4 0 R] /Count 2 /MediaBox " + V("[0 0 " + V("612", 2) +
                 " 792]") + " >>";
    Objects[3] = "<< /Type /Page /Parent 2 0 R /CropBox " + V("[10 20 " + V("602") + " 782]") + " /Rotate " +
                 V("90", 2) + " /Resources " +
                 V("<< /Font " + V("<< /F1 10 0 R /F2 11 0 R /F3 12 0 R >>") +
                   " /ColorSpace << /CS1 [/Separation /Spot /DeviceRGB " + V("13 0 R") + "] >> >>") +
                 " /Contents 5 0 R >>";
    Objects[4] = "<< /Type /Page /Parent 2 0 R /Resources << >> /Contents 5 0 R " + Missing("Rotate") + " " +
                 Loop("CropBox") + " >>";
    Objects[5] = model_test::StreamObject("", "0 0 1 RG 100 100 m 400 600 l S");
    // A simple font: FirstChar, Widths and its items, Differences and the
    // descriptor's values.
    Objects[10] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar " + V("65", 2) +
                  " /LastChar 67 /Widths " + V("[" + V("500") + " 600 " + V("700", 2) + "]") +
                  " /Encoding << /Differences " + V("[65 " + V("/bullet") + "]") + " >> /FontDescriptor " +
                  V("<< /Type /FontDescriptor /FontName /Helvetica /Flags " + V("32") + " /FontBBox " +
                    V("[-166 -225 1000 931]") + " >>") +
                  " >>";
    // A Type 3 font: its widths scale by its FontMatrix.
    Objects[11] = "<< /Type /Font /Subtype /Type3 /FontMatrix " + V("[" + V("0.01", 2) + " 0 0 0.01 0 0]") +
                  " /FontBBox [0 0 100 100] /FirstChar 65 /LastChar 65 /Widths [50] /CharProcs << >> "
                  "/Encoding << /Differences [65 /a] >> >>";
    // A composite font whose W gives widths by reference ("3 3 21 0 R"); its
    // DW names no object, so the default width holds.
    Objects[12] = "<< /Type /Font /Subtype /Type0 /BaseFont /Face /Encoding /Identity-H /DescendantFonts [" +
                  V("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Face /CIDSystemInfo " +
                    V("<< /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>") + " /W " +
                    V("[3 3 " + V("600") + " 5 [" + V("700", 2) + " 800]]") + " " + Missing("DW") + " >>") +
                  "] >>";
    // The spot colour's tint transform: Domain, C0, C1 and N by reference.
    Objects[13] = "<< /FunctionType 2 /Domain " + V("[0 1]") + " /C0 [" + V("0") + " 0 0] /C1 " +
                  V("[1 " + V("0.5", 2) + " 0]") + " /N " + V("1") + " >>";
    return model_test::BuildPdf(Objects);
  }

 private:
  static std::string Ref(int N) { return std::to_string(N) + " 0 R"; }
  bool ByRef;
  int Next = 20;
  std::map<int, std::string> Objects;
};

std::string TwinFile(bool ByRef) { return Twin(ByRef).File(); }

struct Loaded {
  plat::TMemoryStream Source;
  TznPDFDocument Doc;
  explicit Loaded(const std::string& Bytes) {
    Source.SetBytes(Bytes);
    EXPECT_TRUE(Doc.LoadFromStream(&Source));
  }
  TznPDPage* Page(int N) { return Doc.GetRoot()->GetPage(N); }
};

// What the model reads of a twin, as text, so the two twins compare whole.
std::string Readings(Loaded& l) {
  std::string out;
  auto add = [&](const std::string& Name, double V) { out += Name + "=" + std::to_string(V) + "\n"; };
  for (int n = 1; n <= 2; ++n) {
    TznPDPage* p = l.Page(n);
    const std::string page = "page" + std::to_string(n);
    add(page + ".width", p->GetWidth());
    add(page + ".height", p->GetHeight());
    add(page + ".rotate", p->GetRotate());
    add(page + ".crop", p->GetCropBox() != nullptr);
    add(page + ".media.right", p->GetMediaBox() ? p->GetMediaBox()->GetRight() : -1);
  }
  TznPDResource* r = l.Page(1)->GetResources();
  TznPDFont* f1 = r->GetFont("F1");
  TznPDFont* f2 = r->GetFont("F2");
  TznPDFont* f3 = r->GetFont("F3");
  if (!f1 || !f2 || !f3) return out + "fonts missing\n";
  for (int c : {65, 66, 67}) add("F1.width." + std::to_string(c), f1->GetCodeWidth(c));
  out += "F1.glyph.65=" + f1->GetCharInfo("A", 1).GlyphName + "\n";
  add("F2.width.65", f2->GetCodeWidth(65));
  for (int cid : {3, 5, 6, 7}) add("F3.width." + std::to_string(cid), f3->GetCodeWidth(cid));
  TznPDColorSpace* cs = r->GetColorSpace("CS1");
  std::array<int32_t, 3> rgb{-1, -1, -1};
  TznColorValues tint{};
  tint[0] = 65536;
  if (cs) cs->ToRGB(tint, rgb);
  for (int i = 0; i < 3; ++i) add("CS1.rgb." + std::to_string(i), rgb[static_cast<size_t>(i)]);
  return out;
}

TEST(ValuesByReference, ReadAsTheirObjects) {
  Loaded direct(TwinFile(false));
  Loaded byRef(TwinFile(true));
  const std::string expected = Readings(direct);
  EXPECT_EQ(Readings(byRef), expected);
  // And what they read is what the values say: the crop box of page 1, its
  // quarter turn, the inherited media box; page 2 without Rotate or
  // CropBox (a reference to no object, a loop).
  EXPECT_NE(expected.find("page1.width=592.000000\npage1.height=762.000000\npage1.rotate=90.000000"),
            std::string::npos)
      << expected;
  EXPECT_NE(expected.find("page2.width=612.000000\npage2.height=792.000000\npage2.rotate=0.000000\npage2.crop=0.000000"),
            std::string::npos)
      << expected;
  for (const char* line : {"F1.width.65=0.500000", "F1.width.67=0.700000", "F1.glyph.65=bullet",
                           "F2.width.65=0.500000", "F3.width.3=0.600000", "F3.width.5=0.700000",
                           "F3.width.6=0.800000", "F3.width.7=1.000000", "CS1.rgb.0=65536",
                           "CS1.rgb.1=32768", "CS1.rgb.2=0"})
    EXPECT_NE(expected.find(line), std::string::npos) << line << "\n" << expected;
}

TEST(ValuesByReference, WatermarkAndStampAsWithDirectValues) {
  std::vector<std::string> marks, rects;
  for (bool byRef : {false, true}) {
    SCOPED_TRACE(byRef ? "by reference" : "direct");
    plat::SeedOutputRandom(129);
    Loaded l(TwinFile(byRef));
    TznTextWatermarkTemplate t;
    t.Text = u"DRAFT";
    t.Font.SetName("Helvetica");
    t.Font.SetSize(24);
    t.HorzAlign = t.VertAlign = 1;
    ASSERT_EQ(l.Doc.InsertWatermark(&t, ""), 2);
    std::string mark;
    for (int n = 1; n <= 2; ++n) mark += StreamBytes(l.Page(n)->GetCurrentStream()->GetStream()) + "|";
    marks.push_back(mark);

    std::string rect;
    for (int n = 1; n <= 2; ++n) {
      TznAdvPDStamp s;
      s.FieldName = "Seen";
      s.Rect = {100, 50, 300, 90};
      TznPDDictionary* annot = AddStampAnnotation(*l.Doc.GetRoot(), *l.Page(n), s);
      ASSERT_NE(annot, nullptr);
      auto* a = static_cast<TznPDArray*>(annot->GetValue("Rect"));
      for (int32_t i = 0; a && i < a->GetCount(); ++i) {
        double v = 0;
        NumberValue(a->GetItem(i), v);
        rect += std::to_string(v) + " ";
      }
      rect += "|";
    }
    rects.push_back(rect);

    // Saved and read again, the file reads as the direct one.
    const std::string saved = [&] {
      plat::TMemoryStream out;
      l.Doc.SaveToStream(&out);
      return std::string(out.Memory(), static_cast<size_t>(out.Size()));
    }();
    Loaded again(saved);
    ASSERT_EQ(again.Doc.GetPageCount(), 2);
    EXPECT_EQ(again.Page(1)->GetRotate(), 90);
    EXPECT_DOUBLE_EQ(again.Page(1)->GetWidth(), 592);
    EXPECT_DOUBLE_EQ(again.Page(2)->GetHeight(), 792);
    EXPECT_EQ(again.Page(2)->GetCropBox(), nullptr);
  }
  EXPECT_EQ(marks[1], marks[0]);
  EXPECT_EQ(rects[1], rects[0]);
  // The crop box's origin moves the stamp of page 1; page 2 has none.
  EXPECT_NE(marks[0].find("Tj"), std::string::npos) << marks[0];
}

TEST(ValuesByReference, APageNamedThroughReferencesIsOnePage) {
  // The tree names page 3 through object 5, an annotation names it
  // directly: one page, found by either number.
  Loaded l(model_test::BuildPdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                 {2, "<< /Type /Pages /Kids [5 0 R 3 0 R] /Count 2 /MediaBox [0 0 612 792] >>"},
                                 {3, "<< /Type /Page /Parent 2 0 R >>"},
                                 {5, "3 0 R"}}));
  ASSERT_EQ(l.Doc.GetPageCount(), 2);
  EXPECT_NE(l.Page(1)->GetDictionary(), l.Page(2)->GetDictionary()) << "the second listing is a copy";
  EXPECT_EQ(l.Doc.GetRoot()->GetPageByRef(5), l.Page(1));
  EXPECT_EQ(l.Doc.GetRoot()->GetPageByRef(3), l.Page(1));
}

}  // namespace
