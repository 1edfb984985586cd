#include "engine/render/CorvanePicasso.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "engine/core/CorvaneNumbers.h"
#include "engine/render/CorvaneGDIPlus.h"

namespace engine {

namespace render {

int32_t RoundInt(double Value) {
  if (!(Value == Value)) return 0;
  if (Value >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (Value <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(std::nearbyint(Value));
}

}  // namespace render

using render::RoundInt;

void QuadToCubic(double X0, double Y0, double CX, double CY, double X, double Y, double& C1X, double& C1Y,
                 double& C2X, double& C2Y) {
  C1X = X0 + (CX - X0) * 2 / 3;
  C1Y = Y0 + (CY - Y0) * 2 / 3;
  C2X = CX + (X - CX) / 3;
  C2Y = CY + (Y - CY) / 3;
}

namespace {

// Device coordinates within which a placed picture goes to the device
// context as it is; past them it would not fit the context's integers.
constexpr double kPlacementReach = 1 << 23;

bool WithinReach(double X, double Y, double W, double H) {
  for (double v : {X, Y, X + W, Y + H})
    if (!(std::fabs(v) <= kPlacementReach)) return false;
  return true;
}

}  // namespace

bool PlacedPart(const plat::TBitmap& Pixels, double X, double Y, double W, double H, int32_t TargetWidth,
                int32_t TargetHeight, plat::TBitmap& Part, plat::TRect& Where) {
  const int32_t sw = Pixels.Width(), sh = Pixels.Height();
  if (sw <= 0 || sh <= 0 || !std::isfinite(X) || !std::isfinite(Y) || !std::isfinite(W) || !std::isfinite(H) ||
      W == 0 || H == 0)
    return false;
  // The target pixels the rectangle covers, worked out in doubles.
  const double x0 = std::max(0.0, std::floor(std::min(X, X + W)));
  const double x1 = std::min<double>(TargetWidth, std::ceil(std::max(X, X + W)));
  const double y0 = std::max(0.0, std::floor(std::min(Y, Y + H)));
  const double y1 = std::min<double>(TargetHeight, std::ceil(std::max(Y, Y + H)));
  if (!(x1 > x0) || !(y1 > y0)) return false;
  Where = plat::Rect(static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(x1),
                     static_cast<int32_t>(y1));
  const int32_t w = Where.Width(), h = Where.Height();
  const bool wide = Pixels.PixelFormat() == plat::pf32bit;
  plat::TBitmap converted;
  const plat::TBitmap* src = &Pixels;
  if (!wide && Pixels.PixelFormat() != plat::pf24bit) {
    converted.Assign(Pixels);
    converted.SetPixelFormat(plat::pf24bit);
    src = &converted;
  }
  const int32_t bpp = wide ? 4 : 3;
  // Each target pixel takes the picture's pixel under its centre.
  auto index = [](double Pos, double Start, double Size, int32_t Count) {
    const double u = std::floor((Pos + 0.5 - Start) / Size * Count);
    return static_cast<int32_t>(std::clamp(u, 0.0, static_cast<double>(Count - 1)));
  };
  std::vector<int32_t> cols(static_cast<size_t>(w));
  for (int32_t x = 0; x < w; ++x) cols[static_cast<size_t>(x)] = index(x0 + x, X, W, sw);
  Part.SetPixelFormat(wide ? plat::pf32bit : plat::pf24bit);
  Part.AlphaFormat = Pixels.AlphaFormat;
  Part.SetSize(w, h);
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* row = src->ScanLine(index(y0 + y, Y, H, sh));
    uint8_t* d = Part.ScanLine(y);
    for (int32_t x = 0; x < w; ++x, d += bpp)
      std::memcpy(d, row + static_cast<size_t>(cols[static_cast<size_t>(x)]) * bpp, bpp);
  }
  return true;
}

TPDFPicasso::TPDFPicasso() = default;
TPDFPicasso::~TPDFPicasso() {
  StopGDIPlus();
  StopCairo();
}

// ---- output selection ----

void TPDFPicasso::SetGDICanvas(plat::TCanvas* ACanvas) {
  Canvas = ACanvas;
  Mode = pmGDI;
}


// ---- mode 3: the canvas script ----

namespace {

std::string HTMLNumber(double Value) { return FloatToPDFNumber(Value, 3); }

// "#RRGGBB" digits of a TColor ($00BBGGRR).
std::string HTMLColor(plat::TColor Color) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02X%02X%02X", static_cast<unsigned>(Color & 0xFF),
                static_cast<unsigned>((Color >> 8) & 0xFF), static_cast<unsigned>((Color >> 16) & 0xFF));
  return buf;
}

}  // namespace

