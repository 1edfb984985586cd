// The canvas's vector graphics mode: start-up and its fallbacks, the
// short-path rule, clips ended by paints and by "n", shared saved clips,
// axial and tiling brushes, pictures (colour keys, pages) and the
// conversions, and the stream adapter.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/render/CorvaneColorSpaces.h"
#include "engine/render/CorvaneGDIPlus.h"
#include "engine/render/CorvanePatterns.h"
#include "engine/render/CorvanePicasso.h"
#include "platform/PlatStreams.h"
#include "platform/PlatTIFF.h"

using namespace engine;

namespace {

// A white page with a canvas started in mode 2.
struct TPage {
  // The members are built in the order they are declared, not in the order of this list: canvas
  // needs a finished bmp, and pic binds to the object that owned already holds. Keep that order
  // when adding members. A failed start shows only in started, so a test can still paint on the
  // page.
  explicit TPage(int W = 40, int H = 40, TGDIPlusSettings S = {})
      : bmp(W, H, plat::pf24bit), canvas(bmp), owned(std::make_unique<TPDFPicasso>()), pic(*owned) {
    bmp.Fill(plat::clWhite);
    started = pic.StartGDIPlus(&canvas, S);
  }
  // Ends the canvas (which writes its drawing out) and returns the pixels.
  plat::TBitmap& Done() {
    // From here pic refers to a destroyed object, so Done comes last in a test. The bitmap
    // returned belongs to the page and lives no longer than it does.
    owned.reset();
    canvas.Flush();
    return bmp;
  }
  // Leaves a closed path pending and paints nothing; the caller decides whether it is filled or
  // becomes a clip.
  void Rect(double X, double Y, double W, double H) {
    pic.BeginPath();
    pic.MoveTo(X, Y);
    pic.LineTo(X + W, Y);
    pic.LineTo(X + W, Y + H);
    pic.LineTo(X, Y + H);
    pic.ClosePath();
  }
  plat::TBitmap bmp;
  plat::TCanvas canvas;
  std::unique_ptr<TPDFPicasso> owned;
  TPDFPicasso& pic;
  bool started = false;
};

class PicassoGDIPlus : public ::testing::Test {
 protected:
  // The loaded library is shared by the whole process, and one test ends with a failed load.
  // Loading the default again gives each following test a working library, also when an ASSERT has
  // left the test early.
  void TearDown() override { LoadGDIPlusLibrary(u""); }
};

TEST_F(PicassoGDIPlus, StartsAndFallsBackToTheDeviceContext) {
  {
    // The inner block ends this canvas before the library is unloaded below.
    TPage page;
    EXPECT_TRUE(page.started);
    EXPECT_EQ(page.pic.Mode, pmGDIPlus);
    EXPECT_NE(page.pic.Graphics, nullptr);
    EXPECT_TRUE(page.pic.PngEncoder == plat::PngEncoderClsid);
    EXPECT_TRUE(page.pic.BmpEncoder == plat::BmpEncoderClsid);
  }
  // Nothing loads by that name nor from the program folder: mode 1, and a
  // fill paints through the device context.
  UnloadGDIPlusLibrary();
  TGDIPlusSettings s;
  s.LibraryName = u"/nonexistent/libnothing.so";
  // Counted after the unload, so that an equal count later shows the failed start did not start
  // the interface.
  const int32_t startups = plat::GdiplusStartupCount();
  TPage page(40, 40, s);
  EXPECT_FALSE(page.started);
  EXPECT_EQ(page.pic.Mode, pmGDI);
  EXPECT_EQ(GDIPlusStatus, gpsLoadFailed);
  EXPECT_EQ(plat::GdiplusStartupCount(), startups);
  page.Rect(10, 10, 10, 10);
  page.pic.Fill();
  // No fill colour was set, so the square from 10 to 20 comes out in the initial black.
  EXPECT_EQ(page.Done().GetPixel(15, 15), plat::clBlack);
}

TEST_F(PicassoGDIPlus, LoadedLibraryIsKeptAndLazyInitStartsNothing) {
  // The library has to be loaded before an entry point is replaced, or saved would not hold the
  // real function to forward to.
  ASSERT_EQ(LoadGDIPlusLibrary(u""), gpsComplete);
  // A hook's forwarder stays in place: the canvas does not reload.
  static int fills = 0;
  // A lambda stored in a plain function pointer cannot capture, so the counter and the real entry
  // point are statics. The pointer is assigned on its own line because a static's initialiser runs
  // only once.
  static decltype(GdipFillPath) saved = nullptr;
  saved = GdipFillPath;
  GdipFillPath = [](plat::GpGraphics* G, plat::GpBrush* B, plat::GpPath* P) {
    ++fills;
    return saved(G, B, P);
  };
  plat::GdiplusStartupInput in;
  plat::ULONG_PTR host = 0;
  ASSERT_EQ(GdiplusStartup(&host, &in, nullptr), plat::Ok);
  // Taken after the test has played the host and started the interface itself, so the host's own
  // startup is already in the number.
  const int32_t startups = plat::GdiplusStartupCount();
  {
    TGDIPlusSettings s;
    // Under this name the canvas reports a successful start, yet the startup count must stay where
    // the host left it.
    s.LibraryName = u"LazyInit";
    TPage page(20, 20, s);
    EXPECT_TRUE(page.started);
    EXPECT_EQ(plat::GdiplusStartupCount(), startups) << "the host started the interface";
    page.Rect(2, 2, 5, 5);
    page.pic.Fill();
    // A reload by the canvas would have overwritten the forwarder, and the fill would not have
    // been counted.
    EXPECT_EQ(fills, 1);
  }
  // The page is destroyed by now, so this covers its shutdown as well as its start.
  EXPECT_EQ(plat::GdiplusStartupCount(), startups) << "and shuts it down";
  GdiplusShutdown(host);
  // The entry point is a global; without this, later tests would still paint through the
  // forwarder.
  GdipFillPath = saved;
}

// One MoveTo and one LineTo make 2 points: a zero-length line is added
// before painting; two LineTo calls are left alone.
TEST_F(PicassoGDIPlus, ShortPathCompletion) {
  ASSERT_EQ(LoadGDIPlusLibrary(u""), gpsComplete);
  // No path has -1 points, so the first case fails if Stroke never reaches the forwarder.
  static int32_t points = -1;
  static decltype(GdipDrawPath) saved = nullptr;
  saved = GdipDrawPath;
  GdipDrawPath = [](plat::GpGraphics* G, plat::GpPen* Pen, plat::GpPath* P) {
    GdipGetPointCount(P, &points);
    return saved(G, Pen, P);
  };
  // lines is the number of LineTo calls and points what the forwarder reads at the paint. One call
  // gives 2 points, and the added line makes 3; two calls give 3 and three give 4, with nothing
  // added.
  struct Case {
    int lines;
    int32_t points;
  } cases[] = {{1, 3}, {2, 3}, {3, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    TPage page;
    page.pic.BeginPath();
    page.pic.MoveTo(5, 5);
    // Zigzags through (10, 5), (15, 15) and (20, 5), so every segment has a length and the only
    // zero-length one is the one added.
    for (int i = 0; i < c.lines; ++i) page.pic.LineTo(10 + 5 * i, 5 + 10 * (i % 2));
    page.pic.Stroke();
    EXPECT_EQ(points, c.points);
  }
  // A dot: with round caps a zero-length segment still shows.
  TPage page;
  // Width 6 with a round cap gives a dot of radius 3 about (20, 20), which covers the pixel tested
  // below.
  page.pic.SetLineWidth(6);
  page.pic.SetLineCap(1);
  page.pic.BeginPath();
  page.pic.MoveTo(20, 20);
  page.pic.LineTo(20, 20);
  page.pic.Stroke();
  GdipDrawPath = saved;
  EXPECT_EQ(page.Done().GetPixel(20, 20), plat::clBlack);
}

// With clipping paths on, a clip ended by "n" and one ended by a paint both
// apply; with them off, neither does.
TEST_F(PicassoGDIPlus, ClipsEndedByPathEndAndByPaint) {
  // The expected result equals clipPaths in all four rows: how the path is ended must make no
  // difference.
  struct Case {
    bool clipPaths, byPaint, clipped;
  } cases[] = {{true, false, true}, {true, true, true}, {false, false, false}, {false, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.clipPaths) + std::to_string(c.byPaint));
    TGDIPlusSettings s;
    // This option is the switch for clipping paths.
    s.Option4 = c.clipPaths;
    TPage page(40, 40, s);
    page.pic.SetFillColor(plat::RGBColor(255, 0, 0));
    page.Rect(0, 0, 10, 10);
    // The clip is requested while the path is still pending; the Fill or EndPath that follows ends
    // the path and puts the clip in force.
    page.pic.BeginClip(1);
    c.byPaint ? page.pic.Fill() : page.pic.EndPath();
    page.pic.SetFillColor(plat::clBlack);
    page.Rect(0, 0, 40, 40);
    page.pic.Fill();
    // (30, 30) is inside the black square but outside the 10 x 10 clip, so white means that the
    // clip held. The red fill never reaches this pixel.
    EXPECT_EQ(page.Done().GetPixel(30, 30), c.clipped ? plat::clWhite : plat::clBlack);
  }
}

TEST_F(PicassoGDIPlus, SavedClipsAreSharedAndFreedOnRestore) {
  TPage page;
  // Nothing changes the clip between these two saves, so both get the same handle and one region
  // is kept.
  const int32_t a = page.pic.SaveClip();
  const int32_t b = page.pic.SaveClip();
  EXPECT_EQ(a, b);
  EXPECT_EQ(page.pic.SavedRegionCount, 1);
  page.Rect(0, 0, 10, 10);
  page.pic.BeginClip(1);
  page.pic.EndPath();
  // The clip has changed since the last save, so this one needs a region of its own.
  const int32_t c = page.pic.SaveClip();
  EXPECT_NE(c, a);
  EXPECT_EQ(page.pic.SavedRegionCount, 2);
  // Restoring the newest handle keeps its region, so it could be restored again. Only going back
  // to the older handle a drops what was saved after it.
  page.pic.RestoreClip(c);
  EXPECT_EQ(page.pic.SavedRegionCount, 2);
  page.pic.RestoreClip(a);
  EXPECT_EQ(page.pic.SavedRegionCount, 1) << "the inner region is gone";
  // The current clip is again the one saved under a, so saving it hands out the same handle and
  // adds nothing.
  EXPECT_EQ(page.pic.SaveClip(), a);
  page.Rect(0, 0, 40, 40);
  page.pic.Fill();
  EXPECT_EQ(page.Done().GetPixel(30, 30), plat::clBlack) << "the outer clip is back";
}

// An axial shading as the fill pattern: colours along the axis, and each
// end padded or left empty by its Extend.
struct TAxial {
  // Declared before Pattern so that it is destroyed after it: the objects outlive the pattern
  // loaded from them.
  std::unique_ptr<TPDFStructure> Objects;  // owns the shading's objects
  std::unique_ptr<TVRXPattern> Pattern;
  TVRXPattern* operator->() const { return Pattern.get(); }
  TVRXPattern* get() const { return Pattern.get(); }
};

// Builds an axial shading from x = 10 to x = 30, pure red at the start and pure blue at the end.
// Start and End become the two entries of its Extend array.
TAxial Axial(TPDFSimpleColorManager& M, bool Start, bool End) {
  auto st = std::make_unique<TPDFStructure>();
  TPDFDictionary* fn = st->NewDictionary();
  fn->SetValue("FunctionType", st->NewNumeric(2));
  fn->SetValue("Domain", st->NewRealArray({0, 1}));
  fn->SetValue("C0", st->NewRealArray({1, 0, 0}));
  fn->SetValue("C1", st->NewRealArray({0, 0, 1}));
  // Exponent 1 makes the blend linear, which the tests rely on for the colour half way.
  fn->SetValue("N", st->NewNumeric(1));
  TPDFDictionary* sh = st->NewDictionary();
  sh->SetValue("ShadingType", st->NewNumeric(2));
  sh->SetValue("ColorSpace", st->NewName("DeviceRGB"));
  sh->SetValue("Coords", st->NewRealArray({10, 0, 30, 0}));
  sh->SetValue("Extend", st->NewArrayOf({st->NewBoolean(Start), st->NewBoolean(End)}));
  sh->SetValue("Function", fn);
  auto p = std::make_unique<TVRXPattern>(&M);
  // A shading of this type is a plain dictionary without stream data, so it serves as its own
  // source.
  p->LoadFromDictionary(sh, sh);
  return {std::move(st), std::move(p)};
}

TEST_F(PicassoGDIPlus, AxialBrushFollowsExtendOnBothEnds) {
  TPDFSimpleColorManager manager;
  struct Case {
    bool start, end;
  } cases[] = {{false, false}, {true, true}, {true, false}, {false, true}};
  // The two mixed cases would catch the ends being swapped, which the equal ones cannot.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + std::to_string(c.end));
    auto pattern = Axial(manager, c.start, c.end);
    ASSERT_EQ(pattern->Kind(), pkAxial);
    // The axis covers 10 to 30 of the 40 pixels, which leaves ten columns on each side for Extend
    // alone to decide.
    TPage page(40, 10);
    page.pic.SetMatrix(TPDFMatrix{1, 0, 0, 1, 0, 0});
    page.pic.SetFillPattern(pattern.get());
    // No path is built and no clip set, so the brush covers the whole page.
    page.pic.FillClipArea();
    plat::TBitmap& b = page.Done();
    EXPECT_EQ(b.GetPixel(3, 5), c.start ? plat::RGBColor(255, 0, 0) : plat::clWhite);
    EXPECT_EQ(b.GetPixel(36, 5), c.end ? plat::RGBColor(0, 0, 255) : plat::clWhite);
    // The centre of pixel 20 lies at (20.5 - 10) / 20 = 0.525 of the axis: red is about 121 and
    // blue about 134, both within 12 of 128.
    const plat::TColor mid = b.GetPixel(20, 5);
    EXPECT_NEAR(plat::GetRValue(mid), 128, 12);
    EXPECT_NEAR(plat::GetBValue(mid), 128, 12);
  }
}

