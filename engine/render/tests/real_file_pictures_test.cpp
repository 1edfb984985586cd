// Pictures that real files hold and that cairo or a strict decoder would
// drop: a JPEG 40,000 pixels wide (past cairo's 32,767-pixel surfaces) and
// JBIG2 data cut short without its end segments. Each page is drawn on every
// canvas and through the probe's render and render-file roads, and must look
// as the reference renderer draws it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/CorvaneDocument.h"
#include "engine/core/CorvanePageTree.h"
#include "engine/images/CorvaneJPEG.h"
#include "engine/images/tests/jbig2_test_writer.h"
#include "engine/render/tests/CanvasRender.h"
#include "engine/render/tests/GreyPicture.h"
#include "engine/render/tests/ProbeRoads.h"
#include "platform/PlatBitmap.h"
#include "platform/PlatStreams.h"
#include "testing/TestSupport.h"

namespace fs = std::filesystem;

namespace {

using namespace rendertest;

// Share of dark pixels: a page whose picture was dropped is white.
double Dark(const Grey& G) {
  double n = 0;
  for (double v : G.P) n += v < 160;
  return G.P.empty() ? 0 : n / G.P.size();
}

// Rows From..To-1 of G.
Grey Rows(const Grey& G, int From, int To) {
  Grey r;
  r.W = G.W, r.H = std::max(0, To - From);
  r.P.assign(G.P.begin() + static_cast<long>(From) * G.W, G.P.begin() + static_cast<long>(From + r.H) * G.W);
  return r;
}

std::string OnePagePDF(double PageW, double PageH, const std::string& Content, const std::string& ImageDict,
                       const std::string& Data) {
  auto num = [](double V) { return std::to_string(static_cast<int>(V)); };
  return testsupport::AssemblePDF({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + num(PageW) + " " + num(PageH) +
          "] /Resources << /XObject << /Im 5 0 R >> >> /Contents 4 0 R >>",
      "<< /Length " + std::to_string(Content.size()) + " >>\nstream\n" + Content + "\nendstream",
      ImageDict.substr(0, ImageDict.size() - 2) + " /Length " + std::to_string(Data.size()) + " >>\nstream\n" + Data +
          "\nendstream",
  });
}

class RealFilePictures : public ::testing::Test {
 protected:
  void SetUp() override {
    Dir = fs::current_path() /
          ("real_file_pictures_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(Dir);
    fs::create_directories(Dir);
  }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(Dir);
  }

  // The page as pdftoppm draws it at Dpi.
  bool Reference(const fs::path& PDF, int Dpi, Grey& Out) {
    const fs::path ref = Dir / (PDF.stem().string() + "_ref");
    if (testsupport::RunProcess({"pdftoppm", "-r", std::to_string(Dpi), "-singlefile", PDF.string(), ref.string()})
            .status != 0)
      return false;
    return ReadPPM(ref.string() + ".ppm", Out);
  }

  // Draws the page on every canvas in this process and through the probe's
  // render and render-file commands; each must be like the reference
  // within Tolerance and carry no less ink than it (less Slack). Returns
  // the logs of the in-process renders.
  std::string CheckEveryRoad(const std::string& Name, const std::string& PDF, double Tolerance, double Slack,
                             bool Cut = false) {
    const fs::path pdf = Dir / (Name + ".pdf");
    std::ofstream(pdf, std::ios::binary) << PDF;
    Grey reference;
    EXPECT_TRUE(Reference(pdf, 72, reference));
    if (reference.W == 0) return {};
    EXPECT_GT(Dark(reference), 0.05) << "the reference draws the picture";
    std::string logs;
    auto check = [&](const std::string& Road, const Grey& Ours) {
      SCOPED_TRACE(Road);
      ASSERT_NEAR(Ours.W, reference.W, 1);
      ASSERT_NEAR(Ours.H, reference.H, 1);
      if (!Cut) {
        EXPECT_LE(LowPass(Ours, reference), Tolerance);
        EXPECT_GE(Dark(Ours), Dark(reference) - Slack);
        return;
      }
      // A cut picture: the rows drawn from real data match the reference,
      // and below them the page is blank (the reference draws what its
      // decoder makes of the missing data there).
      int drawn = 0;
      while (drawn < Ours.H && Dark(Rows(Ours, drawn, drawn + 1)) > 0) ++drawn;
      EXPECT_GE(drawn, Ours.H / 20);
      EXPECT_LE(LowPass(Rows(Ours, 0, drawn / 4 * 4), Rows(reference, 0, drawn / 4 * 4)), Tolerance);
      EXPECT_EQ(Dark(Rows(Ours, drawn, Ours.H)), 0);
    };
    for (TCanvasKind kind : {ckDeviceContext, ckVectorGraphics, ckCairo}) {
      const std::string road =
          kind == ckDeviceContext ? "device context" : kind == ckVectorGraphics ? "vector graphics" : "cairo";
      std::string log;
      int32_t refused = -1;
      const auto page = RenderPageOne(PDF, kind, refused, &log);
      EXPECT_TRUE(page) << road;
      if (!page) continue;
      EXPECT_EQ(refused, 0) << road;
      EXPECT_EQ(log.find("cairo surface"), std::string::npos) << road << ": " << log;
      logs += log;
      check(road, FromBitmap(*page));
    }
    // The probe: render on its default and device-context canvases, and
    // render-file on the default and cairo renderers.
    ProbeRenderRoads(pdf, Dir, Name, check);
    return logs;
  }

