// The abstract drawing target that pages, glyphs and images are painted on,
// and the recorded path (a shape) that glyph producers build once and replay
// through a matrix any number of times.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/CorvaneUtils.h"

namespace plat {
class TGraphic;
}

namespace engine {

// Command kinds, in the order of the canvas operations they replay as.
inline constexpr uint8_t scBeginPath = 0;
inline constexpr uint8_t scMoveTo = 1;
inline constexpr uint8_t scLineTo = 2;
inline constexpr uint8_t scCurveTo = 3;
inline constexpr uint8_t scQuadCurveTo = 4;
inline constexpr uint8_t scClosePath = 5;
inline constexpr uint8_t scStroke = 6;
inline constexpr uint8_t scFill = 7;
inline constexpr uint8_t scFillAndStroke = 8;

// One recorded command; its points fill the coordinates from the front.
struct TPDFShapeCommand {
  uint8_t Kind = scBeginPath;
  double X1 = 0, Y1 = 0, X2 = 0, Y2 = 0, X3 = 0, Y3 = 0;
};

// A recorded path. Commands[0 .. Count-1] are in use; Count stays below
// Capacity after every append. Whoever creates a shape owns it.
class TPDFGenericShape {
 public:
  TPDFGenericShape();

  void MoveTo(double X, double Y);
  void LineTo(double X, double Y);
  void CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3);
  // Control point, then end point.
  void QuadCurveTo(double CX, double CY, double X, double Y);
  void ClosePath();
  void AddCommand(const TPDFShapeCommand& Command);

  std::vector<TPDFShapeCommand> Commands;
  int32_t Capacity = 0;
  int32_t Count = 0;
};

// The drawing target. Coordinates are device coordinates of the target:
// callers map their points before calling. Paint state (colours, line
// style, fill rule, clipping) belongs to the concrete canvases.
class TPDFGenericCanvas {
 public:
  virtual ~TPDFGenericCanvas() = default;

  virtual void BeginPath() = 0;
  virtual void MoveTo(double X, double Y) = 0;
  virtual void LineTo(double X, double Y) = 0;
  // Cubic Bezier: two control points, then the end point.
  virtual void CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3) = 0;
  // Quadratic Bezier: control point, then the end point.
  virtual void QuadCurveTo(double CX, double CY, double X, double Y) = 0;
  virtual void ClosePath() = 0;
  // The three painting operations end the current path.
  virtual void Stroke() = 0;
  virtual void Fill() = 0;
  virtual void FillAndStroke() = 0;
  // Draws a picture onto the parallelogram whose corners are the images of
  // the picture's top-left (X1, Y1), top-right (X2, Y2) and bottom-left
  // (X3, Y3) corners.
  virtual void DrawGraphic(plat::TGraphic& Graphic, double X1, double Y1, double X2, double Y2, double X3,
                           double Y3) = 0;

  // Replays every command of Shape on Canvas in order, each point mapped
  // through Matrix. Kinds above 8 are skipped; the shape is not changed.
  static void DrawShape(TPDFGenericCanvas& Canvas, const TPDFGenericShape& Shape, const TPDFMatrix& Matrix);
};

}  // namespace engine
