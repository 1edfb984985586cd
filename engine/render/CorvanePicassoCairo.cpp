// Mode 4 of the drawing canvas: cairo, loaded at run time (TCairoDLL), on a
// device context's pixels. It honours blend modes, opacity, soft masks,
// line style and transparency groups (the renderer drives the group
// operations).
#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/images/CorvanePNG.h"
#include "engine/render/CorvanePatterns.h"
#include "engine/render/CorvanePicasso.h"
#include "engine/render/RenderLimits.h"
#include "platform/PlatPenJoins.h"

namespace engine {

namespace {

void ColorParts(plat::TColor Color, double& R, double& G, double& B) {
  R = (Color & 0xFF) / 255.0;
  G = ((Color >> 8) & 0xFF) / 255.0;
  B = ((Color >> 16) & 0xFF) / 255.0;
}

cairo_matrix_t CairoMatrix(const TPDFMatrix& M) { return cairo_matrix_t{M.a, M.b, M.c, M.d, M.e, M.f}; }

}  // namespace

bool TPDFPicasso::StartCairo(plat::HDC DC, const std::u16string& LibraryName, bool PaintWhite) {
  auto library = std::make_unique<TCairoDLL>();
  if (!library->Load(LibraryName)) return false;
  cairo_surface_t* surface = library->cairo_win32_surface_create(*library, DC);
  if (!surface) return false;
  if (library->cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    library->cairo_surface_destroy(surface);
    library->ReleaseDCSurface(DC);
    return false;
  }
  CairoEntryPoints = std::move(library);
  CairoDC_ = DC;
  Surface = surface;
  Context = CairoEntryPoints->cairo_create(Surface);
  CairoPageWidth_ = CairoEntryPoints->cairo_image_surface_get_width(Surface);
  CairoPageHeight_ = CairoEntryPoints->cairo_image_surface_get_height(Surface);
  Mode = pmCairo;
  if (PaintWhite) {
    CairoEntryPoints->cairo_set_source_rgba(Context, 1, 1, 1, 1);
    CairoEntryPoints->cairo_paint(Context);
  }
  return true;
}

void TPDFPicasso::StopCairo() {
  if (!CairoEntryPoints) return;
  TCairoDLL& c = *CairoEntryPoints;
  ReleaseCairoMask();
  if (Context) c.cairo_destroy(Context);
  if (Surface) {
    c.cairo_surface_flush(Surface);
    c.cairo_surface_destroy(Surface);
  }
  Context = nullptr;
  Surface = nullptr;
  // The page surface is gone: the DC may hand its pixels to the bitmap.
  c.ReleaseDCSurface(CairoDC_);
  CairoDC_ = nullptr;
  CairoEntryPoints.reset();
}

void TPDFPicasso::CairoBeginPath() {
  TCairoDLL& c = *CairoEntryPoints;
  CairoPath([&](cairo_t* cr) {
    c.cairo_set_fill_rule(cr, FillRule == 1 ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
    c.cairo_new_path(cr);
  });
}

void TPDFPicasso::CairoSetFillRule(uint8_t Rule) {
  if (Rule != 1 && Rule != 2) return;
  TCairoDLL& c = *CairoEntryPoints;
  CairoPath([&](cairo_t* cr) {
    c.cairo_set_fill_rule(cr, Rule == 1 ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
  });
}

bool TPDFPicasso::CairoPatternUsable(TVRXPattern* Pattern) const {
  if (!Pattern) return false;
  if (Pattern->Kind() == pkAxial) return Pattern->ColorCount() > 0;
  if (Pattern->Kind() == pkTiling) {
    TPDFMatrix toPattern;
    return Pattern->Picture(Matrix, toPattern) != nullptr;
  }
  return Pattern->Kind() == pkShading;
}

void TPDFPicasso::SetCairoPattern(TVRXPattern* Pattern) {
  if (Mode != pmCairo || !Pattern) return;
  TCairoDLL& c = *CairoEntryPoints;
  cairo_matrix_t toPattern = CairoMatrix(Matrix);
  if (Pattern->Kind() == pkAxial) {
    const int32_t n = Pattern->ColorCount();
    if (n <= 0) return;
    const bool extendStart = Pattern->Extend(0), extendEnd = Pattern->Extend(1);
    double x0 = Pattern->Coord(0), y0 = Pattern->Coord(1), x1 = Pattern->Coord(2), y1 = Pattern->Coord(3);
    // cairo extends both ends or neither. An axis extended at one end only
    // is lengthened there by many axis lengths, the end colour filling the
    // added part, and drawn without extension.
    const double k = extendStart != extendEnd ? 1000.0 : 0.0;
    const double dx = x1 - x0, dy = y1 - y0;
    double s0 = 0, s1 = 1;  // where the axis's own samples lie on the drawn axis
    if (k > 0 && extendStart) {
      x0 -= k * dx, y0 -= k * dy;
      s0 = k / (k + 1);
    } else if (k > 0) {
      x1 += k * dx, y1 += k * dy;
      s1 = 1 / (k + 1);
    }
    cairo_pattern_t* p = c.cairo_pattern_create_linear(x0, y0, x1, y1);
    auto stop = [&](double Offset, int32_t I) {
      c.cairo_pattern_add_color_stop_rgb(p, Offset, Pattern->SampleColor(I, 0), Pattern->SampleColor(I, 1),
                                         Pattern->SampleColor(I, 2));
    };
    // Only the samples the clip can show become colour stops (cairo adds
    // each stop in time linear in those before it).
    double cx1 = 0, cy1 = 0, cx2 = 0, cy2 = 0;
    c.cairo_clip_extents(Context, &cx1, &cy1, &cx2, &cy2);
    const TPDFPoint d0 = TransformPoint(Matrix, {Pattern->Coord(0), Pattern->Coord(1)});
    const TPDFPoint d1 = TransformPoint(Matrix, {Pattern->Coord(2), Pattern->Coord(3)});
    const TAxisSamples shown = VisibleAxisSamples(n, d0.x, d0.y, d1.x, d1.y, cx1, cy1, cx2, cy2);
    if (s0 > 0) stop(0, shown.First);
    for (int32_t i = shown.First;; i = std::min(i + shown.Stride, shown.Last)) {
      stop(n == 1 ? s0 : s0 + (s1 - s0) * i / (n - 1), i);
      if (i == shown.Last) break;
    }
    if (n == 1) stop(s1, 0);  // one sample: one colour along the axis
    if (s1 < 1) stop(1, shown.Last);
    if (c.cairo_matrix_invert(&toPattern) == CAIRO_STATUS_SUCCESS) c.cairo_pattern_set_matrix(p, &toPattern);
    c.cairo_pattern_set_extend(p, extendStart && extendEnd ? CAIRO_EXTEND_PAD : CAIRO_EXTEND_NONE);
    c.cairo_set_source(Context, p);
    c.cairo_pattern_destroy(p);  // the context keeps its own reference
    return;
  }
  if (Pattern->Kind() == pkShading) {
    // Other shadings are rasterised over the clip area and painted as a
    // picture in device pixels.
    double cx1 = 0, cy1 = 0, cx2 = 0, cy2 = 0;
    c.cairo_clip_extents(Context, &cx1, &cy1, &cx2, &cy2);
    const double x0 = std::floor(cx1), y0 = std::floor(cy1), x1 = std::ceil(cx2), y1 = std::ceil(cy2);
    plat::TShadeRaster raster;
    if (!(x1 > x0 && y1 > y0) || !raster.Allocate(static_cast<int32_t>(x0), static_cast<int32_t>(y0),
                                                  static_cast<int32_t>(x1 - x0), static_cast<int32_t>(y1 - y0)))
      return;
    Pattern->Rasterize(raster, Matrix);
    plat::TBitmap& bm = raster.Bitmap;
    TileCopies_.push_back(std::vector<uint8_t>(static_cast<size_t>(bm.Stride()) * bm.Height()));
    std::vector<uint8_t>& copy = TileCopies_.back();
    for (int32_t y = 0; y < bm.Height(); ++y)
      std::copy(bm.ScanLine(y), bm.ScanLine(y) + bm.Stride(), copy.data() + static_cast<size_t>(y) * bm.Stride());
    cairo_surface_t* picture = c.cairo_image_surface_create_for_data(copy.data(), CAIRO_FORMAT_ARGB32, bm.Width(),
                                                                     bm.Height(), bm.Stride());
    c.cairo_set_source_surface(Context, picture, x0, y0);
    c.cairo_surface_destroy(picture);
    return;
  }
  if (Pattern->Kind() == pkTiling) {
    TPDFMatrix toPatternSpace;
    const plat::TBitmap* tile = Pattern->Picture(Matrix, toPatternSpace);
    if (!tile || tile->Empty() || tile->PixelFormat() != plat::pf32bit) return;
    const int32_t w = tile->Width(), h = tile->Height();
    // The cell's picture, in the fill colour where the pattern is uncoloured.
    // Its memory lives as long as the canvas: a saved state may bring the
    // source back.
    TileCopies_.push_back(std::vector<uint8_t>(static_cast<size_t>(w) * h * 4, 0));
    std::vector<uint8_t>& copy = TileCopies_.back();
    double fr, fg, fb;
    ColorParts(FillColor, fr, fg, fb);
    for (int32_t y = 0; y < h; ++y) {
      const uint8_t* s = tile->ScanLine(y);
      uint8_t* d = copy.data() + static_cast<size_t>(y) * w * 4;
      for (int32_t x = 0; x < w; ++x) {
        if (Pattern->PaintType() == 2) {
          const uint8_t a = s[x * 4 + 3];
          d[x * 4] = static_cast<uint8_t>(std::lround(fb * a));
          d[x * 4 + 1] = static_cast<uint8_t>(std::lround(fg * a));
          d[x * 4 + 2] = static_cast<uint8_t>(std::lround(fr * a));
          d[x * 4 + 3] = a;
        } else {
          std::copy(s + x * 4, s + x * 4 + 4, d + x * 4);
        }
      }
    }
    cairo_surface_t* cell =
        c.cairo_image_surface_create_for_data(copy.data(), CAIRO_FORMAT_ARGB32, w, h, w * 4);
    cairo_pattern_t* p = c.cairo_pattern_create_for_surface(cell);
    // Picture pixels to pattern space, then on to the device.
    cairo_matrix_t m = CairoMatrix(MultiplyMatrix(toPatternSpace, Matrix));
    // A cell pixel shown thousands of times smaller than a device pixel
    // (a step of a billionth) overflows the rasteriser's fixed-point
    // transform, which would leave the context unusable for the rest of
    // the page: such a fill paints nothing.
    const bool invertible = c.cairo_matrix_invert(&m) == CAIRO_STATUS_SUCCESS;
    if (!invertible || !(std::fabs(m.xx) <= 32767 && std::fabs(m.yx) <= 32767 && std::fabs(m.xy) <= 32767 &&
                         std::fabs(m.yy) <= 32767)) {
      c.cairo_pattern_destroy(p);
      c.cairo_surface_destroy(cell);
      c.cairo_set_source_rgba(Context, 0, 0, 0, 0);
      return;
    }
    c.cairo_pattern_set_matrix(p, &m);
    c.cairo_pattern_set_extend(p, CAIRO_EXTEND_REPEAT);
    c.cairo_set_source(Context, p);
    c.cairo_pattern_destroy(p);
    c.cairo_surface_destroy(cell);  // the pattern holds the surface while it is the source
  }
}

bool TPDFPicasso::CairoBeginGlyphMasks() {
  if (Mode != pmCairo || !CairoEntryPoints || !Context || Knockout || ClipPending || BlendMode != 0 ||
      FillOpacity < 1 || SoftMask || CairoPatternUsable(FillPattern))
    return false;
  CairoEntryPoints->cairo_set_operator(Context, CAIRO_OPERATOR_OVER);
  CairoFillSource();
  return true;
}

void TPDFPicasso::CairoEndGlyphMasks() {
  TCairoDLL& c = *CairoEntryPoints;
  // Each mask becomes a picture of the fill colour with the mask's coverage
  // as alpha, painted under the clip: cairo paints a picture through any
  // clip exactly, where it masks through a clip more coarsely (and through
  // an even-odd clip with holes wrongly).
  const uint8_t rgb[3] = {static_cast<uint8_t>((FillColor >> 16) & 255), static_cast<uint8_t>((FillColor >> 8) & 255),
                          static_cast<uint8_t>(FillColor & 255)};
  std::vector<uint32_t> pixels;
  auto paint = [&](const TGlyphMask& Mask, int32_t X, int32_t Y) {
    pixels.assign(static_cast<size_t>(Mask.Width) * Mask.Height, 0);
    for (int32_t y = 0; y < Mask.Height; ++y) {
      const uint8_t* cov = Mask.Bits.data() + static_cast<size_t>(y) * Mask.Stride;
      uint32_t* px = pixels.data() + static_cast<size_t>(y) * Mask.Width;
      for (int32_t x = 0; x < Mask.Width; ++x) {
        const uint32_t a = cov[x];
        if (a == 0) continue;
        auto level = [a](uint32_t V) {
          const uint32_t v = V * a + 128;
          return (v + (v >> 8)) >> 8;  // V * a / 255, rounded
        };
        px[x] = (a << 24) | (level(rgb[2]) << 16) | (level(rgb[1]) << 8) | level(rgb[0]);
      }
    }
    cairo_surface_t* picture = c.cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(pixels.data()), CAIRO_FORMAT_ARGB32, Mask.Width, Mask.Height, Mask.Width * 4);
    c.cairo_set_source_surface(Context, picture, X + Mask.X, Y + Mask.Y);
    c.cairo_paint(Context);
    c.cairo_surface_destroy(picture);
  };
  // The run's glyphs as one picture, one composite; glyphs far apart one each.
  TGlyphMask all;
  if (plat::GpCombineCoverageMasks(GlyphSpots_.data(), static_cast<int32_t>(GlyphSpots_.size()), all) == plat::Ok) {
    if (!all.Bits.empty()) paint(all, 0, 0);
  } else {
    for (const plat::GpMaskPlacement& spot : GlyphSpots_) paint(*spot.Mask, spot.X, spot.Y);
  }
  CairoFillSource();
}

void TPDFPicasso::CairoFillSource() {
  if (CairoPatternUsable(FillPattern)) return SetCairoPattern(FillPattern);
  double r, g, b;
  ColorParts(FillColor, r, g, b);
  CairoEntryPoints->cairo_set_source_rgba(Context, r, g, b, FillOpacity);
}

void TPDFPicasso::CairoStrokeSource() {
  if (CairoPatternUsable(StrokePattern)) {
    const plat::TColor keep = FillColor;
    FillColor = StrokeColor;  // an uncoloured tile takes the stroke's colour
    SetCairoPattern(StrokePattern);
    FillColor = keep;
    return;
  }
  double r, g, b;
  ColorParts(StrokeColor, r, g, b);
  CairoEntryPoints->cairo_set_source_rgba(Context, r, g, b, StrokeOpacity);
}

void TPDFPicasso::CairoLineStyle() {
  TCairoDLL& c = *CairoEntryPoints;
  // A line thinner than a pixel (zero included) is drawn one pixel wide; a
  // pen shaped by its matrix is drawn in that matrix's space, as it is.
  const double width = StrokeTransformed ? LineWidth : std::max(LineWidth, 1.0);
  c.cairo_set_line_width(Context, width);
  c.cairo_set_line_cap(Context, LineCap == 1 ? CAIRO_LINE_CAP_ROUND
                                : LineCap == 2 ? CAIRO_LINE_CAP_SQUARE
                                               : CAIRO_LINE_CAP_BUTT);
  c.cairo_set_line_join(Context, LineJoin == 1 ? CAIRO_LINE_JOIN_ROUND
                                 : LineJoin == 2 ? CAIRO_LINE_JOIN_BEVEL
                                                 : CAIRO_LINE_JOIN_MITER);
  c.cairo_set_miter_limit(Context, MiterLimit >= 1 ? MiterLimit : 1);
  // Dashes arrive in line widths, for a pen that draws round dash caps
  // inside each dash; cairo draws them outside, so a round-capped dash is
  // a width shorter here and its gap a width longer.
  std::vector<double> dashes;
  double total = 0;
  const double inside = LineCap == 1 ? width : 0;
  for (size_t i = 0; i < DashArray.size(); ++i) {
    dashes.push_back(std::max(0.0, static_cast<double>(DashArray[i]) * width + (i % 2 == 0 ? -inside : inside)));
    total += dashes.back();
  }
  if (dashes.empty() || !(total > 0))
    c.cairo_set_dash(Context, nullptr, 0, 0);
  else
    c.cairo_set_dash(Context, dashes.data(), static_cast<int>(dashes.size()), DashPhase * width);
}

void TPDFPicasso::CairoFill() {
  TCairoDLL& c = *CairoEntryPoints;
  if (Knockout && MaskContext && MaskSurface && GroupSurface) {
    // The path shows the group's backdrop again before the object is painted.
    c.cairo_set_source_rgba(MaskContext, 0, 0, 0, 1);
    c.cairo_fill(MaskContext);
    // Replaced, not painted over: a clear backdrop clears the area too.
    c.cairo_set_operator(Context, CAIRO_OPERATOR_SOURCE);
    c.cairo_set_source_surface(Context, GroupSurface, 0, 0);
    c.cairo_mask_surface(Context, MaskSurface, 0, 0);
    ClearKnockoutMask();
  }
  c.cairo_set_operator(Context, TCairoDLL::BlendToOperator(BlendMode));
  const bool masked = CairoBeginMasked();
  CairoFillSource();
  if (masked) {
    if (c.cairo_status(Context) == CAIRO_STATUS_SUCCESS) CairoFillPreserve();
    CairoEndMaskedPath();
  } else if (ClipPending) {
    CairoFillPreserve();
    c.cairo_clip(Context);
    ClipPending = false;
  } else if (c.cairo_status(Context) == CAIRO_STATUS_SUCCESS) {
    CairoFillPreserve();
    c.cairo_new_path(Context);
  }
}

void TPDFPicasso::CairoFillPreserve() {
  TCairoDLL& c = *CairoEntryPoints;
  // A pattern source carries no alpha of its own: under an opacity it fills
  // a group, which is then painted at that opacity.
  if (!(FillOpacity < 1) || !CairoPatternUsable(FillPattern)) return c.cairo_fill_preserve(Context);
  c.cairo_push_group(Context);
  c.cairo_set_operator(Context, CAIRO_OPERATOR_OVER);
  c.cairo_fill_preserve(Context);
  c.cairo_pop_group_to_source(Context);
  c.cairo_paint_with_alpha(Context, std::max(0.0, FillOpacity));
}

// Ends a masked fill or stroke. The path outlives the group: a pending clip
// still takes it after.
void TPDFPicasso::CairoEndMaskedPath() {
  TCairoDLL& c = *CairoEntryPoints;
  CairoEndMasked();
  if (ClipPending) {
    c.cairo_clip(Context);
    ClipPending = false;
  } else {
    c.cairo_new_path(Context);
  }
}

void TPDFPicasso::CairoStroke(bool AfterFill) {
  TCairoDLL& c = *CairoEntryPoints;
  if (!AfterFill) c.cairo_set_operator(Context, TCairoDLL::BlendToOperator(BlendMode));
  const bool masked = CairoBeginMasked();
  CairoStrokeSource();
  if (StrokeTransformed) {
    // The path stays where it was built (cairo keeps it in device space);
    // the pen and its dashes are taken in the stroke matrix's space.
    const cairo_matrix_t m{StrokeMatrix.a, StrokeMatrix.b, StrokeMatrix.c, StrokeMatrix.d, 0, 0};
    const double pen[4] = {StrokeMatrix.a, StrokeMatrix.b, StrokeMatrix.c, StrokeMatrix.d};
    std::vector<plat::TJoinTriangle> corners;
    double x0, y0, x1, y1;
    const bool mend = LineJoin == 0 && DashArray.empty() && !Knockout && CurrentPathBounds(x0, y0, x1, y1) &&
                      plat::ShapedMiterJoins(PathRec_.Ops, PathRec_.Points, pen, LineWidth, MiterLimit, corners);
    auto emit = [&] {
      size_t i = 0;
      for (char op : PathRec_.Ops) {
        const double* q = PathRec_.Points.data() + i;
        if (op == 'm') c.cairo_move_to(Context, q[0], q[1]), i += 2;
        else if (op == 'l') c.cairo_line_to(Context, q[0], q[1]), i += 2;
        else if (op == 'c') c.cairo_curve_to(Context, q[0], q[1], q[2], q[3], q[4], q[5]), i += 6;
        else c.cairo_close_path(Context);
      }
    };
    if (!mend) {
      c.cairo_save(Context);
      c.cairo_transform(Context, &m);
      CairoLineStyle();
      c.cairo_stroke_preserve(Context);
      c.cairo_restore(Context);
    } else {
      // Miter joins as the pen's space decides them (cairo decides on the
      // device): bevel joins plus the corners that space miters, summed in
      // a group of the stroke's reach so that no seam shows between them.
      c.cairo_new_path(Context);
      c.cairo_save(Context);
      const double reach = LineWidth / 2 * std::max(MiterLimit, 1.0) *
                               std::sqrt(m.xx * m.xx + m.yx * m.yx + m.xy * m.xy + m.yy * m.yy) +
                           2;
      c.cairo_move_to(Context, x0 - reach, y0 - reach);
      c.cairo_line_to(Context, x1 + reach, y0 - reach);
      c.cairo_line_to(Context, x1 + reach, y1 + reach);
      c.cairo_line_to(Context, x0 - reach, y1 + reach);
      c.cairo_close_path(Context);
      c.cairo_clip(Context);
      emit();
      c.cairo_transform(Context, &m);
      CairoLineStyle();
      c.cairo_set_line_join(Context, CAIRO_LINE_JOIN_BEVEL);
      c.cairo_push_group(Context);
      c.cairo_set_operator(Context, CAIRO_OPERATOR_OVER);
      c.cairo_stroke(Context);
      for (const plat::TJoinTriangle& t : corners) {
        c.cairo_move_to(Context, t.X[0], t.Y[0]);
        c.cairo_line_to(Context, t.X[1], t.Y[1]);
        c.cairo_line_to(Context, t.X[2], t.Y[2]);
        c.cairo_close_path(Context);
      }
      c.cairo_set_fill_rule(Context, CAIRO_FILL_RULE_WINDING);
      c.cairo_set_operator(Context, CAIRO_OPERATOR_ADD);
      c.cairo_fill(Context);
      c.cairo_pop_group_to_source(Context);
      c.cairo_paint(Context);
      c.cairo_restore(Context);
      // The path again, for a clip that takes it.
      emit();
    }
    if (masked) {
      CairoEndMaskedPath();
    } else if (ClipPending) {
      c.cairo_clip(Context);
      ClipPending = false;
    } else {
      c.cairo_new_path(Context);
    }
    return;
  }
  CairoLineStyle();
  // A hairline (no wider than a pixel, drawn one pixel wide) runs through
  // pixel centres: one crisp pixel, as other renderers draw it, instead of
  // two half-lit ones. A path that also becomes the clip keeps its place.
  if (LineWidth <= 1 + 1e-6 && !ClipPending && !PathRec_.Ops.empty()) {
    // The pixel its own width rounds to; the ends lit too (square caps for
    // butt ones, each dash taking them out of its own length).
    const double w = LineWidth > 0 ? LineWidth : 1.0;
    auto at = [w](double V) { return std::floor(V + 0.5 - w / 2) + 0.5; };
    if (LineCap == 0) {
      c.cairo_set_line_cap(Context, CAIRO_LINE_CAP_SQUARE);
      std::vector<double> dashes;
      double total = 0;
      for (float d : DashArray) {
        dashes.push_back(std::max(0.0, static_cast<double>(d) * std::max(LineWidth, 1.0)));
        total += dashes.back();
      }
      if (total > 0) {
        plat::SquareEndedHairlineDashes(dashes);
        c.cairo_set_dash(Context, dashes.data(), static_cast<int>(dashes.size()),
                         DashPhase * std::max(LineWidth, 1.0));
      }
    }
    CairoPath([&](cairo_t* cr) {
      TCairoDLL& k = *CairoEntryPoints;
      k.cairo_new_path(cr);
      size_t i = 0;
      for (char op : PathRec_.Ops) {
        const double* q = PathRec_.Points.data() + i;
        if (op == 'm') k.cairo_move_to(cr, at(q[0]), at(q[1])), i += 2;
        else if (op == 'l') k.cairo_line_to(cr, at(q[0]), at(q[1])), i += 2;
        else if (op == 'c')
          k.cairo_curve_to(cr, at(q[0]), at(q[1]), at(q[2]), at(q[3]), at(q[4]), at(q[5])), i += 6;
        else k.cairo_close_path(cr);
      }
    });
  }
  if (masked) {
    c.cairo_stroke_preserve(Context);
    CairoEndMaskedPath();
  } else if (ClipPending) {
    c.cairo_stroke_preserve(Context);
    c.cairo_clip(Context);
    ClipPending = false;
  } else {
    c.cairo_stroke(Context);
  }
}

void TPDFPicasso::CairoFillAndStroke() {
  TCairoDLL& c = *CairoEntryPoints;
  c.cairo_set_operator(Context, TCairoDLL::BlendToOperator(BlendMode));
  // Fill and stroke are two objects: each is composited under the mask.
  const bool masked = CairoBeginMasked();
  CairoFillSource();
  CairoFillPreserve();
  if (masked) CairoEndMasked();
  CairoStroke(true);
}

void TPDFPicasso::CairoEndPath() {
  TCairoDLL& c = *CairoEntryPoints;
  if (ClipPending) {
    c.cairo_clip(Context);
    ClipPending = false;
  } else {
    c.cairo_new_path(Context);
  }
  if (Knockout && MaskContext) c.cairo_new_path(MaskContext);
}

void TPDFPicasso::CairoFillClipArea() {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  CairoEntryPoints->cairo_clip_extents(Context, &x1, &y1, &x2, &y2);
  CairoBeginPath();
  MoveTo(x1, y1);
  LineTo(x2, y1);
  LineTo(x2, y2);
  LineTo(x1, y2);
  ClosePath();
  CairoFill();
}

bool TPDFPicasso::CairoDrawImage(plat::TStream& Stream) {
  TCairoDLL& c = *CairoEntryPoints;
  // A BMP is handed to cairo as PNG; other data is taken as PNG.
  plat::TMemoryStream converted;
  plat::TStream* source = &Stream;
  Stream.SetPosition(0);
  char head[2] = {0, 0};
  const bool bmp = Stream.Read(head, 2) == 2 && head[0] == 'B' && head[1] == 'M';
  Stream.SetPosition(0);
  if (bmp) {
    try {
      plat::TBitmap picture;
      picture.LoadFromStream(Stream);
      TPNGWriter writer(picture);
      writer.SaveToStream(converted);
    } catch (const std::exception&) {
      Stream.SetPosition(0);
      return false;
    }
    converted.SetPosition(0);
    source = &converted;
    Stream.SetPosition(0);
  }
  cairo_surface_t* image = c.cairo_image_surface_create_from_png_stream(&TCairoDLL::ReadPNG, source);
  Stream.SetPosition(0);
  return CairoPaintImage(image);
}

bool TPDFPicasso::CairoDrawPixels(const plat::TBitmap& Given, bool Alpha) {
  TCairoDLL& c = *CairoEntryPoints;
  const bool wide = Given.PixelFormat() == plat::pf32bit;
  const bool indexed = !Alpha && Given.BitsPerPixel() <= 8;
  if (Given.Width() <= 0 || Given.Height() <= 0 || Alpha != wide ||
      (!wide && !indexed && Given.PixelFormat() != plat::pf24bit))
    return false;
  // cairo's surfaces stop at 32,767 pixels a side: a longer picture is
  // reduced to the size it covers on the device (Matrix maps its unit
  // square there), never past that side.
  plat::TBitmap reduced;
  const bool oversized = Given.Width() > kMaxDrawnImageSide || Given.Height() > kMaxDrawnImageSide;
  if (oversized) {
    auto side = [](double V, int32_t Own) {
      if (!(V < Own)) V = Own;  // also for NaN
      return std::clamp(static_cast<int32_t>(std::ceil(V)), 1, std::min(Own, kMaxDrawnImageSide));
    };
    reduced.SetSize(side(std::hypot(Matrix.a, Matrix.b), Given.Width()), side(std::hypot(Matrix.c, Matrix.d), Given.Height()));
    reduced.SetPixelFormat(indexed ? plat::pf24bit : Given.PixelFormat());
    plat::StretchDraw(reduced, plat::Rect(0, 0, reduced.Width(), reduced.Height()), Given, plat::smHalftone);
  }
  const plat::TBitmap& Pixels = oversized ? reduced : Given;
  const int32_t w = Pixels.Width(), h = Pixels.Height();
  // cairo takes 32-bit pixels: opaque colour as RGB24, alpha premultiplied
  // as ARGB32 (both the native 0xAARRGGBB word of B,G,R,A bytes).
  plat::TBitmap surface;
  if (Pixels.BitsPerPixel() <= 8) {
    // Palette pixels become colour once, straight into the surface.
    surface.AssignAs(Pixels, plat::pf32bit);
  } else {
    surface.SetPixelFormat(plat::pf32bit);
    surface.SetSize(w, h);
    for (int32_t y = 0; y < h; ++y) {
      const uint8_t* s = Pixels.ScanLine(y);
      uint8_t* d = surface.ScanLine(y);
      if (!Alpha) {
        for (int32_t x = 0; x < w; ++x, s += 3, d += 4) d[0] = s[0], d[1] = s[1], d[2] = s[2], d[3] = 255;
        continue;
      }
      for (int32_t x = 0; x < w; ++x, s += 4, d += 4) {
        const unsigned a = s[3];
        for (int k = 0; k < 3; ++k) d[k] = static_cast<uint8_t>((s[k] * a + 127) / 255);
        d[3] = s[3];
      }
    }
  }
  cairo_surface_t* image = c.cairo_image_surface_create_for_data(
      surface.Bits(), Alpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, w, h, surface.Stride());
  // The surface is destroyed before the pixels it reads go.
  return CairoPaintImage(image);
}

bool TPDFPicasso::CairoPaintImage(cairo_surface_t* Image) {
  TCairoDLL& c = *CairoEntryPoints;
  if (!Image) return false;
  bool drawn = false;
  if (c.cairo_surface_status(Image) == CAIRO_STATUS_SUCCESS) {
    const int w = c.cairo_image_surface_get_width(Image), h = c.cairo_image_surface_get_height(Image);
    if (w > 0 && h > 0) {
      // The pixel grid becomes the unit square, its top row at 1; Matrix
      // places the square on the page.
      const cairo_matrix_t place = CairoMatrix(Matrix);
      const cairo_matrix_t grid{1.0 / w, 0, 0, -1.0 / h, 0, 1};
      c.cairo_set_operator(Context, TCairoDLL::BlendToOperator(BlendMode));
      const bool masked = CairoBeginMasked();
      c.cairo_save(Context);
      c.cairo_set_matrix(Context, &place);
      c.cairo_transform(Context, &grid);
      // Smoothing samples beyond the picture's edge: the edge pixels are
      // repeated outward and the paint is cut to the picture's square, so an
      // enlarged picture neither fades at its edges nor bleeds past them.
      cairo_pattern_t* pattern = c.cairo_pattern_create_for_surface(Image);
      c.cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
      c.cairo_set_source(Context, pattern);
      c.cairo_pattern_destroy(pattern);
      c.cairo_new_path(Context);
      c.cairo_move_to(Context, 0, 0);
      c.cairo_line_to(Context, w, 0);
      c.cairo_line_to(Context, w, h);
      c.cairo_line_to(Context, 0, h);
      c.cairo_close_path(Context);
      c.cairo_clip(Context);
      c.cairo_paint_with_alpha(Context, FillOpacity);
      c.cairo_restore(Context);  // matrix and clip as they were
      if (masked) CairoEndMasked();
      // The context lets go of the picture, whose pixels may be the caller's.
      c.cairo_set_source_rgba(Context, 0, 0, 0, 1);
      drawn = true;
    }
  }
  c.cairo_surface_destroy(Image);
  return drawn;
}

// ---- group operations ----

TCairoGroup TPDFPicasso::PushGroupSurface(bool AlphaOnly, double X1, double Y1, double X2, double Y2) {
  TCairoGroup g;
  g.OldSurface = Surface;
  g.OldContext = Context;
  if (Mode != pmCairo) return g;
  TCairoDLL& c = *CairoEntryPoints;
  // The group's device bounds, within the page (also for a group inside a
  // group, whose surface is offset).
  const int pw = CairoPageWidth_, ph = CairoPageHeight_;
  auto clampTo = [](double V, int Max) {
    return std::isfinite(V) ? static_cast<int>(std::clamp(V, 0.0, static_cast<double>(std::max(Max, 0)))) : 0;
  };
  const int x1 = clampTo(std::floor(std::min(X1, X2)), pw), y1 = clampTo(std::floor(std::min(Y1, Y2)), ph);
  const int x2 = clampTo(std::ceil(std::max(X1, X2)), pw), y2 = clampTo(std::ceil(std::max(Y1, Y2)), ph);
  g.NewSurface = c.cairo_surface_create_similar(Surface, AlphaOnly ? CAIRO_CONTENT_ALPHA : CAIRO_CONTENT_COLOR_ALPHA,
                                                std::max(x2 - x1, 1), std::max(y2 - y1, 1));
  // Page coordinates stay as they are on the smaller surface.
  c.cairo_surface_set_device_offset(g.NewSurface, -x1, -y1);
  g.NewContext = c.cairo_create(g.NewSurface);
  Surface = g.NewSurface;
  Context = g.NewContext;
  return g;
}

void TPDFPicasso::SetCairoTarget(cairo_surface_t* ASurface, cairo_t* AContext) {
  Surface = ASurface;
  Context = AContext;
}

void TPDFPicasso::DestroyGroupSurface(cairo_surface_t* ASurface, cairo_t* AContext) {
  if (Mode != pmCairo) return;
  if (AContext) CairoEntryPoints->cairo_destroy(AContext);
  if (ASurface) CairoEntryPoints->cairo_surface_destroy(ASurface);
}

void TPDFPicasso::CompositeGroupSurface(cairo_surface_t* Source, uint8_t Blend, double Opacity,
                                        std::shared_ptr<plat::TBitmap> Mask) {
  if (Mode != pmCairo || !Source) return;
  TCairoDLL& c = *CairoEntryPoints;
  std::swap(SoftMask, Mask);  // the mask of the composite, not of the last object painted
  c.cairo_save(Context);
  c.cairo_set_operator(Context, TCairoDLL::BlendToOperator(Blend));
  const bool masked = CairoBeginMasked();
  c.cairo_set_source_surface(Context, Source, 0, 0);
  c.cairo_paint_with_alpha(Context, std::clamp(Opacity, 0.0, 1.0));
  if (masked) CairoEndMasked();
  c.cairo_restore(Context);
  std::swap(SoftMask, Mask);
}

std::vector<uint8_t> TPDFPicasso::CopyBackdrop(const TCairoGroup& Group) {
  if (Mode != pmCairo || !Group.NewSurface || !Group.OldSurface) return {};
  TCairoDLL& c = *CairoEntryPoints;
  c.cairo_save(Group.NewContext);
  c.cairo_set_operator(Group.NewContext, CAIRO_OPERATOR_SOURCE);
  c.cairo_set_source_surface(Group.NewContext, Group.OldSurface, 0, 0);
  c.cairo_paint(Group.NewContext);
  c.cairo_restore(Group.NewContext);
  c.cairo_surface_flush(Group.NewSurface);
  if (c.cairo_image_surface_get_format(Group.NewSurface) != CAIRO_FORMAT_ARGB32) return {};
  const unsigned char* bits = c.cairo_image_surface_get_data(Group.NewSurface);
  if (!bits) return {};
  return std::vector<uint8_t>(bits, bits + static_cast<size_t>(c.cairo_image_surface_get_stride(Group.NewSurface)) *
                                               c.cairo_image_surface_get_height(Group.NewSurface));
}

void TPDFPicasso::RemoveBackdrop(cairo_surface_t* Group, const std::vector<uint8_t>& Backdrop, cairo_surface_t* Shape) {
  if (Mode != pmCairo || !Group || !Shape || Backdrop.empty()) return;
  TCairoDLL& c = *CairoEntryPoints;
  c.cairo_surface_flush(Group);
  c.cairo_surface_flush(Shape);
  if (c.cairo_image_surface_get_format(Group) != CAIRO_FORMAT_ARGB32 ||
      c.cairo_image_surface_get_format(Shape) != CAIRO_FORMAT_A8)
    return;
  uint8_t* group = c.cairo_image_surface_get_data(Group);
  const uint8_t* shape = c.cairo_image_surface_get_data(Shape);
  const int stride = c.cairo_image_surface_get_stride(Group), shapeStride = c.cairo_image_surface_get_stride(Shape);
  const int w = std::min(c.cairo_image_surface_get_width(Group), c.cairo_image_surface_get_width(Shape));
  const int h = std::min(c.cairo_image_surface_get_height(Group), c.cairo_image_surface_get_height(Shape));
  if (!group || !shape || Backdrop.size() < static_cast<size_t>(stride) * h) return;
  // Pixels are premultiplied native 32-bit words, alpha in the top byte.
  for (int y = 0; y < h; ++y) {
    uint32_t* l = reinterpret_cast<uint32_t*>(group + static_cast<size_t>(y) * stride);
    const uint32_t* b = reinterpret_cast<const uint32_t*>(Backdrop.data() + static_cast<size_t>(y) * stride);
    const uint8_t* g = shape + static_cast<size_t>(y) * shapeStride;
    for (int x = 0; x < w; ++x) {
      const double ag = g[x] / 255.0, a0 = (b[x] >> 24) / 255.0, an = (l[x] >> 24) / 255.0;
      uint32_t out = static_cast<uint32_t>(g[x]) << 24;
      for (int shift = 0; shift < 24; shift += 8) {
        const double v =
            GroupWithoutBackdrop(((l[x] >> shift) & 0xFF) / 255.0, an, ((b[x] >> shift) & 0xFF) / 255.0, a0, ag);
        out |= static_cast<uint32_t>(std::lround(v * 255)) << shift;
      }
      l[x] = out;
    }
  }
  c.cairo_surface_mark_dirty(Group);
}

// ---- soft masks ----

cairo_surface_t* TPDFPicasso::CairoMaskSurface() {
  if (!SoftMask) return nullptr;
  if (SoftMask == CairoMaskOf_ && CairoMask_) return CairoMask_;
  ReleaseCairoMask();
  const plat::TBitmap& m = *SoftMask;
  const int w = m.Width(), h = m.Height();
  if (w <= 0 || h <= 0 || m.PixelFormat() != plat::pf32bit) return nullptr;
  // The mask's value is its pixels' alpha; cairo rows of alpha bytes are
  // padded to four bytes.
  const int stride = (w + 3) / 4 * 4;
  CairoMaskBits_.assign(static_cast<size_t>(stride) * h, 0);
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = m.ScanLine(y);
    uint8_t* d = CairoMaskBits_.data() + static_cast<size_t>(y) * stride;
    for (int x = 0; x < w; ++x) d[x] = s[x * 4 + 3];
  }
  TCairoDLL& c = *CairoEntryPoints;
  cairo_surface_t* surface = c.cairo_image_surface_create_for_data(CairoMaskBits_.data(), CAIRO_FORMAT_A8, w, h, stride);
  if (c.cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    c.cairo_surface_destroy(surface);
    CairoMaskBits_.clear();
    return nullptr;
  }
  CairoMask_ = surface;
  CairoMaskOf_ = SoftMask;
  return CairoMask_;
}

void TPDFPicasso::ReleaseCairoMask() {
  if (CairoMask_ && CairoEntryPoints) CairoEntryPoints->cairo_surface_destroy(CairoMask_);
  CairoMask_ = nullptr;
  CairoMaskOf_.reset();
  CairoMaskBits_.clear();
}

bool TPDFPicasso::CairoBeginMasked() {
  if (Mode != pmCairo || !CairoMaskSurface()) return false;
  TCairoDLL& c = *CairoEntryPoints;
  // The object is painted alone on a clear group in Normal mode; the group
  // keeps the path and clip, and ends with the state as it was here.
  c.cairo_push_group(Context);
  c.cairo_set_operator(Context, CAIRO_OPERATOR_OVER);
  return true;
}

void TPDFPicasso::CairoEndMasked() {
  TCairoDLL& c = *CairoEntryPoints;
  c.cairo_pop_group_to_source(Context);
  // The mask lies in page pixels: mask in device space.
  int32_t left, top;
  SoftMaskOrigin(SoftMask.get(), left, top);
  c.cairo_save(Context);
  c.cairo_identity_matrix(Context);
  c.cairo_mask_surface(Context, CairoMask_, left, top);
  c.cairo_restore(Context);
  c.cairo_set_source_rgba(Context, 0, 0, 0, 1);  // the group goes with the source
}

void TPDFPicasso::BeginKnockout(cairo_surface_t* AMaskSurface, cairo_surface_t* AGroupSurface, bool White,
                                cairo_t* AGroupContext, cairo_t* AMaskContext) {
  if (Mode != pmCairo) return;
  TCairoDLL& c = *CairoEntryPoints;
  Knockout = true;
  if (White)
    c.cairo_set_source_rgba(AGroupContext, 1, 1, 1, 1);
  else
    c.cairo_set_source_surface(AGroupContext, Surface, 0, 0);
  c.cairo_paint(AGroupContext);
  MaskSurface = AMaskSurface;
  GroupSurface = AGroupSurface;
  GroupContext = AGroupContext;
  MaskContext = AMaskContext;
  ClearKnockoutMask();
}

void TPDFPicasso::EndKnockout(cairo_surface_t* ASurface, cairo_t* AContext) {
  Knockout = false;
  SetCairoTarget(ASurface, AContext);
}

void TPDFPicasso::ClearKnockoutMask() {
  if (Mode != pmCairo || !MaskContext) return;
  TCairoDLL& c = *CairoEntryPoints;
  c.cairo_set_source_rgba(MaskContext, 0, 0, 0, 0);
  c.cairo_set_operator(MaskContext, CAIRO_OPERATOR_SOURCE);
  c.cairo_paint(MaskContext);
}

}  // namespace engine
