// The vector graphics interface: start-up, path point counts, fills and
// strokes on a device context's bitmap, clips kept as paths, brushes,
// pictures in and out (decoders, frames, encoders) and colour keys.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/PlatCairo.h"
#include "platform/PlatGdiPlus.h"
#include "platform/PlatStreams.h"
#include "platform/PlatTIFF.h"
#include "testing/TestSupport.h"

namespace gp = plat::gdiplus;
namespace fs = std::filesystem;

namespace {

// An IStream over a byte string.
class TBytes final : public plat::IStream {
 public:
  explicit TBytes(std::string Data = {}) : data(std::move(Data)) {}
  plat::HRESULT Read(void* B, uint32_t N, uint32_t* Done) override {
    const size_t n = std::min<size_t>(N, data.size() - pos);
    std::memcpy(B, data.data() + pos, n);
    pos += n;
    if (Done) *Done = static_cast<uint32_t>(n);
    return plat::S_OK;
  }
  plat::HRESULT Write(const void* B, uint32_t N, uint32_t* Done) override {
    data.replace(pos, std::min<size_t>(N, data.size() - pos), static_cast<const char*>(B), N);
    pos += N;
    if (Done) *Done = N;
    return plat::S_OK;
  }
  plat::HRESULT Seek(int64_t Move, int32_t Origin, uint64_t* P) override {
    pos = static_cast<size_t>((Origin == 0 ? 0 : Origin == 1 ? pos : data.size()) + Move);
    if (P) *P = pos;
    return plat::S_OK;
  }
  plat::HRESULT Stat(uint64_t* Size) override {
    *Size = data.size();
    return plat::S_OK;
  }
  std::string data;
  size_t pos = 0;
};

// One start-up for the whole file; each test draws on its own bitmap.
class GdiPlus : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::GdiplusStartupInput in;
    plat::GdiplusStartupOutput out;
    ASSERT_EQ(gp::GdiplusStartup(&token, &in, &out), plat::Ok);
  }
  void TearDown() override { gp::GdiplusShutdown(token); }

  // A white 24-bit page with graphics on its DC.
  struct TPage {
    explicit TPage(int W, int H, bool Smooth = true) : bmp(W, H, plat::pf24bit) {
      bmp.Fill(plat::clWhite);
      dc = plat::CreateBitmapDC(bmp);
      EXPECT_EQ(gp::GdipCreateFromHDC(dc, &g), plat::Ok);
      gp::GdipSetSmoothingMode(g, Smooth ? plat::SmoothingModeAntiAlias : plat::SmoothingModeNone);
      gp::GdipSetPixelOffsetMode(g, plat::PixelOffsetModeHalf);
    }
    ~TPage() { Finish(); }
    plat::TBitmap& Finish() {
      if (g) gp::GdipDeleteGraphics(g);
      g = nullptr;
      if (dc) plat::DeleteDC(dc);
      dc = nullptr;
      return bmp;
    }
    plat::TBitmap bmp;
    plat::HDC dc = nullptr;
    plat::GpGraphics* g = nullptr;
  };

  static plat::GpPath* Rect(double X, double Y, double W, double H, int Mode = plat::FillModeWinding) {
    plat::GpPath* p = nullptr;
    gp::GdipCreatePath(Mode, &p);
    gp::GdipAddPathLine(p, X, Y, X + W, Y);
    gp::GdipAddPathLine(p, X + W, Y, X + W, Y + H);
    gp::GdipAddPathLine(p, X + W, Y + H, X, Y + H);
    gp::GdipClosePathFigure(p);
    return p;
  }
  static void FillRect(plat::GpGraphics* G, double X, double Y, double W, double H, plat::ARGB Color) {
    plat::GpSolidFill* b = nullptr;
    gp::GdipCreateSolidFill(Color, &b);
    plat::GpPath* p = Rect(X, Y, W, H);
    gp::GdipFillPath(G, b, p);
    gp::GdipDeletePath(p);
    gp::GdipDeleteBrush(b);
  }

  plat::ULONG_PTR token = 0;
};

TEST_F(GdiPlus, StartupsNestAndGraphicsNeedOne) {
  const int32_t before = plat::GdiplusStartupCount();
  plat::GdiplusStartupInput in;
  in.SuppressBackgroundThread = 1;
  plat::GdiplusStartupOutput out;
  plat::ULONG_PTR second = 0, hookToken = 0;
  ASSERT_EQ(gp::GdiplusStartup(&second, &in, &out), plat::Ok);
  EXPECT_EQ(plat::GdiplusStartupCount(), before + 1);
  // Without the background thread the caller gets the notification hooks.
  ASSERT_NE(out.NotificationHook, nullptr);
  ASSERT_NE(out.NotificationUnhook, nullptr);
  EXPECT_EQ(out.NotificationHook(&hookToken), plat::Ok);
  EXPECT_NE(hookToken, 0u);
  out.NotificationUnhook(hookToken);
  gp::GdiplusShutdown(second);
  EXPECT_EQ(plat::GdiplusStartupCount(), before);
  in.GdiplusVersion = 3;
  EXPECT_EQ(gp::GdiplusStartup(&second, &in, &out), plat::UnsupportedGdiplusVersion);

  gp::GdiplusShutdown(token);
  plat::TBitmap b(4, 4);
  plat::HDC dc = plat::CreateBitmapDC(b);
  plat::GpGraphics* g = nullptr;
  EXPECT_EQ(gp::GdipCreateFromHDC(dc, &g), plat::GdiplusNotInitialized);
  plat::DeleteDC(dc);
  plat::GdiplusStartupInput again;
  ASSERT_EQ(gp::GdiplusStartup(&token, &again, nullptr), plat::Ok);
}

// A line adds 2 points, or 1 when it starts where the open figure ends; a
// Bezier adds 4 or 3 the same way; a gap is joined by a line.
TEST_F(GdiPlus, PathPointCounts) {
  struct Case {
    const char* name;
    std::vector<std::vector<float>> segments;  // 4 numbers a line, 8 a Bezier; empty: new figure
    int32_t count;
  } cases[] = {
      {"one line", {{0, 0, 5, 5}}, 2},
      {"line from the last point", {{0, 0, 5, 5}, {5, 5, 9, 0}}, 3},
      {"line elsewhere is joined", {{0, 0, 5, 5}, {7, 7, 9, 0}}, 4},
      {"new figure", {{0, 0, 5, 5}, {}, {5, 5, 9, 0}}, 4},
      {"zero-length line after a line", {{0, 0, 5, 5}, {5, 5, 5, 5}}, 3},
      {"Bezier, then one from its end", {{0, 0, 1, 1, 2, 2, 3, 0}, {3, 0, 4, 4, 5, 5, 6, 0}}, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plat::GpPath* p = nullptr;
    ASSERT_EQ(gp::GdipCreatePath(plat::FillModeAlternate, &p), plat::Ok);
    for (const auto& s : c.segments) {
      if (s.empty()) gp::GdipStartPathFigure(p);
      else if (s.size() == 4) gp::GdipAddPathLine(p, s[0], s[1], s[2], s[3]);
      else gp::GdipAddPathBezier(p, s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7]);
    }
    int32_t n = -1;
    gp::GdipGetPointCount(p, &n);
    EXPECT_EQ(n, c.count);
    gp::GdipDeletePath(p);
  }
}

