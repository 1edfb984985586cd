#include "platform/PlatGdiPlus.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "platform/PlatAreaCoverage.h"
#include "platform/PlatCairo.h"
#include "platform/PlatPenJoins.h"
#include "platform/PlatGdiPlusCodecs.h"
#include "platform/PlatMetafileRecorder.h"
#include "platform/PlatStreams.h"
#include "platform/PlatTIFF.h"
#include "platform/PlatText.h"

namespace plat {

// ---- objects ----

namespace {

// A point of a path with its published type: 0 start, 1 line, 3 Bezier
// point; 0x80 marks the last point of a closed figure.
struct TPathPoint {
  float X, Y;
  uint8_t Type;
};

struct TAffine {
  double M11 = 1, M12 = 0, M21 = 0, M22 = 1, Dx = 0, Dy = 0;
  cairo_matrix_t Cairo() const {
    cairo_matrix_t m;
    cairo_matrix_init(&m, M11, M12, M21, M22, Dx, Dy);
    return m;
  }
  // The matrix that applies First and then this.
  TAffine After(const TAffine& First) const {
    TAffine r;
    r.M11 = First.M11 * M11 + First.M12 * M21;
    r.M12 = First.M11 * M12 + First.M12 * M22;
    r.M21 = First.M21 * M11 + First.M22 * M21;
    r.M22 = First.M21 * M12 + First.M22 * M22;
    r.Dx = First.Dx * M11 + First.Dy * M21 + Dx;
    r.Dy = First.Dx * M12 + First.Dy * M22 + Dy;
    return r;
  }
  bool Invert() {
    const double det = M11 * M22 - M12 * M21;
    if (!(std::fabs(det) > 1e-300) || !std::isfinite(det)) return false;
    TAffine r;
    r.M11 = M22 / det;
    r.M12 = -M12 / det;
    r.M21 = -M21 / det;
    r.M22 = M11 / det;
    r.Dx = -(Dx * r.M11 + Dy * r.M21);
    r.Dy = -(Dx * r.M12 + Dy * r.M22);
    *this = r;
    return true;
  }
};

// Colour of an ARGB value as cairo source components.
void SetARGB(cairo_t* cr, ARGB c) {
  cairo_set_source_rgba(cr, ((c >> 16) & 255) / 255.0, ((c >> 8) & 255) / 255.0, (c & 255) / 255.0,
                        ((c >> 24) & 255) / 255.0);
}
void AddStop(cairo_pattern_t* p, double Pos, ARGB c) {
  cairo_pattern_add_color_stop_rgba(p, Pos, ((c >> 16) & 255) / 255.0, ((c >> 8) & 255) / 255.0, (c & 255) / 255.0,
                                    ((c >> 24) & 255) / 255.0);
}

// How far cairo's flattened curves and pen polygons may stray from the true
// shapes, in pixels (its default, which the contexts here keep).
constexpr double kCairoTolerance = 0.1;

// Coordinates are kept inside cairo's fixed-point range.
constexpr float kMaxCoord = 1 << 22;
float Clamp(float v) {
  if (!(v == v)) return 0;
  return std::clamp(v, -kMaxCoord, kMaxCoord);
}

int32_t g_startups = 0;
ULONG_PTR g_nextToken = 1;

GpStatus NotificationHook(ULONG_PTR* Token) {
  if (!Token) return InvalidParameter;
  *Token = g_nextToken++;
  return Ok;
}
void NotificationUnhook(ULONG_PTR) {}

}  // namespace

class GpPath {
 public:
  GpFillMode FillMode = FillModeAlternate;
  std::vector<TPathPoint> Points;
  bool NewFigure = true;

  // Adds Count points of a segment that starts at P[0]: the start is shared
  // with the figure's last point when they coincide, else it opens a new
  // figure or is joined to the open one by a line.
  void AddSegment(const GpPointF* P, int Count, uint8_t Type) {
    const GpPointF s{Clamp(P[0].X), Clamp(P[0].Y)};
    if (NewFigure || Points.empty()) {
      Points.push_back({s.X, s.Y, 0});
      NewFigure = false;
    } else if (Points.back().X != s.X || Points.back().Y != s.Y) {
      Points.push_back({s.X, s.Y, 1});
    }
    for (int i = 1; i < Count; ++i) Points.push_back({Clamp(P[i].X), Clamp(P[i].Y), Type});
  }

  // The box of every point (control points included, so it holds the
  // curves); false for an empty path.
  bool Bounds(float& Left, float& Top, float& Right, float& Bottom) const {
    if (Points.empty()) return false;
    Left = Right = Points[0].X;
    Top = Bottom = Points[0].Y;
    for (const TPathPoint& p : Points) {
      Left = std::min(Left, p.X);
      Right = std::max(Right, p.X);
      Top = std::min(Top, p.Y);
      Bottom = std::max(Bottom, p.Y);
    }
    return true;
  }

  // True when the path is one convex polygon of straight lines that holds
  // the box (Left, Top)-(Right, Bottom).
  bool ConvexPolygonHolds(double Left, double Top, double Right, double Bottom) const {
    size_t n = Points.size();
    if (n < 3 || (Points[0].Type & 7) != 0) return false;
    for (size_t i = 1; i < n; ++i)
      if ((Points[i].Type & 7) != 1) return false;
    if (Points[n - 1].X == Points[0].X && Points[n - 1].Y == Points[0].Y) --n;
    if (n < 3) return false;
    // Every edge turns the same way (zero turns are straight runs), and
    // every corner of the box lies on the inner side of every edge.
    int sign = 0;
    for (size_t i = 0; i < n; ++i) {
      const TPathPoint& a = Points[i];
      const TPathPoint& b = Points[(i + 1) % n];
      const TPathPoint& c = Points[(i + 2) % n];
      const double turn = (double(b.X) - a.X) * (double(c.Y) - b.Y) - (double(b.Y) - a.Y) * (double(c.X) - b.X);
      if (turn == 0) continue;
      const int s = turn > 0 ? 1 : -1;
      if (sign == 0) sign = s;
      else if (s != sign) return false;
    }
    if (sign == 0) return false;
    const double xs[2] = {Left, Right}, ys[2] = {Top, Bottom};
    for (size_t i = 0; i < n; ++i) {
      const TPathPoint& a = Points[i];
      const TPathPoint& b = Points[(i + 1) % n];
      for (double x : xs)
        for (double y : ys) {
          const double side = (double(b.X) - a.X) * (y - a.Y) - (double(b.Y) - a.Y) * (x - a.X);
          if (side * sign < 0) return false;
        }
    }
    return true;
  }

  // Snap, when set, moves every point to the centre of a pixel: the one
  // floor(V + Shift) names, whose centre lies at that number plus Centre.
  // A one-pixel line along a row or column then lights that row or column
  // only.
  void AppendTo(cairo_t* cr, bool Snap = false, double Shift = 0, double Centre = 0.5) const {
    auto at = [&](float V) { return Snap ? std::floor(V + Shift) + Centre : double(V); };
    for (size_t i = 0; i < Points.size(); ++i) {
      const TPathPoint& p = Points[i];
      const uint8_t t = p.Type & 7;
      if (t == 0) {
        cairo_move_to(cr, at(p.X), at(p.Y));
      } else if (t == 3 && i + 2 < Points.size()) {
        cairo_curve_to(cr, at(p.X), at(p.Y), at(Points[i + 1].X), at(Points[i + 1].Y), at(Points[i + 2].X),
                       at(Points[i + 2].Y));
        i += 2;
      } else {
        cairo_line_to(cr, at(p.X), at(p.Y));
      }
      if (Points[i].Type & 0x80) cairo_close_path(cr);
    }
  }
};

// A clip: the intersection of its paths, each with its own fill rule; no
// paths means everything.
class GpRegion {
 public:
  std::vector<std::shared_ptr<const GpPath>> Paths;
};

class GpMatrix {
 public:
  TAffine M;
};

namespace {

class TSolidFill final : public GpSolidFill {
 public:
  ARGB Color = 0;
};

class TLineGradient final : public GpLineGradient {
 public:
  GpPointF P1, P2;
  std::vector<ARGB> Colors;
  std::vector<REAL> Positions;
  GpWrapMode Wrap = WrapModeTile;
  TAffine Transform;
};

class TTexture final : public GpTexture {
 public:
  std::unique_ptr<TBitmap> Tile;  // 32-bit premultiplied
  GpWrapMode Wrap = WrapModeTile;
  TAffine Transform;
};

}  // namespace

class GpPen {
 public:
  ARGB Color = 0xFF000000;
  REAL Width = 1;
  std::vector<REAL> Dashes;
  REAL DashOffset = 0;
  GpLineJoin Join = LineJoinMiter;
  GpLineCap StartCap = LineCapFlat, EndCap = LineCapFlat;
  GpDashCap DashCap = DashCapFlat;
  REAL MiterLimit = 10;
  // A pen shaped by a matrix: Width (and the dashes) mapped by its linear
  // part, drawn as is even where thinner than a pixel.
  bool Transformed = false;
  TAffine Transform;
  // How many times its width the pen reaches at most (a bound on its
  // matrix's largest stretch).
  double Stretch() const {
    if (!Transformed) return 1;
    const TAffine& m = Transform;
    return std::sqrt(m.M11 * m.M11 + m.M12 * m.M12 + m.M21 * m.M21 + m.M22 * m.M22);
  }
  GpBrush* Brush = nullptr;  // owned copy source for pens made from a brush
  std::unique_ptr<GpBrush> OwnedBrush;
};

namespace {

class TImage final : public GpBitmap {
 public:
  std::string Data;  // the encoded picture (empty for made bitmaps)
  gdipcodec::TFormat Format = gdipcodec::TFormat::Unknown;
  bool UseICM = false;
  int32_t Frame = 0;
  std::unique_ptr<gdipcodec::TDecoded> Pic = std::make_unique<gdipcodec::TDecoded>();
  std::unique_ptr<TBitmap> Premultiplied;  // drawing copy, made on demand
  // Made from 24-bit pixels, which are held as opaque 32-bit premultiplied
  // ones (the form cairo draws from, so that drawing needs no second copy)
  // and reported and saved as 24-bit.
  bool Narrow = false;
  std::map<PROPID, std::string> Properties;
  std::map<PROPID, uint16_t> PropertyTypes;

  // The pixels as a 32-bit premultiplied bitmap for cairo: the picture
  // itself when it is held so.
  TBitmap& Drawable() {
    if (Pic->Bitmap.PixelFormat() == pf32bit && Pic->Bitmap.AlphaFormat == afPremultiplied) return Pic->Bitmap;
    if (!Premultiplied) {
      Premultiplied = std::make_unique<TBitmap>();
      // Colour pixels come out of the conversion opaque already.
      const bool opaque = Pic->Bitmap.PixelFormat() == pf24bit;
      if (Pic->Bitmap.PixelFormat() != pf32bit) {
        // Converted as it is copied: a large picture is never held twice
        // in its own format besides.
        Premultiplied->AssignAs(Pic->Bitmap, pf32bit);
        Premultiplied->AlphaFormat = afIgnored;
      } else {
        Premultiplied->Assign(Pic->Bitmap);
        if (!Pic->HasAlpha) Premultiplied->AlphaFormat = afIgnored;
      }
      if (opaque) {
        Premultiplied->AlphaFormat = afPremultiplied;
      } else if (Premultiplied->AlphaFormat == afIgnored) {
        // cairo reads byte 3 of an ARGB32 surface: make it opaque.
        for (int32_t y = 0; y < Premultiplied->Height(); ++y) {
          uint8_t* p = Premultiplied->ScanLine(y);
          for (int32_t x = 0; x < Premultiplied->Width(); ++x) p[x * 4 + 3] = 255;
        }
        Premultiplied->AlphaFormat = afPremultiplied;
      } else {
        if (Premultiplied->AlphaFormat == afDefined) PremultiplyAlpha(*Premultiplied);
      }
    }
    return *Premultiplied;
  }
  void Changed() { Premultiplied.reset(); }
};

TImage* AsImage(GpImage* Image) { return dynamic_cast<TImage*>(Image); }

}  // namespace

class GpImageAttributes {
 public:
  bool KeyEnabled = false;
  ARGB KeyLow = 0, KeyHigh = 0;
  bool MatrixEnabled = false;
  ColorMatrix Matrix{};
};

// The target of a recording as the recorder writes into it.
class TIStreamOutput final : public TStream {
 public:
  explicit TIStreamOutput(IStream* Target) : target_(Target) {}
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void* Buffer, int64_t Count) override {
    int64_t done = 0;
    while (target_ && done < Count) {
      const uint32_t n = static_cast<uint32_t>(std::min<int64_t>(Count - done, int64_t{1} << 30));
      uint32_t wrote = 0;
      if (target_->Write(static_cast<const char*>(Buffer) + done, n, &wrote) != S_OK && wrote == 0) break;
      done += wrote;
      if (wrote < n) break;
    }
    return done;
  }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override {
    uint64_t at = 0;
    if (!target_ || target_->Seek(Offset, static_cast<int32_t>(Origin), &at) != S_OK)
      throw EStreamError("Stream cannot seek");
    return static_cast<int64_t>(at);
  }
  void SetSize(int64_t) override { throw EStreamError("Stream cannot be resized"); }

 private:
  IStream* target_;
};

// An EMF+ recording into a stream, shared by the metafile and its
// graphics: the records go to the stream from its position as they are
// made, a block at a time, and the file is completed there when the first
// of the two is released.
class TEmfPlusRecording {
 public:
  TEmfPlusRecording(IStream* Target, const TMetafileFrame& Frame)
      : Output(Target), Rec(Frame, Target ? &Output : nullptr) {}
  ~TEmfPlusRecording() { Complete(); }
  void Complete() {
    if (Rec.Finished()) return;
    // Nothing is left when the records went to the stream as they came.
    const std::string bytes = Rec.Finish();
    if (!bytes.empty()) Output.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
  }
  TIStreamOutput Output;
  TEmfPlusRecorder Rec;
};

namespace {

// A metafile being recorded: releasing it completes the recording.
class TMetafileImage final : public GpMetafile {
 public:
  ~TMetafileImage() override {
    if (Recording) Recording->Complete();
  }
  std::shared_ptr<TEmfPlusRecording> Recording;
  double Width = 0, Height = 0;
};

}  // namespace

class GpGraphics {
 public:
  HDC Dc = nullptr;
  HDC OwnedDc = nullptr;  // a DC over an image's pixels, freed with the graphics
  TImage* Image = nullptr;
  SmoothingMode Smoothing = SmoothingModeNone;
  PixelOffsetMode PixelOffset = PixelOffsetModeDefault;
  InterpolationMode Interpolation = InterpolationModeBilinear;
  CompositingMode Compositing = 0;
  CompositingQuality Quality = 0;
  GpUnit PageUnit = UnitDisplay;
  GpRegion Clip;
  // A metafile's graphics: calls become EMF+ records instead of pixels.
  std::shared_ptr<TEmfPlusRecording> Recording;
  // Graphics on a recording DC: calls become the DC's GDI records.
  bool RecordingDC = false;
  double RecordWidth = 0, RecordHeight = 0;  // the recording's frame in pixels

