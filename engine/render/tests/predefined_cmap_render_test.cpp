// A Japanese page whose composite font has a predefined encoding the program
// does not carry itself (EUC-H) and no font program: the text is drawn with an
// installed Japanese font, each glyph advanced by the width of its CID, on
// both canvases and the cairo output, where pdftoppm draws it; a letter the
// chosen family lacks is drawn from a family that has it.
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
#include "engine/fonts/CorvaneGlyphNames.h"
#include "engine/fonts/CorvaneStandardFonts.h"
#include "engine/render/CorvanePageRender.h"
#include "engine/render/CorvaneRenderer.h"
#include "platform/PlatBitmap.h"
#include "platform/PlatFonts.h"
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

// The first and last columns with ink (grey below 128) in rows 20..70 of
// a 240 x 100 picture, within columns [X0, X1); false when there is none.
template <typename Grey>
bool InkSpan(Grey&& At, int X0, int X1, int& First, int& Last) {
  First = X1;
  Last = -1;
  for (int y = 20; y < 70; ++y)
    for (int x = X0; x < X1; ++x)
      if (At(x, y) < 128) {
        First = std::min(First, x);
        Last = std::max(Last, x);
      }
  return Last >= 0;
}

// The glyph cells of the line: "A" from 20 to 38, then five of 36.
constexpr int kCells[][2] = {{20, 38}, {38, 74}, {74, 110}, {110, 146}, {146, 182}, {182, 218}};

// The page as pdftoppm draws it at 72 dpi, in grey; empty without pdftoppm.
std::string ReferencePage(const std::string& Bytes) {
  if (!testsupport::HaveTool("pdftoppm")) return {};
  const fs::path file = fs::temp_directory_path() / ("euc_page_" + std::to_string(::getpid()) + ".pdf");
  std::ofstream(file, std::ios::binary) << Bytes;
  const auto r = testsupport::RunCommand("pdftoppm -r 72 -gray " + testsupport::Quote(file.string()) + " 2>/dev/null");
  fs::remove(file);
  return r.out;
}

// Grey of a pixel of a binary PGM; white outside it.
struct PgmPicture {
  std::string Data;
  int W = 0, H = 0;
  size_t Start = 0;
  explicit PgmPicture(std::string Pgm) : Data(std::move(Pgm)) {
    int max = 0, n = 0;
    if (std::sscanf(Data.c_str(), "P5 %d %d %d%n", &W, &H, &max, &n) != 3) W = H = 0;
    Start = static_cast<size_t>(n) + 1;
    if (Data.size() < Start + static_cast<size_t>(W) * H) W = H = 0;
  }
  int operator()(int X, int Y) const {
    return X < W && Y < H ? static_cast<uint8_t>(Data[Start + static_cast<size_t>(Y) * W + X]) : 255;
  }
};

enum class Output { DeviceContext, VectorGraphics, Cairo };

std::unique_ptr<plat::TBitmap> RenderPage(engine::TPDFDocument& Doc, Output Kind) {
  engine::TPDFFontCollection fonts;
  fonts.ProduceGlyphs = true;
  engine::TPDFRenderer r(&fonts);
  r.Resolution = 72;
  r.Structure = Doc.PageTree->Structure();
  r.PageDict = Doc.PageTree->GetPage(1);
  if (Kind == Output::Cairo) {
    r.OutputKind = engine::okCairoBitmap;
    r.SetCairoOutput(engine::kDefaultCairoLibrary, nullptr, true, 0, 0);
  }
  r.GDIPlusSettings.Option0 = Kind == Output::VectorGraphics;
  r.RenderPage();
  if (Kind == Output::Cairo) EXPECT_EQ(r.CanvasMode, engine::pmCairo);
  return std::move(r.Bitmap);
}

