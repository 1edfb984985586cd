// The cairo canvas: loading the library by name, the blend operator table,
// the start on a device context, picture placement and edges, and whole
// pages through the cairo entry (against the default canvas, and for line
// style, blend operators of strokes, one-sided shading extension, tiles,
// groups wider than a thousand pixels, blend modes of and in groups, and
// the fall-back when cairo cannot start).
#include <gtest/gtest.h>

#include <string>

#include "OutputFixture.h"
#include "engine/core/CorvaneDocument.h"
#include "engine/core/CorvanePageTree.h"
#include "engine/images/CorvanePNG.h"
#include "engine/fonts/CorvaneFontCollection.h"
#include "engine/render/CorvaneCairoDLL.h"
#include "engine/render/CorvaneRenderer.h"
#include "engine/render/CorvanePicasso.h"

using engine::TCairoDLL;
using engine::TPDFPicasso;

namespace {

const std::u16string kCairo = engine::kDefaultCairoLibrary;

constexpr plat::TColor kRed = 0x0000FF, kBlue = 0xFF0000;

// Page 1 of PDF drawn by the renderer's cairo output on its bitmap; empty
// on failure. Mode: the mode the canvas drew in.
std::unique_ptr<plat::TBitmap> CairoPage(const std::string& PDF, double Dpi, const std::u16string& Library = kCairo,
                                         uint8_t* Mode = nullptr) {
  engine::TPDFDocument doc;
  if (doc.LoadFromBytes(PDF) != 0) return std::make_unique<plat::TBitmap>();
  engine::TPDFFontCollection fonts;
  engine::TPDFRenderer r(&fonts);
  r.OutputKind = engine::okCairoBitmap;
  r.SetCairoOutput(Library, nullptr, true, 0, 0);
  r.Resolution = Dpi;
  r.Structure = doc.PageTree->Structure();
  r.PageDict = doc.PageTree->GetPage(1);
  r.RenderPage();
  if (Mode) *Mode = r.CanvasMode;
  // Drawn by cairo unless the caller asks which canvas drew.
  if (!Mode) EXPECT_EQ(r.CanvasMode, engine::pmCairo);
  return std::move(r.Bitmap);
}

// Red, green and blue of a pixel, 0..255 each, in one number 0xRRGGBB.
uint32_t RGBAt(const plat::TBitmap& B, int32_t X, int32_t Y) {
  const plat::TColor c = B.GetPixel(X, Y);
  return (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
}

bool Near(uint32_t A, uint32_t B, int Tolerance = 24) {
  for (int s : {0, 8, 16})
    if (std::abs(static_cast<int>((A >> s) & 0xFF) - static_cast<int>((B >> s) & 0xFF)) > Tolerance) return false;
  return true;
}

}  // namespace

TEST(CairoDLL, LoadsOnlyACompleteLibrary) {
  TCairoDLL none;
  EXPECT_FALSE(none.Load(u""));
  EXPECT_FALSE(none.Load(u"/no/such/libcairo.so"));
  // A real library that has none of the names.
  TCairoDLL other;
  EXPECT_FALSE(other.Load(std::u16string(GDIPLUS_STUB_FULL, GDIPLUS_STUB_FULL + sizeof(GDIPLUS_STUB_FULL) - 1)));
  EXPECT_FALSE(other.Loaded());
  EXPECT_EQ(other.cairo_create, nullptr);
  TCairoDLL cairo;
  ASSERT_TRUE(cairo.Load(kCairo));
  EXPECT_NE(cairo.cairo_pattern_set_extend, nullptr);
  EXPECT_NE(cairo.cairo_win32_surface_create, nullptr);
}

TEST(CairoDLL, BlendModesMapToOperators) {
  struct Case {
    uint8_t blend;
    cairo_operator_t op;
  } cases[] = {{0, CAIRO_OPERATOR_OVER},      {1, CAIRO_OPERATOR_MULTIPLY},       {2, CAIRO_OPERATOR_SCREEN},
               {11, CAIRO_OPERATOR_EXCLUSION}, {12, CAIRO_OPERATOR_HSL_HUE},      {15, CAIRO_OPERATOR_HSL_LUMINOSITY},
               {16, CAIRO_OPERATOR_OVER},      {255, CAIRO_OPERATOR_OVER}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.blend));
    EXPECT_EQ(TCairoDLL::BlendToOperator(c.blend), c.op);
  }
}

