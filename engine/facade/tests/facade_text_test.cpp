// The facade's font and text calls: fonts made and selected, entered in the
// resources of the page they draw on, texts drawn in standard, TrueType,
// code-page and CJK fonts, and the written files as other readers see them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <sstream>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/tests/document_fixture.h"
#include "engine/facade/Corvane.h"
#include "engine/core/CorvaneDocument.h"
#include "engine/core/CorvaneObjects.h"
#include "engine/core/CorvanePageTree.h"
#include "engine/core/CorvaneUnicode.h"
#include "engine/writer/CorvaneFont.h"
#include "engine/writer/CorvanePainter.h"
#include "platform/PlatFonts.h"
#include "platform/PlatShaping.h"
#include "platform/PlatStreams.h"
#include "testing/TestSupport.h"

namespace {

using namespace engine;
namespace fs = std::filesystem;
using doctest_fixture::TestPdf;
using testsupport::Quote;

TestPdf TwoPages() {
  TestPdf pdf;
  pdf.Objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
  pdf.Objects[2] = "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 /MediaBox [0 0 612 792] >>";
  pdf.Objects[3] = "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>";
  pdf.Objects[4] = "<< /Length 11 >>\nstream\n0 0 m 1 1 l\nendstream";
  pdf.Objects[5] = "<< /Type /Page /Parent 2 0 R /Contents 6 0 R >>";
  pdf.Objects[6] = "<< /Length 11 >>\nstream\n0 0 m 2 2 l\nendstream";
  return pdf;
}

class FacadeTextTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(::mkdtemp(dir_), nullptr); }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const std::string& name) const { return std::string(dir_) + "/" + name; }
  int32_t Load(TCorvane& facade, const std::string& bytes) {
    plat::TMemoryStream stream;
    stream.SetBytes(bytes);
    return facade.LoadFromStream(stream, u"");
  }
  static TPDFDocument* Doc(TCorvane& facade) { return facade.DocumentFromHandle(facade.SelectedDocument()); }
  // The current page's Font resources.
  static TPDFDictionary* PageFonts(TCorvane& facade) {
    TPDFPageTree& tree = *Doc(facade)->PageTree;
    auto* resources = dynamic_cast<TPDFDictionary*>(tree.InheritedValue(tree.CurrentPage(), "Resources"));
    if (!resources) return nullptr;
    TPDFObject* fonts = resources->GetValue("Font", true);
    return dynamic_cast<TPDFDictionary*>(fonts);
  }

 private:
  char dir_[32] = "/tmp/facade_text_XXXXXX";
};

TEST_F(FacadeTextTest, DefaultFontAndEmptyText) {
  TCorvane facade;
  EXPECT_EQ(facade.SelectedFont(), 0);
  EXPECT_EQ(facade.DrawTextAt(10, 10, u""), 1);  // nothing drawn, no font made
  EXPECT_TRUE(Doc(facade)->Fonts.empty());
  EXPECT_EQ(facade.DrawTextAt(10, 10, u"one"), 1);
  ASSERT_EQ(Doc(facade)->Fonts.size(), 1u);
  EXPECT_EQ(Doc(facade)->Fonts[0]->BaseName, "Helvetica");
  EXPECT_EQ(facade.DrawTextAt(10, 30, u"two"), 1);
  EXPECT_EQ(Doc(facade)->Fonts.size(), 1u);
  EXPECT_EQ(facade.TextSize(), 12);
  EXPECT_EQ(facade.SetTextSize(-4), 1);
  EXPECT_EQ(facade.TextSize(), 1);
}

