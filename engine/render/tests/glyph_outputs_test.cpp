// Text on the outputs written as text or records: a glyph shown many times
// is defined once (a PostScript procedure, a script path object) and placed
// at each use; text that cannot show (wholly off the page) is not written
// at all, on those outputs and the metafiles; the pages still draw as
// pdftoppm draws them (Ghostscript for the EPS, headless Chromium for the
// script), turned, scaled, spaced and clipped text included.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "OutputFixture.h"

namespace {

const std::string kHelvetica = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";
const std::string kFonts = "<< /Font << /F1 5 0 R >> >>";

// Rows of "ab" on the page, each its own operator (Count of them), and as
// many operators of "xyz" far off it; with Long, one string of 600 "xyz"
// off the page too.
std::string ReusePage(int Count, bool OffPage, bool Long) {
  std::string c = "BT /F1 14 Tf\n";
  for (int i = 0; i < Count; ++i)
    c += "1 0 0 1 " + std::to_string(20 + (i % 6) * 45) + " " + std::to_string(20 + (i / 6) * 30) + " Tm (ab) Tj\n";
  if (OffPage)
    for (int i = 0; i < Count; ++i) c += "1 0 0 1 " + std::to_string(5000 + i) + " -4000 Tm (xyz) Tj\n";
  if (Long) {
    c += "1 0 0 1 -9000 -4000 Tm (";
    for (int i = 0; i < 600; ++i) c += "xyz";
    c += ") Tj\n";
  }
  c += "ET\n";
  return outputtest::OnePagePDF("[0 0 300 200]", c, kFonts, {kHelvetica});
}

size_t CountMatches(const std::string& Text, const std::string& Pattern) {
  const std::regex re(Pattern);
  return static_cast<size_t>(std::distance(std::sregex_iterator(Text.begin(), Text.end(), re), std::sregex_iterator()));
}

}  // namespace

// 30 operators of "ab" on the page: two glyph definitions, 60 placements;
// 30 operators of "xyz" and a long string off the page add none of either.
TEST(GlyphOutputs, GlyphShownManyTimesIsWrittenOnceAndOffPageTextNotAtAll) {
  const std::string pdf = ReusePage(30, true, true);
  const std::string eps = outputtest::RenderPageFile(pdf, engine::rfEPS, 72);
  ASSERT_FALSE(eps.empty());
  EXPECT_EQ(CountMatches(eps, "\n/G[0-9]+ \\{ Gb\r"), 2u);
  EXPECT_EQ(CountMatches(eps, " G[0-9]+\r\n"), 60u);
  // The helper procedures once, before the first glyph.
  EXPECT_EQ(CountMatches(eps, "/Gb \\{"), 1u);
  EXPECT_LT(eps.find("/Gb {"), eps.find(" G0\r\n"));

  const std::string html = outputtest::RenderPageFile(pdf, engine::rfHTML, 72);
  ASSERT_FALSE(html.empty());
  EXPECT_EQ(CountMatches(html, "new Path2D\\(\""), 2u);
  EXPECT_EQ(CountMatches(html, "G\\(g[0-9]+,"), 60u);
  EXPECT_EQ(CountMatches(html, "ctx\\.fill\\(P\\);"), 30u);
  EXPECT_EQ(html.find("ctx.moveTo("), std::string::npos);

  // The same page without the text off it gives the same output.
  const std::string pdfOn = ReusePage(30, false, false);
  EXPECT_EQ(outputtest::RenderPageFile(pdfOn, engine::rfEPS, 72), eps);
  EXPECT_EQ(outputtest::RenderPageFile(pdfOn, engine::rfHTML, 72), html);
  // The metafiles write the outlines at each use; text off the page adds
  // nothing but the records of its text state.
  for (const int32_t format : {engine::rfEMF, engine::rfWMF}) {
    SCOPED_TRACE(format);
    const std::string with = outputtest::RenderPageFile(pdf, format, 72);
    const std::string without = outputtest::RenderPageFile(pdfOn, format, 72);
    ASSERT_FALSE(with.empty());
    ASSERT_FALSE(without.empty());
    EXPECT_LT(with.size(), without.size() + without.size() / 20);
  }
}

namespace {

// Text pages the outputs must draw as pdftoppm does: reused glyphs under
// several matrices (turned, skewed, scaled by Tz, raised by Ts, spaced by
// TJ), filled and stroked (a pen stretched by the CTM among them), and a
// word partly off the page's edge.
std::vector<outputtest::FixturePage> TextPages() {
  const std::string turned =
      "BT /F1 16 Tf 0 0 0.6 rg 1 0 0 1 15 160 Tm (Repeated glyphs, repeated) Tj\n"
      "0.866 0.5 -0.5 0.866 40 20 Tm (turned text ttt) Tj\n"
      "1 0 0.4 1 150 40 Tm 150 Tz 3 Ts (skewed wide) Tj 100 Tz 0 Ts\n"
      "1 0 0 1 20 110 Tm [(sp) -800 (aced) 300 (TJ)] TJ\n"
      "2 Tr 0.9 0 0 rg 0 0 0 RG 1 0 0 1 180 110 Tm (Both) Tj 0 Tr\n"
      "1 0 0 1 250 70 Tm (edgewise) Tj ET\n";
  const std::string scaled = "q 2 0 0 2 0 0 cm BT /F1 9 Tf 10 60 Td (scaled by cm) Tj 0 -20 Td (scaled again) Tj ET Q\n"
                             "BT /F1 30 Tf 20 20 Td (Big Aa) Tj ET\n";
  // Outlines stroked with a pen stretched by the CTM.
  const std::string stretched = "q 3 0 0 1 0 0 cm BT /F1 40 Tf 1 Tr 1.5 w 0 0 0.5 RG 5 120 Td (Wide) Tj ET Q\n"
                                "q 1 0 0 2.5 0 0 cm BT /F1 20 Tf 2 Tr 0.8 w 1 1 0 rg 20 8 Td (Tall) Tj ET Q\n";
  return {{"turned", outputtest::OnePagePDF("[0 0 300 200]", turned, kFonts, {kHelvetica})},
          {"stretched_pen", outputtest::OnePagePDF("[0 0 300 200]", stretched, kFonts, {kHelvetica})},
          {"scaled", outputtest::OnePagePDF("[0 0 300 200]", scaled, kFonts, {kHelvetica})},
          {"reuse", ReusePage(30, true, true)}};
}

// Letters three times as wide as they are tall show where our face and
// pdftoppm's stand-in for the font part (the outlines, not their placing):
// that page is held to a looser bound.
bool Loose(const outputtest::FixturePage& Page) { return Page.Name == "stretched_pen"; }

}  // namespace

