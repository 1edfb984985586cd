/*
 * Checks how GlyphPlacementMatrix places a glyph outline on a canvas and how ResolveObject follows
 * a reference through the OnFindObject event. A minimal rasterizer draws the same square whatever
 * the text, and a recording canvas turns the drawing calls into text, so the expected coordinates
 * can be compared exactly.
 */
#include <gtest/gtest.h>

#include "engine/fonts/CorvaneFontRasterizer.h"
#include "testing/RecordingCanvas.h"

namespace engine {
namespace {

// The smallest producer: a unit square at the glyph origin.
class SquareRasterizer : public TPDFFontRasterizer {
 public:
  bool DrawGlyph(TPDFGenericCanvas& Canvas, const TPDFMatrix& Matrix, double X, double Y,
                 const std::string&) override {
    TPDFGenericShape shape;
    shape.MoveTo(0, 0);
    shape.LineTo(1000, 0);
    shape.LineTo(1000, 1000);
    shape.ClosePath();
    TPDFGenericCanvas::DrawShape(Canvas, shape, GlyphPlacementMatrix(Matrix, X, Y));
    return true;
  }
  double GetFontMatrixScale() override { return 1.0; }
};

TEST(FontRasterizer, TranslationAppliesBeforeTheMatrix) {
  SquareRasterizer r;
  testsupport::RecordingCanvas canvas;
  // Scale by 0.01 after moving by (500, 0): the square starts at x = 5.
  ASSERT_TRUE(r.DrawGlyph(canvas, TPDFMatrix{0.01, 0, 0, 0.01, 100, 200}, 500, 0, "A"));
  // The far corner is (500 + 1000) * 0.01 + 100 = 115 across and 1000 * 0.01 + 200 = 210 up. With
  // the matrix applied first, the 500 would be added unscaled.
  EXPECT_EQ(canvas.Text(), "MoveTo 105 200\nLineTo 115 200\nLineTo 115 210\nClosePath\n");
}

TEST(FontRasterizer, ResolvesReferencesThroughTheEventWhenSet) {
  TPDFStructure s;
  TPDFObject* target = s.ParseText("42");
  TPDFObject* ref = s.ParseText("7 0 R");
  SquareRasterizer r;
  EXPECT_EQ(r.ResolveObject(target), target) << "a direct object is returned as it is";
  int asked = -1;
  r.OnFindObject = [&](TPDFIndRef* Ref) {
    asked = Ref->ObjectNumber;
    return target;
  };
  EXPECT_EQ(r.ResolveObject(ref), target);
  EXPECT_EQ(asked, 7);
  r.OnFindObject = nullptr;
  EXPECT_EQ(r.ResolveObject(ref), nullptr) << "no event and no handler on the structure";
}

}  // namespace
}  // namespace engine