bool TPDFPicasso::BeginHTMLCanvas(plat::TStream* Stream) {
  HTMLStream = Stream;
  Mode = pmHTML;
  WriteScript(
      "<!DOCTYPE html><html><head><script type=\"text/javascript\">\r\n"
      "function CorvaneLibraryDraw() {\r\n"
      "  var canvas = document.getElementById(\"VRXCanvas\");\r\n"
      "  if (canvas.getContext) {\r\n"
      "    var ctx = canvas.getContext(\"2d\");\r\n");
  HTMLGlyphs_ = THTMLGlyphs(*this);
  HTMLGlyphPath_ = false;
  return true;
}

void TPDFPicasso::EndHTMLCanvas(int32_t Width, int32_t Height) {
  WriteScript("  }\r\n}\r\n</script>\r\n</head><body onload=\"CorvaneLibraryDraw()\">\r\n"
              "<canvas id=\"VRXCanvas\" width=\"" + std::to_string(Width) + "\" height=\"" +
              std::to_string(Height) + "\"></canvas>\r\n</body></html>");
}

void TPDFPicasso::WriteScript(const std::string& Text) {
  if (HTMLStream && !Text.empty()) HTMLStream->WriteBuffer(Text);
}

// A glyph's outline as a path object of path-data text in glyph space,
// written before its first use.
void TPDFPicasso::THTMLGlyphs::DefineGlyph(uint32_t Number, const TPDFGenericShape& Outline) {
  if (Number >= defined_.size()) defined_.resize(static_cast<size_t>(Number) + 1, 0);
  std::string d;
  auto point = [&](double X, double Y) {
    d += HTMLNumber(X);
    d += ' ';
    d += HTMLNumber(Y);
  };
  bool begun = false;  // a segment before the first move is left out
  for (int32_t i = 0; i < Outline.Count; ++i) {
    const TPDFShapeCommand& k = Outline.Commands[static_cast<size_t>(i)];
    switch (k.Kind) {
      case scMoveTo: d += 'M', point(k.X1, k.Y1), begun = true; break;
      case scLineTo:
        if (begun) d += 'L', point(k.X1, k.Y1);
        break;
      case scCurveTo:
        if (begun) d += 'C', point(k.X1, k.Y1), d += ' ', point(k.X2, k.Y2), d += ' ', point(k.X3, k.Y3);
        break;
      case scQuadCurveTo:
        if (begun) d += 'Q', point(k.X1, k.Y1), d += ' ', point(k.X2, k.Y2);
        break;
      case scClosePath:
        if (begun) d += 'Z';
        break;
      default: break;
    }
  }
  if (!begun) {
    defined_[Number] = 2;
    return;
  }
  defined_[Number] = 1;
  if (!helper_) {
    // P: the path object text is built in; L sets the scale and turn of
    // the glyphs that follow, G adds a glyph at an offset to P.
    c_->WriteScript(
        "var P, A = 1, B = 0, C = 0, D = 1, L = function(a, b, c, d) { A = a; B = b; C = c; D = d; }, "
        "G = function(g, e, f) { P.addPath(g, {a: A, b: B, c: C, d: D, e: e, f: f}); };");
    helper_ = true;
  }
  c_->WriteScript("var g" + std::to_string(Number) + " = new Path2D(\"" + d + "\");");
}

void TPDFPicasso::THTMLGlyphs::PlaceGlyph(uint32_t Number, const TPDFMatrix& M) {
  if (Number >= defined_.size() || defined_[Number] != 1) return;
  if (!c_->HTMLGlyphPath_) {
    // Text begins a path of its own: its glyphs go to a new path object,
    // which the paint that ends the path fills or strokes.
    c_->WriteScript("P = new Path2D();");
    c_->HTMLGlyphPath_ = true;
  }
  // The matrix's scale and turn with more places than the pixels: glyph
  // space is a thousand units to the em.
  std::string linear = FloatToPDFNumber(M.a, 7) + "," + FloatToPDFNumber(M.b, 7) + "," + FloatToPDFNumber(M.c, 7) +
                       "," + FloatToPDFNumber(M.d, 7);
  if (linear != linear_) {
    c_->WriteScript("L(" + linear + ");");
    linear_ = std::move(linear);
  }
  c_->WriteScript("G(g" + std::to_string(Number) + "," + HTMLNumber(M.e) + "," + HTMLNumber(M.f) + ");");
}

