/*
 * Records path commands in an array that grows ahead of use and replays them on a canvas. The path
 * methods all store through AddCommand, and DrawShape later reads the entries back in order and
 * picks the canvas call by Kind. Points are stored unmapped and the matrix is applied only during
 * replay, so one shape serves many placements.
 */
#include "engine/canvas/CorvaneGenericCanvas.h"

#include <algorithm>

namespace engine {

namespace {
constexpr int32_t kShapeGrowStep = 20;
}

TPDFGenericShape::TPDFGenericShape() : Commands(kShapeGrowStep), Capacity(kShapeGrowStep) {}

void TPDFGenericShape::MoveTo(double X, double Y) { AddCommand({scMoveTo, X, Y, 0, 0, 0, 0}); }

void TPDFGenericShape::LineTo(double X, double Y) { AddCommand({scLineTo, X, Y, 0, 0, 0, 0}); }

void TPDFGenericShape::CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3) {
  AddCommand({scCurveTo, X1, Y1, X2, Y2, X3, Y3});
}

void TPDFGenericShape::QuadCurveTo(double CX, double CY, double X, double Y) {
  AddCommand({scQuadCurveTo, CX, CY, X, Y, 0, 0});
}

void TPDFGenericShape::ClosePath() { AddCommand({scClosePath, 0, 0, 0, 0, 0, 0}); }

// Writes by index, so it needs Count below Capacity on entry and restores that before returning.
// Capacity runs 20, 40, 60, 90, 135: the half-again step takes over once half of Capacity exceeds
// 20.
void TPDFGenericShape::AddCommand(const TPDFShapeCommand& Command) {
  Commands[static_cast<size_t>(Count)] = Command;
  ++Count;
  if (Count == Capacity) {
    // Small shapes grow in steps of 20; large ones by half again, so that a
    // glyph of many thousand points does not copy its commands thousands of
    // times.
    Capacity += std::max(kShapeGrowStep, Capacity / 2);
    Commands.resize(static_cast<size_t>(Capacity));
  }
}

void TPDFGenericCanvas::DrawShape(TPDFGenericCanvas& Canvas, const TPDFGenericShape& Shape,
                                  const TPDFMatrix& Matrix) {
  const TPDFMatrix m = Matrix;
  // With [2 1 3 0 10 20] the point (1, 2) becomes x = 2 + 6 + 10 = 18 and y = 1 + 0 + 20 = 21.
  auto mapX = [&m](double x, double y) { return m.a * x + m.c * y + m.e; };
  auto mapY = [&m](double x, double y) { return m.b * x + m.d * y + m.f; };
  // Stops at Count, not at the vector's size: the spare entries are default commands, whose Kind
  // would replay as BeginPath.
  for (int32_t i = 0; i < Shape.Count; ++i) {
    const TPDFShapeCommand& c = Shape.Commands[static_cast<size_t>(i)];
    switch (c.Kind) {
      case scBeginPath:
        Canvas.BeginPath();
        break;
      case scMoveTo:
        Canvas.MoveTo(mapX(c.X1, c.Y1), mapY(c.X1, c.Y1));
        break;
      case scLineTo:
        Canvas.LineTo(mapX(c.X1, c.Y1), mapY(c.X1, c.Y1));
        break;
      case scCurveTo:
        Canvas.CurveTo(mapX(c.X1, c.Y1), mapY(c.X1, c.Y1), mapX(c.X2, c.Y2), mapY(c.X2, c.Y2), mapX(c.X3, c.Y3),
                       mapY(c.X3, c.Y3));
        break;
      case scQuadCurveTo:
        Canvas.QuadCurveTo(mapX(c.X1, c.Y1), mapY(c.X1, c.Y1), mapX(c.X2, c.Y2), mapY(c.X2, c.Y2));
        break;
      case scClosePath:
        Canvas.ClosePath();
        break;
      case scStroke:
        Canvas.Stroke();
        break;
      case scFill:
        Canvas.Fill();
        break;
      case scFillAndStroke:
        Canvas.FillAndStroke();
        break;
      default:
        break;
    }
  }
}

}  // namespace engine
