// A rendered page bitmap as a TIFF page: the bitmap is saved as BMP (with
// the resolution in its header) and converted by a canvas started in the
// vector graphics mode, colour pages with the "image/tiff" encoder, bilevel
// pages as CCITT Group 4 at one bit a pixel.
#pragma once

#include "engine/core/CorvaneGDIPlusSettings.h"
#include "platform/PlatBitmap.h"
#include "platform/PlatStreams.h"

namespace engine {

// Dpi greater than 0 is written into the BMP header (pixels per metre,
// truncated) before the conversion. False, with nothing written, when the
// vector graphics mode cannot start or has no TIFF encoder. Stream errors
// raise.
bool SaveBitmapAsTIFF(const plat::TBitmap& Bitmap, plat::TStream& Stream, double Dpi,
                      const TGDIPlusSettings& Settings = {});
// As SaveBitmapAsTIFF, bilevel: first every pixel of a 24-bit bitmap whose
// blue + green + red is below 3 x Settings.Option5 is set to black (no
// change for 0).
bool SaveBitmapAsG4TIFF(const plat::TBitmap& Bitmap, plat::TStream& Stream, double Dpi,
                        const TGDIPlusSettings& Settings = {});

}  // namespace engine
