// Picture decoding and encoding behind the vector graphics interface: one
// frame of a PNG, JPEG, BMP or TIFF file into a bitmap, and a bitmap into
// BMP, PNG or TIFF bytes. Internal to the platform layer.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/PlatBitmap.h"

namespace plat::gdipcodec {

enum class TFormat { Unknown, BMP, PNG, JPEG, TIFF, GIF };

// Largest picture decoded, in pixels: a 24-bit A0 page at 300 dpi fits.
constexpr int64_t kMaxPixels = int64_t{1} << 28;

TFormat Sniff(std::string_view Data);

struct TDecoded {
  TBitmap Bitmap;  // 1, 8, 24 or 32 bits; 32 bits carry straight alpha
  bool HasAlpha = false;
  double DpiX = 0, DpiY = 0;
  int32_t FrameCount = 1;
};

// Decodes frame Frame (0-based) of the picture. UseICM converts through an
// embedded colour profile (JPEG) to sRGB. False when the data does not decode.
bool Decode(std::string_view Data, TFormat Format, int32_t Frame, bool UseICM, TDecoded& Out);

// PNG bytes of a 24- or 32-bit bitmap (32 bits with straight alpha when
// HasAlpha); other formats are converted first.
bool EncodePNG(const TBitmap& Bitmap, bool HasAlpha, double DpiX, double DpiY, std::string& Out);

// PNG bytes of a picture handed over a row at a time: Row(Y, Pixels) fills
// row Y (top first) as Width pixels of B,G,R (and straight A when Alpha)
// bytes. Compressed in one pass, no picture-sized buffer besides the PNG.
// Quick trades a few per cent of size for a fraction of the time (one row
// filter, a lower deflate level): for pictures inside a larger file.
// Append adds the PNG after what Out holds (a failure leaves Out as it
// was); otherwise Out holds the PNG alone.
bool EncodePNGRows(int32_t Width, int32_t Height, bool Alpha,
                   const std::function<void(int32_t Y, uint8_t* Pixels)>& Row, std::string& Out,
                   bool Quick = false, bool Append = false);

}  // namespace plat::gdipcodec