  // A context with quality, pixel offset and clip applied; nullptr when
  // there is nothing to draw on.
  // Inside: a path about to be filled; a rectangular clip that holds all
  // of it leaves its pixels as they are, and is not set (cairo would build
  // a coverage mask of the clip for every fill).
  cairo_t* Begin(const GpPath* Inside = nullptr) {
    float l = 0, t = 0, r = 0, b = 0;
    const bool inside = Inside && Inside->Bounds(l, t, r, b);
    return BeginWithin(inside, l, t, r, b);
  }
  // As Begin, for paint within the box (l, t)-(r, b) of drawing coordinates
  // when Inside is set.
  // Clipped, when given, tells whether a clip was set on the context.
  cairo_t* BeginWithin(bool inside, double l, double t, double r, double b, bool* Clipped = nullptr) {
    if (Clipped) *Clipped = false;
    // The clips are set before the DC starts a group for its opacity, blend
    // mode or mask, so that group covers the clipped area only.
    cairo_t* cr = BeginDCDraw(Dc, [&](cairo_t* cr) { Prepare(cr, inside, l, t, r, b, Clipped); });
    if (!cr) return nullptr;
    if (Compositing == 1) cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    return cr;
  }
  // Quality, pixel offset and the clip on a context over the target.
  void Prepare(cairo_t* cr, bool inside, double l, double t, double r, double b, bool* Clipped) const {
    // The pixels the path can touch, with a pixel to spare: where the clip
    // holds them all, it covers each of them fully.
    const double ml = std::floor(l) - 2, mt = std::floor(t) - 2, mr = std::ceil(r) + 2, mb = std::ceil(b) + 2;
    // Those pixels as a whole-pixel rectangle (which cairo clips without a
    // coverage mask): a group the DC starts covers them, not the target.
    if (inside && std::isfinite(ml) && std::isfinite(mt) && std::isfinite(mr) && std::isfinite(mb)) {
      cairo_rectangle(cr, ml, mt, mr - ml, mb - mt);
      cairo_clip(cr);
    }
    const bool aa = Smoothing == SmoothingModeAntiAlias || Smoothing == SmoothingModeHighQuality;
    cairo_set_antialias(cr, aa ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
    // Without the half-pixel offset, pixel centres sit on whole coordinates.
    if (PixelOffset != PixelOffsetModeHalf && PixelOffset != 2) cairo_translate(cr, 0.5, 0.5);
    for (const auto& p : Clip.Paths) {
      if (inside && p->ConvexPolygonHolds(ml, mt, mr, mb)) continue;
      p->AppendTo(cr);
      cairo_set_fill_rule(cr, p->FillMode == FillModeWinding ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
      cairo_clip(cr);
      if (Clipped) *Clipped = true;
    }
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  }
  void End(cairo_t* cr) { EndDCDraw(Dc, cr); }

  cairo_filter_t Filter() const {
    switch (Interpolation) {
      case InterpolationModeNearestNeighbor: return CAIRO_FILTER_NEAREST;
      case InterpolationModeBicubic:
      case InterpolationModeHighQuality:
      case InterpolationModeHighQualityBicubic:
      case InterpolationModeHighQualityBilinear: return CAIRO_FILTER_GOOD;
      default: return CAIRO_FILTER_BILINEAR;
    }
  }
};

namespace {

// Sets Brush as the source of cr; false when it is no brush.
bool SetBrush(cairo_t* cr, const GpBrush* Brush, cairo_filter_t Filter) {
  if (auto* s = dynamic_cast<const TSolidFill*>(Brush)) {
    SetARGB(cr, s->Color);
    return true;
  }
  if (auto* g = dynamic_cast<const TLineGradient*>(Brush)) {
    cairo_pattern_t* p = cairo_pattern_create_linear(g->P1.X, g->P1.Y, g->P2.X, g->P2.Y);
    for (size_t i = 0; i < g->Colors.size(); ++i) AddStop(p, std::clamp<double>(g->Positions[i], 0, 1), g->Colors[i]);
    switch (g->Wrap) {
      case WrapModeTile: cairo_pattern_set_extend(p, CAIRO_EXTEND_REPEAT); break;
      case WrapModeClamp: cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD); break;
      default: cairo_pattern_set_extend(p, CAIRO_EXTEND_REFLECT); break;
    }
    TAffine inv = g->Transform;
    if (inv.Invert()) {
      cairo_matrix_t m = inv.Cairo();
      cairo_pattern_set_matrix(p, &m);
    }
    cairo_set_source(cr, p);
    cairo_pattern_destroy(p);
    return true;
  }
  if (auto* t = dynamic_cast<const TTexture*>(Brush)) {
    if (!t->Tile || t->Tile->Empty()) return false;
    cairo_surface_t* s = CreateBitmapSurface(*t->Tile);
    cairo_pattern_t* p = cairo_pattern_create_for_surface(s);
    cairo_surface_destroy(s);
    switch (t->Wrap) {
      case WrapModeTile: cairo_pattern_set_extend(p, CAIRO_EXTEND_REPEAT); break;
      case WrapModeClamp: cairo_pattern_set_extend(p, CAIRO_EXTEND_NONE); break;
      default: cairo_pattern_set_extend(p, CAIRO_EXTEND_REFLECT); break;
    }
    cairo_pattern_set_filter(p, Filter);
    TAffine inv = t->Transform;
    if (inv.Invert()) {
      cairo_matrix_t m = inv.Cairo();
      cairo_pattern_set_matrix(p, &m);
    }
    cairo_set_source(cr, p);
    cairo_pattern_destroy(p);
    return true;
  }
  return false;
}

void SetPen(cairo_t* cr, const GpPen& Pen) {
  // A pen thinner than a pixel draws one pixel wide; a shaped pen is drawn
  // as its matrix makes it (in the space of that matrix, set on cr).
  const double w = Pen.Transformed ? std::max<double>(Pen.Width, 0.0) : std::max<double>(Pen.Width, 1.0);
  cairo_set_line_width(cr, w);
  switch (Pen.StartCap) {
    case LineCapRound: cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND); break;
    case LineCapSquare: cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE); break;
    default: cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT); break;
  }
  switch (Pen.Join) {
    case LineJoinRound: cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND); break;
    case LineJoinBevel: cairo_set_line_join(cr, CAIRO_LINE_JOIN_BEVEL); break;
    default: cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER); break;
  }
  cairo_set_miter_limit(cr, std::max<double>(Pen.MiterLimit, 1.0));
  if (!Pen.Dashes.empty()) {
    // Dash lengths and the offset are in pen widths.
    std::vector<double> d(Pen.Dashes.size());
    bool any = false;
    // Round dash caps sit inside the dash: the drawn dash is a width
    // shorter and its caps fill the difference.
    const double inside = Pen.DashCap == DashCapRound ? w : 0;
    for (size_t i = 0; i < d.size(); ++i) {
      d[i] = std::max<double>(Pen.Dashes[i] * w + (i % 2 == 0 ? -inside : inside), 0);
      any = any || d[i] > 0;
    }
    if (any) cairo_set_dash(cr, d.data(), static_cast<int>(d.size()), Pen.DashOffset * w);
  }
}

// Cairo walks a dashed stroke dash by dash, off the surface as well: a
// long line with a fine pattern (a damaged file's rectangle millions of
// pixels tall, dashed every pixel) would take minutes. Past kMaxDashes the
// path is cut to what can show, each piece starting a whole number of
// patterns back so that its dashes fall where they would have; a pattern
// too fine even for what shows is drawn solid.
constexpr double kMaxDashes = 1 << 20;

// The part [T0, T1] of the segment A-B inside the box, if any.
bool ClipSegment(double Ax, double Ay, double Bx, double By, double L, double T, double R, double B, double& T0,
                 double& T1) {
  T0 = 0;
  T1 = 1;
  const double dx = Bx - Ax, dy = By - Ay;
  const double p[4] = {-dx, dx, -dy, dy}, q[4] = {Ax - L, R - Ax, Ay - T, B - Ay};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0) {
      if (q[i] < 0) return false;
      continue;
    }
    const double r = q[i] / p[i];
    if (p[i] < 0) T0 = std::max(T0, r);
    else T1 = std::min(T1, r);
  }
  return T0 < T1;
}

// Length of the path in cr: along its lines, and along the control
// polygons of its curves (at least the curve's own length).
double PathLengthBound(cairo_path_t* Path) {
  double total = 0, cx = 0, cy = 0, sx = 0, sy = 0;
  for (int i = 0; i < Path->num_data; i += Path->data[i].header.length) {
    const cairo_path_data_t* d = &Path->data[i];
    switch (d->header.type) {
      case CAIRO_PATH_MOVE_TO:
        cx = sx = d[1].point.x;
        cy = sy = d[1].point.y;
        break;
      case CAIRO_PATH_LINE_TO:
        total += std::hypot(d[1].point.x - cx, d[1].point.y - cy);
        cx = d[1].point.x;
        cy = d[1].point.y;
        break;
      case CAIRO_PATH_CURVE_TO:
        for (int k = 1; k <= 3; ++k) {
          total += std::hypot(d[k].point.x - cx, d[k].point.y - cy);
          cx = d[k].point.x;
          cy = d[k].point.y;
        }
        break;
      case CAIRO_PATH_CLOSE_PATH:
        total += std::hypot(sx - cx, sy - cy);
        cx = sx;
        cy = sy;
        break;
    }
  }
  return total;
}

}  // namespace

void SquareEndedHairlineDashes(std::vector<double>& Dashes) {
  if (Dashes.size() % 2) Dashes.insert(Dashes.end(), Dashes.begin(), Dashes.end());
  for (size_t i = 0; i + 1 < Dashes.size(); i += 2) {
    const double cut = std::min(Dashes[i], 1.0);
    Dashes[i] -= cut;
    Dashes[i + 1] += cut;
  }
}

namespace {

// Called with the path and the pen set on cr, before the stroke.
void LimitDashWork(cairo_t* cr) {
  const int n = cairo_get_dash_count(cr);
  if (n <= 0) return;
  std::vector<double> dashes(static_cast<size_t>(n));
  double offset = 0;
  cairo_get_dash(cr, dashes.data(), &offset);
  double period = 0;
  for (double v : dashes) period += v;
  if (n % 2) period *= 2;  // an odd pattern repeats once
  if (!(period > 0) || !std::isfinite(period)) return;
  cairo_path_t* path = cairo_copy_path(cr);
  const bool few = path->status != CAIRO_STATUS_SUCCESS || PathLengthBound(path) / period <= kMaxDashes;
  cairo_path_destroy(path);
  if (few) return;
  cairo_path_t* flat = cairo_copy_path_flat(cr);
  if (flat->status != CAIRO_STATUS_SUCCESS) {
    cairo_path_destroy(flat);
    return;
  }
  double l = 0, t = 0, r = 0, b = 0;
  cairo_clip_extents(cr, &l, &t, &r, &b);
  const double reach = cairo_get_line_width(cr) / 2 * std::max(cairo_get_miter_limit(cr), 1.5) + 1;
  l -= reach;
  t -= reach;
  r += reach;
  b += reach;
  cairo_new_path(cr);
  double visible = 0, along = 0, cx = 0, cy = 0, sx = 0, sy = 0;
  bool open = false;  // the last segment drawn ends where the next starts
  auto segment = [&](double Ex, double Ey) {
    const double len = std::hypot(Ex - cx, Ey - cy);
    double t0 = 0, t1 = 0;
    if (len > 0 && ClipSegment(cx, cy, Ex, Ey, l, t, r, b, t0, t1)) {
      const double ux = (Ex - cx) / len, uy = (Ey - cy) / len;
      if (!open || t0 > 0) {
        const double at = along + t0 * len;
        const double back = std::fmod(at, period);
        cairo_move_to(cr, cx + ux * (t0 * len - back), cy + uy * (t0 * len - back));
        visible += back;
      }
      cairo_line_to(cr, cx + ux * t1 * len, cy + uy * t1 * len);
      visible += (t1 - t0) * len;
      open = t1 >= 1;
    } else if (len > 0) {
      open = false;
    }
    along += len;
    cx = Ex;
    cy = Ey;
  };
  for (int i = 0; i < flat->num_data; i += flat->data[i].header.length) {
    const cairo_path_data_t* d = &flat->data[i];
    switch (d->header.type) {
      case CAIRO_PATH_MOVE_TO:
        cx = sx = d[1].point.x;
        cy = sy = d[1].point.y;
        along = 0;
        open = false;
        break;
      case CAIRO_PATH_LINE_TO: segment(d[1].point.x, d[1].point.y); break;
      case CAIRO_PATH_CLOSE_PATH: segment(sx, sy); break;
      default: break;
    }
  }
  cairo_path_destroy(flat);
  if (visible / period > kMaxDashes) cairo_set_dash(cr, nullptr, 0, 0);
}

// The path as segment ops and device points, for the join geometry.
void PathOps(const GpPath& Path, std::vector<char>& Ops, std::vector<double>& Pts) {
  for (size_t i = 0; i < Path.Points.size(); ++i) {
    const TPathPoint& p = Path.Points[i];
    const uint8_t t = p.Type & 7;
    if (t == 0) {
      Ops.push_back('m');
      Pts.insert(Pts.end(), {p.X, p.Y});
    } else if (t == 3 && i + 2 < Path.Points.size()) {
      Ops.push_back('c');
      Pts.insert(Pts.end(), {p.X, p.Y, Path.Points[i + 1].X, Path.Points[i + 1].Y, Path.Points[i + 2].X,
                             Path.Points[i + 2].Y});
      i += 2;
    } else {
      Ops.push_back('l');
      Pts.insert(Pts.end(), {p.X, p.Y});
    }
    if (Path.Points[i].Type & 0x80) Ops.push_back('h');
  }
}

// Strokes Path (in cr's space) with a pen shaped by its matrix, the source
// set. Miter joins are decided in the pen's space: where that differs from
// cairo's decision on the device, the stroke is drawn with bevel joins and
// the corners that space miters are added, in a group of the stroke's
// reach, summed with it so that their shared edges show no seam.
void StrokeShaped(cairo_t* cr, const GpPen& Pen, const GpPath& Path) {
  std::vector<TJoinTriangle> corners;
  bool mend = false;
  float l = 0, t = 0, r = 0, b = 0;
  if (Pen.Join == LineJoinMiter && Pen.Dashes.empty() && Path.Bounds(l, t, r, b)) {
    std::vector<char> ops;
    std::vector<double> pts;
    PathOps(Path, ops, pts);
    const double m[4] = {Pen.Transform.M11, Pen.Transform.M12, Pen.Transform.M21, Pen.Transform.M22};
    mend = ShapedMiterJoins(ops, pts, m, Pen.Width, std::max<double>(Pen.MiterLimit, 1.0), corners);
  }
  const cairo_matrix_t pen = Pen.Transform.Cairo();
  if (!mend) {
    Path.AppendTo(cr);
    cairo_transform(cr, &pen);
    SetPen(cr, Pen);
    LimitDashWork(cr);
    cairo_stroke(cr);
    return;
  }
  const double reach = Pen.Width / 2 * std::max<double>(Pen.MiterLimit, 1.0) * Pen.Stretch() + 2;
  cairo_save(cr);
  cairo_rectangle(cr, l - reach, t - reach, r - l + 2 * reach, b - t + 2 * reach);
  cairo_clip(cr);
  Path.AppendTo(cr);
  cairo_transform(cr, &pen);
  SetPen(cr, Pen);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_BEVEL);
  cairo_push_group(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  cairo_stroke(cr);
  for (const TJoinTriangle& c : corners) {
    cairo_move_to(cr, c.X[0], c.Y[0]);
    cairo_line_to(cr, c.X[1], c.Y[1]);
    cairo_line_to(cr, c.X[2], c.Y[2]);
    cairo_close_path(cr);
  }
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  cairo_set_operator(cr, CAIRO_OPERATOR_ADD);
  cairo_fill(cr);
  cairo_pop_group_to_source(cr);
  cairo_paint(cr);
  cairo_restore(cr);
}

// Reads the whole picture from a stream, by block lock when offered.
bool ReadAll(IStream* Stream, std::string& Out) {
  if (!Stream) return false;
  if (auto* bytes = dynamic_cast<IImageBytes*>(Stream)) {
    uint32_t n = 0;
    if (bytes->CountBytes(&n) != S_OK || n == 0) return false;
    const void* p = nullptr;
    if (bytes->LockBytes(n, 0, &p) != S_OK || !p) return false;
    Out.assign(static_cast<const char*>(p), n);
    bytes->UnlockBytes(p, n, 0);
    return true;
  }
  uint64_t size = 0;
  if (Stream->Stat(&size) != S_OK || size == 0 || size > (uint64_t{1} << 31)) return false;
  if (Stream->Seek(0, 0, nullptr) != S_OK) return false;
  Out.resize(size);
  uint32_t done = 0;
  if (Stream->Read(Out.data(), static_cast<uint32_t>(size), &done) != S_OK || done != size) return false;
  return true;
}

GpStatus LoadImage(std::string Data, bool UseICM, GpImage** Image) {
  if (!Image) return InvalidParameter;
  *Image = nullptr;
  if (g_startups <= 0) return GdiplusNotInitialized;
  auto img = std::make_unique<TImage>();
  img->Format = gdipcodec::Sniff(Data);
  if (img->Format == gdipcodec::TFormat::Unknown || img->Format == gdipcodec::TFormat::GIF) return UnknownImageFormat;
  img->Data = std::move(Data);
  img->UseICM = UseICM;
  if (!gdipcodec::Decode(img->Data, img->Format, 0, UseICM, *img->Pic)) return OutOfMemory;
  *Image = img.release();
  return Ok;
}


// ---- EMF+ recording: the interface's objects as plain record data ----

TEmfPlusPath RecordPath(const GpPath& P) {
  TEmfPlusPath r;
  r.Winding = P.FillMode == FillModeWinding;
  r.Points.reserve(P.Points.size());
  for (const TPathPoint& p : P.Points) {
    r.Points.push_back({p.X, p.Y});
    r.Types.push_back(p.Type);
  }
  return r;
}

TEmfPlusAffine RecordAffine(const TAffine& M) {
  return {static_cast<float>(M.M11), static_cast<float>(M.M12), static_cast<float>(M.M21),
          static_cast<float>(M.M22), static_cast<float>(M.Dx),  static_cast<float>(M.Dy)};
}

// False for a brush the recording cannot express.
bool RecordBrush(const GpBrush* Brush, TEmfPlusBrush& Out) {
  if (auto* s = dynamic_cast<const TSolidFill*>(Brush)) {
    Out.Kind = TEmfPlusBrush::Solid;
    Out.Color = s->Color;
    return true;
  }
  if (auto* g = dynamic_cast<const TLineGradient*>(Brush)) {
    Out.Kind = TEmfPlusBrush::Linear;
    Out.P1 = {g->P1.X, g->P1.Y};
    Out.P2 = {g->P2.X, g->P2.Y};
    Out.Colors = g->Colors;
    Out.Positions = g->Positions;
    Out.Wrap = g->Wrap;
    Out.Transform = RecordAffine(g->Transform);
    if (!Out.Colors.empty()) Out.Color = Out.Colors.front();
    return true;
  }
  if (auto* t = dynamic_cast<const TTexture*>(Brush)) {
    if (!t->Tile || t->Tile->Empty()) return false;
    Out.Kind = TEmfPlusBrush::Texture;
    Out.Tile = t->Tile.get();
    Out.Wrap = t->Wrap;
    Out.Transform = RecordAffine(t->Transform);
    return true;
  }
  return false;
}

bool RecordPen(const GpPen& Pen, TEmfPlusPen& Out) {
  Out.Width = Pen.Width;
  if (Pen.Brush) {
    if (!RecordBrush(Pen.Brush, Out.Brush)) return false;
  } else {
    Out.Brush.Kind = TEmfPlusBrush::Solid;
    Out.Brush.Color = Pen.Color;
  }
  Out.StartCap = Pen.StartCap;
  Out.EndCap = Pen.EndCap;
  Out.Join = Pen.Join;
  Out.DashCap = Pen.DashCap;
  Out.MiterLimit = Pen.MiterLimit;
  Out.Dashes = Pen.Dashes;
  Out.DashOffset = Pen.DashOffset;
  return true;
}

// Writes the graphics' whole clip again (after it was replaced).
void RecordClip(GpGraphics* G) {
  G->Recording->Rec.ResetClip();
  for (const auto& p : G->Clip.Paths) G->Recording->Rec.IntersectClip(RecordPath(*p));
}


// ---- graphics on a recording DC: the DC's own records ----

ARGB Opaque(ARGB C) { return C >> 24; }
TColor ColorOf(ARGB C) { return ((C >> 16) & 255) | (((C >> 8) & 255) << 8) | ((C & 255) << 16); }
int32_t RoundCoord(float V) { return static_cast<int32_t>(std::lround(Clamp(V))); }

// The path as the DC's path bracket, with its fill mode.
void EmitDCPath(HDC Dc, const GpPath& P) {
  SetPolyFillMode(Dc, P.FillMode == FillModeWinding ? WINDING : ALTERNATE);
  BeginPath(Dc);
  // A run of curves goes out as one call (one record), up to the next point
  // of another kind or the figure's close.
  std::vector<TPoint> bez;
  auto curves = [&] {
    const size_t whole = bez.size() - bez.size() % 3;
    if (whole) PolyBezierTo(Dc, bez.data(), static_cast<int32_t>(whole));
    bez.clear();
  };
  for (const TPathPoint& p : P.Points) {
    const TPoint q{RoundCoord(p.X), RoundCoord(p.Y)};
    switch (p.Type & 7) {
      case 0:
        curves();
        MoveToEx(Dc, q.X, q.Y, nullptr);
        break;
      case 3: bez.push_back(q); break;
      default:
        curves();
        LineTo(Dc, q.X, q.Y);
        break;
    }
    if (p.Type & 0x80) {
      curves();
      CloseFigure(Dc);
    }
  }
  curves();
  EndPath(Dc);
}

// The graphics' clip again: none, then cut by each path.
void RecordDCClip(GpGraphics* G) {
  TGdiRecorder* r = DCRecorder(G->Dc);
  if (!r) return;
  r->ResetClip();
  for (const auto& p : G->Clip.Paths) {
    EmitDCPath(G->Dc, *p);
    r->IntersectClipPath();
    AbortPath(G->Dc);
  }
}

// True when M leaves red, green and blue as they are and scales alpha by a
// factor in 0..1 (returned in Alpha).
bool AlphaScaleOnly(const ColorMatrix& M, double& Alpha) {
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 4; ++j) {
      if (i == 3 && j == 3) continue;
      if (M.m[i][j] != (i == j ? 1.0f : 0.0f)) return false;
    }
  const double a = M.m[3][3];
  if (!(a >= 0 && a <= 1)) return false;
  Alpha = a;
  return true;
}

