/*
 * Turns a rendered bitmap into a TIFF by way of an in-memory BMP that GDI+ converts into the
 * caller's stream. Both public functions share one helper and differ in its last flag, which adds
 * a darkening pass and picks the bilevel conversion.
 */
#include "engine/render/CorvaneTIFFPageOutput.h"

#include <cmath>

#include "engine/render/CorvaneGDIPlus.h"
#include "engine/render/CorvanePicasso.h"

namespace engine {

namespace {

bool SavePage(const plat::TBitmap& Bitmap, plat::TStream& Stream, double Dpi, const TGDIPlusSettings& Settings,
              bool G4) {
  plat::TBitmap work;
  work.Assign(Bitmap);
  if (G4 && Settings.Option5 > 0 && work.PixelFormat() == plat::pf24bit) {
    // Comparing the channel sum with three times the threshold tests the average without dividing:
    // at Option5 128 the limit is 384, so (100, 120, 160), sum 380, turns black, while a sum of
    // 384 stays as it is.
    const int limit = 3 * Settings.Option5;
    for (int32_t y = 0; y < work.Height(); ++y) {
      uint8_t* p = work.ScanLine(y);
      for (int32_t x = 0; x < work.Width(); ++x, p += 3)
        if (p[0] + p[1] + p[2] < limit) p[0] = p[1] = p[2] = 0;
    }
  }
  plat::TMemoryStream bmp;
  work.SaveToStream(bmp);
  if (Dpi > 0 && bmp.Size() >= 46) {
    // The BMP header holds pixels per metre, little-endian, at offsets 38 (horizontal) and 42
    // (vertical), hence the 46-byte minimum; 300 dpi gives 11811, stored as 23 2E 00 00 hex.
    const auto ppm = static_cast<uint32_t>(std::trunc(Dpi * 1000 / 25.4));
    for (size_t at : {size_t{38}, size_t{42}})
      for (int i = 0; i < 4; ++i) bmp.Memory()[at + i] = static_cast<char>(ppm >> (8 * i));
  }
  plat::TCanvas canvas(work);
  TPDFPicasso picasso;
  if (!picasso.StartGDIPlus(&canvas, Settings)) return false;
  if (G4) return picasso.ConvertToBilevelTIFF(bmp, Stream);
  plat::CLSID tiff{};
  if (!FindGDIPlusEncoder(u"image/tiff", tiff)) return false;
  return picasso.ConvertImageStream(bmp, Stream, tiff);
}

}  // namespace

bool SaveBitmapAsTIFF(const plat::TBitmap& Bitmap, plat::TStream& Stream, double Dpi,
                      const TGDIPlusSettings& Settings) {
  return SavePage(Bitmap, Stream, Dpi, Settings, false);
}

bool SaveBitmapAsG4TIFF(const plat::TBitmap& Bitmap, plat::TStream& Stream, double Dpi,
                        const TGDIPlusSettings& Settings) {
  return SavePage(Bitmap, Stream, Dpi, Settings, true);
}

}  // namespace engine