// Draws the page on each output and compares it with pdftoppm: every glyph
// cell inked, nothing past the last, and where pdftoppm draws the reference
// the ink of the line and of each cell starts and ends within a few pixels
// of its (two different Japanese fonts may differ by that much).
void ExpectPageLikeReference(const std::string& Bytes) {
  engine::TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromBytes(Bytes), 0);
  const PgmPicture reference(ReferencePage(Bytes));
  const bool haveReference = reference.W > 0;
  int refFirst = -1, refLast = -1;
  if (haveReference) ASSERT_TRUE(InkSpan(reference, 0, reference.W, refFirst, refLast));

  for (Output kind : {Output::DeviceContext, Output::VectorGraphics, Output::Cairo}) {
    SCOPED_TRACE(kind == Output::DeviceContext    ? "device-context canvas"
                 : kind == Output::VectorGraphics ? "vector graphics canvas"
                                                  : "cairo output");
    const std::unique_ptr<plat::TBitmap> b = RenderPage(doc, kind);
    auto grey = [&b](int X, int Y) { return plat::GetGValue(b->GetPixel(X, Y)); };
    int first = -1, last = -1;
    for (size_t k = 0; k < std::size(kCells); ++k) {
      SCOPED_TRACE(k == 0 ? "A" : "glyph " + std::to_string(k));
      // A glyph's ink may reach a pixel into its neighbour's cell.
      const int x0 = kCells[k][0] + (k ? 2 : 0), x1 = kCells[k][1];
      EXPECT_TRUE(InkSpan(grey, x0, x1, first, last));
      int refCellFirst = -1, refCellLast = -1;
      if (haveReference) {
        EXPECT_TRUE(InkSpan(reference, x0, x1, refCellFirst, refCellLast)) << "pdftoppm draws the cell";
        // The Latin letter where pdftoppm's is; the shapes of the ideographs
        // differ more between families.
        if (k == 0) {
          EXPECT_NEAR(first, refCellFirst, 3);
          EXPECT_NEAR(last, refCellLast, 3);
        }
      }
    }
    EXPECT_FALSE(InkSpan(grey, 220, 240, first, last)) << "nothing past the last glyph";
    if (haveReference) {
      ASSERT_TRUE(InkSpan(grey, 0, 240, first, last));
      EXPECT_NEAR(first, refFirst, 3);
      EXPECT_NEAR(last, refLast, 3);
    }
  }
}

TEST(PredefinedCMapRender, EucJapaneseTextWithoutAFontProgram) {
  if (!engine::FindPredefinedCMapFile("EUC-H")) GTEST_SKIP() << "no installed CMap files";
  if (!engine::JapaneseFontFamily()) GTEST_SKIP() << "no Japanese font installed";
  ExpectPageLikeReference(EucPage());
}

// Families made for CJK text alone, without Latin letters, stand first
// among the Japanese ones; the "A" is then drawn from a family that holds
// it, where pdftoppm draws it, not as the family's empty box.
TEST(PredefinedCMapRender, LettersTheChosenFamilyLacksComeFromAnother) {
  if (!engine::FindPredefinedCMapFile("EUC-H")) GTEST_SKIP() << "no installed CMap files";
  plat::TFont droid;
  droid.Name = "Droid Sans Fallback";
  plat::TInstalledFont installed;
  if (!plat::MatchInstalledFont(droid, installed) || installed.Family != droid.Name)
    GTEST_SKIP() << "no Droid Sans Fallback installed";
  ASSERT_FALSE(plat::FontHasCharacter(droid, U'A')) << "the family was to lack Latin letters";
  ASSERT_TRUE(plat::FontHasCharacter(droid, U'\u3042'));

  struct OnlyThisFamily : engine::TFontFamilySource {
    std::vector<std::string> Families(int32_t Charset) override {
      return Charset == 128 ? std::vector<std::string>{"Droid Sans Fallback"} : std::vector<std::string>{};
    }
  };
  struct Restore {
    ~Restore() { engine::SetFontFamilySource(nullptr); }
  } restore;
  engine::SetFontFamilySource(std::make_shared<OnlyThisFamily>());
  ASSERT_EQ(engine::JapaneseFontFamily(true).value_or(""), "Droid Sans Fallback");
  ExpectPageLikeReference(EucPage());
}

}  // namespace