  fs::path Dir;
};

// 40,000 x 512 pixels: red blocks 2,000 pixels wide every 4,000 and a blue
// band through the middle, shown 600 x 120 points.
TEST_F(RealFilePictures, JPEGWiderThanACairoSurfaceIsDrawn) {
  if (!testsupport::HaveTool("pdftoppm")) GTEST_SKIP() << "pdftoppm not installed";
  constexpr int32_t kW = 40000, kH = 512;
  std::string jpeg;
  {
    plat::TBitmap picture(kW, kH, plat::pf24bit);
    for (int32_t y = 0; y < kH; ++y) {
      uint8_t* p = picture.ScanLine(y);
      for (int32_t x = 0; x < kW; ++x, p += 3) {
        const bool band = y >= 192 && y < 320, red = (x / 2000) % 2 == 0;
        p[0] = band ? 200 : red ? 30 : 250;   // blue
        p[1] = band ? 20 : red ? 30 : 250;    // green
        p[2] = band ? 20 : red ? 210 : 250;   // red
      }
    }
    engine::TPDFJPEGImage encoder;
    encoder.Quality = 80;
    encoder.Assign(picture);
    plat::TMemoryStream s;
    encoder.SaveToStream(s);
    jpeg = s.Bytes();
  }
  ASSERT_GT(jpeg.size(), 1000u);
  const std::string pdf =
      OnePagePDF(612, 200, "q 600 0 0 120 6 40 cm /Im Do Q",
                 "<< /Type /XObject /Subtype /Image /Width " + std::to_string(kW) + " /Height " + std::to_string(kH) +
                     " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode >>",
                 jpeg);
  CheckEveryRoad("wide", pdf, 0.03, 0.03);

  // The thumbnail road: the page at 300 dpi shrunk to 160 pixels.
  const fs::path file = Dir / "wide.pdf";
  const auto r = testsupport::RunProcess({PDFPROBE_EXE, "render-file", file.string(), "1", "72",
                                          (Dir / "thumb_%d.bmp").string(), "--format", "bmp", "--thumb", "160",
                                          "--jobs", "1"});
  EXPECT_EQ(r.status, 0) << r.out;
  Grey thumb;
  ASSERT_TRUE(ReadBMP(Dir / "thumb_1.bmp", thumb));
  EXPECT_EQ(std::max(thumb.W, thumb.H), 160);
  EXPECT_GT(Dark(thumb), 0.2) << "the thumbnail shows the picture";
}

// A JBIG2 page of one generic region whose coded data stop halfway, its
// end-of-stripe and end-of-page segments gone (and the same with a
// refinement region): the decoded top half is drawn, the rest is blank.
TEST_F(RealFilePictures, JBIG2CutShortDrawsWhatWasDecoded) {
  if (!testsupport::HaveTool("pdftoppm")) GTEST_SKIP() << "pdftoppm not installed";
  using namespace jbig2test;
  constexpr int kW = 400, kH = 300;
  // Thick diagonal bars over a frame, black on white.
  auto bars = [](int Shift) {
    Picture p(kW, kH);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) p.Set(x, y, ((x + y + Shift) / 25) % 2 == 0 || x < 6 || x >= kW - 6);
    return p;
  };
  const Picture want = bars(0), before = bars(25);
  const Bytes generic = GenericRegionData(want, 0, 0);
  Bytes whole;
  Segment(whole, 0, 48, {}, 1, PageInfo(kW, kH));
  Segment(whole, 1, 38, {}, 1, generic);
  Bytes cut(whole.begin(), whole.end() - static_cast<long>((generic.size() - 26) / 2));
  {
    Bytes row;
    Put32(row, kH - 1);
    Segment(whole, 2, 50, {}, 1, row);
    Segment(whole, 3, 49, {}, 1, {});
  }
  Bytes refined;
  {
    MQEncoder e;
    int atx[2] = {-1, -1}, aty[2] = {-1, -1};
    EncodeRefinement(e, want, before, 0, 0, 0, atx, aty);
    Bytes refine = RegionInfo(kW, kH, 0, 0);
    refine.push_back(0);
    for (int i = 0; i < 2; ++i) refine.push_back(static_cast<uint8_t>(atx[i])), refine.push_back(static_cast<uint8_t>(aty[i]));
    const Bytes coded = e.Finish();
    refine.insert(refine.end(), coded.begin(), coded.end());
    Segment(refined, 0, 48, {}, 1, PageInfo(kW, kH));
    Segment(refined, 1, 36, {}, 1, GenericRegionData(before, 0, 0));
    Segment(refined, 2, 42, {1}, 1, refine);
    refined.resize(refined.size() - coded.size() / 2);
  }
  struct Case {
    std::string Name;
    Bytes Stream;
    bool Whole;
  };
  const Case cases[] = {{"whole", whole, true}, {"generic_cut", cut, false}, {"refinement_cut", refined, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string pdf =
        OnePagePDF(kW, kH, "q " + std::to_string(kW) + " 0 0 " + std::to_string(kH) + " 0 0 cm /Im Do Q",
                   "<< /Type /XObject /Subtype /Image /Width " + std::to_string(kW) + " /Height " +
                       std::to_string(kH) + " /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /JBIG2Decode >>",
                   std::string(c.Stream.begin(), c.Stream.end()));
    const std::string log = CheckEveryRoad(c.Name, pdf, 0.06, 0.02, !c.Whole);
    if (c.Whole) {
      EXPECT_EQ(log, "");
    } else {
      EXPECT_NE(log.find("JBIG2 image drawn in part: JBIG2 coded data ends early"), std::string::npos) << log;
    }
  }
}

// A JBIG2 page of unknown height made of three stripes, each one region
// (generic, halftone, generic) ended by an end-of-stripe segment: the
// picture is drawn whole (only the first stripe used to be, a halftone
// region never growing the page).
TEST_F(RealFilePictures, JBIG2StripedPageIsDrawnWhole) {
  if (!testsupport::HaveTool("pdftoppm")) GTEST_SKIP() << "pdftoppm not installed";
  using namespace jbig2test;
  constexpr int kW = 400, kH = 300, kStripe = 128, kCell = 8;
  Bytes stream;
  Segment(stream, 0, 48, {}, 1, PageInfo(kW, 0xFFFFFFFF, 0, 0x8000 | kStripe));
  const std::vector<Picture> pats = GrayPatterns(4, kCell, kCell);
  Segment(stream, 1, 16, {}, 1, PatternDictData(pats, 0));
  uint32_t n = 2;
  for (int y = 0; y < kH; y += kStripe) {
    const int h = std::min(kStripe, kH - y);
    if (y == kStripe) {
      // Cells of growing darkness across, the darkest down the sides.
      HalftoneGrid g{kW / kCell, h / kCell, 0, 0, kCell * 256, 0, {}};
      for (int mg = 0; mg < g.H; ++mg)
        for (int ng = 0; ng < g.W; ++ng) g.Values.push_back(ng < 2 || ng >= g.W - 2 ? 3 : (ng + mg) / 4 % 4);
      Segment(stream, n++, 22, {1}, 1, HalftoneRegionData(kW, h, g, 4, kCell, kCell, 0, false, 0, 0, false, 0, y));
    } else {
      Picture bars(kW, h);
      for (int r = 0; r < h; ++r)
        for (int x = 0; x < kW; ++x) bars.Set(x, r, ((x + y + r) / 25) % 2 == 0 || x < 6 || x >= kW - 6);
      Segment(stream, n++, 38, {}, 1, GenericRegionData(bars, 0, y));
    }
    Bytes endRow;
    Put32(endRow, static_cast<uint32_t>(y + h - 1));
    Segment(stream, n++, 50, {}, 1, endRow);
  }
  const std::string pdf =
      OnePagePDF(kW, kH, "q " + std::to_string(kW) + " 0 0 " + std::to_string(kH) + " 0 0 cm /Im Do Q",
                 "<< /Type /XObject /Subtype /Image /Width " + std::to_string(kW) + " /Height " +
                     std::to_string(kH) + " /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /JBIG2Decode >>",
                 std::string(stream.begin(), stream.end()));
  EXPECT_EQ(CheckEveryRoad("striped", pdf, 0.06, 0.02), "");
}

}  // namespace

