// PAM pictures for the harness: a bitmap written as P7 (8-bit RGB, or
// RGB_ALPHA when it has transparency), and P7/P6/P5 files of 8-bit samples
// read into a bitmap (grey into an 8-bit grey bitmap, RGB into 24 bits, RGB
// with alpha into 32 bits).
#pragma once

#include <string>

#include "platform/PlatBitmap.h"

namespace probe {

std::string BitmapToPAM(const plat::TBitmap& Bitmap);
// False with a message when the bytes are not such a file.
bool PAMToBitmap(const std::string& Bytes, plat::TBitmap& Bitmap, std::string& Error);

}  // namespace probe
