// Page pictures over the facade: thumbnail geometry on the fast and the
// 300-dpi road, which annotations are hatched, the page editor's picture on
// rotated pages, rotations of pages and bitmaps, and the fast road against
// the 300-dpi road on corpus pages.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "app/foundation/VoUtilsServices.h"
#include "ServicesFixtures.h"
#include "platform/PlatText.h"
#include "testing/TestSupport.h"

using namespace services_test;

namespace {

bool Dark(const plat::TBitmap& b, int32_t x, int32_t y) {
  const plat::TColor c = b.GetPixel(x, y);
  return plat::GetRValue(c) + plat::GetGValue(c) + plat::GetBValue(c) < 3 * 128;
}

// First and last dark column of row y (-1, -1 when none).
std::pair<int32_t, int32_t> DarkColumns(const plat::TBitmap& b, int32_t y) {
  int32_t first = -1, last = -1;
  for (int32_t x = 0; x < b.Width(); ++x)
    if (Dark(b, x, y)) {
      if (first < 0) first = x;
      last = x;
    }
  return {first, last};
}

std::pair<int32_t, int32_t> DarkRows(const plat::TBitmap& b, int32_t x) {
  int32_t first = -1, last = -1;
  for (int32_t y = 0; y < b.Height(); ++y)
    if (Dark(b, x, y)) {
      if (first < 0) first = y;
      last = y;
    }
  return {first, last};
}

// Pixels of the box that are not white.
int32_t Tinted(const plat::TBitmap& b, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  int32_t n = 0;
  for (int32_t y = y0; y < y1; ++y)
    for (int32_t x = x0; x < x1; ++x) n += b.GetPixel(x, y) != plat::clWhite;
  return n;
}

TEST(Thumbnail, GeometryOnBothRoads) {
  struct Case {
    const char* name;
    TPage page;
    int32_t left, right, top, bottom;  // the dark content box in the thumbnail
  } cases[] = {
      // 2482 x 3508 at 300 dpi: 114 x 160 at left 23.
      {"A4 portrait", TPage{}, 23, 136, 0, 159},
      // Width and height swap before scaling: the thumbnail is portrait.
      {"landscape page turned by 90", TPage{841.89, 595.276, "", 90, TPage{}.Content, {}}, 23, 136, 0, 159},
      // A CropBox of width 0 falls back to the MediaBox's width.
      {"CropBox width 0", TPage{595.276, 841.89, "[0 0 0 841.89]", 0, TPage{}.Content, {}}, 23, 136, 0, 159},
      {"landscape page", TPage{841.89, 595.276, "", 0, TPage{}.Content, {}}, 0, 159, 23, 136},
  };
  for (const Case& c : cases) {
    for (int32_t dpi : {0, 300}) {
      SCOPED_TRACE(std::string(c.name) + (dpi ? " at 300 dpi" : " on the fast road"));
      TLoaded doc(MakePDF({c.page}));
      ASSERT_TRUE(doc.Loaded);
      plat::TMemoryStream out;
      ASSERT_TRUE(app::RenderThumbnailToStream(doc.Facade, out, 0, dpi));
      plat::TBitmap thumb;
      LoadBitmap(out, thumb);
      EXPECT_EQ(thumb.Width(), 160);
      EXPECT_EQ(thumb.Height(), 160);
      EXPECT_EQ(thumb.PixelFormat(), plat::pf24bit);
      EXPECT_EQ(DarkColumns(thumb, 80), std::make_pair(c.left, c.right));
      EXPECT_EQ(DarkRows(thumb, 80), std::make_pair(c.top, c.bottom));
    }
  }
}

// A page whose media box has no width or height shows as the default
// Letter page, as other readers show it: its thumbnail is the Letter page's.
TEST(Thumbnail, EmptyMediaBoxIsTheLetterPage) {
  TPage letter{612, 792, "", 0, TPage{}.Content, {}};
  for (const TPage& empty : {TPage{0, 0, "", 0, TPage{}.Content, {}}, TPage{0, 792, "", 0, TPage{}.Content, {}}}) {
    for (int32_t dpi : {0, 300}) {
      SCOPED_TRACE(std::to_string(empty.Width) + (dpi ? " at 300 dpi" : " on the fast road"));
      TLoaded a(MakePDF({empty})), b(MakePDF({letter}));
      ASSERT_TRUE(a.Loaded && b.Loaded);
      EXPECT_DOUBLE_EQ(app::GetVisiblePageWidth(a.Facade), app::GetVisiblePageWidth(b.Facade));
      EXPECT_DOUBLE_EQ(app::GetVisiblePageHeight(a.Facade), app::GetVisiblePageHeight(b.Facade));
      plat::TMemoryStream outA, outB;
      ASSERT_TRUE(app::RenderThumbnailToStream(a.Facade, outA, 0, dpi));
      ASSERT_TRUE(app::RenderThumbnailToStream(b.Facade, outB, 0, dpi));
      EXPECT_EQ(outA.Bytes(), outB.Bytes());
    }
  }
}

TEST(Thumbnail, HatchesOnlyNewAnnotationsAndNeverFlags25) {
  TPage page;
  page.Content = "";
  page.Annots = {
      {50, 600, 200, 200, 4, "[1 0 0]"},   // an annotation the page had before
      {300, 600, 200, 200, 4, "[0 1 0]"},  // added since
      {50, 100, 200, 200, 25, "[0 0 1]"},  // added since, but the editor's own
  };
  TLoaded doc(MakePDF({page}));
  ASSERT_TRUE(doc.Loaded);
  const double s = 160.0 / 841.89;  // points to thumbnail pixels
  const int32_t x0 = 23;
  auto box = [&](const TAnnot& a, const plat::TBitmap& b) {
    return Tinted(b, x0 + static_cast<int32_t>(a.X * s) + 2, static_cast<int32_t>((841.89 - a.Y - a.H) * s) + 2,
                  x0 + static_cast<int32_t>((a.X + a.W) * s) - 2, static_cast<int32_t>((841.89 - a.Y) * s) - 2);
  };
  for (int32_t dpi : {0, 300}) {
    SCOPED_TRACE(dpi);
    plat::TMemoryStream out;
    ASSERT_TRUE(app::RenderThumbnailToStream(doc.Facade, out, 1, dpi));
    plat::TBitmap thumb;
    LoadBitmap(out, thumb);
    EXPECT_EQ(box(page.Annots[0], thumb), 0);
    EXPECT_GT(box(page.Annots[1], thumb), 50);
    EXPECT_EQ(box(page.Annots[2], thumb), 0);
    // Green lines on white: the hatch takes the annotation's colour.
    const plat::TColor c = thumb.GetPixel(x0 + static_cast<int32_t>(400 * s), static_cast<int32_t>(141 * s));
    EXPECT_GE(plat::GetGValue(c), plat::GetRValue(c));
  }
  // Skipping every annotation hatches none.
  plat::TMemoryStream out;
  ASSERT_TRUE(app::RenderThumbnailToStream(doc.Facade, out, 3));
  plat::TBitmap thumb;
  LoadBitmap(out, thumb);
  EXPECT_EQ(Tinted(thumb, 0, 0, 160, 160), 0);
}

TEST(Thumbnail, FailedRenderIsReportedNotFilledWithAnEarlierPage) {
  TLoaded doc(MakePDF({TPage{}}));
  ASSERT_TRUE(doc.Loaded);
  plat::TMemoryStream first;
  ASSERT_TRUE(app::RenderThumbnailToStream(doc.Facade, first, 0));
  engine::SetPageRenderEntry(nullptr);
  plat::TMemoryStream second;
  EXPECT_FALSE(app::RenderThumbnailToStream(doc.Facade, second, 0));
  EXPECT_EQ(second.Size(), 0);
  engine::InstallPageRenderEntry();
}

TEST(Thumbnail, BlankIsWhite160Square) {
  plat::TMemoryStream out;
  ASSERT_TRUE(app::MakeBlankThumbnail(out));
  plat::TBitmap b;
  LoadBitmap(out, b);
  EXPECT_EQ(b.Width(), 160);
  EXPECT_EQ(b.Height(), 160);
  EXPECT_EQ(b.PixelFormat(), plat::pf24bit);
  EXPECT_EQ(Tinted(b, 0, 0, 160, 160), 0);
}

TEST(PageImage, HatchUsesTheDisplayedSizeOnRotatedPages) {
  // 400 x 200 pt turned by 90: displayed 200 x 400, rendered portrait.
  TPage page{400, 200, "", 90, "", {}};
  page.Annots = {{0, 0, 100, 100, 4, "[1 0 0]"}};
  TLoaded doc(MakePDF({page}));
  ASSERT_TRUE(doc.Loaded);
  plat::TMemoryStream out;
  ASSERT_TRUE(app::RenderPageImage(doc.Facade, out, true));
  plat::TBitmap b;
  LoadBitmap(out, b);
  ASSERT_LT(b.Width(), b.Height());
  const int32_t w = b.Width(), h = b.Height();
  // The hatch spans the left half of the bottom quarter in displayed terms;
  // with the unrotated size it would stop at a quarter of the width.
  EXPECT_GT(Tinted(b, w * 3 / 10, h * 8 / 10, w * 45 / 100, h * 95 / 100), 0);
  EXPECT_EQ(Tinted(b, w * 6 / 10, h * 8 / 10, w * 9 / 10, h * 95 / 100), 0);
  // Without hatching the page stays white.
  plat::TMemoryStream plain;
  ASSERT_TRUE(app::RenderPageImage(doc.Facade, plain, false));
  plat::TBitmap p;
  LoadBitmap(plain, p);
  EXPECT_EQ(Tinted(p, 0, 0, p.Width(), p.Height()), 0);
}

TEST(RotateBitmap, SizesAndPixelPlaces) {
  struct Case {
    double angle;
    int32_t width, height;
    int32_t redX, redY;  // where the source's top-left pixel lands
  } cases[] = {
      {0, 100, 50, 0, 0},
      {90, 50, 100, 49, 0},  // clockwise: the top-left corner goes to the top-right
      {180, 100, 50, 99, 49},
      {270, 50, 100, 0, 99},
      {-90, 50, 100, 0, 99},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.angle);
    plat::TBitmap source(100, 50, plat::pf24bit);
    source.SetPixel(0, 0, plat::RGBColor(255, 0, 0));
    plat::TBitmap target(100, 100, plat::pf24bit);
    app::RotateBitmap(source, target, c.angle, 100);
    EXPECT_EQ(target.Width(), c.width);
    EXPECT_EQ(target.Height(), c.height);
    EXPECT_EQ(target.GetPixel(c.redX, c.redY), plat::RGBColor(255, 0, 0));
  }
}

