// The layered view: composition, zoom and scroll geometry, mouse interaction.
#include "platform/PlatLayeredView.h"

#include <algorithm>
#include <cmath>

#include <QWidget>

namespace plat {

// ---- alpha plane ----

void TAlphaPlane::SetSize(int32_t W, int32_t H) {
  // Negative sizes count as 0, so a plane can be empty.
  W = std::max(0, W);
  H = std::max(0, H);
  // The product is taken in 64 bits because two large sides could overflow 32 bits. The check
  // comes before any member changes, so a refused size leaves the plane as it was.
  if (static_cast<int64_t>(W) * H > kMaxBitmapBytes || W > kMaxBitmapSide || H > kMaxBitmapSide)
    throw EOutOfResources("Alpha plane too large");
  if (W == width_ && H == height_) return;
  // New pixels start opaque and the part common to both sizes keeps its values: growing from 2x2
  // to 3x3 keeps four and adds five of 255. Rows are copied singly because the row length changes
  // with the width.
  std::vector<uint8_t> next(static_cast<size_t>(W) * H, 255);
  const int32_t cw = std::min(W, width_), ch = std::min(H, height_);
  for (int32_t y = 0; y < ch; ++y)
    std::copy_n(data_.data() + static_cast<size_t>(y) * width_, cw, next.data() + static_cast<size_t>(y) * W);
  data_.swap(next);
  width_ = W;
  height_ = H;
}

void TAlphaPlane::Fill(uint8_t Value) { std::fill(data_.begin(), data_.end(), Value); }

uint8_t* TAlphaPlane::ScanLine(int32_t Y) {
  // There is no padding between rows, so a line is exactly width_ bytes long. A bad row throws
  // here, whereas Pixel and SetPixel tolerate positions outside the plane.
  if (Y < 0 || Y >= height_) throw EInvalidGraphic("Scan line index out of range");
  return data_.data() + static_cast<size_t>(Y) * width_;
}

// Casting const away does no harm, as the other overload changes nothing and the result is const
// again.
const uint8_t* TAlphaPlane::ScanLine(int32_t Y) const { return const_cast<TAlphaPlane*>(this)->ScanLine(Y); }

uint8_t TAlphaPlane::Pixel(int32_t X, int32_t Y) const {
  // Outside the plane reads as fully transparent, unlike pixels newly added by SetSize, which are
  // opaque.
  if (X < 0 || Y < 0 || X >= width_ || Y >= height_) return 0;
  return data_[static_cast<size_t>(Y) * width_ + X];
}

void TAlphaPlane::SetPixel(int32_t X, int32_t Y, uint8_t Value) {
  if (X < 0 || Y < 0 || X >= width_ || Y >= height_) return;
  data_[static_cast<size_t>(Y) * width_ + X] = Value;
}

// ---- layer ----

void TLayer::SetSize(int32_t W, int32_t H) {
  // A layer is at least 1x1, because composition divides by the layer's length on each axis.
  // Bitmap and Alpha take the same size, which composition needs before it uses the alpha values.
  W = std::max(1, W);
  H = std::max(1, H);
  Bitmap.SetPixelFormat(pf24bit);
  Bitmap.SetSize(W, H);
  Alpha.SetSize(W, H);
  width_ = W;
  height_ = H;
}

void TLayer::AssignBitmap(const TBitmap& Picture) {
  Bitmap.Assign(Picture);
  Bitmap.SetPixelFormat(pf24bit);
  Alpha.SetSize(Bitmap.Width(), Bitmap.Height());
  // SetSize keeps the old alpha where the sizes overlap, so without this fill the previous
  // picture's transparency would show in the new one.
  Alpha.Fill(255);
  // The layer's shown size returns to the picture's own size, dropping any earlier stretch. The
  // position stays.
  width_ = std::max(1, Bitmap.Width());
  height_ = std::max(1, Bitmap.Height());
}

// ---- composition ----

namespace {

// Zoom steps of the mouse, in percent.
constexpr double kZoomSteps[] = {1,   2,   3,   5,   8,   10,  15,   20,   25,   100.0 / 3, 50,   200.0 / 3, 75,  100,
                                 125, 150, 200, 300, 400, 500, 600,  800,  1000, 1200,      1600, 2000,      3000, 4000,
                                 5000};
// A press must travel this far (view pixels) before it scrolls.
constexpr int32_t kDragThreshold = 3;

struct TSample {
  int32_t i;  // source index
};

// Nearest samples of one axis for target pixels 0..N-1: target pixel t is
// zoomed-space pixel t + Origin, whose centre lies at layer coordinate
// (t + Origin + 0.5) / Z - Pos; the layer's LayerLen pixels show SrcLen
// source pixels.
void AxisNearest(std::vector<TSample>& Out, double Origin, int32_t N, double Z, int32_t Pos, int32_t LayerLen,
                 int32_t SrcLen, std::vector<uint8_t>& Inside) {
  // Pixels outside the layer keep index 0, which means nothing by itself; Inside must be checked
  // first.
  Out.assign(N, {0});
  Inside.assign(N, 0);
  const double scale = static_cast<double>(SrcLen) / LayerLen;
  for (int32_t t = 0; t < N; ++t) {
    // With Z = 2, Origin = 0 and Pos = 1, target pixel 1 gives 1.5 / 2 - 1 = -0.25 and lies
    // outside, while pixel 2 gives 0.25 and lies inside.
    const double b = (t + Origin + 0.5) / Z - Pos;
    if (b < 0 || b >= LayerLen) continue;
    Inside[t] = 1;
    // The clamp catches rounding at the far edge. It needs SrcLen of at least 1, which ComposeInto
    // ensures by skipping empty bitmaps.
    Out[t].i = std::clamp(static_cast<int32_t>(b * scale), 0, SrcLen - 1);
  }
}

// Weighted source taps of one axis for the smooth filter: two taps
// (linear interpolation) where the picture is enlarged, the source pixels
// a target pixel covers (area average) where it is shrunk. Target pixel t
// reads taps First[t] .. First[t] + Count[t] - 1; weights sum to 1.
struct TTaps {
  // First and Count have one entry per target pixel. Index and Weight run in parallel and hold the
  // taps of all target pixels end to end.
  std::vector<int32_t> First, Count, Index;
  std::vector<float> Weight;
};

void AxisTaps(TTaps& Out, double Origin, int32_t N, double Z, int32_t Pos, int32_t LayerLen, int32_t SrcLen,
              std::vector<uint8_t>& Inside) {
  Out.First.assign(N, 0);
  Out.Count.assign(N, 0);
  Out.Index.clear();
  Out.Weight.clear();
  Inside.assign(N, 0);
  const double scale = static_cast<double>(SrcLen) / LayerLen;
  // A layer at its picture's own size shown at 50 percent has scale 1 and Z 0.5, so each target
  // pixel covers 2 source pixels.
  const double step = scale / Z;  // source pixels per target pixel
  auto push = [&](int32_t i, double w) {
    // Clamping repeats the edge pixel instead of dropping the tap, so the weights still sum to 1
    // at the border.
    Out.Index.push_back(std::clamp(i, 0, SrcLen - 1));
    Out.Weight.push_back(static_cast<float>(w));
  };
  for (int32_t t = 0; t < N; ++t) {
    const double b = (t + Origin + 0.5) / Z - Pos;
    if (b < 0 || b >= LayerLen) continue;
    Inside[t] = 1;
    const size_t first = Out.Index.size();
    Out.First[t] = static_cast<int32_t>(first);
    const double c = b * scale;
    if (step <= 1) {
      // Source pixel i has its centre at i + 0.5, hence the shift by half. For c = 2.75, v is 2.25
      // and the taps are pixel 2 with weight 0.75 and pixel 3 with 0.25. At c = 2.5 the weights
      // are 1 and 0, a plain copy.
      const double v = c - 0.5;
      const double f = std::floor(v);
      const int32_t i0 = static_cast<int32_t>(f);
      push(i0, 1 - (v - f));
      push(i0 + 1, v - f);
    } else {
      // The covered span is cut at the picture's ends, and each pixel weighs as much as it
      // overlaps the span. With c = 1.25 and step = 2.5 the span is 0 to 2.5, so pixels 0, 1 and 2
      // weigh 1, 1 and 0.5, which become 0.4, 0.4 and 0.2 after division by the sum.
      const double lo = std::max(0.0, c - step / 2), hi = std::min<double>(SrcLen, c + step / 2);
      double sum = 0;
      for (int32_t i = static_cast<int32_t>(std::floor(lo)); i < static_cast<int32_t>(std::ceil(hi)); ++i) {
        const double w = std::min(hi, i + 1.0) - std::max(lo, static_cast<double>(i));
        if (w <= 0) continue;
        push(i, w);
        sum += w;
      }
      // A pixel marked inside needs at least one tap, so an empty span falls back to the pixel
      // under the centre. Otherwise the division restores a sum of 1, also where the span was cut
      // at an edge.
      if (sum <= 0) push(static_cast<int32_t>(c), 1);
      else
        for (size_t k = first; k < Out.Weight.size(); ++k) Out.Weight[k] = static_cast<float>(Out.Weight[k] / sum);
    }
    Out.Count[t] = static_cast<int32_t>(Out.Index.size() - first);
  }
}

// Blends one source colour with alpha A (0..255) over a target pixel.
inline void Blend(uint8_t* Q, uint32_t B, uint32_t G, uint32_t R, uint32_t A) {
  // The two ends are handled apart: alpha 0 leaves the target untouched and 255 copies the colour
  // without arithmetic.
  if (A == 0) return;
  if (A >= 255) {
    Q[0] = static_cast<uint8_t>(B);
    Q[1] = static_cast<uint8_t>(G);
    Q[2] = static_cast<uint8_t>(R);
    return;
  }
  // Adding 127 before dividing rounds to nearest. Colour 200 with A = 128 over 100 gives (25600 +
  // 12700 + 127) / 255 = 150. As A and na sum to 255, the result stays within a byte when the
  // colours do.
  const uint32_t na = 255 - A;
  Q[0] = static_cast<uint8_t>((B * A + Q[0] * na + 127) / 255);
  Q[1] = static_cast<uint8_t>((G * A + Q[1] * na + 127) / 255);
  Q[2] = static_cast<uint8_t>((R * A + Q[2] * na + 127) / 255);
}

// Blends every visible layer into Target (24-bit, already holding the
// backdrop). Target pixel (tx, ty) is zoomed-space pixel (tx + OX, ty + OY).
void ComposeInto(const std::vector<std::unique_ptr<TLayer>>& Layers, TBitmap& Target, double OX, double OY,
                 double Zoom, TZoomFilter Filter) {
  const int32_t tw = Target.Width(), th = Target.Height();
  if (tw <= 0 || th <= 0 || Zoom <= 0) return;
  const double z = Zoom / 100;
  std::vector<TSample> cols, rows;
  TTaps colTaps, rowTaps;
  std::vector<uint8_t> inX, inY;
  TBitmap converted;
  // Layers are drawn in index order, so a higher index covers a lower one; FindLayerAt searches
  // the other way round to match.
  for (const auto& lp : Layers) {
    const TLayer& L = *lp;
    if (!L.Visible || L.Opacity == 0) continue;
    const TBitmap* src = &L.Bitmap;
    if (src->Empty()) continue;
    if (src->PixelFormat() != pf24bit) {
      // The loops below step 3 bytes per pixel, so other formats are converted in a copy, leaving
      // the layer itself unchanged. The copy is declared outside the loop so that src stays valid
      // for the whole pass.
      converted.Assign(*src);
      converted.SetPixelFormat(pf24bit);
      src = &converted;
    }
    const int32_t sw = src->Width(), sh = src->Height();
    // An alpha plane whose size differs from the bitmap is ignored and the picture counts as
    // opaque, since source indexes would not fit the plane.
    const bool hasAlpha = L.Alpha.Width() == sw && L.Alpha.Height() == sh;
    const uint32_t opacity = L.Opacity;
    if (Filter == zfFast) {
      AxisNearest(cols, OX, tw, z, L.PosX, L.Width(), sw, inX);
      AxisNearest(rows, OY, th, z, L.PosY, L.Height(), sh, inY);
    } else {
      AxisTaps(colTaps, OX, tw, z, L.PosX, L.Width(), sw, inX);
      AxisTaps(rowTaps, OY, th, z, L.PosY, L.Height(), sh, inY);
    }
    // The layer coordinate grows steadily with the target pixel, so the inside columns form one
    // unbroken run. Trimming both ends once spares a test per pixel.
    int32_t x0 = 0, x1 = tw;
    while (x0 < tw && !inX[x0]) ++x0;
    while (x1 > x0 && !inX[x1 - 1]) --x1;
    for (int32_t ty = 0; ty < th; ++ty) {
      if (!inY[ty]) continue;
      uint8_t* d = Target.ScanLine(ty);
      if (Filter == zfFast) {
        const uint8_t* s = src->ScanLine(rows[ty].i);
        const uint8_t* a = hasAlpha ? L.Alpha.ScanLine(rows[ty].i) : nullptr;
        for (int32_t tx = x0; tx < x1; ++tx) {
          const int32_t i = cols[tx].i;
          // The pixel's alpha and the layer's opacity multiply on a 0..255 scale: 128 with 128
          // gives (16384 + 127) / 255 = 64.
          const uint32_t al = ((a ? a[i] : 255u) * opacity + 127) / 255;
          Blend(d + 3 * tx, s[3 * i], s[3 * i + 1], s[3 * i + 2], al);
        }
        continue;
      }
      const int32_t rf = rowTaps.First[ty], rc = rowTaps.Count[ty];
      for (int32_t tx = x0; tx < x1; ++tx) {
        const int32_t cf = colTaps.First[tx], cc = colTaps.Count[tx];
        // Colours weighted by their alpha, so transparent pixels lend no
        // colour to their neighbours.
        float sb = 0, sg = 0, sr = 0, sa = 0;
        // Row and column weights multiply, so sa ends as the averaged alpha on a 0..255 scale. An
        // opaque red pixel and a transparent one of equal weight give sa = 127.5 and sr / sa =
        // 255: still pure red, drawn at alpha 128 under full opacity.
        for (int32_t r = rf; r < rf + rc; ++r) {
          const int32_t iy = rowTaps.Index[r];
          const float wy = rowTaps.Weight[r];
          const uint8_t* s = src->ScanLine(iy);
          const uint8_t* a = hasAlpha ? L.Alpha.ScanLine(iy) : nullptr;
          for (int32_t c = cf; c < cf + cc; ++c) {
            const int32_t ix = colTaps.Index[c];
            const float w = wy * colTaps.Weight[c] * (a ? a[ix] : 255.0f);
            const uint8_t* p = s + 3 * ix;
            sb += w * p[0];
            sg += w * p[1];
            sr += w * p[2];
            sa += w;
          }
        }
        // With nothing but transparent taps there is no colour to recover, and the divisions below
        // would be by zero.
        if (sa <= 0) continue;
        const uint32_t al = static_cast<uint32_t>(std::lround(sa * opacity / 255.0f));
        Blend(d + 3 * tx, static_cast<uint32_t>(std::lround(sb / sa)), static_cast<uint32_t>(std::lround(sg / sa)),
              static_cast<uint32_t>(std::lround(sr / sa)), std::min(al, 255u));
      }
    }
  }
}

// Expects a 24-bit bitmap, whose bytes run blue, green, red. Points outside are dropped, which
// lets DrawFrame draw frames and grips that reach past the view.
void PutPixel(TBitmap& T, int32_t X, int32_t Y, TColor C) {
  if (X < 0 || Y < 0 || X >= T.Width() || Y >= T.Height()) return;
  uint8_t* q = T.ScanLine(Y) + 3 * X;
  q[0] = GetBValue(C);
  q[1] = GetGValue(C);
  q[2] = GetRValue(C);
}

}  // namespace

// ---- view ----

TLayeredView::TLayeredView(TComponent* AOwner) : TCustomControl(AOwner) {
  // Layer 0 is created here and is kept by both LayersRemove and LayersClear, so the list is never
  // empty.
  layers_.push_back(std::make_unique<TLayer>());
  layers_[0]->SetSize(1, 1);
  layers_[0]->Bitmap.Fill(clWhite);
  TabStop = true;
  // Without mouse tracking Qt reports moves only while a button is held, and the grip cursor could
  // not change on hovering.
  Widget()->setMouseTracking(true);
  Widget()->setFocusPolicy(Qt::StrongFocus);
}

TLayeredView::~TLayeredView() = default;

TLayer& TLayeredView::Layers(int32_t Index) {
  if (Index < 0 || Index >= LayersCount()) throw EListError("Layer index out of bounds (" + std::to_string(Index) + ")");
  return *layers_[Index];
}

const TLayer& TLayeredView::Layers(int32_t Index) const { return const_cast<TLayeredView*>(this)->Layers(Index); }

int32_t TLayeredView::LayersAdd() {
  // Layers are held by pointer, so a reference obtained from Layers stays valid when the list
  // grows, until that layer is removed.
  layers_.push_back(std::make_unique<TLayer>());
  layers_.back()->SetSize(1, 1);
  current_ = LayersCount() - 1;
  Invalidate();
  return current_;
}

void TLayeredView::LayersRemove(int32_t Index) {
  Layers(Index);  // range check
  // Asking to remove the bottom layer is ignored without an error, while an index out of range
  // throws.
  if (Index == 0) return;
  if (drag_ != dkNone && dragLayer_ == Index) drag_ = dkNone;
  layers_.erase(layers_.begin() + Index);
  // Removing a layer below the current one shifts the index so that the same layer stays current.
  // Removing the current one selects the layer beneath: with current 2, removing 2 leaves 1.
  if (current_ >= Index) current_ = std::max(0, current_ - 1);
  Invalidate();
}

void TLayeredView::LayersClear() {
  layers_.resize(1);
  current_ = 0;
  drag_ = dkNone;
  Invalidate();
}

void TLayeredView::SetLayersCurrent(int32_t Index) {
  Layers(Index);
  if (Index == current_) return;
  current_ = Index;
  Invalidate();
}

// Takes bitmap coordinates, not view coordinates. The test uses the layer's box, with right and
// bottom exclusive, so a transparent pixel still counts as a hit. Returns -1 when nothing is
// found.
int32_t TLayeredView::FindLayerAt(int32_t X, int32_t Y) const {
  for (int32_t i = LayersCount() - 1; i >= 0; --i) {
    const TLayer& L = *layers_[i];
    if (!L.Visible || !L.Selectable) continue;
    const TRect b = L.Bounds();
    if (X >= b.Left && X < b.Right && Y >= b.Top && Y < b.Bottom) return i;
  }
  return -1;
}

// ---- geometry ----

int32_t TLayeredView::ZoomedWidth() const {
  return std::max<int32_t>(1, static_cast<int32_t>(std::lround(BitmapWidth() * zoom_ / 100)));
}
int32_t TLayeredView::ZoomedHeight() const {
  return std::max<int32_t>(1, static_cast<int32_t>(std::lround(BitmapHeight() * zoom_ / 100)));
}
// Where the picture starts in the view. In a client 400 wide, a zoomed width of 300 is centred at
// 50; a width of 1000 scrolled by 200 starts at -200.
int32_t TLayeredView::OffsetX() const {
  const int32_t zw = ZoomedWidth();
  return zw < ClientWidth() ? (ClientWidth() - zw) / 2 : -viewX_;
}
int32_t TLayeredView::OffsetY() const {
  const int32_t zh = ZoomedHeight();
  return zh < ClientHeight() ? (ClientHeight() - zh) / 2 : -viewY_;
}

// The scroll position ends where the picture's far edge meets the view's: 1000 zoomed pixels in a
// client of 400 allow 0 to 600. A picture that fits allows just 0.
void TLayeredView::ClampView() {
  viewX_ = std::clamp(viewX_, 0, std::max(0, ZoomedWidth() - ClientWidth()));
  viewY_ = std::clamp(viewY_, 0, std::max(0, ZoomedHeight() - ClientHeight()));
}

// Clamping comes first, so that the handler sees the corrected position.
void TLayeredView::Changed() {
  ClampView();
  Invalidate();
  if (OnViewChange) OnViewChange(this);
}

int32_t TLayeredView::XScr2Bmp(int32_t X) const {
  // Rounding down keeps points left of the picture negative: at 200 percent, one pixel before the
  // edge gives -0.5 and so -1, where truncation would report column 0.
  return static_cast<int32_t>(std::floor((X - OffsetX()) * 100.0 / zoom_));
}
int32_t TLayeredView::YScr2Bmp(int32_t Y) const {
  return static_cast<int32_t>(std::floor((Y - OffsetY()) * 100.0 / zoom_));
}
int32_t TLayeredView::XBmp2Scr(int32_t X) const {
  return OffsetX() + static_cast<int32_t>(std::lround(X * zoom_ / 100));
}
int32_t TLayeredView::YBmp2Scr(int32_t Y) const {
  return OffsetY() + static_cast<int32_t>(std::lround(Y * zoom_ / 100));
}

TRect TLayeredView::VisibleBitmapRect() const {
  const double s = 100.0 / zoom_;
  TRect r;
  // Near edges round down and far edges round up, so bitmap pixels that are partly visible are
  // included.
  r.Left = std::max(0, static_cast<int32_t>(std::floor(-OffsetX() * s)));
  r.Top = std::max(0, static_cast<int32_t>(std::floor(-OffsetY() * s)));
  r.Right = std::min(BitmapWidth(), static_cast<int32_t>(std::ceil((ClientWidth() - OffsetX()) * s)));
  r.Bottom = std::min(BitmapHeight(), static_cast<int32_t>(std::ceil((ClientHeight() - OffsetY()) * s)));
  // Where nothing is visible, the result is an empty rectangle rather than an inverted one.
  if (r.Right < r.Left) r.Right = r.Left;
  if (r.Bottom < r.Top) r.Bottom = r.Top;
  return r;
}

void TLayeredView::SetViewXY(int32_t X, int32_t Y) {
  // The comparison uses the position as requested. One beyond the range is clamped in Changed, and
  // OnViewChange fires even if the clamped position equals the old one.
  if (X == viewX_ && Y == viewY_) return;
  viewX_ = X;
  viewY_ = Y;
  Changed();
}

double TLayeredView::ClampZoom(double Value) const {
  // A zoom of 0 or less would divide by zero in every mapping.
  const double lo = std::max(ZoomMin, 0.01), hi = std::max(lo, ZoomMax);
  // hi is never below lo, even if ZoomMax is set under ZoomMin, because std::clamp requires
  // ordered bounds.
  return std::clamp(Value, lo, hi);
}

void TLayeredView::SetZoom(double Value) { ZoomAt(ClientWidth() / 2, ClientHeight() / 2, Value); }

void TLayeredView::ZoomAt(int32_t X, int32_t Y, double Value) {
  // NaN would pass through the clamp and spoil the later mappings, so values that are not finite
  // are ignored.
  if (!std::isfinite(Value)) return;
  Value = ClampZoom(Value);
  // The bitmap point under (X, Y) stays there.
  const double bx = (X - OffsetX()) * 100.0 / zoom_;
  // Both coordinates must be taken before zoom_ changes, as OffsetX and OffsetY depend on it.
  const double by = (Y - OffsetY()) * 100.0 / zoom_;
  zoom_ = Value;
  // From 100 to 200 percent with offset 0 and X = 100, bx is 100 and viewX_ becomes 200 - 100 =
  // 100, which puts the point back at 100. Near the picture's edges, or when it is centred,
  // clamping and centring take precedence and the point may shift.
  viewX_ = static_cast<int32_t>(std::lround(bx * zoom_ / 100 - X));
  viewY_ = static_cast<int32_t>(std::lround(by * zoom_ / 100 - Y));
  Changed();
}

double TLayeredView::NextZoomIn() const {
  // The tolerance keeps a zoom already on a step, such as 100 / 3, from yielding that same step
  // again. From 110 the next is 125.
  for (double z : kZoomSteps)
    if (z > zoom_ + 1e-6) return std::min(z, ZoomMax);
  // Past the last step the zoom grows by a quarter each time until it reaches ZoomMax; NextZoomOut
  // shrinks by the same factor below the first step.
  return std::min(zoom_ * 1.25, ZoomMax);
}

double TLayeredView::NextZoomOut() const {
  for (auto it = std::rbegin(kZoomSteps); it != std::rend(kZoomSteps); ++it)
    if (*it < zoom_ - 1e-6) return std::max(*it, ZoomMin);
  return std::max(zoom_ / 1.25, ZoomMin);
}

double TLayeredView::FitZoom() const {
  // A view without a size gives no ratio to fit, so 100 percent stands in.
  if (ClientWidth() <= 0 || ClientHeight() <= 0) return 100;
  // The tighter axis decides: an 800x400 picture in a 400x300 client gives 0.5 and 0.75, hence 50
  // percent.
  const double z = std::min(static_cast<double>(ClientWidth()) / BitmapWidth(),
                            static_cast<double>(ClientHeight()) / BitmapHeight()) *
                   100;
  return ClampZoom(z);
}

void TLayeredView::Fit() {
  zoom_ = FitZoom();
  viewX_ = viewY_ = 0;
  Changed();
}

void TLayeredView::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
  TCustomControl::SetBounds(ALeft, ATop, AWidth, AHeight);
  // A larger view allows less scrolling, so the old position may now be out of range.
  ClampView();
}

