#include "platform/PlatShading.h"

#include <algorithm>
#include <cmath>

#include "platform/PlatCairo.h"

namespace plat {

namespace {

// Largest raster side and pixel count a shading samples into; a clip area
// beyond them is painted from the capped raster's extent only.
constexpr int32_t kMaxRasterSide = 16384;
constexpr int64_t kMaxRasterPixels = int64_t{64} << 20;
// Function evaluations of one function-based shading: beyond this the
// raster is sampled on a coarser grid and each sample covers a block.
constexpr int64_t kMaxFunctionSamples = int64_t{1} << 20;
// Triangles a set of patches may become; finer subdivision stops there.
constexpr int64_t kMaxPatchTriangles = int64_t{1} << 21;

struct TPoint2 {
  double X, Y;
};

uint8_t Byte(double V) {
  if (!(V > 0)) return 0;
  if (V >= 1) return 255;
  return static_cast<uint8_t>(std::lround(V * 255));
}

TPoint2 Map(const XFORM& M, double X, double Y) {
  return {X * M.eM11 + Y * M.eM21 + M.eDx, X * M.eM12 + Y * M.eM22 + M.eDy};
}

const TShadeRGB& LutAt(const std::vector<TShadeRGB>& Lut, double S) {
  const double n = static_cast<double>(Lut.size() - 1);
  const double i = std::clamp(S, 0.0, 1.0) * n;
  return Lut[static_cast<size_t>(std::lround(i))];
}

cairo_operator_t BlendOperator(int32_t Mode) {
  switch (Mode) {
    case 1: return CAIRO_OPERATOR_MULTIPLY;
    case 2: return CAIRO_OPERATOR_SCREEN;
    case 3: return CAIRO_OPERATOR_OVERLAY;
    case 4: return CAIRO_OPERATOR_DARKEN;
    case 5: return CAIRO_OPERATOR_LIGHTEN;
    case 6: return CAIRO_OPERATOR_COLOR_DODGE;
    case 7: return CAIRO_OPERATOR_COLOR_BURN;
    case 8: return CAIRO_OPERATOR_HARD_LIGHT;
    case 9: return CAIRO_OPERATOR_SOFT_LIGHT;
    case 10: return CAIRO_OPERATOR_DIFFERENCE;
    case 11: return CAIRO_OPERATOR_EXCLUSION;
    case 12: return CAIRO_OPERATOR_HSL_HUE;
    case 13: return CAIRO_OPERATOR_HSL_SATURATION;
    case 14: return CAIRO_OPERATOR_HSL_COLOR;
    case 15: return CAIRO_OPERATOR_HSL_LUMINOSITY;
    default: return CAIRO_OPERATOR_OVER;
  }
}

void ApplyClips(cairo_t* cr, const TShadeClips* Clips) {
  if (!Clips) return;
  for (const TShadePath& c : *Clips) {
    cairo_new_path(cr);
    size_t k = 0;
    for (char op : c.Ops) {
      if ((op == 'm' || op == 'l') && k + 2 <= c.Points.size()) {
        (op == 'm' ? cairo_move_to : cairo_line_to)(cr, c.Points[k], c.Points[k + 1]);
        k += 2;
      } else if (op == 'c' && k + 6 <= c.Points.size()) {
        cairo_curve_to(cr, c.Points[k], c.Points[k + 1], c.Points[k + 2], c.Points[k + 3], c.Points[k + 4],
                       c.Points[k + 5]);
        k += 6;
      } else if (op == 'h') {
        cairo_close_path(cr);
      }
    }
    cairo_set_fill_rule(cr, c.Rule == 2 ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    cairo_clip(cr);
  }
}

}  // namespace

// ---- the raster ----

bool TShadeRaster::Allocate(int32_t ALeft, int32_t ATop, int32_t Width, int32_t Height) {
  Left = ALeft;
  Top = ATop;
  if (Width <= 0 || Height <= 0 || Width > kMaxRasterSide || Height > kMaxRasterSide ||
      int64_t{Width} * Height > kMaxRasterPixels) {
    Bitmap.SetSize(0, 0);
    return false;
  }
  Bitmap.SetPixelFormat(pf32bit);
  Bitmap.AlphaFormat = afPremultiplied;
  Bitmap.SetSize(0, 0);
  Bitmap.SetSize(Width, Height);
  std::fill(Bitmap.Bits(), Bitmap.Bits() + int64_t{Bitmap.Stride()} * Height, uint8_t{0});
  return true;
}

void TShadeRaster::SetPixel(int32_t X, int32_t Y, const TShadeRGB& C) {
  uint8_t* p = Bitmap.ScanLine(Y) + static_cast<size_t>(X) * 4;
  p[0] = Byte(C.B);
  p[1] = Byte(C.G);
  p[2] = Byte(C.R);
  p[3] = 255;
}

// ---- axial and radial ----

void ShadeAxial(TShadeRaster& Raster, const XFORM& M, const double Coords[4], const bool Extend[2],
                const std::vector<TShadeRGB>& Lut) {
  if (Lut.empty() || Raster.Bitmap.Empty()) return;
  const double dx = Coords[2] - Coords[0], dy = Coords[3] - Coords[1];
  const double len2 = dx * dx + dy * dy;
  const int32_t w = Raster.Bitmap.Width(), h = Raster.Bitmap.Height();
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const TPoint2 p = Map(M, Raster.Left + x + 0.5, Raster.Top + y + 0.5);
      // A zero-length axis has no direction: every point takes the start.
      double s = len2 > 0 ? ((p.X - Coords[0]) * dx + (p.Y - Coords[1]) * dy) / len2 : 0;
      if (!std::isfinite(s)) continue;
      if (s < 0) {
        if (!Extend[0]) continue;
        s = 0;
      } else if (s > 1) {
        if (!Extend[1]) continue;
        s = 1;
      }
      Raster.SetPixel(x, y, LutAt(Lut, s));
    }
}

void ShadeRadial(TShadeRaster& Raster, const XFORM& M, const double Coords[6], const bool Extend[2],
                 const std::vector<TShadeRGB>& Lut) {
  if (Lut.empty() || Raster.Bitmap.Empty()) return;
  const double x0 = Coords[0], y0 = Coords[1], r0 = Coords[2];
  const double cdx = Coords[3] - x0, cdy = Coords[4] - y0, dr = Coords[5] - r0;
  const double a = cdx * cdx + cdy * cdy - dr * dr;
  const int32_t w = Raster.Bitmap.Width(), h = Raster.Bitmap.Height();
  // A parameter is usable when its radius is not negative and it lies in
  // [0, 1] or in an extended end.
  auto usable = [&](double s) {
    if (!std::isfinite(s) || r0 + s * dr < 0) return false;
    if (s < 0) return Extend[0];
    if (s > 1) return Extend[1];
    return true;
  };
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const TPoint2 p = Map(M, Raster.Left + x + 0.5, Raster.Top + y + 0.5);
      const double pdx = p.X - x0, pdy = p.Y - y0;
      const double b = pdx * cdx + pdy * cdy + r0 * dr;
      const double c = pdx * pdx + pdy * pdy - r0 * r0;
      // |p - c(s)| = r(s)  <=>  a s^2 - 2 b s + c = 0; the larger root wins.
      double s = 0;
      bool found = false;
      if (std::fabs(a) < 1e-12) {
        if (b != 0) {
          s = c / (2 * b);
          found = usable(s);
        }
      } else {
        const double disc = b * b - a * c;
        if (disc >= 0) {
          const double root = std::sqrt(disc);
          const double s1 = (b + root) / a, s2 = (b - root) / a;
          const double hi = std::max(s1, s2), lo = std::min(s1, s2);
          if (usable(hi)) {
            s = hi;
            found = true;
          } else if (usable(lo)) {
            s = lo;
            found = true;
          }
        }
      }
      if (found) Raster.SetPixel(x, y, LutAt(Lut, s));
    }
}