GpStatus DrawImage(GpGraphics* G, GpImage* Image, const GpPointF* Pts, double SX, double SY, double SW, double SH,
                   const GpImageAttributes* Attr) {
  TImage* img = AsImage(Image);
  if (!G || !img || !Pts) return InvalidParameter;
  if (!(SW > 0) || !(SH > 0)) return InvalidParameter;
  TBitmap* pixels = &img->Drawable();
  std::unique_ptr<TBitmap> keyed;
  // A matrix that only scales alpha (an opacity) needs no colour work: the
  // picture is painted at that alpha.
  double opacity = 1;
  const bool fade = Attr && Attr->MatrixEnabled && !Attr->KeyEnabled && AlphaScaleOnly(Attr->Matrix, opacity);
  if (fade && G->Recording && opacity < 1) {
    // Premultiplied pixels: the opacity scales every channel alike.
    keyed = std::make_unique<TBitmap>();
    keyed->Assign(*pixels);
    for (int32_t y = 0; y < keyed->Height(); ++y) {
      uint8_t* p = keyed->ScanLine(y);
      for (int32_t x = 0; x < keyed->Width() * 4; ++x) p[x] = static_cast<uint8_t>(std::lround(p[x] * opacity));
    }
    pixels = keyed.get();
  } else if (Attr && !fade && (Attr->KeyEnabled || Attr->MatrixEnabled)) {
    // Work on straight colours, then premultiply again.
    keyed = std::make_unique<TBitmap>();
    keyed->Assign(img->Pic->Bitmap);
    if (keyed->PixelFormat() != pf32bit || !img->Pic->HasAlpha) {
      keyed->SetPixelFormat(pf32bit);
      for (int32_t y = 0; y < keyed->Height(); ++y) {
        uint8_t* p = keyed->ScanLine(y);
        for (int32_t x = 0; x < keyed->Width(); ++x) p[x * 4 + 3] = 255;
      }
    }
    for (int32_t y = 0; y < keyed->Height(); ++y) {
      uint8_t* p = keyed->ScanLine(y);
      for (int32_t x = 0; x < keyed->Width(); ++x, p += 4) {
        if (Attr->MatrixEnabled) {
          double in[5] = {p[2] / 255.0, p[1] / 255.0, p[0] / 255.0, p[3] / 255.0, 1};
          double out[4];
          for (int j = 0; j < 4; ++j) {
            out[j] = 0;
            for (int i = 0; i < 5; ++i) out[j] += in[i] * Attr->Matrix.m[i][j];
          }
          for (int j = 0; j < 4; ++j) out[j] = std::clamp(out[j], 0.0, 1.0) * 255 + 0.5;
          p[2] = static_cast<uint8_t>(out[0]), p[1] = static_cast<uint8_t>(out[1]);
          p[0] = static_cast<uint8_t>(out[2]), p[3] = static_cast<uint8_t>(out[3]);
        }
        if (Attr->KeyEnabled) {
          const uint8_t r = p[2], g = p[1], b = p[0];
          const auto in = [](uint8_t v, ARGB lo, ARGB hi, int sh) {
            return v >= ((lo >> sh) & 255) && v <= ((hi >> sh) & 255);
          };
          if (in(r, Attr->KeyLow, Attr->KeyHigh, 16) && in(g, Attr->KeyLow, Attr->KeyHigh, 8) &&
              in(b, Attr->KeyLow, Attr->KeyHigh, 0))
            p[0] = p[1] = p[2] = p[3] = 0;
        }
      }
    }
    keyed->AlphaFormat = afDefined;
    PremultiplyAlpha(*keyed);
    pixels = keyed.get();
  }
  if (G->Recording) {
    const TEmfPlusPoint pts[3] = {{Pts[0].X, Pts[0].Y}, {Pts[1].X, Pts[1].Y}, {Pts[2].X, Pts[2].Y}};
    G->Recording->Rec.DrawImagePoints(*pixels, static_cast<float>(SX), static_cast<float>(SY), static_cast<float>(SW),
                                      static_cast<float>(SH), pts);
    return Ok;
  }
  // cairo's surfaces stop at 32,767 pixels a side: a longer picture is
  // reduced to the size its source rectangle covers on the device, and the
  // source rectangle with it.
  std::unique_ptr<TBitmap> reduced;
  if (pixels->Width() > kMaxCairoSurfaceSide || pixels->Height() > kMaxCairoSurfaceSide) {
    const double shownW = std::hypot(Pts[1].X - Pts[0].X, Pts[1].Y - Pts[0].Y);
    const double shownH = std::hypot(Pts[2].X - Pts[0].X, Pts[2].Y - Pts[0].Y);
    const double fx = shownW / SW, fy = shownH / SH;
    reduced = ReducedForCairo(*pixels, pixels->Width() * fx, pixels->Height() * fy);
    if (!reduced) return OutOfMemory;
    const double kx = static_cast<double>(reduced->Width()) / pixels->Width();
    const double ky = static_cast<double>(reduced->Height()) / pixels->Height();
    SX *= kx, SW *= kx, SY *= ky, SH *= ky;
    pixels = reduced.get();
  }
  // Source pixel (u, v) lands on P0 + (u - SX)/SW (P1 - P0) + (v - SY)/SH (P2 - P0).
  const cairo_filter_t filter = G->Filter();
  auto paint = [&](cairo_t* cr) {
    cairo_matrix_t m;
    cairo_matrix_init(&m, (Pts[1].X - Pts[0].X) / SW, (Pts[1].Y - Pts[0].Y) / SW, (Pts[2].X - Pts[0].X) / SH,
                      (Pts[2].Y - Pts[0].Y) / SH, Pts[0].X, Pts[0].Y);
    cairo_matrix_t probe = m;
    if (cairo_matrix_invert(&probe) != CAIRO_STATUS_SUCCESS) return;
    cairo_transform(cr, &m);
    cairo_translate(cr, -SX, -SY);
    cairo_surface_t* s = CreateBitmapSurface(*pixels);
    cairo_set_source_surface(cr, s, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), filter);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_rectangle(cr, SX, SY, SW, SH);
    if (fade && opacity < 1) {
      cairo_save(cr);
      cairo_clip(cr);
      cairo_paint_with_alpha(cr, opacity);
      cairo_restore(cr);
    } else {
      cairo_fill(cr);
    }
    cairo_surface_destroy(s);
  };
  if (G->RecordingDC) {
    // An opaque picture placed upright, whole pixels of it onto whole
    // device pixels, is recorded as itself: one bitmap in the file, no
    // device-sized drawing of it on the way.
    const double dx0 = Pts[0].X, dy0 = Pts[0].Y, dx1 = Pts[1].X, dy2 = Pts[2].Y;
    const bool upright = Pts[1].Y == Pts[0].Y && Pts[2].X == Pts[0].X && dx1 > dx0 && dy2 > dy0;
    const bool whole = SX == std::floor(SX) && SY == std::floor(SY) && SW == std::floor(SW) && SH == std::floor(SH);
    const bool opaque = !keyed && !img->Pic->HasAlpha && !reduced && (!fade || opacity >= 1);
    if (upright && whole && opaque && std::fabs(dx0) < 1e9 && std::fabs(dy0) < 1e9 && std::fabs(dx1) < 1e9 &&
        std::fabs(dy2) < 1e9) {
      const TRect dest = Rect(static_cast<int32_t>(std::nearbyint(dx0)), static_cast<int32_t>(std::nearbyint(dy0)),
                              static_cast<int32_t>(std::nearbyint(dx1)), static_cast<int32_t>(std::nearbyint(dy2)));
      const TRect source = Rect(static_cast<int32_t>(SX), static_cast<int32_t>(SY), static_cast<int32_t>(SX + SW),
                                static_cast<int32_t>(SY + SH));
      if (RecordPictureOnDC(G->Dc, dest, *pixels, source)) return Ok;
    }
    // Anything else is drawn into a picture of the pixels it covers.
    double l = std::min({Pts[0].X, Pts[1].X, Pts[2].X, Pts[1].X + Pts[2].X - Pts[0].X});
    double t = std::min({Pts[0].Y, Pts[1].Y, Pts[2].Y, Pts[1].Y + Pts[2].Y - Pts[0].Y});
    double r = std::max({Pts[0].X, Pts[1].X, Pts[2].X, Pts[1].X + Pts[2].X - Pts[0].X});
    double b = std::max({Pts[0].Y, Pts[1].Y, Pts[2].Y, Pts[1].Y + Pts[2].Y - Pts[0].Y});
    if (std::isfinite(l) && std::isfinite(t) && std::isfinite(r) && std::isfinite(b)) {
      l = std::clamp(std::floor(l) - 1, -1e9, 1e9), t = std::clamp(std::floor(t) - 1, -1e9, 1e9);
      r = std::clamp(std::ceil(r) + 1, -1e9, 1e9), b = std::clamp(std::ceil(b) + 1, -1e9, 1e9);
      const TRect bounds = Rect(static_cast<int32_t>(l), static_cast<int32_t>(t), static_cast<int32_t>(r),
                                static_cast<int32_t>(b));
      DrawOnDC(G->Dc, false, &bounds, paint);
    } else {
      DrawOnDC(G->Dc, false, paint);
    }
    return Ok;
  }
  cairo_t* cr = G->Begin();
  if (!cr) return Ok;
  paint(cr);
  G->End(cr);
  return Ok;
}