// ---- painting ----

TRect TLayeredView::LayerScreenRect(int32_t Index) const {
  const TRect b = Layers(Index).Bounds();
  // Both edges are mapped, rather than one edge and a length, so layers that touch in the bitmap
  // also touch on screen at fractional zooms.
  return {XBmp2Scr(b.Left), YBmp2Scr(b.Top), XBmp2Scr(b.Right), YBmp2Scr(b.Bottom)};
}

// R is in bitmap coordinates. The result has a plain Background, without chessboard or frame, and
// does not depend on the view's scroll or zoom. Columns 10 to 60 at 200 percent give 100 pixels
// that start at zoomed pixel 20.
void TLayeredView::ComposeLayers(TBitmap& Target, const TRect& R, double AtZoom, TZoomFilter Filter) const {
  Target.SetPixelFormat(pf24bit);
  const int32_t w = static_cast<int32_t>(std::lround(R.Width() * AtZoom / 100));
  const int32_t h = static_cast<int32_t>(std::lround(R.Height() * AtZoom / 100));
  Target.SetSize(std::max(0, w), std::max(0, h));
  Target.Fill(Background);
  ComposeInto(layers_, Target, R.Left * AtZoom / 100, R.Top * AtZoom / 100, AtZoom, Filter);
}

void TLayeredView::RenderTo(TBitmap& Target) {
  const int32_t w = ClientWidth(), h = ClientHeight();
  Target.SetPixelFormat(pf24bit);
  Target.SetSize(std::max(0, w), std::max(0, h));
  if (w <= 0 || h <= 0) return;
  // The zoomed size may have changed without passing through Changed, so the position is clamped
  // again before it is used.
  ClampView();
  // Backdrop: squares anchored at the view's corner.
  const int32_t cs = std::max(1, ChessboardSize);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const bool dark = BackgroundStyle == vbChessboard && ((x / cs + y / cs) & 1);
      PutPixel(Target, x, y, dark ? ChessboardColor : Background);
    }
  // While the mouse moves, scrolls or resizes, frames follow the pointer
  // with the fast filter; the release paints with the chosen one again.
  const bool dragging = drag_ == dkMove || drag_ == dkResize || drag_ == dkScroll;
  // Target pixel 0 is zoomed pixel -OffsetX. With a picture centred at 50 the origin is -50, so
  // the first 50 columns fall outside and keep the backdrop.
  ComposeInto(layers_, Target, -OffsetX(), -OffsetY(), zoom_, dragging ? zfFast : ZoomFilter);
  DrawFrame(Target);
}

