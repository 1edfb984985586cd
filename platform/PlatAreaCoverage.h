// Exact-area coverage of small outlines, for painting them straight into a
// picture's pixels: a thin stroke of one straight segment costs a few
// hundred additions here, where a general rasteriser sets up edge tables,
// span renderers and a composite for it.
#pragma once

#include <cstdint>
#include <vector>

namespace plat {

struct TAreaPoint {
  double X = 0, Y = 0;
};

// Coverage of one simple polygon over the pixels of its box: each pixel's
// share (0 to 255) of the polygon's area inside it, by the signed areas its
// edges sweep (exact for a polygon that does not overlap itself).
class TAreaCoverage {
 public:
  // Largest box, in pixels, taken on: anything larger is left to a general
  // rasteriser.
  static constexpr int64_t kMaxCells = 1 << 16;

  // Rasterises the closed polygon; false when it has no finite box within
  // kMaxCells (nothing is kept then).
  bool Rasterise(const std::vector<TAreaPoint>& Polygon);

  // The box: Left, Top its first pixel, Width x Height pixels.
  int64_t Left = 0, Top = 0;
  int32_t Width = 0, Height = 0;
  // Coverage of pixel (Left + x, Top + y), row after row.
  std::vector<uint8_t> Levels;

 private:
  void Edge(double X0, double Y0, double X1, double Y1);
  std::vector<float> cells_;  // area changes, Width + 2 per row
};

enum class TSegmentCap { Flat, Square, Round };

// The outline of a straight segment from (X0, Y0) to (X1, Y1) stroked
// HalfWidth to each side with the given caps: a rectangle, lengthened by
// square caps, with round caps as the vertices of a polygonal pen that
// approximates the circle to within Tolerance (the vertices of the pen fall
// at whole fractions of a turn, as a general stroker places them). A
// segment of no length is a dot with round caps and nothing with the
// others, as cairo strokes it (it finds no direction for other caps).
std::vector<TAreaPoint> StrokedSegment(double X0, double Y0, double X1, double Y1, double HalfWidth, TSegmentCap Cap,
                                       double Tolerance);

}  // namespace plat
