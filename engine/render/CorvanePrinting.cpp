#include "engine/render/CorvanePrinting.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/render/CorvaneRenderServices.h"

namespace engine {

namespace {

// A canvas needs a bitmap to stand for its target's size; an information
// context has none.
plat::TBitmap& NoPixels() {
  static plat::TBitmap empty;
  return empty;
}

}  // namespace

// ---- the local canvas ----

TLocalCanvas::TLocalCanvas(plat::TPrinter& Printer) : plat::TCanvas(NoPixels(), nullptr), printer_(Printer) {}

void TLocalCanvas::CreateHandle() {
  std::string device, driver, port;
  plat::TDeviceMode mode;
  printer_.GetPrinter(device, driver, port, mode);
  SetHandle(plat::CreateIC(driver, device, port, &mode));
}

void TLocalCanvas::Changing() {
  const int32_t dpi = plat::GetDeviceCaps(CurrentHandle(), plat::LOGPIXELSY);
  if (dpi > 0 && Font.PixelsPerInch != dpi) {
    // The size in points is kept: set again at the new resolution, it
    // gives the pixel height that prints at that size.
    const int32_t points = Font.Size;
    Font.PixelsPerInch = dpi;
    Font.Size = points;
  }
}

// ---- the print target ----

plat::TCanvas* TPrintTarget::Canvas() {
  if (!printer_) return nullptr;
  if (!UseLocalCanvas) return printer_->Canvas();
  if (!local_) local_ = std::make_unique<TLocalCanvas>(*printer_);
  return local_.get();
}

plat::HDC TPrintTarget::Handle() const {
  if (!printer_) return nullptr;
  return UseLocalCanvas ? InfoHandle : printer_->Handle();
}

void TPrintTarget::SelectLocalCanvas() {
  UseLocalCanvas = true;
  plat::TCanvas* canvas = Canvas();
  InfoHandle = canvas ? canvas->Handle() : nullptr;
}

// ---- placing a page on the paper ----

TPDFMatrix PrinterPageMatrix(const TPrinterPaper& P, double W, double H, double Resolution, uint8_t Fit,
                             bool AutoRotate, double* Scale) {
  using render::MakeMatrix;
  using render::Prepend;
  const double k = 72.0 / (Resolution > 0 ? Resolution : 1.0);
  // The printable area in points: its size, its left edge and its bottom
  // edge measured up from the paper's bottom.
  const double pw = P.PageWidth * k, ph = P.PageHeight * k;
  const double left = P.OffsetX * k;
  const double bottom = (P.PaperHeight - P.PageHeight - P.OffsetY) * k;
  const bool differ = (W > H && P.PageWidth < P.PageHeight) || (W < H && P.PageWidth > P.PageHeight);
  TPDFMatrix m;
  double L = 1;
  if (Fit == 1 || Fit == 2) {
    double s, u;
    if (AutoRotate && differ) {
      s = pw / H;
      u = ph / W;
    } else {
      s = pw / W;
      u = ph / H;
    }
    L = std::min(s, u);
    if (Fit == 2 && L > 1) L = 1;
    W *= L;
    H *= L;
    if (!AutoRotate) m = Prepend(MakeMatrix(1, 0, 0, 1, (pw - W) / 2 + left, (ph - H) / 2 + bottom), m);
  }
  if (AutoRotate && differ) {
    // A quarter turn: the page's top goes to the paper's left edge. A
    // scaled page is centred on the printable area (its width along the
    // area's height), one at natural size on the sheet.
    double rx, ry;
    if (L != 1) {
      rx = (W - ph) / 2 - bottom;
      ry = (H - pw) / 2 - left;
    } else {
      rx = (W - P.PaperHeight * k) / 2;
      ry = (H - P.PaperWidth * k) / 2;
    }
    m = Prepend(MakeMatrix(0, 1, -1, 0, H - ry, -rx), m);
  } else if (AutoRotate) {
    double rx, ry;
    if (L != 1) {
      rx = (W - pw) / 2 - left;
      ry = (H - ph) / 2 - bottom;
    } else {
      rx = (W - P.PaperWidth * k) / 2;
      ry = (H - P.PaperHeight * k) / 2;
    }
    m = Prepend(MakeMatrix(1, 0, 0, 1, -rx, -ry), m);
  } else if (Fit != 1 && Fit != 2) {
    // Natural size at the sheet's top-left corner.
    m = Prepend(MakeMatrix(1, 0, 0, 1, 0, P.PaperHeight * k - H), m);
  }
  if (L != 1) m = Prepend(MakeMatrix(L, 0, 0, L, 0, 0), m);
  if (Scale) *Scale = L;
  return m;
}

}  // namespace engine