GpStatus DrawImageRectF(GpGraphics* G, GpImage* Image, double X, double Y, double W, double H) {
  TImage* img = AsImage(Image);
  if (!img) return InvalidParameter;
  const GpPointF pts[3] = {{static_cast<REAL>(X), static_cast<REAL>(Y)},
                           {static_cast<REAL>(X + W), static_cast<REAL>(Y)},
                           {static_cast<REAL>(X), static_cast<REAL>(Y + H)}};
  return DrawImage(G, Image, pts, 0, 0, img->Pic->Bitmap.Width(), img->Pic->Bitmap.Height(), nullptr);
}

// ---- encoders ----

struct TEncoderInfo {
  CLSID Clsid;
  GUID Format;
  const char16_t* Name;
  const char16_t* Description;
  const char16_t* Extensions;
  const char16_t* Mime;
};

const TEncoderInfo kEncoders[] = {
    {BmpEncoderClsid, ImageFormatBMP, u"Built-in BMP Codec", u"BMP", u"*.BMP;*.DIB;*.RLE", u"image/bmp"},
    {TiffEncoderClsid, ImageFormatTIFF, u"Built-in TIFF Codec", u"TIFF", u"*.TIF;*.TIFF", u"image/tiff"},
    {PngEncoderClsid, ImageFormatPNG, u"Built-in PNG Codec", u"PNG", u"*.PNG", u"image/png"},
};

size_t WideBytes(const char16_t* s) { return (std::char_traits<char16_t>::length(s) + 1) * sizeof(char16_t); }

const uint32_t* LongParam(const EncoderParameters* Params, const GUID& Id) {
  if (!Params) return nullptr;
  for (uint32_t i = 0; i < Params->Count && i < 64; ++i) {
    const EncoderParameter& p = Params->Parameter[i];
    if (p.Guid == Id && p.Type == EncoderParameterValueTypeLong && p.NumberOfValues >= 1 && p.Value)
      return static_cast<const uint32_t*>(p.Value);
  }
  return nullptr;
}

GpStatus Encode(TImage* Img, const CLSID* Encoder, const EncoderParameters* Params, std::string& Out) {
  if (!Img || !Encoder) return InvalidParameter;
  const TBitmap& bmp = Img->Pic->Bitmap;
  if (bmp.Empty()) return InvalidParameter;
  try {
    if (*Encoder == BmpEncoderClsid) {
      TBitmap work;
      work.AssignAs(bmp, Img->Narrow ? pf24bit : bmp.PixelFormat());
      if (Img->Pic->DpiX > 0) work.XPelsPerMeter = static_cast<int32_t>(std::lround(Img->Pic->DpiX / 0.0254));
      if (Img->Pic->DpiY > 0) work.YPelsPerMeter = static_cast<int32_t>(std::lround(Img->Pic->DpiY / 0.0254));
      TMemoryStream s;
      work.SaveToStream(s);
      Out.assign(static_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size()));
      return Ok;
    }
    if (*Encoder == PngEncoderClsid)
      return gdipcodec::EncodePNG(bmp, Img->Pic->HasAlpha, Img->Pic->DpiX, Img->Pic->DpiY, Out) ? Ok : Win32Error;
    if (*Encoder == TiffEncoderClsid) {
      TTIFFParams params;
      params.Compression = TTIFFCompression::LZW;
      params.DpiX = Img->Pic->DpiX;
      params.DpiY = Img->Pic->DpiY;
      TBitmap work;
      work.AssignAs(bmp, Img->Narrow ? pf24bit : bmp.PixelFormat());
      if (const uint32_t* c = LongParam(Params, EncoderCompression)) {
        switch (*c) {
          case EncoderValueCompressionLZW: params.Compression = TTIFFCompression::LZW; break;
          case EncoderValueCompressionCCITT3: params.Compression = TTIFFCompression::G3_1D; break;
          case EncoderValueCompressionCCITT4: params.Compression = TTIFFCompression::G4; break;
          case EncoderValueCompressionRle: params.Compression = TTIFFCompression::PackBits; break;
          case EncoderValueCompressionNone: params.Compression = TTIFFCompression::Uncompressed; break;
          default: return InvalidParameter;
        }
      }
      const uint32_t* depth = LongParam(Params, EncoderColorDepth);
      const bool ccitt =
          params.Compression == TTIFFCompression::G3_1D || params.Compression == TTIFFCompression::G4;
      if ((depth && *depth == 1) || ccitt) {
        if (work.PixelFormat() != pf1bit) work.SetPixelFormat(pf1bit);
      } else if (depth) {
        switch (*depth) {
          case 4: work.SetPixelFormat(pf4bit); break;
          case 8: work.SetPixelFormat(pf8bit); break;
          case 24: work.SetPixelFormat(pf24bit); break;
          case 32: work.SetPixelFormat(pf32bit); break;
          default: return InvalidParameter;
        }
      }
      if (!TIFFEncoderAvailable(params.Compression)) return Win32Error;
      WriteTIFFPage(Out, work, params, false);
      return Ok;
    }
  } catch (const std::exception&) {
    return Win32Error;
  }
  return FileNotFound;
}

}  // namespace

