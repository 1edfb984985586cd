// Content that reaches itself through pattern cells, glyph procedures,
// forms, soft masks and annotation appearances, hostile tiling steps,
// nested tiling patterns, forms nested as deep as they are drawn and
// shadings under small clips: every canvas and every probe road (render,
// render-file with both renderers, the thumbnail, text) ends with the page,
// drawn like pdftoppm draws it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/render/CorvanePatterns.h"
#include "engine/render/RenderLimits.h"
#include "engine/render/tests/CanvasRender.h"
#include "engine/render/tests/GreyPicture.h"
#include "engine/render/tests/ProbeRoads.h"
#include "testing/TestSupport.h"

namespace fs = std::filesystem;

namespace {

using namespace rendertest;

std::string Stream(const std::string& Dict, const std::string& Content) {
  return "<< " + Dict + " /Length " + std::to_string(Content.size()) + " >>\nstream\n" + Content + "\nendstream";
}

// A 200 x 150 page; Extra holds objects 5 on.
std::string Page(const std::string& Content, const std::string& Resources, const std::vector<std::string>& Extra,
                 const std::string& PageEntries = "") {
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 150] /Resources << " + Resources + " >> /Contents 4 0 R " +
          PageEntries + " >>",
      Stream("", Content),
  };
  objects.insert(objects.end(), Extra.begin(), Extra.end());
  return testsupport::AssemblePDF(objects);
}

std::string Tiling(const std::string& BoxAndSteps, const std::string& Resources, const std::string& Cell) {
  return Stream("/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox " + BoxAndSteps +
                    " /Resources << " + Resources + " >>",
                Cell);
}

std::string Type3(const std::string& Codes, const std::string& Procs, const std::string& Resources) {
  return "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] " + Codes +
         " /CharProcs << " + Procs + " >> /Resources << " + Resources + " >> >>";
}

double Mean(const Grey& G) {
  double s = 0;
  for (double v : G.P) s += v;
  return G.P.empty() ? 0 : s / G.P.size();
}

class PatternCycles : public ::testing::Test {
 protected:
  void SetUp() override {
    Dir = fs::current_path() /
          ("pattern_cycle_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(Dir);
    fs::create_directories(Dir);
  }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(Dir);
  }

  fs::path Write(const std::string& Name, const std::string& PDF) {
    const fs::path pdf = Dir / (Name + ".pdf");
    std::ofstream(pdf, std::ios::binary) << PDF;
    return pdf;
  }

  bool Poppler(const fs::path& PDF, const std::string& Stem, Grey& Out) {
    const fs::path ref = Dir / Stem;
    if (testsupport::RunProcess({"pdftoppm", "-r", "72", "-singlefile", PDF.string(), ref.string()}).status != 0)
      return false;
    return ReadPPM(ref.string() + ".ppm", Out);
  }

  // Draws the page on the probe's roads (its fonts loaded as the facade
  // loads them), handing each picture to Check with its road's name; the
  // text road, a PNG page and the thumbnail only have to end well.
  void EveryRoad(const std::string& Name, const std::string& PDF,
                 const std::function<void(const std::string&, const Grey&)>& Check) {
    const fs::path pdf = Write(Name, PDF);
    ProbeRenderRoads(pdf, Dir, Name, Check);
    const auto png = testsupport::RunProcess({PDFPROBE_EXE, "render-file", pdf.string(), "1", "72",
                                              (Dir / (Name + "_%d.png")).string(), "--format", "png", "--jobs", "1"});
    EXPECT_EQ(png.status, 0) << "png: " << png.out;
    const auto text = testsupport::RunProcess({PDFPROBE_EXE, "text", pdf.string(), "1"});
    EXPECT_EQ(text.status, 0) << "text: " << text.out;
    EXPECT_NE(text.out.find("\"blocks\""), std::string::npos) << text.out;
    const auto thumb = testsupport::RunProcess({PDFPROBE_EXE, "render-file", pdf.string(), "1", "72",
                                                (Dir / (Name + "_thumb_%d.bmp")).string(), "--format", "bmp",
                                                "--thumb", "100", "--jobs", "1"});
    EXPECT_EQ(thumb.status, 0) << "thumbnail: " << thumb.out;
    Grey small;
    EXPECT_TRUE(ReadBMP(Dir / (Name + "_thumb_1.bmp"), small)) << "no thumbnail";
  }

  fs::path Dir;
};

