/*
 * Hands a bitmap's own pixel memory to cairo and pixman, so what they draw lands in the bitmap
 * with no copy back. The views own no pixels: the bitmap must outlive them. Straight-alpha bitmaps
 * pass through PremultiplyAlpha before CreateBitmapSurface accepts them, and a bitmap too long for
 * cairo is first shrunk into a separate one by ReducedForCairo.
 */
#include "platform/PlatCairo.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace plat {

cairo_surface_t* CreateBitmapSurface(TBitmap& Bitmap) {
  if (Bitmap.PixelFormat() != pf32bit || Bitmap.Empty())
    throw EInvalidGraphic("A cairo surface needs a non-empty 32-bit bitmap");
  if (Bitmap.AlphaFormat == afDefined) throw EInvalidGraphic("Straight alpha must be premultiplied first");
  const cairo_format_t format = Bitmap.AlphaFormat == afPremultiplied ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24;
  // DIB rows are 4-byte aligned, which is what cairo asks of 32 bpp images.
  cairo_surface_t* s =
      cairo_image_surface_create_for_data(Bitmap.Bits(), format, Bitmap.Width(), Bitmap.Height(), Bitmap.Stride());
  // cairo reports failure through an error surface, never a null pointer, so the status is what
  // counts; the error surface is released before throwing.
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    throw EOutOfResources("Cannot create a cairo surface");
  }
  return s;
}

std::unique_ptr<TBitmap> ReducedForCairo(const TBitmap& Bitmap, double W, double H) {
  if (Bitmap.Width() <= kMaxCairoSurfaceSide && Bitmap.Height() <= kMaxCairoSurfaceSide) return nullptr;
  auto side = [](double V, int32_t Own) {
    if (!(V < Own)) V = Own;  // also for NaN
    // Rounds up but never enlarges: an own side of 40000 with V = 100.2 gives 101, and V = 50000
    // is cut to 40000 and then to 32767.
    return std::clamp(static_cast<int32_t>(std::ceil(V)), 1, std::min(Own, kMaxCairoSurfaceSide));
  };
  auto out = std::make_unique<TBitmap>(side(W, Bitmap.Width()), side(H, Bitmap.Height()), pf32bit);
  StretchDraw(*out, Rect(0, 0, out->Width(), out->Height()), Bitmap, smHalftone);
  // Means of premultiplied pixels are premultiplied; opaque ones stay opaque.
  out->AlphaFormat = Bitmap.PixelFormat() == pf32bit ? Bitmap.AlphaFormat : afIgnored;
  return out;
}

pixman_image_t* CreateBitmapPixmanImage(TBitmap& Bitmap) {
  pixman_format_code_t format;
  if (Bitmap.PixelFormat() == pf24bit)
    format = PIXMAN_r8g8b8;
  else if (Bitmap.PixelFormat() == pf32bit)
    format = Bitmap.AlphaFormat == afIgnored ? PIXMAN_x8r8g8b8 : PIXMAN_a8r8g8b8;
  else
    throw EInvalidGraphic("A pixman image needs a 24- or 32-bit bitmap");
  pixman_image_t* image = pixman_image_create_bits(format, Bitmap.Width(), Bitmap.Height(),
                                                   reinterpret_cast<uint32_t*>(Bitmap.Bits()), Bitmap.Stride());
  if (!image) throw EOutOfResources("Cannot create a pixman image");
  return image;
}

void PremultiplyAlpha(TBitmap& Bitmap) {
  if (Bitmap.PixelFormat() != pf32bit || Bitmap.AlphaFormat != afDefined) return;
  for (int32_t y = 0; y < Bitmap.Height(); ++y) {
    uint8_t* p = Bitmap.ScanLine(y);
    for (int32_t x = 0; x < Bitmap.Width(); ++x, p += 4) {
      const unsigned a = p[3];
      // Adding 127 rounds to nearest: colour 200 at alpha 128 gives (25600 + 127) / 255 = 100.
      for (int k = 0; k < 3; ++k) p[k] = static_cast<uint8_t>((p[k] * a + 127) / 255);
    }
  }
  // The new mark makes a second call return early, so colours are not multiplied twice.
  Bitmap.AlphaFormat = afPremultiplied;
}

}  // namespace plat