void TPDFPicasso::HTMLPaint(bool DoFill, bool DoStroke) {
  // Glyphs placed since the path began are in the path object P.
  const bool glyphs = HTMLGlyphPath_;
  if (DoFill) {
    // The nonzero rule is the script's default; even-odd must be asked for.
    WriteScript("ctx.fillStyle = \"#" + HTMLColor(FillColor) + "\";" +
                (FillRule == 2 ? (glyphs ? "ctx.fill(P, \"evenodd\");" : "ctx.fill(\"evenodd\");")
                               : (glyphs ? "ctx.fill(P);" : "ctx.fill();")));
  }
  if (!DoStroke) return;
  const std::string stroke =
      "ctx.strokeStyle = \"#" + HTMLColor(StrokeColor) + (glyphs ? "\";ctx.stroke(P);" : "\";ctx.stroke();");
  if (StrokeTransformed) {
    // The pen's width in the space of its matrix, for this stroke alone:
    // the script's path stays where it was built. A path object is read
    // in the matrix it is stroked under, so glyphs go through its inverse.
    std::string glyphPath;
    const TPDFMatrix& m = StrokeMatrix;
    const double det = m.a * m.d - m.b * m.c;
    if (glyphs && det != 0 && std::isfinite(det))
      glyphPath = "var Q = new Path2D();Q.addPath(P, {a: " + FloatToPDFNumber(m.d / det, 7) +
                  ", b: " + FloatToPDFNumber(-m.b / det, 7) + ", c: " + FloatToPDFNumber(-m.c / det, 7) +
                  ", d: " + FloatToPDFNumber(m.a / det, 7) + ", e: 0, f: 0});";
    WriteScript("ctx.save();ctx.transform(" + HTMLNumber(StrokeMatrix.a) + "," + HTMLNumber(StrokeMatrix.b) + "," +
                HTMLNumber(StrokeMatrix.c) + "," + HTMLNumber(StrokeMatrix.d) + ",0,0);ctx.lineWidth = " +
                HTMLNumber(LineWidth) + ";" +
                (glyphPath.empty() ? stroke
                                   : glyphPath + "ctx.strokeStyle = \"#" + HTMLColor(StrokeColor) + "\";ctx.stroke(Q);") +
                "ctx.restore();");
    return;
  }
  // The script's line width (1 at first) changes only when a stroke needs
  // another; a line thinner than a pixel is drawn a pixel wide.
  const double width = LineWidth > 1 ? LineWidth : 1.0;
  if (HTMLNumber(width) != HTMLNumber(HTMLLineWidth_)) {
    HTMLLineWidth_ = width;
    WriteScript("ctx.lineWidth = " + HTMLNumber(width) + ";");
  }
  WriteScript(stroke);
}

// ---- paint state ----

void TPDFPicasso::SetFillColor(plat::TColor Color) {
  FillColor = Color;
  FillPattern = nullptr;
}
void TPDFPicasso::SetFillOpacity(double Value) { FillOpacity = Value; }
void TPDFPicasso::SetFillPattern(TVRXPattern* Pattern) { FillPattern = Pattern; }
void TPDFPicasso::SetStrokeColor(plat::TColor Color) {
  StrokeColor = Color;
  StrokePattern = nullptr;
}
void TPDFPicasso::SetStrokeOpacity(double Value) { StrokeOpacity = Value; }
void TPDFPicasso::SetStrokePattern(TVRXPattern* Pattern) { StrokePattern = Pattern; }
void TPDFPicasso::SetLineWidth(double Value) { LineWidth = Value; }
void TPDFPicasso::SetStrokeMatrix(const TPDFMatrix* Matrix) {
  StrokeTransformed = Matrix != nullptr;
  StrokeMatrix = Matrix ? TPDFMatrix{Matrix->a, Matrix->b, Matrix->c, Matrix->d, 0, 0} : TPDFMatrix();
}
void TPDFPicasso::SetLineCap(int32_t Value) { LineCap = Value; }
void TPDFPicasso::SetLineJoin(int32_t Value) { LineJoin = Value; }
void TPDFPicasso::SetMiterLimit(double Value) { MiterLimit = Value; }
void TPDFPicasso::SetDash(const std::vector<float>& Dashes, double Phase) {
  DashArray = Dashes;
  DashPhase = Phase;
}
void TPDFPicasso::SetBlendMode(uint8_t Value) { BlendMode = Value; }
void TPDFPicasso::SetMatrix(const TPDFMatrix& AMatrix) { Matrix = AMatrix; }
void TPDFPicasso::SetFillRule(uint8_t Rule) {
  FillRule = Rule;
  if (Mode == pmCairo) CairoSetFillRule(Rule);
  if (Mode == pmGDIPlus) GPSetFillRule(Rule);
}

