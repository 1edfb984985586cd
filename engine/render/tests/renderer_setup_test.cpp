// Page setup: pixel sizes from boxes, rotation and resolution; where the
// page's corners land; page-box fallbacks; inherited keys; colour-space
// handles; pattern tiles; the white background.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/render/CorvaneRenderer.h"
#include "platform/PlatStreams.h"

using engine::TPDFRenderer;

namespace {

struct Page {
  Page() {
    page = s.NewDictionary();
    page->SetValue("Type", s.NewName("Page"));
    r.PageDict = page;
    r.GDIPlusSettings.Option0 = 0;
  }
  void Box(const char* key, std::vector<double> v) { page->SetValue(key, s.NewRealArray(v)); }
  engine::TPDFStructure s;
  engine::TPDFDictionary* page = nullptr;
  TPDFRenderer r{nullptr};
};

TEST(RendererSetup, PixelSizes) {
  struct Case {
    const char* name;
    std::vector<double> media, crop;
    double rotate;
    double dpi;
    int32_t boxIndex;
    int32_t width, height;
  } cases[] = {
      // 2479.17 rounds short, so one more; 3508.33 likewise.
      {"A4 at 300 dpi", {0, 0, 595, 842}, {}, 0, 300, 2, 2480, 3509},
      {"rotate 90 swaps", {0, 0, 612, 792}, {}, 90, 72, 2, 792, 612},
      {"rotate -90 is 270", {0, 0, 612, 792}, {}, -90, 72, 2, 792, 612},
      {"rotate 45 is none", {0, 0, 612, 792}, {}, 45, 72, 2, 612, 792},
      {"rotate 450 is 90", {0, 0, 612, 792}, {}, 450, 72, 2, 792, 612},
      {"crop larger than media is cut", {0, 0, 100, 50}, {-10, -10, 300, 300}, 0, 72, 2, 100, 50},
      {"crop corners reordered", {0, 0, 200, 200}, {100, 100, 50, 50}, 0, 72, 2, 50, 50},
      {"media box index ignores crop", {0, 0, 200, 100}, {10, 10, 20, 20}, 0, 72, 1, 200, 100},
      {"index outside 1..5 is the crop box", {0, 0, 200, 100}, {10, 10, 20, 20}, 0, 72, 9, 10, 10},
      {"trim box falls back to crop box", {0, 0, 200, 100}, {10, 10, 30, 20}, 0, 72, 4, 20, 10},
      // 612/72 = 8.5 rounds to 8 (half to even), short, so 9.
      {"resolution 0 is 1 dpi", {0, 0, 612, 792}, {}, 0, 0, 2, 9, 11},
      // A media box without width or height is the default Letter page, as
      // other readers show it; an inverted one is put upright.
      {"empty media box is letter", {0, 0, 0, 0}, {}, 0, 72, 2, 612, 792},
      {"zero-width media box is letter", {0, 0, 0, 100}, {}, 0, 72, 2, 612, 792},
      {"zero-height media box away from 0 is letter", {50, 50, 300, 50}, {}, 0, 72, 1, 612, 792},
      {"inverted media box", {612, 792, 0, 0}, {}, 0, 72, 2, 612, 792},
      // A crop box that leaves nothing of the media box shows the media box.
      {"empty crop box", {0, 0, 300, 400}, {0, 0, 0, 0}, 0, 72, 2, 300, 400},
      {"crop box beside the media box", {0, 0, 300, 400}, {500, 500, 600, 600}, 0, 72, 2, 300, 400},
      {"no boxes is letter", {}, {}, 0, 72, 2, 612, 792},
      {"malformed box keeps the default", {0, 0, 5}, {}, 0, 72, 2, 612, 792},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Page p;
    if (!c.media.empty()) p.Box("MediaBox", c.media);
    if (!c.crop.empty()) p.Box("CropBox", c.crop);
    if (c.rotate != 0) p.page->SetValue("Rotate", p.s.NewNumeric(c.rotate));
    p.r.Resolution = c.dpi;
    p.r.PageBoxIndex = c.boxIndex;
    p.r.RenderPage();
    EXPECT_EQ(p.r.PixelWidth, c.width);
    EXPECT_EQ(p.r.PixelHeight, c.height);
    EXPECT_EQ(p.r.Bitmap->Width(), c.width);
    EXPECT_EQ(p.r.Bitmap->Height(), c.height);
    EXPECT_EQ(p.r.Bitmap->PixelFormat(), plat::pf24bit);
  }
}

TEST(RendererSetup, BaseMatrixPlacesThePage) {
  // Where the page's origin and its point (100, 0) land, per rotation, on a
  // 100 x 50 point box whose corner is at (10, 20).
  struct Case {
    double rotate;
    engine::TPDFPoint origin, right;
  } cases[] = {
      {0, {0, 50}, {100, 50}},
      {90, {0, 0}, {0, 100}},
      {180, {100, 0}, {0, 0}},
      {270, {50, 100}, {50, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rotate);
    Page p;
    p.Box("MediaBox", {10, 20, 110, 70});
    p.page->SetValue("Rotate", p.s.NewNumeric(c.rotate));
    p.r.Resolution = 72;
    p.r.RenderPage();
    const engine::TPDFPoint o = engine::TransformPoint(p.r.BaseMatrix, {10, 20});
    const engine::TPDFPoint r = engine::TransformPoint(p.r.BaseMatrix, {110, 20});
    EXPECT_NEAR(o.x, c.origin.x, 1e-9);
    EXPECT_NEAR(o.y, c.origin.y, 1e-9);
    EXPECT_NEAR(r.x, c.right.x, 1e-9);
    EXPECT_NEAR(r.y, c.right.y, 1e-9);
  }
}

TEST(RendererSetup, InheritedKeysAndBoxes) {
  Page p;
  engine::TPDFDictionary* pages = p.s.NewDictionary();
  pages->SetValue("Rotate", p.s.NewNumeric(90));
  pages->SetValue("MediaBox", p.s.NewRealArray({0, 0, 300, 200}));
  p.page->SetValue("Parent", pages);
  EXPECT_NE(p.r.FindInheritedKey(p.page, "Rotate"), nullptr);
  double l = 0, b = 0, r = 0, t = 0;
  // The crop box falls back to the inherited media box.
  EXPECT_TRUE(p.r.GetPageBox("CropBox", l, b, r, t));
  EXPECT_EQ(r, 300);
  p.r.Resolution = 72;
  p.r.RenderPage();
  EXPECT_EQ(p.r.PixelWidth, 200);  // the inherited Rotate turned it
  EXPECT_EQ(p.r.PixelHeight, 300);

  // A Parent chain that loops ends the search.
  pages->SetValue("Parent", p.page);
  EXPECT_EQ(p.r.FindInheritedKey(p.page, "Missing"), nullptr);
}

TEST(RendererSetup, ColorSpaceHandles) {
  Page p;
  engine::TPDFName* a = p.s.NewName("A");
  engine::TPDFName* b = p.s.NewName("B");
  EXPECT_EQ(p.r.ColorSpaceHandle(nullptr), 0);
  const int32_t ha = p.r.ColorSpaceHandle(a);
  EXPECT_EQ(ha, 0x58000000);
  EXPECT_EQ(p.r.ColorSpaceHandle(b), 0x58000001);
  EXPECT_EQ(p.r.ColorSpaceHandle(a), ha);
  EXPECT_EQ(p.r.ColorSpaceByHandle(ha), a);
  EXPECT_EQ(p.r.ColorSpaceByHandle(0x58000002), nullptr);
  EXPECT_EQ(p.r.ColorSpaceByHandle(1), nullptr);
}

TEST(RendererSetup, PageIsWhiteAndContentIsBlack) {
  Page p;
  p.Box("MediaBox", {0, 0, 40, 30});
  p.page->SetValue("Contents", p.s.NewStream("10 10 10 10 re f", false));
  p.r.Resolution = 72;
  p.r.RenderPage();
  // The square spans x 10..19 and, y running down, rows 10..19.
  EXPECT_EQ(p.r.Bitmap->GetPixel(0, 0), plat::clWhite);
  EXPECT_EQ(p.r.Bitmap->GetPixel(39, 29), plat::clWhite);
  EXPECT_EQ(p.r.Bitmap->GetPixel(10, 10), plat::clBlack);
  EXPECT_EQ(p.r.Bitmap->GetPixel(19, 19), plat::clBlack);
  EXPECT_EQ(p.r.Bitmap->GetPixel(20, 19), plat::clWhite);
  EXPECT_EQ(p.r.Bitmap->GetPixel(19, 9), plat::clWhite);
}

TEST(RendererSetup, FractionalPageSizeAnchorsTheTopLeftCorner) {
  // 200.5 x 150.25 points at 72 dpi: a 201 x 151 bitmap. A square at the
  // page's top-left corner covers pixels 0..9 on both canvases; the part
  // pixels past the page's right and bottom edges stay white.
  for (uint8_t gdiPlus : {0, 1}) {
    SCOPED_TRACE(gdiPlus ? "vector graphics canvas" : "device-context canvas");
    Page p;
    p.r.GDIPlusSettings.Option0 = gdiPlus;
    p.Box("MediaBox", {0, 0, 200.5, 150.25});
    p.page->SetValue("Contents", p.s.NewStream("0 140.25 10 10 re f 1 0 0 rg 190.5 0 10 10 re f", false));
    p.r.Resolution = 72;
    p.r.RenderPage();
    ASSERT_EQ(p.r.Bitmap->Width(), 201);
    ASSERT_EQ(p.r.Bitmap->Height(), 151);
    EXPECT_EQ(p.r.Bitmap->GetPixel(0, 0), plat::clBlack);
    EXPECT_EQ(p.r.Bitmap->GetPixel(9, 9), plat::clBlack);
    EXPECT_EQ(p.r.Bitmap->GetPixel(10, 10), plat::clWhite);
    EXPECT_EQ(p.r.Bitmap->GetPixel(5, 10), plat::clWhite);
    // The red square ends on the page's bottom edge, half-way into row 150.
    EXPECT_EQ(p.r.Bitmap->GetPixel(195, 149), plat::RGBColor(255, 0, 0));
    EXPECT_EQ(p.r.Bitmap->GetPixel(195, 141), plat::RGBColor(255, 0, 0));
    EXPECT_NE(p.r.Bitmap->GetPixel(195, 150), plat::RGBColor(255, 0, 0));
    EXPECT_EQ(p.r.Bitmap->GetPixel(100, 150), plat::clWhite);
    EXPECT_EQ(p.r.Bitmap->GetPixel(200, 75), plat::clWhite);
  }
}

TEST(RendererSetup, PatternTileIsSmallCellUpscaledAndTransparent) {
  Page p;
  // A 2 x 2 point cell whose left half is painted.
  engine::TPDFStream* cell = p.s.NewStream("0 0 1 2 re f", false);
  engine::TPDFIndRef* ref = p.s.NewIndRef(7, 0);
  p.s.OnResolveReference = [&](engine::TPDFIndRef*, int32_t n, int32_t) -> engine::TPDFObject* {
    return n == 7 ? cell : nullptr;
  };
  p.r.Resolution = 72;
  plat::TMemoryStream out;
  double scale = 0;
  p.r.RenderPatternTile(cell, ref, out, 0, 0, 2, 2, scale);
  EXPECT_EQ(scale, 0.1);
  EXPECT_EQ(out.Position(), 0);
  plat::TBitmap tile;
  tile.LoadFromStream(out);
  ASSERT_EQ(tile.Width(), 20);
  ASSERT_EQ(tile.Height(), 20);
  ASSERT_EQ(tile.PixelFormat(), plat::pf32bit);
  // Painted half opaque black, the rest never painted: alpha 0.
  EXPECT_EQ(tile.ScanLine(10)[5 * 4 + 3], 255);
  EXPECT_EQ(tile.ScanLine(10)[5 * 4], 0);
  EXPECT_EQ(tile.ScanLine(10)[15 * 4 + 3], 0);
}

}  // namespace