TEST_F(PicassoGDIPlus, StrokesTakeTheStrokePattern) {
  TPDFSimpleColorManager manager;
  auto pattern = Axial(manager, true, true);
  TPage page(40, 10);
  // Only the stroke pattern is set; a stroke that ignored it would not show the red and blue
  // expected below.
  page.pic.SetStrokePattern(pattern.get());
  page.pic.SetLineWidth(4);
  page.pic.BeginPath();
  page.pic.MoveTo(0, 5);
  page.pic.LineTo(40, 5);
  page.pic.Stroke();
  plat::TBitmap& b = page.Done();
  // Columns 2 and 37 lie outside the axis, where both ends are extended, so the colours are pure.
  // Width 4 about y = 5 covers the row tested.
  EXPECT_EQ(b.GetPixel(2, 5), plat::RGBColor(255, 0, 0));
  EXPECT_EQ(b.GetPixel(37, 5), plat::RGBColor(0, 0, 255));
}

// A tiling pattern's cell repeats in pattern space: its phase follows the
// pattern matrix, not the device's corner.
TEST_F(PicassoGDIPlus, TilingBrushIsPlacedInPatternSpace) {
  TPDFSimpleColorManager manager;
  TPDFStructure st;
  TPDFDictionary* d = st.NewDictionary();
  d->SetValue("PatternType", st.NewNumeric(1));
  d->SetValue("PaintType", st.NewNumeric(1));
  d->SetValue("TilingType", st.NewNumeric(1));
  d->SetValue("BBox", st.NewRealArray({0, 0, 4, 4}));
  d->SetValue("XStep", st.NewNumeric(4));
  d->SetValue("YStep", st.NewNumeric(4));
  // The cell: 2 x 2 opaque pixels, the top-left one black.
  plat::TBitmap cell(2, 2, plat::pf32bit);
  cell.AlphaFormat = plat::afIgnored;
  cell.Fill(plat::clWhite);
  cell.SetPixel(0, 0, plat::clBlack);
  // Each cell pixel covers 2 x 2 units. Unshifted, black spans x 0..2, so column 1 is dark and 3
  // light. Shifted by 1 it spans 1..3: column 2 is dark, and column 0 falls in the white half of
  // the cell to the left. A phase taken from the device's corner would make column 0 dark.
  struct Case {
    double shift;
    int blackX, whiteX;
  } cases[] = {{0, 1, 3}, {1, 2, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shift);
    TVRXPattern pattern(&manager);
    pattern.LoadFromDictionary(d, d);
    ASSERT_EQ(pattern.Kind(), pkTiling);
    // Loading the dictionary gives only the geometry. The cell's picture and the rectangle it
    // fills, in pattern units, are supplied by hand here.
    cell.SaveToStream(pattern.TileData);
    const double rect[4] = {0, 0, 4, 4};
    std::copy(rect, rect + 4, pattern.TileRect);
    TPage page(12, 12);
    page.pic.SetMatrix(TPDFMatrix{1, 0, 0, 1, c.shift, 0});
    page.pic.SetFillPattern(&pattern);
    page.Rect(0, 0, 12, 12);
    page.pic.Fill();
    plat::TBitmap& b = page.Done();
    // The cell's top row covers pattern y 2..4; cells repeat every 4. The
    // magnified cell is smoothed, so dark and light are told by halves.
    auto dark = [&](int X, int Y) { return plat::GetRValue(b.GetPixel(X, Y)) < 128; };
    EXPECT_TRUE(dark(c.blackX, 3));
    // One cell further right and down, which shows the repeat in both directions.
    EXPECT_TRUE(dark(c.blackX + 4, 7));
    EXPECT_FALSE(dark(c.whiteX, 3));
    // Row 1 lies in the cell's lower picture row, which is white throughout; a cell drawn upside
    // down would be dark here.
    EXPECT_FALSE(dark(c.blackX, 1));
  }
}