// ---- path building ----

void TPDFPicasso::BeginPath() {
  if (Mode == pmHTML) WriteScript("ctx.beginPath();");
  HTMLGlyphPath_ = false;
  if (Mode == pmCairo) CairoBeginPath();
  PathRec_.Ops.clear();
  PathRec_.Points.clear();
  PathBoxSet_ = false;
  if (Mode == pmGDIPlus) GPBeginPath();
  if (Mode == pmGDI && Canvas) {
    plat::BeginPath(Canvas->Handle());
    PathBegun_ = true;
  }
}

void TPDFPicasso::MoveTo(double X, double Y) {
  CurrentX = X;
  CurrentY = Y;
  RecordPathOp('m', {X, Y});
  if (Mode == pmHTML) WriteScript(HTMLPathName() + std::string("moveTo(") + HTMLNumber(X) + "," + HTMLNumber(Y) + ");");
  if (Mode == pmCairo) CairoPath([&](cairo_t* cr) { CairoEntryPoints->cairo_move_to(cr, X, Y); });
  if (Mode == pmGDIPlus) GPStartFigure();
  if (Mode == pmGDI && Canvas) plat::MoveToEx(Canvas->Handle(), RoundInt(X), RoundInt(Y), nullptr);
}

void TPDFPicasso::LineTo(double X, double Y) {
  RecordPathOp('l', {X, Y});
  if (Mode == pmHTML) WriteScript(HTMLPathName() + std::string("lineTo(") + HTMLNumber(X) + "," + HTMLNumber(Y) + ");");
  if (Mode == pmCairo) CairoPath([&](cairo_t* cr) { CairoEntryPoints->cairo_line_to(cr, X, Y); });
  if (Mode == pmGDIPlus) GPAddLine(X, Y);
  if (Mode == pmGDI && Canvas) plat::LineTo(Canvas->Handle(), RoundInt(X), RoundInt(Y));
  CurrentX = X;
  CurrentY = Y;
}

void TPDFPicasso::CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3) {
  RecordPathOp('c', {X1, Y1, X2, Y2, X3, Y3});
  if (Mode == pmHTML)
    WriteScript(HTMLPathName() + std::string("bezierCurveTo(") + HTMLNumber(X1) + "," + HTMLNumber(Y1) + "," + HTMLNumber(X2) + "," +
                HTMLNumber(Y2) + "," + HTMLNumber(X3) + "," + HTMLNumber(Y3) + ");");
  if (Mode == pmGDIPlus) GPAddCurve(X1, Y1, X2, Y2, X3, Y3);
  if (Mode == pmCairo)
    CairoPath([&](cairo_t* cr) { CairoEntryPoints->cairo_curve_to(cr, X1, Y1, X2, Y2, X3, Y3); });
  if (Mode == pmGDI && Canvas) {
    const plat::TPoint pts[3] = {{RoundInt(X1), RoundInt(Y1)}, {RoundInt(X2), RoundInt(Y2)}, {RoundInt(X3), RoundInt(Y3)}};
    plat::PolyBezierTo(Canvas->Handle(), pts, 3);
  }
  CurrentX = X3;
  CurrentY = Y3;
}