TEST_F(GdiPlus, FillsAreSmoothedOrAliasedAndKeepTheFillRule) {
  {
    TPage page(20, 10);
    FillRect(page.g, 2.5, 2, 5, 6, 0xFF000000);
    plat::TBitmap& b = page.Finish();
    EXPECT_EQ(b.GetPixel(4, 4), plat::clBlack);
    // Half of pixel 2 is covered: mid grey.
    EXPECT_NEAR(plat::GetRValue(b.GetPixel(2, 4)), 128, 3);
    EXPECT_EQ(b.GetPixel(12, 4), plat::clWhite);
  }
  {
    TPage page(20, 10, false);
    FillRect(page.g, 2.5, 2, 5, 6, 0x80FF0000);  // half-transparent red
    plat::TBitmap& b = page.Finish();
    const plat::TColor c = b.GetPixel(3, 4);
    EXPECT_EQ(plat::GetRValue(c), 255);
    EXPECT_NEAR(plat::GetGValue(c), 127, 1);
    const plat::TColor edge = b.GetPixel(2, 4);
    EXPECT_TRUE(edge == plat::clWhite || edge == c) << "aliased edges are whole pixels";
  }
  // Two nested squares turning the same way: winding fills the hole,
  // alternate leaves it.
  for (int mode : {plat::FillModeWinding, plat::FillModeAlternate}) {
    TPage page(20, 20);
    plat::GpPath* p = Rect(0, 0, 20, 20, mode);
    gp::GdipStartPathFigure(p);
    gp::GdipAddPathLine(p, 5, 5, 15, 5);
    gp::GdipAddPathLine(p, 15, 5, 15, 15);
    gp::GdipAddPathLine(p, 15, 15, 5, 15);
    gp::GdipClosePathFigure(p);
    plat::GpSolidFill* br = nullptr;
    gp::GdipCreateSolidFill(0xFF000000, &br);
    gp::GdipFillPath(page.g, br, p);
    gp::GdipDeleteBrush(br);
    gp::GdipDeletePath(p);
    EXPECT_EQ(page.Finish().GetPixel(10, 10), mode == plat::FillModeWinding ? plat::clBlack : plat::clWhite);
  }
}

TEST_F(GdiPlus, PenDashesAreInPenWidths) {
  TPage page(40, 10, false);
  plat::GpPen* pen = nullptr;
  ASSERT_EQ(gp::GdipCreatePen1(0xFF000000, 2, plat::UnitPixel, &pen), plat::Ok);
  const plat::REAL dashes[] = {2, 1};  // 4 pixels on, 2 off
  ASSERT_EQ(gp::GdipSetPenDashArray(pen, dashes, 2), plat::Ok);
  const plat::REAL bad[] = {1, -1};
  EXPECT_EQ(gp::GdipSetPenDashArray(pen, bad, 2), plat::InvalidParameter);
  plat::GpPath* p = nullptr;
  gp::GdipCreatePath(plat::FillModeAlternate, &p);
  gp::GdipAddPathLine(p, 0, 5, 36, 5);
  gp::GdipDrawPath(page.g, pen, p);
  gp::GdipDeletePath(p);
  gp::GdipDeletePen(pen);
  plat::TBitmap& b = page.Finish();
  std::string row;
  for (int x = 0; x < 12; ++x) row += b.GetPixel(x, 5) == plat::clBlack ? '#' : '.';
  EXPECT_EQ(row, "####..####..");
}

// A dashed line millions of pixels long: what shows is drawn, dashes where
// they would fall on the whole line, without walking every dash off the
// bitmap; a pattern too fine for even the part that shows is drawn solid.
TEST_F(GdiPlus, LongDashedLinesDrawWhatShows) {
  struct Case {
    const char* Name;
    plat::REAL Dashes[2];
    double From, To;
    const char* Row;
  };
  const Case cases[] = {
      // 3,999,996 is a whole number of 6-pixel patterns before x = 0.
      {"starts far to the left", {2, 1}, -3999996, 4000000, "####..####.."},
      {"starts on the bitmap", {2, 1}, 0, 4000000, "####..####.."},
      {"finer than a pixel", {1e-6f, 1e-6f}, -4000000, 4000000, "############"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TPage page(40, 10, false);
    plat::GpPen* pen = nullptr;
    ASSERT_EQ(gp::GdipCreatePen1(0xFF000000, 2, plat::UnitPixel, &pen), plat::Ok);
    ASSERT_EQ(gp::GdipSetPenDashArray(pen, c.Dashes, 2), plat::Ok);
    plat::GpPath* p = nullptr;
    gp::GdipCreatePath(plat::FillModeAlternate, &p);
    gp::GdipAddPathLine(p, c.From, 5, c.To, 5);
    gp::GdipDrawPath(page.g, pen, p);
    gp::GdipDeletePath(p);
    gp::GdipDeletePen(pen);
    plat::TBitmap& b = page.Finish();
    std::string row;
    for (int x = 0; x < 12; ++x) row += b.GetPixel(x, 5) == plat::clBlack ? '#' : '.';
    EXPECT_EQ(row, c.Row);
  }
  // A damaged page: a hairline pattern of empty and short dashes on
  // rectangles of no width and millions of pixels tall, stroked a few
  // hundred times. Each stroke used to walk its millions of dashes.
  TPage page(40, 10, false);
  plat::GpPen* pen = nullptr;
  ASSERT_EQ(gp::GdipCreatePen1(0xFF000000, 1, plat::UnitPixel, &pen), plat::Ok);
  const plat::REAL d[] = {0, 0, 0, 0.57f, 0, 0, 0, 0, 0.57f, 0};
  ASSERT_EQ(gp::GdipSetPenDashArray(pen, d, 10), plat::Ok);
  plat::GpPath* p = Rect(5, -4000000, 0, 8000000);
  for (int i = 0; i < 200; ++i) gp::GdipDrawPath(page.g, pen, p);
  gp::GdipDeletePath(p);
  gp::GdipDeletePen(pen);
  plat::TBitmap& b = page.Finish();
  int drawn = 0;
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 40; ++x) drawn += b.GetPixel(x, y) != plat::clWhite;
  EXPECT_GT(drawn, 0);
}