namespace gdiplus {

// ---- start-up ----

GpStatus GdiplusStartup(ULONG_PTR* Token, const GdiplusStartupInput* Input, GdiplusStartupOutput* Output) {
  if (!Token || !Input) return InvalidParameter;
  if (Input->GdiplusVersion < 1 || Input->GdiplusVersion > 2) return UnsupportedGdiplusVersion;
  // Without a background thread the caller drives notifications itself.
  if (Input->SuppressBackgroundThread && !Output) return InvalidParameter;
  if (Output) {
    Output->NotificationHook = Input->SuppressBackgroundThread ? NotificationHook : nullptr;
    Output->NotificationUnhook = Input->SuppressBackgroundThread ? NotificationUnhook : nullptr;
  }
  ++g_startups;
  *Token = g_nextToken++;
  return Ok;
}

void GdiplusShutdown(ULONG_PTR Token) {
  if (Token != 0 && g_startups > 0) --g_startups;
}

// ---- graphics ----

GpStatus GdipCreateFromHDC(HDC Dc, GpGraphics** Graphics) {
  if (!Graphics) return InvalidParameter;
  *Graphics = nullptr;
  if (g_startups <= 0) return GdiplusNotInitialized;
  if (!Dc) return OutOfMemory;
  auto* g = new GpGraphics();
  g->Dc = Dc;
  if (TGdiRecorder* r = DCRecorder(Dc)) {
    g->RecordingDC = true;
    g->RecordWidth = r->Frame().Width;
    g->RecordHeight = r->Frame().Height;
  }
  *Graphics = g;
  return Ok;
}

GpStatus GdipDeleteGraphics(GpGraphics* Graphics) {
  if (!Graphics) return InvalidParameter;
  if (Graphics->Recording) Graphics->Recording->Complete();
  if (Graphics->OwnedDc) {
    DeleteDC(Graphics->OwnedDc);  // flushes into the image's pixels
    if (Graphics->Image) Graphics->Image->Changed();
  }
  delete Graphics;
  return Ok;
}

GpStatus GdipSetSmoothingMode(GpGraphics* G, SmoothingMode Mode) {
  if (!G || Mode < 0 || Mode > 5) return InvalidParameter;
  G->Smoothing = Mode;
  if (G->Recording)
    G->Recording->Rec.SetAntiAlias(Mode == SmoothingModeAntiAlias || Mode == SmoothingModeHighQuality, Mode);
  return Ok;
}
GpStatus GdipSetPixelOffsetMode(GpGraphics* G, PixelOffsetMode Mode) {
  if (!G || Mode < 0 || Mode > 4) return InvalidParameter;
  G->PixelOffset = Mode;
  if (G->Recording) G->Recording->Rec.SetPixelOffsetMode(Mode);
  return Ok;
}
GpStatus GdipSetInterpolationMode(GpGraphics* G, InterpolationMode Mode) {
  if (!G || Mode < 0 || Mode > 7) return InvalidParameter;
  G->Interpolation = Mode;
  if (G->Recording) G->Recording->Rec.SetInterpolationMode(Mode);
  return Ok;
}
GpStatus GdipSetPageUnit(GpGraphics* G, GpUnit Unit) {
  if (!G) return InvalidParameter;
  // Only pixels are kept: the display unit of a raster target is the pixel too.
  if (Unit != UnitPixel && Unit != UnitDisplay) return NotImplemented;
  G->PageUnit = Unit;
  return Ok;
}
GpStatus GdipSetCompositingMode(GpGraphics* G, CompositingMode Mode) {
  if (!G || Mode < 0 || Mode > 1) return InvalidParameter;
  G->Compositing = Mode;
  return Ok;
}
GpStatus GdipSetCompositingQuality(GpGraphics* G, CompositingQuality Quality) {
  if (!G) return InvalidParameter;
  G->Quality = Quality;
  return Ok;
}

GpStatus GdipGraphicsClear(GpGraphics* G, ARGB Color) {
  if (!G) return InvalidParameter;
  if (G->Recording) {
    G->Recording->Rec.Clear(Color);
    return Ok;
  }
  if (G->RecordingDC) {
    DrawOnDC(G->Dc, false, [&](cairo_t* cr) {
      cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
      SetARGB(cr, Color);
      cairo_paint(cr);
    });
    return Ok;
  }
  cairo_t* cr = G->Begin();
  if (!cr) return Ok;
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  SetARGB(cr, Color);
  cairo_paint(cr);
  G->End(cr);
  return Ok;
}

// ---- paths ----

GpStatus GdipCreatePath(GpFillMode Mode, GpPath** Path) {
  if (!Path || (Mode != FillModeAlternate && Mode != FillModeWinding)) return InvalidParameter;
  *Path = new GpPath();
  (*Path)->FillMode = Mode;
  return Ok;
}
GpStatus GdipDeletePath(GpPath* Path) {
  if (!Path) return InvalidParameter;
  delete Path;
  return Ok;
}
GpStatus GdipAddPathLine(GpPath* Path, REAL X1, REAL Y1, REAL X2, REAL Y2) {
  if (!Path) return InvalidParameter;
  const GpPointF p[2] = {{X1, Y1}, {X2, Y2}};
  Path->AddSegment(p, 2, 1);
  return Ok;
}
GpStatus GdipAddPathBezier(GpPath* Path, REAL X1, REAL Y1, REAL X2, REAL Y2, REAL X3, REAL Y3, REAL X4, REAL Y4) {
  if (!Path) return InvalidParameter;
  const GpPointF p[4] = {{X1, Y1}, {X2, Y2}, {X3, Y3}, {X4, Y4}};
  Path->AddSegment(p, 4, 3);
  return Ok;
}
GpStatus GdipClosePathFigure(GpPath* Path) {
  if (!Path) return InvalidParameter;
  if (!Path->Points.empty() && !Path->NewFigure) Path->Points.back().Type |= 0x80;
  Path->NewFigure = true;
  return Ok;
}
GpStatus GdipStartPathFigure(GpPath* Path) {
  if (!Path) return InvalidParameter;
  Path->NewFigure = true;
  return Ok;
}
GpStatus GdipSetPathFillMode(GpPath* Path, GpFillMode Mode) {
  if (!Path || (Mode != FillModeAlternate && Mode != FillModeWinding)) return InvalidParameter;
  Path->FillMode = Mode;
  return Ok;
}
GpStatus GdipGetPointCount(GpPath* Path, int32_t* Count) {
  if (!Path || !Count) return InvalidParameter;
  *Count = static_cast<int32_t>(Path->Points.size());
  return Ok;
}

// ---- brushes and pens ----

GpStatus GdipCreateSolidFill(ARGB Color, GpSolidFill** Brush) {
  if (!Brush) return InvalidParameter;
  auto* b = new TSolidFill();
  b->Color = Color;
  *Brush = b;
  return Ok;
}
GpStatus GdipDeleteBrush(GpBrush* Brush) {
  if (!Brush) return InvalidParameter;
  delete Brush;
  return Ok;
}
GpStatus GdipCreateLineBrush(const GpPointF* P1, const GpPointF* P2, ARGB Color1, ARGB Color2, GpWrapMode Wrap,
                             GpLineGradient** Brush) {
  if (!P1 || !P2 || !Brush || Wrap < 0 || Wrap > 4) return InvalidParameter;
  *Brush = nullptr;
  if (P1->X == P2->X && P1->Y == P2->Y) return OutOfMemory;  // no direction
  auto* b = new TLineGradient();
  b->P1 = *P1;
  b->P2 = *P2;
  b->Colors = {Color1, Color2};
  b->Positions = {0, 1};
  b->Wrap = Wrap;
  *Brush = b;
  return Ok;
}
GpStatus GdipSetLinePresetBlend(GpLineGradient* Brush, const ARGB* Colors, const REAL* Positions, int32_t Count) {
  auto* b = dynamic_cast<TLineGradient*>(Brush);
  if (!b || !Colors || !Positions || Count < 2) return InvalidParameter;
  // The positions run from 0 to 1.
  if (Positions[0] != 0 || Positions[Count - 1] != 1) return InvalidParameter;
  b->Colors.assign(Colors, Colors + Count);
  b->Positions.assign(Positions, Positions + Count);
  return Ok;
}
GpStatus GdipSetLineTransform(GpLineGradient* Brush, const GpMatrix* Matrix) {
  auto* b = dynamic_cast<TLineGradient*>(Brush);
  if (!b || !Matrix) return InvalidParameter;
  b->Transform = Matrix->M;
  return Ok;
}
GpStatus GdipCreateTexture2(GpImage* Image, GpWrapMode Wrap, REAL X, REAL Y, REAL W, REAL H, GpTexture** Texture) {
  TImage* img = AsImage(Image);
  if (!img || !Texture || Wrap < 0 || Wrap > 4) return InvalidParameter;
  *Texture = nullptr;
  const TBitmap& src = img->Drawable();
  const int32_t x = static_cast<int32_t>(std::floor(X)), y = static_cast<int32_t>(std::floor(Y));
  const int32_t w = static_cast<int32_t>(std::lround(W)), h = static_cast<int32_t>(std::lround(H));
  if (w <= 0 || h <= 0 || x < 0 || y < 0 || x + w > src.Width() || y + h > src.Height()) return OutOfMemory;
  auto t = std::make_unique<TTexture>();
  t->Tile = std::make_unique<TBitmap>(w, h, pf32bit);
  t->Tile->AlphaFormat = afPremultiplied;
  for (int32_t r = 0; r < h; ++r) std::memcpy(t->Tile->ScanLine(r), src.ScanLine(y + r) + x * 4, size_t(w) * 4);
  t->Wrap = Wrap;
  *Texture = t.release();
  return Ok;
}
GpStatus GdipSetTextureTransform(GpTexture* Texture, const GpMatrix* Matrix) {
  auto* t = dynamic_cast<TTexture*>(Texture);
  if (!t || !Matrix) return InvalidParameter;
  TAffine probe = Matrix->M;
  if (!probe.Invert()) return InvalidParameter;
  t->Transform = Matrix->M;
  return Ok;
}
GpStatus GdipScaleTextureTransform(GpTexture* Texture, REAL Sx, REAL Sy, GpMatrixOrder Order) {
  auto* t = dynamic_cast<TTexture*>(Texture);
  if (!t) return InvalidParameter;
  TAffine s;
  s.M11 = Sx;
  s.M22 = Sy;
  t->Transform = Order == MatrixOrderAppend ? s.After(t->Transform) : t->Transform.After(s);
  return Ok;
}

GpStatus GdipCreatePen1(ARGB Color, REAL Width, GpUnit Unit, GpPen** Pen) {
  if (!Pen || (Unit != UnitPixel && Unit != UnitWorld && Unit != UnitDisplay)) return InvalidParameter;
  auto* p = new GpPen();
  p->Color = Color;
  p->Width = Width;
  *Pen = p;
  return Ok;
}
GpStatus GdipCreatePen2(GpBrush* Brush, REAL Width, GpUnit Unit, GpPen** Pen) {
  if (!Brush || !Pen || (Unit != UnitPixel && Unit != UnitWorld && Unit != UnitDisplay)) return InvalidParameter;
  auto p = std::make_unique<GpPen>();
  // The pen keeps its own copy of the brush.
  if (auto* s = dynamic_cast<TSolidFill*>(Brush)) {
    p->OwnedBrush = std::make_unique<TSolidFill>(*s);
  } else if (auto* g = dynamic_cast<TLineGradient*>(Brush)) {
    p->OwnedBrush = std::make_unique<TLineGradient>(*g);
  } else if (auto* t = dynamic_cast<TTexture*>(Brush)) {
    auto c = std::make_unique<TTexture>();
    c->Tile = std::make_unique<TBitmap>();
    c->Tile->Assign(*t->Tile);
    c->Wrap = t->Wrap;
    c->Transform = t->Transform;
    p->OwnedBrush = std::move(c);
  } else {
    return InvalidParameter;
  }
  p->Brush = p->OwnedBrush.get();
  p->Width = Width;
  *Pen = p.release();
  return Ok;
}
GpStatus GdipDeletePen(GpPen* Pen) {
  if (!Pen) return InvalidParameter;
  delete Pen;
  return Ok;
}
GpStatus GdipSetPenDashArray(GpPen* Pen, const REAL* Dashes, int32_t Count) {
  if (!Pen || !Dashes || Count <= 0) return InvalidParameter;
  for (int32_t i = 0; i < Count; ++i)
    if (!(Dashes[i] >= 0)) return InvalidParameter;
  Pen->Dashes.assign(Dashes, Dashes + Count);
  return Ok;
}
GpStatus GdipSetPenDashOffset(GpPen* Pen, REAL Offset) {
  if (!Pen) return InvalidParameter;
  Pen->DashOffset = Offset;
  return Ok;
}
GpStatus GdipSetPenLineJoin(GpPen* Pen, GpLineJoin Join) {
  if (!Pen || Join < 0 || Join > 3) return InvalidParameter;
  Pen->Join = Join;
  return Ok;
}
GpStatus GdipSetPenStartCap(GpPen* Pen, GpLineCap Cap) {
  if (!Pen) return InvalidParameter;
  Pen->StartCap = Cap;
  return Ok;
}
GpStatus GdipSetPenEndCap(GpPen* Pen, GpLineCap Cap) {
  if (!Pen) return InvalidParameter;
  Pen->EndCap = Cap;
  return Ok;
}
GpStatus GdipSetPenDashCap197819(GpPen* Pen, GpDashCap Cap) {
  if (!Pen || (Cap != DashCapFlat && Cap != DashCapRound && Cap != DashCapTriangle)) return InvalidParameter;
  Pen->DashCap = Cap;
  return Ok;
}
GpStatus GdipSetPenMiterLimit(GpPen* Pen, REAL Limit) {
  if (!Pen) return InvalidParameter;
  Pen->MiterLimit = Limit;
  return Ok;
}
GpStatus GdipSetPenTransform(GpPen* Pen, GpMatrix* Matrix) {
  if (!Pen || !Matrix) return InvalidParameter;
  // The offset moves no pen; a matrix that flattens the pen is refused.
  TAffine m = Matrix->M;
  m.Dx = m.Dy = 0;
  TAffine probe = m;
  if (!probe.Invert()) return InvalidParameter;
  Pen->Transform = m;
  Pen->Transformed = !(m.M11 == 1 && m.M12 == 0 && m.M21 == 0 && m.M22 == 1);
  return Ok;
}

// ---- painting ----

GpStatus GdipFillPath(GpGraphics* G, GpBrush* Brush, GpPath* Path) {
  if (!G || !Brush || !Path) return InvalidParameter;
  if (G->Recording) {
    TEmfPlusBrush b;
    if (RecordBrush(Brush, b)) G->Recording->Rec.FillPath(RecordPath(*Path), b);
    return Ok;
  }
  if (G->RecordingDC) {
    // Opaque colours stay vector fills; other paint is recorded as the
    // picture it paints inside the path.
    EmitDCPath(G->Dc, *Path);
    auto* solid = dynamic_cast<const TSolidFill*>(Brush);
    if (solid && Opaque(solid->Color) == 255) {
      HBRUSH b = CreateSolidBrush(ColorOf(solid->Color));
      HGDIOBJ old = SelectObject(G->Dc, b);
      plat::FillPath(G->Dc);
      SelectObject(G->Dc, old);
      DeleteObject(b);
    } else {
      const cairo_filter_t f = G->Filter();
      DrawOnDC(G->Dc, true, [&](cairo_t* cr) {
        if (SetBrush(cr, Brush, f)) cairo_paint(cr);
      });
    }
    return Ok;
  }
  cairo_t* cr = G->Begin(Path);
  if (!cr) return Ok;
  if (SetBrush(cr, Brush, G->Filter())) {
    Path->AppendTo(cr);
    cairo_set_fill_rule(cr, Path->FillMode == FillModeWinding ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
    cairo_fill(cr);
  }
  G->End(cr);
  return Ok;
}

}  // namespace gdiplus

GpStatus GpRasterizeCoverageMask(const GpOutlineOp* Ops, int32_t Count, int32_t MaxSide, GpCoverageMask& Mask) {
  Mask = GpCoverageMask{};
  if (!Ops || Count <= 0) return Ok;
  double x1 = HUGE_VAL, y1 = HUGE_VAL, x2 = -HUGE_VAL, y2 = -HUGE_VAL;
  for (int32_t i = 0; i < Count; ++i) {
    const int n = Ops[i].Kind == 'c' ? 3 : Ops[i].Kind == 'h' ? 0 : 1;
    for (int k = 0; k < n; ++k) {
      // Control points bound a Bézier curve, so their box holds the shape.
      const double x = Ops[i].P[2 * k], y = Ops[i].P[2 * k + 1];
      if (!std::isfinite(x) || !std::isfinite(y)) return InvalidParameter;
      x1 = std::min(x1, x), x2 = std::max(x2, x), y1 = std::min(y1, y), y2 = std::max(y2, y);
    }
  }
  if (!(x2 >= x1) || !(y2 >= y1)) return Ok;
  if (!(x2 - x1 < MaxSide) || !(y2 - y1 < MaxSide)) return InvalidParameter;
  // A box past cairo's coordinate range (a font matrix may move a glyph by
  // 1e15) has no mask: it is refused before its corners become integers.
  for (double v : {x1, y1, x2, y2})
    if (!(std::fabs(v) < kMaxCoord)) return InvalidParameter;
  Mask.X = static_cast<int32_t>(std::floor(x1)) - 1;
  Mask.Y = static_cast<int32_t>(std::floor(y1)) - 1;
  Mask.Width = static_cast<int32_t>(std::ceil(x2)) + 1 - Mask.X;
  Mask.Height = static_cast<int32_t>(std::ceil(y2)) + 1 - Mask.Y;
  Mask.Stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, Mask.Width);
  Mask.Bits.assign(static_cast<size_t>(Mask.Stride) * Mask.Height, 0);
  cairo_surface_t* surface =
      cairo_image_surface_create_for_data(Mask.Bits.data(), CAIRO_FORMAT_A8, Mask.Width, Mask.Height, Mask.Stride);
  cairo_t* cr = cairo_create(surface);
  cairo_translate(cr, -Mask.X, -Mask.Y);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  for (int32_t i = 0; i < Count; ++i) {
    const GpOutlineOp& op = Ops[i];
    switch (op.Kind) {
      case 'm': cairo_move_to(cr, op.P[0], op.P[1]); break;
      case 'l': cairo_line_to(cr, op.P[0], op.P[1]); break;
      case 'c': cairo_curve_to(cr, op.P[0], op.P[1], op.P[2], op.P[3], op.P[4], op.P[5]); break;
      default: cairo_close_path(cr); break;
    }
  }
  cairo_fill(cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  cairo_surface_destroy(surface);
  return Ok;
}

GpStatus GpGetCoverageMaskOffset(GpGraphics* G, REAL* Offset) {
  if (!G || !Offset) return InvalidParameter;
  const bool aa = G->Smoothing == SmoothingModeAntiAlias || G->Smoothing == SmoothingModeHighQuality;
  if (G->Recording || G->RecordingDC || !aa || G->Compositing != 0) return NotImplemented;
  *Offset = G->PixelOffset != PixelOffsetModeHalf && G->PixelOffset != 2 ? 0.5f : 0.0f;
  return Ok;
}

namespace {

// Round(A * B / 255) for two 8-bit levels.
inline uint32_t MulLevel(uint32_t A, uint32_t B) {
  const uint32_t v = A * B + 128;
  return (v + (v >> 8)) >> 8;
}

// A colour as it is laid on 32-bit premultiplied pixels (B, G, R, A).
struct TPaint {
  explicit TPaint(ARGB Color) : Alpha(Color >> 24) {
    const uint32_t c[4] = {Color & 0xFF, (Color >> 8) & 0xFF, (Color >> 16) & 0xFF, 0xFF};
    for (int k = 0; k < 4; ++k) Src[k] = MulLevel(c[k], Alpha);
  }
  uint32_t Src[4];
  uint32_t Alpha;
};

// Lays Paint over the pixel with coverage C (0 to 255): what painting the
// colour OVER it through that coverage leaves.
inline void BlendPixel(uint8_t* Px, const TPaint& Paint, uint32_t C) {
  if (C == 0) return;
  if (C == 255 && Paint.Alpha == 255) {
    Px[0] = static_cast<uint8_t>(Paint.Src[0]), Px[1] = static_cast<uint8_t>(Paint.Src[1]);
    Px[2] = static_cast<uint8_t>(Paint.Src[2]), Px[3] = 0xFF;
    return;
  }
  const uint32_t keep = 255 - MulLevel(Paint.Alpha, C);
  for (int k = 0; k < 4; ++k) {
    const uint32_t v = Paint.Src[k] * C + Px[k] * keep + 127;
    Px[k] = static_cast<uint8_t>((v + (v >> 8)) >> 8);  // v / 255, rounded
  }
}

// The coverage of cr's clip over the box (X, Y, W, H) of device pixels
// (user coordinates under the identity matrix), one level per pixel, row
// after row: the clip painted once into an alpha group, which cairo sizes to
// the clip's extents within the box. Painting gives the clip's exact
// coverage, where cairo masks under a clip rasterise its edges more coarsely
// (and even-odd holes wrongly). False where the group is not a plain alpha
// image.
bool ClipCoverage(cairo_t* cr, int64_t X, int64_t Y, int64_t W, int64_t H, std::vector<uint8_t>& Out) {
  Out.assign(static_cast<size_t>(W * H), 0);
  cairo_save(cr);
  cairo_identity_matrix(cr);
  cairo_rectangle(cr, static_cast<double>(X), static_cast<double>(Y), static_cast<double>(W), static_cast<double>(H));
  cairo_clip(cr);
  cairo_push_group_with_content(cr, CAIRO_CONTENT_ALPHA);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(cr, 0, 0, 0, 1);
  cairo_paint(cr);
  cairo_pattern_t* group = cairo_pop_group(cr);
  cairo_restore(cr);
  cairo_surface_t* s = nullptr;
  const bool ok = cairo_pattern_get_surface(group, &s) == CAIRO_STATUS_SUCCESS && s &&
                  cairo_surface_get_type(s) == CAIRO_SURFACE_TYPE_IMAGE &&
                  cairo_image_surface_get_format(s) == CAIRO_FORMAT_A8 && cairo_image_surface_get_data(s);
  if (ok) {
    cairo_surface_flush(s);
    const uint8_t* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    const int sw = cairo_image_surface_get_width(s), sh = cairo_image_surface_get_height(s);
    // Group pixel i holds user coordinate i - offset.
    double gx = 0, gy = 0;
    cairo_surface_get_device_offset(s, &gx, &gy);
    const int64_t dx = -static_cast<int64_t>(std::llround(gx)) - X, dy = -static_cast<int64_t>(std::llround(gy)) - Y;
    const int64_t i0 = std::max<int64_t>(0, -dx), i1 = std::min<int64_t>(sw, W - dx);
    for (int64_t j = std::max<int64_t>(0, -dy); j < sh && j + dy < H; ++j)
      if (i1 > i0) std::memcpy(&Out[static_cast<size_t>((j + dy) * W + i0 + dx)], data + j * stride + i0, i1 - i0);
  }
  cairo_pattern_destroy(group);
  return ok;
}

// Lays the masks over one another into a single mask of their common box
// (X, Y its top-left device pixel, H rows Stride bytes apart), each first
// multiplied by Clip (that box's coverage, Stride-wide rows too) when
// given: where masks overlap, the coverage is what painting one over the
// other leaves, 1 - (1 - a)(1 - b).
void CombineMasks(const GpMaskPlacement* Masks, int32_t Count, int64_t X, int64_t Y, int64_t H, int64_t Stride,
                  const std::vector<uint8_t>* Clip, std::vector<uint8_t>& Out) {
  Out.assign(static_cast<size_t>(Stride * H), 0);
  for (int32_t i = 0; i < Count; ++i) {
    const GpCoverageMask* m = Masks[i].Mask;
    if (!m || m->Bits.empty()) continue;
    const int64_t left = int64_t{Masks[i].X} + m->X - X, top = int64_t{Masks[i].Y} + m->Y - Y;
    for (int64_t y = 0; y < m->Height; ++y) {
      const uint8_t* cov = m->Bits.data() + y * m->Stride;
      const size_t at = static_cast<size_t>((top + y) * Stride + left);
      uint8_t* o = &Out[at];
      const uint8_t* k = Clip ? &(*Clip)[at] : nullptr;
      for (int64_t x = 0; x < m->Width; ++x) {
        const uint32_t c = k ? MulLevel(cov[x], k[x]) : cov[x];
        if (c) o[x] = static_cast<uint8_t>(o[x] + c - MulLevel(o[x], c));
      }
    }
  }
}

// The device box of the masks' pixels, and how many pixels they hold in
// all; false when none has any.
bool MaskBox(const GpMaskPlacement* Masks, int32_t Count, int64_t& L, int64_t& T, int64_t& R, int64_t& B,
             int64_t& Area) {
  L = T = INT64_MAX, R = B = INT64_MIN, Area = 0;
  for (int32_t i = 0; i < Count; ++i) {
    const GpCoverageMask* m = Masks[i].Mask;
    if (!m || m->Bits.empty()) continue;
    L = std::min(L, int64_t{Masks[i].X} + m->X), T = std::min(T, int64_t{Masks[i].Y} + m->Y);
    R = std::max(R, int64_t{Masks[i].X} + m->X + m->Width);
    B = std::max(B, int64_t{Masks[i].Y} + m->Y + m->Height);
    Area += int64_t{m->Width} * m->Height;
  }
  return R > L && B > T;
}

// One mask for the lot pays where their common box is not much larger
// than the masks themselves (glyphs of one line), not for masks far apart.
bool WorthCombining(int64_t W, int64_t H, int64_t Area) {
  return W <= kMaxCairoSurfaceSide && H <= kMaxCairoSurfaceSide && W * H <= 4 * Area + 4096;
}

// A stroke of one straight segment (or a dot) in a solid colour, painted
// straight into the target's pixels where nothing between them needs cairo
// (a recording, a group or mask of the DC, aliasing, a clip that reaches
// the stroke, a dash or a brush): such strokes (the hatching and short
// lines of drawings, by the tens of thousands on a page) would each cost
// cairo a stroker, a scan converter and a composite. The outline is the one
// cairo strokes: the points as it receives them, a rectangle with the pen's
// caps, round caps as its pen's vertices. False where cairo must paint it.
bool StrokeSegmentDirect(GpGraphics* G, const GpPen& Pen, const GpPath& Path) {
  const bool aa = G->Smoothing == SmoothingModeAntiAlias || G->Smoothing == SmoothingModeHighQuality;
  if (G->Recording || G->RecordingDC || !G->Dc || !aa || G->Compositing != 0 || Pen.Brush || !Pen.Dashes.empty() ||
      Path.Points.size() < 2 || (Path.Points[0].Type & 7) != 0)
    return false;
  for (size_t i = 1; i < Path.Points.size(); ++i)
    if ((Path.Points[i].Type & 7) != 1) return false;
  for (const TPathPoint& p : Path.Points)
    if (p.Type & 0x80) return false;
  // Where the points land on the device, as Begin and GdipDrawPath set the
  // context up: a hairline's points moved to pixel centres.
  const bool shifted = G->PixelOffset != PixelOffsetModeHalf && G->PixelOffset != 2;
  const double translate = shifted ? 0.5 : 0;
  const double width = std::max<double>(Pen.Width, 0);
  const bool hairline = width <= 1 + 1e-6;
  const double w = width > 0 ? std::min(width, 1.0) : 1.0;
  const double shift = 0.5 - w / 2 + (shifted ? 0.5 : 0), centre = shifted ? 0 : 0.5;
  // Repeated points (to cairo's 1/256 of a pixel) are one point.
  TAreaPoint ends[2];
  int n = 0;
  for (const TPathPoint& p : Path.Points) {
    const double x = (hairline ? std::floor(p.X + shift) + centre : p.X) + translate;
    const double y = (hairline ? std::floor(p.Y + shift) + centre : p.Y) + translate;
    const TAreaPoint q{std::nearbyint(x * 256) / 256, std::nearbyint(y * 256) / 256};
    if (n > 0 && q.X == ends[n - 1].X && q.Y == ends[n - 1].Y) continue;
    if (n == 2) return false;
    ends[n++] = q;
  }
  if (n == 1) ends[1] = ends[0];
  // SetPen's caps (other kinds end flat), a flat hairline's ends square.
  const TSegmentCap cap = Pen.StartCap == LineCapRound                ? TSegmentCap::Round
                          : Pen.StartCap == LineCapSquare             ? TSegmentCap::Square
                          : Pen.StartCap == LineCapFlat && hairline ? TSegmentCap::Square
                                                                      : TSegmentCap::Flat;
  const std::vector<TAreaPoint> outline = StrokedSegment(ends[0].X, ends[0].Y, ends[1].X, ends[1].Y,
                                                         std::max<double>(Pen.Width, 1.0) / 2, cap, kCairoTolerance);
  if (outline.empty()) return true;  // a dot without round ends shows nothing
  thread_local TAreaCoverage coverage;  // its memory serves stroke after stroke
  if (!coverage.Rasterise(outline)) return false;
  // Clips that hold the stroke's pixels with two to spare leave them as
  // they are (drawing coordinates); any other clip is cairo's to apply.
  const double ml = coverage.Left - translate - 2, mt = coverage.Top - translate - 2;
  const double mr = coverage.Left + coverage.Width - translate + 2, mb = coverage.Top + coverage.Height - translate + 2;
  for (const auto& p : G->Clip.Paths)
    if (!p->ConvexPolygonHolds(ml, mt, mr, mb)) return false;
  if (!DCCompositesPlainly(G->Dc)) return false;
  TDCPixels pixels;
  if (!LockDCPixels(G->Dc, pixels)) return false;
  const TPaint paint(Pen.Color);
  const int64_t x0 = std::max<int64_t>(0, coverage.Left), x1 = std::min<int64_t>(pixels.Width, coverage.Left + coverage.Width);
  const int64_t y0 = std::max<int64_t>(0, coverage.Top), y1 = std::min<int64_t>(pixels.Height, coverage.Top + coverage.Height);
  for (int64_t y = y0; y < y1; ++y) {
    const uint8_t* cov = coverage.Levels.data() + (y - coverage.Top) * coverage.Width;
    uint8_t* px = pixels.Bits + y * pixels.Stride;
    for (int64_t x = x0; x < x1; ++x) BlendPixel(px + x * 4, paint, cov[x - coverage.Left]);
  }
  UnlockDCPixels(G->Dc);
  return true;
}

}  // namespace

GpStatus GpFillCoverageMasks(GpGraphics* G, ARGB Color, const GpMaskPlacement* Masks, int32_t Count) {
  REAL offset = 0;
  if (GpGetCoverageMaskOffset(G, &offset) != Ok) return NotImplemented;
  if (!Masks || Count <= 0) return Ok;
  // The device box of all masks, for the clip test of Begin (in drawing
  // coordinates).
  int64_t l, t, r, b, area;
  if (!MaskBox(Masks, Count, l, t, r, b, area)) return Ok;
  bool clipped = false;
  cairo_t* cr = G->BeginWithin(true, static_cast<double>(l) - offset, static_cast<double>(t) - offset,
                               static_cast<double>(r) - offset, static_cast<double>(b) - offset, &clipped);
  if (!cr) return Ok;
  cairo_surface_t* target = cairo_get_group_target(cr);
  if (target == cairo_get_target(cr) && cairo_get_operator(cr) == CAIRO_OPERATOR_OVER &&
      cairo_surface_get_type(target) == CAIRO_SURFACE_TYPE_IMAGE && Opaque(Color) == 255 &&
      (cairo_image_surface_get_format(target) == CAIRO_FORMAT_ARGB32 ||
       cairo_image_surface_get_format(target) == CAIRO_FORMAT_RGB24)) {
    // Nothing between the masks and the pixels but the clip: blended here
    // directly, the clip's coverage (rasterised once for all the masks)
    // multiplied in, which spares cairo's set-up of a composite for every
    // small mask.
    cairo_surface_flush(target);
    uint8_t* data = cairo_image_surface_get_data(target);
    const int stride = cairo_image_surface_get_stride(target);
    const int tw = cairo_image_surface_get_width(target), th = cairo_image_surface_get_height(target);
    double ox = 0, oy = 0;
    cairo_surface_get_device_offset(target, &ox, &oy);
    // The masks' box on the target's pixels.
    const int64_t bx0 = std::max<int64_t>(0, l + static_cast<int64_t>(ox));
    const int64_t by0 = std::max<int64_t>(0, t + static_cast<int64_t>(oy));
    const int64_t bx1 = std::min<int64_t>(tw, r + static_cast<int64_t>(ox));
    const int64_t by1 = std::min<int64_t>(th, b + static_cast<int64_t>(oy));
    std::vector<uint8_t> clip;
    const bool direct = bx1 <= bx0 || by1 <= by0 || !clipped ||
                        ClipCoverage(cr, bx0 - static_cast<int64_t>(ox), by0 - static_cast<int64_t>(oy), bx1 - bx0,
                                     by1 - by0, clip);
    if (direct && bx1 > bx0 && by1 > by0) {
      const TPaint paint(Color);
      const int64_t cw = bx1 - bx0;
      for (int32_t i = 0; i < Count; ++i) {
        const GpCoverageMask* m = Masks[i].Mask;
        if (!m || m->Bits.empty()) continue;
        const int64_t left = int64_t{Masks[i].X} + m->X + static_cast<int64_t>(ox);
        const int64_t top = int64_t{Masks[i].Y} + m->Y + static_cast<int64_t>(oy);
        const int64_t y0 = std::max<int64_t>(0, -top), y1 = std::min<int64_t>(m->Height, th - top);
        const int64_t x0 = std::max<int64_t>(0, -left), x1 = std::min<int64_t>(m->Width, tw - left);
        for (int64_t y = y0; y < y1; ++y) {
          const uint8_t* cov = m->Bits.data() + y * m->Stride;
          // The clip's row, indexed by the mask's column.
          const int64_t clipRow = (top + y - by0) * cw + left - bx0;
          uint8_t* px = data + (top + y) * stride + (left + x0) * 4;
          for (int64_t x = x0; x < x1; ++x, px += 4)
            BlendPixel(px, paint, clipped ? MulLevel(cov[x], clip[static_cast<size_t>(clipRow + x)]) : cov[x]);
        }
      }
      cairo_surface_mark_dirty(target);
    }
    if (direct) {
      G->End(cr);
      return Ok;
    }
  }
  // Masks sit on whole device pixels: no resampling.
  cairo_identity_matrix(cr);
  SetARGB(cr, Color);
  // One composite for the lot where that pays; masks far apart each get
  // their own.
  const int64_t w = r - l, h = b - t;
  if (WorthCombining(w, h, area)) {
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, static_cast<int>(w));
    // The clip's exact coverage goes into each mask, and the clip itself
    // (of this context: a group the DC composites through keeps its own)
    // is dropped.
    std::vector<uint8_t> clip, all;
    const bool ownClip = clipped && ClipCoverage(cr, l, t, stride, h, clip);
    if (ownClip) cairo_reset_clip(cr);
    CombineMasks(Masks, Count, l, t, h, stride, ownClip ? &clip : nullptr, all);
    cairo_surface_t* s = cairo_image_surface_create_for_data(all.data(), CAIRO_FORMAT_A8, static_cast<int>(w),
                                                             static_cast<int>(h), stride);
    cairo_mask_surface(cr, s, static_cast<double>(l), static_cast<double>(t));
    cairo_surface_destroy(s);
  } else {
    for (int32_t i = 0; i < Count; ++i) {
      const GpCoverageMask* m = Masks[i].Mask;
      if (!m || m->Bits.empty()) continue;
      cairo_surface_t* s = cairo_image_surface_create_for_data(const_cast<uint8_t*>(m->Bits.data()), CAIRO_FORMAT_A8,
                                                               m->Width, m->Height, m->Stride);
      cairo_mask_surface(cr, s, Masks[i].X + m->X, Masks[i].Y + m->Y);
      cairo_surface_destroy(s);
    }
  }
  G->End(cr);
  return Ok;
}