void TLayeredView::DrawFrame(TBitmap& T) {
  if (current_ < 0 || current_ >= LayersCount()) return;
  const TLayer& L = *layers_[current_];
  if (!L.Visible || !L.Selectable || !L.VisibleBox) return;
  const TRect r = LayerScreenRect(current_);
  // A dashed frame of black and white on the layer's edge.
  auto dash = [](int32_t i) { return ((i / 4) & 1) ? clWhite : clBlack; };
  // Dashes are 4 pixels long and counted from the view's corner, not the layer's. Right and Bottom
  // are exclusive, so the last row and column drawn are one less.
  for (int32_t x = r.Left; x < r.Right; ++x) {
    PutPixel(T, x, r.Top, dash(x));
    PutPixel(T, x, r.Bottom - 1, dash(x));
  }
  for (int32_t y = r.Top; y < r.Bottom; ++y) {
    PutPixel(T, r.Left, y, dash(y));
    PutPixel(T, r.Right - 1, y, dash(y));
  }
  if (!(MouseInteract & miResizeLayers)) return;
  // The square runs for g pixels from half below the centre: a size of 7 covers -3 to +3, a size
  // of 8 covers -4 to +3.
  const int32_t g = std::max(3, GripSize), half = g / 2;
  const int32_t mx = (r.Left + r.Right) / 2, my = (r.Top + r.Bottom) / 2;
  const TPoint centres[8] = {{r.Left, r.Top},         {mx, r.Top},    {r.Right - 1, r.Top},   {r.Right - 1, my},
                             {r.Right - 1, r.Bottom - 1}, {mx, r.Bottom - 1}, {r.Left, r.Bottom - 1}, {r.Left, my}};
  for (const TPoint& c : centres)
    for (int32_t y = c.Y - half; y < c.Y - half + g; ++y)
      for (int32_t x = c.X - half; x < c.X - half + g; ++x) {
        const bool edge = y == c.Y - half || y == c.Y - half + g - 1 || x == c.X - half || x == c.X - half + g - 1;
        PutPixel(T, x, y, edge ? clBlack : clWhite);
      }
}

