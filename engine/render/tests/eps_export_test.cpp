// The PostScript page output: header and procedure set, the bounding box,
// colour commands written once, custom colour comments per page, operator
// lines, inline image data and dictionaries, the mask dithering, and whole
// pages read back by Ghostscript against pdftoppm.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "OutputFixture.h"
#include "engine/core/CorvaneFilters.h"
#include "engine/core/CorvaneFlate.h"
#include "engine/render/CorvaneEPSExport.h"

using engine::TPDFEPSExport;

namespace {

// The page's fill rule setting after the procedure set.
const char kFillAdjust[] = "/.setfilladjust2 where { pop 0 0 .setfilladjust2 } if";

// The lines between the procedure set's end (and the fill rule setting)
// and "%%EOF".
std::vector<std::string> Body(const TPDFEPSExport& E) {
  auto begin = std::find(E.Lines.begin(), E.Lines.end(), "%%CorvaneLibrary-End");
  auto end = std::find(E.Lines.begin(), E.Lines.end(), "%%EOF");
  if (begin == E.Lines.end()) return {};
  ++begin;
  if (begin != end && *begin == kFillAdjust) ++begin;
  return std::vector<std::string>(begin, end);
}

size_t Count(const std::vector<std::string>& Lines, const std::string& Line) {
  return static_cast<size_t>(std::count(Lines.begin(), Lines.end(), Line));
}

// The decoded bytes of the data entry that precedes the line Def.
std::string DataBefore(const TPDFEPSExport& E, const std::string& Def) {
  auto at = std::find(E.Lines.begin(), E.Lines.end(), Def);
  if (at == E.Lines.begin() || at == E.Lines.end()) return {};
  return engine::FlateDecompressText(engine::ASCII85DecodeText(*(at - 1)));
}

}  // namespace

TEST(EPSExport, HeaderProcedureSetAndEnd) {
  TPDFEPSExport e;
  e.BeginPage(0, 0, 612, 792);
  e.EndPage();
  const std::vector<std::string> head(e.Lines.begin(), e.Lines.begin() + 7);
  EXPECT_EQ(head, (std::vector<std::string>{"%!PS-Adobe-3.0 EPSF-3.0", "%%BoundingBox: 0 0 612 792",
                                            "%%Creator: (Corvane PDF engine)",
                                            "%%DocumentProcessColors: (Cyan) (Magenta) (Yellow) (Black)",
                                            "%%EndComments", "%%CorvaneLibrary-Start", "/c { curveto } def"}));
  // 6 comments, 18 definitions, the end of the set, the fill rule, %%EOF.
  EXPECT_EQ(e.Lines.size(), 27u);
  EXPECT_EQ(e.Lines[23], "/W* { eoclip } def");
  EXPECT_EQ(e.Lines[25], kFillAdjust);
  EXPECT_EQ(e.Lines.back(), "%%EOF");
  const std::string text = e.Text();
  EXPECT_EQ(text.substr(0, 25), "%!PS-Adobe-3.0 EPSF-3.0\r\n");
  EXPECT_EQ(text.substr(text.size() - 7), "%%EOF\r\n");
  // An end without a page adds the end line only.
  TPDFEPSExport bare;
  bare.EndPage();
  EXPECT_EQ(bare.Lines, std::vector<std::string>{"%%EOF"});
}