// ---- function-based ----

void ShadeFunction(TShadeRaster& Raster, const XFORM& M, const double Domain[4],
                   const std::function<bool(double X, double Y, TShadeRGB& Out)>& Color) {
  if (Raster.Bitmap.Empty()) return;
  const int32_t w = Raster.Bitmap.Width(), h = Raster.Bitmap.Height();
  int32_t step = 1;
  while (int64_t{(w + step - 1) / step} * ((h + step - 1) / step) > kMaxFunctionSamples) step *= 2;
  const double lx = std::min(Domain[0], Domain[1]), hx = std::max(Domain[0], Domain[1]);
  const double ly = std::min(Domain[2], Domain[3]), hy = std::max(Domain[2], Domain[3]);
  for (int32_t by = 0; by < h; by += step)
    for (int32_t bx = 0; bx < w; bx += step) {
      const double cx = Raster.Left + bx + std::min(step, w - bx) / 2.0;
      const double cy = Raster.Top + by + std::min(step, h - by) / 2.0;
      const TPoint2 p = Map(M, cx, cy);
      if (!(p.X >= lx && p.X <= hx && p.Y >= ly && p.Y <= hy)) continue;
      TShadeRGB c;
      if (!Color(p.X, p.Y, c)) continue;
      for (int32_t y = by; y < std::min(h, by + step); ++y)
        for (int32_t x = bx; x < std::min(w, bx + step); ++x) Raster.SetPixel(x, y, c);
    }
}