// A cell much finer than the device (40 x 40 pixels onto 4 x 4 device
// pixels): a hatch of one-pixel lines shows as its mean grey, and a cell
// half black half white keeps its halves where the cell puts them.
TEST_F(PicassoGDIPlus, FineTilingCellsShowTheirMeanOnTheDevice) {
  TPDFSimpleColorManager manager;
  TPDFStructure st;
  TPDFDictionary* d = st.NewDictionary();
  d->SetValue("PatternType", st.NewNumeric(1));
  d->SetValue("PaintType", st.NewNumeric(1));
  d->SetValue("TilingType", st.NewNumeric(1));
  d->SetValue("BBox", st.NewRealArray({0, 0, 4, 4}));
  d->SetValue("XStep", st.NewNumeric(4));
  d->SetValue("YStep", st.NewNumeric(4));
  struct Case {
    const char* name;
    bool hatch;
  } cases[] = {{"hatch", true}, {"left half black", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plat::TBitmap cell(40, 40, plat::pf32bit);
    cell.AlphaFormat = plat::afIgnored;
    cell.Fill(plat::clWhite);
    // Each device pixel gathers 10 x 10 cell pixels. In the hatch 50 of those 100 are black, a
    // mean of 127.5, whereas picking a single cell pixel would give pure black or white.
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 40; ++x)
        if (c.hatch ? (x + y) % 2 == 0 : x < 20) cell.SetPixel(x, y, plat::clBlack);
    TVRXPattern pattern(&manager);
    pattern.LoadFromDictionary(d, d);
    ASSERT_EQ(pattern.Kind(), pkTiling);
    cell.SaveToStream(pattern.TileData);
    const double rect[4] = {0, 0, 4, 4};
    std::copy(rect, rect + 4, pattern.TileRect);
    TPage page(16, 16);
    page.pic.SetMatrix(TPDFMatrix{1, 0, 0, 1, 0, 0});
    page.pic.SetFillPattern(&pattern);
    page.Rect(0, 0, 16, 16);
    page.pic.Fill();
    plat::TBitmap& b = page.Done();
    auto grey = [&](int X, int Y) { return static_cast<int>(plat::GetRValue(b.GetPixel(X, Y))); };
    if (c.hatch) {
      for (int p : {1, 6, 10, 13}) EXPECT_NEAR(grey(p, p), 128, 24) << p;
    } else {
      // x is the first column of a cell and x + 3 its last, each beside the opposite colour of the
      // neighbouring cell. The limits 100 and 155 leave room for some smoothing across that seam.
      for (int x : {0, 4, 8}) {
        EXPECT_LT(grey(x, 5), 100) << x;
        EXPECT_GT(grey(x + 3, 5), 155) << x;
      }
    }
  }
}