// A clip is a list of (path, rule): read back into a region, replaced and
// put back, and its bounds follow.
TEST_F(GdiPlus, ClipsAreKeptAsPathsAndRestored) {
  TPage page(40, 40, false);
  plat::GpPath* a = Rect(0, 0, 20, 40);
  plat::GpPath* b = Rect(10, 10, 30, 10);
  gp::GdipSetClipPath(page.g, a, plat::CombineModeIntersect);
  gp::GdipSetClipPath(page.g, b, plat::CombineModeIntersect);
  plat::GpRectF r;
  gp::GdipGetVisibleClipBounds(page.g, &r);
  EXPECT_FLOAT_EQ(r.X, 10);
  EXPECT_FLOAT_EQ(r.Y, 10);
  EXPECT_FLOAT_EQ(r.Width, 10);
  EXPECT_FLOAT_EQ(r.Height, 10);
  plat::GpRegion *saved = nullptr, *everything = nullptr;
  gp::GdipCreateRegion(&saved);
  gp::GdipCreateRegion(&everything);
  gp::GdipGetClip(page.g, saved);
  gp::GdipSetClipRegion(page.g, everything, plat::CombineModeReplace);
  gp::GdipGetVisibleClipBounds(page.g, &r);
  EXPECT_FLOAT_EQ(r.Width, 40);
  gp::GdipSetClipRegion(page.g, saved, plat::CombineModeReplace);
  FillRect(page.g, 0, 0, 40, 40, 0xFF000000);
  gp::GdipDeleteRegion(saved);
  gp::GdipDeleteRegion(everything);
  gp::GdipDeletePath(a);
  gp::GdipDeletePath(b);
  plat::TBitmap& bmp = page.Finish();
  EXPECT_EQ(bmp.GetPixel(15, 15), plat::clBlack);
  EXPECT_EQ(bmp.GetPixel(5, 15), plat::clWhite);
  EXPECT_EQ(bmp.GetPixel(25, 15), plat::clWhite);
}

// Anti-aliased fills under polygon clips: a clip that holds the whole fill
// leaves it as it is drawn unclipped, and every other clip still cuts it,
// however the polygon turns (concave ones included).
TEST_F(GdiPlus, PolygonClipsCutFillsTheyDoNotHold) {
  auto polygon = [](std::vector<plat::GpPointF> P) {
    plat::GpPath* p = nullptr;
    gp::GdipCreatePath(plat::FillModeWinding, &p);
    for (size_t i = 0; i + 1 < P.size(); ++i) gp::GdipAddPathLine(p, P[i].X, P[i].Y, P[i + 1].X, P[i + 1].Y);
    gp::GdipClosePathFigure(p);
    return p;
  };
  // A diamond at fractional coordinates, spanning x and y 10.3..29.7.
  auto draw = [&](plat::GpPath* Clip) {
    auto page = std::make_unique<TPage>(40, 40);
    if (Clip) gp::GdipSetClipPath(page->g, Clip, plat::CombineModeIntersect);
    plat::GpSolidFill* b = nullptr;
    gp::GdipCreateSolidFill(0xFF000000, &b);
    plat::GpPath* d = polygon({{20, 10.3f}, {29.7f, 20}, {20, 29.7f}, {10.3f, 20}});
    gp::GdipFillPath(page->g, b, d);
    gp::GdipDeletePath(d);
    gp::GdipDeleteBrush(b);
    std::vector<plat::TColor> pixels;
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 40; ++x) pixels.push_back(page->Finish().GetPixel(x, y));
    return pixels;
  };
  auto at = [](const std::vector<plat::TColor>& P, int X, int Y) { return P[static_cast<size_t>(Y * 40 + X)]; };
  const std::vector<plat::TColor> plain = draw(nullptr);
  ASSERT_EQ(at(plain, 20, 20), plat::clBlack);
  struct Case {
    const char* name;
    std::vector<plat::GpPointF> clip;
    bool holds;
    int whiteX, whiteY;  // a pixel of the diamond the clip cuts away
  } cases[] = {
      {"hexagon around it", {{20, 2}, {37, 11}, {37, 29}, {20, 38}, {3, 29}, {3, 11}}, true, 0, 0},
      {"the same, turning the other way", {{3, 11}, {3, 29}, {20, 38}, {37, 29}, {37, 11}, {20, 2}}, true, 0, 0},
      {"rectangle around it", {{5, 5}, {35, 5}, {35, 35}, {5, 35}}, true, 0, 0},
      {"rectangle through it", {{5, 5}, {22, 5}, {22, 35}, {5, 35}}, false, 26, 20},
      {"hexagon cutting a corner", {{20, 13}, {33, 14}, {33, 26}, {20, 33}, {7, 26}, {7, 14}}, false, 20, 11},
      {"L around it with the notch in it",
       {{5, 5}, {35, 5}, {35, 18}, {18, 18}, {18, 35}, {5, 35}}, false, 24, 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plat::GpPath* clip = polygon(c.clip);
    const std::vector<plat::TColor> clipped = draw(clip);
    gp::GdipDeletePath(clip);
    EXPECT_EQ(clipped == plain, c.holds);
    if (!c.holds) {
      EXPECT_EQ(at(clipped, c.whiteX, c.whiteY), plat::clWhite);
    }
    EXPECT_EQ(at(clipped, 15, 20), plat::clBlack);
  }
}

TEST_F(GdiPlus, LineGradientTilesWithPresetBlend) {
  TPage page(40, 4, false);
  const plat::GpPointF p1{0, 0}, p2{20, 0};
  plat::GpLineGradient* br = nullptr;
  ASSERT_EQ(gp::GdipCreateLineBrush(&p1, &p2, 0xFFFF0000, 0xFF0000FF, plat::WrapModeTile, &br), plat::Ok);
  const plat::ARGB colors[] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
  const plat::REAL positions[] = {0, 0.5f, 1};
  ASSERT_EQ(gp::GdipSetLinePresetBlend(br, colors, positions, 3), plat::Ok);
  const plat::REAL badPositions[] = {0.1f, 0.5f, 1};
  EXPECT_EQ(gp::GdipSetLinePresetBlend(br, colors, badPositions, 3), plat::InvalidParameter);
  plat::GpPath* p = Rect(0, 0, 40, 4);
  gp::GdipFillPath(page.g, br, p);
  gp::GdipDeletePath(p);
  gp::GdipDeleteBrush(br);
  plat::TBitmap& b = page.Finish();
  EXPECT_GT(plat::GetGValue(b.GetPixel(10, 2)), 230);
  // Past the end point the gradient starts again.
  EXPECT_EQ(b.GetPixel(30, 2), b.GetPixel(10, 2));
  EXPECT_GT(plat::GetRValue(b.GetPixel(20, 2)), 230);
}

