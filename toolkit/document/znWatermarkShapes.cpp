// The shape drawers of the document component: lines, curves, rectangles,
// circles, ellipses and regular polygons, each drawn into a new overlay
// stream of the page.
#include <cmath>

#include "PDDocument.h"
#include "PDPage.h"
#include "znCstPDFDoc.h"

namespace toolkit {

namespace {

// Distance of a quarter arc's control points from its end points, as a
// fraction of the radius: 4/3 (sqrt(2) - 1).
constexpr double kArcControl = 0.5522847498;

// Sides beyond this draw a polygon no viewer can tell from a circle; the cap
// keeps a template with a huge count from writing megabytes of path.
constexpr int32_t kMaxPolygonSides = 1000;

bool HasColor(uint32_t Color) { return Color != kWatermarkColorNone; }

void SetStroke(TznPDPage* Page, uint32_t Color) {
  Page->SetStrokeColor(Color & 0xFF, (Color >> 8) & 0xFF, (Color >> 16) & 0xFF);
}
void SetFill(TznPDPage* Page, uint32_t Color) {
  Page->SetFillColor(Color & 0xFF, (Color >> 8) & 0xFF, (Color >> 16) & 0xFF);
}

// An ellipse of centre (Cx, Cy) and radii Rx, Ry as four quarter arcs,
// starting at its top (Y grows downwards here).
void EllipsePath(TznPDPage* Page, double Cx, double Cy, double Rx, double Ry) {
  const double kx = kArcControl * Rx, ky = kArcControl * Ry;
  Page->MoveTo(Cx, Cy + Ry);
  Page->CurveTo(Cx + kx, Cy + Ry, Cx + Rx, Cy + ky, Cx + Rx, Cy);
  Page->CurveTo(Cx + Rx, Cy - ky, Cx + kx, Cy - Ry, Cx, Cy - Ry);
  Page->CurveTo(Cx - kx, Cy - Ry, Cx - Rx, Cy - ky, Cx - Rx, Cy);
  Page->CurveTo(Cx - Rx, Cy + ky, Cx - kx, Cy + Ry, Cx, Cy + Ry);
}

}  // namespace

TznPDPage* TznCustomPDFDocument::BeginShape(int32_t PageNo) {
  if (!Root) return nullptr;
  TznPDPage* page = Root->GetPage(PageNo);
  if (!page) return nullptr;
  page->BeginWatermark(true);
  Root->MarkChanged();
  return page;
}

// Graphics state goes before the path: between a path's construction and
// its painting only path operators may stand (ISO 32000-1, 8.2), and
// strict readers drop state set there, or the path itself.
void TznCustomPDFDocument::SetClosedShapeState(TznPDPage* Page, const TznClosedShapeWatermark& Template) {
  Page->SetLineWidth(Template.LineWidth);
  Page->SetTransparency(Template.LineOpacity, Template.FillOpacity);
  if (HasColor(Template.LineColor)) SetStroke(Page, Template.LineColor);
  if (HasColor(Template.FillColor)) SetFill(Page, Template.FillColor);
  Page->SetEvenOddRule(true);
}

void TznCustomPDFDocument::PaintClosedShape(TznPDPage* Page, const TznClosedShapeWatermark& Template) {
  const bool line = HasColor(Template.LineColor), fill = HasColor(Template.FillColor);
  if (line && fill) Page->FillStroke();
  else if (fill) Page->Fill();
  else Page->Stroke();
}

void TznCustomPDFDocument::DrawLineWatermark(TznLineWatermarkTemplate* Template, int32_t PageNo) {
  TznPDPage* page = BeginShape(PageNo);
  // A line without a colour shows nothing: no path is written for it.
  if (!page || !HasColor(Template->LineColor)) return;
  const auto U = [this](double V) { return UnitToPoints(MeasurementUnit, V); };
  SetStroke(page, Template->LineColor);
  page->SetTransparency(Template->LineOpacity, 100);
  page->SetLineWidth(Template->LineWidth);
  page->MoveTo(U(Template->StartPoint.X), U(Template->StartPoint.Y));
  page->LineTo(U(Template->EndPoint.X), U(Template->EndPoint.Y));
  page->Stroke();
}

void TznCustomPDFDocument::DrawCurveWatermark(TznCurveWaterMarkTemplate* Template, int32_t PageNo) {
  TznPDPage* page = BeginShape(PageNo);
  if (!page || !HasColor(Template->LineColor)) return;
  const auto U = [this](double V) { return UnitToPoints(MeasurementUnit, V); };
  const auto unset = [](const TznWatermarkPoint& P) { return P.X == 0 && P.Y == 0; };
  TznWatermarkPoint c1 = Template->Control1, c2 = Template->Control2;
  if (!unset(c1) && unset(c2)) c2 = Template->EndPoint;
  if (unset(c1)) c1 = Template->StartPoint;
  SetStroke(page, Template->LineColor);
  page->SetTransparency(Template->LineOpacity, 100);
  page->SetLineWidth(Template->LineWidth);
  page->MoveTo(U(Template->StartPoint.X), U(Template->StartPoint.Y));
  page->CurveTo(U(c1.X), U(c1.Y), U(c2.X), U(c2.Y), U(Template->EndPoint.X), U(Template->EndPoint.Y));
  page->Stroke();
}

void TznCustomPDFDocument::DrawRectangleWatermark(TznRectangleWatermarkTemplate* Template, int32_t PageNo) {
  TznPDPage* page = BeginShape(PageNo);
  if (!page || (!HasColor(Template->LineColor) && !HasColor(Template->FillColor))) return;
  const auto U = [this](double V) { return UnitToPoints(MeasurementUnit, V); };
  // Painted as the other closed shapes are, so that a colour set to none is
  // neither filled nor stroked.
  SetClosedShapeState(page, *Template);
  page->Rectangle(U(Template->Corner1.X), U(Template->Corner1.Y), U(Template->Corner2.X), U(Template->Corner2.Y));
  PaintClosedShape(page, *Template);
}

void TznCustomPDFDocument::DrawCircleWatermark(TznCircleWaterMarkTemplate* Template, int32_t PageNo) {
  TznPDPage* page = BeginShape(PageNo);
  if (!page || (!HasColor(Template->LineColor) && !HasColor(Template->FillColor))) return;
  const auto U = [this](double V) { return UnitToPoints(MeasurementUnit, V); };
  const double r = U(Template->Radius);
  SetClosedShapeState(page, *Template);
  EllipsePath(page, U(Template->Center.X), U(Template->Center.Y), r, r);
  PaintClosedShape(page, *Template);
}

void TznCustomPDFDocument::DrawEllipseWatermark(TznEllipseWaterMarkTemplate* Template, int32_t PageNo) {
  TznPDPage* page = BeginShape(PageNo);
  if (!page || (!HasColor(Template->LineColor) && !HasColor(Template->FillColor))) return;
  const auto U = [this](double V) { return UnitToPoints(MeasurementUnit, V); };
  SetClosedShapeState(page, *Template);
  EllipsePath(page, U(Template->Center.X), U(Template->Center.Y), U(Template->RadiusX), U(Template->RadiusY));
  PaintClosedShape(page, *Template);
}

void TznCustomPDFDocument::DrawPolygonWatermark(TznPolygonWatermark* Template, int32_t PageNo) {
  TznPDPage* page = BeginShape(PageNo);
  if (!page || (!HasColor(Template->LineColor) && !HasColor(Template->FillColor))) return;
  // Fewer than three sides enclose nothing.
  const int32_t sides = Template->Sides;
  if (sides < 3 || sides > kMaxPolygonSides) return;
  const auto U = [this](double V) { return UnitToPoints(MeasurementUnit, V); };
  const double cx = U(Template->Center.X), cy = U(Template->Center.Y);
  // The circumradius of a regular polygon of the given side length.
  const double R = U(Template->SideLength) / 2 * Cosecant(M_PI / sides);
  auto vertex = [&](int32_t i, double& X, double& Y) {
    const double a = 2 * M_PI * i / sides + M_PI / 2;
    X = cx + R * std::cos(a);
    Y = cy - R * std::sin(a);
  };
  double x = 0, y = 0;
  vertex(0, x, y);
  SetClosedShapeState(page, *Template);
  page->MoveTo(x, y);
  for (int32_t i = 1; i < sides; ++i) {
    double vx = 0, vy = 0;
    vertex(i, vx, vy);
    page->LineTo(vx, vy);
  }
  page->LineTo(x, y);
  PaintClosedShape(page, *Template);
}

}  // namespace toolkit