// Each cycle ends where content would draw itself again; what was drawn
// stays and the rest of the page follows. The cycles crashed every road.
TEST_F(PatternCycles, CyclesEndOnEveryRoadWithThePage) {
  if (!testsupport::HaveTool("pdftoppm")) GTEST_SKIP() << "pdftoppm not installed";
  struct Case {
    std::string Name, PDF;
  };
  const std::vector<Case> cases = {
      // Type 3 font A's glyph a shows font B, whose glyph fills with a
      // pattern whose cell shows A again: a is not drawn inside itself, b is.
      {"type3_in_type3",
       Page("BT /FA 40 Tf 20 40 Td (ab) Tj ET", "/Font << /FA 5 0 R >>",
            {Type3("/FirstChar 97 /LastChar 98 /Widths [1000 1000] /Encoding << /Differences [97 /a /b] >>",
                   "/a 6 0 R /b 7 0 R", "/Font << /FB 8 0 R >>"),
             Stream("", "1000 0 d0 1 0 0 rg 0 0 900 100 re f BT /FB 1000 Tf 0 150 Td (c) Tj ET"),
             Stream("", "1000 0 d0 0 0.6 0 rg 0 0 m 450 900 l 900 0 l f"),
             Type3("/FirstChar 99 /LastChar 99 /Widths [1000] /Encoding << /Differences [99 /c] >>", "/c 9 0 R",
                   "/Pattern << /P1 10 0 R >>"),
             Stream("", "1000 0 d0 /Pattern cs /P1 scn 0 0 900 700 re f"),
             Tiling("[0 0 200 200] /XStep 200 /YStep 200", "/Font << /FA 5 0 R >>",
                    "0 0 1 rg 0 0 200 200 re f BT /FA 20 Tf 100 0 Td (ba) Tj ET")})},
      // Form 5 draws form 6, which fills with pattern 7, whose cell draws
      // form 5 again.
      {"form_pattern_form",
       Page("q 1 0 0 1 10 10 cm /F5 Do Q", "/XObject << /F5 5 0 R >>",
            {Stream("/Type /XObject /Subtype /Form /BBox [0 0 180 130] /Resources << /XObject << /F6 6 0 R >> >>",
                    "1 0 0 rg 0 0 60 20 re f /F6 Do"),
             Stream("/Type /XObject /Subtype /Form /BBox [0 0 180 130] /Resources << /Pattern << /P7 7 0 R >> >>",
                    "/Pattern cs /P7 scn 0 30 170 90 re f"),
             Tiling("[0 0 40 30] /XStep 40 /YStep 30", "/XObject << /F5 5 0 R >>",
                    "0 0 1 rg 2 2 16 10 re f /F5 Do")})},
      // A cell that fills with its own pattern.
      {"pattern_in_itself",
       Page("/Pattern cs /P scn 10 10 180 130 re f", "/Pattern << /P 5 0 R >>",
            {Tiling("[0 0 30 30] /XStep 30 /YStep 30", "/Pattern << /P 5 0 R >>",
                    "0 0.5 0 rg 0 0 12 12 re f /Pattern cs /P scn 15 15 10 10 re f")})},
      // A soft mask whose group sets the same soft mask.
      {"soft_mask_in_itself",
       Page("1 0 0 rg 10 10 180 130 re f /GS1 gs 0 0 1 rg 20 20 160 110 re f", "/ExtGState << /GS1 5 0 R >>",
            {"<< /Type /ExtGState /SMask << /S /Luminosity /G 6 0 R >> >>",
             Stream("/Type /XObject /Subtype /Form /BBox [0 0 200 150] /Group << /S /Transparency /CS /DeviceGray >> "
                    "/Resources << /ExtGState << /GS1 5 0 R >> >>",
                    "1 g 0 0 100 150 re f /GS1 gs 0.5 g 100 0 100 150 re f")})},
      // An annotation's appearance fills with a pattern whose cell draws
      // the appearance.
      {"appearance_in_cell",
       Page("0 0 1 rg 10 10 40 40 re f", "",
            {"<< /Type /Annot /Subtype /Square /Rect [60 20 190 140] /F 4 /AP << /N 6 0 R >> >>",
             Stream("/Type /XObject /Subtype /Form /BBox [0 0 130 120] /Resources << /Pattern << /P 7 0 R >> >>",
                    "/Pattern cs /P scn 0 0 130 120 re f"),
             Tiling("[0 0 20 20] /XStep 20 /YStep 20", "/XObject << /A 6 0 R >>", "1 0 0 rg 0 0 10 10 re f /A Do")},
            "/Annots [5 0 R]")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Grey ref;
    ASSERT_TRUE(Poppler(Write(c.Name, c.PDF), c.Name + "_ref", ref));
    EveryRoad(c.Name, c.PDF, [&](const std::string& Road, const Grey& Ours) {
      SCOPED_TRACE(Road);
      ASSERT_EQ(Ours.W, ref.W);
      ASSERT_EQ(Ours.H, ref.H);
      EXPECT_LE(LowPass(Ours, ref), 0.03);
    });
  }
}

// A cell that draws a form whose pattern has no step (the step is then its
// box) and draws the form again: every road ends with the page.
TEST_F(PatternCycles, StepLessPatternCycleEnds) {
  const std::string pdf =
      Page("/F5 Do", "/XObject << /F5 5 0 R >>",
           {Stream("/Type /XObject /Subtype /Form /BBox [0 0 200 150] /Resources << /XObject << /F6 6 0 R >> >>",
                   "1 0 0 rg 10 10 60 20 re f /F6 Do"),
            Stream("/Type /XObject /Subtype /Form /BBox [0 0 200 150] /Resources << /Pattern << /P7 7 0 R >> >>",
                   "/Pattern cs /P7 scn 10 40 180 100 re f"),
            Tiling("[0 0 40 30]", "/XObject << /F5 5 0 R >>", "0 0 1 rg 2 2 16 10 re f /F5 Do")});
  EveryRoad("step_less", pdf, [](const std::string& Road, const Grey& Ours) {
    // The red bar of the outermost form is there on every road.
    EXPECT_LT(Mean(Ours), 254) << Road;
  });
}

// Steps far below a pixel, a box of 1e12 stepped by 1, and patterns nested
// deeper than any reader draws: each page ends, its other content drawn,
// and the text road reads the page's text without painting a cell.
TEST_F(PatternCycles, HostileTilingEndsWithThePage) {
  const std::string font = "/F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
  const std::string fill = "/Pattern cs /P0 scn 10 10 180 110 re f 0 g BT /F1 12 Tf 10 130 Td (Patterns) Tj ET";
  const std::string res = "/Pattern << /P0 5 0 R >> /Font << " + font + " >>";
  std::vector<std::string> nested;
  const int kLevels = 45;
  for (int i = 0; i < kLevels; ++i)
    nested.push_back(i + 1 < kLevels ? Tiling("[0 0 1000000 1000000] /XStep 1 /YStep 1",
                                              "/Pattern << /P " + std::to_string(6 + i) + " 0 R >>",
                                              "/Pattern cs /P scn 0 0 1000000 1000000 re f")
                                     : Tiling("[0 0 1000000 1000000] /XStep 1 /YStep 1", "",
                                              "0 0 1 rg 0 0 0.5 0.5 re f"));
  struct Case {
    std::string Name, PDF;
  };
  const std::vector<Case> cases = {
      {"tiny_step", Page(fill, res, {Tiling("[0 0 10 10] /XStep 0.000000001 /YStep 0.000000001", "",
                                            "0 0 1 rg 0 0 5 5 re f")})},
      {"huge_box", Page(fill, res, {Tiling("[0 0 1000000000000 1000000000000] /XStep 1 /YStep 1", "",
                                           "0 0 1 rg 0 0 0.5 0.5 re f")})},
      {"nested_45", Page(fill, res, nested)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EveryRoad(c.Name, c.PDF, [](const std::string& Road, const Grey& Ours) {
      // The text above the fill is drawn.
      double dark = 0;
      for (int y = 0; y < 20; ++y)
        for (int x = 0; x < Ours.W; ++x) dark += Ours.P[static_cast<size_t>(y) * Ours.W + x] < 128;
      EXPECT_GT(dark, 20) << Road;
    });
    const auto text = testsupport::RunProcess({PDFPROBE_EXE, "text", (Dir / (c.Name + ".pdf")).string(), "1"});
    EXPECT_NE(text.out.find("Patterns"), std::string::npos) << text.out;
  }
}

// Patterns nested thirty deep with small cells are all drawn (as the
// reference draws them): the nesting is bounded by depth, not by a count
// of cells.
TEST_F(PatternCycles, DeepNestingOfSmallCellsIsDrawn) {
  if (!testsupport::HaveTool("pdftoppm")) GTEST_SKIP() << "pdftoppm not installed";
  std::vector<std::string> cells;
  const int kLevels = 30;
  for (int i = 0; i < kLevels; ++i)
    cells.push_back(i + 1 < kLevels ? Tiling("[0 0 20 20] /XStep 20 /YStep 20",
                                             "/Pattern << /P " + std::to_string(6 + i) + " 0 R >>",
                                             "/Pattern cs /P scn 0 0 20 20 re f")
                                    : Tiling("[0 0 20 20] /XStep 20 /YStep 20", "", "0 0 1 rg 0 0 10 10 re f"));
  const std::string pdf = Page("/Pattern cs /P0 scn 10 10 180 130 re f", "/Pattern << /P0 5 0 R >>", cells);
  Grey ref;
  ASSERT_TRUE(Poppler(Write("deep", pdf), "deep_ref", ref));
  for (TCanvasKind kind : {ckDeviceContext, ckVectorGraphics, ckCairo}) {
    int32_t refused = -1;
    const auto page = RenderPageOne(pdf, kind, refused);
    ASSERT_TRUE(page);
    EXPECT_LE(LowPass(FromBitmap(*page), ref), 0.03) << kind;
  }
}

// Forms that each draw the next one, 64 deep, are drawn as pdftoppm and
// mutool draw them on every road. A chain as deep as the nesting cap
// allows, whose innermost form shows a Type 3 glyph filled with a pattern
// whose cell paints under a soft mask (the deepest stack content can
// build: every kind of nested interpretation at the bottom of the forms),
// is drawn on every road too.
TEST_F(PatternCycles, FormsNestedDeepAreDrawnOnEveryRoad) {
  // Forms 5 to 5 + Levels - 1; More from object 5 + Levels on.
  auto chain = [](int Levels, const std::string& Innermost, const std::string& InnerResources,
                  const std::vector<std::string>& More) {
    std::vector<std::string> objects;
    for (int i = 0; i < Levels; ++i) {
      const bool last = i + 1 == Levels;
      objects.push_back(Stream("/Type /XObject /Subtype /Form /BBox [0 0 200 150] /Resources << " +
                                   (last ? InnerResources : "/XObject << /F " + std::to_string(6 + i) + " 0 R >>") +
                                   " >>",
                               last ? Innermost : "/F Do"));
    }
    objects.insert(objects.end(), More.begin(), More.end());
    return Page("/F Do", "/XObject << /F 5 0 R >>", objects);
  };
  // The share of the page's pixels darker than mid grey.
  auto dark = [](const Grey& G) {
    double n = 0;
    for (double v : G.P) n += v < 128;
    return G.P.empty() ? 0 : n / G.P.size();
  };

  const std::string shallow = chain(64, "0 0 1 rg 40 30 120 90 re f", "", {});
  Grey ref;
  ASSERT_TRUE(Poppler(Write("forms_64", shallow), "forms_64_ref", ref));
  EXPECT_GT(dark(ref), 0.3);
  Grey mutool;
  const bool haveMutool =
      testsupport::RunProcess({"mutool", "draw", "-q", "-r", "72", "-o", (Dir / "forms_64_mutool.ppm").string(),
                               (Dir / "forms_64.pdf").string(), "1"})
          .status == 0 &&
      ReadPPM(Dir / "forms_64_mutool.ppm", mutool);
  EveryRoad("forms_64", shallow, [&](const std::string& Road, const Grey& Ours) {
    SCOPED_TRACE(Road);
    ASSERT_EQ(Ours.W, ref.W);
    ASSERT_EQ(Ours.H, ref.H);
    EXPECT_LE(LowPass(Ours, ref), 0.01);
    if (haveMutool) EXPECT_LE(LowPass(Ours, mutool), 0.01);
  });

  // Levels: the page, the forms, the glyph procedure, the cell and the
  // mask's group.
  const int levels = engine::kMaxInterpretDepth - 4;
  const std::string n = std::to_string(5 + levels);
  const std::string deepest = chain(
      levels, "BT /T3 100 Tf 50 25 Td (a) Tj ET", "/Font << /T3 " + n + " 0 R >>",
      {Type3("/FirstChar 97 /LastChar 97 /Widths [1000] /Encoding << /Differences [97 /a] >>",
             "/a " + std::to_string(6 + levels) + " 0 R", "/Pattern << /P " + std::to_string(7 + levels) + " 0 R >>"),
       Stream("", "1000 0 d0 /Pattern cs /P scn 0 0 1000 1000 re f"),
       Tiling("[0 0 5 5] /XStep 5 /YStep 5", "/ExtGState << /G " + std::to_string(8 + levels) + " 0 R >>",
              "/G gs 0 0 1 rg 0 0 5 5 re f"),
       "<< /Type /ExtGState /SMask << /S /Luminosity /G " + std::to_string(9 + levels) + " 0 R >> >>",
       Stream("/Type /XObject /Subtype /Form /BBox [0 0 5 5] /Group << /S /Transparency /CS /DeviceGray >>",
              "1 g 0 0 5 5 re f")});
  EveryRoad("forms_at_the_cap", deepest, [&](const std::string& Road, const Grey& Ours) {
    // The glyph's square, 100 x 100 of the 200 x 150 page.
    EXPECT_GT(dark(Ours), 0.25) << Road;
  });
}

// Hundreds of axial shadings, each painted by sh under a small clip, drawn
// like the reference on every canvas; the colour stops of each are those
// of the part of the axis its clip shows.
TEST_F(PatternCycles, ClippedShadingsAreDrawnFromTheClippedAxis) {
  struct Range {
    const char* What;
    int32_t Count;
    double Axis[4], Rect[4];
    int32_t First, Last, MaxStride;
  };
  const Range ranges[] = {
      {"a clip over a tenth of the axis", 1001, {0, 0, 1000, 0}, {500, 0, 600, 10}, 499, 601, 1},
      {"the whole axis", 11, {0, 0, 100, 0}, {-50, -5, 150, 5}, 0, 10, 1},
      {"beyond the start", 101, {0, 0, 100, 0}, {-50, 0, -10, 5}, 0, 0, 1},
      {"many samples over a few pixels", 4096, {0, 0, 4, 0}, {0, 0, 4, 4}, 0, 4095, 4096},
      {"no axis", 50, {5, 5, 5, 5}, {0, 0, 10, 10}, 0, 49, 1},
  };
  for (const Range& r : ranges) {
    const engine::TAxisSamples s = engine::VisibleAxisSamples(r.Count, r.Axis[0], r.Axis[1], r.Axis[2], r.Axis[3],
                                                              r.Rect[0], r.Rect[1], r.Rect[2], r.Rect[3]);
    EXPECT_EQ(s.First, r.First) << r.What;
    EXPECT_EQ(s.Last, r.Last) << r.What;
    EXPECT_GE(s.Stride, 1) << r.What;
    EXPECT_LE(s.Stride, r.MaxStride) << r.What;
    // About two stops per pixel of the axis inside the clip.
    EXPECT_LE((s.Last - s.First) / s.Stride, 2 * 100 + 3) << r.What;
  }
  if (!testsupport::HaveTool("pdftoppm")) GTEST_SKIP() << "pdftoppm not installed";
  std::string content;
  for (int i = 0; i < 300; ++i) {
    const int x = 10 + (i * 37) % 170, y = 15 + (i * 53) % 120;
    const std::string X = std::to_string(x), Y = std::to_string(y);
    content += "q " + X + " " + Y + " m " + std::to_string(x + 8) + " " + std::to_string(y - 4) + " l " +
               std::to_string(x + 9) + " " + Y + " l h W n q 0 0 200 150 re W n 7.5 0 0 -7.5 " + X + " " +
               std::to_string(y - 2) + " cm /Sh0 sh Q Q\n";
  }
  // A sampled ramp of 256 colours.
  std::string ramp;
  for (int i = 0; i < 256; ++i) ramp += {static_cast<char>(i), static_cast<char>(255 - i), static_cast<char>(i / 2)};
  const std::string pdf = Page(
      content, "/Shading << /Sh0 5 0 R >>",
      {"<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0] /Extend [true true] /Function 6 0 R >>",
       Stream("/FunctionType 0 /Domain [0 1] /Range [0 1 0 1 0 1] /Size [256] /BitsPerSample 8", ramp)});
  Grey ref;
  ASSERT_TRUE(Poppler(Write("clipped_shadings", pdf), "clipped_shadings_ref", ref));
  for (TCanvasKind kind : {ckDeviceContext, ckVectorGraphics, ckCairo}) {
    int32_t refused = -1;
    const auto page = RenderPageOne(pdf, kind, refused);
    ASSERT_TRUE(page);
    EXPECT_LE(LowPass(FromBitmap(*page), ref), 0.02) << kind;
  }
}

}  // namespace