// Picture fixtures written by Pillow.
class GdiPlusPictures : public GdiPlus {
 protected:
  static void SetUpTestSuite() {
    dir = fs::temp_directory_path() / ("gdiplus_pictures_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string script = R"(
import sys
from PIL import Image
d = sys.argv[1]
a = Image.new('RGBA', (4, 2), (255, 0, 0, 255)); a.putpixel((1, 0), (0, 0, 255, 0)); a.save(d + '/alpha.png')
p = Image.new('P', (4, 2), 0); p.putpalette([0, 255, 0, 0, 0, 0]); p.putpixel((2, 1), 1)
p.save(d + '/trns.png', transparency=1)
c = Image.new('CMYK', (8, 8), (0, 255, 255, 0)); c.save(d + '/cmyk.jpg', quality=95)
g = Image.new('1', (16, 8), 1); g.putpixel((3, 3), 0)
r = Image.new('RGB', (6, 4), (10, 200, 30))
g.save(d + '/g4.tif', compression='group4', save_all=True, append_images=[g.resize((8, 4))])
r.save(d + '/lzw.tif', compression='tiff_lzw', save_all=True, append_images=[r.resize((3, 2))])
r.save(d + '/packbits.tif', compression='packbits')
r.save(d + '/deflate.tif', compression='tiff_adobe_deflate')
)";
    std::ofstream(dir / "make.py") << script;
    made = testsupport::RunCommand("/usr/bin/python3 " + testsupport::Quote((dir / "make.py").string()) + " " +
                                   testsupport::Quote(dir.string()))
               .status == 0;
  }
  static void TearDownTestSuite() { fs::remove_all(dir); }

  static std::string Read(const std::string& Name) {
    std::ifstream in(dir / Name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static plat::GpImage* Load(const std::string& Bytes, bool ICM = false) {
    TBytes s(Bytes);
    plat::GpImage* img = nullptr;
    const plat::GpStatus st =
        ICM ? gp::GdipLoadImageFromStreamICM(&s, &img) : gp::GdipLoadImageFromStream(&s, &img);
    return st == plat::Ok ? img : nullptr;
  }
  // Draws Image at 1:1 on a grey page and reads the pixels back.
  static plat::TColor DrawnPixel(plat::GpImage* Image, int X, int Y) {
    TPage page(8, 8, false);
    FillRect(page.g, 0, 0, 8, 8, 0xFF808080);
    uint32_t w = 0, h = 0;
    gp::GdipGetImageWidth(Image, &w);
    gp::GdipGetImageHeight(Image, &h);
    gp::GdipSetInterpolationMode(page.g, plat::InterpolationModeNearestNeighbor);
    gp::GdipDrawImageRect(page.g, Image, 0, 0, static_cast<float>(w), static_cast<float>(h));
    return page.Finish().GetPixel(X, Y);
  }

  static fs::path dir;
  static bool made;
};
fs::path GdiPlusPictures::dir;
bool GdiPlusPictures::made = false;

TEST_F(GdiPlusPictures, DecodersKeepTransparencyAndConvertCMYK) {
  ASSERT_TRUE(made);
  struct Case {
    const char* file;
    plat::PixelFormat format;
    int x, y;
    plat::TColor pixel;  // drawn over grey
  } cases[] = {
      {"alpha.png", plat::PixelFormat32bppARGB, 1, 0, plat::RGBColor(128, 128, 128)},
      {"alpha.png", plat::PixelFormat32bppARGB, 0, 0, plat::RGBColor(255, 0, 0)},
      {"trns.png", plat::PixelFormat32bppARGB, 2, 1, plat::RGBColor(128, 128, 128)},
      {"trns.png", plat::PixelFormat32bppARGB, 0, 0, plat::RGBColor(0, 255, 0)},
      {"cmyk.jpg", plat::PixelFormat24bppRGB, 4, 4, plat::RGBColor(255, 0, 0)},
      {"lzw.tif", plat::PixelFormat24bppRGB, 1, 1, plat::RGBColor(10, 200, 30)},
      {"packbits.tif", plat::PixelFormat24bppRGB, 1, 1, plat::RGBColor(10, 200, 30)},
      {"deflate.tif", plat::PixelFormat24bppRGB, 1, 1, plat::RGBColor(10, 200, 30)},
      {"g4.tif", plat::PixelFormat1bppIndexed, 3, 3, plat::clBlack},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.x) + "," + std::to_string(c.y));
    plat::GpImage* img = Load(Read(c.file));
    ASSERT_NE(img, nullptr);
    plat::PixelFormat pf = 0;
    gp::GdipGetImagePixelFormat(img, &pf);
    EXPECT_EQ(pf, c.format);
    const plat::TColor got = DrawnPixel(img, c.x, c.y);
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR((got >> (8 * k)) & 255, (c.pixel >> (8 * k)) & 255, 6) << "channel " << k;
    gp::GdipDisposeImage(img);
  }
  plat::GpImage* none = nullptr;
  TBytes junk("not a picture");
  EXPECT_EQ(gp::GdipLoadImageFromStream(&junk, &none), plat::UnknownImageFormat);
  EXPECT_EQ(none, nullptr);
}

TEST_F(GdiPlusPictures, FramesOfMultiPageTIFF) {
  ASSERT_TRUE(made);
  for (const char* file : {"g4.tif", "lzw.tif"}) {
    SCOPED_TRACE(file);
    plat::GpImage* img = Load(Read(file));
    ASSERT_NE(img, nullptr);
    uint32_t frames = 0, w = 0;
    ASSERT_EQ(gp::GdipImageGetFrameCount(img, &plat::FrameDimensionPage, &frames), plat::Ok);
    EXPECT_EQ(frames, 2u);
    gp::GdipGetImageWidth(img, &w);
    const uint32_t first = w;
    EXPECT_EQ(gp::GdipImageSelectActiveFrame(img, &plat::FrameDimensionPage, 1), plat::Ok);
    gp::GdipGetImageWidth(img, &w);
    EXPECT_EQ(w, first / 2);
    EXPECT_EQ(gp::GdipImageSelectActiveFrame(img, &plat::FrameDimensionPage, 2), plat::InvalidParameter);
    EXPECT_EQ(gp::GdipImageGetFrameCount(img, &plat::FrameDimensionTime, &frames), plat::InvalidParameter);
    gp::GdipDisposeImage(img);
  }
}

TEST_F(GdiPlusPictures, EncodersByMimeTypeAndBilevelGroup4) {
  ASSERT_TRUE(made);
  uint32_t n = 0, size = 0;
  ASSERT_EQ(gp::GdipGetImageEncodersSize(&n, &size), plat::Ok);
  std::vector<uint8_t> block(size);
  auto* codecs = reinterpret_cast<plat::ImageCodecInfo*>(block.data());
  ASSERT_EQ(gp::GdipGetImageEncoders(n, size, codecs), plat::Ok);
  std::vector<std::u16string> mimes;
  for (uint32_t i = 0; i < n; ++i) mimes.push_back(codecs[i].MimeType);
  EXPECT_EQ(mimes, (std::vector<std::u16string>{u"image/bmp", u"image/tiff", u"image/png"}));
  EXPECT_TRUE(codecs[2].Clsid == plat::PngEncoderClsid);

  plat::GpImage* img = Load(Read("lzw.tif"));
  ASSERT_NE(img, nullptr);
  for (const plat::CLSID& enc : {plat::BmpEncoderClsid, plat::PngEncoderClsid, plat::TiffEncoderClsid}) {
    TBytes out;
    ASSERT_EQ(gp::GdipSaveImageToStream(img, &out, &enc, nullptr), plat::Ok);
    plat::GpImage* back = Load(out.data);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(DrawnPixel(back, 2, 2), plat::RGBColor(10, 200, 30));
    gp::GdipDisposeImage(back);
  }
  // Group 4 at one bit a pixel, read back by libtiff.
  uint32_t compression = plat::EncoderValueCompressionCCITT4, depth = 1;
  struct {
    plat::EncoderParameters head;
    plat::EncoderParameter second;
  } params{};
  params.head.Count = 2;
  params.head.Parameter[0] = {plat::EncoderCompression, 1, plat::EncoderParameterValueTypeLong, &compression};
  params.second = {plat::EncoderColorDepth, 1, plat::EncoderParameterValueTypeLong, &depth};
  TBytes g4;
  ASSERT_EQ(gp::GdipSaveImageToStream(img, &g4, &plat::TiffEncoderClsid, &params.head), plat::Ok);
  plat::TBitmap page;
  plat::TTIFFParams read;
  ASSERT_TRUE(plat::ReadTIFFPage(g4.data, 0, page, read, 1 << 20).Opened);
  EXPECT_EQ(read.CompressionTag, 4);
  EXPECT_EQ(read.BitsPerSample, 1);
  EXPECT_EQ(page.Width(), 6);
  // An unknown encoder writes nothing.
  TBytes none;
  const plat::CLSID unknown{1, 2, 3, {}};
  EXPECT_EQ(gp::GdipSaveImageToStream(img, &none, &unknown, nullptr), plat::FileNotFound);
  EXPECT_TRUE(none.data.empty());
  gp::GdipDisposeImage(img);
}

TEST_F(GdiPlusPictures, ColourKeyLeavesTheKeyedRangeTransparent) {
  ASSERT_TRUE(made);
  plat::GpImage* img = Load(Read("lzw.tif"));  // 6 x 4 of (10, 200, 30)
  ASSERT_NE(img, nullptr);
  for (bool keyed : {true, false}) {
    TPage page(8, 8, false);
    FillRect(page.g, 0, 0, 8, 8, 0xFF808080);
    plat::GpImageAttributes* attr = nullptr;
    gp::GdipCreateImageAttributes(&attr);
    gp::GdipSetImageAttributesColorKeys(attr, plat::ColorAdjustTypeBitmap, 1, keyed ? 0xFF00C000 : 0xFF000000,
                                        keyed ? 0xFF20D020 : 0xFF0000FF);
    const plat::GpPointF pts[3] = {{0, 0}, {6, 0}, {0, 4}};
    gp::GdipDrawImagePointsRect(page.g, img, pts, 3, 0, 0, 6, 4, plat::UnitPixel, attr, nullptr, nullptr);
    gp::GdipDisposeImageAttributes(attr);
    EXPECT_EQ(page.Finish().GetPixel(2, 2), keyed ? plat::RGBColor(128, 128, 128) : plat::RGBColor(10, 200, 30));
  }
  gp::GdipDisposeImage(img);
}

// Stream recording is covered with the metafile recorder; files are not
// recorded, and a recording needs its reference DC.
TEST_F(GdiPlus, MetafileRecordingNeedsAStreamAndAReference) {
  TBytes s;
  plat::GpMetafile* mf = reinterpret_cast<plat::GpMetafile*>(&s);
  const plat::GpRectF frame{0, 0, 10, 10};
  EXPECT_EQ(gp::GdipRecordMetafileFileName(u"x.emf", nullptr, 4, &frame, 2, nullptr, &mf), plat::NotImplemented);
  EXPECT_EQ(mf, nullptr);
  mf = reinterpret_cast<plat::GpMetafile*>(&s);
  EXPECT_EQ(gp::GdipRecordMetafileStream(&s, nullptr, 4, &frame, 2, nullptr, &mf), plat::InvalidParameter);
  EXPECT_EQ(mf, nullptr);
  EXPECT_TRUE(s.data.empty());
}

}  // namespace

