// Text showing on a recording canvas: where glyphs land under the text
// state (Tc, Tw, Tz, TL, Ts, TJ, Tm, ' and "), simple and composite fonts,
// render modes and text clipping, and Type 3 glyph procedures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "RecordingPicasso.h"
#include "engine/fonts/CorvaneFontCollection.h"
#include "engine/render/CorvaneRenderer.h"
#include "engine/render/RenderLimits.h"

using engine::TPDFDictionary;
using rendertest::RecordingPicasso;

namespace {

// Draws a glyph as its baseline over one em: MoveTo the origin, LineTo the
// point one em along x. Notes the keys it was asked for. Like a Type 1
// program with a FontMatrix other than 1/1000, a producer of scale s keeps
// glyphs in units of 1/(1000 s) em and scales them itself, after the
// translation.
class EmRasterizer : public engine::TPDFFontRasterizer {
 public:
  EmRasterizer(std::vector<std::string>& Keys, double Scale = 1.0) : keys_(Keys), scale_(Scale) {}
  bool DrawGlyph(engine::TPDFGenericCanvas& Canvas, const engine::TPDFMatrix& Matrix, double X, double Y,
                 const std::string& Key) override {
    keys_.push_back(Key);
    const engine::TPDFMatrix m = engine::GlyphPlacementMatrix(
        engine::MultiplyMatrix(engine::TPDFMatrix{scale_, 0, 0, scale_, 0, 0}, Matrix), X, Y);
    const engine::TPDFPoint a = engine::TransformPoint(m, {0, 0}), b = engine::TransformPoint(m, {1000 / scale_, 0});
    Canvas.MoveTo(a.x, a.y);
    Canvas.LineTo(b.x, b.y);
    return true;
  }
  double GetFontMatrixScale() override { return scale_; }