TEST(RotatePage, AddsTheAngleAndTurnsTheThumbnail) {
  TPage page{400, 200, "", 90, TPage{}.Content, {}};
  const std::string pdf = MakePDF({page});
  engine::InstallPageRenderEntry();
  engine::TCorvane facade;
  plat::TMemoryStream pdfStream, bitmapStream;
  pdfStream.SetBytes(pdf);
  plat::TBitmap thumb(160, 80, plat::pf24bit);
  thumb.SaveToStream(bitmapStream);
  const int32_t documents = facade.DocumentCount();
  ASSERT_TRUE(app::RotatePDFPageToStream(facade, pdfStream, bitmapStream, 270));
  EXPECT_EQ(facade.DocumentCount(), documents);
  EXPECT_EQ(pdfStream.Position(), 0);
  EXPECT_EQ(bitmapStream.Position(), 0);
  ASSERT_EQ(facade.LoadFromStream(pdfStream, u""), 1);
  EXPECT_EQ(facade.PageRotation(), 0);  // (90 + 270) mod 360
  plat::TBitmap turned;
  LoadBitmap(bitmapStream, turned);
  EXPECT_EQ(turned.Width(), 80);
  EXPECT_EQ(turned.Height(), 160);
}

TEST(RotatePage, FailuresLeaveBothStreamsAsTheyWere) {
  engine::InstallPageRenderEntry();
  engine::TCorvane facade;
  struct Case {
    const char* name;
    std::string pdf, bitmap;
  } cases[] = {
      {"not a PDF", "garbage", "BM"},
      {"a thumbnail that is no bitmap", MakePDF({TPage{}}), "not a bitmap"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plat::TMemoryStream pdfStream, bitmapStream;
    pdfStream.SetBytes(c.pdf);
    bitmapStream.SetBytes(c.bitmap);
    EXPECT_FALSE(app::RotatePDFPageToStream(facade, pdfStream, bitmapStream, 90));
    EXPECT_EQ(pdfStream.Bytes(), c.pdf);
    EXPECT_EQ(bitmapStream.Bytes(), c.bitmap);
    EXPECT_EQ(pdfStream.Position(), 0);
    EXPECT_EQ(facade.DocumentCount(), 1);
  }
}

// Two marks that tell every turn and mirror apart: a red square at the
// page's top-left corner and a blue bar along its bottom-right.
std::string Marks(double W, double H) {
  const double side = std::min(W, H) / 4;
  return "0.5 g 0 0 " + Num(W) + " " + Num(H) + " re f 1 0 0 rg 0 " + Num(H - side) + " " + Num(side) + " " +
         Num(side) + " re f 0 0 1 rg " + Num(W / 2) + " 0 " + Num(W / 2) + " " + Num(side / 2) + " re f";
}

// The largest difference of the mean colour of 8 x 8 blocks (of 255): a
// picture turned, mirrored, shifted or coloured wrong differs by far more
// than one resampled.
double WorstBlock(const plat::TBitmap& A, const plat::TBitmap& B) {
  double worst = 0;
  for (int32_t by = 0; by < 160; by += 8)
    for (int32_t bx = 0; bx < 480; bx += 24)
      for (int32_t c = 0; c < 3; ++c) {
        double sum = 0;
        for (int32_t y = by; y < by + 8; ++y)
          for (int32_t x = bx + c; x < bx + 24; x += 3) sum += A.ScanLine(y)[x] - B.ScanLine(y)[x];
        worst = std::max(worst, std::fabs(sum / 64));
      }
  return worst;
}

// Drawn at the size it is shown, the thumbnail is the 300-dpi picture
// scaled down: the same place, size, turn and colours, whatever the page's
// rotation and box.
TEST(Thumbnail, DrawnAtItsSizeIsThe300DpiPictureScaledDown) {
  struct Case {
    const char* name;
    TPage page;
  } cases[] = {
      {"A4", TPage{595.276, 841.89, "", 0, Marks(595.276, 841.89), {}}},
      {"A4 turned by 90", TPage{595.276, 841.89, "", 90, Marks(595.276, 841.89), {}}},
      {"A4 turned by 180", TPage{595.276, 841.89, "", 180, Marks(595.276, 841.89), {}}},
      {"A4 turned by 270", TPage{595.276, 841.89, "", 270, Marks(595.276, 841.89), {}}},
      {"Letter landscape", TPage{792, 612, "", 0, Marks(792, 612), {}}},
      {"a strip 5 to 1", TPage{500, 100, "", 0, Marks(500, 100), {}}},
      {"a strip 1 to 7 turned by 90", TPage{100, 700, "", 90, Marks(100, 700), {}}},
      {"a label of 30 x 20 pt", TPage{30, 20, "", 0, Marks(30, 20), {}}},
      // Shown larger than at 300 dpi: drawn at 300 dpi and enlarged.
      {"a stamp of 12 x 8 pt", TPage{12, 8, "", 0, Marks(12, 8), {}}},
      {"a CropBox inside the page",
       TPage{600, 800, "[100 150 400 650]", 0,
             "q 1 0 0 1 100 150 cm " + Marks(300, 500) + " Q 0 1 0 rg 0 0 100 800 re f", {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TLoaded doc(MakePDF({c.page}));
    ASSERT_TRUE(doc.Loaded);
    plat::TMemoryStream direct, scaled;
    ASSERT_TRUE(app::RenderThumbnailToStream(doc.Facade, direct, 0));
    ASSERT_TRUE(app::RenderThumbnailToStream(doc.Facade, scaled, 0, 300));
    plat::TBitmap a, b;
    LoadBitmap(direct, a);
    LoadBitmap(scaled, b);
    ASSERT_EQ(a.Width(), 160);
    ASSERT_EQ(a.Height(), 160);
    EXPECT_EQ(a.PixelFormat(), plat::pf24bit);
    EXPECT_EQ(direct.Size(), scaled.Size());
    EXPECT_LT(WorstBlock(a, b), 40.0);
    // The grey page spans the same box: its edges at most a pixel apart.
    const auto edges = [](const plat::TBitmap& t) {
      int32_t l = 160, r = -1, top = 160, bottom = -1;
      for (int32_t y = 0; y < 160; ++y)
        for (int32_t x = 0; x < 160; ++x)
          if (t.GetPixel(x, y) != plat::clWhite) l = std::min(l, x), r = std::max(r, x), top = std::min(top, y),
                                                 bottom = std::max(bottom, y);
      return std::array<int32_t, 4>{l, r, top, bottom};
    };
    const auto ea = edges(a), eb = edges(b);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(ea[i], eb[i], 1) << "edge " << i;
  }
}

// The page is drawn once, over its place in the thumbnail at twice the
// size shown (each thumbnail pixel the mean of a 2 x 2 block), and handed
// over as drawn: no larger picture is made and none is stretched.
TEST(Thumbnail, DrawnOnceAtTheSizeShown) {
  static std::vector<engine::TPageRenderRequest> calls;
  static engine::TPageRenderEntry real = nullptr;
  engine::InstallPageRenderEntry();
  real = engine::PageRenderEntry();
  struct Case {
    TPage page;
    int32_t width, height;
  } cases[] = {
      {TPage{}, 114, 160},                                          // A4: 114 x 160 at left 23
      {TPage{841.89, 595.276, "", 90, TPage{}.Content, {}}, 114, 160},  // turned: portrait
      {TPage{792, 612, "", 0, TPage{}.Content, {}}, 160, 124},      // Letter landscape
  };
  for (const Case& c : cases) {
    TLoaded doc(MakePDF({c.page}));
    ASSERT_TRUE(doc.Loaded);
    calls.clear();
    engine::SetPageRenderEntry([](const engine::TPageRenderRequest& r) {
      calls.push_back(r);
      const int32_t result = real(r);
      if (r.Bitmap) {
        // What the renderer hands over: the size asked for, at 32 bits.
        EXPECT_EQ(r.Bitmap->Width(), r.FitWidth);
        EXPECT_EQ(r.Bitmap->Height(), r.FitHeight);
        EXPECT_EQ(r.Bitmap->PixelFormat(), plat::pf32bit);
      }
      return result;
    });
    plat::TMemoryStream out;
    const bool made = app::RenderThumbnailToStream(doc.Facade, out, 0);
    engine::InstallPageRenderEntry();
    ASSERT_TRUE(made);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_NE(calls[0].Bitmap, nullptr);
    EXPECT_EQ(calls[0].Stream, nullptr);
    EXPECT_EQ(calls[0].FitWidth, 2 * c.width);
    EXPECT_EQ(calls[0].FitHeight, 2 * c.height);
  }
}

// The thumbnail drawn at its size (about 14 dpi for A4) must stay close to
// the one scaled down from 300 dpi (of 255 per sample; hairlines, one
// device pixel at any resolution, make most of the difference), turned
// pages and pages of odd sizes included.
TEST(Thumbnail, FastRoadStaysCloseToThe300DpiRoad) {
  const std::filesystem::path corpus = CORVANE_CORPUS_DIR;
  struct Case {
    const char* file;
    int32_t page;
  } cases[] = {
      {"pdf/pypdf__GeoTopo-komprimiert.pdf", 1},    // a wire-frame figure
      {"pdf/pypdf__GeoTopo-komprimiert.pdf", 23},   // hairline drawings: the largest difference
      {"pdf/pypdf__GeoTopo-komprimiert.pdf", 60},   // plain text
      {"pdf/pypdf__GeoTopo-komprimiert.pdf", 109},  // many hatched link annotations
      {"pdf/pdfjs__rotation.pdf", 2},                // a Letter page turned by 90
      {"pdf/pdfium__shade.pdf", 1},                  // 400 x 900 pt of shadings
      {"pdf/pdfjs__IndexedCS_negative_and_high.pdf", 1},  // a 500 x 100 pt picture
  };
  int32_t compared = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " page " + std::to_string(c.page));
    if (!std::filesystem::exists(corpus / c.file)) continue;
    engine::InstallPageRenderEntry();
    engine::TCorvane facade;
    ASSERT_EQ(facade.LoadFromFile(plat::Utf8ToUtf16((corpus / c.file).string()), u""), 1);
    facade.SetUnits(engine::kUnitInches);
    facade.SelectPage(c.page);
    plat::TMemoryStream fast, slow;
    ASSERT_TRUE(app::RenderThumbnailToStream(facade, fast, 0));
    ASSERT_TRUE(app::RenderThumbnailToStream(facade, slow, 0, 300));
    plat::TBitmap a, b;
    LoadBitmap(fast, a);
    LoadBitmap(slow, b);
    double sum = 0;
    for (int32_t y = 0; y < 160; ++y)
      for (int32_t x = 0; x < 480; ++x) sum += std::abs(a.ScanLine(y)[x] - b.ScanLine(y)[x]);
    const double mean = sum / (160 * 480);
    RecordProperty("mean_difference", std::to_string(mean));
    EXPECT_LT(mean, 8.0);
    ++compared;
  }
  if (compared == 0) GTEST_SKIP() << "corpus not found";
}

}  // namespace