// A shape rasterised once into a coverage mask and painted from it lands on
// the same pixels as the fill of its outline, clip included; graphics that
// could not paint it so refuse.
TEST_F(GdiPlus, CoverageMasksPaintAsFillsDo) {
  // A triangle and a curved side at fractional coordinates.
  const std::vector<plat::GpOutlineOp> outline = {
      {'m', {3.3, 2.6}}, {'l', {17.8, 4.1}}, {'c', {15, 9, 12, 14, 9.4, 17.7}}, {'h', {}}};
  auto drawPath = [&](plat::GpGraphics* G, double Dx, double Dy) {
    plat::GpPath* p = nullptr;
    gp::GdipCreatePath(plat::FillModeWinding, &p);
    gp::GdipAddPathLine(p, 3.3 + Dx, 2.6 + Dy, 17.8 + Dx, 4.1 + Dy);
    gp::GdipAddPathBezier(p, 17.8 + Dx, 4.1 + Dy, 15 + Dx, 9 + Dy, 12 + Dx, 14 + Dy, 9.4 + Dx, 17.7 + Dy);
    gp::GdipClosePathFigure(p);
    plat::GpSolidFill* b = nullptr;
    gp::GdipCreateSolidFill(0xFF2050A0, &b);
    gp::GdipFillPath(G, b, p);
    gp::GdipDeleteBrush(b);
    gp::GdipDeletePath(p);
  };
  for (int offsetMode : {plat::PixelOffsetModeHalf, plat::PixelOffsetModeDefault}) {
    for (bool clipped : {false, true}) {
      SCOPED_TRACE(std::to_string(offsetMode) + (clipped ? " clipped" : ""));
      TPage byPath(30, 30), byMask(30, 30);
      for (TPage* p : {&byPath, &byMask}) {
        gp::GdipSetPixelOffsetMode(p->g, offsetMode);
        if (clipped) {
          plat::GpPath* clip = Rect(0, 0, 14.5, 30);
          gp::GdipSetClipPath(p->g, clip, plat::CombineModeIntersect);
          gp::GdipDeletePath(clip);
        }
      }
      drawPath(byPath.g, 5, 6);
      plat::REAL offset = -1;
      ASSERT_EQ(plat::GpGetCoverageMaskOffset(byMask.g, &offset), plat::Ok);
      // The outline at the device position the path lands on, split into
      // a whole pixel and the mask's own fraction.
      std::vector<plat::GpOutlineOp> placed = outline;
      const double fx = 5 + offset - std::floor(5 + offset), fy = 6 + offset - std::floor(6 + offset);
      for (auto& op : placed)
        for (int k = 0; k < 6; k += 2) op.P[k] += fx, op.P[k + 1] += fy;  // unused points are ignored
      plat::GpCoverageMask mask;
      ASSERT_EQ(plat::GpRasterizeCoverageMask(placed.data(), static_cast<int32_t>(placed.size()), 64, mask), plat::Ok);
      plat::GpMaskPlacement spot{&mask, static_cast<int32_t>(std::floor(5 + offset)),
                                 static_cast<int32_t>(std::floor(6 + offset))};
      ASSERT_EQ(plat::GpFillCoverageMasks(byMask.g, 0xFF2050A0, &spot, 1), plat::Ok);
      int worst = 0;
      for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x) {
          // The clip's partial column: the mask's coverage is multiplied by
          // the clip's there, where a fill intersects the two.
          if (clipped && x == 14) continue;
          const plat::TColor a = byPath.Finish().GetPixel(x, y), b = byMask.Finish().GetPixel(x, y);
          for (int s = 0; s < 24; s += 8)
            worst = std::max(worst, std::abs(static_cast<int>((a >> s) & 0xFF) - static_cast<int>((b >> s) & 0xFF)));
        }
      // Edge pixels may differ a little: cairo rasterises a clipped fill with
      // a coarser scan converter than the mask's.
      EXPECT_LE(worst, clipped ? 12 : 2);
      EXPECT_EQ(byMask.Finish().GetPixel(12, 12), byPath.Finish().GetPixel(12, 12));
      EXPECT_EQ(byMask.Finish().GetPixel(20, 11) == plat::clWhite, clipped) << "the clip holds for masks";
    }
  }
  // Too large a shape, and graphics that draw aliased, are refused.
  plat::GpCoverageMask mask;
  EXPECT_EQ(plat::GpRasterizeCoverageMask(outline.data(), static_cast<int32_t>(outline.size()), 8, mask),
            plat::InvalidParameter);
  TPage aliased(10, 10, false);
  plat::REAL offset = 0;
  EXPECT_EQ(plat::GpGetCoverageMaskOffset(aliased.g, &offset), plat::NotImplemented);
}

