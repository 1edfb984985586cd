// Page pictures over the facade: visible sizes, thumbnails, the page
// editor's 300-dpi picture with hatched annotations, and rotations.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "app/foundation/VoUtilsServices.h"
#include "platform/PlatGDI.h"

namespace app {
namespace {

// Displayed size: the visible size with width and height swapped on pages
// turned by 90 or 270 degrees.
void DisplayedSize(engine::TCorvane& Facade, double& W, double& H) {
  W = GetVisiblePageWidth(Facade);
  H = GetVisiblePageHeight(Facade);
  if (((Facade.PageRotation() % 180) + 180) % 180 == 90) std::swap(W, H);
}

// Darkens the one-pixel outline of the rectangle towards black by Weight.
void BlendOutline(plat::TBitmap& Bitmap, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom, double Weight) {
  const int32_t bytes = Bitmap.PixelFormat() == plat::pf32bit ? 4 : 3;
  auto blend = [&](int32_t x, int32_t y) {
    if (x < 0 || y < 0 || x >= Bitmap.Width() || y >= Bitmap.Height()) return;
    uint8_t* p = Bitmap.ScanLine(y) + x * bytes;
    for (int32_t c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(std::lround(p[c] * (1 - Weight)));
  };
  if (Right <= Left || Bottom <= Top) return;
  for (int32_t x = Left; x < Right; ++x) {
    blend(x, Top);
    if (Bottom - 1 != Top) blend(x, Bottom - 1);
  }
  for (int32_t y = Top + 1; y < Bottom - 1; ++y) {
    blend(Left, y);
    if (Right - 1 != Left) blend(Right - 1, y);
  }
}

// Hatches annotations First..Count (1-based) of the selected page over
// Bitmap, whose pixels span a page of W x H in the facade's unit. Flags 25
// (hidden, printed, locked) marks the application's own annotations, which
// are never hatched when SkipOwn. The black one-pixel frame is drawn at full
// strength at 300 dpi; a picture rendered at Dpi below that gets it weighted
// by Dpi / 300, so that scaled down it looks as the 300-dpi frame does.
void HatchAnnotations(engine::TCorvane& Facade, plat::TBitmap& Bitmap, double W, double H, int32_t First,
                      bool SkipOwn, int32_t Dpi = kPageImageDpi) {
  const bool fullPen = Dpi >= kPageImageDpi;
  const int32_t count = Facade.AnnotationCount();
  if (count < First || W <= 0 || H <= 0) return;
  const double wb = Bitmap.Width(), hb = Bitmap.Height();
  plat::HDC dc = plat::CreateBitmapDC(Bitmap);
  plat::HPEN pen = plat::CreatePen(fullPen ? plat::PS_SOLID : plat::PS_NULL, 0, plat::clBlack);
  plat::HGDIOBJ oldPen = plat::SelectObject(dc, pen);
  plat::SetBkMode(dc, plat::TRANSPARENT);
  std::vector<plat::TRect> frames;
  for (int32_t i = First; i <= count; ++i) {
    if (SkipOwn && Facade.AnnotationIntProperty(i, 109) == 25) continue;
    const double x = Facade.AnnotationFloatProperty(i, 105);
    const double y = Facade.AnnotationFloatProperty(i, 106);
    const double width = Facade.AnnotationFloatProperty(i, 107);
    const double height = Facade.AnnotationFloatProperty(i, 108);
    const auto channel = [&](int32_t code) {
      return static_cast<uint8_t>(std::clamp(std::trunc(Facade.AnnotationFloatProperty(i, code) * 255), 0.0, 255.0));
    };
    const plat::TColor colour = plat::RGBColor(channel(120), channel(121), channel(122));
    const int32_t left = static_cast<int32_t>(std::trunc(x * wb / W));
    const int32_t top = static_cast<int32_t>(std::trunc(hb - y * hb / H));
    const int32_t right = left + static_cast<int32_t>(std::trunc(width * wb / W));
    const int32_t bottom = top + static_cast<int32_t>(std::trunc(height * hb / H));
    plat::HBRUSH brush = plat::CreateHatchBrush(plat::HS_HORIZONTAL, colour);
    plat::HGDIOBJ oldBrush = plat::SelectObject(dc, brush);
    plat::Rectangle(dc, left, top, right, bottom);
    plat::SelectObject(dc, oldBrush);
    plat::DeleteObject(brush);
    if (!fullPen) frames.push_back(plat::Rect(left, top, right, bottom));
  }
  plat::SelectObject(dc, oldPen);
  plat::DeleteDC(dc);
  plat::DeleteObject(pen);
  for (const plat::TRect& r : frames)
    BlendOutline(Bitmap, r.Left, r.Top, r.Right, r.Bottom, static_cast<double>(Dpi) / kPageImageDpi);
}

// A thumbnail's page is drawn at twice the size it is shown, and each of
// its pixels is the mean of a 2 x 2 block: a hairline, one pixel wide
// whatever the resolution, and small text then keep the weight they have
// in the page scaled down, where drawn at the size shown they would come
// out black and bold.
constexpr int32_t kThumbnailSupersample = 2;

// Where the page picture lies in the thumbnail square: the 300-dpi picture
// of a page of W x H inches, (Trunc(W x 300) + 1) x (Trunc(H x 300) + 1)
// pixels, scaled by 160/300 over the larger side and centred; the margins
// X0 and Y0 are cut to whole pixels, the picture spans what they leave.
void ThumbnailPlace(double W, double H, int32_t& X0, int32_t& Y0) {
  const double s = (static_cast<double>(kThumbnailSize) / kPageImageDpi) / std::max(W, H);
  const double pw = std::trunc(W * kPageImageDpi) + 1, ph = std::trunc(H * kPageImageDpi) + 1;
  // A page narrower than a pixel of the thumbnail keeps one pixel pair.
  const int32_t most = kThumbnailSize / 2 - 1;
  X0 = static_cast<int32_t>(std::clamp(std::trunc((kThumbnailSize - pw * s) / 2), 0.0, static_cast<double>(most)));
  Y0 = static_cast<int32_t>(std::clamp(std::trunc((kThumbnailSize - ph * s) / 2), 0.0, static_cast<double>(most)));
}

void Put32(char* At, uint32_t V) {
  for (int i = 0; i < 4; ++i) At[i] = static_cast<char>((V >> (8 * i)) & 0xFF);
}

// The thumbnail's BMP file (160 x 160, 24 bits, bottom-up rows, no
// resolution, as a new bitmap saves it): white, with Page (24 or 32 bits,
// drawn at kThumbnailSupersample times its size there) at (X, Y), each
// pixel the mean of the kThumbnailSupersample-square block it covers.
// Written in one pass from the page's own pixels, with no square bitmap
// made, filled, converted or stretched on the way.
void WriteThumbnailFile(const plat::TBitmap& Page, int32_t X, int32_t Y, plat::TStream& Stream) {
  constexpr int32_t side = kThumbnailSize;
  constexpr int32_t stride = side * 3;
  static_assert(stride % 4 == 0, "rows of the thumbnail's file need no padding");
  constexpr int32_t header = 54;
  constexpr int32_t k = kThumbnailSupersample;
  std::string file(static_cast<size_t>(header + stride * side), '\xFF');
  char* h = file.data();
  h[0] = 'B', h[1] = 'M';
  Put32(h + 2, static_cast<uint32_t>(file.size()));
  Put32(h + 6, 0);
  Put32(h + 10, header);
  Put32(h + 14, 40);
  Put32(h + 18, side);
  Put32(h + 22, side);
  h[26] = 1, h[27] = 0, h[28] = 24, h[29] = 0;  // one plane, 24 bits
  Put32(h + 30, 0);                             // BI_RGB
  Put32(h + 34, stride * side);
  for (int32_t at = 38; at < header; at += 4) Put32(h + at, 0);
  const int32_t left = std::max(X, 0), right = std::min(X + Page.Width() / k, side);
  const int32_t top = std::max(Y, 0), bottom = std::min(Y + Page.Height() / k, side);
  // Each channel of each output pixel: the rounded mean of the k x k block.
  const auto reduce = [&](auto bytesConstant) {
    constexpr int32_t bytes = decltype(bytesConstant)::value;
    for (int32_t y = top; y < bottom; ++y) {
      const uint8_t* rows[k];
      for (int32_t i = 0; i < k; ++i)
        rows[i] = Page.ScanLine((y - Y) * k + i) + static_cast<size_t>(left - X) * k * bytes;
      uint8_t* out = reinterpret_cast<uint8_t*>(h + header + static_cast<size_t>(side - 1 - y) * stride) + left * 3;
      for (int32_t x = left; x < right; ++x, out += 3) {
        if constexpr (bytes == 4) {
          // A block of white paper leaves the white the file starts with.
          uint32_t all = 0xFFFFFF;
          for (int32_t i = 0; i < k; ++i)
            for (int32_t j = 0; j < k; ++j) {
              uint32_t p;
              std::memcpy(&p, rows[i] + j * 4, 4);
              all &= p;
            }
          if ((all & 0xFFFFFF) == 0xFFFFFF) {
            for (int32_t i = 0; i < k; ++i) rows[i] += k * bytes;
            continue;
          }
        }
        for (int32_t c = 0; c < 3; ++c) {
          uint32_t sum = k * k / 2;
          for (int32_t i = 0; i < k; ++i)
            for (int32_t j = 0; j < k; ++j) sum += rows[i][j * bytes + c];
          out[c] = static_cast<uint8_t>(sum / (k * k));
        }
        for (int32_t i = 0; i < k; ++i) rows[i] += k * bytes;
      }
    }
  };
  if (Page.PixelFormat() == plat::pf32bit) reduce(std::integral_constant<int32_t, 4>());
  else reduce(std::integral_constant<int32_t, 3>());
  Stream.WriteBuffer(file);
}

// The thumbnail drawn at the size it is shown: the page box drawn straight
// over its place in the square (at kThumbnailSupersample times that size),
// annotations hatched there, and the file written from those pixels.
bool RenderThumbnailAtSize(engine::TCorvane& Facade, plat::TStream& Stream, int32_t SkipCount, double W, double H) {
  try {
    int32_t x0 = 0, y0 = 0;
    ThumbnailPlace(W, H, x0, y0);
    plat::TBitmap page;
    constexpr int32_t k = kThumbnailSupersample;
    const int32_t width = (kThumbnailSize - 2 * x0) * k, height = (kThumbnailSize - 2 * y0) * k;
    if (Facade.RenderPageToSize(width, height, Facade.SelectedPage(), page) != 1 || page.Width() != width ||
        page.Height() != height)
      return false;
    if (Facade.AnnotationCount() > SkipCount) {
      // The hatch frame's weight follows the resolution drawn at.
      const double dpi = k * kThumbnailSize / std::max(W, H);
      HatchAnnotations(Facade, page, W, H, SkipCount + 1, true,
                       static_cast<int32_t>(std::clamp(std::lround(dpi), 1L, static_cast<long>(kPageImageDpi))));
    }
    WriteThumbnailFile(page, x0, y0, Stream);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

double GetVisiblePageWidth(engine::TCorvane& Facade) {
  const double crop = Facade.PageBoxValue(2, 2);
  return crop != 0 ? crop : Facade.PageBoxValue(1, 2);
}

double GetVisiblePageHeight(engine::TCorvane& Facade) {
  const double crop = Facade.PageBoxValue(2, 3);
  return crop != 0 ? crop : Facade.PageBoxValue(1, 3);
}

bool MakeBlankThumbnail(plat::TStream& Stream) {
  try {
    plat::TBitmap blank(kThumbnailSize, kThumbnailSize, plat::pf24bit);
    blank.SaveToStream(Stream);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool RenderThumbnailToStream(engine::TCorvane& Facade, plat::TStream& Stream, int32_t SkipCount, int32_t Dpi) {
  double w = 0, h = 0, s = 0;
  int32_t dpi = Dpi;
  try {
    DisplayedSize(Facade, w, h);
    if (!(w > 0) || !(h > 0)) return false;
    // A page shown larger than at 300 dpi (under 0.54 inch) is drawn at
    // 300 dpi and enlarged, as a picture is: its pixels stay sharp.
    if (dpi <= 0 && kThumbnailSize / std::max(w, h) <= kPageImageDpi)
      return RenderThumbnailAtSize(Facade, Stream, SkipCount, w, h);
    if (dpi <= 0) dpi = kPageImageDpi;
    s = (static_cast<double>(kThumbnailSize) / dpi) / std::max(w, h);
  } catch (const std::exception&) {
    return false;
  }
  plat::TBitmap work;
  int32_t W = 0, H = 0;
  try {
    W = static_cast<int32_t>(std::trunc(w * dpi)) + 1;
    H = static_cast<int32_t>(std::trunc(h * dpi)) + 1;
    // The renderer's picture itself, with no file made and read back.
    if (Facade.RenderPageToBitmap(dpi, Facade.SelectedPage(), work) != 1 || work.Empty()) return false;
    if (work.PixelFormat() != plat::pf24bit && work.PixelFormat() != plat::pf32bit)
      work.SetPixelFormat(plat::pf24bit);
    if (Facade.AnnotationCount() > SkipCount) HatchAnnotations(Facade, work, w, h, SkipCount + 1, true, dpi);
  } catch (const std::exception&) {
    return false;
  }
  try {
    plat::TBitmap target(kThumbnailSize, kThumbnailSize, plat::pf24bit);
    const int32_t x0 = static_cast<int32_t>(std::trunc((kThumbnailSize - W * s) / 2));
    const int32_t y0 = static_cast<int32_t>(std::trunc((kThumbnailSize - H * s) / 2));
    plat::StretchDraw(target, plat::Rect(x0, y0, kThumbnailSize - x0, kThumbnailSize - y0), work,
                      plat::Rect(0, 0, W, H), plat::smHalftone);
    target.SaveToStream(Stream);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool RenderPageImage(engine::TCorvane& Facade, plat::TStream& Stream, bool Hatch) {
  const int32_t start = static_cast<int32_t>(Stream.Position());
  const bool rendered = Facade.RenderPageToStream(kPageImageDpi, Facade.SelectedPage(), 0, Stream) == 1;
  if (rendered && Hatch && Facade.AnnotationCount() > 0) {
    try {
      Stream.SetPosition(start);
      plat::TBitmap bitmap;
      bitmap.LoadFromStream(Stream);
      if (bitmap.PixelFormat() != plat::pf24bit && bitmap.PixelFormat() != plat::pf32bit)
        bitmap.SetPixelFormat(plat::pf24bit);
      double w = 0, h = 0;
      DisplayedSize(Facade, w, h);
      HatchAnnotations(Facade, bitmap, w, h, 1, false);
      Stream.SetSize(0);
      bitmap.SaveToStream(Stream);
    } catch (const std::exception&) {
    }
  }
  return rendered;
}

void RotateBitmap(plat::TBitmap& Source, plat::TBitmap& Target, double Angle, int32_t Size) {
  const int32_t w = Source.Width(), h = Source.Height();
  const double a = Angle * M_PI / 180;
  // The transform is kept in single precision, as the device transform is.
  const float c = static_cast<float>(std::cos(a)), sn = static_cast<float>(std::sin(a));
  const float dx = static_cast<float>(w / 2.0 * std::fabs(c) + h / 2.0 * std::fabs(sn));
  const float dy = static_cast<float>(w / 2.0 * std::fabs(sn) + h / 2.0 * std::fabs(c));
  // Forward: (x, y) -> ((x - w/2) c - (y - h/2) s + dx, (x - w/2) s + (y - h/2) c + dy).
  const float det = c * c + sn * sn;
  if (!(det > 0) || !std::isfinite(dx) || !std::isfinite(dy))
    throw std::runtime_error("RotateBitmap Failure: The parameter is incorrect.");
  const int32_t newW = static_cast<int32_t>(std::trunc(2 * static_cast<double>(dx)));
  const int32_t newH = static_cast<int32_t>(std::trunc(2 * static_cast<double>(dy)));
  if (Target.PixelFormat() != plat::pf24bit && Target.PixelFormat() != plat::pf32bit)
    Target.SetPixelFormat(plat::pf24bit);
  plat::TBitmap source;
  source.Assign(Source);
  if (source.PixelFormat() != Target.PixelFormat()) source.SetPixelFormat(Target.PixelFormat());
  const int32_t bytes = Target.PixelFormat() == plat::pf32bit ? 4 : 3;
  // Only the source's (0, 0, Size, Size) part is copied.
  const int32_t sw = std::min(w, Size), sh = std::min(h, Size);
  for (int32_t ty = 0; ty < Target.Height(); ++ty) {
    uint8_t* row = Target.ScanLine(ty);
    for (int32_t tx = 0; tx < Target.Width(); ++tx) {
      // Inverse of the rotation about the centre, at the pixel's centre.
      const double u = tx + 0.5 - dx, v = ty + 0.5 - dy;
      const double sx = (u * c + v * sn) / det + w / 2.0;
      const double sy = (-u * sn + v * c) / det + h / 2.0;
      const int32_t ix = static_cast<int32_t>(std::floor(sx)), iy = static_cast<int32_t>(std::floor(sy));
      if (ix < 0 || iy < 0 || ix >= sw || iy >= sh) continue;
      std::copy_n(source.ScanLine(iy) + ix * bytes, bytes, row + tx * bytes);
    }
  }
  Target.SetSize(newW, newH);
}

bool RotatePDFPageToStream(engine::TCorvane& Facade, plat::TMemoryStream& PDFStream,
                           plat::TMemoryStream& BitmapStream, int32_t Angle) {
  PDFStream.SetPosition(0);
  if (Facade.LoadFromStream(PDFStream, u"") != 1) {
    PDFStream.SetPosition(0);
    return false;
  }
  const int32_t document = Facade.SelectedDocument();
  try {
    Facade.SelectPage(1);
    Facade.SetUnits(engine::kUnitInches);
    if (Facade.SetPageRotation(((Facade.PageRotation() + Angle) % 360 + 360) % 360) != 1)
      throw std::runtime_error("rotation refused");
    BitmapStream.SetPosition(0);
    plat::TBitmap bitmap;
    bitmap.LoadFromStream(BitmapStream);
    const int32_t side = std::max(bitmap.Width(), bitmap.Height());
    plat::TBitmap work(side, side, bitmap.PixelFormat() == plat::pf32bit ? plat::pf32bit : plat::pf24bit);
    RotateBitmap(bitmap, work, Angle, side);
    // Both results are made before either stream is replaced, so a failure
    // leaves the caller's page and thumbnail as they were.
    plat::TMemoryStream newBitmap, newPDF;
    work.SaveToStream(newBitmap);
    if (Facade.SaveToStream(newPDF) != 1 || newPDF.Size() == 0) throw std::runtime_error("nothing saved");
    BitmapStream.SetBytes(newBitmap.Bytes());
    PDFStream.SetBytes(newPDF.Bytes());
    PDFStream.SetPosition(0);
    BitmapStream.SetPosition(0);
    Facade.RemoveDocument(document);
    return true;
  } catch (const std::exception&) {
    PDFStream.SetPosition(0);
    BitmapStream.SetPosition(0);
    Facade.RemoveDocument(document);
    return false;
  }
}

}  // namespace app