GpStatus GpCombineCoverageMasks(const GpMaskPlacement* Masks, int32_t Count, GpCoverageMask& Mask) {
  Mask = GpCoverageMask{};
  if (!Masks || Count <= 0) return Ok;
  int64_t l, t, r, b, area;
  if (!MaskBox(Masks, Count, l, t, r, b, area)) return Ok;
  if (!WorthCombining(r - l, b - t, area) || l < INT32_MIN || t < INT32_MIN || l > INT32_MAX || t > INT32_MAX)
    return InvalidParameter;
  Mask.X = static_cast<int32_t>(l), Mask.Y = static_cast<int32_t>(t);
  Mask.Width = static_cast<int32_t>(r - l), Mask.Height = static_cast<int32_t>(b - t);
  Mask.Stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, Mask.Width);
  CombineMasks(Masks, Count, l, t, Mask.Height, Mask.Stride, nullptr, Mask.Bits);
  return Ok;
}

namespace gdiplus {

namespace {

// A stroke of a pen shaped by a matrix on an EMF+ recording: readers keep
// to the pen's width and leave out its transform, so the stroke is
// recorded as the picture it paints, over the part of the frame it
// reaches.
void RecordShapedStroke(GpGraphics* G, const GpPen& Pen, const GpPath& Path) {
  float l = 0, t = 0, r = 0, b = 0;
  if (!Path.Bounds(l, t, r, b)) return;
  const double reach = Pen.Width / 2 * std::max<double>({Pen.MiterLimit, 1.5, 1.0}) * Pen.Stretch() + 2;
  double x0 = std::floor(l - reach), y0 = std::floor(t - reach);
  double x1 = std::ceil(r + reach), y1 = std::ceil(b + reach);
  if (G->RecordWidth > 0 && G->RecordHeight > 0) {
    x0 = std::max(x0, 0.0), y0 = std::max(y0, 0.0);
    x1 = std::min(x1, std::ceil(G->RecordWidth)), y1 = std::min(y1, std::ceil(G->RecordHeight));
  }
  if (!(x1 > x0) || !(y1 > y0) || x1 - x0 > kMaxCairoSurfaceSide || y1 - y0 > kMaxCairoSurfaceSide ||
      (x1 - x0) * (y1 - y0) * 4 > static_cast<double>(kMaxBitmapBytes))
    return;
  TBitmap pic(static_cast<int32_t>(x1 - x0), static_cast<int32_t>(y1 - y0), pf32bit);
  for (int32_t y = 0; y < pic.Height(); ++y) std::fill(pic.ScanLine(y), pic.ScanLine(y) + pic.Width() * 4, uint8_t{0});
  pic.AlphaFormat = afPremultiplied;
  cairo_surface_t* surface = CreateBitmapSurface(pic);
  cairo_t* cr = cairo_create(surface);
  cairo_translate(cr, -x0, -y0);
  bool source = true;
  if (Pen.Brush) source = SetBrush(cr, Pen.Brush, G->Filter());
  else SetARGB(cr, Pen.Color);
  if (source) StrokeShaped(cr, Pen, Path);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  cairo_surface_destroy(surface);
  const TEmfPlusPoint pts[3] = {{static_cast<float>(x0), static_cast<float>(y0)},
                                {static_cast<float>(x1), static_cast<float>(y0)},
                                {static_cast<float>(x0), static_cast<float>(y1)}};
  G->Recording->Rec.DrawImagePoints(pic, 0, 0, static_cast<float>(pic.Width()), static_cast<float>(pic.Height()), pts);
}

}  // namespace

GpStatus GdipDrawPath(GpGraphics* G, GpPen* Pen, GpPath* Path) {
  if (!G || !Pen || !Path) return InvalidParameter;
  if (G->Recording && Pen->Transformed) {
    RecordShapedStroke(G, *Pen, *Path);
    return Ok;
  }
  if (G->Recording) {
    TEmfPlusPen p;
    if (RecordPen(*Pen, p)) G->Recording->Rec.DrawPath(RecordPath(*Path), p);
    return Ok;
  }
  if (G->RecordingDC) {
    // A pen shaped by a matrix has no counterpart among the DC's pens: it
    // is recorded as the picture it paints, as dashed pens are.
    if (!Pen->Brush && Opaque(Pen->Color) == 255 && Pen->Dashes.empty() && !Pen->Transformed) {
      EmitDCPath(G->Dc, *Path);
      // A geometric pen: readers draw the stroke's own caps and joins
      // (plain pens end and join round).
      const int32_t cap = Pen->StartCap == LineCapRound    ? PS_ENDCAP_ROUND
                          : Pen->StartCap == LineCapSquare ? PS_ENDCAP_SQUARE
                                                           : PS_ENDCAP_FLAT;
      const int32_t join = Pen->Join == LineJoinRound   ? PS_JOIN_ROUND
                           : Pen->Join == LineJoinBevel ? PS_JOIN_BEVEL
                                                        : PS_JOIN_MITER;
      HPEN p = ExtCreatePen(PS_GEOMETRIC | PS_SOLID | cap | join,
                            std::max(1, static_cast<int32_t>(std::lround(std::min<double>(Pen->Width, 1e4)))),
                            ColorOf(Pen->Color));
      if (join == PS_JOIN_MITER) SetMiterLimit(G->Dc, std::max<double>(Pen->MiterLimit, 1), nullptr);
      HGDIOBJ old = SelectObject(G->Dc, p);
      plat::StrokePath(G->Dc);
      SelectObject(G->Dc, old);
      DeleteObject(p);
    } else {
      const cairo_filter_t f = G->Filter();
      // The picture covers what the pen can reach, not the whole frame.
      float l = 0, t = 0, r = 0, b = 0;
      TRect reachable{};
      const bool bounded = Path->Bounds(l, t, r, b);
      if (bounded) {
        const double reach = std::max<double>(Pen->Width * Pen->Stretch(), 1.0) / 2 *
                                 std::max<double>({Pen->MiterLimit, 1.5, 1.0}) +
                             2;
        auto edge = [](double V) { return static_cast<int32_t>(std::clamp(V, -1e9, 1e9)); };
        reachable = TRect{edge(std::floor(l - reach)), edge(std::floor(t - reach)), edge(std::ceil(r + reach)),
                          edge(std::ceil(b + reach))};
      }
      DrawOnDC(G->Dc, false, bounded ? &reachable : nullptr, [&](cairo_t* cr) {
        bool source = true;
        if (Pen->Brush) source = SetBrush(cr, Pen->Brush, f);
        else SetARGB(cr, Pen->Color);
        if (!source) return;
        if (Pen->Transformed) return StrokeShaped(cr, *Pen, *Path);
        SetPen(cr, *Pen);
        Path->AppendTo(cr);
        LimitDashWork(cr);
        cairo_stroke(cr);
      });
    }
    return Ok;
  }
  if (!Pen->Transformed && StrokeSegmentDirect(G, *Pen, *Path)) return Ok;
  // The stroke's pixels lie within the path's box widened by half the pen
  // (times the miter limit at sharp joins, and square caps' corners): a
  // clip that holds that box is skipped, as for fills. A shaped pen reaches
  // at most its matrix's norm times as far.
  float l = 0, t = 0, r = 0, b = 0;
  const bool inside = Path->Bounds(l, t, r, b);
  const double reach = std::max<double>(Pen->Width * Pen->Stretch(), 1.0) / 2 *
                           (Pen->Join == LineJoinMiter ? std::max<double>(Pen->MiterLimit, 1.5) : 1.5) +
                       1;
  cairo_t* cr = inside && std::isfinite(reach) ? G->BeginWithin(true, l - reach, t - reach, r + reach, b + reach)
                                               : G->Begin();
  if (!cr) return Ok;
  bool source = true;
  if (Pen->Brush) source = SetBrush(cr, Pen->Brush, G->Filter());
  else SetARGB(cr, Pen->Color);
  if (source && Pen->Transformed) {
    StrokeShaped(cr, *Pen, *Path);
  } else if (source) {
    SetPen(cr, *Pen);
    // A hairline (a pen no wider than a pixel, drawn one pixel wide) lights
    // the pixels its own width rounds to, as other renderers draw it: one
    // crisp pixel instead of two half-lit ones, ends included. Without the
    // half-pixel offset the context is moved by half a pixel, so centres
    // lie on whole numbers.
    const double width = std::max<double>(Pen->Width, 0);
    if (width <= 1 + 1e-6) {
      const bool shifted = G->PixelOffset != PixelOffsetModeHalf && G->PixelOffset != 2;
      const double w = width > 0 ? std::min(width, 1.0) : 1.0;
      if (Pen->StartCap == LineCapFlat) {
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE);
        // Each dash takes its square ends out of its own length, so that
        // gaps of a pixel stay open.
        if (const int n = cairo_get_dash_count(cr); n > 0) {
          std::vector<double> dashes(static_cast<size_t>(n));
          double offset = 0;
          cairo_get_dash(cr, dashes.data(), &offset);
          SquareEndedHairlineDashes(dashes);
          cairo_set_dash(cr, dashes.data(), static_cast<int>(dashes.size()), offset);
        }
      }
      Path->AppendTo(cr, true, 0.5 - w / 2 + (shifted ? 0.5 : 0), shifted ? 0 : 0.5);
    } else {
      Path->AppendTo(cr);
    }
    LimitDashWork(cr);
    cairo_stroke(cr);
  }
  G->End(cr);
  return Ok;
}