void TPDFPicasso::QuadCurveTo(double CX, double CY, double X, double Y) {
  double c1x, c1y, c2x, c2y;
  QuadToCubic(CurrentX, CurrentY, CX, CY, X, Y, c1x, c1y, c2x, c2y);
  RecordPathOp('c', {c1x, c1y, c2x, c2y, X, Y});
  if (Mode == pmHTML)
    WriteScript(HTMLPathName() + std::string("quadraticCurveTo(") + HTMLNumber(CX) + "," + HTMLNumber(CY) + "," + HTMLNumber(X) + "," +
                HTMLNumber(Y) + ");");
  if (Mode == pmGDIPlus) GPAddCurve(c1x, c1y, c2x, c2y, X, Y);
  if (Mode == pmCairo)
    CairoPath([&](cairo_t* cr) { CairoEntryPoints->cairo_curve_to(cr, c1x, c1y, c2x, c2y, X, Y); });
  if (Mode == pmGDI && Canvas) {
    const plat::TPoint pts[3] = {{RoundInt(c1x), RoundInt(c1y)}, {RoundInt(c2x), RoundInt(c2y)}, {RoundInt(X), RoundInt(Y)}};
    plat::PolyBezierTo(Canvas->Handle(), pts, 3);
  }
  CurrentX = X;
  CurrentY = Y;
}

void TPDFPicasso::ClosePath() {
  RecordPathOp('h', {});
  if (Mode == pmHTML) WriteScript(HTMLPathName() + std::string("closePath();"));
  if (Mode == pmCairo) CairoPath([&](cairo_t* cr) { CairoEntryPoints->cairo_close_path(cr); });
  if (Mode == pmGDIPlus) GPCloseFigure();
  if (Mode == pmGDI && Canvas) plat::CloseFigure(Canvas->Handle());
}

// ---- painting (mode 1: opacity, patterns, dashes, caps, joins, the fill
// rule and clips are not drawn) ----

void TPDFPicasso::Fill() {
  if (Mode == pmHTML) return HTMLPaint(true, false);
  if (Mode == pmCairo) return CairoFill();
  if (Mode == pmGDIPlus) return GPPaint(true, false);
  if (Mode != pmGDI || !Canvas) return;
  ApplyCompositingGDI();
  if (FillPattern && PaintFillPatternGDI(true)) {
    PathBegun_ = false;
    TakePendingClip();
    return;
  }
  Canvas->Brush.Color = FillColor;
  Canvas->Brush.Style = plat::bsSolid;
  Canvas->Pen.Style = plat::psClear;
  plat::HDC dc = Canvas->Handle();
  plat::EndPath(dc);
  plat::FillPath(dc);
  PathBegun_ = false;
  TakePendingClip();
}

void TPDFPicasso::MendDegenerateSubpaths() {
  // The script output's canvas leaves such subpaths out itself.
  if (Mode == pmNone || Mode == pmHTML) return;
  const std::vector<char>& ops = PathRec_.Ops;
  const std::vector<double>& pts = PathRec_.Points;
  // Each subpath from its MoveTo: whether it has a segment (a close counts)
  // and whether any of its points leaves the start.
  struct TSub {
    size_t Point;  // of its MoveTo
    bool Segment = false, Leaves = false;
  };
  std::vector<TSub> subs;
  bool degenerate = false;
  size_t k = 0;
  auto finish = [&] {
    if (!subs.empty() && subs.back().Segment && !subs.back().Leaves) degenerate = true;
  };
  for (size_t i = 0; i < ops.size(); ++i) {
    const char op = ops[i];
    const size_t n = op == 'm' || op == 'l' ? 2 : op == 'c' ? 6 : 0;
    if (k + n > pts.size()) return;  // a record out of step: left alone
    if (op == 'm') {
      finish();
      subs.push_back({k});
    } else if (!subs.empty()) {
      TSub& s = subs.back();
      s.Segment = true;
      for (size_t j = 0; j < n; j += 2)
        if (pts[k + j] != pts[s.Point] || pts[k + j + 1] != pts[s.Point + 1]) s.Leaves = true;
    }
    k += n;
  }
  finish();
  if (!degenerate) return;

  // The path again, each subpath of one point left out, or with round caps
  // drawn as a segment too short to see, which the caps make a dot.
  const plat::TShadePath path = PathRec_;
  BeginPath();
  size_t sub = 0;
  bool skip = false;
  k = 0;
  for (size_t i = 0; i < path.Ops.size(); ++i) {
    const char op = path.Ops[i];
    const double* q = path.Points.data() + k;
    if (op == 'm') {
      const TSub& s = subs[sub++];
      skip = s.Segment && !s.Leaves;
      if (skip && LineCap == 1) {
        MoveTo(q[0], q[1]);
        LineTo(q[0] + 1.0 / 64, q[1]);
      }
    }
    if (!skip) {
      if (op == 'm') MoveTo(q[0], q[1]);
      else if (op == 'l') LineTo(q[0], q[1]);
      else if (op == 'c') CurveTo(q[0], q[1], q[2], q[3], q[4], q[5]);
      else ClosePath();
    }
    k += op == 'm' || op == 'l' ? 2 : op == 'c' ? 6 : 0;
  }
}