// ---- triangles and patches ----

int32_t TShadeMesh::AddVertex(double X, double Y, const double* V) {
  XY.push_back(X);
  XY.push_back(Y);
  Values.insert(Values.end(), V, V + NValues);
  return static_cast<int32_t>(XY.size() / 2 - 1);
}

namespace {

// One triangle of a mesh in raster coordinates, with the gradients of its
// barycentric weights l1 (towards corner 0) and l2 (corner 1); l3 = 1 - l1 - l2.
struct TMeshTriangle {
  size_t Idx[3];
  double X[3], Y[3];
  double Area;
  int32_t X0, X1, Y0, Y1;  // pixel bounds within the raster
  void Weights(double Px, double Py, double& L1, double& L2) const {
    L1 = ((X[2] - X[1]) * (Py - Y[1]) - (Y[2] - Y[1]) * (Px - X[1])) / Area;
    L2 = ((X[0] - X[2]) * (Py - Y[2]) - (Y[0] - Y[2]) * (Px - X[2])) / Area;
  }
};

bool MeshTriangle(const TShadeMesh& Mesh, size_t T, const TShadeRaster& Raster, TMeshTriangle& Out) {
  const size_t nv = static_cast<size_t>(Mesh.NValues), vertices = Mesh.XY.size() / 2;
  for (int k = 0; k < 3; ++k) {
    const int32_t i = Mesh.Triangles[T + k];
    if (i < 0 || static_cast<size_t>(i) >= vertices || (static_cast<size_t>(i) + 1) * nv > Mesh.Values.size())
      return false;
    Out.Idx[k] = static_cast<size_t>(i);
    Out.X[k] = Mesh.XY[Out.Idx[k] * 2] - Raster.Left;
    Out.Y[k] = Mesh.XY[Out.Idx[k] * 2 + 1] - Raster.Top;
  }
  Out.Area = (Out.X[1] - Out.X[0]) * (Out.Y[2] - Out.Y[0]) - (Out.X[2] - Out.X[0]) * (Out.Y[1] - Out.Y[0]);
  if (!std::isfinite(Out.Area) || Out.Area == 0) return false;
  const int32_t w = Raster.Bitmap.Width(), h = Raster.Bitmap.Height();
  const double minX = std::min({Out.X[0], Out.X[1], Out.X[2]}), maxX = std::max({Out.X[0], Out.X[1], Out.X[2]});
  const double minY = std::min({Out.Y[0], Out.Y[1], Out.Y[2]}), maxY = std::max({Out.Y[0], Out.Y[1], Out.Y[2]});
  Out.X0 = std::max(0, static_cast<int32_t>(std::floor(std::max(minX, -1.0))));
  Out.X1 = std::min(w - 1, static_cast<int32_t>(std::ceil(std::min(maxX, double(w)))));
  Out.Y0 = std::max(0, static_cast<int32_t>(std::floor(std::max(minY, -1.0))));
  Out.Y1 = std::min(h - 1, static_cast<int32_t>(std::ceil(std::min(maxY, double(h)))));
  return true;
}

}  // namespace