// ---- clips ----

GpStatus GdipCreateRegion(GpRegion** Region) {
  if (!Region) return InvalidParameter;
  *Region = new GpRegion();
  return Ok;
}
GpStatus GdipDeleteRegion(GpRegion* Region) {
  if (!Region) return InvalidParameter;
  delete Region;
  return Ok;
}
GpStatus GdipGetClip(GpGraphics* G, GpRegion* Region) {
  if (!G || !Region) return InvalidParameter;
  Region->Paths = G->Clip.Paths;
  return Ok;
}
GpStatus GdipSetClipRegion(GpGraphics* G, GpRegion* Region, CombineMode Mode) {
  if (!G || !Region) return InvalidParameter;
  if (Mode == CombineModeReplace) {
    G->Clip.Paths = Region->Paths;
  } else if (Mode == CombineModeIntersect) {
    G->Clip.Paths.insert(G->Clip.Paths.end(), Region->Paths.begin(), Region->Paths.end());
  } else {
    return NotImplemented;
  }
  if (G->Recording) RecordClip(G);
  if (G->RecordingDC) RecordDCClip(G);
  return Ok;
}
GpStatus GdipSetClipPath(GpGraphics* G, GpPath* Path, CombineMode Mode) {
  if (!G || !Path) return InvalidParameter;
  auto copy = std::make_shared<const GpPath>(*Path);
  if (Mode == CombineModeReplace) {
    G->Clip.Paths = {copy};
    if (G->Recording) RecordClip(G);
  } else if (Mode == CombineModeIntersect) {
    G->Clip.Paths.push_back(copy);
    if (G->Recording) G->Recording->Rec.IntersectClip(RecordPath(*copy));
  } else {
    return NotImplemented;
  }
  if (G->RecordingDC) RecordDCClip(G);
  return Ok;
}
GpStatus GdipGetVisibleClipBounds(GpGraphics* G, GpRectF* Rect) {
  if (!G || !Rect) return InvalidParameter;
  *Rect = GpRectF();
  if (G->Recording || G->RecordingDC) {
    // The frame, cut to the bounds of each clip path.
    double x1 = 0, y1 = 0, x2 = G->RecordWidth, y2 = G->RecordHeight;
    for (const auto& p : G->Clip.Paths) {
      if (p->Points.empty()) continue;
      double a = 1e30, b = 1e30, c = -1e30, d = -1e30;
      for (const TPathPoint& q : p->Points) a = std::min<double>(a, q.X), b = std::min<double>(b, q.Y),
                                            c = std::max<double>(c, q.X), d = std::max<double>(d, q.Y);
      x1 = std::max(x1, a), y1 = std::max(y1, b), x2 = std::min(x2, c), y2 = std::min(y2, d);
    }
    Rect->X = static_cast<REAL>(x1);
    Rect->Y = static_cast<REAL>(y1);
    Rect->Width = static_cast<REAL>(std::max(0.0, x2 - x1));
    Rect->Height = static_cast<REAL>(std::max(0.0, y2 - y1));
    return Ok;
  }
  // The clip alone: the DC's opacity, blend mode and mask are state of
  // later painting, not part of what the clip shows.
  double x1, y1, x2, y2;
  if (!DCClipExtents(G->Dc, [&](cairo_t* cr) { G->Prepare(cr, false, 0, 0, 0, 0, nullptr); }, x1, y1, x2, y2))
    return Ok;
  Rect->X = static_cast<REAL>(x1);
  Rect->Y = static_cast<REAL>(y1);
  Rect->Width = static_cast<REAL>(std::max(0.0, x2 - x1));
  Rect->Height = static_cast<REAL>(std::max(0.0, y2 - y1));
  return Ok;
}

// ---- matrices ----

GpStatus GdipCreateMatrix2(REAL M11, REAL M12, REAL M21, REAL M22, REAL Dx, REAL Dy, GpMatrix** Matrix) {
  if (!Matrix) return InvalidParameter;
  *Matrix = new GpMatrix();
  (*Matrix)->M = TAffine{M11, M12, M21, M22, Dx, Dy};
  return Ok;
}
GpStatus GdipInvertMatrix(GpMatrix* Matrix) {
  if (!Matrix) return InvalidParameter;
  return Matrix->M.Invert() ? Ok : InvalidParameter;
}
GpStatus GdipDeleteMatrix(GpMatrix* Matrix) {
  if (!Matrix) return InvalidParameter;
  delete Matrix;
  return Ok;
}

// ---- images ----

GpStatus GdipLoadImageFromStream(IStream* Stream, GpImage** Image) {
  if (!Stream || !Image) return InvalidParameter;
  std::string data;
  if (!ReadAll(Stream, data)) {
    *Image = nullptr;
    return Win32Error;
  }
  return LoadImage(std::move(data), false, Image);
}
GpStatus GdipLoadImageFromStreamICM(IStream* Stream, GpImage** Image) {
  if (!Stream || !Image) return InvalidParameter;
  std::string data;
  if (!ReadAll(Stream, data)) {
    *Image = nullptr;
    return Win32Error;
  }
  return LoadImage(std::move(data), true, Image);
}
GpStatus GdipLoadImageFromFile(const WCHAR* FileName, GpImage** Image) {
  if (!FileName || !Image) return InvalidParameter;
  *Image = nullptr;
  TMemoryStream s;
  try {
    s.LoadFromFile(FileName);
  } catch (const std::exception&) {
    return FileNotFound;
  }
  return LoadImage(std::string(static_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size())), false, Image);
}
GpStatus GdipDisposeImage(GpImage* Image) {
  if (!Image) return InvalidParameter;
  delete Image;
  return Ok;
}

GpStatus GdipSaveImageToStream(GpImage* Image, IStream* Stream, const CLSID* Encoder,
                               const EncoderParameters* Params) {
  if (!Stream) return InvalidParameter;
  std::string out;
  const GpStatus st = Encode(AsImage(Image), Encoder, Params, out);
  if (st != Ok) return st;
  // Nothing reaches the stream unless the whole picture was encoded.
  size_t at = 0;
  while (at < out.size()) {
    const auto n = static_cast<uint32_t>(std::min<size_t>(out.size() - at, 1u << 30));
    uint32_t done = 0;
    if (Stream->Write(out.data() + at, n, &done) != S_OK || done != n) return Win32Error;
    at += n;
  }
  return Ok;
}
GpStatus GdipSaveImageToFile(GpImage* Image, const WCHAR* FileName, const CLSID* Encoder,
                             const EncoderParameters* Params) {
  if (!FileName) return InvalidParameter;
  std::string out;
  const GpStatus st = Encode(AsImage(Image), Encoder, Params, out);
  if (st != Ok) return st;
  try {
    TMemoryStream s;
    s.WriteBuffer(out);
    s.SaveToFile(FileName);
  } catch (const std::exception&) {
    return Win32Error;
  }
  return Ok;
}

GpStatus GdipGetImageWidth(GpImage* Image, uint32_t* Width) {
  TImage* img = AsImage(Image);
  if (!img || !Width) return InvalidParameter;
  *Width = static_cast<uint32_t>(img->Pic->Bitmap.Width());
  return Ok;
}
GpStatus GdipGetImageHeight(GpImage* Image, uint32_t* Height) {
  TImage* img = AsImage(Image);
  if (!img || !Height) return InvalidParameter;
  *Height = static_cast<uint32_t>(img->Pic->Bitmap.Height());
  return Ok;
}
GpStatus GdipGetImageDimension(GpImage* Image, REAL* Width, REAL* Height) {
  TImage* img = AsImage(Image);
  if (!img || !Width || !Height) return InvalidParameter;
  *Width = static_cast<REAL>(img->Pic->Bitmap.Width());
  *Height = static_cast<REAL>(img->Pic->Bitmap.Height());
  return Ok;
}
GpStatus GdipGetImageHorizontalResolution(GpImage* Image, REAL* Resolution) {
  TImage* img = AsImage(Image);
  if (!img || !Resolution) return InvalidParameter;
  *Resolution = static_cast<REAL>(img->Pic->DpiX > 0 ? img->Pic->DpiX : kScreenDpi);
  return Ok;
}
GpStatus GdipGetImageVerticalResolution(GpImage* Image, REAL* Resolution) {
  TImage* img = AsImage(Image);
  if (!img || !Resolution) return InvalidParameter;
  *Resolution = static_cast<REAL>(img->Pic->DpiY > 0 ? img->Pic->DpiY : kScreenDpi);
  return Ok;
}
GpStatus GdipBitmapSetResolution(GpBitmap* Bitmap, REAL DpiX, REAL DpiY) {
  TImage* img = AsImage(Bitmap);
  if (!img || !(DpiX > 0) || !(DpiY > 0)) return InvalidParameter;
  img->Pic->DpiX = DpiX;
  img->Pic->DpiY = DpiY;
  return Ok;
}
GpStatus GdipGetImagePixelFormat(GpImage* Image, PixelFormat* Format) {
  TImage* img = AsImage(Image);
  if (!img || !Format) return InvalidParameter;
  if (img->Narrow) {
    *Format = PixelFormat24bppRGB;
    return Ok;
  }
  switch (img->Pic->Bitmap.PixelFormat()) {
    case pf1bit: *Format = PixelFormat1bppIndexed; break;
    case pf4bit:
    case pf8bit: *Format = PixelFormat8bppIndexed; break;
    case pf32bit:
      *Format = !img->Pic->HasAlpha                               ? PixelFormat32bppRGB
                : img->Pic->Bitmap.AlphaFormat == afPremultiplied ? PixelFormat32bppPARGB
                                                                 : PixelFormat32bppARGB;
      break;
    default: *Format = PixelFormat24bppRGB; break;
  }
  return Ok;
}

GpStatus GdipDrawImageRect(GpGraphics* G, GpImage* Image, REAL X, REAL Y, REAL W, REAL H) {
  return DrawImageRectF(G, Image, X, Y, W, H);
}
GpStatus GdipDrawImageI(GpGraphics* G, GpImage* Image, int32_t X, int32_t Y) {
  TImage* img = AsImage(Image);
  if (!img) return InvalidParameter;
  return DrawImageRectF(G, Image, X, Y, img->Pic->Bitmap.Width(), img->Pic->Bitmap.Height());
}
GpStatus GdipDrawImageRectI(GpGraphics* G, GpImage* Image, int32_t X, int32_t Y, int32_t W, int32_t H) {
  return DrawImageRectF(G, Image, X, Y, W, H);
}
GpStatus GdipDrawImagePointRectI(GpGraphics* G, GpImage* Image, int32_t X, int32_t Y, int32_t SrcX, int32_t SrcY,
                                 int32_t SrcW, int32_t SrcH, GpUnit SrcUnit) {
  if (SrcUnit != UnitPixel) return NotImplemented;
  const GpPointF pts[3] = {{static_cast<REAL>(X), static_cast<REAL>(Y)},
                           {static_cast<REAL>(X + SrcW), static_cast<REAL>(Y)},
                           {static_cast<REAL>(X), static_cast<REAL>(Y + SrcH)}};
  return DrawImage(G, Image, pts, SrcX, SrcY, SrcW, SrcH, nullptr);
}
GpStatus GdipDrawImagePoints(GpGraphics* G, GpImage* Image, const GpPointF* Points, int32_t Count) {
  TImage* img = AsImage(Image);
  if (!img || !Points || Count != 3) return InvalidParameter;
  return DrawImage(G, Image, Points, 0, 0, img->Pic->Bitmap.Width(), img->Pic->Bitmap.Height(), nullptr);
}
GpStatus GdipDrawImagePointsRect(GpGraphics* G, GpImage* Image, const GpPointF* Points, int32_t Count, REAL SrcX,
                                 REAL SrcY, REAL SrcW, REAL SrcH, GpUnit SrcUnit,
                                 const GpImageAttributes* Attributes, DrawImageAbort, void*) {
  if (!Points || Count != 3) return InvalidParameter;
  if (SrcUnit != UnitPixel) return NotImplemented;
  return DrawImage(G, Image, Points, SrcX, SrcY, SrcW, SrcH, Attributes);
}