TEST(EPSExport, BoundingBoxEnclosesThePage) {
  struct Case {
    double x1, y1, x2, y2;
    const char* line;
  } cases[] = {
      {0, 0, 595.276, 841.89, "%%BoundingBox: 0 0 596 842"},   // fractional sizes are not cut
      {10.5, 20.5, 100.5, 200.5, "%%BoundingBox: 10 20 101 201"},  // halves do not round to even
      {-3.2, -0.7, 5, 6, "%%BoundingBox: -4 -1 5 6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    TPDFEPSExport e;
    e.BeginPage(c.x1, c.y1, c.x2, c.y2);
    EXPECT_EQ(e.Lines[1], c.line);
  }
}

TEST(EPSExport, OperatorLinesAndNumbers) {
  TPDFEPSExport e;
  e.BeginPage(0, 0, 100, 100);
  e.MoveTo(10, 20.5);
  e.LineTo(-0.25, 1.23456);
  e.QuadCurveTo(3, 3, 6, 0);  // from (-0.25, 1.23456)
  e.CurveToV(1, 2, 3, 4);
  e.CurveToY(1, 2, 3, 4);
  e.SetMatrix(1, 0, 0, -1, 0, 792);
  e.SetLineCap(1);
  e.SetLineJoin(2);
  e.SetLineWidth(0.5);
  e.SetMiterLimit(10);
  e.Clip(1);
  e.Clip(0);
  e.FillPath(true);
  e.FillAndStroke();
  EXPECT_EQ(Body(e), (std::vector<std::string>{"10 20.5 m", "-0.25 1.2346 l", "1.9167 2.4115 4 2 6 0 c",
                                                "cp 1 2 3 4 c", "1 2 3 4 3 4 c", "[ 1 0 0 -1 0 792 ] cm", "1 J",
                                                "2 j", "0.5 w", "10 M", "W*", "W", "f*", "q f Q", "s"}));
}

// A segment without a current point stops a PostScript reader
// (nocurrentpoint); PDF readers drop it, and so does the export. Painting
// and newpath end the current point; a restore brings back the one its save
// saw (gsave keeps the path).
TEST(EPSExport, SegmentsWithoutACurrentPointAreLeftOut) {
  struct Case {
    const char* name;
    std::function<void(TPDFEPSExport&)> steps;
    std::vector<std::string> body;
  };
  const std::vector<Case> cases = {
      {"at the start", [](TPDFEPSExport& e) { e.LineTo(1, 2), e.CurveTo(1, 2, 3, 4, 5, 6), e.CurveToV(1, 2, 3, 4); },
       {}},
      {"after a move", [](TPDFEPSExport& e) { e.MoveTo(0, 0), e.CurveToY(1, 2, 3, 4), e.LineTo(5, 6); },
       {"0 0 m", "1 2 3 4 3 4 c", "5 6 l"}},
      {"after a clip and n", [](TPDFEPSExport& e) {
         e.MoveTo(0, 0), e.LineTo(9, 0), e.LineTo(9, 9), e.Clip(0), e.NewPath(), e.CurveTo(1, 2, 3, 4, 5, 6);
       }, {"0 0 m", "9 0 l", "9 9 l", "W", "n"}},
      {"after a fill and a stroke", [](TPDFEPSExport& e) {
         e.MoveTo(0, 0), e.LineTo(1, 1), e.Fill(), e.LineTo(2, 2), e.MoveTo(3, 3), e.Stroke(), e.QuadCurveTo(1, 1, 2, 2);
       }, {"0 0 m", "1 1 l", "f", "3 3 m", "s"}},
      {"across a saved state", [](TPDFEPSExport& e) {
         e.SaveState(), e.MoveTo(0, 0), e.RestoreState(), e.LineTo(1, 1);  // the move is undone
         e.MoveTo(2, 2), e.SaveState(), e.NewPath(), e.RestoreState(), e.LineTo(3, 3);  // kept
       }, {"q", "0 0 m", "Q", "2 2 m", "q", "n", "Q", "3 3 l"}},
      {"after a closed subpath", [](TPDFEPSExport& e) { e.MoveTo(0, 0), e.LineTo(1, 0), e.ClosePath(), e.LineTo(0, 1); },
       {"0 0 m", "1 0 l", "h", "0 1 l"}},
      {"a path ended unpainted", [](TPDFEPSExport& e) {
         e.EndPath(), e.MoveTo(0, 0), e.LineTo(1, 0), e.Clip(0), e.EndPath(), e.EndPath(), e.LineTo(0, 1);
       }, {"0 0 m", "1 0 l", "W", "n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TPDFEPSExport e;
    e.BeginPage(0, 0, 10, 10);
    c.steps(e);
    EXPECT_EQ(Body(e), c.body);
  }
}

// Values a PostScript reader refuses (rangecheck): caps and joins outside 0
// to 2 are left out, a miter limit below 1 becomes 1.
TEST(EPSExport, LineStateStaysInTheReadersRange) {
  TPDFEPSExport e;
  e.BeginPage(0, 0, 10, 10);
  e.SetLineCap(3);
  e.SetLineJoin(-1);
  e.SetLineJoin(256);
  e.SetMiterLimit(0.5);
  e.SetMiterLimit(-4);
  e.SetLineCap(2);
  EXPECT_EQ(Body(e), (std::vector<std::string>{"1 M", "1 M", "2 J"}));
}

TEST(EPSExport, ColoursAreWrittenOnceAndFollowSavedStates) {
  TPDFEPSExport e;
  e.BeginPage(0, 0, 10, 10);
  // The first colour is written whatever it is (pure green included).
  e.SetColor("0 1 0 setrgbcolor");
  e.SetColor("0 1 0 setrgbcolor");
  e.SaveState();
  e.SetColor("1 0 0 setrgbcolor");
  e.RestoreState();
  e.SetColor("0 1 0 setrgbcolor");  // in force again after Q
  e.SetColor("0.5 setgray");
  EXPECT_EQ(Body(e), (std::vector<std::string>{"0 1 0 setrgbcolor", "q", "1 0 0 setrgbcolor", "Q", "0.5 setgray"}));
}

TEST(EPSExport, CustomColoursAreListedAboveTheEndOfCommentsPerPage) {
  const std::string gold = "0 0.2 0.8 0 (Gold) findcmykcustomcolor 1 setcustomcolor";
  const std::string blue = "1 0.5 0 0 (Deep Blue) findcmykcustomcolor 0.5 setcustomcolor";
  TPDFEPSExport e;
  e.BeginPage(0, 0, 10, 10);
  e.SetColor(gold);
  e.SetColor(blue);
  e.SetColor(gold);
  e.EndPage();
  auto end = std::find(e.Lines.begin(), e.Lines.end(), "%%EndComments");
  ASSERT_NE(end, e.Lines.end());
  EXPECT_EQ(std::vector<std::string>(end - 4, end),
            (std::vector<std::string>{"%%DocumentCustomColors: (Gold)", "%%+ (Deep Blue)",
                                      "%%CMYKCustomColor: 0 0.2 0.8 0 (Gold)", "%%+ 1 0.5 0 0 (Deep Blue)"}));
  // The next page lists only its own.
  e.BeginPage(0, 0, 10, 10);
  e.SetColor(blue);
  e.EndPage();
  end = std::find(e.Lines.begin(), e.Lines.end(), "%%EndComments");
  EXPECT_EQ(std::vector<std::string>(end - 2, end),
            (std::vector<std::string>{"%%DocumentCustomColors: (Deep Blue)", "%%CMYKCustomColor: 1 0.5 0 0 (Deep Blue)"}));
  EXPECT_EQ(std::count_if(e.Lines.begin(), e.Lines.end(), [](const std::string& l) { return l.find("Gold") != std::string::npos; }), 0);
  // A name with escaped parentheses is listed whole.
  e.BeginPage(0, 0, 10, 10);
  e.SetColor("0 0 0 1 (a\\) \\(b) findcmykcustomcolor 1 setcustomcolor");
  e.EndPage();
  end = std::find(e.Lines.begin(), e.Lines.end(), "%%EndComments");
  EXPECT_EQ(std::vector<std::string>(end - 2, end),
            (std::vector<std::string>{"%%DocumentCustomColors: (a\\) \\(b)", "%%CMYKCustomColor: 0 0 0 1 (a\\) \\(b)"}));
}

TEST(EPSExport, ImageDataAndDictionaries) {
  plat::TBitmap rgb(3, 2, plat::pf24bit);
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 3; ++x) {
      uint8_t* p = rgb.ScanLine(y) + 3 * x;
      p[0] = static_cast<uint8_t>(10 * x), p[1] = 100, p[2] = static_cast<uint8_t>(200 + y);  // B, G, R
    }
  TPDFEPSExport e;
  e.BeginPage(0, 0, 10, 10);
  e.DrawImage(rgb, nullptr, false, "5.0.R");
  e.DrawImage(rgb, nullptr, false, "5.0.R");
  const std::vector<std::string> body = Body(e);
  // Written once, painted twice.
  EXPECT_EQ(Count(body, "/datastreamfor5.0.R exch def"), 1u);
  EXPECT_EQ(Count(body, "ImageDataDictionaryfor5.0.R image"), 2u);
  EXPECT_EQ(Count(body, "datastreamfor5.0.R resetfile"), 2u);
  // The colour space goes with each painting (the one in force where the
  // picture was defined may be gone), and leaves black in force: the next
  // colour is written whatever it is.
  EXPECT_EQ(Count(body, "/DeviceRGB setcolorspace"), 2u);
  EXPECT_EQ(*(std::find(body.begin(), body.end(), "ImageDataDictionaryfor5.0.R image") - 2), "/DeviceRGB setcolorspace");
  e.SetColor("0 1 0 setrgbcolor");
  EXPECT_EQ(e.Lines.back(), "0 1 0 setrgbcolor");
  EXPECT_EQ(Count(body, "/ImageMatrix [ 3 0 0 -2 0 2 ] def"), 1u);
  EXPECT_EQ(Count(body, "/Decode [ 0 1 0 1 0 1 ] def"), 1u);
  // Rows of 9 bytes, red, green, blue.
  const std::string data = DataBefore(e, "/datastreamfor5.0.R exch def");
  ASSERT_EQ(data.size(), 18u);
  EXPECT_EQ(static_cast<uint8_t>(data[0]), 200);
  EXPECT_EQ(static_cast<uint8_t>(data[1]), 100);
  EXPECT_EQ(static_cast<uint8_t>(data[2]), 0);
  EXPECT_EQ(static_cast<uint8_t>(data[5]), 10);
  EXPECT_EQ(static_cast<uint8_t>(data[9]), 201);

  // A 32-bit picture is written as the colours its pixels show.
  plat::TBitmap wide(2, 1, plat::pf32bit);
  uint8_t* p = wide.ScanLine(0);
  p[0] = 1, p[1] = 2, p[2] = 3, p[3] = 255;
  TPDFEPSExport w;
  w.BeginPage(0, 0, 10, 10);
  w.DrawImage(wide, nullptr, false, "W");
  EXPECT_EQ(Count(Body(w), "/DeviceCMYK setcolorspace"), 0u);
  EXPECT_EQ(DataBefore(w, "/datastreamforW exch def").substr(0, 3), std::string("\x03\x02\x01", 3));
}

// The page picture is painted inside the path (clip, then the picture over
// the bounding box in the page's space, kept before the body) and defined
// once, at the start of the body, whatever the number of its uses.
TEST(EPSExport, PagePictureIsDefinedFirstAndPaintedInsideThePath) {
  TPDFEPSExport e;
  e.BeginPage(10, 20, 110, 70);
  EXPECT_FALSE(e.WantsPagePicture());
  e.SetMatrix(2, 0, 0, 2, 0, 0);
  e.MoveTo(0, 0);
  e.LineTo(5, 5);
  e.PaintPagePicture(1);
  e.PaintPagePicture(2);
  e.PaintPagePicture(-1);
  EXPECT_TRUE(e.WantsPagePicture());
  plat::TBitmap picture(4, 2, plat::pf24bit);
  picture.Fill(plat::RGBColor(0, 0, 255));
  e.SetPagePicture(picture);
  e.EndPage();
  const std::vector<std::string> body = Body(e);
  ASSERT_GE(body.size(), 3u);
  EXPECT_EQ(body[0], "/CorvanePagePictureMatrix matrix currentmatrix def");
  EXPECT_EQ(Count(body, "/datastreamforCorvanePagePicture exch def"), 1u);
  EXPECT_EQ(Count(body, "ImageDataDictionaryforCorvanePagePicture image"), 3u);
  EXPECT_EQ(Count(body, "CorvanePagePictureMatrix setmatrix"), 3u);
  EXPECT_EQ(Count(body, "[ 100 0 0 50 10 20 ] cm"), 3u);
  const auto first = std::find(body.begin(), body.end(), "[ 2 0 0 2 0 0 ] cm");
  ASSERT_NE(first, body.end());
  EXPECT_EQ(std::vector<std::string>(first + 3, first + 7), (std::vector<std::string>{"q", "W*", "n",
                                                                                    "CorvanePagePictureMatrix setmatrix"}));
  EXPECT_EQ(Count(body, "/DeviceRGB setcolorspace"), 3u);  // each use
  EXPECT_EQ(Count(body, "strokepath"), 1u);
  EXPECT_EQ(Count(body, "W"), 1u);
  const std::string data = DataBefore(e, "/datastreamforCorvanePagePicture exch def");
  ASSERT_EQ(data.size(), 24u);
  EXPECT_EQ(data.substr(0, 3), std::string("\x00\x00\xFF", 3));

  // A page whose picture could not be drawn still defines it.
  TPDFEPSExport blank;
  blank.BeginPage(0, 0, 10, 10);
  blank.PaintPagePicture(0);
  blank.SetPagePicture(plat::TBitmap());
  EXPECT_EQ(DataBefore(blank, "/datastreamforCorvanePagePicture exch def"), std::string(3, '\xFF'));
}

TEST(EPSExport, MaskIsDitheredAtTwiceItsSize) {
  plat::TBitmap image(4, 4, plat::pf24bit);
  plat::TBitmap mask(10, 5, plat::pf8bit);
  mask.SetPalette(plat::GreyPalette());
  for (int32_t y = 0; y < 5; ++y) std::fill_n(mask.ScanLine(y), 10, uint8_t{255});
  mask.ScanLine(0)[0] = 0;  // one transparent pixel: a 2 x 2 hole in the mask
  TPDFEPSExport e;
  e.BeginPage(0, 0, 10, 10);
  e.DrawImage(image, &mask, false, "M");
  const std::vector<std::string> body = Body(e);
  EXPECT_EQ(Count(body, "/ImageMatrix [ 20 0 0 -10 0 10 ] def"), 1u);
  EXPECT_EQ(Count(body, "/ImageType 3 def"), 1u);
  EXPECT_EQ(Count(body, "/MaskDict ImageMaskDictionaryforM def"), 1u);
  EXPECT_EQ(Count(body, "MaskedImageDictionaryforM image"), 1u);
  const std::string bits = DataBefore(e, "/maskstreamforM exch def");
  ASSERT_EQ(bits.size(), 30u);  // 10 rows of 3 bytes
  EXPECT_EQ(static_cast<uint8_t>(bits[0]) & 0xC0, 0);     // the hole
  EXPECT_EQ(static_cast<uint8_t>(bits[3]) & 0xC0, 0);
  EXPECT_EQ(static_cast<uint8_t>(bits[6]) & 0xC0, 0xC0);  // opaque below it
}

TEST(EPSExport, DitherKeepsExtremesAndHalvesMidGrey) {
  for (uint8_t level : {uint8_t{0}, uint8_t{255}, uint8_t{128}}) {
    SCOPED_TRACE(static_cast<int>(level));
    plat::TBitmap grey(32, 32, plat::pf24bit);
    for (int32_t y = 0; y < 32; ++y) std::fill_n(grey.ScanLine(y), 96, level);
    const std::vector<uint8_t> bits = engine::DitherToMonochrome(grey);
    const auto white = std::count(bits.begin(), bits.end(), uint8_t{1});
    if (level == 0) EXPECT_EQ(white, 0);
    if (level == 255) EXPECT_EQ(white, 1024);
    if (level == 128) EXPECT_NEAR(static_cast<double>(white), 512, 40);
  }
}

namespace {

// How far Ghostscript's picture of the page's EPS may stray from a peer's
// picture of the PDF.
struct Tolerance {
  double MeanGrey = 4.0;
  double FarPixels = 0.01;
};

// Ghostscript's picture of each page's EPS against pdftoppm's of the PDF
// and, when Mutool is given and installed, against mutool's.
void ExpectGhostscriptDrawsAsPeers(const std::vector<outputtest::FixturePage>& Pages, Tolerance Pdftoppm = {},
                                   const Tolerance* Mutool = nullptr) {
  const bool mutool = Mutool && testsupport::HaveTool("mutool");
  for (const outputtest::FixturePage& page : Pages) {
    SCOPED_TRACE(page.Name);
    const std::string eps = outputtest::RenderPageFile(page.PDF, engine::rfEPS, 72);
    ASSERT_FALSE(eps.empty());
    const outputtest::TempDir dir("eps");
    const auto epsPath = dir.Path / "page.eps", pdfPath = dir.Path / "page.pdf";
    outputtest::Save(epsPath, eps);
    outputtest::Save(pdfPath, page.PDF);
    if (getenv("EPSDBG")) outputtest::Save(std::string(getenv("EPSDBG")) + "/" + page.Name + ".pdf", page.PDF);
    ASSERT_EQ(testsupport::RunProcess({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dEPSCrop",
                                       "-dGraphicsAlphaBits=4", "-sDEVICE=ppmraw", "-r72",
                                       "-sOutputFile=" + (dir.Path / "gs.ppm").string(), epsPath.string()})
                  .status,
              0);
    ASSERT_EQ(testsupport::RunProcess({"pdftoppm", "-r", "72", "-singlefile", pdfPath.string(),
                                       (dir.Path / "ref").string()})
                  .status,
              0);
    const outputtest::Difference d =
        outputtest::Compare(dir.Path / "gs.ppm", dir.Path / "ref.ppm", 0, 0);
    EXPECT_TRUE(d.SameSize);
    EXPECT_LT(d.MeanGrey, Pdftoppm.MeanGrey);
    EXPECT_LT(d.FarPixels, Pdftoppm.FarPixels);
    if (!mutool) continue;
    ASSERT_EQ(testsupport::RunProcess({"mutool", "draw", "-q", "-r", "72", "-o", (dir.Path / "mutool.png").string(),
                                       pdfPath.string(), "1"})
                  .status,
              0);
    const outputtest::Difference m =
        outputtest::Compare(dir.Path / "gs.ppm", dir.Path / "mutool.png", 0, 0);
    EXPECT_TRUE(m.SameSize);
    EXPECT_LT(m.MeanGrey, Mutool->MeanGrey) << "against mutool";
    EXPECT_LT(m.FarPixels, Mutool->FarPixels) << "against mutool";
  }
}

std::string StreamObject(const std::string& Dict, const std::string& Data) {
  return "<< " + Dict + " /Length " + std::to_string(Data.size()) + " >>\nstream\n" + Data + "\nendstream";
}

}  // namespace

// Whole pages: Ghostscript's picture of the EPS against pdftoppm's of the PDF.
TEST(EPSExport, GhostscriptDrawsThePageAsPdftoppmDoes) {
  if (!testsupport::HaveTool("gs") || !testsupport::HaveTool("pdftoppm")) GTEST_SKIP() << "gs or pdftoppm missing";
  ExpectGhostscriptDrawsAsPeers(outputtest::FixturePages());
}

// A path built before a cm or Q is painted under the matrix in force at the
// paint, clips included (PostScript places points as they are given, so
// the path is written again).
TEST(EPSExport, PathBuiltBeforeAMatrixIsPaintedUnderIt) {
  if (!testsupport::HaveTool("gs") || !testsupport::HaveTool("pdftoppm")) GTEST_SKIP() << "gs or pdftoppm missing";
  auto page = [](const std::string& Name, const std::string& Content) {
    return outputtest::FixturePage{Name, outputtest::OnePagePDF("[0 0 200 150]", Content)};
  };
  const Tolerance mutool;
  ExpectGhostscriptDrawsAsPeers(
      {page("fill_before_cm", "200 200 m 1800 200 l 1800 1200 l 200 1200 l h q .1 0 0 .1 0 0 cm f Q"),
       page("fill_before_restore", "q 0.5 0 0 0.5 0 0 cm 40 40 m 360 40 l 360 260 l 40 260 l h Q f"),
       page("built_across_q", "20 20 m q 2 0 0 2 0 0 cm 40 10 l Q 50 60 l h f"),
       page("clip_before_cm", "0 0 50 40 re W 2 0 0 2 0 0 cm n 0 0 100 75 re f"),
       page("stroke_before_cm", "20 20 m 100 20 l 100 100 150 20 v q 1 0 0 1 0 40 cm 3 w S Q")},
      {}, &mutool);
}

// Pattern and shading fills show as the page's picture clipped to what they
// paint (a page mostly filled with a tiling pattern is no black page):
// tiling patterns coloured and uncoloured, filled and stroked, a shading
// pattern, sh under a clip, under a scaling matrix and on a turned page.
TEST(EPSExport, PatternsAndShadingsDrawAsPdftoppmDoes) {
  if (!testsupport::HaveTool("gs") || !testsupport::HaveTool("pdftoppm")) GTEST_SKIP() << "gs or pdftoppm missing";
  const std::vector<std::string> objects = {
      // 5: a coloured checkerboard cell; 6: an uncoloured cell.
      StreamObject("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 20 20] /XStep 20 /YStep 20 /Resources << >>",
                   "1 0 0 rg 0 0 10 10 re f 0 0 1 rg 10 10 10 10 re f 1 1 0 rg 10 0 10 10 re f"),
      StreamObject("/PatternType 1 /PaintType 2 /TilingType 1 /BBox [0 0 8 8] /XStep 8 /YStep 8 /Resources << >>",
                   "0 0 4 8 re f"),
      // 7: an axial shading; 8: a pattern of it.
      "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 200 0] /Function << /FunctionType 2 /Domain [0 1] "
      "/C0 [1 0 0] /C1 [0 0 1] /N 1 >> >>",
      "<< /PatternType 2 /Shading 7 0 R >>",
  };
  const std::string resources =
      "<< /Pattern << /P1 5 0 R /P2 6 0 R /P3 8 0 R >> /Shading << /Sh 7 0 R >> "
      "/ColorSpace << /CSP [/Pattern /DeviceRGB] >> >>";
  const std::string tiling =
      "/Pattern cs /P1 scn 0 0 200 150 re f\n"
      "0 1 0 rg 20 20 50 30 re f\n"
      "/CSP cs 0 0.6 0 /P2 scn 120 20 60 40 re f\n"
      "/Pattern CS /P1 SCN 8 w 20 120 m 180 120 l S\n";
  const std::string shading =
      "q 20 20 100 60 re W n /Sh sh Q\n"
      "/Pattern cs /P3 scn 130 70 60 60 re f\n"
      "0 0 0 rg 20 100 m 100 140 l 20 140 l h f\n"
      "0.5 g /Pattern cs /P3 scn 140 10 50 40 re f\n";
  const std::string scaled = "q 0.5 0 0 0.5 50 30 cm /Pattern cs /P1 scn 0 0 200 150 re f Q\n" + shading;
  // pdftoppm places tiling cells about a pixel from where mutool (and this
  // renderer) place them, so cell edges differ by a row at 72 dpi: its
  // bounds are wider here (a black page is some 150 grey levels away), and
  // mutool's picture is held to the usual ones.
  const Tolerance pdftoppm = {24.0, 0.12}, mutool;
  ExpectGhostscriptDrawsAsPeers(
      {
      {"tiling", outputtest::OnePagePDF("[0 0 200 150]", tiling, resources, objects)},
      {"shading", outputtest::OnePagePDF("[0 0 200 150]", shading, resources, objects)},
      {"scaled", outputtest::OnePagePDF("[0 0 200 150]", scaled, resources, objects)},
      {"turned", outputtest::OnePagePDF("[0 0 200 150]", tiling, resources, objects, "/Rotate 90 ")},
      },
      pdftoppm, &mutool);
}

namespace {

std::string Hex(const std::string& Bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (const char c : Bytes) {
    out += digits[static_cast<uint8_t>(c) >> 4];
    out += digits[static_cast<uint8_t>(c) & 15];
  }
  return out + ">";
}

// A 4 x 4 RGB picture of four coloured quarters.
std::string Quarters() {
  std::string px;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      px += std::string(y < 2 ? (x < 2 ? "\xFF\x00\x00" : "\x00\xA0\x00") : (x < 2 ? "\x00\x00\xFF" : "\xFF\xC0\x00"), 3);
  return px;
}

// The resources of the picture pages: pictures (plain, soft-masked, a
// stencil), forms drawing a picture and inline images (two of them with a
// different picture at the same offset), a Type 3 glyph drawing an inline
// stencil, and DeviceN and Separation colours with custom inks.
const std::string kPictureResources =
    "<< /XObject << /Im 5 0 R /ImS 7 0 R /St 8 0 R /Fm 9 0 R /Fa 10 0 R /Fb 11 0 R >> /Font << /T3 12 0 R >> "
    "/ColorSpace << /DN [/DeviceN [/SpotA /SpotB] /DeviceCMYK 14 0 R] "
    "/SP [/Separation /Spot#29Name /DeviceCMYK 15 0 R] >> >>";

std::vector<std::string> PictureObjects() {
  const std::string inlineRed = "BI /W 2 /H 1 /CS /RGB /BPC 8 /F /AHx ID ff0000ff0000> EI";
  const std::string inlineBlue = "BI /W 2 /H 1 /CS /RGB /BPC 8 /F /AHx ID 0000ff0000ff> EI";
  const std::string formRes = " /Resources << /XObject << /Im 5 0 R >> >>";
  return {
      // 5, 6, 7: the picture, a mask opaque above and clear below, the
      // picture with that soft mask.
      StreamObject("/Type /XObject /Subtype /Image /Width 4 /Height 4 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
                   "/Filter /ASCIIHexDecode",
                   Hex(Quarters())),
      StreamObject("/Type /XObject /Subtype /Image /Width 4 /Height 4 /ColorSpace /DeviceGray /BitsPerComponent 8 "
                   "/Filter /ASCIIHexDecode",
                   Hex(std::string(8, '\xFF') + std::string(8, '\0'))),
      StreamObject("/Type /XObject /Subtype /Image /Width 4 /Height 4 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
                   "/SMask 6 0 R /Filter /ASCIIHexDecode",
                   Hex(Quarters())),
      // 8: a stencil of a cross.
      StreamObject("/Type /XObject /Subtype /Image /Width 8 /Height 8 /ImageMask true /Decode [1 0] "
                   "/Filter /ASCIIHexDecode",
                   Hex("\x18\x18\x18\xFF\xFF\x18\x18\x18")),
      // 9: a form of the picture and an inline picture.
      StreamObject("/Type /XObject /Subtype /Form /BBox [0 0 100 100]" + formRes,
                   "q 40 0 0 40 0 0 cm /Im Do Q q 20 0 0 20 50 50 cm BI /W 2 /H 2 /CS /RGB /BPC 8 /F /AHx ID "
                   "ff000000ff000000ffffff00> EI Q"),
      // 10, 11: forms of one inline picture each, at the same offset.
      StreamObject("/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources << >>",
                   "q 40 0 0 40 0 0 cm " + inlineRed + " Q"),
      StreamObject("/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources << >>",
                   "q 40 0 0 40 0 0 cm " + inlineBlue + " Q"),
      // 12, 13: a Type 3 font whose glyph is an inline stencil.
      "<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 1000 1000] "
      "/CharProcs << /a 13 0 R >> /Encoding << /Type /Encoding /Differences [97 /a] >> /FirstChar 97 /LastChar 97 "
      "/Widths [1000] /Resources << >> >>",
      StreamObject("", "1000 0 0 0 1000 1000 d1 q 1000 0 0 1000 0 0 cm BI /W 8 /H 8 /IM true /D [1 0] /F /AHx ID "
                       "3c3c3cffff3c3c3c> EI Q"),
      // 14: two inks as cyan and magenta; 15: one ink as magenta.
      StreamObject("/FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1 0 1]", "{ 0 0 }"),
      "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 1 0 0] /N 1 >>",
  };
}

}  // namespace

// Pictures drawn more than once, the same picture in a form drawn twice,
// inline pictures repeated or at the same offset of two streams, masks
// (soft and stencil, the stencil in several colours), masked pictures with
// no area or billions of points off the page, a Type 3 glyph that draws a
// picture, segments with no current point, inks of custom colours and line
// state a PostScript reader refuses: Ghostscript draws each page, as
// pdftoppm does.
TEST(EPSExport, PicturesDrawnAgainAndOddOperatorsDrawInGhostscript) {
  if (!testsupport::HaveTool("gs") || !testsupport::HaveTool("pdftoppm")) GTEST_SKIP() << "gs or pdftoppm missing";
  const std::vector<std::string> objects = PictureObjects();
  auto page = [&](const std::string& Name, const std::string& Content) {
    return outputtest::FixturePage{Name, outputtest::OnePagePDF("[0 0 200 150]", Content, kPictureResources, objects)};
  };
  const std::string inlineRed = "BI /W 2 /H 1 /CS /RGB /BPC 8 /F /AHx ID ff0000ff0000> EI";
  ExpectGhostscriptDrawsAsPeers({
      page("picture_twice", "q 60 0 0 40 10 10 cm /Im Do Q 0 0 1 rg 90 10 20 20 re f "
                            "q 60 0 0 40 120 60 cm /Im Do Q 1 0 0 rg 10 100 30 30 re f"),
      page("masked_twice", "q 60 0 0 40 10 10 cm /ImS Do Q 0.5 g 90 10 20 20 re f q 60 0 0 40 120 60 cm /ImS Do Q"),
      page("stencil_in_colours", "1 0 0 rg q 40 0 0 40 10 10 cm /St Do Q 0 0 1 rg q 40 0 0 40 60 10 cm /St Do Q "
                                 "1 0 0 rg q 40 0 0 40 110 10 cm /St Do Q"),
      page("form_twice", "/Fm Do 0.5 g 100 100 20 20 re f q 1 0 0 1 100 0 cm /Fm Do Q"),
      page("inline_same_offset", "/Fa Do q 1 0 0 1 60 0 cm /Fb Do Q q 1 0 0 1 120 0 cm /Fa Do Q"),
      page("inline_repeated", "q 40 0 0 40 10 10 cm " + inlineRed + " Q 0 0 1 rg 60 10 20 20 re f q 40 0 0 40 100 10 cm " +
                                  inlineRed + " Q"),
      page("masked_off_page", "q 0 60 0 0 -230 43658656557 cm /ImS Do Q q 60 0 0 60 -230 43658656557 cm /ImS Do Q "
                              "q 60 0 0 40 10 10 cm /ImS Do Q"),
      page("type3_picture", "BT /T3 30 Tf 10 100 Td 1 0 0 rg (aa) Tj 0 0 1 rg (a) Tj ET"),
      page("no_current_point", "0 0 1 rg 10 10 150 120 re W n 20 20 30 30 40 40 c f 1 0 0 rg 30 30 l "
                               "60 60 80 20 v 50 60 70 80 y f 0 1 0 rg 20 20 50 50 re f"),
  });
  // Each reader turns the inks' CMYK into RGB values of its own (pdftoppm
  // and mutool are 8 grey levels apart here): the bounds are looser.
  const Tolerance inks = {16.0, 0.01};
  ExpectGhostscriptDrawsAsPeers(
      {page("custom_inks", "/DN cs 0.8 0.3 scn 10 10 80 80 re f /SP cs 0.7 scn 100 10 80 80 re f")}, inks, &inks);
  // pdftoppm draws the cap and join it refuses in a way of its own; mutool
  // draws the line as this export does, and is held to the usual bounds.
  const Tolerance loose = {16.0, 0.06}, mutool;
  ExpectGhostscriptDrawsAsPeers({page("refused_line_state", "5 j 7 J 0.2 M 10 w 0 0 1 RG 20 20 m 100 100 l 180 20 l S")},
                                loose, &mutool);
}

// A picture drawn a thousand times is written once: the file grows by the
// few painting lines of each draw, not by the picture's data.
TEST(EPSExport, PictureDrawnManyTimesIsWrittenOnce) {
  // 64 x 64 pixels of noise (12 KB that do not compress), shown at their size.
  std::string noise;
  uint32_t seed = 1;
  for (int i = 0; i < 64 * 64 * 3; ++i) {
    seed = seed * 1103515245u + 12345u;
    noise += static_cast<char>(seed >> 24);
  }
  const std::vector<std::string> objects = {StreamObject(
      "/Type /XObject /Subtype /Image /Width 64 /Height 64 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
      "/Filter /ASCIIHexDecode",
      Hex(noise))};
  auto eps = [&](int Draws) {
    std::string content;
    for (int i = 0; i < Draws; ++i)
      content += (i % 2 ? "0 0 1 rg " : "1 0 0 rg ") + std::string("q 64 0 0 64 ") + std::to_string(i % 17 * 8) + " " +
                 std::to_string(i / 17 % 11 * 8) + " cm /Im Do Q\n";
    return outputtest::RenderPageFile(
        outputtest::OnePagePDF("[0 0 200 150]", content, "<< /XObject << /Im 5 0 R >> >>", objects), engine::rfEPS, 72);
  };
  const std::string once = eps(1), many = eps(1000);
  ASSERT_FALSE(once.empty());
  ASSERT_FALSE(many.empty());
  auto count = [&](const std::string& What) {
    size_t n = 0;
    for (size_t at = many.find(What); at != std::string::npos; at = many.find(What, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("exch def"), 1u);
  EXPECT_EQ(count(" image\r\n"), 1000u);
  EXPECT_GT(once.size(), 12000u);
  EXPECT_LT(many.size(), once.size() + 1000 * 200);
  if (!testsupport::HaveTool("gs")) return;
  const outputtest::TempDir dir("eps_many");
  outputtest::Save(dir.Path / "page.eps", many);
  EXPECT_EQ(testsupport::RunProcess({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dEPSCrop", "-sDEVICE=nullpage",
                                     (dir.Path / "page.eps").string()})
                .status,
            0);
}

// With its body spooled (as the render writes it), the export writes the
// same bytes as when every line stays in memory: the header completed at
// the page's end (custom colours, the page picture) comes before a body
// long enough to go through the spool's file.
TEST(EPSExport, SpooledBodyWritesTheSameText) {
  auto draw = [](TPDFEPSExport& E) {
    E.BeginPage(0, 0, 300, 200);
    E.SetColor("0 0.2 0.8 0 (Gold) findcmykcustomcolor 1 setcustomcolor");
    for (int i = 0; i < 300000; ++i) {
      E.MoveTo(i % 300, i % 200 + 0.5);
      E.LineTo(i % 7, i % 11);
      E.Stroke();
    }
    plat::TBitmap rgb(3, 2, plat::pf24bit);
    rgb.Fill(plat::RGBColor(10, 20, 30));
    E.DrawImage(rgb, nullptr, false, "5.0.R");
    E.PaintPagePicture(0);
    E.SetColor("1 0.5 0 0 (Deep Blue) findcmykcustomcolor 0.5 setcustomcolor");
    plat::TBitmap picture(4, 2, plat::pf24bit);
    picture.Fill(plat::RGBColor(0, 0, 255));
    E.SetPagePicture(picture);
    E.EndPage();
  };
  TPDFEPSExport whole, spooled;
  spooled.SpoolBody();
  draw(whole);
  draw(spooled);
  ASSERT_TRUE(spooled.Body);
  EXPECT_TRUE(spooled.Body->InFile()) << "a body of some megabytes goes through a file";
  EXPECT_LT(spooled.Lines.size(), 100u) << "only the header stays in memory";
  const std::string expected = whole.Text();
  EXPECT_TRUE(spooled.Text() == expected);
  plat::TMemoryStream out;
  out.WriteBuffer("prefix");
  spooled.SaveToStream(out);
  EXPECT_TRUE(out.Bytes() == "prefix" + expected);
  // The next page starts afresh.
  spooled.BeginPage(0, 0, 10, 10);
  spooled.EndPage();
  whole.BeginPage(0, 0, 10, 10);
  whole.EndPage();
  EXPECT_EQ(spooled.Text(), whole.Text());
}