void ShadeTriangles(TShadeRaster& Raster, const TShadeMesh& Mesh, const TShadeColorFn& Color) {
  if (Raster.Bitmap.Empty() || Mesh.NValues <= 0) return;
  const int32_t w = Raster.Bitmap.Width(), h = Raster.Bitmap.Height();
  const size_t nv = static_cast<size_t>(Mesh.NValues);
  std::vector<double> v(nv);
  // A small tolerance closes hairline gaps between neighbouring triangles.
  const double eps = -1e-6;
  // Pixels whose centre some triangle covers; 2 once such a pixel has a colour.
  std::vector<uint8_t> centre(static_cast<size_t>(w) * h, 0);
  auto paint = [&](const TMeshTriangle& t, double L1, double L2, int32_t X, int32_t Y) {
    const double L3 = 1 - L1 - L2;
    for (size_t k = 0; k < nv; ++k)
      v[k] = L1 * Mesh.Values[t.Idx[0] * nv + k] + L2 * Mesh.Values[t.Idx[1] * nv + k] +
             L3 * Mesh.Values[t.Idx[2] * nv + k];
    TShadeRGB c;
    if (!Color(v.data(), c)) return false;
    Raster.SetPixel(X, Y, c);
    return true;
  };
  // Colours are taken at pixel centres; a later triangle paints over an
  // earlier one.
  TMeshTriangle t;
  for (size_t i = 0; i + 2 < Mesh.Triangles.size(); i += 3) {
    if (!MeshTriangle(Mesh, i, Raster, t)) continue;
    for (int32_t y = t.Y0; y <= t.Y1; ++y)
      for (int32_t x = t.X0; x <= t.X1; ++x) {
        double l1, l2;
        t.Weights(x + 0.5, y + 0.5, l1, l2);
        if (l1 < eps || l2 < eps || 1 - l1 - l2 < eps) continue;
        uint8_t& s = centre[static_cast<size_t>(y) * w + x];
        if (paint(t, l1, l2, x, y)) s = 2;
        else if (s == 0) s = 1;
      }
  }
  // The outline of the shaded area is anti-aliased: pixels on it (a
  // covered centre beside an uncovered one, or the reverse) take the share
  // of 4 x 4 sample points that some triangle covers. Pixels inside the
  // area stay opaque, so seams between neighbouring triangles never show.
  std::vector<uint16_t> samples(static_cast<size_t>(w) * h, 0);
  std::vector<uint8_t> outline(static_cast<size_t>(w) * h, 0);
  // Covered centres among each pixel's row neighbours (0..3), then over
  // its 3 x 3 block (0..9): the outline is where that count is neither 0
  // nor 9 (outside the raster counts as uncovered).
  std::vector<uint8_t> across(static_cast<size_t>(w) * h, 0);
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* c = centre.data() + static_cast<size_t>(y) * w;
    uint8_t* d = across.data() + static_cast<size_t>(y) * w;
    for (int32_t x = 0; x < w; ++x)
      d[x] = uint8_t((x > 0 && c[x - 1]) + (c[x] != 0) + (x + 1 < w && c[x + 1]));
  }
  // Outline pixels so far in rows above y and columns left of x, so that a
  // triangle whose box holds none is passed over at once.
  std::vector<int32_t> counts(static_cast<size_t>(w + 1) * (h + 1), 0);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const size_t at = static_cast<size_t>(y) * w + x;
      const int n = (y > 0 ? across[at - w] : 0) + across[at] + (y + 1 < h ? across[at + w] : 0);
      outline[at] = n != 0 && n != 9;
      counts[static_cast<size_t>(y + 1) * (w + 1) + x + 1] = outline[at] + counts[static_cast<size_t>(y) * (w + 1) + x + 1] +
                                                            counts[static_cast<size_t>(y + 1) * (w + 1) + x] -
                                                            counts[static_cast<size_t>(y) * (w + 1) + x];
    }
  if (counts.back() == 0) return;
  auto outlineIn = [&](const TMeshTriangle& T) {
    const auto c = [&](int32_t X, int32_t Y) { return counts[static_cast<size_t>(Y) * (w + 1) + X]; };
    return c(T.X1 + 1, T.Y1 + 1) - c(T.X0, T.Y1 + 1) - c(T.X1 + 1, T.Y0) + c(T.X0, T.Y0) > 0;
  };
  for (size_t i = 0; i + 2 < Mesh.Triangles.size(); i += 3) {
    if (!MeshTriangle(Mesh, i, Raster, t) || t.X0 > t.X1 || t.Y0 > t.Y1 || !outlineIn(t)) continue;
    // How far each weight can change within half a pixel of a centre.
    const double g1 = 0.5 * (std::fabs(t.Y[2] - t.Y[1]) + std::fabs(t.X[2] - t.X[1])) / std::fabs(t.Area);
    const double g2 = 0.5 * (std::fabs(t.Y[0] - t.Y[2]) + std::fabs(t.X[0] - t.X[2])) / std::fabs(t.Area);
    const double g3 = 0.5 * (std::fabs(t.Y[1] - t.Y[0]) + std::fabs(t.X[1] - t.X[0])) / std::fabs(t.Area);
    for (int32_t y = t.Y0; y <= t.Y1; ++y)
      for (int32_t x = t.X0; x <= t.X1; ++x) {
        const size_t at = static_cast<size_t>(y) * w + x;
        if (!outline[at] || samples[at] == 0xFFFF) continue;
        double l1, l2;
        t.Weights(x + 0.5, y + 0.5, l1, l2);
        const double l3 = 1 - l1 - l2;
        if (l1 + g1 < eps || l2 + g2 < eps || l3 + g3 < eps) continue;
        uint16_t bits = 0;
        if (l1 - g1 >= eps && l2 - g2 >= eps && l3 - g3 >= eps) {
          bits = 0xFFFF;
        } else {
          for (int sy = 0; sy < 4; ++sy)
            for (int sx = 0; sx < 4; ++sx) {
              double s1, s2;
              t.Weights(x + (sx + 0.5) / 4, y + (sy + 0.5) / 4, s1, s2);
              if (s1 >= eps && s2 >= eps && 1 - s1 - s2 >= eps) bits |= uint16_t(1u << (sy * 4 + sx));
            }
        }
        if (!bits) continue;
        samples[at] |= bits;
        // A pixel whose centre lies outside takes the colour of the
        // triangle's nearest point.
        if (centre[at] == 0) {
          const double c1 = std::max(l1, 0.0), c2 = std::max(l2, 0.0), c3 = std::max(l3, 0.0);
          const double sum = c1 + c2 + c3;
          if (sum > 0 && paint(t, c1 / sum, c2 / sum, x, y)) centre[at] = 3;
        }
      }
  }
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* row = Raster.Bitmap.ScanLine(y);
    for (int32_t x = 0; x < w; ++x) {
      const size_t at = static_cast<size_t>(y) * w + x;
      if (!outline[at]) continue;
      const int n = __builtin_popcount(samples[at]);
      if (n == 16) continue;
      uint8_t* p = row + static_cast<size_t>(x) * 4;
      for (int k = 0; k < 4; ++k) p[k] = static_cast<uint8_t>((p[k] * n + 8) / 16);
    }
  }
}

