// Miter joins of a stroke whose pen is shaped by a matrix (a circle on the
// page that becomes an ellipse on the device). Whether a join is mitered or
// bevelled is decided in the pen's own space, where the line's width is
// what it was given as (ISO 32000-1, 8.4.3.5); cairo decides it from the
// device slopes, which a scale that differs between the axes changes. A
// stroke drawn with bevel joins plus the triangles given here is the
// stroke mitered as that space decides.
#pragma once

#include <vector>

namespace plat {

struct TJoinTriangle {
  double X[3] = {0, 0, 0}, Y[3] = {0, 0, 0};
};

// Ops and Points: a path in device coordinates, one op a segment ('m' and
// 'l' take a point, 'c' three, 'h' closes the subpath). Pen maps the pen's
// space onto the device (a, b, c, d: x' = a x + c y, y' = b x + d y; it
// must be invertible); Width is the pen's diameter in its space.
//
// Returns false when every join of the path is decided alike in both
// spaces (the stroke can be drawn with miter joins as it is). Otherwise
// true with Triangles, in the pen's space, the part each join the pen's
// space miters adds to a bevel join.
bool ShapedMiterJoins(const std::vector<char>& Ops, const std::vector<double>& Points, const double Pen[4],
                      double Width, double MiterLimit, std::vector<TJoinTriangle>& Triangles);

}  // namespace plat