void TLayeredView::Paint() {
  TBitmap view;
  RenderTo(view);
  if (!view.Empty()) Canvas()->StretchDraw(ClientRect(), view);
}

// ---- mouse ----

TLayerGrip TLayeredView::GripAt(int32_t X, int32_t Y) const {
  if (!(MouseInteract & miResizeLayers) || current_ < 0 || current_ >= LayersCount()) return lgNone;
  const TLayer& L = *layers_[current_];
  if (!L.Visible || !L.Selectable) return lgNone;
  const TRect r = LayerScreenRect(current_);
  const int32_t mx = (r.Left + r.Right) / 2, my = (r.Top + r.Bottom) / 2;
  // These points must match the centres in DrawFrame, or grips would be caught away from where
  // they are drawn.
  const struct {
    int32_t x, y;
    TLayerGrip g;
  } grips[8] = {{r.Left, r.Top, lgLeftTop},         {mx, r.Top, lgTop},
                {r.Right - 1, r.Top, lgRightTop},   {r.Right - 1, my, lgRight},
                {r.Right - 1, r.Bottom - 1, lgRightBottom}, {mx, r.Bottom - 1, lgBottom},
                {r.Left, r.Bottom - 1, lgLeftBottom}, {r.Left, my, lgLeft}};
  // A grip is caught a pixel beyond its drawn square.
  const int32_t reach = std::max(3, GripSize) / 2 + 1;
  // The first match wins, so where the grips of a tiny layer overlap, the earlier entry is taken,
  // starting with the left top corner.
  for (const auto& g : grips)
    if (std::abs(X - g.x) <= reach && std::abs(Y - g.y) <= reach) return g.g;
  return lgNone;
}