void TPDFPicasso::Stroke() {
  MendDegenerateSubpaths();
  if (Mode == pmHTML) return HTMLPaint(false, true);
  if (Mode == pmCairo) return CairoStroke(false);
  if (Mode == pmGDIPlus) return GPPaint(false, true);
  if (Mode != pmGDI || !Canvas) return;
  ApplyCompositingGDI();
  Canvas->Pen.Color = StrokeColor;
  Canvas->Pen.Width = StrokeTransformed ? 1 : RoundInt(LineWidth);
  Canvas->Brush.Style = plat::bsClear;
  Canvas->Pen.Style = plat::psSolid;
  plat::HDC dc = Canvas->Handle();
  plat::EndPath(dc);
  if (StrokeTransformed) {
    // A pen wider across one direction than another.
    const plat::XFORM shape{StrokeMatrix.a, StrokeMatrix.b, StrokeMatrix.c, StrokeMatrix.d, 0, 0};
    plat::StrokePathShaped(dc, shape, LineWidth);
  } else {
    plat::StrokePath(dc);
  }
  PathBegun_ = false;
  TakePendingClip();
}

void TPDFPicasso::FillAndStroke() {
  MendDegenerateSubpaths();
  if (Mode == pmHTML) return HTMLPaint(true, true);
  if (Mode == pmCairo) return CairoFillAndStroke();
  if (Mode == pmGDIPlus) return GPPaint(true, true);
  if (Mode != pmGDI || !Canvas) return;
  ApplyCompositingGDI();
  if (FillPattern || StrokeTransformed) {
    // The pattern fill (or a plain fill before a stroke of a shaped pen)
    // uses the DC's path up; the outline is drawn from the recorded copy.
    const plat::TShadePath path = PathRec_;
    if (!(FillPattern && PaintFillPatternGDI(true))) {
      Canvas->Brush.Color = FillColor;
      Canvas->Brush.Style = plat::bsSolid;
      Canvas->Pen.Style = plat::psClear;
      plat::HDC dc = Canvas->Handle();
      plat::EndPath(dc);
      plat::FillPath(dc);
    }
    BeginPath();
    size_t k = 0;
    for (char op : path.Ops) {
      const double* q = path.Points.data() + k;
      if (op == 'm') MoveTo(q[0], q[1]), k += 2;
      else if (op == 'l') LineTo(q[0], q[1]), k += 2;
      else if (op == 'c') CurveTo(q[0], q[1], q[2], q[3], q[4], q[5]), k += 6;
      else ClosePath();
    }
    Stroke();
    return;
  }
  Canvas->Brush.Color = FillColor;
  Canvas->Pen.Color = StrokeColor;
  Canvas->Pen.Width = RoundInt(LineWidth);
  Canvas->Brush.Style = plat::bsSolid;
  Canvas->Pen.Style = plat::psSolid;
  plat::HDC dc = Canvas->Handle();
  plat::EndPath(dc);
  plat::StrokeAndFillPath(dc);
  PathBegun_ = false;
  TakePendingClip();
}

void TPDFPicasso::DrawGraphic(plat::TGraphic& Graphic, double X1, double Y1, double X2, double Y2, double X3,
                              double Y3) {
  if (Mode == pmGDIPlus) GPDrawGraphic(Graphic, X1, Y1, X2, Y2, X3, Y3);
}

// ---- clip and state ----

uint8_t TPDFPicasso::BeginClip(uint8_t Rule) {
  SetFillRule(Rule);
  if (Mode == pmGDIPlus || Mode == pmCairo) ClipPending = true;
  if (Mode == pmGDI) ClipPendingGDI_ = true;
  if (Mode == pmGDIPlus) ClipChanged = true;
  return Mode;
}