namespace {

double Bernstein(int i, double t) {
  const double s = 1 - t;
  switch (i) {
    case 0: return s * s * s;
    case 1: return 3 * t * s * s;
    case 2: return 3 * t * t * s;
    default: return t * t * t;
  }
}

}  // namespace

void PatchesToMesh(const std::vector<TShadePatch>& Patches, TShadeMesh& Mesh) {
  const size_t nv = static_cast<size_t>(std::max(Mesh.NValues, 0));
  if (Patches.empty() || nv == 0) return;
  // Subdivision by device size: about four pixels a step, at most 64 steps
  // a side, and fewer when the whole set would exceed the triangle cap.
  std::vector<int32_t> steps(Patches.size());
  int64_t total = 0;
  for (size_t p = 0; p < Patches.size(); ++p) {
    const TShadePatch& pt = Patches[p];
    const double w = *std::max_element(pt.X, pt.X + 16) - *std::min_element(pt.X, pt.X + 16);
    const double h = *std::max_element(pt.Y, pt.Y + 16) - *std::min_element(pt.Y, pt.Y + 16);
    const double side = std::isfinite(w + h) ? std::max(w, h) : 0;
    steps[p] = static_cast<int32_t>(std::clamp(std::ceil(side / 4), 1.0, 64.0));
    total += 2 * int64_t{steps[p]} * steps[p];
  }
  while (total > kMaxPatchTriangles) {
    total = 0;
    for (int32_t& s : steps) {
      s = std::max(1, s / 2);
      total += 2 * int64_t{s} * s;
    }
    if (std::all_of(steps.begin(), steps.end(), [](int32_t s) { return s == 1; })) break;
  }
  std::vector<double> val(nv);
  for (size_t p = 0; p < Patches.size(); ++p) {
    const TShadePatch& pt = Patches[p];
    if (pt.Corners.size() < 4 * nv) continue;
    const int32_t n = steps[p];
    const int32_t base = static_cast<int32_t>(Mesh.XY.size() / 2);
    for (int32_t i = 0; i <= n; ++i) {
      const double u = double(i) / n;
      for (int32_t j = 0; j <= n; ++j) {
        const double v = double(j) / n;
        double x = 0, y = 0;
        for (int a = 0; a < 4; ++a) {
          const double bu = Bernstein(a, u);
          for (int b = 0; b < 4; ++b) {
            const double k = bu * Bernstein(b, v);
            x += k * pt.X[a * 4 + b];
            y += k * pt.Y[a * 4 + b];
          }
        }
        for (size_t k = 0; k < nv; ++k)
          val[k] = (1 - u) * (1 - v) * pt.Corners[k] + (1 - u) * v * pt.Corners[nv + k] +
                   u * v * pt.Corners[2 * nv + k] + u * (1 - v) * pt.Corners[3 * nv + k];
        Mesh.AddVertex(x, y, val.data());
      }
    }
    // Where a patch folds over itself the point of larger v shows, and of
    // larger u among equal v (ISO 32000-1, 8.7.4.5.7): later triangles paint
    // over earlier ones, so the cells go in rows of rising v, u rising within.
    for (int32_t j = 0; j < n; ++j)
      for (int32_t i = 0; i < n; ++i) {
        const int32_t a = base + i * (n + 1) + j, b = a + 1, c = a + (n + 1), d = c + 1;
        Mesh.Triangles.insert(Mesh.Triangles.end(), {a, b, d, a, d, c});
      }
  }
}