 private:
  std::vector<std::string>& keys_;
  double scale_;
};

// One page whose resources name /F1 (simple: a 500, b 600, space 250), /F2
// (composite: Default 1000, CID 1 500, CIDs 1 and 2 mapped to glyphs 7 and
// 9) and /F3 (a Type 3 font whose glyph "a" is a 1000-unit square with d1).
struct TextFixture {
  TextFixture() : r(&fonts) {
    s.OnResolveReference = [this](engine::TPDFIndRef*, int32_t n, int32_t) -> engine::TPDFObject* {
      auto it = objects.find(n);
      return it == objects.end() ? nullptr : it->second;
    };
    fonts.ProduceGlyphs = true;

    auto simple = std::make_unique<engine::TPDFFontCollectionData>();
    simple->ObjectNumber = 9;
    simple->Widths['a'] = 500;
    simple->Widths['b'] = 600;
    simple->Widths[' '] = 250;
    simple->GlyphNames['a'] = "a";
    simple->GlyphNames['b'] = "b";
    simple->GlyphNames[' '] = "space";
    simple->Rasterizer = std::make_unique<EmRasterizer>(keys);
    fonts.Entries.push_back(std::move(simple));

    auto composite = std::make_unique<engine::TPDFFontCollectionData>();
    composite->ObjectNumber = 10;
    composite->IsComposite = true;
    composite->CIDWidths = std::make_unique<engine::TCorvaneStringList>();
    composite->CIDWidths->AddObject("Default", engine::CIDWidthSlot(1000));
    composite->CIDWidths->AddObject("CID:1", engine::CIDWidthSlot(500));
    composite->GlyphMap = std::string("\0\0\0\x07\0\x09", 6);
    composite->Rasterizer = std::make_unique<EmRasterizer>(keys);
    fonts.Entries.push_back(std::move(composite));

    // F4: F1's widths and names with a producer of scale 0.5.
    auto scaled = std::make_unique<engine::TPDFFontCollectionData>();
    scaled->ObjectNumber = 12;
    scaled->Widths = fonts.Entries[0]->Widths;
    scaled->GlyphNames = fonts.Entries[0]->GlyphNames;
    scaled->Rasterizer = std::make_unique<EmRasterizer>(keys, 0.5);
    fonts.Entries.push_back(std::move(scaled));

    // F5: F2's widths in vertical writing, CID 2 with metrics of its own.
    auto vertical = std::make_unique<engine::TPDFFontCollectionData>();
    vertical->ObjectNumber = 13;
    vertical->IsComposite = true;
    vertical->Vertical = true;
    vertical->CIDWidths = std::make_unique<engine::TCorvaneStringList>();
    vertical->CIDWidths->AddObject("Default", engine::CIDWidthSlot(1000));
    vertical->CIDWidths->AddObject("CID:1", engine::CIDWidthSlot(500));
    vertical->VerticalMetrics[2] = {-1200, 100, 900};
    vertical->Rasterizer = std::make_unique<EmRasterizer>(keys);
    fonts.Entries.push_back(std::move(vertical));
    fonts.RebuildIndex();

    TPDFDictionary* type3 = Dict("<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] "
                                 "/FirstChar 97 /LastChar 99 /Widths [1000 1000 0] "
                                 "/Encoding << /Differences [97 /a /b /c] >> >>");
    TPDFDictionary* procs = s.NewDictionary();
    procs->SetValue("a", Add(20, s.NewStream("1000 0 0 0 1000 1000 d1 0 0 m 1000 0 l 1000 1000 l h f", false)));
    // Shows text of its own font: must not recurse.
    procs->SetValue("b", Add(21, s.NewStream("BT /F3 1 Tf (b) Tj ET 0 0 m 500 0 l 500 500 l f", false)));
    // Draws nothing.
    procs->SetValue("c", Add(22, s.NewStream("0 0 d0", false)));
    type3->SetValue("CharProcs", procs);

    TPDFDictionary* fontRes = s.NewDictionary();
    fontRes->SetValue("F1", s.NewIndRef(9, 0));
    fontRes->SetValue("F2", s.NewIndRef(10, 0));
    fontRes->SetValue("F3", Add(11, type3));
    fontRes->SetValue("F4", s.NewIndRef(12, 0));
    fontRes->SetValue("F5", s.NewIndRef(13, 0));
    TPDFDictionary* res = s.NewDictionary();
    res->SetValue("Font", fontRes);
    page = Dict("<< /Type /Page /MediaBox [0 0 200 100] >>");
    page->SetValue("Resources", res);
    r.PageDict = page;
    r.Resolution = 72;
  }
  TPDFDictionary* Dict(const char* text) { return dynamic_cast<TPDFDictionary*>(s.ParseText(text)); }
  engine::TPDFIndRef* Add(int32_t n, engine::TPDFObject* obj) {
    objects[n] = obj;
    return s.NewIndRef(n, 0);
  }
  std::string Run(const std::string& content, const std::vector<std::string>& ops) {
    page->SetValue("Contents", s.NewStream(content, false));
    canvas.Calls.clear();
    keys.clear();
    r.InterpretContent(canvas, page, nullptr, {});
    return canvas.Text(ops);
  }