namespace {

// The 160-byte JBIG2 stream whose symbol dictionary declares a 60000 x 4000
// symbol and 2^20 symbols over a few bytes, as a 20 x 6 picture: the render
// refuses the picture on what it declares, at once, and draws the page.
TEST_F(RealFilePictures, JBIG2DictionaryDeclaringHugeSymbolsIsRefused) {
  const jbig2test::Bytes stream = jbig2test::HugeSymbolDictionaryStream();
  const std::string pdf =
      OnePagePDF(20, 6, "q 20 0 0 6 0 0 cm /Im Do Q",
                 "<< /Type /XObject /Subtype /Image /Width 20 /Height 6 /ColorSpace /DeviceGray "
                 "/BitsPerComponent 1 /Filter /JBIG2Decode >>",
                 std::string(stream.begin(), stream.end()));
  const fs::path in = Dir / "huge.pdf", out = Dir / "huge.ppm";
  std::ofstream(in, std::ios::binary) << pdf;
  const auto r = testsupport::RunProcess({PDFPROBE_EXE, "render", in.string(), "1", "72", out.string()});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("JBIG2 image not decoded: JBIG2 symbol dictionary: symbols larger than its data"), std::string::npos) << r.out;
  Grey g;
  ASSERT_TRUE(ReadPPM(out, g));
  EXPECT_EQ(g.W, 20);
  EXPECT_EQ(g.H, 6);
}

}  // namespace