// ---- painting ----

bool PaintRaster(HDC DC, const TShadeRaster& Raster, bool WithPath, const TShadeClips* Clips) {
  if (Raster.Bitmap.Empty()) {
    // Nothing to paint, but a path given for the fill is still used up.
    if (WithPath) DrawOnDC(DC, true, [](cairo_t*) {});
    return false;
  }
  TBitmap& bm = const_cast<TBitmap&>(Raster.Bitmap);
  cairo_surface_t* s = CreateBitmapSurface(bm);
  const bool done = DrawOnDC(DC, WithPath, [&](cairo_t* cr) {
    ApplyClips(cr, Clips);
    cairo_set_source_surface(cr, s, Raster.Left, Raster.Top);
    cairo_paint(cr);
  });
  cairo_surface_destroy(s);
  return done;
}

bool FillPathWithTile(HDC DC, const TBitmap& Tile, const XFORM& T, bool Stencil, TColor StencilColor, bool WithPath,
                      const TShadeClips* Clips) {
  if (Tile.Empty() || Tile.PixelFormat() != pf32bit) {
    if (WithPath) DrawOnDC(DC, true, [](cairo_t*) {});
    return false;
  }
  // cairo takes premultiplied pixels; a straight-alpha tile is converted in a copy.
  TBitmap premultiplied;
  if (Tile.AlphaFormat == afDefined) {
    premultiplied.Assign(Tile);
    PremultiplyAlpha(premultiplied);
  }
  cairo_surface_t* s = CreateBitmapSurface(Tile.AlphaFormat == afDefined ? premultiplied : const_cast<TBitmap&>(Tile));
  cairo_pattern_t* pat = cairo_pattern_create_for_surface(s);
  cairo_pattern_set_extend(pat, CAIRO_EXTEND_REPEAT);
  cairo_matrix_t m;
  cairo_matrix_init(&m, T.eM11, T.eM12, T.eM21, T.eM22, T.eDx, T.eDy);
  // A cell rendered at the scale it is shown at lands on whole pixels, as
  // fills do; only a cell that is really scaled or turned is resampled.
  const bool upright = T.eM12 == 0 && T.eM21 == 0 && std::fabs(std::fabs(T.eM11) - 1) < 0.1 &&
                       std::fabs(std::fabs(T.eM22) - 1) < 0.1;
  if (upright) {
    m.x0 = std::round(m.x0);
    m.y0 = std::round(m.y0);
  }
  cairo_pattern_set_filter(pat, upright ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD);
  bool done = false;
  if (cairo_matrix_invert(&m) == CAIRO_STATUS_SUCCESS) {
    cairo_pattern_set_matrix(pat, &m);
    done = DrawOnDC(DC, WithPath, [&](cairo_t* cr) {
      ApplyClips(cr, Clips);
      if (Stencil) {
        cairo_set_source_rgb(cr, GetRValue(StencilColor) / 255.0, GetGValue(StencilColor) / 255.0,
                             GetBValue(StencilColor) / 255.0);
        cairo_mask(cr, pat);
      } else {
        cairo_set_source(cr, pat);
        cairo_paint(cr);
      }
    });
  } else if (WithPath) {
    DrawOnDC(DC, true, [](cairo_t*) {});
  }
  cairo_pattern_destroy(pat);
  cairo_surface_destroy(s);
  return done;
}

