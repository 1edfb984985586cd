// The Type 3 glyph producer: loading a font dictionary, its own path
// interpreter, inline images of glyph procedures, and the loader's branch.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/fonts/CorvaneFontCollection.h"
#include "engine/fonts/CorvaneType3Rasterizer.h"
#include "testing/RecordingCanvas.h"

namespace engine {
namespace {

// A Type 3 font dictionary whose references resolve inside the fixture.
struct Type3Fixture {
  Type3Fixture() {
    s.OnResolveReference = [this](TPDFIndRef*, int32_t n, int32_t) -> TPDFObject* {
      auto it = objects.find(n);
      return it == objects.end() ? nullptr : it->second;
    };
  }
  TPDFIndRef* Add(int32_t n, TPDFObject* obj) {
    objects[n] = obj;
    return s.NewIndRef(n, 0);
  }
  // CharProcs entries: name -> content, each an indirect stream.
  TPDFDictionary* Font(const std::map<std::string, std::string>& procs, const char* matrix = nullptr) {
    TPDFDictionary* font = s.NewDictionary();
    font->SetValue("Type", s.NewName("Font"));
    font->SetValue("Subtype", s.NewName("Type3"));
    if (matrix) font->SetValue("FontMatrix", s.ParseText(matrix));
    TPDFDictionary* charProcs = s.NewDictionary();
    int32_t n = 100;
    for (const auto& [name, content] : procs) charProcs->SetValue(name, Add(n++, s.NewStream(content, false)));
    font->SetValue("CharProcs", charProcs);
    return font;
  }
  TPDFStructure s;
  std::map<int32_t, TPDFObject*> objects;
};

TEST(Type3Rasterizer, LoadsMatrixAndProcedures) {
  Type3Fixture f;
  TPDFDictionary* font = f.Font({{"a", "0 0 m f"}}, "[0.01 0 /x 0.02 5 6]");
  // A direct stream is no procedure: its content stays empty.
  auto* procs = dynamic_cast<TPDFDictionary*>(font->GetValue("CharProcs", false));
  procs->SetValue("b", f.s.NewStream("0 0 m 1 1 l f", false));
  TPDFType3Rasterizer r;
  r.LoadFromFontDict(font);
  // A non-number item keeps the identity's value.
  const std::array<double, 6> matrix{0.01, 0, 0, 0.02, 5, 6};
  EXPECT_EQ(r.FontMatrix, matrix);
  EXPECT_EQ(r.GetCharProc("a"), "0 0 m f");
  EXPECT_EQ(r.GetCharProc("b"), "");
  EXPECT_EQ(r.GetCharProc("zz"), "");
  EXPECT_EQ(r.FontDict, font);
  EXPECT_DOUBLE_EQ(r.GetFontMatrixScale(), 1.0);

  // A matrix of the wrong length is ignored.
  r.LoadFromFontDict(f.Font({}, "[2 0 0 2]"));
  const std::array<double, 6> identity{1, 0, 0, 1, 0, 0};
  EXPECT_EQ(r.FontMatrix, identity);
}

TEST(Type3Rasterizer, DrawGlyphInterpretsPaths) {
  struct Case {
    const char* name;
    const char* proc;
    const char* calls;
  } cases[] = {
      {"triangle", "0 0 m 100 0 l 100 100 l h f",
       "BeginPath\nMoveTo 10 20\nLineTo 20 20\nLineTo 20 30\nClosePath\nFill\n"},
      // d1's six operands stay on the list below the path's own.
      {"d1 operands", "1000 0 0 0 750 750 d1 0 0 m 100 0 l f", "BeginPath\nMoveTo 10 20\nLineTo 20 20\nFill\n"},
      {"curve in operand order", "0 0 m 10 0 20 10 30 30 c", "BeginPath\nMoveTo 10 20\nCurveTo 11 20 12 21 13 23\n"},
      // cm acts before the glyph's placement; a missing operand is 0.
      {"cm and missing operands", "2 0 0 2 0 0 cm 50 m", "BeginPath\nMoveTo 10 30\n"},
      // Colour and unknown operators are passed over.
      {"other operators", "1 0 0 rg 0 0 m (x) Tj 100 100 l f", "BeginPath\nMoveTo 10 20\nLineTo 20 30\nFill\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Type3Fixture f;
    TPDFType3Rasterizer r;
    r.LoadFromFontDict(f.Font({{"g", c.proc}}));
    testsupport::RecordingCanvas canvas;
    // Glyph space at a tenth, placed at (100, 200) of glyph space.
    ASSERT_TRUE(r.DrawGlyph(canvas, TPDFMatrix{0.1, 0, 0, 0.1, 0, 0}, 100, 200, "g"));
    EXPECT_EQ(canvas.Text(), c.calls);
  }
  Type3Fixture f;
  TPDFType3Rasterizer r;
  r.LoadFromFontDict(f.Font({{"g", "0 0 m f"}}));
  testsupport::RecordingCanvas canvas;
  EXPECT_FALSE(r.DrawGlyph(canvas, TPDFMatrix{}, 0, 0, "missing"));
  EXPECT_TRUE(canvas.Calls.empty());
}

// Draws as a single MoveTo to the image's origin and notes every draw.
class FakeImage : public TType3InlineImage {
 public:
  explicit FakeImage(int Id, std::vector<int>& Log) : id_(Id), log_(Log) {}
  void Draw(TPDFGenericCanvas& Canvas, const TPDFMatrix& Matrix, plat::TColor FillColor) override {
    log_.push_back(id_);
    Canvas.MoveTo(Matrix.e, FillColor);
  }

 private:
  int id_;
  std::vector<int>& log_;
};

TEST(Type3Rasterizer, EachInlineImageResumesAfterItsOwnEnd) {
  // Two images in one procedure. Reading them once and drawing the glyph
  // again must draw each once per drawing, and end.
  const std::string proc = "q BI /W 1 ID xx EI Q 5 0 0 5 0 0 cm BI /W 2 ID yy EI 0 0 m f";
  Type3Fixture f;
  TPDFType3Rasterizer r;
  r.LoadFromFontDict(f.Font({{"g", proc}}));
  r.FillColor = 7;
  std::vector<int> drawn;
  int loads = 0;
  r.OnLoadInlineImage = [&](std::string_view Content, size_t Pos, size_t& End) -> std::unique_ptr<TType3InlineImage> {
    ++loads;
    EXPECT_EQ(Content.substr(Pos, 2), "BI");
    End = Content.find("EI", Pos) + 2;
    return std::make_unique<FakeImage>(static_cast<int>(Pos), drawn);
  };
  const size_t first = proc.find("BI"), second = proc.find("BI", first + 1);
  for (int pass = 0; pass < 3; ++pass) {
    testsupport::RecordingCanvas canvas;
    ASSERT_TRUE(r.DrawGlyph(canvas, TPDFMatrix{}, 0, 0, "g"));
    // The second image is drawn under the cm before it; stencils get the
    // fill colour.
    EXPECT_EQ(canvas.Text(), "BeginPath\nMoveTo 0 7\nMoveTo 0 7\nMoveTo 0 0\nFill\n");
  }
  EXPECT_EQ(loads, 2) << "each image is read once and kept";
  const std::vector<int> expected{int(first), int(second), int(first), int(second), int(first), int(second)};
  EXPECT_EQ(drawn, expected);
}

TEST(Type3Rasterizer, UnreadableInlineImageIsSkippedToItsEnd) {
  // Without a reader the image data is passed over, never read as operators.
  Type3Fixture f;
  TPDFType3Rasterizer r;
  r.LoadFromFontDict(f.Font({{"g", "BI /W 1 ID 0 0 m 9 9 l EI 1 1 m f"}}));
  testsupport::RecordingCanvas canvas;
  ASSERT_TRUE(r.DrawGlyph(canvas, TPDFMatrix{}, 0, 0, "g"));
  EXPECT_EQ(canvas.Text(), "BeginPath\nMoveTo 1 1\nFill\n");
}

TEST(Type3Rasterizer, LoaderGivesType3FontsTheirProducer) {
  Type3Fixture f;
  TPDFDictionary* font = f.Font({{"square", "0 0 m f"}}, "[0.001 0 0 0.001 0 0]");
  font->SetValue("FirstChar", f.s.ParseText("65"));
  font->SetValue("LastChar", f.s.ParseText("66"));
  font->SetValue("Widths", f.s.ParseText("[600 700]"));
  font->SetValue("Encoding", f.s.ParseText("<< /Differences [65 /square] >>"));
  TPDFFontCollection fonts;
  fonts.ProduceGlyphs = true;
  fonts.SelectFont(f.Add(5, font));
  ASSERT_NE(fonts.Current, nullptr);
  auto* producer = dynamic_cast<TPDFType3Rasterizer*>(fonts.Current->Rasterizer.get());
  ASSERT_NE(producer, nullptr);
  EXPECT_EQ(fonts.Current->ProgramKind, TFontProgramKind::Type3);
  EXPECT_EQ(fonts.Current->GlyphNames[65], "square");
  EXPECT_EQ(fonts.Current->Widths[66], 700);
  EXPECT_EQ(producer->GetCharProc("square"), "0 0 m f");

  // Without glyph production the record has no producer.
  TPDFFontCollection plain;
  plain.SelectFont(f.s.NewIndRef(5, 0));
  ASSERT_NE(plain.Current, nullptr);
  EXPECT_EQ(plain.Current->Rasterizer, nullptr);
}

}  // namespace
}  // namespace engine
