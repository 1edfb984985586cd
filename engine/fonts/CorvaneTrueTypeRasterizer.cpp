#include "engine/fonts/CorvaneTrueTypeRasterizer.h"

#include <charconv>
#include <cmath>
#include <vector>

#include "engine/fonts/CorvaneTTFToVector.h"
#include "engine/fonts/FontLimits.h"

namespace engine {

namespace {

struct OutlinePoint {
  double x, y;
  bool on;
};
using Contours = std::vector<std::vector<OutlinePoint>>;

struct CollectBudget {
  int32_t components = kMaxCompositeComponents;
  int64_t points = kMaxGlyphOutlinePoints;
};


// The point with flattened index Index of a glyph's contours; nullptr when
// there is none.
OutlinePoint* PointAt(Contours& c, int32_t Index) {
  if (Index < 0) return nullptr;
  size_t i = static_cast<size_t>(Index);
  for (auto& contour : c) {
    if (i < contour.size()) return &contour[i];
    i -= contour.size();
  }
  return nullptr;
}

// The contours of a glyph in its own font units, components placed and
// transformed, nested composites followed to a bounded depth.
void CollectGlyph(const TPDFTrueTypeParser& parser, int32_t glyphIndex, int32_t depth, CollectBudget& budget,
                  Contours& out) {
  const TPDFTTglyfTable& g = parser.Glyph(glyphIndex);
  if (g.NumberOfContours > 0) {
    if (budget.points < static_cast<int64_t>(g.Points.size())) return;
    budget.points -= static_cast<int64_t>(g.Points.size());
    size_t first = 0;
    for (uint16_t end : g.EndPoints) {
      std::vector<OutlinePoint> contour;
      for (size_t k = first; k <= end && k < g.Points.size(); ++k)
        contour.push_back({static_cast<double>(g.Points[k].X), static_cast<double>(g.Points[k].Y),
                           (g.PointFlags[k] & 1) != 0});
      first = static_cast<size_t>(end) + 1;
      out.push_back(std::move(contour));
    }
    return;
  }
  if (depth >= kMaxCompositeDepth) return;
  for (const TPDFTTComponent& c : g.Components) {
    if (--budget.components < 0) return;
    Contours part;
    CollectGlyph(parser, c.GlyphIndex, depth + 1, budget, part);
    double a = 1, b = 0, cc = 0, d = 1;
    if (c.Flags & kWeHaveATwoByTwo) {
      a = c.XScale;
      b = c.Scale01;
      cc = c.Scale10;
      d = c.YScale;
    } else if (c.Flags & (kWeHaveAScale | kWeHaveAnXAndYScale)) {
      a = c.XScale;
      d = c.YScale;
    }
    for (auto& contour : part)
      for (auto& p : contour) {
        const double x = p.x, y = p.y;
        p.x = a * x + cc * y;
        p.y = b * x + d * y;
      }
    double dx = 0, dy = 0;
    if (c.Flags & kArgsAreXYValues) {
      dx = c.Arg1;
      dy = c.Arg2;
    } else {
      // Point matching: the component's point Arg2 lands on point Arg1 of
      // what the composite holds so far.
      const OutlinePoint* parent = PointAt(out, c.Arg1);
      const OutlinePoint* child = PointAt(part, c.Arg2);
      if (parent && child) {
        dx = parent->x - child->x;
        dy = parent->y - child->y;
      }
    }
    for (auto& contour : part) {
      for (auto& p : contour) {
        p.x += dx;
        p.y += dy;
      }
      out.push_back(std::move(contour));
    }
  }
}

// One contour as path commands. It starts at its first point when that is
// on the curve, else at the last point when that is, else midway between
// the last and the first; off-curve runs get their implied on-curve
// midpoints, and the contour is closed back to its start.
void AddContour(const std::vector<OutlinePoint>& pts, const TPDFMatrix& m, TPDFGenericShape& shape) {
  if (pts.empty()) return;
  auto map = [&m](double x, double y) { return TransformPoint(m, TPDFPoint{x, y}); };
  const size_t n = pts.size();
  size_t from = 0, to = n;  // points walked after the start
  OutlinePoint start;
  if (pts[0].on) {
    start = pts[0];
    from = 1;
  } else if (pts[n - 1].on) {
    start = pts[n - 1];
    to = n - 1;
  } else {
    start = {(pts[n - 1].x + pts[0].x) / 2, (pts[n - 1].y + pts[0].y) / 2, true};
  }
  const TPDFPoint s = map(start.x, start.y);
  shape.MoveTo(s.x, s.y);
  bool pending = false;
  OutlinePoint control{};
  for (size_t k = from; k < to; ++k) {
    const OutlinePoint& p = pts[k];
    if (p.on) {
      const TPDFPoint e = map(p.x, p.y);
      if (pending) {
        const TPDFPoint c = map(control.x, control.y);
        shape.QuadCurveTo(c.x, c.y, e.x, e.y);
      } else {
        shape.LineTo(e.x, e.y);
      }
      pending = false;
    } else {
      if (pending) {
        const TPDFPoint c = map(control.x, control.y);
        const TPDFPoint mid = map((control.x + p.x) / 2, (control.y + p.y) / 2);
        shape.QuadCurveTo(c.x, c.y, mid.x, mid.y);
      }
      control = p;
      pending = true;
    }
  }
  if (pending) {
    const TPDFPoint c = map(control.x, control.y);
    shape.QuadCurveTo(c.x, c.y, s.x, s.y);
  }
  shape.ClosePath();
}

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// A whole decimal or hexadecimal number; false for anything else.
bool ParseNumber(std::string_view text, int base, uint32_t& value) {
  if (text.empty()) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

void AddTrueTypeGlyph(const TPDFTrueTypeParser& Parser, int32_t GlyphIndex, const TPDFMatrix& Matrix,
                      TPDFGenericShape& Shape) {
  Contours contours;
  CollectBudget budget;
  CollectGlyph(Parser, GlyphIndex, 0, budget, contours);
  for (const auto& contour : contours) AddContour(contour, Matrix, Shape);
}

bool TPDFTrueTypeRasterizer2::DrawGlyph(TPDFGenericCanvas& Canvas, const TPDFMatrix& Matrix, double X, double Y,
                                        const std::string& GlyphName) {
  if (!Parser.HasGlyphs()) return false;
  auto it = ShapeCache.find(GlyphName);
  if (it == ShapeCache.end()) {
    auto shape = std::make_unique<TPDFGenericShape>();
    const double s = 1000.0 / Parser.UnitsPerEm;
    AddTrueTypeGlyph(Parser, GlyphIndexOfKey(GlyphName), TPDFMatrix{s, 0, 0, s, 0, 0}, *shape);
    it = ShapeCache.emplace(GlyphName, std::move(shape)).first;
  }
  TPDFGenericCanvas::DrawShape(Canvas, *it->second, GlyphPlacementMatrix(Matrix, X, Y));
  return true;
}

TSystemFontStatus TPDFTrueTypeRasterizer2::LoadSystemFontData() {
  TSystemFontStatus status = TSystemFontStatus::Loaded;
  uint32_t collection = plat::GetFontData(font_, plat::kFontTableTtcf, 0, nullptr, 0);
  uint32_t size = plat::GetFontData(font_, 0, 0, nullptr, 0);
  std::string bytes;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (size > kMaxSystemFontBytes) {
      // Too large, or no font at all (the error value): the default family.
      font_.Name = "Arial";
      status = TSystemFontStatus::Substituted;
      size = plat::GetFontData(font_, 0, 0, nullptr, 0);
      collection = 0;
    }
    if (size == 0 || size > kMaxSystemFontBytes) break;
    bytes.resize(size);
    if (plat::GetFontData(font_, 0, 0, bytes.data(), size) == size) break;
    // The bytes could not be read: try the default family once.
    bytes.clear();
    size = plat::GDI_ERROR;
  }
  if (bytes.empty()) status = TSystemFontStatus::Unavailable;
  Parser.TableOffsetBase =
      collection != 0 && collection != plat::GDI_ERROR && collection >= bytes.size() && !bytes.empty()
          ? collection - static_cast<uint32_t>(bytes.size())
          : 0;
  Parser.LoadFromString(bytes);
  HasCFF = Parser.FindTable("CFF ") >= 0 && !bytes.empty();
  FontData = HasCFF ? std::move(bytes) : std::string();
  return status;
}

void TPDFTrueTypeRasterizer2::WidthsFromGlyphNames(const std::array<std::string, 256>& Names,
                                                   std::array<int32_t, 256>& Widths) const {
  for (size_t c = 0; c < 256; ++c) {
    const int32_t g = Parser.GlyphIndexOfName(Names[c]);
    if (g >= 0) Widths[c] = Parser.AdvanceWidth(g);
  }
}

bool TPDFSimpleTrueTypeRasterizer::DrawGlyph(TPDFGenericCanvas& Canvas, const TPDFMatrix& Matrix, double X,
                                             double Y, const std::string& GlyphName) {
  uint32_t code = 0;
  if (!(StartsWith(GlyphName, "CID:") || StartsWith(GlyphName, "GID:")) ||
      !ParseNumber(std::string_view(GlyphName).substr(4), 10, code) || code == 0 || code > 0xFFFF)
    return false;
  const TPDFMatrix m = GlyphPlacementMatrix(Matrix, X, Y);
  TTTFToVectorConverter converter;
  plat::TFont font = font_;
  // One em of 1000 pixels on the screen: glyph space units.
  font.Size = static_cast<int32_t>(std::nearbyint(72000.0 / plat::kScreenPixelsPerInch));
  // A character the chosen family lacks (the Latin letters of a font made
  // for CJK text only) is drawn from the family the system draws it with,
  // rather than as the family's missing-glyph box.
  if (!plat::FontHasCharacter(font, code))
    if (std::string other = plat::FamilyForCharacter(font, code); !other.empty()) font.Name = std::move(other);
  converter.SetFont(font);
  converter.ConvertGlyph(static_cast<char16_t>(code));
  const TFontCurveCollection& o = converter.Outline;
  auto map = [&m](const TFontPoint& p) { return TransformPoint(m, TPDFPoint{p.x, p.y}); };
  for (size_t i = 0; i < o.ContourStarts.size(); ++i) {
    const TPDFPoint s = map(o.ContourStarts[i]);
    Canvas.MoveTo(s.x, s.y);
    for (const auto& item : o.ContourItems[i]) {
      if (const auto* line = dynamic_cast<const TFontLine*>(item.get())) {
        const TPDFPoint p = map(line->ToPoint);
        Canvas.LineTo(p.x, p.y);
      } else if (const auto* spline = dynamic_cast<const TFontSpline*>(item.get())) {
        const TPDFPoint a = map(spline->ControlA), b = map(spline->ControlB), p = map(spline->ToPoint);
        Canvas.CurveTo(a.x, a.y, b.x, b.y, p.x, p.y);
      }
    }
    Canvas.ClosePath();
  }
  return true;
}

}  // namespace engine