// Pictures made in memory.
std::string BMPOf(plat::TBitmap& B) {
  plat::TMemoryStream s;
  B.SaveToStream(s);
  // The size is passed because the picture contains zero bytes, and the bytes are copied because
  // the stream's memory ends with this function.
  return std::string(static_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size()));
}

TEST_F(PicassoGDIPlus, ColourKeyMakesExactlyWhiteTransparent) {
  plat::TBitmap pic(2, 1, plat::pf24bit);
  pic.SetPixel(0, 0, plat::clWhite);
  // One step off white in a single channel: it must stay opaque.
  pic.SetPixel(1, 0, plat::RGBColor(254, 255, 255));
  plat::TMemoryStream s;
  s.WriteBuffer(BMPOf(pic));
  TPage page(2, 1);
  page.pic.SetFillColor(plat::RGBColor(255, 0, 0));
  page.Rect(0, 0, 2, 1);
  page.pic.Fill();
  // Both ends of the key range are the same opaque white, so exactly one colour drops out and the
  // red beneath shows through.
  page.pic.DrawImageStreamColorKey(s, 0, 0, 2, 0, 0, 1, 2, 1, 0xFFFFFFFF, 0xFFFFFFFF);
  plat::TBitmap& b = page.Done();
  EXPECT_EQ(b.GetPixel(0, 0), plat::RGBColor(255, 0, 0));
  EXPECT_EQ(b.GetPixel(1, 0), plat::RGBColor(254, 255, 255));
}