// A turned line is set in its own frame outside the text object, undone
// after it: the colour, font and transparency before it still hold for the
// next line, and no graphics state is saved or restored.
TEST_F(FacadeTextTest, TurnedLinesTurnAboutTheBaselineStart) {
  auto content = [](double angle) {
    TCorvane facade;
    facade.SetUnits(kUnitPoints);
    facade.SetTextColor(1, 0, 0);
    facade.SetTransparency(20);
    EXPECT_EQ(facade.DrawTextAt(100, 700, u"one", angle), 1);
    EXPECT_EQ(facade.DrawTextAt(100, 600, u"two"), 1);
    // Resource names differ from facade to facade.
    return std::regex_replace(Doc(facade)->PageTree->Painter().GetContent(), std::regex("/Corvane[A-Za-z0-9]+"),
                              "/R");
  };
  const std::string plain = content(0);
  EXPECT_EQ(content(std::nan("")), plain);
  EXPECT_EQ(content(-360), plain);
  EXPECT_EQ(plain.find("cm"), std::string::npos) << plain;
  struct Case {
    double angle;
    const char *turn, *back;
  } cases[] = {
      {90, "0 1 -1 0 100 700 cm", "0 -1 1 0 -700 100 cm"},
      {180, "-1 0 0 -1 100 700 cm", "-1 0 0 -1 100 700 cm"},
      {270, "0 -1 1 0 100 700 cm", "0 1 -1 0 700 -100 cm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.angle);
    const std::string text = content(c.angle);
    const size_t turn = text.find(c.turn), bt = text.find("BT"), et = text.find("ET");
    const size_t back = text.find(c.back, turn + 1);
    ASSERT_NE(turn, std::string::npos) << text;
    ASSERT_NE(back, std::string::npos) << text;
    EXPECT_LT(turn, bt);
    EXPECT_NE(text.find("1 0 0 1 0 0 Tm", bt), std::string::npos) << text;
    EXPECT_GT(back, et);
    EXPECT_EQ(text.find("\nq\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("Q\n"), std::string::npos) << text;
    // The second line: the same state, set once, at its own place.
    const std::string second = text.substr(back);
    EXPECT_NE(second.find("1 0 0 1 100 600 Tm"), std::string::npos) << text;
    EXPECT_EQ(second.find(" rg"), std::string::npos) << text;
    EXPECT_EQ(second.find(" gs"), std::string::npos) << text;
    EXPECT_EQ(second.find(" Tf"), std::string::npos) << text;
  }
}

TEST_F(FacadeTextTest, StandardFontNumbersAndSelection) {
  TCorvane facade;
  for (int32_t bad : {-1, 14, 1000}) EXPECT_EQ(facade.AddStandardFont(bad), 0) << bad;
  EXPECT_TRUE(Doc(facade)->Fonts.empty());
  const int32_t courier = facade.AddStandardFont(0);
  const int32_t dingbats = facade.AddStandardFont(13);
  ASSERT_NE(courier, 0);
  ASSERT_NE(dingbats, 0);
  EXPECT_EQ(Doc(facade)->Fonts[1]->BaseName, "ZapfDingbats");
  EXPECT_EQ(facade.SelectedFont(), dingbats);
  EXPECT_EQ(facade.SelectFont(courier), 1);
  EXPECT_EQ(facade.SelectedFont(), courier);
  EXPECT_EQ(facade.SelectFont(facade.SelectedDocument()), 0);  // a document, not a font
  EXPECT_EQ(facade.SelectFont(0), 0);

  // A font of another document is refused.
  const int32_t first = facade.SelectedDocument();
  ASSERT_NE(facade.NewDocument(), 0);
  const int32_t foreign = facade.AddStandardFont(4);
  ASSERT_EQ(facade.SelectDocument(first), 1);
  EXPECT_EQ(facade.SelectFont(foreign), 0);
  EXPECT_EQ(facade.SelectedFont(), courier);

  for (int32_t a : {0, 1, 2, 5}) {
    facade.SetTextAlign(a);
    EXPECT_EQ(Doc(facade)->PageTree->Painter().Alignment, a);
  }
  facade.SetTextAlign(9);
  EXPECT_EQ(Doc(facade)->PageTree->Painter().Alignment, 0);
}

TEST_F(FacadeTextTest, SelectedFontFollowsToTheNextPage) {
  TCorvane facade;
  ASSERT_EQ(Load(facade, TwoPages().Build()), 1);
  ASSERT_EQ(facade.SelectPage(1), 1);
  ASSERT_NE(facade.AddStandardFont(8), 0);
  const std::string name = Doc(facade)->Fonts[0]->ResourceName;
  ASSERT_EQ(facade.DrawTextAt(72, 700, u"first"), 1);
  ASSERT_EQ(facade.SelectPage(2), 1);
  // The selected font comes to the new page with its resource, and the
  // page the text is drawn on names the font its Tf uses.
  TPDFDictionary* fonts = PageFonts(facade);
  ASSERT_NE(fonts, nullptr);
  EXPECT_NE(fonts->GetValue(name, false), nullptr);
  ASSERT_EQ(facade.DrawTextAt(72, 700, u"second"), 1);

  const std::string out = Path("two.pdf");
  ASSERT_EQ(facade.SaveToFile(Utf8ToWide(out)), 1);
  if (!testsupport::HaveTool("qpdf") || !testsupport::HaveTool("pdftotext")) GTEST_SKIP() << "no qpdf/pdftotext";
  EXPECT_EQ(testsupport::RunCommand("qpdf --check " + Quote(out) + " >/dev/null 2>&1").status, 0);
  EXPECT_NE(testsupport::RunCommand("pdftotext -f 2 -l 2 " + Quote(out) + " -").out.find("second"),
            std::string::npos);
}

TEST_F(FacadeTextTest, RestrictedFontIsRefusedAndSaysSo) {
  ASSERT_TRUE(plat::AddFontFile(std::string(CORVANE_SOURCE_DIR) + "/engine/writer/tests/data/restricted.ttf"));
  TCorvane facade;
  const int32_t helvetica = facade.AddStandardFont(4);
  for (int32_t option : {1, 2}) {
    SCOPED_TRACE(option);
    EXPECT_EQ(facade.AddFontByName(u"Corvane Restricted", option), 0);
    EXPECT_NE(facade.FontRefusal().find("may not be embedded"), std::string::npos) << facade.FontRefusal();
    EXPECT_EQ(facade.LastErrorCode(), kCorvaneErrorFontRefused);
    EXPECT_EQ(facade.SelectedFont(), helvetica);  // the selection stays
  }
  EXPECT_EQ(Doc(facade)->Fonts.size(), 1u);
  EXPECT_NE(facade.AddFontByName(u"Corvane Restricted", 0), 0);  // named, not embedded
  EXPECT_EQ(facade.FontRefusal(), "");
}

// Texts in a standard font, a TrueType font in code page 1250, a CJK font in
// code page 932 and an Arabic text in code page 1256, saved and read back by
// other readers: the font kinds, the embedding and ToUnicode maps as written,
// and the texts themselves.
TEST_F(FacadeTextTest, WrittenFontsReadBackByOtherReaders) {
  if (!testsupport::HaveTool("qpdf") || !testsupport::HaveTool("pdffonts") || !testsupport::HaveTool("pdftotext"))
    GTEST_SKIP() << "qpdf, pdffonts or pdftotext missing";
  TCorvane facade;
  ASSERT_NE(facade.AddStandardFont(9), 0);
  facade.SetTextSize(14);
  ASSERT_EQ(facade.DrawTextAt(72, 720, u"Standard text \u20AC5"), 1);
  ASSERT_NE(facade.AddFontByName(u"DejaVu Sans [Bold] {1250}", 0), 0);
  ASSERT_EQ(facade.DrawTextAt(72, 680, u"P\u0159\u00EDli\u0161 \u017Elu\u0165ou\u010Dk\u00FD k\u016F\u0148"), 1);
  ASSERT_NE(facade.AddFontByName(u"IPAGothic {932}", 0), 0);
  ASSERT_EQ(facade.DrawTextAt(72, 640, u"\u65E5\u672C\u8A9E\u306E\u30C6\u30AD\u30B9\u30C8"), 1);
  ASSERT_NE(facade.AddFontByName(u"DejaVu Sans {1252}", 1), 0);
  ASSERT_EQ(facade.DrawTextAt(72, 600, u"Embedded \u017D"), 1);
  const std::string out = Path("fonts.pdf");
  ASSERT_EQ(facade.SaveToFile(Utf8ToWide(out)), 1);

  EXPECT_EQ(testsupport::RunCommand("qpdf --check " + Quote(out) + " >/dev/null 2>&1").status, 0);
  const std::string fonts = testsupport::RunCommand("pdffonts " + Quote(out)).out;
  struct Row {
    const char* name;
    const char* type;
    const char* emb;  // "emb sub uni" columns
  } rows[] = {
      {"Times-Bold ", "Type 1 ", "no  no  no"},
      {"DejaVuSans,Bold ", "TrueType ", "no  no  yes"},
      {"IPAGothic ", "CID TrueType ", "yes no  yes"},
      {"DejaVuSans ", "TrueType ", "yes no  yes"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const size_t at = fonts.find(std::string("\n") + r.name);
    ASSERT_NE(at, std::string::npos) << fonts;
    const std::string line = fonts.substr(at + 1, fonts.find('\n', at + 1) - at - 1);
    EXPECT_NE(line.find(r.type), std::string::npos) << line;
    EXPECT_NE(line.find(r.emb), std::string::npos) << line;
  }
  const std::string text = testsupport::RunCommand("pdftotext -enc UTF-8 " + Quote(out) + " -").out;
  for (const char* expected : {"Standard text \xE2\x82\xAC" "5", "P\xC5\x99\xC3\xADli\xC5\xA1 \xC5\xBElu\xC5\xA5ou\xC4\x8Dk\xC3\xBD k\xC5\xAF\xC5\x88",
                               "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x83\x86\xE3\x82\xAD\xE3\x82\xB9\xE3\x83\x88",
                               "Embedded \xC5\xBD"})
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
}

// Code page 1200 (Unicode) names the two-byte font of a face: it draws
// every character the face holds, one beyond the Basic Multilingual Plane
// too, as a subset whose ToUnicode map reads the text back; TextWidth is
// how far the line goes.
TEST_F(FacadeTextTest, UnicodeFontsDrawEveryCharacterTheFaceHolds) {
  for (const char* tool : {"pdffonts", "pdftotext"})
    if (!testsupport::HaveTool(tool)) GTEST_SKIP() << tool << " missing";
  plat::TFont dejavu;
  dejavu.Name = "DejaVu Serif";
  dejavu.Style = plat::fsBold;
  if (!plat::FontHasCharacter(dejavu, 0x1D400)) GTEST_SKIP() << "DejaVu Serif Bold lacks U+1D400";
  TCorvane facade;
  ASSERT_NE(facade.AddFontByName(u"DejaVu Serif [Bold] {1200}", kFontOptionEmbedSubset), 0);
  facade.SetTextSize(20);
  const std::u16string line = u"\u039A\u03B1\u03BB\u03B7\u03BC\u03AD\u03C1\u03B1 \U0001D400\U0001D401 \u0416";
  ASSERT_EQ(facade.DrawTextAt(72, 700, line), 1);
  // Widths add up by character, the pair of surrogates as one: the line is
  // as wide as its pieces.
  const double whole = facade.TextWidth(line);
  EXPECT_GT(whole, 100);
  EXPECT_NEAR(whole, facade.TextWidth(line.substr(0, 9)) + facade.TextWidth(line.substr(9, 4)) +
                         facade.TextWidth(line.substr(13)), 1e-9);
  EXPECT_NEAR(facade.TextWidth(u"\U0001D400"), facade.TextWidth(u"\U0001D401"), 3);
  EXPECT_GT(facade.TextWidth(u"\U0001D400"), 5);
  EXPECT_EQ(facade.TextWidth(u"\U0010FFFD"), 0) << "a character the face lacks takes no room";
  const std::string out = Path("unicode.pdf");
  ASSERT_EQ(facade.SaveToFile(Utf8ToWide(out)), 1);
  const std::string fonts = testsupport::RunCommand("pdffonts " + Quote(out)).out;
  EXPECT_NE(fonts.find("CID TrueType      Identity-H       yes yes yes"), std::string::npos) << fonts;
  const std::string text = testsupport::RunCommand("pdftotext -enc UTF-8 " + Quote(out) + " -").out;
  EXPECT_NE(text.find("\xCE\x9A\xCE\xB1\xCE\xBB\xCE\xB7\xCE\xBC\xCE\xAD\xCF\x81\xCE\xB1 "
                      "\xF0\x9D\x90\x80\xF0\x9D\x90\x81 \xD0\x96"),
            std::string::npos)
      << text;
}

// A shaped run (Persian salaam: its lam and alef make one glyph) is written
// in HarfBuzz's glyphs with their advances, inside a span that reads back
// as typed; the ligature's ToUnicode entry names both letters, for readers
// that copy by glyph. With a one-byte font the call draws as DrawTextAt.
TEST_F(FacadeTextTest, ShapedRunsReadBackAsTyped) {
  for (const char* tool : {"pdftotext", "qpdf"})
    if (!testsupport::HaveTool(tool)) GTEST_SKIP() << tool << " missing";
  plat::TFont dejavu;
  dejavu.Name = "DejaVu Sans";
  if (!plat::FontHasCharacter(dejavu, 0x0644)) GTEST_SKIP() << "DejaVu Sans is to be installed";
  TCorvane facade;
  ASSERT_NE(facade.AddFontByName(u"DejaVu Sans {1200}", kFontOptionEmbedSubset), 0);
  facade.SetTextSize(20);
  const std::u16string word = u"\u0633\u0644\u0627\u0645";
  std::vector<plat::TShapedGlyph> glyphs;
  ASSERT_TRUE(plat::ShapeText(dejavu, word, true, glyphs));
  ASSERT_EQ(glyphs.size(), 3u);
  EXPECT_NEAR(facade.ShapedTextWidth(word, true), 20 * plat::ShapedAdvance(glyphs), 1e-9);
  ASSERT_EQ(facade.DrawShapedTextAt(72, 700, word, true), 1);
  ASSERT_NE(facade.AddFontByName(u"DejaVu Sans", kFontOptionEmbedSubset), 0);
  ASSERT_EQ(facade.DrawShapedTextAt(72, 600, u"Plain", false), 1);
  const std::string out = Path("shaped.pdf");
  ASSERT_EQ(facade.SaveToFile(Utf8ToWide(out)), 1);
  const std::string text = testsupport::RunCommand("pdftotext -enc UTF-8 " + Quote(out) + " -").out;
  EXPECT_NE(text.find("\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85"), std::string::npos) << text;
  EXPECT_NE(text.find("Plain"), std::string::npos) << text;
  const std::string qdf = testsupport::RunCommand("qpdf --qdf --object-streams=disable " + Quote(out) + " -").out;
  char lig[16];
  std::snprintf(lig, sizeof lig, "<%04X> <", glyphs[1].Glyph);
  EXPECT_NE(qdf.find(std::string(lig) + "06440627>"), std::string::npos) << "the lam-alef's ToUnicode entry";
  size_t spans = 0;
  for (size_t at = qdf.find("/ActualText"); at != std::string::npos; at = qdf.find("/ActualText", at + 1)) ++spans;
  EXPECT_EQ(spans, 1u);
}


// A kerned piece of the code page is written in the one-byte font by its
// characters' codes, each moved to its shaped advance by the adjustments of
// one TJ: where the advance is the character's own width nothing is added,
// the kerned pair gets its adjustment, and the line is as wide as shaped.
TEST_F(FacadeTextTest, KernedTextKeepsItsOneByteFontPlacedAsShaped) {
  for (const char* tool : {"pdftotext", "qpdf", "pdffonts"})
    if (!testsupport::HaveTool(tool)) GTEST_SKIP() << tool << " missing";
  plat::TFont liberation;
  liberation.Name = "Liberation Sans";
  plat::TInstalledFont installed;
  if (!plat::MatchInstalledFont(liberation, installed) || installed.Family != "Liberation Sans")
    GTEST_SKIP() << "Liberation Sans is to be installed";
  const std::u16string text = u"AVA To";
  std::vector<plat::TShapedGlyph> glyphs;
  ASSERT_TRUE(plat::ShapeText(liberation, text, false, glyphs));
  ASSERT_EQ(glyphs.size(), text.size());
  std::vector<double> advances;
  for (const plat::TShapedGlyph& g : glyphs) advances.push_back(g.XAdvance);
  TCorvane facade;
  ASSERT_NE(facade.AddFontByName(u"Liberation Sans", kFontOptionEmbedSubset), 0);
  facade.SetTextSize(20);
  EXPECT_NEAR(facade.PlacedTextWidth(advances), 20 * plat::ShapedAdvance(glyphs), 1e-9);
  EXPECT_LT(facade.PlacedTextWidth(advances), facade.TextWidth(text)) << "kerned closer than the widths";
  ASSERT_EQ(facade.DrawPlacedTextAt(72, 700, text, advances), 1);
  // Advances that do not match the text draw it as DrawTextAt does.
  ASSERT_EQ(facade.DrawPlacedTextAt(72, 600, u"Plain", {0.5}), 1);
  const std::string out = Path("placed.pdf");
  ASSERT_EQ(facade.SaveToFile(Utf8ToWide(out)), 1);
  EXPECT_EQ(testsupport::RunCommand("qpdf --check " + Quote(out) + " >/dev/null 2>&1; echo $?").out, "0\n");
  const std::string text8 = testsupport::RunCommand("pdftotext -enc UTF-8 " + Quote(out) + " -").out;
  EXPECT_NE(text8.find("AVA To"), std::string::npos) << text8;
  EXPECT_NE(text8.find("Plain"), std::string::npos) << text8;
  const std::string fonts = testsupport::RunCommand("pdffonts " + Quote(out)).out;
  EXPECT_EQ(fonts.find("Identity-H"), std::string::npos) << fonts;
  const std::string qdf = testsupport::RunCommand("qpdf --qdf --object-streams=disable " + Quote(out) + " -").out;
  // "A" and "V" drawn closer, "V" and "A" too: one-byte codes, adjusted.
  EXPECT_TRUE(std::regex_search(qdf, std::regex(R"(\[\(A\) [0-9.]+ \(V\) [0-9.]+ \(A)"))) << qdf;
  EXPECT_NE(qdf.find("(Plain)Tj"), std::string::npos) << qdf;
}
}  // namespace

namespace {

// Dark pixels (below half grey) of a binary PGM inside the rows top..bottom,
// and outside them; false when the bytes are no 8-bit PGM.
bool CountInk(const std::string& pgm, int top, int bottom, int& inside, int& outside) {
  inside = outside = 0;
  std::istringstream in(pgm);
  std::string magic;
  int w = 0, h = 0, max = 0;
  in >> magic >> w >> h >> max;
  in.get();
  if (magic != "P5" || w <= 0 || h <= 0 || max != 255) return false;
  const size_t start = static_cast<size_t>(in.tellg());
  if (pgm.size() < start + static_cast<size_t>(w) * h) return false;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (static_cast<uint8_t>(pgm[start + static_cast<size_t>(y) * w + x]) < 128)
        ++(y >= top && y <= bottom ? inside : outside);
  return true;
}

}  // namespace

// Every family the page editor offers from the installed URW fonts (OpenType
// with CFF outlines) and two TrueType families, embedded as simple fonts and
// as two-byte fonts: each program goes in under a font dictionary of its own
// kind, so poppler reads it without a mismatch warning, extracts the text,
// and poppler and MuPDF both draw it where it was placed.
TEST_F(FacadeTextTest, EmbeddedProgramsMatchTheirFontDictionaries) {
  for (const char* tool : {"pdffonts", "pdftotext", "pdftoppm", "mutool"})
    if (!testsupport::HaveTool(tool)) GTEST_SKIP() << tool << " missing";
  struct Case {
    const char* font;
    const char* type;  // pdffonts type column, padded: no "(OT)" after it
    bool text;         // the face has glyphs for Latin text
  } cases[] = {
      {"C059", "Type 1C  ", true},
      {"C059 [BoldItalic] {1250}", "Type 1C  ", true},
      {"Nimbus Roman", "Type 1C  ", true},
      {"Nimbus Sans [Bold]", "Type 1C  ", true},
      {"Nimbus Sans Narrow", "Type 1C  ", true},
      {"Nimbus Mono PS", "Type 1C  ", true},
      {"P052 [Italic]", "Type 1C  ", true},
      {"URW Bookman", "Type 1C  ", true},
      {"URW Gothic", "Type 1C  ", true},
      {"Z003", "Type 1C  ", true},
      {"Standard Symbols PS", "Type 1C  ", false},
      {"D050000L", "Type 1C  ", false},
      {"C059 {932}", "CID Type 0C  ", true},
      {"Liberation Serif", "TrueType  ", true},
      {"Liberation Sans {932}", "CID TrueType  ", true},
  };
  const std::string text = "Hello W\xC3\xB6rld";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.font);
    TCorvane facade;
    facade.SetUnits(kUnitPoints);
    if (facade.AddFontByName(Utf8ToWide(c.font), 1) == 0) {
      ADD_FAILURE() << "font not made: " << facade.FontRefusal();
      continue;
    }
    facade.SetTextSize(24);
    // Baseline 100 points below the top of the page.
    const double height = Doc(facade)->PageTree->PageHeight();
    ASSERT_EQ(facade.DrawTextAt(72, height - 100, Utf8ToWide(text)), 1);
    const std::string out = Path("font.pdf");
    ASSERT_EQ(facade.SaveToFile(Utf8ToWide(out)), 1);

    const std::string fonts = testsupport::RunCommand("pdffonts " + Quote(out) + " 2>&1").out;
    EXPECT_EQ(fonts.find("Mismatch"), std::string::npos) << fonts;
    const size_t rule = fonts.find("---\n");
    ASSERT_NE(rule, std::string::npos) << fonts;
    const std::string row = fonts.substr(rule + 4);
    EXPECT_NE(row.find(c.type), std::string::npos) << row;
    EXPECT_NE(row.find(" yes "), std::string::npos) << "not embedded: " << row;
    if (!c.text) continue;
    EXPECT_NE(testsupport::RunCommand("pdftotext -enc UTF-8 " + Quote(out) + " -").out.find(text),
              std::string::npos);

    // Drawn by both readers in the band of the line (ascent and descent of
    // a 24-point line about the baseline 100 pixels down at 72 dpi), and
    // nowhere else.
    const std::string poppler = Path("poppler"), mupdf = Path("mupdf.pgm");
    const std::string drawn = testsupport::RunCommand(
        "pdftoppm -r 72 -gray -singlefile " + Quote(out) + " " + Quote(poppler) + " 2>&1 && mutool draw -q -r 72 -c gray -o " +
        Quote(mupdf) + " " + Quote(out) + " 1 2>&1").out;
    EXPECT_EQ(drawn.find("Mismatch"), std::string::npos) << drawn;
    for (const std::string& pgm : {poppler + ".pgm", mupdf}) {
      SCOPED_TRACE(pgm);
      int inside = 0, outside = 0;
      ASSERT_TRUE(CountInk(testsupport::ReadFile(pgm), 70, 110, inside, outside));
      EXPECT_GT(inside, 300);
      EXPECT_EQ(outside, 0);
    }
  }
}

// A font embedded as a subset (Latin and CJK, TrueType and CFF outlines,
// one-byte and two-byte codes): named as a subset, its text extracts, it
// draws pixel for pixel as the whole font does, the file passes qpdf, and
// it holds far less than the whole program. Two lines drawn one after the
// other both draw: the subset grows with the text.
TEST_F(FacadeTextTest, SubsetsDrawAsTheWholeFontAndHoldOnlyWhatIsDrawn) {
  for (const char* tool : {"pdffonts", "pdftotext", "pdftoppm", "qpdf"})
    if (!testsupport::HaveTool(tool)) GTEST_SKIP() << tool << " missing";
  struct Case {
    const char* font;
    const char* type;  // pdffonts type column
    std::u16string first, second;
  } cases[] = {
      {"Liberation Serif", "TrueType ", u"Gr\u00FC\u00DFe, caf\u00E9", u"5 \u20AC \u2013 \u00C6r\u00F8"},
      {"DejaVu Sans [Bold] {1250}", "TrueType ", u"P\u0159\u00EDli\u0161 \u017Elu\u0165ou\u010Dk\u00FD", u"k\u016F\u0148"},
      {"C059", "Type 1C ", u"Gr\u00FC\u00DFe, caf\u00E9", u"5 \u20AC"},
      {"Nimbus Sans [BoldItalic]", "Type 1C ", u"Hello", u"W\u00F6rld"},
      {"IPAGothic {932}", "CID TrueType ", u"\u65E5\u672C\u8A9E", u"\u30C6\u30AD\u30B9\u30C8 A"},
      {"C059 {932}", "CID Type 0C ", u"Hello", u"W\u00F6rld"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.font);
    std::string files[2];
    for (int subset = 0; subset < 2; ++subset) {
      TCorvane facade;
      facade.SetUnits(kUnitPoints);
      ASSERT_NE(facade.AddFontByName(Utf8ToWide(c.font), subset ? kFontOptionEmbedSubset : 1), 0)
          << facade.FontRefusal();
      facade.SetTextSize(24);
      const double height = Doc(facade)->PageTree->PageHeight();
      ASSERT_EQ(facade.DrawTextAt(72, height - 100, c.first), 1);
      ASSERT_EQ(facade.DrawTextAt(72, height - 150, c.second), 1);
      files[subset] = Path(subset ? "subset.pdf" : "whole.pdf");
      ASSERT_EQ(facade.SaveToFile(Utf8ToWide(files[subset])), 1);
    }
    EXPECT_EQ(testsupport::RunCommand("qpdf --check " + Quote(files[1]) + " >/dev/null 2>&1").status, 0);
    const std::string fonts = testsupport::RunCommand("pdffonts " + Quote(files[1]) + " 2>&1").out;
    const std::string row = fonts.substr(fonts.find("---\n") + 4);
    EXPECT_TRUE(std::regex_search(row, std::regex("^[A-P]{6}\\+"))) << row;
    EXPECT_NE(row.find(c.type), std::string::npos) << row;
    EXPECT_NE(row.find(" yes yes yes "), std::string::npos) << "emb sub uni: " << row;
    // In content order: pdftotext's layout joins "5" and a euro sign of
    // C059 whose box reaches back over the space, whole font or subset.
    const std::string text = testsupport::RunCommand("pdftotext -raw -enc UTF-8 " + Quote(files[1]) + " -").out;
    for (const std::u16string& line : {c.first, c.second})
      EXPECT_NE(text.find(WideToUtf8(line)), std::string::npos) << text;
    std::string pictures[2];
    for (int i = 0; i < 2; ++i) {
      const std::string base = Path(i ? "subset" : "whole");
      testsupport::RunCommand("pdftoppm -r 72 -gray -singlefile " + Quote(files[i]) + " " + Quote(base));
      pictures[i] = testsupport::ReadFile(base + ".pgm");
    }
    ASSERT_FALSE(pictures[0].empty());
    EXPECT_TRUE(pictures[0] == pictures[1]) << "the subset draws otherwise";
    int inside = 0, outside = 0;
    ASSERT_TRUE(CountInk(pictures[1], 70, 160, inside, outside));
    EXPECT_GT(inside, 300);
    EXPECT_LT(std::filesystem::file_size(files[1]), std::filesystem::file_size(files[0]) / 2);
  }
}