TEST(GlyphOutputs, GhostscriptDrawsTheTextAsPdftoppmDoes) {
  if (!testsupport::HaveTool("gs") || !testsupport::HaveTool("pdftoppm")) GTEST_SKIP() << "gs or pdftoppm missing";
  std::vector<outputtest::FixturePage> pages = TextPages();
  // Clipping text: glyphs off the page still make the clip, which then
  // leaves nothing of the fill after it; on the page it leaves the glyphs.
  pages.push_back({"clip_off_page", outputtest::OnePagePDF("[0 0 300 200]",
                                                          "BT /F1 40 Tf 7 Tr 6000 6000 Td (gone) Tj ET\n"
                                                          "0 0.6 0 rg 0 0 300 200 re f\n",
                                                          kFonts, {kHelvetica})});
  pages.push_back({"clip_on_page", outputtest::OnePagePDF("[0 0 300 200]",
                                                         "BT /F1 60 Tf 7 Tr 20 60 Td (Clip) Tj 6000 0 Td (far) Tj ET\n"
                                                         "0 0.6 0 rg 0 0 300 200 re f\n",
                                                         kFonts, {kHelvetica})});
  for (const outputtest::FixturePage& page : pages) {
    SCOPED_TRACE(page.Name);
    const std::string eps = outputtest::RenderPageFile(page.PDF, engine::rfEPS, 72);
    ASSERT_FALSE(eps.empty());
    const outputtest::TempDir dir("glypheps");
    outputtest::Save(dir.Path / "page.eps", eps);
    outputtest::Save(dir.Path / "page.pdf", page.PDF);
    ASSERT_EQ(testsupport::RunProcess({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dEPSCrop",
                                       "-dGraphicsAlphaBits=4", "-sDEVICE=ppmraw", "-r72",
                                       "-sOutputFile=" + (dir.Path / "gs.ppm").string(),
                                       (dir.Path / "page.eps").string()})
                  .status,
              0);
    ASSERT_EQ(testsupport::RunProcess({"pdftoppm", "-r", "72", "-singlefile", (dir.Path / "page.pdf").string(),
                                       (dir.Path / "ref").string()})
                  .status,
              0);
    const outputtest::Difference d = outputtest::Compare(dir.Path / "gs.ppm", dir.Path / "ref.ppm", 0, 0);
    ASSERT_TRUE(d.Read);
    EXPECT_TRUE(d.SameSize);
    EXPECT_LT(d.MeanGrey, Loose(page) ? 8 : 4);
    EXPECT_LT(d.FarPixels, Loose(page) ? 0.04 : 0.01);
  }
}

TEST(GlyphOutputs, ChromiumDrawsTheTextAsPdftoppmDoes) {
  if (!testsupport::HaveTool("chromium") || !testsupport::HaveTool("pdftoppm"))
    GTEST_SKIP() << "chromium or pdftoppm not installed";
  for (const outputtest::FixturePage& page : TextPages()) {
    SCOPED_TRACE(page.Name);
    const std::string html = outputtest::RenderPageFile(page.PDF, engine::rfHTML, 72);
    ASSERT_FALSE(html.empty());
    const outputtest::TempDir dir("glyphhtml");
    outputtest::Save(dir.Path / "page.html", html);
    outputtest::Save(dir.Path / "page.pdf", page.PDF);
    const auto shot = dir.Path / "shot.png";
    // The canvas sits at the body's default margin of 8 pixels.
    testsupport::RunProcess({"timeout", "-k", "10", "60", "chromium", "--headless", "--no-sandbox", "--disable-gpu",
                             "--hide-scrollbars", "--user-data-dir=" + (dir.Path / "profile").string(),
                             "--default-background-color=ffffffff", "--window-size=316,216",
                             "--screenshot=" + shot.string(), "file://" + (dir.Path / "page.html").string()});
    if (!std::filesystem::exists(shot)) GTEST_SKIP() << "chromium made no screenshot here";
    ASSERT_EQ(testsupport::RunProcess({"pdftoppm", "-r", "72", "-png", "-singlefile", (dir.Path / "page.pdf").string(),
                                       (dir.Path / "ref").string()})
                  .status,
              0);
    const outputtest::Difference d = outputtest::Compare(shot, dir.Path / "ref.png", 8, 8);
    ASSERT_TRUE(d.Read);
    EXPECT_TRUE(d.SameSize);
    EXPECT_LT(d.MeanGrey, Loose(page) ? 8 : 4);
    EXPECT_LT(d.FarPixels, Loose(page) ? 0.04 : 0.01);
  }
}
