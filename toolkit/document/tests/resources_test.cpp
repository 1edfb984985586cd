// Resource dictionaries: lazy categories, lookups by name, generated names,
// external objects and Update.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "PDColorSpace.h"
#include "PDFont.h"
#include "PDGState.h"
#include "PDResource.h"
#include "PDXObject.h"
#include "model_fixture.h"
#include "platform/PlatSystem.h"

using namespace toolkit;
using model_test::Model;

namespace {

struct SeededOutput {
  explicit SeededOutput(uint64_t Seed) { plat::SeedOutputRandom(Seed); }
  ~SeededOutput() { plat::UnseedOutputRandom(); }
};

std::string ResourcePdf(const std::string& Resources) {
  return model_test::OnePagePdf(
      {{4, Resources},
       {5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
       {6, "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /Length 1 >>\nstream\nx\nendstream"},
       {7, "<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] /Length 0 >>\nstream\n\nendstream"},
       {8, "<< /Subtype /PS /Length 0 >>\nstream\n\nendstream"},
       {9, "<< /Subtype /Ps /Length 0 >>\nstream\n\nendstream"},
       {10, "<< /Length 0 >>\nstream\n\nendstream"}});
}

}  // namespace

TEST(ModelResources, GenerateNameHasPrefixAndIsRepeatableWhenSeeded) {
  Model m(ResourcePdf("<< >>"));
  TznPDResource res(m.Doc.get(), m.Dict(4), nullptr);
  const char* prefixes[] = {"QZGS", "QZCS", "QZPtrn", "QZShd", "QZXbj", "QZFnt", "QZProS", "QZProp"};
  for (int kind = 0; kind < 8; ++kind) {
    const std::string name = res.GenerateName(kind);
    EXPECT_TRUE(std::regex_match(name, std::regex(std::string(prefixes[kind]) + "(0|[1-9][0-9]{0,9})"))) << name;
  }
  EXPECT_EQ(res.GenerateName(8), "");
  EXPECT_EQ(res.GenerateName(-1), "");
  std::string first, second;
  {
    SeededOutput seed(42);
    first = res.GenerateName(5) + res.GenerateName(5);
  }
  {
    SeededOutput seed(42);
    second = res.GenerateName(5) + res.GenerateName(5);
  }
  EXPECT_EQ(first, second);
}

TEST(ModelResources, GenerateNameSkipsNamesTheDictionaryHas) {
  std::string taken;
  {
    SeededOutput seed(7);
    Model probe(ResourcePdf("<< >>"));
    TznPDResource res(probe.Doc.get(), probe.Dict(4), nullptr);
    taken = res.GenerateName(5);
  }
  // The same draw is taken by an entry of the Font category: the next one
  // is given.
  Model m(ResourcePdf("<< /Font << /" + taken + " 5 0 R >> >>"));
  TznPDResource res(m.Doc.get(), m.Dict(4), nullptr);
  SeededOutput seed(7);
  const std::string name = res.GenerateName(5);
  EXPECT_NE(name, taken);
  EXPECT_EQ(name.rfind("QZFnt", 0), 0u);
}

TEST(ModelResources, FontsLoadLazilyAndAddedFontsAreFound) {
  Model none(ResourcePdf("<< >>"));
  TznPDResource empty(none.Doc.get(), none.Dict(4), nullptr);
  EXPECT_EQ(empty.GetFont("F1"), nullptr);
  EXPECT_EQ(empty.GetFontCount(), 0);
  auto font = TznPDFont::CreateFromDictionary(none.Doc.get(), &empty, none.Obj(5), "F9");
  TznPDFont* f = font.get();
  empty.AddFont(std::move(font));
  EXPECT_EQ(empty.GetFontCount(), 1);
  EXPECT_EQ(empty.GetFont("F9"), f);
  EXPECT_EQ(empty.GetFont("f9"), nullptr);

  Model m(ResourcePdf("<< /Font << /F1 5 0 R /F2 5 0 R /Bad 42 >> >>"));
  TznPDResource res(m.Doc.get(), m.Dict(4), nullptr);
  EXPECT_EQ(res.GetFontCount(), 2);  // the entry that is no font is left out
  ASSERT_NE(res.GetFont("F2"), nullptr);
  EXPECT_EQ(res.GetFont("F2")->GetResourceName(), "F2");
}

// Fonts are made from the dictionary one name at a time: a lookup, a name
// drawn, an added font, and the whole list each see the dictionary as it is.
TEST(ModelResources, FontsAreMadeByNameAndTheListKeepsItsOrder) {
  std::string entries;
  for (int i = 1; i <= 2000; ++i) entries += "/F" + std::to_string(i) + " 5 0 R ";
  Model m(ResourcePdf("<< /Font << " + entries + "/Bad 42 >> >>"));
  TznPDResource res(m.Doc.get(), m.Dict(4), nullptr);
  ASSERT_NE(res.GetFont("F1999"), nullptr);
  EXPECT_EQ(res.GetFont("F1999")->GetResourceName(), "F1999");
  EXPECT_EQ(res.GetFont("F1999"), res.GetFont("F1999")) << "made once";
  EXPECT_EQ(res.GetFont("Bad"), nullptr);
  EXPECT_EQ(res.GetFont("F2001"), nullptr);
  // A font added under a name of the dictionary does not hide its entry.
  auto added = TznPDFont::CreateFromDictionary(m.Doc.get(), &res, m.Obj(5), "F2");
  TznPDFont* f2 = added.get();
  res.AddFont(std::move(added));
  auto other = TznPDFont::CreateFromDictionary(m.Doc.get(), &res, m.Obj(5), "QZFnt1");
  TznPDFont* q = other.get();
  res.AddFont(std::move(other));
  EXPECT_NE(res.GetFont("F2"), f2);
  EXPECT_EQ(res.GetFont("QZFnt1"), q);
  // A name drawn is in neither the dictionary nor the fonts added.
  {
    SeededOutput seed(11);
    const std::string drawn = res.GenerateName(5);
    EXPECT_EQ(res.GetFont(drawn), nullptr) << drawn;
  }
  // The list: the dictionary's fonts in order (an entry that is no font
  // left out), then those added.
  ASSERT_EQ(res.GetFontCount(), 2002);
  EXPECT_EQ(res.GetFontAt(0)->GetResourceName(), "F1");
  EXPECT_EQ(res.GetFontAt(1998), res.GetFont("F1999"));
  EXPECT_EQ(res.GetFontAt(2000), f2);
  EXPECT_EQ(res.GetFontAt(2001), q);
  EXPECT_EQ(res.GetFontAt(2002), nullptr);
  // One more added after the list was asked for joins its end.
  auto last = TznPDFont::CreateFromDictionary(m.Doc.get(), &res, m.Obj(5), "QZFnt2");
  TznPDFont* l = last.get();
  res.AddFont(std::move(last));
  EXPECT_EQ(res.GetFontCount(), 2003);
  EXPECT_EQ(res.GetFontAt(2002), l);
}

TEST(ModelResources, UpdateDropsFontsAndColourSpacesAndReadsThemAgain) {
  Model m(ResourcePdf("<< /Font << /F1 5 0 R >> /ColorSpace << /CS0 /DeviceGray >> "
                      "/ExtGState << /GS0 << /CA 0.5 >> >> >>"));
  TznPDResource res(m.Doc.get(), m.Dict(4), nullptr);
  TznPDFont* before = res.GetFont("F1");
  ASSERT_NE(before, nullptr);
  ASSERT_NE(res.GetColorSpace("CS0"), nullptr);
  TznPDGState* state = res.GetGState("GS0");
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->GetStrokeAlpha(), 0.5L);
  res.Update();
  // Fonts are rebuilt from the dictionary; graphics states stay loaded.
  TznPDFont* after = res.GetFont("F1");
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(after->GetDictionary(), m.Dict(5));
  EXPECT_EQ(res.GetGState("GS0"), state);
  EXPECT_EQ(res.GetColorSpace("CS0")->GetMode(), cmDeviceGray);
}