TEST_F(PicassoGDIPlus, DrawImageStreamSelectsPages) {
  plat::TBitmap black(4, 4, plat::pf24bit), grey(4, 4, plat::pf24bit);
  black.Fill(plat::clBlack);
  grey.Fill(plat::RGBColor(100, 100, 100));
  std::string tiff;
  plat::TTIFFParams params;
  plat::WriteTIFFPage(tiff, black, params, false);
  // PageIndex counts from 0, while DrawImageStream counts from 1: the grey page written here is
  // page 2 in the cases below. Page 3 does not exist, and the paper stays white.
  params.PageIndex = 1;
  plat::WriteTIFFPage(tiff, grey, params, true);
  struct Case {
    int32_t page;
    plat::TColor pixel;
  } cases[] = {{1, plat::clBlack}, {2, plat::RGBColor(100, 100, 100)}, {3, plat::clWhite}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    plat::TMemoryStream s;
    s.WriteBuffer(tiff);
    TPage page(8, 8);
    page.pic.DrawImageStream(s, c.page, 0, 0, 8, 8, false);
    EXPECT_EQ(page.Done().GetPixel(4, 4), c.pixel);
  }
}

TEST_F(PicassoGDIPlus, ConversionsToPNGAndGroup4TIFF) {
  plat::TBitmap src(16, 8, plat::pf24bit);
  src.Fill(plat::clWhite);
  // Dark grey rather than black, so the bilevel conversion has to decide between its two values.
  // The run covers columns 0 to 7 of row 2; the pixels read back lie inside it and beyond it.
  for (int x = 0; x < 8; ++x) src.SetPixel(x, 2, plat::RGBColor(20, 20, 20));
  plat::TMemoryStream bmp, png, g4, junk, untouched;
  bmp.WriteBuffer(BMPOf(src));
  TPage page(4, 4);
  ASSERT_TRUE(page.pic.ConvertImageStream(bmp, png, page.pic.PngEncoder));
  EXPECT_EQ(std::string(static_cast<const char*>(png.Memory()), 4), "\x89PNG");
  ASSERT_TRUE(page.pic.ConvertToBilevelTIFF(bmp, g4));
  plat::TBitmap back;
  plat::TTIFFParams read;
  const std::string data(static_cast<const char*>(g4.Memory()), static_cast<size_t>(g4.Size()));
  ASSERT_TRUE(plat::ReadTIFFPage(data, 0, back, read, 1 << 20).Opened);
  EXPECT_EQ(read.CompressionTag, 4);
  EXPECT_EQ(read.BitsPerSample, 1);
  EXPECT_EQ(back.GetPixel(3, 2), plat::clBlack);
  EXPECT_EQ(back.GetPixel(12, 2), plat::clWhite);
  junk.WriteBuffer(std::string("no picture"));
  EXPECT_FALSE(page.pic.ConvertImageStream(junk, untouched, page.pic.PngEncoder));
  // A failed conversion must leave the output stream empty.
  EXPECT_EQ(untouched.Size(), 0);
  // StartGDIPlus is never called on this one, so even a picture that converted above is refused.
  TPDFPicasso idle;
  EXPECT_FALSE(idle.ConvertImageStream(bmp, untouched, plat::PngEncoderClsid)) << "needs mode 2";
}

