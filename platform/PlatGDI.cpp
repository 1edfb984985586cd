#include "platform/PlatGDI.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/PlatCairo.h"
#include "platform/PlatMetafileRecorder.h"

namespace plat {

namespace {

// cairo keeps coordinates as 24.8 fixed point; points are clamped well inside
// that range so that wild coordinates from a page cannot wrap around.
constexpr int32_t kMaxCoord = 1 << 22;

int32_t ClampCoord(double v) {
  if (!(v == v)) return 0;
  if (v > kMaxCoord) return kMaxCoord;
  if (v < -kMaxCoord) return -kMaxCoord;
  return static_cast<int32_t>(std::nearbyint(v));
}

enum class TDCKind { Bitmap, Memory, Info };

struct TSegment {
  bool Curve = false;
  TPoint P[3];  // line: P[0]; curve: control, control, end
};

struct TFigure {
  TPoint Start;
  std::vector<TSegment> Segments;
  bool Closed = false;
};

template <class T>
T* MakeStock() {
  auto* o = new T();
  o->Stock = true;
  return o;
}

}  // namespace

class TDeviceContext {
 public:
  explicit TDeviceContext(TDCKind Kind) : kind(Kind) {
    Select(GetStockObject(BLACK_PEN));
    Select(GetStockObject(WHITE_BRUSH));
    Select(GetStockObject(SYSTEM_FONT));
  }
  ~TDeviceContext() {
    Flush();
    if (mask) cairo_surface_destroy(mask);
    for (TGdiObject* o : {static_cast<TGdiObject*>(pen), static_cast<TGdiObject*>(brush),
                          static_cast<TGdiObject*>(font), static_cast<TGdiObject*>(bitmap)})
      if (o) --o->Selections;
  }

  HGDIOBJ Select(HGDIOBJ Object) {
    HGDIOBJ old = nullptr;
    auto swap = [&](auto*& slot, auto* value) {
      old = slot;
      if (slot) --slot->Selections;
      slot = value;
      ++value->Selections;
    };
    if (auto* p = dynamic_cast<TGdiPen*>(Object)) {
      swap(pen, p);
      if (recorder) recorder->SetPen(*p);
    } else if (auto* b = dynamic_cast<TGdiBrush*>(Object)) {
      swap(brush, b);
      if (recorder) recorder->SetBrush(*b);
    } else if (auto* f = dynamic_cast<TGdiFont*>(Object)) {
      swap(font, f);
    } else if (auto* bm = dynamic_cast<TGdiBitmap*>(Object)) {
      if (kind != TDCKind::Memory || bm->Selections > 0) return nullptr;
      Flush();
      DropShadow();
      swap(bitmap, bm);
      target = bm->Bitmap;
    }
    return old;
  }

  // ---- the surface ----

  bool Drawable() const {
    return !recorder && target && !target->Empty() &&
           (target->PixelFormat() == pf24bit ||
            (target->PixelFormat() == pf32bit && target->AlphaFormat != afDefined));
  }

  // A cairo context over the target's pixels (through the shadow for
  // 24 bits), aliased; nullptr when nothing can be drawn.
  cairo_t* BeginDraw() {
    if (!Drawable()) return nullptr;
    if (target->PixelFormat() == pf24bit) {
      if (!shadow || shadow->Width() != target->Width() || shadow->Height() != target->Height()) {
        DropShadow();
        shadow = std::make_unique<TBitmap>(target->Width(), target->Height(), pf32bit);
      }
      if (!shadowLoaded) {
        Composite(*target, *shadow);
        shadowLoaded = true;
      }
      surface = CreateBitmapSurface(*shadow);
      shadowDirty = true;
    } else {
      surface = CreateBitmapSurface(*target);
    }
    cairo_t* cr = cairo_create(surface);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    ApplyClip(cr);
    return cr;
  }

  // ---- the clip ----

  // Cuts cr to the DC's clip: each path's pixels (those whose centres lie
  // inside it, by its fill mode).
  void ApplyClip(cairo_t* cr) const {
    if (clip.empty()) return;
    for (const TClipPath& c : clip) {
      cairo_set_fill_rule(cr, c.Winding ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
      EmitPath(cr, c.Figures, 0);
      cairo_clip(cr);
    }
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  }

  // The clip over Area as one byte a pixel (0 outside, else inside), for
  // the raster operations that work on the pixels directly; false when
  // there is no clip.
  bool ClipCoverage(const TRect& Area, std::vector<uint8_t>& Out) const {
    if (clip.empty()) return false;
    const int32_t w = Area.Width(), h = Area.Height();
    const int32_t stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, w);
    Out.assign(static_cast<size_t>(stride) * static_cast<size_t>(std::max(h, 0)), 0);
    if (w <= 0 || h <= 0) return true;
    cairo_surface_t* s = cairo_image_surface_create_for_data(Out.data(), CAIRO_FORMAT_A8, w, h, stride);
    cairo_t* cr = cairo_create(s);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_translate(cr, -Area.Left, -Area.Top);
    ApplyClip(cr);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(s);
    cairo_surface_destroy(s);
    // Rows to one byte a pixel with no padding.
    if (stride != w)
      for (int32_t y = 1; y < h; ++y)
        std::memmove(Out.data() + static_cast<size_t>(y) * w, Out.data() + static_cast<size_t>(y) * stride,
                     static_cast<size_t>(w));
    Out.resize(static_cast<size_t>(w) * h);
    return true;
  }

  void EndDraw(cairo_t* cr) {
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
    surface = nullptr;
  }

  // The 32-bit pixels drawing goes to, for a caller that draws on them with
  // a library of its own while locked: the shadow then counts as changed at
  // every flush.
  bool LockPixels(TDCPixels& Out) {
    if (!Drawable()) return false;
    TBitmap* b = target;
    if (target->PixelFormat() == pf24bit) {
      if (!shadow || shadow->Width() != target->Width() || shadow->Height() != target->Height()) {
        if (pixelLocks > 0) return false;  // a locked shadow is never replaced
        DropShadow();
        shadow = std::make_unique<TBitmap>(target->Width(), target->Height(), pf32bit);
      }
      if (!shadowLoaded) {
        Composite(*target, *shadow);
        shadowLoaded = true;
      }
      shadowDirty = true;
      b = shadow.get();
    }
    Out.Bits = b->ScanLine(0);
    Out.Width = b->Width();
    Out.Height = b->Height();
    Out.Stride = b->Stride();
    Out.Alpha = b->AlphaFormat == afPremultiplied;
    ++pixelLocks;
    return true;
  }
  void UnlockPixels() {
    if (pixelLocks > 0) --pixelLocks;
    shadowDirty = shadow != nullptr;  // what was drawn meanwhile reaches the target at the next flush
  }

  // Pending drawing of the shadow into the 24-bit target.
  void Flush() {
    if (pixelLocks > 0) shadowDirty = true;
    if (shadowDirty && shadow && target && target->PixelFormat() == pf24bit && target->Width() == shadow->Width() &&
        target->Height() == shadow->Height())
      Composite(*shadow, *target);
    shadowDirty = false;
  }

  // The target's pixels were changed directly: the shadow is stale.
  void TargetChanged() { shadowLoaded = false; }

  void DropShadow() {
    shadow.reset();
    shadowLoaded = false;
    shadowDirty = false;
  }