void TPDFPicasso::EndPath() {
  if (Mode == pmCairo) {
    CairoEndPath();
    PathBegun_ = false;
    return;
  }
  if (Mode == pmGDIPlus) GPEndPath();
  if (Mode == pmGDI && Canvas) plat::AbortPath(Canvas->Handle());
  TakePendingClip();
  ClipPending = false;
  PathBegun_ = false;
}

void TPDFPicasso::ExtendPathBox(double X, double Y) {
  if (!PathBoxSet_) {
    PathBox_[0] = PathBox_[2] = X;
    PathBox_[1] = PathBox_[3] = Y;
    PathBoxSet_ = true;
    return;
  }
  PathBox_[0] = std::min(PathBox_[0], X);
  PathBox_[1] = std::min(PathBox_[1], Y);
  PathBox_[2] = std::max(PathBox_[2], X);
  PathBox_[3] = std::max(PathBox_[3], Y);
}

bool TPDFPicasso::CurrentPathBounds(double& X0, double& Y0, double& X1, double& Y1) const {
  if (!PathBoxSet_) return false;
  X0 = PathBox_[0], Y0 = PathBox_[1], X1 = PathBox_[2], Y1 = PathBox_[3];
  return true;
}

bool TPDFPicasso::ClipBounds(double& X0, double& Y0, double& X1, double& Y1) {
  if (Mode == pmGDIPlus) {
    plat::GpRectF r;
    if (!Graphics || !GdipGetVisibleClipBounds || GdipGetVisibleClipBounds(Graphics, &r) != plat::Ok) return false;
    X0 = r.X, Y0 = r.Y, X1 = r.X + r.Width, Y1 = r.Y + r.Height;
    return true;
  }
  if (Mode == pmCairo) {
    if (!Context || !CairoEntryPoints) return false;
    CairoEntryPoints->cairo_clip_extents(Context, &X0, &Y0, &X1, &Y1);
    return true;
  }
  if (Mode == pmGDI && Canvas) {
    plat::TBitmap& target = Canvas->Bitmap();
    X0 = 0, Y0 = 0, X1 = target.Width(), Y1 = target.Height();
    for (const plat::TShadePath& c : Clips_) {
      double a = 1e300, b = 1e300, e = -1e300, d = -1e300;
      for (size_t i = 0; i + 1 < c.Points.size(); i += 2) {
        a = std::min(a, c.Points[i]);
        e = std::max(e, c.Points[i]);
        b = std::min(b, c.Points[i + 1]);
        d = std::max(d, c.Points[i + 1]);
      }
      if (c.Points.empty()) continue;
      X0 = std::max(X0, a), Y0 = std::max(Y0, b), X1 = std::min(X1, e), Y1 = std::min(Y1, d);
    }
    return true;
  }
  return false;
}

// Mode 1 hands out the depth of its recorded clips as the handle.
int32_t TPDFPicasso::SaveClip() {
  if (Mode == pmGDIPlus) return GPSaveClip();
  return Mode == pmGDI ? static_cast<int32_t>(Clips_.size()) : 0;
}
void TPDFPicasso::RestoreClip(int32_t Handle) {
  if (Mode == pmGDIPlus) return GPRestoreClip(Handle);
  if (Mode == pmGDI && Handle >= 0 && static_cast<size_t>(Handle) < Clips_.size()) {
    // The DC's clip again from the clips that remain.
    Clips_.resize(static_cast<size_t>(Handle));
    if (!Canvas) return;
    plat::SelectClipRgn(Canvas->Handle(), nullptr);
    for (const plat::TShadePath& c : Clips_) ClipDCTo(c);
  }
}
void TPDFPicasso::SaveState() {
  if (Mode == pmCairo) CairoEntryPoints->cairo_save(Context);
}
void TPDFPicasso::RestoreState() {
  if (Mode == pmCairo) CairoEntryPoints->cairo_restore(Context);
}

