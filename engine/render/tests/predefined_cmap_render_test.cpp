// A Japanese page whose composite font has a predefined encoding the program
// does not carry itself (EUC-H) and no font program: the text is drawn with an
// installed Japanese font, each glyph advanced by the width of its CID, on
// both canvases, where pdftoppm draws it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/CorvaneDocument.h"
#include "engine/core/CorvanePageTree.h"
#include "engine/fonts/CorvaneCMap.h"
#include "engine/fonts/CorvaneFontCollection.h"
#include "engine/fonts/CorvaneStandardFonts.h"
#include "engine/render/CorvaneRenderer.h"
#include "platform/PlatBitmap.h"
#include "testing/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// "A" then five two-byte EUC codes (a, i, u in hiragana, then "Nihon") at
// 36 points. A is CID 264 (500 wide by W), the others 1000 wide: the glyphs
// sit at x 20, 38, 74, 110, 146 and 182.
std::string EucPage() {
  const std::string content = "BT /F1 36 Tf 20 60 Td <41A4A2A4A4A4A6C6FCCBDC> Tj ET";
  const std::string objects[] = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 240 100] /Resources << /Font << /F1 5 0 R >> >> "
      "/Contents 4 0 R >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
      "<< /Type /Font /Subtype /Type0 /BaseFont /Ryumin-Light-EUC-H /Encoding /EUC-H /DescendantFonts [6 0 R] >>",
      "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /Ryumin-Light /CIDSystemInfo << /Registry (Adobe) "
      "/Ordering (Japan1) /Supplement 2 >> /FontDescriptor 7 0 R /DW 1000 /W [231 325 500] >>",
      "<< /Type /FontDescriptor /FontName /Ryumin-Light /Flags 6 /FontBBox [-170 -331 1024 903] /ItalicAngle 0 "
      "/Ascent 723 /Descent -241 /CapHeight 709 /StemV 69 >>",
  };
  std::string pdf = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < std::size(objects); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  pdf += "xref\n0 8\n0000000000 65535 f \n";
  for (size_t o : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
    pdf += line;
  }
  return pdf + "trailer\n<< /Size 8 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
}

// Columns [X0, X1) of rows 20..70 hold a dark pixel.
bool Ink(const plat::TBitmap& b, int X0, int X1) {
  for (int y = 20; y < 70; ++y)
    for (int x = X0; x < X1; ++x)
      if (plat::GetGValue(b.GetPixel(x, y)) < 128) return true;
  return false;
}

// The first and last columns with ink in rows 20..70 of a grey PGM.
bool InkSpan(const std::string& Pgm, int& First, int& Last) {
  int w = 0, h = 0, max = 0, n = 0;
  if (std::sscanf(Pgm.c_str(), "P5 %d %d %d%n", &w, &h, &max, &n) != 3 || h < 70) return false;
  const size_t data = static_cast<size_t>(n) + 1;
  First = w;
  Last = -1;
  for (int y = 20; y < 70; ++y)
    for (int x = 0; x < w; ++x)
      if (static_cast<uint8_t>(Pgm[data + static_cast<size_t>(y * w + x)]) < 128) {
        First = std::min(First, x);
        Last = std::max(Last, x);
      }
  return Last >= 0;
}

TEST(PredefinedCMapRender, EucJapaneseTextWithoutAFontProgram) {
  if (!engine::FindPredefinedCMapFile("EUC-H")) GTEST_SKIP() << "no installed CMap files";
  if (!engine::JapaneseFontFamily()) GTEST_SKIP() << "no Japanese font installed";
  const std::string bytes = EucPage();
  engine::TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromBytes(bytes), 0);

  int refFirst = -1, refLast = -1;
  const bool haveReference = testsupport::HaveTool("pdftoppm");
  if (haveReference) {
    const fs::path file = fs::temp_directory_path() / ("euc_page_" + std::to_string(::getpid()) + ".pdf");
    std::ofstream(file, std::ios::binary) << bytes;
    const auto r = testsupport::RunCommand("pdftoppm -r 72 -gray " + testsupport::Quote(file.string()) + " 2>/dev/null");
    fs::remove(file);
    ASSERT_TRUE(InkSpan(r.out, refFirst, refLast));
  }

  for (uint8_t vector : {0, 1}) {
    SCOPED_TRACE(vector ? "vector graphics canvas" : "device-context canvas");
    engine::TPDFFontCollection fonts;
    fonts.ProduceGlyphs = true;
    engine::TPDFRenderer r(&fonts);
    r.Resolution = 72;
    r.PageDict = doc.PageTree->GetPage(1);
    r.GDIPlusSettings.Option0 = vector;
    r.RenderPage();
    const plat::TBitmap& b = *r.Bitmap;
    EXPECT_TRUE(Ink(b, 20, 38)) << "A";
    for (int k = 0; k < 5; ++k) EXPECT_TRUE(Ink(b, 40 + 36 * k, 72 + 36 * k)) << "glyph " << k;
    EXPECT_FALSE(Ink(b, 220, 240)) << "nothing past the last glyph";
    if (haveReference) {
      // The line spans what pdftoppm draws, to the pixel or two that two
      // different Japanese fonts may differ by.
      std::string pgm = "P5 240 100 255\n";
      for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 240; ++x) pgm += static_cast<char>(plat::GetGValue(b.GetPixel(x, y)));
      int first = -1, last = -1;
      ASSERT_TRUE(InkSpan(pgm, first, last));
      EXPECT_NEAR(first, refFirst, 3);
      EXPECT_NEAR(last, refLast, 3);
    }
  }
}

}  // namespace