  static void Composite(TBitmap& From, TBitmap& To) {
    // The shadow's two directions are plain byte shuffles (24-bit BGR to
    // 32-bit BGR with an opaque fourth byte, and back), done here directly.
    const int32_t w = std::min(From.Width(), To.Width()), h = std::min(From.Height(), To.Height());
    if (From.PixelFormat() == pf24bit && To.PixelFormat() == pf32bit) {
      for (int32_t y = 0; y < h; ++y) {
        const uint8_t* s = From.ScanLine(y);
        uint32_t* d = reinterpret_cast<uint32_t*>(To.ScanLine(y));
        int32_t x = 0;
        // Four source bytes read as one word while a fourth byte follows.
        for (; x + 1 < w; ++x) {
          uint32_t v;
          std::memcpy(&v, s + 3 * x, 4);
          d[x] = v | 0xFF000000u;
        }
        for (; x < w; ++x)
          d[x] = s[3 * x] | (uint32_t{s[3 * x + 1]} << 8) | (uint32_t{s[3 * x + 2]} << 16) | 0xFF000000u;
      }
      return;
    }
    if (From.PixelFormat() == pf32bit && To.PixelFormat() == pf24bit) {
      for (int32_t y = 0; y < h; ++y) {
        const uint32_t* s = reinterpret_cast<const uint32_t*>(From.ScanLine(y));
        uint8_t* d = To.ScanLine(y);
        int32_t x = 0;
        // A whole word written while the next pixel overwrites its fourth byte.
        for (; x + 1 < w; ++x) std::memcpy(d + 3 * x, &s[x], 4);
        for (; x < w; ++x) {
          d[3 * x] = static_cast<uint8_t>(s[x]);
          d[3 * x + 1] = static_cast<uint8_t>(s[x] >> 8);
          d[3 * x + 2] = static_cast<uint8_t>(s[x] >> 16);
        }
      }
      return;
    }
    pixman_image_t* src = CreateBitmapPixmanImage(From);
    pixman_image_t* dst = CreateBitmapPixmanImage(To);
    pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, To.Width(), To.Height());
    pixman_image_unref(src);
    pixman_image_unref(dst);
  }

  // ---- paint sources ----

  static void SetColor(cairo_t* cr, TColor c) {
    cairo_set_source_rgb(cr, GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0);
  }

