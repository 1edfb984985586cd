// PAM pictures for the harness: one writer of P7 files (8-bit RGB, or
// RGB_ALPHA when the picture has transparency) and one reader of P7, P6
// and P5 files of 8-bit samples.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/PlatBitmap.h"

namespace probe {

// The bitmap's pixels as straight R,G,B,A bytes, row by row; Alpha says
// whether it has transparency (a 32-bit bitmap with alpha).
std::vector<uint8_t> BitmapToRGBA(const plat::TBitmap& Bitmap, bool& Alpha);
// A P7 file of Width x Height pixels given as R,G,B,A bytes: TUPLTYPE
// RGB_ALPHA with Alpha, else RGB with the alpha bytes left out.
std::string RGBAToPAM(int32_t Width, int32_t Height, bool Alpha, const std::vector<uint8_t>& RGBA);
std::string BitmapToPAM(const plat::TBitmap& Bitmap);

// Reads a P7 (any TUPLTYPE), P6 or P5 file of 8-bit samples with 1 to 4
// channels: with alpha (2 or 4 channels) into a 32-bit bitmap with straight
// alpha, RGB into 24 bits, grey into an 8-bit grey bitmap or, with
// GreyAsRGB, into 24 bits. False with a message when the bytes are not
// such a file.
bool PAMToBitmap(const std::string& Bytes, plat::TBitmap& Bitmap, std::string& Error, bool GreyAsRGB = false);

}  // namespace probe