void TLayeredView::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  // The handler runs first: it may pick the current layer and the
  // interaction that this press then starts.
  TCustomControl::MouseDown(Button, Shift, X, Y);
  // A second button pressed during a drag is ignored here, so the drag keeps its start values and
  // ends with the button that began it.
  if (drag_ != dkNone) return;
  pressAt_ = {X, Y};
  dragButton_ = Button;
  // Moves are worked out from the values at the press rather than from the last move, so rounding
  // does not add up along the way.
  startViewX_ = viewX_;
  startViewY_ = viewY_;
  if (Button == mbLeft) {
    // Grips are tried before moving, because they lie on the layer's box and the move test would
    // otherwise take the press.
    const TLayerGrip grip = GripAt(X, Y);
    if (grip != lgNone) {
      drag_ = dkResize;
      dragGrip_ = grip;
      dragLayer_ = current_;
      startBounds_ = layers_[current_]->Bounds();
      return;
    }
    if (MouseInteract & miMoveLayers) {
      int32_t hit = -1;
      // The current layer is caught within half a grip around its box.
      if (current_ >= 0 && current_ < LayersCount() && layers_[current_]->Visible && layers_[current_]->Selectable) {
        TRect r = LayerScreenRect(current_);
        const int32_t m = std::max(3, GripSize) / 2;
        if (X >= r.Left - m && X < r.Right + m && Y >= r.Top - m && Y < r.Bottom + m) hit = current_;
      }
      // The current layer has been tried first, so it can be dragged even where another layer
      // covers it.
      if (hit < 0) hit = FindLayerAt(XScr2Bmp(X), YScr2Bmp(Y));
      if (hit >= 0) {
        SetLayersCurrent(hit);
        drag_ = dkMove;
        dragLayer_ = hit;
        startBounds_ = layers_[hit]->Bounds();
        return;
      }
    }
    // Whether this is a click that zooms or a drag that scrolls is settled later, by MouseMove
    // passing the threshold or by MouseUp coming first.
    if (MouseInteract & (miZoom | miScroll)) drag_ = dkPending;
  } else if (Button == mbRight && (MouseInteract & miZoom)) {
    // A pending right press cannot turn into a scroll, since MouseMove asks for the left button;
    // its release zooms out.
    drag_ = dkPending;
  }
}

