/*
 * Tests how a shape stores its commands and how DrawShape plays them back. The shape tests look
 * straight at Count, Capacity and the stored entries. The canvas tests replay onto a
 * RecordingCanvas and compare the calls it noted, in order and with mapped coordinates, so a
 * changed order or a swapped matrix term shows up as a text difference.
 */
#include <gtest/gtest.h>

#include "engine/canvas/CorvaneGenericCanvas.h"
#include "testing/RecordingCanvas.h"

namespace engine {
namespace {

using testsupport::RecordingCanvas;

TEST(GenericShape, GrowsWhenTheTwentiethCommandIsStored) {
  TPDFGenericShape shape;
  EXPECT_EQ(shape.Capacity, 20);
  EXPECT_EQ(shape.Count, 0);
  for (int i = 0; i < 19; ++i) shape.LineTo(i, i);
  EXPECT_EQ(shape.Capacity, 20) << "19 commands fit without growing";
  shape.LineTo(19, 19);
  EXPECT_EQ(shape.Count, 20);
  EXPECT_EQ(shape.Capacity, 40) << "the 20th command makes room before the 21st";
  // Further growth goes through the half-again steps and ends at a Capacity of 5166 for 5000
  // commands.
  for (int i = 20; i < 5000; ++i) shape.LineTo(i, i);
  EXPECT_EQ(shape.Count, 5000);
  EXPECT_LT(shape.Count, shape.Capacity);
  EXPECT_EQ(static_cast<int32_t>(shape.Commands.size()), shape.Capacity);
  // The last command sits at its own index, after many resizes of the array.
  EXPECT_EQ(shape.Commands[4999].X1, 4999);
}

TEST(GenericShape, RecordsKindsAndPointsFromTheFront) {
  TPDFGenericShape shape;
  shape.MoveTo(1, 2);
  shape.LineTo(3, 4);
  shape.CurveTo(5, 6, 7, 8, 9, 10);
  shape.QuadCurveTo(11, 12, 13, 14);
  shape.ClosePath();
  ASSERT_EQ(shape.Count, 5);
  const auto& c = shape.Commands;
  EXPECT_EQ(c[0].Kind, scMoveTo);
  EXPECT_EQ(c[1].Kind, scLineTo);
  EXPECT_EQ(c[2].Kind, scCurveTo);
  EXPECT_EQ(c[3].Kind, scQuadCurveTo);
  EXPECT_EQ(c[4].Kind, scClosePath);
  EXPECT_EQ(c[2].X3, 9);
  EXPECT_EQ(c[2].Y3, 10);
  EXPECT_EQ(c[3].X1, 11) << "control point first";
  EXPECT_EQ(c[3].X2, 13);
}

// A new shape already holds 20 default entries of kind scBeginPath, so this fails if replay runs
// over the array's size instead of Count.
TEST(GenericCanvas, EmptyShapeIssuesNoCall) {
  RecordingCanvas canvas;
  TPDFGenericShape shape;
  TPDFGenericCanvas::DrawShape(canvas, shape, TPDFMatrix{});
  EXPECT_TRUE(canvas.Calls.empty());
}

TEST(GenericCanvas, ReplaysThroughTheMatrix) {
  TPDFGenericShape shape;
  shape.MoveTo(1, 2);
  shape.LineTo(3, 4);
  shape.CurveTo(5, 6, 7, 8, 9, 10);
  shape.QuadCurveTo(11, 12, 13, 14);
  shape.ClosePath();

  struct Case {
    const char* what;
    TPDFMatrix m;
    const char* expected;
  };
  // In the last row (3, 4) maps to x = 6 + 12 + 10 = 28 and y = 3 + 0 + 20 = 23; swapping b and c
  // would change both.
  const Case cases[] = {
      {"identity reproduces the recorded points", TPDFMatrix{},
       "MoveTo 1 2\nLineTo 3 4\nCurveTo 5 6 7 8 9 10\nQuadCurveTo 11 12 13 14\nClosePath\n"},
      {"a flip [1 0 0 -1 0 100] turns every y into 100 - y", TPDFMatrix{1, 0, 0, -1, 0, 100},
       "MoveTo 1 98\nLineTo 3 96\nCurveTo 5 94 7 92 9 90\nQuadCurveTo 11 88 13 86\nClosePath\n"},
      {"b and c mix the axes, e and f translate", TPDFMatrix{2, 1, 3, 0, 10, 20},
       "MoveTo 18 21\nLineTo 28 23\nCurveTo 38 25 48 27 58 29\nQuadCurveTo 68 31 78 33\nClosePath\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingCanvas canvas;
    TPDFGenericCanvas::DrawShape(canvas, shape, c.m);
    EXPECT_EQ(canvas.Text(), c.expected);
  }
  // Replaying leaves the shape as it was.
  RecordingCanvas again;
  TPDFGenericCanvas::DrawShape(again, shape, TPDFMatrix{});
  EXPECT_EQ(again.Calls.size(), 5u);
}

TEST(GenericCanvas, ReplaysPaintKindsAndSkipsUnknownOnes) {
  TPDFGenericShape shape;
  // The shape has no recording methods for these kinds, hence AddCommand. The typed 9 and 200 keep
  // the list to a single element type, which the loop needs to deduce it.
  for (uint8_t kind : {scBeginPath, scStroke, scFill, scFillAndStroke, uint8_t{9}, uint8_t{200}})
    shape.AddCommand({kind, 0, 0, 0, 0, 0, 0});
  RecordingCanvas canvas;
  TPDFGenericCanvas::DrawShape(canvas, shape, TPDFMatrix{});
  EXPECT_EQ(canvas.Text(), "BeginPath\nStroke\nFill\nFillAndStroke\n");
}

}  // namespace
}  // namespace engine
