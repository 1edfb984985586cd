/*
 * Converts a platform glyph outline into contours of line and cubic items. ConvertGlyph fetches
 * the outline for GlyphFont and hands it to AddGlyphOutline, which opens one contour per source
 * contour and walks its records with a running current point. New contours are appended to what
 * the collection already holds, so glyphs converted one after another share one Outline.
 */
#include "engine/fonts/CorvaneTTFToVector.h"

namespace engine {

// Both vectors grow together, so index i names the same contour in each.
void TFontCurveCollection::NewContour(double x, double y) {
  ContourStarts.push_back({x, y});
  ContourItems.emplace_back();
}

void TFontCurveCollection::AddLine(double x, double y) {
  if (ContourItems.empty()) return;
  auto line = std::make_unique<TFontLine>();
  line->ToPoint = {x, y};
  ContourItems.back().push_back(std::move(line));
}

void TFontCurveCollection::AddSpline(double ax, double ay, double bx, double by, double tx, double ty) {
  if (ContourItems.empty()) return;
  auto spline = std::make_unique<TFontSpline>();
  spline->ControlA = {ax, ay};
  spline->ControlB = {bx, by};
  spline->ToPoint = {tx, ty};
  ContourItems.back().push_back(std::move(spline));
}

TTTFToVectorConverter::TTTFToVectorConverter() {
  GlyphFont.Name = "Arial";
  GlyphFont.Size = 28;
}

void TTTFToVectorConverter::SetFont(const plat::TFont& Font) { GlyphFont.Assign(Font); }

void TTTFToVectorConverter::ConvertGlyph(char16_t Ch) {
  plat::TGlyphOutline glyph;
  // On failure AdvanceX keeps the value of the glyph converted before.
  if (!plat::GetGlyphOutline(GlyphFont, Ch, glyph)) return;
  AdvanceX = glyph.CellIncX;
  AddGlyphOutline(glyph, Outline);
}

void AddGlyphOutline(const plat::TGlyphOutline& Glyph, TFontCurveCollection& Outline) {
  for (const auto& contour : Glyph.Contours) {
    Outline.NewContour(contour.Start.X, contour.Start.Y);
    plat::TOutlinePoint current = contour.Start;
    for (const auto& record : contour.Records) {
      const auto& p = record.Points;
      switch (record.Type) {
        case plat::TT_PRIM_LINE:
          for (const auto& point : p) {
            Outline.AddLine(point.X, point.Y);
            // The next record starts where this one ended; a quadratic record after a line needs
            // this point as its S.
            current = point;
          }
          break;
        case plat::TT_PRIM_QSPLINE: {
          // Control points p0 .. p(k-2), on-curve end p(k-1); between two
          // controls the curve passes through their midpoint. Each piece
          // from S with control Q to E is the cubic with controls
          // (2Q + S) / 3 and (2Q + E) / 3.
          if (p.size() < 2) break;
          // Makes k - 1 cubics from k points. From (0,0) with points (3,3) and (6,0), the single
          // piece gets controls (2,2) and (4,2) and ends at (6,0).
          for (size_t j = 0; j + 1 < p.size(); ++j) {
            const plat::TOutlinePoint q = p[j];
            const plat::TOutlinePoint e =
                j + 2 < p.size() ? plat::TOutlinePoint{(p[j].X + p[j + 1].X) / 2, (p[j].Y + p[j + 1].Y) / 2} : p[j + 1];
            Outline.AddSpline((2 * q.X + current.X) / 3, (2 * q.Y + current.Y) / 3, (2 * q.X + e.X) / 3,
                              (2 * q.Y + e.Y) / 3, e.X, e.Y);
            current = e;
          }
          break;
        }
        case plat::TT_PRIM_CSPLINE:
          // Cubic outlines pass through unchanged.
          for (size_t j = 0; j + 2 < p.size(); j += 3) {
            Outline.AddSpline(p[j].X, p[j].Y, p[j + 1].X, p[j + 1].Y, p[j + 2].X, p[j + 2].Y);
            current = p[j + 2];
          }
          break;
        default:
          break;
      }
    }
  }
}

}  // namespace engine