void TLayeredView::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  const int32_t dx = X - pressAt_.X, dy = Y - pressAt_.Y;
  switch (drag_) {
    case dkPending:
      if (dragButton_ == mbLeft && (MouseInteract & miScroll) &&
          (std::abs(dx) > kDragThreshold || std::abs(dy) > kDragThreshold)) {
        drag_ = dkScroll;
        // The whole distance since the press is applied, so the picture catches up with the
        // pointer once the threshold is passed.
        SetViewXY(startViewX_ - dx, startViewY_ - dy);
      }
      break;
    case dkScroll: SetViewXY(startViewX_ - dx, startViewY_ - dy); break;
    case dkMove: {
      // The list can shrink while the button is held, so the index is checked on each move.
      if (dragLayer_ >= LayersCount()) break;
      TLayer& L = *layers_[dragLayer_];
      // View pixels become bitmap pixels: a move of 10 at 200 percent shifts the layer by 5.
      L.PosX = startBounds_.Left + static_cast<int32_t>(std::lround(dx * 100.0 / zoom_));
      L.PosY = startBounds_.Top + static_cast<int32_t>(std::lround(dy * 100.0 / zoom_));
      if (OnLayerNotify) OnLayerNotify(this, dragLayer_, leMoving);
      Invalidate();
      break;
    }
    case dkResize: {
      if (dragLayer_ >= LayersCount()) break;
      TLayer& L = *layers_[dragLayer_];
      const int32_t bx = static_cast<int32_t>(std::lround(dx * 100.0 / zoom_));
      const int32_t by = static_cast<int32_t>(std::lround(dy * 100.0 / zoom_));
      TRect r = startBounds_;
      const TLayerGrip g = dragGrip_;
      // The opposite edge stays fixed and stops the moving one a pixel short. With Left 10 and
      // Right 30, a move of 25 gives min(35, 29) = 29 and a width of 1.
      if (g == lgLeftTop || g == lgLeft || g == lgLeftBottom) r.Left = std::min(r.Left + bx, r.Right - 1);
      if (g == lgRightTop || g == lgRight || g == lgRightBottom) r.Right = std::max(r.Right + bx, r.Left + 1);
      if (g == lgLeftTop || g == lgTop || g == lgRightTop) r.Top = std::min(r.Top + by, r.Bottom - 1);
      if (g == lgLeftBottom || g == lgBottom || g == lgRightBottom) r.Bottom = std::max(r.Bottom + by, r.Top + 1);
      // The left and top grips move the layer's origin as well as its size, so position and size
      // are both written.
      L.PosX = r.Left;
      L.PosY = r.Top;
      L.SetWidth(r.Width());
      L.SetHeight(r.Height());
      if (OnLayerNotify) OnLayerNotify(this, dragLayer_, leResizing);
      Invalidate();
      break;
    }
    case dkNone: {
      const TLayerGrip g = GripAt(X, Y);
      SetCursor(g != lgNone ? crSizeAll : crDefault);
      break;
    }
  }
  TCustomControl::MouseMove(Shift, X, Y);
}