  // Sets the brush as source; false for a null brush.
  bool SetBrush(cairo_t* cr, const TGdiBrush* b) {
    if (!b || b->Style == BS_NULL) return false;
    if (b->Style != BS_HATCHED) {
      SetColor(cr, b->Color);
      return true;
    }
    // An 8 x 8 cell repeated from the brush origin.
    cairo_surface_t* cell = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8);
    cairo_t* c = cairo_create(cell);
    cairo_set_antialias(c, CAIRO_ANTIALIAS_NONE);
    if (bkMode == OPAQUE) {
      SetColor(c, bkColor);
      cairo_paint(c);
    }
    SetColor(c, b->Color);
    for (int i = 0; i < 8; ++i) {
      const int h = b->Hatch;
      if (h == HS_HORIZONTAL || h == HS_CROSS) cairo_rectangle(c, i, 7, 1, 1);
      if (h == HS_VERTICAL || h == HS_CROSS) cairo_rectangle(c, 7, i, 1, 1);
      if (h == HS_FDIAGONAL || h == HS_DIAGCROSS) cairo_rectangle(c, i, i, 1, 1);
      if (h == HS_BDIAGONAL || h == HS_DIAGCROSS) cairo_rectangle(c, 7 - i, i, 1, 1);
    }
    cairo_fill(c);
    cairo_destroy(c);
    cairo_pattern_t* pat = cairo_pattern_create_for_surface(cell);
    cairo_surface_destroy(cell);
    cairo_pattern_set_extend(pat, CAIRO_EXTEND_REPEAT);
    cairo_pattern_set_filter(pat, CAIRO_FILTER_NEAREST);
    cairo_matrix_t m;
    cairo_matrix_init_translate(&m, -brushOrg.X, -brushOrg.Y);
    cairo_pattern_set_matrix(pat, &m);
    cairo_set_source(cr, pat);
    cairo_pattern_destroy(pat);
    return true;
  }

  // Sets pen colour and geometry; false for a null pen. A one-pixel pen has
  // flat ends (a line leaves out its last pixel); wider pens are round.
  bool SetPen(cairo_t* cr) {
    if (!pen || pen->Style == PS_NULL) return false;
    SetColor(cr, pen->Color);
    const int32_t w = std::max(1, pen->Width);
    cairo_set_line_width(cr, w);
    if (pen->Geometry & PS_GEOMETRIC) {
      const int32_t cap = pen->Geometry & PS_ENDCAP_MASK, join = pen->Geometry & PS_JOIN_MASK;
      cairo_set_line_cap(cr, cap == PS_ENDCAP_FLAT     ? CAIRO_LINE_CAP_BUTT
                             : cap == PS_ENDCAP_SQUARE ? CAIRO_LINE_CAP_SQUARE
                                                       : CAIRO_LINE_CAP_ROUND);
      cairo_set_line_join(cr, join == PS_JOIN_MITER   ? CAIRO_LINE_JOIN_MITER
                              : join == PS_JOIN_BEVEL ? CAIRO_LINE_JOIN_BEVEL
                                                      : CAIRO_LINE_JOIN_ROUND);
      cairo_set_miter_limit(cr, miterLimit);
    } else if (w == 1) {
      cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
      cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    } else {
      cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
      cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    }
    static const double dash[] = {18, 6}, dot[] = {3, 3}, dashdot[] = {9, 6, 3, 6}, dashdotdot[] = {9, 3, 3, 3, 3, 3};
    switch (pen->Style) {
      case PS_DASH: cairo_set_dash(cr, dash, 2, 0); break;
      case PS_DOT: cairo_set_dash(cr, dot, 2, 0); break;
      case PS_DASHDOT: cairo_set_dash(cr, dashdot, 4, 0); break;
      case PS_DASHDOTDOT: cairo_set_dash(cr, dashdotdot, 6, 0); break;
      default: break;
    }
    return true;
  }

  // A pen of odd width is centred on the pixel centres of its points, one
  // of even width on their corners, so that the edges of every pen line lie
  // on pixel boundaries and aliased lines come out the same on any surface.
  double PenOffset() const { return pen && std::max(1, pen->Width) % 2 == 1 ? 0.5 : 0.0; }

  // ---- paths ----

  // Logical point to device pixel: world transform, then rounding.
  TPoint Map(int32_t X, int32_t Y) const {
    if (graphicsMode != GM_ADVANCED) return {X, Y};
    const XFORM& t = world;
    return {ClampCoord(X * t.eM11 + Y * t.eM21 + t.eDx), ClampCoord(X * t.eM12 + Y * t.eM22 + t.eDy)};
  }

  // Emits the figures, moved by Offset.
  void EmitPath(cairo_t* cr, const std::vector<TFigure>& figs, double Offset) const {
    for (const TFigure& f : figs) {
      cairo_move_to(cr, f.Start.X + Offset, f.Start.Y + Offset);
      for (const TSegment& s : f.Segments) {
        if (s.Curve)
          cairo_curve_to(cr, s.P[0].X + Offset, s.P[0].Y + Offset, s.P[1].X + Offset, s.P[1].Y + Offset,
                         s.P[2].X + Offset, s.P[2].Y + Offset);
        else
          cairo_line_to(cr, s.P[0].X + Offset, s.P[0].Y + Offset);
      }
      if (f.Closed) cairo_close_path(cr);
    }
  }

  TFigure& CurrentFigure() {
    if (figures.empty()) figures.push_back(TFigure{current, {}, false});
    return figures.back();
  }

  // Fills and/or strokes a list of figures with the DC's objects.
  bool Paint(const std::vector<TFigure>& figs, bool DoFill, bool DoStroke) {
    cairo_t* cr = BeginDraw();
    if (!cr) return false;
    if (DoFill && SetBrush(cr, brush)) {
      cairo_save(cr);
      if (Compositing(fillAlpha)) ClipToFigures(cr, figs, 1);
      BeginComposite(cr, fillAlpha);
      cairo_set_fill_rule(cr, polyFillMode == WINDING ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
      EmitPath(cr, figs, 0);
      cairo_fill(cr);
      EndComposite(cr, fillAlpha);
      cairo_restore(cr);
    }
    if (DoStroke && SetPen(cr)) {
      cairo_save(cr);
      // A pen reaches half its width past the path, a miter join up to the
      // miter limit times that, a square cap a diagonal's worth.
      if (Compositing(strokeAlpha))
        ClipToFigures(cr, figs, std::max(1, pen->Width) * std::max({miterLimit, 1.5, 1.0}) / 2 + 2);
      BeginComposite(cr, strokeAlpha);
      EmitPath(cr, figs, PenOffset());
      cairo_stroke(cr);
      EndComposite(cr, strokeAlpha);
      cairo_restore(cr);
    }
    EndDraw(cr);
    return true;
  }

  // Clips cr to the whole pixels the figures' points reach, Margin pixels
  // to spare, before a group is pushed: the group then covers what the
  // paint can touch rather than the whole target (on a long page a group
  // of the target's size costs far more than the paint). The points'
  // hull holds their curves.
  static void ClipToFigures(cairo_t* cr, const std::vector<TFigure>& figs, double Margin) {
    int64_t l = INT64_MAX, t = INT64_MAX, r = INT64_MIN, b = INT64_MIN;
    auto grow = [&](TPoint p) {
      l = std::min<int64_t>(l, p.X), t = std::min<int64_t>(t, p.Y);
      r = std::max<int64_t>(r, p.X), b = std::max<int64_t>(b, p.Y);
    };
    for (const TFigure& f : figs) {
      grow(f.Start);
      for (const TSegment& s : f.Segments)
        for (int k = 0; k < (s.Curve ? 3 : 1); ++k) grow(s.P[k]);
    }
    if (l > r) return;
    const double m = std::ceil(Margin);
    cairo_rectangle(cr, static_cast<double>(l) - m, static_cast<double>(t) - m, static_cast<double>(r - l) + 2 * m + 1,
                    static_cast<double>(b - t) + 2 * m + 1);
    cairo_clip(cr);
  }

  // Painting with an opacity or an operator other than plain OVER draws the
  // shape into a group first and composites the group once, so that
  // overlapping parts of one stroke are not blended twice.
  bool Compositing(double Alpha) const { return Alpha < 1 || op != CAIRO_OPERATOR_OVER || mask; }
  bool PaintsPlainly() const { return !recorder && op == CAIRO_OPERATOR_OVER && !mask; }
  void BeginComposite(cairo_t* cr, double Alpha) {
    if (!Compositing(Alpha)) return;
    // Nothing shows beyond the mask's picture (a surface pattern is clear
    // past its edges), so the group need not reach past it. The current
    // path is empty here: the rectangle, in device pixels, is all the clip
    // takes.
    if (mask) {
      cairo_matrix_t m;
      cairo_get_matrix(cr, &m);
      cairo_identity_matrix(cr);
      cairo_rectangle(cr, maskX, maskY, cairo_image_surface_get_width(mask), cairo_image_surface_get_height(mask));
      cairo_clip(cr);
      cairo_set_matrix(cr, &m);
    }
    cairo_push_group(cr);
  }
  void EndComposite(cairo_t* cr, double Alpha) {
    if (!Compositing(Alpha)) return;
    cairo_pop_group_to_source(cr);
    cairo_set_operator(cr, op);
    if (mask) {
      if (Alpha < 1) {
        cairo_push_group(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        cairo_paint_with_alpha(cr, std::max(0.0, Alpha));
        cairo_pop_group_to_source(cr);
        cairo_set_operator(cr, op);
      }
      cairo_mask_surface(cr, mask, maskX, maskY);
    } else {
      cairo_paint_with_alpha(cr, std::max(0.0, Alpha));
    }
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  }

  bool PaintPath(bool DoFill, bool DoStroke) {
    if (inPath || !pathDone) return false;
    std::vector<TFigure> figs = std::move(figures);
    figures.clear();
    pathDone = false;
    // Filling closes every figure.
    if (DoFill)
      for (TFigure& f : figs) f.Closed = true;
    return Paint(figs, DoFill, DoStroke);
  }

  // ---- direct pixel work for the raster operations ----

  // Applies Rop over Area of the target with an optional source (a 32-bit
  // bitmap of Area's size) and the brush colour as pattern.
  bool RasterOp(const TRect& Area, const TBitmap* Source, uint32_t Rop) {
    if (!Drawable()) return false;
    Flush();
    const int32_t x0 = std::max(0, Area.Left), y0 = std::max(0, Area.Top);
    const int32_t x1 = std::min(target->Width(), Area.Right), y1 = std::min(target->Height(), Area.Bottom);
    const int32_t bpp = target->PixelFormat() == pf24bit ? 3 : 4;
    const TColor pat = brush ? brush->Color : clWhite;
    const uint8_t patBGR[3] = {GetBValue(pat), GetGValue(pat), GetRValue(pat)};
    if (x0 >= x1 || y0 >= y1) return true;
    // Pixels outside the clip stay as they are.
    std::vector<uint8_t> inside;
    const bool clipped = ClipCoverage(Rect(x0, y0, x1, y1), inside);
    for (int32_t y = y0; y < y1; ++y) {
      uint8_t* d = target->ScanLine(y) + static_cast<size_t>(x0) * bpp;
      const uint8_t* s = Source ? Source->ScanLine(y - Area.Top) + static_cast<size_t>(x0 - Area.Left) * 4 : nullptr;
      const uint8_t* in = clipped ? inside.data() + static_cast<size_t>(y - y0) * (x1 - x0) : nullptr;
      for (int32_t x = x0; x < x1; ++x, d += bpp, s = s ? s + 4 : s) {
        if (in && !in[x - x0]) continue;
        for (int k = 0; k < 3; ++k) {
          const uint8_t sv = s ? s[k] : 0;
          uint8_t& dv = d[k];
          switch (Rop) {
            case SRCCOPY: dv = sv; break;
            case SRCPAINT: dv = dv | sv; break;
            case SRCAND: dv = dv & sv; break;
            case SRCINVERT: dv = dv ^ sv; break;
            case NOTSRCCOPY: dv = static_cast<uint8_t>(~sv); break;
            case PATCOPY: dv = patBGR[k]; break;
            case PATINVERT: dv = dv ^ patBGR[k]; break;
            case DSTINVERT: dv = static_cast<uint8_t>(~dv); break;
            case BLACKNESS: dv = 0; break;
            case WHITENESS: dv = 255; break;
            default: break;
          }
        }
        if (bpp == 4) d[3] = 255;
      }
    }
    TargetChanged();
    return true;
  }

  TDCKind kind;
  std::unique_ptr<TGdiRecorder> recorder;
  double dpi = kScreenDpi;
  // A printer's device: set, the DC reports Caps instead of its bitmap.
  bool hasCaps = false;
  TDeviceCaps caps;
  TBitmap* target = nullptr;
  std::unique_ptr<TBitmap> shadow;
  bool shadowLoaded = false;
  bool shadowDirty = false;
  int32_t pixelLocks = 0;
  cairo_surface_t* surface = nullptr;

  HPEN pen = nullptr;
  HBRUSH brush = nullptr;
  HFONT font = nullptr;
  HBITMAP bitmap = nullptr;

  int32_t polyFillMode = ALTERNATE;
  int32_t stretchMode = BLACKONWHITE;
  int32_t graphicsMode = GM_COMPATIBLE;
  int32_t mapMode = MM_TEXT;
  int32_t bkMode = OPAQUE;
  TColor bkColor = clWhite;
  double miterLimit = 10;
  TPoint brushOrg;
  XFORM world;

  TPoint current;
  std::vector<TFigure> figures;
  bool inPath = false;
  bool pathDone = false;

  // The clip: the paths cut into it, in device pixels; none when empty.
  struct TClipPath {
    std::vector<TFigure> Figures;
    bool Winding = false;
  };
  std::vector<TClipPath> clip;

  // Compositing of fills and strokes (SetDCCompositing).
  double fillAlpha = 1, strokeAlpha = 1;
  cairo_operator_t op = CAIRO_OPERATOR_OVER;
  cairo_surface_t* mask = nullptr;  // referenced; alpha mask in device pixels
  double maskX = 0, maskY = 0;
};

// ---- device contexts ----

HDC CreateBitmapDC(TBitmap& Bitmap) {
  auto* dc = new TDeviceContext(TDCKind::Bitmap);
  dc->target = &Bitmap;
  return dc;
}

HDC CreateCompatibleDC(HDC) { return new TDeviceContext(TDCKind::Memory); }

HDC CreateScreenIC() { return new TDeviceContext(TDCKind::Info); }

HDC CreateRecordingDC(std::unique_ptr<TGdiRecorder> Recorder) {
  auto* dc = new TDeviceContext(TDCKind::Info);
  dc->recorder = std::move(Recorder);
  if (dc->recorder) {
    dc->recorder->SetPen(*dc->pen);
    dc->recorder->SetBrush(*dc->brush);
  }
  return dc;
}

TGdiRecorder* DCRecorder(HDC DC) { return DC ? DC->recorder.get() : nullptr; }

void SetDCResolution(HDC DC, double Dpi) {
  if (DC && Dpi > 0) DC->dpi = Dpi;
}

bool DeleteDC(HDC DC) {
  delete DC;
  return DC != nullptr;
}

void GdiFlush(HDC DC) {
  if (DC) DC->Flush();
}

TBitmap* DCBitmap(HDC DC) { return DC ? DC->target : nullptr; }

void SetDCDeviceCaps(HDC DC, const TDeviceCaps& Caps) {
  if (!DC) return;
  DC->hasCaps = true;
  DC->caps = Caps;
  if (Caps.Dpi > 0) DC->dpi = Caps.Dpi;
}

int32_t GetDeviceCaps(HDC DC, int32_t Index) {
  if (!DC) return 0;
  if (DC->hasCaps) {
    switch (Index) {
      case HORZRES: return DC->caps.HorzRes;
      case VERTRES: return DC->caps.VertRes;
      case PHYSICALWIDTH: return DC->caps.PhysicalWidth;
      case PHYSICALHEIGHT: return DC->caps.PhysicalHeight;
      case PHYSICALOFFSETX: return DC->caps.PhysicalOffsetX;
      case PHYSICALOFFSETY: return DC->caps.PhysicalOffsetY;
      default: break;
    }
  }
  const bool info = DC->kind == TDCKind::Info || !DC->target;
  switch (Index) {
    case LOGPIXELSX:
    case LOGPIXELSY: return static_cast<int32_t>(std::lround(DC->dpi));
    case HORZRES: return info ? 1920 : DC->target->Width();
    case VERTRES: return info ? 1080 : DC->target->Height();
    case BITSPIXEL: return info ? 24 : DC->target->BitsPerPixel();
    default: return 0;
  }
}

// ---- objects ----

HPEN CreatePen(int32_t Style, int32_t Width, TColor Color) {
  auto* p = new TGdiPen();
  p->Style = Style >= PS_SOLID && Style <= PS_NULL ? Style : PS_SOLID;
  p->Width = std::max(0, Width);
  p->Color = Color & 0xFFFFFF;
  return p;
}

HPEN ExtCreatePen(int32_t Style, int32_t Width, TColor Color) {
  HPEN p = CreatePen(Style & PS_STYLE_MASK, Width, Color);
  if (Style & PS_GEOMETRIC) p->Geometry = Style & (PS_GEOMETRIC | PS_ENDCAP_MASK | PS_JOIN_MASK);
  return p;
}

HBRUSH CreateSolidBrush(TColor Color) {
  auto* b = new TGdiBrush();
  b->Color = Color & 0xFFFFFF;
  return b;
}

HBRUSH CreateHatchBrush(int32_t Hatch, TColor Color) {
  auto* b = new TGdiBrush();
  b->Style = BS_HATCHED;
  b->Hatch = std::clamp(Hatch, int32_t{HS_HORIZONTAL}, int32_t{HS_DIAGCROSS});
  b->Color = Color & 0xFFFFFF;
  return b;
}

HFONT CreateFontIndirect(const TLogFont& Font) {
  auto* f = new TGdiFont();
  f->Font = Font;
  return f;
}

HBITMAP CreateCompatibleBitmap(HDC, int32_t Width, int32_t Height) {
  auto* h = new TGdiBitmap();
  h->Owned = std::make_unique<TBitmap>(std::max(0, Width), std::max(0, Height), pf24bit);
  h->Bitmap = h->Owned.get();
  return h;
}

HBITMAP BitmapHandle(TBitmap& Bitmap) {
  auto* h = new TGdiBitmap();
  h->Bitmap = &Bitmap;
  return h;
}

HGDIOBJ GetStockObject(int32_t Index) {
  static TGdiBrush* white = [] {
    auto* b = MakeStock<TGdiBrush>();
    b->Color = clWhite;
    return b;
  }();
  static TGdiBrush* black = [] {
    auto* b = MakeStock<TGdiBrush>();
    b->Color = clBlack;
    return b;
  }();
  static TGdiBrush* nullBrush = [] {
    auto* b = MakeStock<TGdiBrush>();
    b->Style = BS_NULL;
    return b;
  }();
  static TGdiPen* whitePen = [] {
    auto* p = MakeStock<TGdiPen>();
    p->Color = clWhite;
    return p;
  }();
  static TGdiPen* blackPen = MakeStock<TGdiPen>();
  static TGdiPen* nullPen = [] {
    auto* p = MakeStock<TGdiPen>();
    p->Style = PS_NULL;
    return p;
  }();
  static TGdiFont* systemFont = [] {
    auto* f = MakeStock<TGdiFont>();
    f->Font.Height = 16;
    f->Font.FaceName = "System";
    return f;
  }();
  switch (Index) {
    case WHITE_BRUSH: return white;
    case BLACK_BRUSH: return black;
    case NULL_BRUSH: return nullBrush;
    case WHITE_PEN: return whitePen;
    case BLACK_PEN: return blackPen;
    case NULL_PEN: return nullPen;
    case SYSTEM_FONT: return systemFont;
    default: return nullptr;
  }
}

HGDIOBJ SelectObject(HDC DC, HGDIOBJ Object) {
  if (!DC || !Object) return nullptr;
  return DC->Select(Object);
}

HGDIOBJ GetCurrentObject(HDC DC, int32_t Kind) {
  if (!DC) return nullptr;
  switch (Kind) {
    case 1: return DC->pen;
    case 2: return DC->brush;
    case 6: return DC->font;
    case 7: return DC->bitmap;
    default: return nullptr;
  }
}

bool DeleteObject(HGDIOBJ Object) {
  if (!Object || Object->Stock || Object->Selections > 0) return false;
  delete Object;
  return true;
}

// ---- state ----

#define PLAT_SWAP_STATE(field, value) \
  if (!DC) return 0;                  \
  const auto old = DC->field;         \
  DC->field = value;                  \
  return old

int32_t SetPolyFillMode(HDC DC, int32_t Mode) {
  if (Mode != ALTERNATE && Mode != WINDING) return 0;
  if (DC && DC->recorder) DC->recorder->SetPolyFillMode(Mode);
  PLAT_SWAP_STATE(polyFillMode, Mode);
}
int32_t GetPolyFillMode(HDC DC) { return DC ? DC->polyFillMode : 0; }
int32_t SetStretchBltMode(HDC DC, int32_t Mode) {
  if (Mode < BLACKONWHITE || Mode > HALFTONE) return 0;
  PLAT_SWAP_STATE(stretchMode, Mode);
}
int32_t GetStretchBltMode(HDC DC) { return DC ? DC->stretchMode : 0; }
int32_t SetGraphicsMode(HDC DC, int32_t Mode) {
  if (Mode != GM_COMPATIBLE && Mode != GM_ADVANCED) return 0;
  PLAT_SWAP_STATE(graphicsMode, Mode);
}
int32_t GetGraphicsMode(HDC DC) { return DC ? DC->graphicsMode : 0; }
int32_t SetMapMode(HDC DC, int32_t Mode) { PLAT_SWAP_STATE(mapMode, Mode); }
int32_t GetMapMode(HDC DC) { return DC ? DC->mapMode : 0; }
int32_t SetBkMode(HDC DC, int32_t Mode) { PLAT_SWAP_STATE(bkMode, Mode); }
TColor SetBkColor(HDC DC, TColor Color) { PLAT_SWAP_STATE(bkColor, Color & 0xFFFFFF); }

#undef PLAT_SWAP_STATE

bool SetMiterLimit(HDC DC, double Limit, double* Old) {
  if (!DC || !(Limit >= 1)) return false;
  if (Old) *Old = DC->miterLimit;
  DC->miterLimit = Limit;
  if (DC->recorder) DC->recorder->SetMiterLimit(Limit);
  return true;
}

bool SetBrushOrgEx(HDC DC, int32_t X, int32_t Y, TPoint* Old) {
  if (!DC) return false;
  if (Old) *Old = DC->brushOrg;
  DC->brushOrg = {X, Y};
  return true;
}

bool SetWorldTransform(HDC DC, const XFORM& Transform) {
  if (!DC || DC->graphicsMode != GM_ADVANCED) return false;
  DC->world = Transform;
  return true;
}

bool GetWorldTransform(HDC DC, XFORM& Transform) {
  if (!DC) return false;
  Transform = DC->world;
  return true;
}

// ---- paths and lines ----

bool BeginPath(HDC DC) {
  if (!DC) return false;
  if (DC->recorder) DC->recorder->BeginPath();
  DC->figures.clear();
  DC->inPath = true;
  DC->pathDone = false;
  return true;
}

bool EndPath(HDC DC) {
  if (!DC || !DC->inPath) return false;
  if (DC->recorder) DC->recorder->EndPath();
  DC->inPath = false;
  DC->pathDone = true;
  return true;
}

bool AbortPath(HDC DC) {
  if (!DC) return false;
  if (DC->recorder) DC->recorder->AbortPath();
  DC->figures.clear();
  DC->inPath = false;
  DC->pathDone = false;
  return true;
}

bool CloseFigure(HDC DC) {
  if (!DC || !DC->inPath || DC->figures.empty()) return false;
  TFigure& f = DC->figures.back();
  f.Closed = true;
  if (DC->recorder) DC->recorder->CloseFigure();
  // A figure continues at its start after closing.
  DC->current = f.Start;
  return true;
}

bool MoveToEx(HDC DC, int32_t X, int32_t Y, TPoint* Old) {
  if (!DC) return false;
  if (Old) *Old = DC->current;
  DC->current = DC->Map(X, Y);
  if (DC->recorder) DC->recorder->MoveTo(DC->current);
  if (DC->inPath) DC->figures.push_back(TFigure{DC->current, {}, false});
  return true;
}

bool LineTo(HDC DC, int32_t X, int32_t Y) {
  if (!DC) return false;
  const TPoint p = DC->Map(X, Y);
  if (DC->recorder) DC->recorder->LineTo(p);
  if (DC->inPath) {
    TFigure& f = DC->CurrentFigure();
    if (f.Closed) DC->figures.push_back(TFigure{DC->current, {}, false});
    TSegment s;
    s.P[0] = p;
    DC->figures.back().Segments.push_back(s);
    DC->current = p;
    return true;
  }
  TFigure line{DC->current, {}, false};
  TSegment s;
  s.P[0] = p;
  line.Segments.push_back(s);
  DC->current = p;
  return DC->Paint({line}, false, true);
}

bool PolyBezierTo(HDC DC, const TPoint* Points, int32_t Count) {
  if (!DC || !Points || Count < 0 || Count % 3 != 0) return false;
  std::vector<TFigure> single;
  TFigure* f;
  if (DC->inPath) {
    f = &DC->CurrentFigure();
    if (f->Closed) {
      DC->figures.push_back(TFigure{DC->current, {}, false});
      f = &DC->figures.back();
    }
  } else {
    single.push_back(TFigure{DC->current, {}, false});
    f = &single.back();
  }
  std::vector<TPoint> mapped;
  for (int32_t i = 0; i < Count; i += 3) {
    TSegment s;
    s.Curve = true;
    for (int k = 0; k < 3; ++k) s.P[k] = DC->Map(Points[i + k].X, Points[i + k].Y);
    if (DC->recorder) mapped.insert(mapped.end(), s.P, s.P + 3);
    f->Segments.push_back(s);
    DC->current = s.P[2];
  }
  if (DC->recorder) DC->recorder->PolyBezierTo(mapped.data(), Count);
  return DC->inPath ? true : DC->Paint(single, false, true);
}

// A recording DC hands the paint over and forgets the path as drawing does.
bool FillPath(HDC DC) {
  if (DC && DC->recorder && !DC->inPath && DC->pathDone) DC->recorder->FillPath();
  return DC && DC->PaintPath(true, false);
}
bool StrokePath(HDC DC) {
  if (DC && DC->recorder && !DC->inPath && DC->pathDone) DC->recorder->StrokePath();
  return DC && DC->PaintPath(false, true);
}
bool StrokeAndFillPath(HDC DC) {
  if (DC && DC->recorder && !DC->inPath && DC->pathDone) DC->recorder->StrokeAndFillPath();
  return DC && DC->PaintPath(true, true);
}

namespace {
bool RecordDrawing(HDC DC, bool UsePath, std::vector<TFigure>& figs, const TRect* Bounds,
                   const std::function<void(cairo_t*)>& Draw);
}  // namespace

bool StrokePathShaped(HDC DC, const XFORM& Shape, double Width) {
  if (!DC || DC->inPath || !DC->pathDone) return false;
  std::vector<TFigure> figs = std::move(DC->figures);
  DC->figures.clear();
  DC->pathDone = false;
  const double det = Shape.eM11 * Shape.eM22 - Shape.eM12 * Shape.eM21;
  if (!DC->pen || DC->pen->Style == PS_NULL || !(std::fabs(det) > 1e-12) || !std::isfinite(det) ||
      !(Width > 0) || !std::isfinite(Width)) {
    if (DC->recorder) DC->recorder->AbortPath();
    return false;
  }
  cairo_matrix_t m;
  cairo_matrix_init(&m, Shape.eM11, Shape.eM12, Shape.eM21, Shape.eM22, 0, 0);
  // How far the pen reaches past the path: half its widest extent, a
  // diagonal's worth for the corners of its joins.
  const double reach = Width / 2 * std::sqrt(Shape.eM11 * Shape.eM11 + Shape.eM12 * Shape.eM12 +
                                             Shape.eM21 * Shape.eM21 + Shape.eM22 * Shape.eM22) + 2;
  auto stroke = [&](cairo_t* cr) {
    DC->SetPen(cr);
    // The pen's own round ends and joins, as wide pens draw.
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_dash(cr, nullptr, 0, 0);
    DC->EmitPath(cr, figs, 0);
    cairo_transform(cr, &m);
    cairo_set_line_width(cr, Width);
    cairo_stroke(cr);
  };
  if (DC->recorder) {
    // No record draws such a pen: the picture it paints is recorded.
    int64_t l = INT64_MAX, t = INT64_MAX, r = INT64_MIN, b = INT64_MIN;
    auto grow = [&](TPoint P) {
      l = std::min<int64_t>(l, P.X), t = std::min<int64_t>(t, P.Y);
      r = std::max<int64_t>(r, P.X), b = std::max<int64_t>(b, P.Y);
    };
    for (const TFigure& f : figs) {
      grow(f.Start);
      for (const TSegment& sg : f.Segments)
        for (int k = 0; k < (sg.Curve ? 3 : 1); ++k) grow(sg.P[k]);
    }
    bool done = true;
    if (l <= r && std::isfinite(reach)) {
      const double e = std::min(reach, 1e9);
      const TRect bounds = Rect(static_cast<int32_t>(std::max<double>(l - e, -1e9)),
                                static_cast<int32_t>(std::max<double>(t - e, -1e9)),
                                static_cast<int32_t>(std::min<double>(r + e + 1, 1e9)),
                                static_cast<int32_t>(std::min<double>(b + e + 1, 1e9)));
      std::vector<TFigure> none;
      done = RecordDrawing(DC, false, none, &bounds, stroke);
    }
    DC->recorder->AbortPath();
    return done;
  }
  cairo_t* cr = DC->BeginDraw();
  if (!cr) return false;
  cairo_save(cr);
  if (DC->Compositing(DC->strokeAlpha)) TDeviceContext::ClipToFigures(cr, figs, reach);
  DC->BeginComposite(cr, DC->strokeAlpha);
  cairo_save(cr);
  stroke(cr);
  cairo_restore(cr);
  DC->EndComposite(cr, DC->strokeAlpha);
  cairo_restore(cr);
  DC->EndDraw(cr);
  return true;
}

bool SelectClipPath(HDC DC, int32_t Mode) {
  if (!DC || DC->inPath || !DC->pathDone || (Mode != RGN_AND && Mode != RGN_COPY)) return false;
  if (DC->recorder) {
    if (Mode == RGN_COPY) DC->recorder->ResetClip();
    DC->recorder->IntersectClipPath();
  }
  TDeviceContext::TClipPath c;
  c.Figures = std::move(DC->figures);
  c.Winding = DC->polyFillMode == WINDING;
  DC->figures.clear();
  DC->pathDone = false;
  if (Mode == RGN_COPY) DC->clip.clear();
  DC->clip.push_back(std::move(c));
  return true;
}

int32_t SelectClipRgn(HDC DC, HRGN Region) {
  // Only the call that removes the clip: no regions are made here.
  if (!DC || Region) return 0;
  if (DC->recorder) DC->recorder->ResetClip();
  DC->clip.clear();
  return 1;
}

// ---- rectangles and blits ----

namespace {

TFigure RectFigure(HDC DC, int32_t L, int32_t T, int32_t R, int32_t B) {
  TFigure f{DC->Map(L, T), {}, true};
  for (TPoint p : {TPoint{R, T}, TPoint{R, B}, TPoint{L, B}}) {
    TSegment s;
    s.P[0] = DC->Map(p.X, p.Y);
    f.Segments.push_back(s);
  }
  return f;
}

}  // namespace

bool FillRect(HDC DC, const TRect& R, HBRUSH Brush) {
  if (!DC || !Brush || R.Right <= R.Left || R.Bottom <= R.Top) return false;
  if (DC->recorder) {
    const TPoint a = DC->Map(R.Left, R.Top), b = DC->Map(R.Right, R.Bottom);
    DC->recorder->FillRect(Rect(std::min(a.X, b.X), std::min(a.Y, b.Y), std::max(a.X, b.X), std::max(a.Y, b.Y)),
                           *Brush);
    return true;
  }
  cairo_t* cr = DC->BeginDraw();
  if (!cr) return false;
  if (DC->SetBrush(cr, Brush)) {
    DC->EmitPath(cr, {RectFigure(DC, R.Left, R.Top, R.Right, R.Bottom)}, 0);
    cairo_fill(cr);
  }
  DC->EndDraw(cr);
  return true;
}

bool Rectangle(HDC DC, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) {
  if (!DC) return false;
  if (Left > Right) std::swap(Left, Right);
  if (Top > Bottom) std::swap(Top, Bottom);
  if (DC->recorder) {
    const TPoint a = DC->Map(Left, Top), b = DC->Map(Right, Bottom);
    DC->recorder->Rectangle(Rect(a.X, a.Y, b.X, b.Y));
    return true;
  }
  cairo_t* cr = DC->BeginDraw();
  if (!cr) return false;
  const bool nullPen = !DC->pen || DC->pen->Style == PS_NULL;
  const int32_t shrink = nullPen ? 1 : 0;
  if (Right - shrink > Left && Bottom - shrink > Top && DC->SetBrush(cr, DC->brush)) {
    DC->EmitPath(cr, {RectFigure(DC, Left, Top, Right - shrink, Bottom - shrink)}, 0);
    cairo_fill(cr);
  }
  if (!nullPen && Right - 1 >= Left && Bottom - 1 >= Top && DC->SetPen(cr)) {
    DC->EmitPath(cr, {RectFigure(DC, Left, Top, Right - 1, Bottom - 1)}, DC->PenOffset());
    cairo_stroke(cr);
  }
  DC->EndDraw(cr);
  return true;
}

bool PatBlt(HDC DC, int32_t X, int32_t Y, int32_t W, int32_t H, uint32_t Rop) {
  if (!DC) return false;
  if (W < 0) X += W, W = -W;
  if (H < 0) Y += H, H = -H;
  if (Rop == PATCOPY && DC->brush && DC->brush->Style != BS_SOLID) {
    // Hatched and null brushes go through the fill path.
    cairo_t* cr = DC->BeginDraw();
    if (!cr) return false;
    if (DC->SetBrush(cr, DC->brush)) {
      cairo_rectangle(cr, X, Y, W, H);
      cairo_fill(cr);
    }
    DC->EndDraw(cr);
    return true;
  }
  if (Rop != PATCOPY && Rop != PATINVERT && Rop != DSTINVERT && Rop != BLACKNESS && Rop != WHITENESS) return false;
  return DC->RasterOp(Rect(X, Y, X + W, Y + H), nullptr, Rop);
}

namespace {

// The part Part (relative to the stretched picture's origin) of the source
// rectangle stretched to DW x DH pixels with the DC's mode and mirrored when
// asked, as a 32-bit bitmap of Part's size.
std::unique_ptr<TBitmap> SourcePicture(HDC Source, const TRect& SR, int32_t DW, int32_t DH, const TRect& Part,
                                       int32_t Mode, bool FlipX, bool FlipY) {
  const int32_t w = Part.Width(), h = Part.Height();
  // Mirrored, the part shows the opposite columns (rows) of the plain picture.
  const int32_t ux = FlipX ? DW - Part.Right : Part.Left;
  const int32_t uy = FlipY ? DH - Part.Bottom : Part.Top;
  auto out = std::make_unique<TBitmap>(w, h, pf32bit);
  StretchDraw(*out, Rect(-ux, -uy, DW - ux, DH - uy), *Source->target, SR, Mode == HALFTONE ? smHalftone : smNearest);
  if (FlipX || FlipY) {
    TBitmap copy;
    copy.Assign(*out);
    for (int32_t y = 0; y < h; ++y) {
      const uint32_t* s = reinterpret_cast<const uint32_t*>(copy.ScanLine(FlipY ? h - 1 - y : y));
      uint32_t* d = reinterpret_cast<uint32_t*>(out->ScanLine(y));
      for (int32_t x = 0; x < w; ++x) d[x] = s[FlipX ? w - 1 - x : x];
    }
  }
  return out;
}

}  // namespace

bool StretchBlt(HDC Dest, int32_t X, int32_t Y, int32_t W, int32_t H, HDC Source, int32_t SX, int32_t SY, int32_t SW,
                int32_t SH, uint32_t Rop) {
  if (Dest && Dest->recorder) {
    // Recorded copies keep the source's pixels; other raster operations
    // have no record here.
    if (Rop != SRCCOPY || !Source || !Source->target || Source->target->Empty()) return false;
    Source->Flush();
    Dest->recorder->StretchBitmap(Rect(X, Y, X + W, Y + H), *Source->target, Rect(SX, SY, SX + SW, SY + SH));
    return true;
  }
  if (!Dest || !Dest->Drawable()) return false;
  if (Rop == PATCOPY || Rop == PATINVERT || Rop == DSTINVERT || Rop == BLACKNESS || Rop == WHITENESS)
    return PatBlt(Dest, X, Y, W, H, Rop);
  if (!Source || !Source->target || Source->target->Empty()) return false;
  bool flipX = false, flipY = false;
  if (W < 0) X += W, W = -W, flipX = !flipX;
  if (H < 0) Y += H, H = -H, flipY = !flipY;
  if (SW < 0) SX += SW, SW = -SW, flipX = !flipX;
  if (SH < 0) SY += SH, SH = -SH, flipY = !flipY;
  if (W == 0 || H == 0 || SW == 0 || SH == 0) return false;
  // Only the part that lands on the target is built: a picture placed far
  // larger than the page costs what the page shows of it.
  const int64_t right = int64_t{X} + W, bottom = int64_t{Y} + H;
  const int32_t vx0 = std::max(X, 0), vy0 = std::max(Y, 0);
  const int32_t vx1 = static_cast<int32_t>(std::min<int64_t>(right, Dest->target->Width()));
  const int32_t vy1 = static_cast<int32_t>(std::min<int64_t>(bottom, Dest->target->Height()));
  if (vx0 >= vx1 || vy0 >= vy1) return true;
  const int64_t area = int64_t{vx1 - vx0} * (vy1 - vy0);
  if (area * 4 > kMaxBitmapBytes) return false;
  Source->Flush();
  const TRect part = Rect(vx0 - X, vy0 - Y, vx1 - X, vy1 - Y);
  std::unique_ptr<TBitmap> pic =
      SourcePicture(Source, Rect(SX, SY, SX + SW, SY + SH), W, H, part, Dest->stretchMode, flipX, flipY);
  return Dest->RasterOp(Rect(vx0, vy0, vx1, vy1), pic.get(), Rop);
}

bool BitBlt(HDC Dest, int32_t X, int32_t Y, int32_t W, int32_t H, HDC Source, int32_t SX, int32_t SY, uint32_t Rop) {
  return StretchBlt(Dest, X, Y, W, H, Source, SX, SY, W, H, Rop);
}

// ---- canvas ----

TCanvas::TCanvas(TBitmap& Bitmap) : bitmap_(&Bitmap), dc_(CreateBitmapDC(Bitmap)) {}

TCanvas::TCanvas(TBitmap& Bitmap, HDC OwnedDC) : bitmap_(&Bitmap), dc_(OwnedDC) {}

HDC TCanvas::ReleaseHandle() {
  HDC dc = dc_;
  dc_ = nullptr;
  return dc;
}

TCanvas::~TCanvas() {
  DeleteDC(dc_);
  DeleteObject(pen_);
  DeleteObject(brush_);
}

void TCanvas::SetHandle(HDC DC) {
  if (DC == dc_) return;
  // The canvas's pen and brush are selected into the old DC; the new one
  // gets them at the next Handle.
  DeleteDC(dc_);
  DeleteObject(pen_);
  DeleteObject(brush_);
  pen_ = nullptr;
  brush_ = nullptr;
  dc_ = DC;
}

HDC TCanvas::Handle() {
  if (!dc_) CreateHandle();
  Changing();
  // Pen and brush become new DC objects only when their properties changed.
  const bool penSame = pen_ && pen_->Color == (Pen.Color & 0xFFFFFF) && pen_->Width == std::max(0, Pen.Width) &&
                       pen_->Style == (Pen.Style == psClear ? PS_NULL : static_cast<int32_t>(Pen.Style));
  if (!penSame) {
    HPEN pen = CreatePen(Pen.Style == psClear ? PS_NULL : static_cast<int32_t>(Pen.Style), Pen.Width, Pen.Color);
    SelectObject(dc_, pen);
    DeleteObject(pen_);
    pen_ = pen;
  }
  const int32_t brushStyle = Brush.Style == bsSolid ? BS_SOLID : Brush.Style == bsClear ? BS_NULL : BS_HATCHED;
  const int32_t hatch = brushStyle == BS_HATCHED ? static_cast<int32_t>(Brush.Style) - bsHorizontal : HS_HORIZONTAL;
  const bool brushSame = brush_ && brush_->Color == (Brush.Color & 0xFFFFFF) && brush_->Style == brushStyle &&
                         brush_->Hatch == hatch;
  if (!brushSame) {
    HBRUSH brush = brushStyle == BS_HATCHED ? CreateHatchBrush(hatch, Brush.Color) : CreateSolidBrush(Brush.Color);
    brush->Style = brushStyle;
    SelectObject(dc_, brush);
    DeleteObject(brush_);
    brush_ = brush;
  }
  return dc_;
}

void TCanvas::FillRect(const TRect& R) {
  HDC dc = Handle();
  plat::FillRect(dc, R, brush_);
}

void TCanvas::StretchDraw(const TRect& R, TBitmap& Source) {
  HDC src = CreateCompatibleDC(dc_);
  HBITMAP h = BitmapHandle(Source);
  SelectObject(src, h);
  StretchBlt(Handle(), R.Left, R.Top, R.Width(), R.Height(), src, 0, 0, Source.Width(), Source.Height(), SRCCOPY);
  DeleteDC(src);
  DeleteObject(h);
}

void TCanvas::Flush() { GdiFlush(dc_); }

// ---- cairo access for the shading layer ----

namespace {

// Cairo drawing on a recording DC: drawn into a transparent picture over the
// path's bounds (the frame without a path), then recorded as a picture of
// the part that was painted.
bool RecordDrawing(HDC DC, bool UsePath, std::vector<TFigure>& figs, const TRect* Bounds,
                   const std::function<void(cairo_t*)>& Draw) {
  const TMetafileFrame frame = DC->recorder->Frame();
  int64_t x0 = 0, y0 = 0, x1 = frame.Width, y1 = frame.Height;
  if (Bounds) {
    x0 = std::max<int64_t>(x0, Bounds->Left), y0 = std::max<int64_t>(y0, Bounds->Top);
    x1 = std::min<int64_t>(x1, Bounds->Right), y1 = std::min<int64_t>(y1, Bounds->Bottom);
  }
  if (UsePath) {
    int64_t a = INT64_MAX, b = INT64_MAX, c = INT64_MIN, d = INT64_MIN;
    auto grow = [&](TPoint p) { a = std::min<int64_t>(a, p.X), b = std::min<int64_t>(b, p.Y), c = std::max<int64_t>(c, p.X), d = std::max<int64_t>(d, p.Y); };
    for (const TFigure& f : figs) {
      grow(f.Start);
      for (const TSegment& s : f.Segments)
        for (int k = 0; k < (s.Curve ? 3 : 1); ++k) grow(s.P[k]);
    }
    x0 = std::max(x0, a), y0 = std::max(y0, b), x1 = std::min(x1, c + 1), y1 = std::min(y1, d + 1);
  }
  if (x1 <= x0 || y1 <= y0) return true;
  const int64_t w = x1 - x0, h = y1 - y0;
  if (w > kMaxBitmapSide || h > kMaxBitmapSide || w * h * 4 > kMaxBitmapBytes) return false;
  TBitmap pic(static_cast<int32_t>(w), static_cast<int32_t>(h), pf32bit);
  for (int32_t y = 0; y < pic.Height(); ++y) std::fill(pic.ScanLine(y), pic.ScanLine(y) + w * 4, uint8_t{0});
  pic.AlphaFormat = afPremultiplied;
  cairo_surface_t* surface = CreateBitmapSurface(pic);
  cairo_t* cr = cairo_create(surface);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  cairo_translate(cr, static_cast<double>(-x0), static_cast<double>(-y0));
  if (UsePath) {
    cairo_set_fill_rule(cr, DC->polyFillMode == WINDING ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
    for (TFigure& f : figs) f.Closed = true;
    DC->EmitPath(cr, figs, 0);
    cairo_clip(cr);
  }
  const bool fade = DC->fillAlpha < 1;
  if (fade) cairo_push_group(cr);
  Draw(cr);
  if (fade) {
    cairo_pop_group_to_source(cr);
    cairo_paint_with_alpha(cr, DC->fillAlpha);
  }
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  cairo_surface_destroy(surface);
  // Only the painted part is recorded.
  int32_t l = pic.Width(), t = pic.Height(), r = -1, bo = -1;
  for (int32_t y = 0; y < pic.Height(); ++y) {
    const uint8_t* p = pic.ScanLine(y);
    for (int32_t x = 0; x < pic.Width(); ++x)
      if (p[x * 4 + 3]) l = std::min(l, x), r = std::max(r, x), t = std::min(t, y), bo = std::max(bo, y);
  }
  if (r < 0) return true;
  if (l == 0 && t == 0 && r == pic.Width() - 1 && bo == pic.Height() - 1) {
    DC->recorder->PaintPicture(pic, static_cast<int32_t>(x0), static_cast<int32_t>(y0));
    return true;
  }
  TBitmap crop(r - l + 1, bo - t + 1, pf32bit);
  crop.AlphaFormat = afPremultiplied;
  for (int32_t y = t; y <= bo; ++y)
    std::copy(pic.ScanLine(y) + l * 4, pic.ScanLine(y) + (r + 1) * 4, crop.ScanLine(y - t));
  pic.SetSize(0, 0);
  DC->recorder->PaintPicture(crop, static_cast<int32_t>(x0) + l, static_cast<int32_t>(y0) + t);
  return true;
}

}  // namespace

bool RecordPictureOnDC(HDC DC, const TRect& Dest, const TBitmap& Source, const TRect& SourceRect) {
  if (!DC || !DC->recorder || DC->fillAlpha < 1 || DC->op != CAIRO_OPERATOR_OVER || DC->mask) return false;
  if (Dest.Width() <= 0 || Dest.Height() <= 0 || SourceRect.Width() <= 0 || SourceRect.Height() <= 0) return false;
  DC->recorder->StretchBitmap(Dest, Source, SourceRect);
  return true;
}

bool DrawOnDC(HDC DC, bool UsePath, const std::function<void(cairo_t*)>& Draw) {
  return DrawOnDC(DC, UsePath, nullptr, Draw);
}

bool DrawOnDC(HDC DC, bool UsePath, const TRect* Bounds, const std::function<void(cairo_t*)>& Draw) {
  if (!DC) return false;
  std::vector<TFigure> figs;
  if (UsePath) {
    if (DC->inPath) DC->inPath = false;
    figs = std::move(DC->figures);
    DC->figures.clear();
    DC->pathDone = false;
    if (figs.empty()) return false;
  }
  if (DC->recorder) {
    // The recorded path bracket is used up by the picture.
    const bool done = RecordDrawing(DC, UsePath, figs, Bounds, Draw);
    if (UsePath) DC->recorder->AbortPath();
    return done;
  }
  cairo_t* cr = DC->BeginDraw();
  if (!cr) return false;
  if (UsePath) {
    cairo_set_fill_rule(cr, DC->polyFillMode == WINDING ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
    for (TFigure& f : figs) f.Closed = true;
    DC->EmitPath(cr, figs, 0);
    cairo_clip(cr);
  }
  DC->BeginComposite(cr, DC->fillAlpha);
  Draw(cr);
  DC->EndComposite(cr, DC->fillAlpha);
  DC->EndDraw(cr);
  return true;
}

void SetDCCompositing(HDC DC, double FillAlpha, double StrokeAlpha, cairo_operator_t Operator) {
  if (!DC) return;
  DC->fillAlpha = std::clamp(FillAlpha, 0.0, 1.0);
  DC->strokeAlpha = std::clamp(StrokeAlpha, 0.0, 1.0);
  DC->op = Operator;
}

void SetDCMask(HDC DC, cairo_surface_t* Mask, double X, double Y) {
  if (!DC) return;
  if (Mask) cairo_surface_reference(Mask);
  if (DC->mask) cairo_surface_destroy(DC->mask);
  DC->mask = Mask;
  DC->maskX = X;
  DC->maskY = Y;
}

}  // namespace plat

namespace plat {

// The DC's blend operator and mask apply to what is drawn in between (its
// opacities do not: callers of this pair bring their own alpha).
cairo_t* BeginDCDraw(HDC DC, const std::function<void(cairo_t*)>& Prepare) {
  cairo_t* cr = DC ? DC->BeginDraw() : nullptr;
  if (cr && Prepare) Prepare(cr);
  if (cr) DC->BeginComposite(cr, 1.0);
  return cr;
}

bool DCClipExtents(HDC DC, const std::function<void(cairo_t*)>& Prepare, double& X1, double& Y1, double& X2,
                   double& Y2) {
  cairo_t* cr = DC ? DC->BeginDraw() : nullptr;
  if (!cr) return false;
  if (Prepare) Prepare(cr);
  cairo_clip_extents(cr, &X1, &Y1, &X2, &Y2);
  DC->EndDraw(cr);
  return true;
}

bool LockDCPixels(HDC DC, TDCPixels& Out) { return DC && DC->LockPixels(Out); }
bool DCCompositesPlainly(HDC DC) { return DC && DC->PaintsPlainly(); }
void UnlockDCPixels(HDC DC) {
  if (DC) DC->UnlockPixels();
}

void EndDCDraw(HDC DC, cairo_t* Context) {
  if (!DC || !Context) return;
  DC->EndComposite(Context, 1.0);
  DC->EndDraw(Context);
}

bool AlphaBlendBitmap(HDC DC, double X, double Y, double W, double H, TBitmap& Source) {
  if (Source.PixelFormat() != pf32bit || Source.AlphaFormat != afPremultiplied || Source.Width() <= 0 ||
      Source.Height() <= 0 || !(W > 0) || !(H > 0))
    return false;
  cairo_surface_t* picture = CreateBitmapSurface(Source);
  if (!picture) return false;
  cairo_t* cr = BeginDCDraw(DC);
  if (!cr) {
    cairo_surface_destroy(picture);
    return false;
  }
  cairo_translate(cr, X, Y);
  cairo_scale(cr, W / Source.Width(), H / Source.Height());
  cairo_set_source_surface(cr, picture, 0, 0);
  // Pixels stay sharp when enlarged, as the copy blits draw them.
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_paint(cr);
  EndDCDraw(DC, cr);
  cairo_surface_destroy(picture);
  return true;
}

}  // namespace plat