TEST(ModelResources, ExternalObjectsBySubtype) {
  Model m(ResourcePdf("<< /XObject << /Im1 6 0 R /Fm1 7 0 R /P1 8 0 R /P2 9 0 R /N1 10 0 R >> >>"));
  TznPDResource res(m.Doc.get(), m.Dict(4), nullptr);
  struct Case {
    const char* name;
    int kind;  // -1: none
  };
  for (const Case& c : {Case{"Im1", 0}, Case{"Fm1", 1}, Case{"P1", 2}, Case{"P2", -1}, Case{"N1", -1},
                        Case{"im1", -1}}) {
    TznPDXObject* x = res.GetXObject(c.name);
    if (c.kind < 0) {
      EXPECT_EQ(x, nullptr) << c.name;
      continue;
    }
    ASSERT_NE(x, nullptr) << c.name;
    EXPECT_EQ(static_cast<int>(x->GetKind()), c.kind);
    EXPECT_EQ(x->GetName(), c.name);
    EXPECT_EQ(x->Query1() + x->Query2() + x->Query3(), 0);
  }
  EXPECT_EQ(res.GetXObject("Im1")->GetObject(), m.Obj(6));
  EXPECT_EQ(res.GetXObject("P1")->GetDictionary(), nullptr);  // PostScript keeps nothing
}

TEST(ModelResources, ColourSpaceAddedFirstDoesNotHideTheDictionary) {
  Model m(ResourcePdf("<< /ColorSpace << /CS0 /DeviceCMYK >> >>"));
  TznPDResource res(m.Doc.get(), m.Dict(4), nullptr);
  res.AddColorSpace(CreateColorSpace(m.Doc.get(), nullptr, "Mine"));
  ASSERT_NE(res.GetColorSpace("CS0"), nullptr);
  EXPECT_EQ(res.GetColorSpace("CS0")->GetMode(), cmDeviceCMYK);
  EXPECT_NE(res.GetColorSpace("Mine"), nullptr);

  // A category that is no dictionary gives none; added spaces are still found.
  Model bad(ResourcePdf("<< /ColorSpace /DeviceRGB >>"));
  TznPDResource other(bad.Doc.get(), bad.Dict(4), nullptr);
  EXPECT_EQ(other.GetColorSpace("DeviceRGB"), nullptr);
  other.AddColorSpace(CreateColorSpace(bad.Doc.get(), nullptr, "Mine"));
  EXPECT_NE(other.GetColorSpace("Mine"), nullptr);
}