// Masks painted in one pass (blended directly under the clip's coverage,
// or laid into one mask where the DC composites through a group) give the
// pixels that masking with each in turn gives: overlapping masks, masks
// reaching past the target's edges, rectangular, slanted and even-odd
// clips, both pixel offset modes, targets with and without alpha.
TEST_F(GdiPlus, CoverageMasksInOnePassPaintAsMaskingEachDoes) {
  auto rasterise = [](std::vector<plat::GpOutlineOp> Ops) {
    plat::GpCoverageMask m;
    EXPECT_EQ(plat::GpRasterizeCoverageMask(Ops.data(), static_cast<int32_t>(Ops.size()), 64, m), plat::Ok);
    return m;
  };
  // A triangle, a curved blob and a thin bar, at fractional places.
  const plat::GpCoverageMask tri = rasterise({{'m', {0.3, 0.6}}, {'l', {7.8, 1.1}}, {'l', {2.4, 8.7}}, {'h', {}}});
  const plat::GpCoverageMask blob =
      rasterise({{'m', {0.5, 3}}, {'c', {0.5, -1, 6.5, -1, 6.5, 3}}, {'c', {6.5, 7, 0.5, 7, 0.5, 3}}, {'h', {}}});
  const plat::GpCoverageMask bar = rasterise({{'m', {0.2, 0.4}}, {'l', {9.6, 0.4}}, {'l', {9.6, 1.1}}, {'l', {0.2, 1.1}}, {'h', {}}});
  // Overlapping each other, and over the left, top and right edges.
  const std::vector<plat::GpMaskPlacement> spots = {{&tri, 3, 4},  {&blob, 6, 5},   {&bar, 4, 7},  {&tri, 9, 9},
                                                    {&blob, -3, 10}, {&bar, 20, -1}, {&tri, 21, 12}, {&blob, 12, 2}};
  const plat::ARGB colour = 0xFF2050A0;
  struct TClip {
    const char* name;
    std::vector<std::vector<plat::GpPointF>> paths;  // intersected
    int mode;
  };
  const std::vector<TClip> clips = {
      {"none", {}, plat::FillModeWinding},
      {"rectangle off the pixel grid", {{{2.3, 3.6}, {17.7, 3.6}, {17.7, 13.2}, {2.3, 13.2}}}, plat::FillModeWinding},
      {"slanted", {{{1, 2}, {20, 5.5}, {16.5, 15}, {4, 13}}}, plat::FillModeWinding},
      {"two rectangles", {{{0, 0}, {12.5, 0}, {12.5, 16}, {0, 16}}, {{{5.25, 6.75}, {24, 6.75}, {24, 16}, {5.25, 16}}}},
       plat::FillModeWinding},
      {"even-odd hole",
       {{{1, 1}, {23, 1}, {23, 15}, {1, 15}, {1, 1}, {6.5, 5.5}, {15.5, 5.5}, {15.5, 11.5}, {6.5, 11.5}, {6.5, 5.5}}},
       plat::FillModeAlternate},
  };
  for (bool alpha : {false, true})
    for (bool grouped : {false, true})
      for (int offsetMode : {plat::PixelOffsetModeHalf, plat::PixelOffsetModeDefault})
        for (const TClip& clip : clips) {
          SCOPED_TRACE(std::string(clip.name) + (alpha ? ", with alpha" : ", opaque") + (grouped ? ", grouped" : "") +
                       (offsetMode == plat::PixelOffsetModeHalf ? ", half offset" : ", no offset"));
          const int W = 24, H = 16;
          // The reference: each mask painted in turn under the clip (cairo's
          // paint gives a clip's exact coverage, its masks under a clip a
          // coarser one); where the DC composites through a group, into a
          // group painted again under the clip as the DC paints it.
          plat::TBitmap want(W, H, plat::pf32bit);
          want.AlphaFormat = alpha ? plat::afPremultiplied : plat::afIgnored;
          for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
              for (int k = 0; k < 4; ++k) want.ScanLine(y)[x * 4 + k] = alpha ? (x + y) % 2 * 40 : 255;
          plat::TBitmap got;
          got.Assign(want);
          {
            cairo_surface_t* s = plat::CreateBitmapSurface(want);
            cairo_t* cr = cairo_create(s);
            if (offsetMode != plat::PixelOffsetModeHalf) cairo_translate(cr, 0.5, 0.5);
            for (const auto& path : clip.paths) {
              for (size_t i = 0; i < path.size(); ++i)
                (i == 0 || (clip.mode == plat::FillModeAlternate && i == 5) ? cairo_move_to : cairo_line_to)(
                    cr, path[i].X, path[i].Y);
              cairo_close_path(cr);
              cairo_set_fill_rule(cr, clip.mode == plat::FillModeWinding ? CAIRO_FILL_RULE_WINDING
                                                                       : CAIRO_FILL_RULE_EVEN_ODD);
              cairo_clip(cr);
            }
            cairo_identity_matrix(cr);
            if (grouped) cairo_push_group(cr);
            for (const auto& spot : spots) {
              const plat::GpCoverageMask& m = *spot.Mask;
              cairo_push_group(cr);
              cairo_reset_clip(cr);
              cairo_set_source_rgb(cr, 0x20 / 255.0, 0x50 / 255.0, 0xA0 / 255.0);
              cairo_surface_t* ms = cairo_image_surface_create_for_data(const_cast<uint8_t*>(m.Bits.data()),
                                                                        CAIRO_FORMAT_A8, m.Width, m.Height, m.Stride);
              cairo_mask_surface(cr, ms, spot.X + m.X, spot.Y + m.Y);
              cairo_surface_destroy(ms);
              cairo_pop_group_to_source(cr);
              cairo_paint(cr);
            }
            if (grouped) {
              cairo_pop_group_to_source(cr);
              cairo_set_operator(cr, CAIRO_OPERATOR_MULTIPLY);
              cairo_paint(cr);
            }
            cairo_destroy(cr);
            cairo_surface_flush(s);
            cairo_surface_destroy(s);
          }
          // The same through the graphics.
          {
            plat::HDC dc = plat::CreateBitmapDC(got);
            plat::GpGraphics* g = nullptr;
            ASSERT_EQ(gp::GdipCreateFromHDC(dc, &g), plat::Ok);
            gp::GdipSetSmoothingMode(g, plat::SmoothingModeAntiAlias);
            gp::GdipSetPixelOffsetMode(g, offsetMode);
            for (const auto& path : clip.paths) {
              plat::GpPath* p = nullptr;
              gp::GdipCreatePath(clip.mode, &p);
              for (size_t i = 0; i < path.size(); ++i) {
                if (clip.mode == plat::FillModeAlternate && i == 5) gp::GdipClosePathFigure(p);
                if (i > 0 && !(clip.mode == plat::FillModeAlternate && i == 5))
                  gp::GdipAddPathLine(p, path[i - 1].X, path[i - 1].Y, path[i].X, path[i].Y);
              }
              gp::GdipClosePathFigure(p);
              gp::GdipSetClipPath(g, p, plat::CombineModeIntersect);
              gp::GdipDeletePath(p);
            }
            if (grouped) plat::SetDCCompositing(dc, 1, 1, CAIRO_OPERATOR_MULTIPLY);
            ASSERT_EQ(plat::GpFillCoverageMasks(g, colour, spots.data(), static_cast<int32_t>(spots.size())), plat::Ok);
            gp::GdipDeleteGraphics(g);
            plat::DeleteDC(dc);
          }
          int worst = 0, painted = 0;
          for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
              for (int k = 0; k < (alpha ? 4 : 3); ++k) {
                const int a = want.ScanLine(y)[x * 4 + k], b = got.ScanLine(y)[x * 4 + k];
                worst = std::max(worst, std::abs(a - b));
                if (k == 0 && a != (alpha ? (x + y) % 2 * 40 : 255)) ++painted;
              }
          EXPECT_LE(worst, 2);  // rounding of the 8-bit products
          EXPECT_GT(painted, 20);
        }
}

