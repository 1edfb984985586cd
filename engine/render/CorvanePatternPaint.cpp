// The device-context canvas (mode 1) painting patterns and shadings, and
// handing opacity and blend mode to its DC. Shadings are rasterised for
// the area they can reach (the target cut to the clips and the path) and
// composited through the shading layer; tiling patterns repeat their cell
// picture.
#include <algorithm>
#include <cmath>

#include "engine/render/CorvaneGDIPlus.h"
#include "engine/render/CorvanePatterns.h"
#include "engine/render/CorvanePicasso.h"

namespace engine {

namespace {

// Bounds of a path's points (curve control points included, which hold the
// curve), widened to whole pixels.
void PathBounds(const plat::TShadePath& P, double& X0, double& Y0, double& X1, double& Y1) {
  for (size_t i = 0; i + 1 < P.Points.size(); i += 2) {
    X0 = std::min(X0, P.Points[i]);
    X1 = std::max(X1, P.Points[i]);
    Y0 = std::min(Y0, P.Points[i + 1]);
    Y1 = std::max(Y1, P.Points[i + 1]);
  }
}

}  // namespace

void TPDFPicasso::RecordPathOp(char Op, std::initializer_list<double> Points) {
  for (size_t i = 0; i + 1 < Points.size(); i += 2) ExtendPathBox(Points.begin()[i], Points.begin()[i + 1]);
  // The drawing modes keep the path: mode 1 for its patterns and clips, the
  // cairo mode to redraw a hairline through pixel centres, all of them to
  // find subpaths of one point before a stroke.
  if (Mode == pmNone || Mode == pmHTML) return;
  PathRec_.Ops.push_back(Op);
  PathRec_.Points.insert(PathRec_.Points.end(), Points.begin(), Points.end());
}

void TPDFPicasso::ReplayPathGDI(const plat::TShadePath& Path) {
  plat::HDC dc = Canvas->Handle();
  plat::BeginPath(dc);
  size_t k = 0;
  for (char op : Path.Ops) {
    const double* q = Path.Points.data() + k;
    if (op == 'm') {
      plat::MoveToEx(dc, render::RoundInt(q[0]), render::RoundInt(q[1]), nullptr);
      k += 2;
    } else if (op == 'l') {
      plat::LineTo(dc, render::RoundInt(q[0]), render::RoundInt(q[1]));
      k += 2;
    } else if (op == 'c') {
      const plat::TPoint pts[3] = {{render::RoundInt(q[0]), render::RoundInt(q[1])},
                                   {render::RoundInt(q[2]), render::RoundInt(q[3])},
                                   {render::RoundInt(q[4]), render::RoundInt(q[5])}};
      plat::PolyBezierTo(dc, pts, 3);
      k += 6;
    } else {
      plat::CloseFigure(dc);
    }
  }
  plat::EndPath(dc);
}

void TPDFPicasso::ClipDCTo(const plat::TShadePath& Path) {
  if (Mode != pmGDI || !Canvas) return;
  plat::HDC dc = Canvas->Handle();
  ReplayPathGDI(Path);
  const int32_t rule = plat::SetPolyFillMode(dc, Path.Rule == 2 ? plat::ALTERNATE : plat::WINDING);
  plat::SelectClipPath(dc, plat::RGN_AND);
  plat::SetPolyFillMode(dc, rule);
}

void TPDFPicasso::TakePendingClip() {
  if (ClipPendingGDI_) {
    PathRec_.Rule = FillRule == 2 ? 2 : 1;
    Clips_.push_back(PathRec_);
    // The device context keeps to it from now on.
    ClipDCTo(PathRec_);
  }
  ClipPendingGDI_ = false;
  PathRec_.Ops.clear();
  PathRec_.Points.clear();
}

void TPDFPicasso::SetSoftMask(std::shared_ptr<plat::TBitmap> Mask) { SoftMask = std::move(Mask); }

void TPDFPicasso::ApplyCompositingGDI() {
  if ((Mode != pmGDI && Mode != pmGDIPlus) || !Canvas) return;
  plat::HDC dc = Canvas->Handle();
  // Mode 2 carries opacity in its brush and pen colours.
  if (Mode == pmGDI)
    plat::SetDCBlend(dc, FillOpacity, StrokeOpacity, BlendMode);
  else
    plat::SetDCBlend(dc, 1, 1, BlendMode);
  BlendOnDC_ = BlendMode;
  // The mask is handed over only when it changes: the DC keeps a copy.
  if (SoftMask != MaskOnDC_) {
    int32_t left, top;
    SoftMaskOrigin(SoftMask.get(), left, top);
    plat::SetDCSoftMask(dc, SoftMask.get(), left, top);
    MaskOnDC_ = SoftMask;
  }
}

bool TPDFPicasso::PaintFillPatternGDI(bool WithPath) {
  TVRXPattern* p = FillPattern;
  plat::HDC dc = Canvas->Handle();
  if (WithPath) plat::EndPath(dc);
  const uint8_t kind = p->Kind();
  if (kind == pkAxial || kind == pkShading) {
    // The area the shading can show: the target, cut to each clip's and
    // the path's bounds.
    plat::TBitmap& target = Canvas->Bitmap();
    double x0 = 0, y0 = 0, x1 = target.Width(), y1 = target.Height();
    auto cut = [&](const plat::TShadePath& path) {
      if (path.Points.empty()) return;
      double a = 1e300, b = 1e300, c = -1e300, d = -1e300;
      PathBounds(path, a, b, c, d);
      x0 = std::max(x0, std::floor(a));
      y0 = std::max(y0, std::floor(b));
      x1 = std::min(x1, std::ceil(c) + 1);
      y1 = std::min(y1, std::ceil(d) + 1);
    };
    for (const plat::TShadePath& c : Clips_) cut(c);
    if (WithPath) cut(PathRec_);
    plat::TShadeRaster raster;
    if (x1 <= x0 || y1 <= y0 ||
        !raster.Allocate(static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(x1 - x0),
                         static_cast<int32_t>(y1 - y0))) {
      if (WithPath) plat::AbortPath(dc);
      return true;
    }
    // A fill with a shading pattern shows the Background where the shading
    // itself does not reach; sh does not.
    if (WithPath && p->HasBackground()) {
      const plat::TShadeRGB bg = p->Background();
      for (int32_t y = 0; y < raster.Bitmap.Height(); ++y)
        for (int32_t x = 0; x < raster.Bitmap.Width(); ++x) raster.SetPixel(x, y, bg);
    }
    p->Rasterize(raster, Matrix);
    plat::PaintRaster(dc, raster, WithPath, &Clips_);
    return true;
  }
  if (kind == pkTiling) {
    TPDFMatrix toPattern;
    const plat::TBitmap* tile = p->Picture(Matrix, toPattern);
    if (!tile || tile->Empty()) {
      if (WithPath) plat::AbortPath(dc);
      return true;
    }
    // Picture pixels to pattern space (the picture's rows run downwards),
    // then pattern space to the device.
    const TPDFMatrix m = MultiplyMatrix(toPattern, Matrix);
    const plat::XFORM x{m.a, m.b, m.c, m.d, m.e, m.f};
    plat::FillPathWithTile(dc, *tile, x, p->PaintType() == 2, FillColor, WithPath, &Clips_);
    return true;
  }
  if (WithPath) plat::AbortPath(dc);
  return true;
}

plat::GpBrush* TPDFPicasso::CreateShadingBrush(TVRXPattern* Pattern) {
  if (!Graphics || !GdipGetVisibleClipBounds || !GdipCreateBitmapFromScan0 || !GdipCreateTexture2) return nullptr;
  plat::GpRectF r;
  if (GdipGetVisibleClipBounds(Graphics, &r) != plat::Ok) return nullptr;
  const double x0 = std::floor(r.X), y0 = std::floor(r.Y);
  const double x1 = std::ceil(r.X + r.Width), y1 = std::ceil(r.Y + r.Height);
  plat::TShadeRaster raster;
  if (!(x1 > x0 && y1 > y0) ||
      !raster.Allocate(static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(x1 - x0),
                       static_cast<int32_t>(y1 - y0)))
    return nullptr;
  Pattern->Rasterize(raster, Matrix);
  plat::TBitmap& bm = raster.Bitmap;
  // The fill opacity, which this brush's picture carries instead of a colour.
  if (FillOpacity < 1) {
    const double a = std::clamp(FillOpacity, 0.0, 1.0);
    for (int32_t y = 0; y < bm.Height(); ++y) {
      uint8_t* row = bm.ScanLine(y);
      for (int32_t i = 0; i < bm.Width() * 4; ++i) row[i] = static_cast<uint8_t>(std::lround(row[i] * a));
    }
  }
  plat::GpBitmap* image = nullptr;
  if (GdipCreateBitmapFromScan0(bm.Width(), bm.Height(), bm.Stride(), plat::PixelFormat32bppPARGB, bm.Bits(),
                                &image) != plat::Ok ||
      !image)
    return nullptr;
  plat::GpTexture* texture = nullptr;
  const plat::GpStatus made = GdipCreateTexture2(image, plat::WrapModeClamp, 0, 0, static_cast<float>(bm.Width()),
                                                 static_cast<float>(bm.Height()), &texture);
  if (GdipDisposeImage) GdipDisposeImage(image);
  if (made != plat::Ok || !texture) return nullptr;
  plat::GpMatrix* m = nullptr;
  if (GdipCreateMatrix2 && GdipSetTextureTransform &&
      GdipCreateMatrix2(1, 0, 0, 1, static_cast<float>(x0), static_cast<float>(y0), &m) == plat::Ok && m) {
    GdipSetTextureTransform(texture, m);
    if (GdipDeleteMatrix) GdipDeleteMatrix(m);
  }
  return texture;
}

}  // namespace engine