// A lock reaching past the stream's end fails and hands out nothing.
TEST_F(PicassoGDIPlus, AdapterLockFailsOnShortRead) {
  plat::TMemoryStream s;
  s.WriteBuffer(std::string("0123456789"));
  TImageBytesStreamAdapter a(s);
  uint32_t n = 0;
  ASSERT_EQ(a.CountBytes(&n), plat::S_OK);
  EXPECT_EQ(n, 10u);
  // Starts as a non-null value, so the null check below proves that a failing lock clears the
  // pointer itself.
  const void* p = reinterpret_cast<const void*>(1);
  EXPECT_EQ(a.LockBytes(20, 0, &p), plat::E_FAIL);
  EXPECT_EQ(p, nullptr);
  // The arguments are length and offset: 8 + 4 = 12 runs past the 10 bytes. Two of the bytes
  // exist, but a partial range is refused too.
  EXPECT_EQ(a.LockBytes(4, 8, &p), plat::E_FAIL);
  ASSERT_EQ(a.LockBytes(4, 2, &p), plat::S_OK);
  EXPECT_EQ(std::string(static_cast<const char*>(p), 4), "2345");
  // Three locks were tried and one succeeded; the failed ones leave nothing to unlock.
  EXPECT_EQ(a.LockedCount(), 1u);
  EXPECT_EQ(a.UnlockBytes(p, 4, 2), plat::S_OK);
  EXPECT_EQ(a.LockedCount(), 0u);
}

}  // namespace