// A stroke of one straight segment is painted straight into the pixels
// (exact areas of the outline cairo would stroke); the same segment with a
// second figure off the page goes through cairo. Both give the same
// picture: hairlines on pixel centres in both offset modes, slopes,
// segments of no length, each cap, wider pens, translucent colours, a
// segment reaching past the page's edge.
TEST_F(GdiPlus, SingleSegmentStrokesPaintAsCairoStrokesThem) {
  struct Case {
    const char* name;
    float x0, y0, x1, y1, width;
    plat::GpLineCap cap;
    plat::ARGB colour;
  };
  const Case cases[] = {
      {"horizontal hairline", 2.3f, 4.6f, 17.2f, 4.6f, 0.2f, plat::LineCapFlat, 0xFF000000},
      {"steep hairline, round ends", 3.1f, 1.2f, 6.4f, 18.7f, 0.5f, plat::LineCapRound, 0xFF102030},
      {"diagonal hairline, square ends", 2.2f, 2.9f, 16.6f, 15.1f, 1.0f, plat::LineCapSquare, 0xFF000000},
      {"hairline of no length, round", 9.2f, 9.7f, 9.2f, 9.7f, 0.1f, plat::LineCapRound, 0xFF000000},
      {"hairline shorter than a pixel, flat", 9.2f, 9.7f, 9.6f, 9.9f, 0.1f, plat::LineCapFlat, 0xFF000000},
      {"hairline, triangle ends (drawn flat)", 2.6f, 6.2f, 15.1f, 12.4f, 0.3f, plat::LineCapTriangle, 0xFF000000},
      {"wide, flat ends", 1.5f, 3.25f, 18.4f, 14.8f, 2.5f, plat::LineCapFlat, 0xFF2050A0},
      {"wide, round ends", 4.75f, 15.5f, 16.1f, 2.2f, 4.2f, plat::LineCapRound, 0xFF2050A0},
      {"wide, square ends", 3.4f, 10.1f, 15.9f, 10.6f, 3.1f, plat::LineCapSquare, 0xFFA02010},
      {"dot of a wide round pen", 10.3f, 8.8f, 10.3f, 8.8f, 6.5f, plat::LineCapRound, 0xFF000000},
      {"dot of a wide flat pen", 10.3f, 8.8f, 10.3f, 8.8f, 6.5f, plat::LineCapFlat, 0xFF000000},
      {"translucent", 2.0f, 17.5f, 18.0f, 5.0f, 3.0f, plat::LineCapRound, 0x80C02040},
      {"past the edge", -6.0f, 12.3f, 11.0f, -4.6f, 2.0f, plat::LineCapSquare, 0xFF000000},
  };
  for (int offsetMode : {plat::PixelOffsetModeHalf, plat::PixelOffsetModeDefault})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (offsetMode == plat::PixelOffsetModeHalf ? ", half offset" : ", no offset"));
      TPage direct(20, 20), byCairo(20, 20);
      for (TPage* page : {&direct, &byCairo}) {
        FillRect(page->g, 0, 0, 20, 20, 0xFFF0E0C0);
        gp::GdipSetPixelOffsetMode(page->g, offsetMode);
        plat::GpPath* p = nullptr;
        gp::GdipCreatePath(plat::FillModeWinding, &p);
        gp::GdipAddPathLine(p, c.x0, c.y0, c.x1, c.y1);
        if (page == &byCairo) {
          gp::GdipStartPathFigure(p);
          gp::GdipAddPathLine(p, -50, -50, -40, -50);
        }
        plat::GpPen* pen = nullptr;
        ASSERT_EQ(gp::GdipCreatePen1(c.colour, c.width, plat::UnitPixel, &pen), plat::Ok);
        gp::GdipSetPenStartCap(pen, c.cap);
        gp::GdipSetPenEndCap(pen, c.cap);
        ASSERT_EQ(gp::GdipDrawPath(page->g, pen, p), plat::Ok);
        gp::GdipDeletePen(pen);
        gp::GdipDeletePath(p);
      }
      int worst = 0, off = 0, inked = 0;
      for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) {
          const plat::TColor a = direct.Finish().GetPixel(x, y), b = byCairo.Finish().GetPixel(x, y);
          int d = 0;
          for (int s = 0; s < 24; s += 8)
            d = std::max(d, std::abs(static_cast<int>((a >> s) & 0xFF) - static_cast<int>((b >> s) & 0xFF)));
          worst = std::max(worst, d);
          off += d > 8;
          inked += b != plat::RGBColor(0xF0, 0xE0, 0xC0);
        }
      // cairo samples a pixel's coverage on 15 rows (exact across each),
      // the direct road takes the exact area: pixels a slanted edge
      // crosses differ by up to a fifteenth of the range, most by less.
      EXPECT_LE(worst, 16);
      EXPECT_LE(off, inked / 6);
      // A dot of a pen without round ends draws nothing; with them, a dot.
      if (std::string(c.name).rfind("dot of", 0) == 0) EXPECT_EQ(inked == 0, c.cap == plat::LineCapFlat);
    }
}