  engine::TPDFStructure s;
  std::map<int32_t, engine::TPDFObject*> objects;
  std::vector<std::string> keys;
  engine::TPDFFontCollection fonts;
  engine::TPDFRenderer r;
  TPDFDictionary* page = nullptr;
  RecordingPicasso canvas;
};

struct PlacementCase {
  const char* name;
  const char* content;  // between "BT /F1 10 Tf" and "ET"
  const char* calls;    // MoveTo calls: each glyph's origin
};

TEST(TextShow, GlyphPlacementOfASimpleFont) {
  const PlacementCase cases[] = {
      {"widths advance", "(ab) Tj (a) Tj", "MoveTo 0 0\nMoveTo 5 0\nMoveTo 11 0\n"},
      {"hex string", "<6162> Tj", "MoveTo 0 0\nMoveTo 5 0\n"},
      {"escaped byte", "(a\\142) Tj", "MoveTo 0 0\nMoveTo 5 0\n"},
      {"char spacing after every glyph", "1 Tc (ab) Tj (a) Tj", "MoveTo 0 0\nMoveTo 6 0\nMoveTo 13 0\n"},
      {"word spacing on byte 32", "2 Tw (a b) Tj", "MoveTo 0 0\nMoveTo 5 0\nMoveTo 9.5 0\n"},
      // Tz scales widths and the text matrix advance once.
      {"horizontal scaling", "50 Tz (ab) Tj (a) Tj", "MoveTo 0 0\nMoveTo 2.5 0\nMoveTo 5.5 0\n"},
      {"spacing is scaled too", "50 Tz 2 Tc (ab) Tj", "MoveTo 0 0\nMoveTo 3.5 0\n"},
      // -250 moves the next glyph a quarter of the font size to the right.
      {"TJ adjustment", "[(a) -250 (b)] TJ (a) Tj", "MoveTo 0 0\nMoveTo 7.5 0\nMoveTo 13.5 0\n"},
      {"TJ adjustment under Tz", "50 Tz [(a) -250 (b)] TJ", "MoveTo 0 0\nMoveTo 3.75 0\n"},
      {"empty TJ leaves the matrix", "[] TJ (a) Tj", "MoveTo 0 0\n"},
      {"rise", "3 Ts (a) Tj", "MoveTo 0 3\n"},
      // The rise is in text space, so a sheared text matrix moves it sideways.
      {"rise under a sheared matrix", "1 0 0.5 1 0 0 Tm 4 Ts (a) Tj", "MoveTo 2 4\n"},
      {"leading and T*", "12 TL (a) Tj T* (a) Tj", "MoveTo 0 0\nMoveTo 0 -12\n"},
      {"TD sets the leading", "5 -14 TD (a) Tj T* (a) Tj", "MoveTo 5 -14\nMoveTo 5 -28\n"},
      {"apostrophe", "14 TL (a) ' (b) '", "MoveTo 0 -14\nMoveTo 0 -28\n"},
      {"double quote sets Tw and Tc", "3 1 (a a) \"", "MoveTo 0 0\nMoveTo 6 0\nMoveTo 12.5 0\n"},
      {"text matrix", "2 0 0 2 10 20 Tm (ab) Tj", "MoveTo 10 20\nMoveTo 20 20\n"},
      {"an unknown font keeps the last one", "/Nope 12 Tf (ab) Tj", "MoveTo 0 0\nMoveTo 6 0\n"},
      {"font size 0 shows nothing", "/F1 0 Tf (a) Tj", ""},
      // Mode 3 draws nothing, yet the text still advances.
      {"invisible text advances", "3 Tr (a) Tj 0 Tr (a) Tj", "MoveTo 5 0\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TextFixture f;
    EXPECT_EQ(f.Run(std::string("BT /F1 10 Tf ") + c.content + " ET", {"MoveTo"}), c.calls);
    EXPECT_EQ(f.r.RenderLog, "");
  }
}

TEST(TextShow, PlacementDoesNotDependOnTheProducersScale) {
  // Tz acts once on widths, spacing and TJ adjustments whatever the scale
  // between the producer's glyph space and the em.
  const char* content = "BT /F%d 10 Tf 50 Tz 2 Tc [(a) -250 (b)] TJ (a) Tj ET";
  char one[80], half[80];
  std::snprintf(one, sizeof one, content, 1);
  std::snprintf(half, sizeof half, content, 4);
  TextFixture f;
  const std::string expected = "MoveTo 0 0\nLineTo 5 0\nMoveTo 4.75 0\nLineTo 9.75 0\nMoveTo 8.75 0\nLineTo 13.75 0\n";
  EXPECT_EQ(f.Run(one, {"MoveTo", "LineTo"}), expected);
  EXPECT_EQ(f.Run(half, {"MoveTo", "LineTo"}), expected);
}

TEST(TextShow, FontSizeAndScalingShapeTheGlyph) {
  TextFixture f;
  // One em of a 10-point font at Tz 50 is 5 units wide; the text matrix
  // and the CTM apply after it.
  f.r.CTM = engine::TPDFMatrix{2, 0, 0, 2, 1, 1};
  EXPECT_EQ(f.Run("BT /F1 10 Tf 50 Tz 1 0 0 1 3 4 Tm (a) Tj ET", {"MoveTo", "LineTo"}), "MoveTo 7 9\nLineTo 17 9\n");
  // Asked once for its bounds (at its first use in the render), once to draw.
  EXPECT_EQ(f.keys, (std::vector<std::string>{"a", "a"}));
}

TEST(TextShow, GlyphPlacementOfACompositeFont) {
  const PlacementCase cases[] = {
      // CIDs 1 and 2 map to glyphs 7 and 9; CID 3 lies past the map and is
      // its own glyph. CID 1 is 500 wide, the others take the default.
      {"widths and glyph map", "<000100020003> Tj", "MoveTo 0 0\nMoveTo 5 0\nMoveTo 15 0\n"},
      {"char spacing", "1 Tc <00010001> Tj", "MoveTo 0 0\nMoveTo 6 0\n"},
      // Code 32 of a two-byte encoding is no word space.
      {"no word spacing", "5 Tw <00200001> Tj", "MoveTo 0 0\nMoveTo 10 0\n"},
      {"TJ adjustment", "[<0001> -500 <0001>] TJ", "MoveTo 0 0\nMoveTo 10 0\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TextFixture f;
    EXPECT_EQ(f.Run(std::string("BT /F2 10 Tf ") + c.content + " ET", {"MoveTo"}), c.calls);
  }
  TextFixture f;
  f.Run("BT /F2 10 Tf <000100020003> Tj ET", {});
  EXPECT_EQ(f.keys, (std::vector<std::string>{"GID:7", "GID:7", "GID:9", "GID:9", "GID:3", "GID:3"}));
}

// Vertical writing: each glyph's vertical origin (half its width across,
// 880 up by default) sits on the pen, which moves down by the vertical
// advance (1000 by default) plus the spacing; TJ numbers move it along the
// column, Tz only narrows the glyphs.
TEST(TextShow, GlyphPlacementInVerticalWriting) {
  const PlacementCase cases[] = {
      {"default metrics", "<00010003> Tj", "MoveTo -2.5 -8.8\nMoveTo -5 -18.8\n"},
      {"W2 metrics", "<00020003> Tj", "MoveTo -1 -9\nMoveTo -5 -20.8\n"},
      {"the next show continues the column", "<0003> Tj <0003> Tj", "MoveTo -5 -8.8\nMoveTo -5 -18.8\n"},
      {"char spacing", "2 Tc <00030003> Tj", "MoveTo -5 -8.8\nMoveTo -5 -16.8\n"},
      {"TJ adjustment", "[<0003> 500 <0003>] TJ", "MoveTo -5 -8.8\nMoveTo -5 -23.8\n"},
      {"horizontal scaling", "50 Tz <00030003> Tj", "MoveTo -2.5 -8.8\nMoveTo -2.5 -18.8\n"},
      {"rise", "3 Ts <0003> Tj", "MoveTo -5 -5.8\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TextFixture f;
    EXPECT_EQ(f.Run(std::string("BT /F5 10 Tf ") + c.content + " ET", {"MoveTo"}), c.calls);
  }
}

TEST(TextShow, RenderModesPaintAndClip) {
  const std::vector<std::string> ops = {"BeginPath", "MoveTo", "Fill", "Stroke", "FillAndStroke", "BeginClip",
                                        "EndPath"};
  struct Case {
    const char* content;
    const char* calls;
  } cases[] = {
      {"0 Tr (a) Tj", "BeginPath\nMoveTo 0 0\nFill\n"},
      {"1 Tr (a) Tj", "BeginPath\nMoveTo 0 0\nStroke\n"},
      {"2 Tr (a) Tj", "BeginPath\nMoveTo 0 0\nFillAndStroke\n"},
      {"3 Tr (a) Tj", ""},
      // Clipping modes paint as 0 to 2 and clip once the text object ends.
      {"4 Tr (a) Tj", "BeginPath\nMoveTo 0 0\nFill\nBeginPath\nMoveTo 0 0\nBeginClip 1\nEndPath\n"},
      {"5 Tr (a) Tj", "BeginPath\nMoveTo 0 0\nStroke\nBeginPath\nMoveTo 0 0\nBeginClip 1\nEndPath\n"},
      {"6 Tr (a) Tj", "BeginPath\nMoveTo 0 0\nFillAndStroke\nBeginPath\nMoveTo 0 0\nBeginClip 1\nEndPath\n"},
      {"7 Tr (a) Tj", "BeginPath\nMoveTo 0 0\nBeginClip 1\nEndPath\n"},
      // All glyphs of the text object clip together, not one operator's
      // glyphs against the next one's.
      {"7 Tr (a) Tj (b) Tj", "BeginPath\nMoveTo 0 0\nMoveTo 5 0\nBeginClip 1\nEndPath\n"},
      // A text object without clipping glyphs leaves the clip alone.
      {"7 Tr [-100] TJ", ""},
      {"(a) Tj 9 Tr (a) Tj", "BeginPath\nMoveTo 0 0\nFill\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    TextFixture f;
    EXPECT_EQ(f.Run(std::string("BT /F1 10 Tf ") + c.content + " ET", ops), c.calls);
  }
}

TEST(TextShow, Type3GlyphsRunTheirProcedures) {
  const std::vector<std::string> ops = {"MoveTo", "LineTo", "Fill"};
  struct Case {
    const char* name;
    const char* content;
    const char* calls;
  } cases[] = {
      {"square per glyph", "BT /F3 10 Tf 2 Tc (aa) Tj ET",
       "MoveTo 0 0\nLineTo 10 0\nLineTo 10 10\nFill\nMoveTo 12 0\nLineTo 22 0\nLineTo 22 10\nFill\n"},
      {"Tz, rise and TJ", "BT /F3 10 Tf 50 Tz 2 Ts [(a) -500 (a)] TJ ET",
       "MoveTo 0 2\nLineTo 5 2\nLineTo 5 12\nFill\nMoveTo 7.5 2\nLineTo 12.5 2\nLineTo 12.5 12\nFill\n"},
      {"invisible", "BT /F3 10 Tf 3 Tr (a) Tj ET", ""},
      // The procedure of "b" shows "b" again; that inner glyph is skipped.
      {"no recursion", "BT /F3 10 Tf (b) Tj ET", "MoveTo 0 0\nLineTo 5 0\nLineTo 5 5\nFill\n"},
      // Glyph procedures keep the page's state and path apart.
      {"state restored", "BT /F3 10 Tf (a) Tj ET 0 0 m 1 1 l f", "MoveTo 0 0\nLineTo 10 0\nLineTo 10 10\nFill\n"
                                                                  "MoveTo 0 0\nLineTo 1 1\nFill\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TextFixture f;
    EXPECT_EQ(f.Run(c.content, ops), c.calls);
    EXPECT_EQ(f.r.RenderLog, "");
  }
}

TEST(TextShow, UncolouredType3GlyphTakesTheFillColour) {
  TextFixture f;
  f.r.InitialState.FillColor = 0x0000FF;
  f.r.UseInitialState = true;
  std::vector<plat::TColor> colours;
  f.canvas.OnPaint = [&](const std::string&) { colours.push_back(f.canvas.FillColor); };
  f.Run("BT /F3 10 Tf (a) Tj ET", {});
  EXPECT_EQ(colours, std::vector<plat::TColor>{0x0000FF});
}

TEST(TextShow, FontFollowsTheGraphicsState) {
  TextFixture f;
  // Q brings back the font of the saved state.
  f.Run("BT /F1 10 Tf q /F2 10 Tf Q (a) Tj ET", {});
  EXPECT_EQ(f.keys, (std::vector<std::string>{"a", "a"}));
  // A glyph procedure that selects fonts of its own leaves the text after
  // it in the font of the text object.
  f.Run("BT /F3 10 Tf (ba) Tj ET", {"MoveTo"});
  EXPECT_EQ(f.canvas.Text({"MoveTo"}), "MoveTo 0 0\nMoveTo 10 0\n");
}

TEST(TextShow, Type3GlyphsPerRenderAreBounded) {
  // At the cap every procedure runs; a glyph past it is skipped and logged.
  const std::string atCap = "BT /F3 10 Tf (" + std::string(static_cast<size_t>(engine::kMaxType3GlyphRuns), 'c') + ") Tj ";
  TextFixture f;
  EXPECT_EQ(f.Run(atCap + "ET", {"Fill"}), "");
  EXPECT_EQ(f.r.RenderLog, "");
  EXPECT_EQ(f.Run(atCap + "(a) Tj ET", {"Fill"}), "") << "the glyph past the cap is not drawn";
  EXPECT_NE(f.r.RenderLog.find("Too many Type 3 glyphs"), std::string::npos) << f.r.RenderLog;
  // The count starts again with the next render.
  EXPECT_EQ(f.Run("BT /F3 10 Tf (a) Tj ET", {"Fill"}), "Fill\n");
}

// Notes the PostScript output's path and paint calls.
class RecordingEPS : public engine::TPDFEPSTarget {
 public:
  void NewPath() override { Add("newpath"); }
  void MoveTo(double X, double Y) override { Add("moveto", X, Y); }
  void LineTo(double X, double Y) override { Add("lineto", X, Y); }
  void CurveTo(double, double, double, double, double X3, double Y3) override { Add("curveto", X3, Y3); }
  void CurveToV(double, double, double, double) override { Add("v"); }
  void CurveToY(double, double, double, double) override { Add("y"); }
  void ClosePath() override { Add("closepath"); }
  void SetColor(const std::string& C) override { Text += C + "\n"; }
  void Fill(bool) override { Add("fill"); }
  void Stroke() override { Add("stroke"); }
  void Clip(int32_t) override { Add("clip"); }
  void SetLineWidth(double) override {}
  void SetLineCap(int32_t) override {}
  void SetLineJoin(int32_t) override {}
  void SetMiterLimit(double) override {}
  void SetMatrix(double a, double, double, double d, double e, double f) override { Add("concat", a, d, e, f); }
  void GSave() override { Add("gsave"); }
  void GRestore() override { Add("grestore"); }
  void SetBoundingBox(double, double, double, double) override {}
  void PageComplete() override {}
  std::string Text;

 private:
  void Add(const char* Op, double A = 0, double B = 0, double C = 0, double D = 0) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s %g %g %g %g\n", Op, A, B, C, D);
    Text += buf;
  }
};

TEST(TextShow, LongStringIsPaintedInPiecesWhereItShows) {
  // A string of 2,000 glyphs on a page 200 wide: outlines go to the canvas
  // kGlyphPiece glyphs at a time, and glyphs wholly outside the page (and
  // as much again on each side, for outputs shown past their frame) are
  // left out, in strings of any length; every glyph still advances the
  // text.
  const size_t n = 2000;
  const auto pieces = [](size_t Glyphs) { return (Glyphs + engine::kGlyphPiece - 1) / engine::kGlyphPiece; };
  struct Case {
    const char* name;
    std::string content;
    size_t glyphs;  // drawn
    const char* after;  // the MoveTo of the glyph shown after the string
  } cases[] = {
      // Glyph i of F1 (5 wide at size 10) spans 5i - 9800 .. 5i - 9790:
      // those reaching -200 .. 400 with the margin (i from 1918) are drawn.
      {"a line running onto the page", "BT /F1 10 Tf 1 0 0 1 -9800 0 Tm (" + std::string(n, 'a') + ") Tj (b) Tj ET",
       82, "MoveTo 200 0\n"},
      // Character spacing that cancels the width stacks every glyph on the
      // first: all of them show.
      {"glyphs stacked on one spot", "BT /F1 10 Tf -5 Tc (" + std::string(n, 'a') + ") Tj 0 Tc (b) Tj ET", n,
       "MoveTo 0 0\n"},
      // A composite font (two-byte codes of CID 1, 5 wide): the same.
      {"composite font", "BT /F2 10 Tf 1 0 0 1 -9800 0 Tm <" + [&] {
         std::string hex;
         for (size_t i = 0; i < n; ++i) hex += "0001";
         return hex;
       }() + "> Tj /F1 10 Tf (b) Tj ET",
       82, "MoveTo 200 0\n"},
      // A short string off the page draws nothing.
      {"a short string", "BT /F1 10 Tf 1000 0 Td (aaaa) Tj -1000 0 Td (b) Tj ET", 0, "MoveTo 0 0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextFixture f;
    f.canvas.Mode = engine::pmGDIPlus;  // a canvas that paints, whose clip is unknown
    f.r.PageRight = 200, f.r.PageTop = 100;  // the page box, which RenderPage sets
    const std::string calls = f.Run(c.content, {"MoveTo"});
    // The glyph after the string lands where the whole string advanced to.
    ASSERT_NE(calls.rfind("MoveTo"), std::string::npos);
    EXPECT_EQ(calls.substr(calls.rfind("MoveTo")), c.after);
    // Glyphs (one MoveTo each) and the fills that paint them, no fill
    // holding more than a piece.
    size_t glyphs = 0, fills = 0, inPiece = 0, largest = 0;
    for (const auto& call : f.canvas.Calls) {
      if (call.first == "MoveTo") ++glyphs, ++inPiece;
      if (call.first == "Fill") ++fills, largest = std::max(largest, inPiece), inPiece = 0;
    }
    EXPECT_EQ(glyphs, c.glyphs + 1);
    EXPECT_EQ(fills, pieces(c.glyphs) + 1);
    EXPECT_LE(largest, engine::kGlyphPiece);
    EXPECT_EQ(f.r.RenderLog, "");
  }
}

TEST(TextShow, PostScriptOutputGetsGlyphsInUserSpace) {
  TextFixture f;
  auto eps = std::make_unique<RecordingEPS>();
  RecordingEPS* out = eps.get();
  f.r.EPSExport = std::move(eps);
  f.r.OutputKind = engine::okEPS;
  f.page->SetValue("Contents", f.s.NewStream("BT /F1 10 Tf 2 Tr 5 6 Td (a) Tj /F3 10 Tf (a) Tj ET", false));
  f.r.RenderPage();
  EXPECT_EQ(f.r.RenderLog, "");
  // Fill and stroke of the simple glyph, then the Type 3 procedure inside a
  // saved state under the glyph's matrix.
  EXPECT_EQ(out->Text,
            "newpath 0 0 0 0\nmoveto 5 6 0 0\nlineto 15 6 0 0\ngsave 0 0 0 0\n0 setgray\nfill 0 0 0 0\ngrestore 0 0 0 0\n"
            "0 setgray\nstroke 0 0 0 0\n"
            "gsave 0 0 0 0\nconcat 0.01 0.01 10 6\nnewpath 0 0 0 0\nmoveto 0 0 0 0\nlineto 1000 0 0 0\n"
            "lineto 1000 1000 0 0\nclosepath 0 0 0 0\n0 setgray\nfill 0 0 0 0\ngrestore 0 0 0 0\n");
}

}  // namespace
