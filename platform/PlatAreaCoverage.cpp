#include "platform/PlatAreaCoverage.h"

#include <algorithm>
#include <cmath>

namespace plat {

bool TAreaCoverage::Rasterise(const std::vector<TAreaPoint>& Polygon) {
  Levels.clear();
  Width = Height = 0;
  if (Polygon.size() < 3) return false;
  double x0 = HUGE_VAL, y0 = HUGE_VAL, x1 = -HUGE_VAL, y1 = -HUGE_VAL;
  for (const TAreaPoint& p : Polygon) {
    if (!std::isfinite(p.X) || !std::isfinite(p.Y)) return false;
    x0 = std::min(x0, p.X), x1 = std::max(x1, p.X), y0 = std::min(y0, p.Y), y1 = std::max(y1, p.Y);
  }
  const double w = std::ceil(x1) - std::floor(x0), h = std::ceil(y1) - std::floor(y0);
  if (!(w * h <= kMaxCells) || std::fabs(x0) > 1e9 || std::fabs(y0) > 1e9) return false;
  Left = static_cast<int64_t>(std::floor(x0)), Top = static_cast<int64_t>(std::floor(y0));
  Width = std::max(1, static_cast<int32_t>(w)), Height = std::max(1, static_cast<int32_t>(h));
  cells_.assign(static_cast<size_t>(Width + 2) * Height, 0.0f);
  for (size_t i = 0; i < Polygon.size(); ++i) {
    const TAreaPoint& a = Polygon[i];
    const TAreaPoint& b = Polygon[(i + 1) % Polygon.size()];
    Edge(a.X - Left, a.Y - Top, b.X - Left, b.Y - Top);
  }
  // Each pixel's coverage is the sum of the area changes up to it.
  Levels.assign(static_cast<size_t>(Width) * Height, 0);
  for (int32_t y = 0; y < Height; ++y) {
    const float* row = &cells_[static_cast<size_t>(y) * (Width + 2)];
    uint8_t* out = &Levels[static_cast<size_t>(y) * Width];
    float sum = 0;
    for (int32_t x = 0; x < Width; ++x) {
      sum += row[x];
      out[x] = static_cast<uint8_t>(std::lround(std::min(1.0f, std::fabs(sum)) * 255));
    }
  }
  return true;
}

// Adds what the edge from (X0, Y0) to (X1, Y1) (box coordinates) sweeps:
// within each row, the piece of the edge in each column puts the part of
// its height right of it into that column and the rest into the next, so
// that summing along the row gives the area left of the edges.
void TAreaCoverage::Edge(double X0, double Y0, double X1, double Y1) {
  if (Y0 == Y1) return;
  const float dir = Y0 < Y1 ? 1.0f : -1.0f;
  if (Y0 > Y1) std::swap(X0, X1), std::swap(Y0, Y1);
  const double dxdy = (X1 - X0) / (Y1 - Y0);
  const int32_t r0 = std::max(0, static_cast<int32_t>(std::floor(Y0)));
  const int32_t r1 = std::min(Height, static_cast<int32_t>(std::ceil(Y1)));
  for (int32_t r = r0; r < r1; ++r) {
    const double ys = std::max(Y0, static_cast<double>(r)), ye = std::min(Y1, static_cast<double>(r + 1));
    if (!(ye > ys)) continue;
    const double xs = X0 + (ys - Y0) * dxdy, xe = X0 + (ye - Y0) * dxdy;
    const double xa = std::clamp(std::min(xs, xe), 0.0, static_cast<double>(Width));
    const double xb = std::clamp(std::max(xs, xe), 0.0, static_cast<double>(Width));
    float* row = &cells_[static_cast<size_t>(r) * (Width + 2)];
    const double h = (ye - ys) * dir;
    int32_t ca = static_cast<int32_t>(std::floor(xa)), cb = static_cast<int32_t>(std::floor(xb));
    if (cb > ca && cb == xb) --cb;  // an end on a column's left side lies in the column before
    ca = std::clamp(ca, 0, Width), cb = std::clamp(cb, 0, Width);
    if (ca == cb) {
      const double m = (xa + xb) / 2 - ca;
      row[ca] += static_cast<float>(h * (1 - m));
      row[ca + 1] += static_cast<float>(h * m);
      continue;
    }
    const double k = h / (xb - xa);  // height per unit of width
    for (int32_t c = ca; c <= cb; ++c) {
      const double u0 = std::max(xa, static_cast<double>(c)), u1 = std::min(xb, static_cast<double>(c + 1));
      const double part = k * (u1 - u0), m = (u0 + u1) / 2 - c;
      row[c] += static_cast<float>(part * (1 - m));
      row[c + 1] += static_cast<float>(part * m);
    }
  }
}

namespace {

// Vertices of a polygonal pen of radius R that keeps within Tolerance of
// the circle: an even number, at least 4.
int32_t PenVertices(double R, double Tolerance) {
  if (Tolerance >= 4 * R) return 1;
  if (Tolerance >= R) return 4;
  int32_t n = static_cast<int32_t>(std::ceil(2 * M_PI / std::acos(1 - Tolerance / R)));
  if (n % 2) ++n;
  return std::clamp(n, 4, 1 << 12);
}

// Appends the pen's vertices around (X, Y) whose angles lie strictly
// between From and From - pi, going clockwise from From (y down: angles
// that decrease).
void AddArc(std::vector<TAreaPoint>& Out, double X, double Y, double R, int32_t N, double From) {
  // The pen's directions, kept per thread for the last vertex count (one
  // pen strokes many segments).
  thread_local std::vector<TAreaPoint> unit;
  if (static_cast<int32_t>(unit.size()) != N) {
    unit.resize(static_cast<size_t>(N));
    for (int32_t i = 0; i < N; ++i) unit[static_cast<size_t>(i)] = {std::cos(2 * M_PI * i / N), std::sin(2 * M_PI * i / N)};
  }
  const double step = 2 * M_PI / N;
  // The first vertex below From, then on down to just above From - pi.
  const int64_t first = static_cast<int64_t>(std::ceil(From / step - 1e-9)) - 1;
  for (int64_t k = first; k * step > From - M_PI + 1e-9; --k) {
    const TAreaPoint& u = unit[static_cast<size_t>(((k % N) + N) % N)];
    Out.push_back({X + R * u.X, Y + R * u.Y});
  }
}

}  // namespace

std::vector<TAreaPoint> StrokedSegment(double X0, double Y0, double X1, double Y1, double HalfWidth, TSegmentCap Cap,
                                       double Tolerance) {
  std::vector<TAreaPoint> out;
  const double len = std::hypot(X1 - X0, Y1 - Y0);
  if (!(HalfWidth > 0) || !std::isfinite(len)) return out;
  if (len == 0 && Cap != TSegmentCap::Round) return out;
  // Along the segment (u) and to its left (v), HalfWidth long.
  const double ux = len > 0 ? (X1 - X0) / len : 1, uy = len > 0 ? (Y1 - Y0) / len : 0;
  const double r = HalfWidth, vx = -uy * r, vy = ux * r;
  const double ex = Cap == TSegmentCap::Square ? ux * r : 0, ey = Cap == TSegmentCap::Square ? uy * r : 0;
  const int32_t n = Cap == TSegmentCap::Round ? PenVertices(r, Tolerance) : 0;
  const double side = std::atan2(vy, vx);
  out.push_back({X0 - ex + vx, Y0 - ey + vy});
  out.push_back({X1 + ex + vx, Y1 + ey + vy});
  if (n > 1) AddArc(out, X1, Y1, r, n, side);
  out.push_back({X1 + ex - vx, Y1 + ey - vy});
  out.push_back({X0 - ex - vx, Y0 - ey - vy});
  if (n > 1) AddArc(out, X0, Y0, r, n, side + M_PI);
  return out;
}

}  // namespace plat