TEST(CairoCanvas, StartPaintsWhiteOnlyWhenAsked) {
  for (bool white : {true, false}) {
    SCOPED_TRACE(white);
    plat::TBitmap b(20, 10, plat::pf24bit);
    {
      plat::TCanvas canvas(b);
      canvas.Brush.Color = kRed;
      canvas.FillRect(plat::Rect(0, 0, 20, 10));
      TPDFPicasso c;
      EXPECT_FALSE(c.StartCairo(canvas.Handle(), u"", white));
      EXPECT_EQ(c.Mode, engine::pmNone);
      ASSERT_TRUE(c.StartCairo(canvas.Handle(), kCairo, white));
      EXPECT_EQ(c.Mode, engine::pmCairo);
      // A blue square, then the canvas ends.
      c.SetFillColor(kBlue);
      c.SetFillRule(1);
      c.BeginPath();
      c.MoveTo(2, 2);
      c.LineTo(6, 2);
      c.LineTo(6, 6);
      c.LineTo(2, 6);
      c.ClosePath();
      c.Fill();
    }
    EXPECT_EQ(RGBAt(b, 4, 4), 0x0000FFu);
    EXPECT_EQ(RGBAt(b, 15, 5), white ? 0xFFFFFFu : 0xFF0000u);
  }
}

TEST(CairoCanvas, PicturesArePlacedByTheMatrix) {
  // 200 x 100: the first row red, the rest blue.
  plat::TBitmap picture(200, 100, plat::pf24bit);
  for (int32_t y = 0; y < 100; ++y)
    for (int32_t x = 0; x < 200; ++x) picture.SetPixel(x, y, y == 0 ? kRed : kBlue);
  plat::TMemoryStream bmp, png, junk;
  picture.SaveToStream(bmp);
  engine::TPNGWriter(picture).SaveToStream(png);
  junk.SetBytes("not a picture at all");
  struct Case {
    const char* name;
    plat::TMemoryStream* stream;
    bool drawn;
  } cases[] = {{"bmp", &bmp, true}, {"png", &png, true}, {"other data", &junk, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    plat::TBitmap b(300, 200, plat::pf24bit);
    {
      plat::TCanvas canvas(b);
      TPDFPicasso c;
      ASSERT_TRUE(c.StartCairo(canvas.Handle(), kCairo, true));
      c.SetMatrix(engine::TPDFMatrix{200, 0, 0, 100, 50, 50});
      k.stream->SetPosition(0);
      c.DrawImageStreamPoints(*k.stream, 0, 0, 0, 0, 0, 0);
      EXPECT_EQ(k.stream->Position(), 0);
    }
    EXPECT_EQ(RGBAt(b, 40, 100), 0xFFFFFFu);   // left of it
    EXPECT_EQ(RGBAt(b, 260, 100), 0xFFFFFFu);  // right of it
    if (!k.drawn) {
      EXPECT_EQ(RGBAt(b, 150, 100), 0xFFFFFFu);
      continue;
    }
    EXPECT_TRUE(Near(RGBAt(b, 150, 100), 0x0000FF));
    EXPECT_TRUE(Near(RGBAt(b, 150, 149), 0xFF0000, 140));  // the first row lies at the top of the square, y 150
    EXPECT_TRUE(Near(RGBAt(b, 150, 52), 0x0000FF));
  }
}

// A picture enlarged many times keeps its edges: full colour up to them and
// nothing beyond them (smoothing must not fade it into its surroundings).
TEST(CairoCanvas, EnlargedPicturesStayInsideTheirSquare) {
  plat::TBitmap picture(2, 2, plat::pf24bit);
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 2; ++x) picture.SetPixel(x, y, kBlue);
  plat::TMemoryStream png;
  engine::TPNGWriter(picture).SaveToStream(png);
  plat::TBitmap b(200, 100, plat::pf24bit);
  {
    plat::TCanvas canvas(b);
    TPDFPicasso c;
    ASSERT_TRUE(c.StartCairo(canvas.Handle(), kCairo, true));
    c.SetMatrix(engine::TPDFMatrix{100, 0, 0, 60, 50, 20});  // x 50..150, y 20..80
    png.SetPosition(0);
    ASSERT_TRUE(c.DrawImageStreamPoints(png, 0, 0, 0, 0, 0, 0));
  }
  for (int32_t x : {40, 48, 152, 160}) EXPECT_EQ(RGBAt(b, x, 50), 0xFFFFFFu) << "outside at x " << x;
  for (int32_t y : {10, 18, 82, 90}) EXPECT_EQ(RGBAt(b, 100, y), 0xFFFFFFu) << "outside at y " << y;
  for (int32_t x : {51, 100, 148}) EXPECT_TRUE(Near(RGBAt(b, x, 21), 0x0000FF, 4)) << "inside at x " << x;
  EXPECT_TRUE(Near(RGBAt(b, 100, 78), 0x0000FF, 4));
}