GpStatus GdipCreateImageAttributes(GpImageAttributes** Attributes) {
  if (!Attributes) return InvalidParameter;
  *Attributes = new GpImageAttributes();
  return Ok;
}
GpStatus GdipDisposeImageAttributes(GpImageAttributes* Attributes) {
  if (!Attributes) return InvalidParameter;
  delete Attributes;
  return Ok;
}
GpStatus GdipSetImageAttributesColorKeys(GpImageAttributes* A, ColorAdjustType Type, int32_t Enable, ARGB Low,
                                         ARGB High) {
  if (!A || Type < 0 || Type > 4) return InvalidParameter;
  A->KeyEnabled = Enable != 0;
  A->KeyLow = Low;
  A->KeyHigh = High;
  return Ok;
}
GpStatus GdipSetImageAttributesColorMatrix(GpImageAttributes* A, ColorAdjustType Type, int32_t Enable,
                                           const ColorMatrix* Matrix, const ColorMatrix*, ColorMatrixFlags) {
  if (!A || Type < 0 || Type > 4 || (Enable && !Matrix)) return InvalidParameter;
  A->MatrixEnabled = Enable != 0;
  if (Matrix) A->Matrix = *Matrix;
  return Ok;
}

GpStatus GdipImageGetFrameDimensionsCount(GpImage* Image, uint32_t* Count) {
  if (!AsImage(Image) || !Count) return InvalidParameter;
  *Count = 1;
  return Ok;
}
GpStatus GdipImageGetFrameDimensionsList(GpImage* Image, GUID* Dimensions, uint32_t Count) {
  if (!AsImage(Image) || !Dimensions || Count != 1) return InvalidParameter;
  Dimensions[0] = FrameDimensionPage;
  return Ok;
}
GpStatus GdipImageGetFrameCount(GpImage* Image, const GUID* Dimension, uint32_t* Count) {
  TImage* img = AsImage(Image);
  if (!img || !Dimension || !Count) return InvalidParameter;
  if (!(*Dimension == FrameDimensionPage)) return InvalidParameter;
  *Count = static_cast<uint32_t>(std::max(1, img->Pic->FrameCount));
  return Ok;
}
GpStatus GdipImageSelectActiveFrame(GpImage* Image, const GUID* Dimension, uint32_t Index) {
  TImage* img = AsImage(Image);
  if (!img || !Dimension || !(*Dimension == FrameDimensionPage)) return InvalidParameter;
  if (Index >= static_cast<uint32_t>(std::max(1, img->Pic->FrameCount))) return InvalidParameter;
  if (static_cast<int32_t>(Index) == img->Frame) return Ok;
  auto pic = std::make_unique<gdipcodec::TDecoded>();
  if (!gdipcodec::Decode(img->Data, img->Format, static_cast<int32_t>(Index), img->UseICM, *pic)) return Win32Error;
  img->Pic = std::move(pic);
  img->Frame = static_cast<int32_t>(Index);
  img->Changed();
  return Ok;
}

GpStatus GdipGetImageGraphicsContext(GpImage* Image, GpGraphics** Graphics) {
  if (auto* mf = dynamic_cast<TMetafileImage*>(Image)) {
    if (!Graphics) return InvalidParameter;
    *Graphics = nullptr;
    if (mf->Recording->Rec.Finished()) return WrongState;
    auto* g = new GpGraphics();
    g->Recording = mf->Recording;
    g->RecordWidth = mf->Width;
    g->RecordHeight = mf->Height;
    g->PageUnit = UnitPixel;
    *Graphics = g;
    return Ok;
  }
  TImage* img = AsImage(Image);
  if (!img || !Graphics) return InvalidParameter;
  *Graphics = nullptr;
  if (g_startups <= 0) return GdiplusNotInitialized;
  TBitmap& b = img->Pic->Bitmap;
  if (b.PixelFormat() != pf24bit && b.PixelFormat() != pf32bit) return OutOfMemory;  // indexed pictures
  if (b.PixelFormat() == pf32bit && b.AlphaFormat == afDefined) PremultiplyAlpha(b);
  auto* g = new GpGraphics();
  g->OwnedDc = CreateBitmapDC(b);
  g->Dc = g->OwnedDc;
  g->Image = img;
  *Graphics = g;
  return Ok;
}

GpStatus GdipCreateBitmapFromScan0(int32_t Width, int32_t Height, int32_t Stride, PixelFormat Format, uint8_t* Scan0,
                                   GpBitmap** Bitmap) {
  if (!Bitmap || Width <= 0 || Height <= 0 || int64_t{Width} * Height > gdipcodec::kMaxPixels) return InvalidParameter;
  *Bitmap = nullptr;
  TPixelFormat pf;
  int bpp;
  switch (Format) {
    case PixelFormat24bppRGB: pf = pf24bit, bpp = 3; break;
    case PixelFormat32bppRGB:
    case PixelFormat32bppARGB:
    case PixelFormat32bppPARGB: pf = pf32bit, bpp = 4; break;
    default: return InvalidParameter;
  }
  if (Scan0 && std::abs(int64_t{Stride}) < int64_t{Width} * bpp) return InvalidParameter;
  auto img = std::make_unique<TImage>();
  if (Scan0 && Format == PixelFormat24bppRGB) {
    // Copied straight into the form it is drawn from.
    img->Narrow = true;
    img->Pic->HasAlpha = false;
    TBitmap& b = img->Pic->Bitmap;
    b.SetPixelFormat(pf32bit);
    b.SetSize(Width, Height);
    b.AlphaFormat = afPremultiplied;
    for (int32_t y = 0; y < Height; ++y) {
      const uint8_t* s = Scan0 + int64_t{Stride} * y;
      uint8_t* d = b.ScanLine(y);
      for (int32_t x = 0; x < Width; ++x, s += 3, d += 4) d[0] = s[0], d[1] = s[1], d[2] = s[2], d[3] = 255;
    }
    *Bitmap = img.release();
    return Ok;
  }
  img->Pic->Bitmap.SetPixelFormat(pf);
  img->Pic->Bitmap.SetSize(Width, Height);
  img->Pic->HasAlpha = Format == PixelFormat32bppARGB || Format == PixelFormat32bppPARGB;
  img->Pic->Bitmap.AlphaFormat = Format == PixelFormat32bppARGB    ? afDefined
                                : Format == PixelFormat32bppPARGB ? afPremultiplied
                                                                  : afIgnored;
  for (int32_t y = 0; y < Height; ++y) {
    uint8_t* row = img->Pic->Bitmap.ScanLine(y);
    if (Scan0) std::memcpy(row, Scan0 + int64_t{Stride} * y, size_t(Width) * bpp);
    else std::memset(row, 0, size_t(Width) * bpp);
  }
  *Bitmap = img.release();
  return Ok;
}
GpStatus GdipCreateBitmapFromGraphics(int32_t Width, int32_t Height, GpGraphics* Target, GpBitmap** Bitmap) {
  if (!Target) return InvalidParameter;
  return GdipCreateBitmapFromScan0(Width, Height, 0, PixelFormat32bppPARGB, nullptr, Bitmap);
}
GpStatus GdipCreateBitmapFromHBITMAP(HBITMAP Bitmap, HPALETTE, GpBitmap** Result) {
  if (!Bitmap || !Bitmap->Bitmap || !Result) return InvalidParameter;
  auto img = std::make_unique<TImage>();
  img->Pic->Bitmap.Assign(*Bitmap->Bitmap);
  img->Pic->HasAlpha = false;
  if (img->Pic->Bitmap.PixelFormat() == pf32bit) img->Pic->Bitmap.AlphaFormat = afIgnored;
  *Result = img.release();
  return Ok;
}
// Device-independent bitmaps in memory have no counterpart in this layer.
GpStatus GdipCreateBitmapFromGdiDib(const BITMAPINFO*, void*, GpBitmap** Bitmap) {
  if (Bitmap) *Bitmap = nullptr;
  return NotImplemented;
}

// Recording into a file is not offered: the engine records into streams.
GpStatus GdipRecordMetafileFileName(const WCHAR*, HDC, EmfType, const GpRectF*, MetafileFrameUnit, const WCHAR*,
                                    GpMetafile** Metafile) {
  if (Metafile) *Metafile = nullptr;
  return NotImplemented;
}

// Records EMF+ only (type 4) with a frame in pixels (unit 2) of the
// reference DC's resolution; other types and units are not offered.
GpStatus GdipRecordMetafileStream(IStream* Stream, HDC Reference, EmfType Type, const GpRectF* Frame,
                                  MetafileFrameUnit Unit, const WCHAR*, GpMetafile** Metafile) {
  if (!Metafile) return InvalidParameter;
  *Metafile = nullptr;
  if (!Stream || !Reference || !Frame) return InvalidParameter;
  if (g_startups <= 0) return GdiplusNotInitialized;
  if (Type != 4 || Unit != 2) return NotImplemented;
  if (!(Frame->Width > 0) || !(Frame->Height > 0) || Frame->Width > 1e6 || Frame->Height > 1e6)
    return InvalidParameter;
  auto mf = std::make_unique<TMetafileImage>();
  mf->Recording = std::make_shared<TEmfPlusRecording>(
      Stream, TMetafileFrame{static_cast<int32_t>(std::ceil(Frame->Width)), static_cast<int32_t>(std::ceil(Frame->Height)),
                             static_cast<double>(GetDeviceCaps(Reference, LOGPIXELSX))});
  mf->Width = Frame->Width;
  mf->Height = Frame->Height;
  *Metafile = mf.release();
  return Ok;
}

// ---- properties ----

GpStatus GdipGetPropertyCount(GpImage* Image, uint32_t* Count) {
  TImage* img = AsImage(Image);
  if (!img || !Count) return InvalidParameter;
  *Count = static_cast<uint32_t>(img->Properties.size());
  return Ok;
}
GpStatus GdipGetPropertyItem(GpImage* Image, PROPID Id, uint32_t Size, PropertyItem* Buffer) {
  TImage* img = AsImage(Image);
  if (!img || !Buffer) return InvalidParameter;
  auto it = img->Properties.find(Id);
  if (it == img->Properties.end()) return PropertyNotFound;
  if (Size < sizeof(PropertyItem) + it->second.size()) return InvalidParameter;
  Buffer->id = Id;
  Buffer->length = static_cast<uint32_t>(it->second.size());
  Buffer->type = img->PropertyTypes[Id];
  Buffer->value = reinterpret_cast<uint8_t*>(Buffer) + sizeof(PropertyItem);
  std::memcpy(Buffer->value, it->second.data(), it->second.size());
  return Ok;
}
GpStatus GdipSetPropertyItem(GpImage* Image, const PropertyItem* Item) {
  TImage* img = AsImage(Image);
  if (!img || !Item || (Item->length && !Item->value)) return InvalidParameter;
  img->Properties[Item->id].assign(static_cast<const char*>(Item->value), Item->length);
  img->PropertyTypes[Item->id] = Item->type;
  return Ok;
}
GpStatus GdipGetAllPropertyItems(GpImage* Image, uint32_t TotalSize, uint32_t Count, PropertyItem* Items) {
  TImage* img = AsImage(Image);
  if (!img || !Items || Count != img->Properties.size()) return InvalidParameter;
  size_t need = Count * sizeof(PropertyItem);
  for (const auto& p : img->Properties) need += p.second.size();
  if (TotalSize < need) return InvalidParameter;
  uint8_t* data = reinterpret_cast<uint8_t*>(Items) + Count * sizeof(PropertyItem);
  size_t i = 0;
  for (const auto& p : img->Properties) {
    Items[i].id = p.first;
    Items[i].length = static_cast<uint32_t>(p.second.size());
    Items[i].type = img->PropertyTypes[p.first];
    Items[i].value = data;
    std::memcpy(data, p.second.data(), p.second.size());
    data += p.second.size();
    ++i;
  }
  return Ok;
}

// ---- encoders ----

GpStatus GdipGetImageEncodersSize(uint32_t* Count, uint32_t* Size) {
  if (!Count || !Size) return InvalidParameter;
  size_t size = 0;
  for (const TEncoderInfo& e : kEncoders)
    size += sizeof(ImageCodecInfo) + WideBytes(e.Name) + WideBytes(u"") + WideBytes(e.Description) +
            WideBytes(e.Extensions) + WideBytes(e.Mime);
  *Count = static_cast<uint32_t>(std::size(kEncoders));
  *Size = static_cast<uint32_t>(size);
  return Ok;
}

GpStatus GdipGetImageEncoders(uint32_t Count, uint32_t Size, ImageCodecInfo* Encoders) {
  uint32_t n = 0, need = 0;
  GdipGetImageEncodersSize(&n, &need);
  if (!Encoders || Count != n || Size < need) return InvalidParameter;
  // The records come first, their texts after them in the same block.
  auto* text = reinterpret_cast<uint8_t*>(Encoders + n);
  auto put = [&](const char16_t* s) {
    const size_t b = WideBytes(s);
    std::memcpy(text, s, b);
    const auto* at = reinterpret_cast<const WCHAR*>(text);
    text += b;
    return at;
  };
  for (uint32_t i = 0; i < n; ++i) {
    const TEncoderInfo& e = kEncoders[i];
    ImageCodecInfo& r = Encoders[i];
    r.Clsid = e.Clsid;
    r.FormatID = e.Format;
    r.CodecName = put(e.Name);
    r.DllName = put(u"");
    r.FormatDescription = put(e.Description);
    r.FilenameExtension = put(e.Extensions);
    r.MimeType = put(e.Mime);
    r.Flags = 0x00010007;  // encoder, decoder, supports bitmaps, built in
    r.Version = 1;
    r.SigCount = 0;
    r.SigSize = 0;
    r.SigPattern = nullptr;
    r.SigMask = nullptr;
  }
  return Ok;
}

// The TIFF encoder takes a compression and a colour depth; the others none.
GpStatus GdipGetEncoderParameterListSize(GpImage* Image, const CLSID* Encoder, uint32_t* Size) {
  if (!AsImage(Image) || !Encoder || !Size) return InvalidParameter;
  if (*Encoder == TiffEncoderClsid) {
    *Size = static_cast<uint32_t>(sizeof(EncoderParameters) + sizeof(EncoderParameter) + 10 * sizeof(uint32_t));
    return Ok;
  }
  if (*Encoder == BmpEncoderClsid || *Encoder == PngEncoderClsid) return NotImplemented;
  return FileNotFound;
}
GpStatus GdipGetEncoderParameterList(GpImage* Image, const CLSID* Encoder, uint32_t Size, EncoderParameters* Buffer) {
  uint32_t need = 0;
  const GpStatus st = GdipGetEncoderParameterListSize(Image, Encoder, &need);
  if (st != Ok) return st;
  if (!Buffer || Size < need) return InvalidParameter;
  static const uint32_t kCompressions[] = {EncoderValueCompressionLZW, EncoderValueCompressionCCITT3,
                                           EncoderValueCompressionRle, EncoderValueCompressionCCITT4,
                                           EncoderValueCompressionNone};
  static const uint32_t kDepths[] = {1, 4, 8, 24, 32};
  auto* values = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(Buffer) + sizeof(EncoderParameters) +
                                             sizeof(EncoderParameter));
  std::memcpy(values, kCompressions, sizeof kCompressions);
  std::memcpy(values + 5, kDepths, sizeof kDepths);
  Buffer->Count = 2;
  EncoderParameter* p = Buffer->Parameter;
  p[0] = EncoderParameter{EncoderCompression, 5, EncoderParameterValueTypeLong, values};
  p[1] = EncoderParameter{EncoderColorDepth, 5, EncoderParameterValueTypeLong, values + 5};
  return Ok;
}

}  // namespace gdiplus

void* GdiplusBuiltinEntry(const char* Name) {
  if (!Name) return nullptr;
  static const std::map<std::string, void*> table = {
#define GDIPLUS_ENTRY(N) {#N, reinterpret_cast<void*>(&gdiplus::N)},
#include "platform/PlatGdiPlusNames.h"
#undef GDIPLUS_ENTRY
  };
  auto it = table.find(Name);
  return it == table.end() ? nullptr : it->second;
}

int32_t GdiplusStartupCount() { return g_startups; }

}  // namespace plat