void TPDFPicasso::FillClipArea() {
  if (Mode == pmCairo) return CairoFillClipArea();
  if (Mode == pmGDIPlus) return GPFillClipArea();
  if (Mode != pmGDI || !Canvas) return;
  ApplyCompositingGDI();
  if (FillPattern && PaintFillPatternGDI(false)) return;
  // The whole target, which the DC's clip cuts to the clip area. Any path
  // being built is left alone.
  Canvas->Brush.Color = FillColor;
  Canvas->Brush.Style = plat::bsSolid;
  plat::TBitmap& b = Canvas->Bitmap();
  Canvas->FillRect(plat::Rect(0, 0, b.Width(), b.Height()));
}

void TPDFPicasso::DrawBitmap(plat::TBitmap& Bitmap, double X, double Y, double W, double H) {
  if (Mode == pmGDIPlus) return GPDrawBitmap(Bitmap, X, Y, W, H);
  if (Mode != pmGDI || !Canvas) return;
  // A premultiplied picture (a group's layer) is composited with its alpha,
  // in the blend mode and under the soft mask in force.
  if (Bitmap.PixelFormat() == plat::pf32bit && Bitmap.AlphaFormat == plat::afPremultiplied) {
    ApplyCompositingGDI();
    plat::AlphaBlendBitmap(Canvas->Handle(), X, Y, W, H, Bitmap);
    return;
  }
  // An opaque picture under an opacity, in a blend mode other than Normal,
  // or under a soft mask, is composited with what lies below it (a copy
  // raster operation would replace it).
  if ((BlendMode != 0 || SoftMask || !(FillOpacity >= 1)) && Bitmap.Width() > 0 && Bitmap.Height() > 0) {
    plat::TBitmap copy;
    copy.Assign(Bitmap);
    copy.SetPixelFormat(plat::pf24bit);
    CompositePictureGDI(copy, false, X, Y, W, H);
    return;
  }
  if (WithinReach(X, Y, W, H)) {
    Canvas->StretchDraw(plat::Rect(RoundInt(X), RoundInt(Y), RoundInt(X + W), RoundInt(Y + H)), Bitmap);
    return;
  }
  // Placed far past the target: only the part that lands on it is copied.
  plat::TBitmap part;
  plat::TRect where;
  plat::TBitmap& target = Canvas->Bitmap();
  if (PlacedPart(Bitmap, X, Y, W, H, target.Width(), target.Height(), part, where)) Canvas->StretchDraw(where, part);
}

bool TPDFPicasso::CompositePictureGDI(const plat::TBitmap& Pixels, bool Alpha, double X, double Y, double W,
                                      double H) {
  if (Mode != pmGDI || !Canvas) return false;
  const bool wide = Pixels.PixelFormat() == plat::pf32bit;
  if (Alpha != wide || (!wide && Pixels.PixelFormat() != plat::pf24bit)) return false;
  const int32_t w = Pixels.Width(), h = Pixels.Height();
  if (w <= 0 || h <= 0) return false;
  if (!(W > 0) || !(H > 0)) return true;  // covers no area
  const double opacity = std::isnan(FillOpacity) ? 1 : std::clamp(FillOpacity, 0.0, 1.0);
  if (opacity <= 0) return true;
  if (!WithinReach(X, Y, W, H)) {
    // Placed far past the target: the part that lands on it, pixel for pixel.
    plat::TBitmap part;
    plat::TRect where;
    plat::TBitmap& target = Canvas->Bitmap();
    if (!PlacedPart(Pixels, X, Y, W, H, target.Width(), target.Height(), part, where)) return true;
    return CompositePictureGDI(part, Alpha, where.Left, where.Top, where.Width(), where.Height());
  }
  // Premultiplied, with the opacity in every channel.
  const int32_t scale = static_cast<int32_t>(std::lround(opacity * 255));
  plat::TBitmap pic(w, h, plat::pf32bit);
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* s = Pixels.ScanLine(y);
    uint8_t* d = pic.ScanLine(y);
    for (int32_t x = 0; x < w; ++x, d += 4, s += Alpha ? 4 : 3) {
      const int32_t a = (Alpha ? s[3] : 255) * scale;  // 0..255 * 255
      for (int k = 0; k < 3; ++k) d[k] = static_cast<uint8_t>((s[k] * a + 255 * 127) / (255 * 255));
      d[3] = static_cast<uint8_t>((a + 127) / 255);
    }
  }
  pic.AlphaFormat = plat::afPremultiplied;
  ApplyCompositingGDI();
  return plat::AlphaBlendBitmap(Canvas->Handle(), X, Y, W, H, pic);
}

}  // namespace engine