TEST(CairoCanvas, PagesMatchTheDefaultCanvas) {
  for (const outputtest::FixturePage& page : outputtest::FixturePages()) {
    SCOPED_TRACE(page.Name);
    const std::string cairo = outputtest::RenderPageFile(page.PDF, engine::rfPNG, 100, true);
    const std::string plain = outputtest::RenderPageFile(page.PDF, engine::rfPNG, 100, false);
    ASSERT_FALSE(cairo.empty());
    ASSERT_FALSE(plain.empty());
    const outputtest::TempDir dir("cairo");
    outputtest::Save(dir.Path / "cairo.png", cairo);
    outputtest::Save(dir.Path / "plain.png", plain);
    const outputtest::Difference d = outputtest::Compare(dir.Path / "cairo.png", dir.Path / "plain.png", 0, 0);
    ASSERT_TRUE(d.Read);
    EXPECT_TRUE(d.SameSize);
    EXPECT_LT(d.MeanGrey, 2.0);
    EXPECT_LT(d.FarPixels, 0.005);
  }
}

TEST(CairoCanvas, JPEGKeepsThePictureClassDensity) {
  // The JFIF density (bytes 14 and 15): the render's dpi through the
  // default entry, the picture class's own through the cairo entry.
  const std::string pdf = outputtest::FixturePages()[0].PDF;
  for (bool cairo : {false, true}) {
    SCOPED_TRACE(cairo);
    const std::string jpeg = outputtest::RenderPageFile(pdf, engine::rfJPEG, 150, cairo);
    ASSERT_GT(jpeg.size(), 20u);
    ASSERT_EQ(jpeg.substr(6, 4), "JFIF");
    const int density = static_cast<uint8_t>(jpeg[14]) << 8 | static_cast<uint8_t>(jpeg[15]);
    EXPECT_EQ(density, cairo ? 96 : 150);
  }
}

TEST(CairoCanvas, StrokesUseTheirOwnLineStyleAndOperator) {
  // A red band; a multiplied green fill leaves black; then a normal green
  // stroke, 10 wide, dashed 20 on 20, butt caps.
  const std::string pdf = outputtest::OnePagePDF(
      "[0 0 100 40]",
      "1 0 0 rg 0 0 100 40 re f\n"
      "/Mul gs 0 1 0 rg 0 30 10 10 re f\n"
      "/Norm gs 0 1 0 RG 10 w [20 20] 0 d 0 J 0 15 m 100 15 l S\n",
      "<< /ExtGState << /Mul << /BM /Multiply >> /Norm << /BM /Normal >> >> >>");
  const auto page = CairoPage(pdf, 72);
  const plat::TBitmap& b = *page;
  ASSERT_EQ(b.Width(), 100);
  EXPECT_TRUE(Near(RGBAt(b, 5, 5), 0x000000));    // the multiplied fill
  EXPECT_TRUE(Near(RGBAt(b, 10, 25), 0x00FF00));  // a dash, green over red
  EXPECT_TRUE(Near(RGBAt(b, 30, 25), 0xFF0000));  // a gap
  EXPECT_TRUE(Near(RGBAt(b, 50, 25), 0x00FF00));
}

TEST(CairoCanvas, AxialShadingExtendsEachEndByItsOwnFlag) {
  struct Case {
    const char* extend;
    uint32_t left, right;  // beyond the start, beyond the end
  } cases[] = {
      {"[true false]", 0xFF0000, 0xFFFFFF},
      {"[false true]", 0xFFFFFF, 0x0000FF},
      {"[true true]", 0xFF0000, 0x0000FF},
      {"[false false]", 0xFFFFFF, 0xFFFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extend);
    const std::string pdf = outputtest::OnePagePDF(
        "[0 0 100 20]", "/Sh sh\n",
        std::string("<< /Shading << /Sh << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [40 0 60 0] /Extend ") +
            c.extend +
            " /Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >> >> >>");
    const auto page = CairoPage(pdf, 72);
    const plat::TBitmap& b = *page;
    ASSERT_EQ(b.Width(), 100);
    EXPECT_TRUE(Near(RGBAt(b, 10, 10), c.left));
    EXPECT_TRUE(Near(RGBAt(b, 90, 10), c.right));
    EXPECT_TRUE(Near(RGBAt(b, 50, 10), 0x800080, 40));
  }
}

TEST(CairoCanvas, TilingPatternPaintsItsCell) {
  // A 10 x 10 cell with a red 5 x 5 square in its lower left corner.
  const std::string cell = "1 0 0 rg 0 0 5 5 re f";
  const std::string pdf = outputtest::OnePagePDF(
      "[0 0 40 40]", "0 0 1 rg /Pattern cs /P scn 0 0 40 40 re f\n", "<< /Pattern << /P 5 0 R >> >>",
      {"<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 /Resources << >> /Length " +
       std::to_string(cell.size()) + " >>\nstream\n" + cell + "\nendstream"});
  const auto page = CairoPage(pdf, 72);
  const plat::TBitmap& b = *page;
  ASSERT_EQ(b.Width(), 40);
  // y counted from the top: the page's y 2 is row 37.
  EXPECT_TRUE(Near(RGBAt(b, 2, 37), 0xFF0000, 40));
  EXPECT_TRUE(Near(RGBAt(b, 12, 27), 0xFF0000, 40));
  EXPECT_TRUE(Near(RGBAt(b, 7, 32), 0xFFFFFF, 40));  // outside the square: no colour of the previous source
}

