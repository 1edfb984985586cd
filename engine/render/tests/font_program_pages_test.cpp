// Pages whose embedded font program sits under another descriptor key than
// its kind names (a TrueType program as FontFile3 /OpenType, CFF under
// FontFile2 ...), and a composite TrueType font
// whose UCS-2 encoding CMap picks its glyphs through the CIDs, drawn
// against pdftoppm: the program is drawn, not an installed stand-in.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/render/tests/CanvasRender.h"
#include "engine/render/tests/PeerPages.h"
#include "testing/FontProgramPages.h"
#include "testing/TestSupport.h"

namespace {

using peerpages::Colour;
using peerpages::StreamObject;

// A 200 x 100 page showing Shown at 60 points in font /F1 (object 5), its
// descriptor object 6 and the program object 7; a composite font's
// descendant is object 8, its CIDToGIDMap (when given) object 9.
std::string ProgramPage(const std::string& Subtype, const std::string& Key, const std::string& StreamSubtype,
                        const std::string& Program, const std::string& Shown, const std::string& Encoding = "Identity-H",
                        const std::string& CIDToGID = "") {
  const bool cid = Subtype.starts_with("CIDFontType");
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R "
      ">>",
      StreamObject("", "BT /F1 60 Tf 20 25 Td " + Shown + " Tj ET"),
      cid ? "<< /Type /Font /Subtype /Type0 /BaseFont /Prog /Encoding /" + Encoding + " /DescendantFonts [8 0 R] >>"
          : "<< /Type /Font /Subtype /" + Subtype +
                " /BaseFont /Prog /FirstChar 65 /LastChar 79 /Widths [600 600 0 0 0 0 0 0 0 0 0 0 0 0 600] "
                "/FontDescriptor 6 0 R >>",
      "<< /Type /FontDescriptor /FontName /Prog /Flags 32 /FontBBox [0 -200 1000 900] /ItalicAngle 0 /Ascent 900 "
      "/Descent -200 /CapHeight 700 /StemV 80 /" +
          Key + " 7 0 R >>",
      StreamObject(StreamSubtype.empty() ? "" : "/Subtype /" + StreamSubtype, Program),
  };
  if (cid)
    objects.push_back("<< /Type /Font /Subtype /" + Subtype + " /BaseFont /Prog /CIDSystemInfo << /Registry (Adobe) "
                      "/Ordering (" + (Encoding == "Identity-H" ? "Identity" : "Japan1") +
                      ") /Supplement 2 >> /FontDescriptor 6 0 R /DW 600" +
                      (CIDToGID.empty() ? "" : " /CIDToGIDMap 9 0 R") + " >>");
  if (!CIDToGID.empty()) objects.push_back(StreamObject("", CIDToGID));
  return testsupport::AssemblePDF(objects, "%PDF-1.7\n");
}

// The mean difference of the red, green and blue bytes over the page, as a
// fraction of 255; 1 when the sizes differ.
double Score(const Colour& A, const Colour& B) {
  if (A.W != B.W || A.H != B.H) return 1;
  double sum = 0;
  for (size_t i = 0; i < A.Px.size(); ++i) sum += std::abs(static_cast<int>(A.Px[i]) - static_cast<int>(B.Px[i]));
  return sum / static_cast<double>(A.Px.size()) / 255;
}

// Ink: pixels darker than mid grey.
size_t Ink(const Colour& C) {
  size_t n = 0;
  for (size_t i = 0; i + 2 < C.Px.size(); i += 3) n += C.Px[i] + C.Px[i + 1] + C.Px[i + 2] < 3 * 128;
  return n;
}

}  // namespace

TEST(FontProgramPages, ProgramsDrawnByWhatTheyAreWhateverTheKey) {
  if (!testsupport::HaveTool("pdftoppm")) GTEST_SKIP() << "pdftoppm missing";
  const std::string ttf = fontpages::FixtureBytes("outline.ttf"), otf = fontpages::FixtureBytes("nimbus_subset.otf"),
                    cff = fontpages::FixtureBytes("nimbus_subset.cff");
  // A CIDToGIDMap from Adobe-Japan1 CIDs to the TrueType fixture's glyphs:
  // CID 34 (A) to glyph 2, CID 48 (O) to glyph 3.
  std::string japan1ToGID(2 * 49, '\0');
  japan1ToGID[2 * 34 + 1] = 2, japan1ToGID[2 * 48 + 1] = 3;
  struct Case {
    const char* what;
    std::string pdf;
  };
  const Case cases[] = {
      {"TrueType as FontFile3 /OpenType", ProgramPage("TrueType", "FontFile3", "OpenType", ttf, "(AO)")},
      {"TrueType under a Type 1 font", ProgramPage("Type1", "FontFile3", "OpenType", ttf, "(AO)")},
      {"TrueType as FontFile2 of a Type 1 font", ProgramPage("Type1", "FontFile2", "", ttf, "(AO)")},
      {"TrueType of a CIDFontType2 as FontFile3 /OpenType",
       ProgramPage("CIDFontType2", "FontFile3", "OpenType", ttf, "<00020003>")},
      {"TrueType of a CIDFontType0", ProgramPage("CIDFontType0", "FontFile3", "OpenType", ttf, "<00020003>")},
      {"bare CFF of a TrueType font", ProgramPage("TrueType", "FontFile3", "Type1C", cff, "(AB)")},
      {"OpenType CFF as FontFile of a Type 1 font", ProgramPage("Type1", "FontFile", "", otf, "(AB)")},
      {"OpenType CFF of a CIDFontType2", ProgramPage("CIDFontType2", "FontFile3", "OpenType", otf, "<00010003>")},
      // UniJIS-UCS2-H by name: the codes are Unicode, their CIDs Adobe-Japan1
      // ones, mapped to the program's glyphs.
      {"UCS-2 codes through their CIDs",
       ProgramPage("CIDFontType2", "FontFile2", "", ttf, "<0041004F>", "UniJIS-UCS2-H", japan1ToGID)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto refs = peerpages::References(c.pdf, "programs");
    ASSERT_FALSE(refs.empty());
    const Colour& ref = refs.front().second;
    ASSERT_GT(Ink(ref), 300u) << "the reference draws the program";
    int32_t refused = 0;
    // The application's road (the vector graphics interface).
    const auto bitmap = rendertest::RenderPageOne(c.pdf, rendertest::ckVectorGraphics, refused);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_LT(Score(peerpages::ColourOf(*bitmap), ref), 0.002) << "against " << refs.front().first;
  }
}