void SetDCBlend(HDC DC, double FillAlpha, double StrokeAlpha, int32_t BlendMode) {
  SetDCCompositing(DC, std::isfinite(FillAlpha) ? FillAlpha : 1, std::isfinite(StrokeAlpha) ? StrokeAlpha : 1,
                   BlendOperator(BlendMode));
}

void SetDCSoftMask(HDC DC, const TBitmap* Mask, int32_t Left, int32_t Top) {
  if (!Mask || Mask->Empty() || Mask->PixelFormat() != pf32bit) {
    SetDCMask(DC, nullptr, 0, 0);
    return;
  }
  const int32_t w = Mask->Width(), h = Mask->Height();
  cairo_surface_t* a8 = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
  if (cairo_surface_status(a8) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(a8);
    SetDCMask(DC, nullptr, 0, 0);
    return;
  }
  cairo_surface_flush(a8);
  uint8_t* data = cairo_image_surface_get_data(a8);
  const int stride = cairo_image_surface_get_stride(a8);
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* s = Mask->ScanLine(y);
    uint8_t* d = data + static_cast<size_t>(y) * stride;
    for (int32_t x = 0; x < w; ++x) d[x] = s[x * 4 + 3];
  }
  cairo_surface_mark_dirty(a8);
  SetDCMask(DC, a8, Left, Top);
  cairo_surface_destroy(a8);
}

}  // namespace plat