TEST(CairoCanvas, GroupContentBeyondAThousandPixelsIsKept) {
  // 600 x 100 points at 300 dpi: 2500 pixels wide. An isolated group whose
  // square lies at x 500..550 points (2083..2292 pixels).
  const std::string form = "0 0 0 rg 500 20 50 50 re f";
  for (const char* group : {"/I true", "/K true"}) {
    SCOPED_TRACE(group);
    const std::string pdf = outputtest::OnePagePDF(
        "[0 0 600 100]", "/G Do\n", "<< /XObject << /G 5 0 R >> >>",
        {std::string("<< /Type /XObject /Subtype /Form /BBox [0 0 600 100] /Group << /S /Transparency ") + group +
         " >> /Length " + std::to_string(form.size()) + " >>\nstream\n" + form + "\nendstream"});
    const auto page = CairoPage(pdf, 300);
    const plat::TBitmap& b = *page;
    ASSERT_EQ(b.Width(), 2500);
    EXPECT_EQ(RGBAt(b, 2200, 200), 0x000000u);
    EXPECT_EQ(RGBAt(b, 1500, 200), 0xFFFFFFu);
  }
}

// A red square (x 10..90) below a group holding a blue one (x 50..130), at
// 72 dpi on a 140 x 100 page. An isolated group is composited as a whole in
// the blend mode and opacity in force at Do; blend modes inside a group act
// on what lies below them, never on the white paper.
TEST(CairoCanvas, GroupsBlendWithWhatLiesBelowNotWithThePaper) {
  struct Case {
    const char* Name;
    std::string Group, AtDo, Inside;
    uint32_t Overlap, BlueOnly;
  };
  const Case cases[] = {
      {"isolated group painted in Multiply", "/I true", "/BM /Multiply", "", 0x000000, 0x0000FF},
      {"isolated group painted at half opacity", "/I true", "/ca 0.5", "", 0x800080, 0x8080FF},
      {"Screen inside a non-isolated group", "", "", "/GS gs ", 0xFF00FF, 0x0000FF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string form = c.Inside + "0 0 1 rg 50 20 80 60 re f";
    const std::string pdf = outputtest::OnePagePDF(
        "[0 0 140 100]", "1 0 0 rg 10 20 80 60 re f /D0 gs /G Do\n",
        "<< /XObject << /G 5 0 R >> /ExtGState << /D0 << " + c.AtDo + " >> >> >>",
        {"<< /Type /XObject /Subtype /Form /BBox [0 0 140 100] /Group << /S /Transparency " + c.Group +
         " >> /Resources << /ExtGState << /GS << /BM /Screen >> >> >> /Length " + std::to_string(form.size()) +
         " >>\nstream\n" + form + "\nendstream"});
    const auto page = CairoPage(pdf, 72);
    const plat::TBitmap& b = *page;
    ASSERT_EQ(b.Width(), 140);
    EXPECT_TRUE(Near(RGBAt(b, 30, 50), 0xFF0000)) << std::hex << RGBAt(b, 30, 50);
    EXPECT_TRUE(Near(RGBAt(b, 70, 50), c.Overlap)) << std::hex << RGBAt(b, 70, 50);
    EXPECT_TRUE(Near(RGBAt(b, 110, 50), c.BlueOnly)) << std::hex << RGBAt(b, 110, 50);
    EXPECT_TRUE(Near(RGBAt(b, 135, 5), 0xFFFFFF)) << std::hex << RGBAt(b, 135, 5);
  }
}

TEST(CairoCanvas, APageIsDrawnWhenCairoCannotStart) {
  const std::string pdf = outputtest::OnePagePDF("[0 0 40 40]", "0 0 0 rg 10 10 20 20 re f\n");
  uint8_t mode = engine::pmNone;
  const auto page = CairoPage(pdf, 72, u"/no/such/libcairo.so", &mode);
  EXPECT_EQ(mode, engine::pmGDIPlus);
  const plat::TBitmap& b = *page;
  ASSERT_EQ(b.Width(), 40);
  EXPECT_EQ(RGBAt(b, 20, 20), 0x000000u);
  EXPECT_EQ(RGBAt(b, 2, 2), 0xFFFFFFu);
}