void TLayeredView::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (drag_ != dkNone && Button == dragButton_) {
    const TDragKind kind = drag_;
    const int32_t layer = dragLayer_;
    // The drag is ended before any handler is called, so a repaint from within one uses the chosen
    // filter. Kind and layer were copied for the steps below.
    drag_ = dkNone;
    dragLayer_ = -1;
    if (kind != dkPending) Invalidate();
    // A press that never became a scroll counts as a click: left zooms in and right zooms out at
    // the pointer.
    if (kind == dkPending && (MouseInteract & miZoom)) {
      if (Button == mbLeft) ZoomStep(true, X, Y);
      else if (Button == mbRight) ZoomStep(false, X, Y);
    } else if (kind == dkMove && layer < LayersCount() && layers_[layer]->Bounds() != startBounds_) {
      // A press and release without a change of place sends no leMoved, whereas a grip's release
      // sends leResized even if the size is unchanged.
      if (OnLayerNotify) OnLayerNotify(this, layer, leMoved);
    } else if (kind == dkResize && layer < LayersCount()) {
      if (OnLayerNotify) OnLayerNotify(this, layer, leResized);
      Invalidate();
    }
  }
  TCustomControl::MouseUp(Button, Shift, X, Y);
}

void TLayeredView::ZoomStep(bool In, int32_t X, int32_t Y) {
  double z = In ? NextZoomIn() : NextZoomOut();
  if (In && OnZoomIn) OnZoomIn(this, z);
  if (!In && OnZoomOut) OnZoomOut(this, z);
  // The handler has run before the zoom is applied, and ZoomAt limits z again, so the bounds hold
  // whatever z has become.
  ZoomAt(X, Y, z);
}

bool TLayeredView::DoMouseWheel(TShiftState Shift, int32_t WheelDelta, TPoint MousePos) {
  // The inherited handling goes first, and if it takes the event the view neither zooms nor
  // scrolls.
  if (TCustomControl::DoMouseWheel(Shift, WheelDelta, MousePos)) return true;
  if (WheelDelta == 0) return false;
  const TPoint p = ScreenToClient(MousePos);
  if (Shift & ssCtrl) {
    if (MouseInteract & miZoom) ZoomStep(WheelDelta > 0, p.X, p.Y);
    // With Ctrl the event counts as handled even when zooming is off, so it does not scroll
    // instead. Each event zooms by one step, whatever the size of its delta.
    return true;
  }
  // Three lines of 16 pixels per notch.
  const int32_t step = -WheelDelta * 48 / 120;
  // A notch away from the user, +120, gives -48 and moves the view towards the top, or with Shift
  // towards the left.
  if (Shift & ssShift) SetViewXY(viewX_ + step, viewY_);
  else SetViewXY(viewX_, viewY_ + step);
  return true;
}

}  // namespace plat