// A small shape far from the origin (a glyph a font matrix moved by 1e15)
// gets no mask: its box is refused before its corners become integers; one
// inside cairo's range keeps its place.
TEST(GdiPlusCoverageMask, ShapeFarFromTheOriginIsRefused) {
  struct Case {
    const char* Name;
    double X, Y;
    plat::GpStatus Status;
  };
  const Case cases[] = {
      {"moved by 3.6e16", 3.6e16, 10, plat::InvalidParameter},
      {"moved by -3.6e16 downwards", 10, -3.6e16, plat::InvalidParameter},
      {"just past a 32-bit integer", 2147483648.0, 0, plat::InvalidParameter},
      {"past cairo's range", 4194304.0, 0, plat::InvalidParameter},
      {"inside cairo's range", 4000000.25, -3000000.5, plat::Ok},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // A unit square with its corner at (X, Y).
    std::vector<plat::GpOutlineOp> square(5);
    const double pts[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < 4; ++i) {
      square[i].Kind = i == 0 ? 'm' : 'l';
      square[i].P[0] = c.X + pts[i][0], square[i].P[1] = c.Y + pts[i][1];
    }
    plat::GpCoverageMask mask;
    EXPECT_EQ(plat::GpRasterizeCoverageMask(square.data(), 5, 64, mask), c.Status);
    if (c.Status != plat::Ok) {
      EXPECT_TRUE(mask.Bits.empty());
      continue;
    }
    EXPECT_EQ(mask.X, static_cast<int32_t>(std::floor(c.X)) - 1);
    EXPECT_EQ(mask.Y, static_cast<int32_t>(std::floor(c.Y)) - 1);
    EXPECT_FALSE(mask.Bits.empty());
  }
}

namespace {

// A picture longer than a cairo surface (32,767 pixels a side) is drawn
// reduced to the size it covers: left half red, right half blue, 40,000
// pixels wide, shown 20 pixels wide and 4 high, also from a source part.
TEST_F(GdiPlus, PictureLongerThanACairoSurfaceIsDrawnReduced) {
  constexpr int kW = 40000, kH = 2;
  plat::TBitmap pixels(kW, kH, plat::pf24bit);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) pixels.SetPixel(x, y, x < kW / 2 ? plat::RGBColor(255, 0, 0) : plat::RGBColor(0, 0, 255));
  plat::GpBitmap* img = nullptr;
  ASSERT_EQ(gp::GdipCreateBitmapFromScan0(kW, kH, pixels.Stride(), plat::PixelFormat24bppRGB, pixels.ScanLine(0), &img),
            plat::Ok);
  {
    TPage page(20, 4, false);
    EXPECT_EQ(gp::GdipDrawImageRect(page.g, img, 0, 0, 20, 4), plat::Ok);
    const plat::TBitmap& out = page.Finish();
    EXPECT_EQ(out.GetPixel(2, 2), plat::RGBColor(255, 0, 0));
    EXPECT_EQ(out.GetPixel(17, 2), plat::RGBColor(0, 0, 255));
  }
  {
    // The right half alone fills the page.
    TPage page(20, 4, false);
    const plat::GpPointF pts[3] = {{0, 0}, {20, 0}, {0, 4}};
    EXPECT_EQ(gp::GdipDrawImagePointsRect(page.g, img, pts, 3, kW / 2, 0, kW / 2, kH, plat::UnitPixel, nullptr,
                                          nullptr, nullptr),
              plat::Ok);
    const plat::TBitmap& out = page.Finish();
    EXPECT_EQ(out.GetPixel(2, 2), plat::RGBColor(0, 0, 255));
    EXPECT_EQ(out.GetPixel(17, 2), plat::RGBColor(0, 0, 255));
  }
  gp::GdipDisposeImage(img);
}

}  // namespace
