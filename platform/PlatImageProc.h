// Picture processing without a window: load a picture file into a bitmap,
// grey conversion, bicubic resampling, cropping, canvas resizing, the
// dominant colour, luminance-keyed transparency and PNG output. Pictures are
// 24-bit bitmaps; transparency gives a 32-bit bitmap with straight alpha.
#pragma once

#include <cstdint>
#include <string>

#include "platform/PlatBitmap.h"

namespace plat::imageproc {

// Reads a PNG, JPEG, BMP or TIFF file (first frame) as a 24-bit bitmap
// (alpha dropped). Raises EInvalidGraphic when the file cannot be read or
// decoded.
void LoadPictureFile(const std::u16string& FileName, TBitmap& Out);
// The same from bytes.
void DecodePicture(const std::string& Bytes, TBitmap& Out);
// Reads a picture file as a 32-bit bitmap with straight alpha (opaque
// pictures get alpha 255). Raises EInvalidGraphic as LoadPictureFile.
void LoadPictureFileWithAlpha(const std::u16string& FileName, TBitmap& Out);

// Every pixel becomes its luminance (0.299 R + 0.587 G + 0.114 B, rounded)
// in all three channels.
void ConvertToGray(TBitmap& Bitmap);

// Bicubic resampling (Catmull-Rom kernel, widened when shrinking so every
// source pixel contributes) to Width x Height; sizes below 1 count as 1.
void ResampleBicubic(const TBitmap& Source, int32_t Width, int32_t Height, TBitmap& Out);

// Keeps the pixels from (X1, Y1) to (X2, Y2), both corners included,
// clipped to the bitmap; an empty intersection leaves an empty bitmap.
void Crop(TBitmap& Bitmap, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);

// Resizes the canvas (not the content) to Width x Height with the content
// centred; new area is Background. Content outside the new size is cut.
void CanvasResize(TBitmap& Bitmap, int32_t Width, int32_t Height, TColor Background);

// The most frequent colour of a histogram of 5 bits per channel, given as
// the mean colour of that bucket's pixels. With a limit, only pixels whose
// three components are each at most the limit's are counted; no counted
// pixel gives the limit itself. Ties go to the lowest bucket.
TColor DominantColor(const TBitmap& Bitmap);
TColor DominantColor(const TBitmap& Bitmap, TColor Limit);

// (30 R + 60 G + 10 B) / 100, integer division.
int32_t Luminance(TColor Color);

// A 32-bit bitmap with straight alpha from a 24-bit one: luminance at least
// LightLimit is transparent, at most InkLimit opaque, in between
// 255 - (luminance - InkLimit), kept within 0..255.
void SetTransparentColors(const TBitmap& Source, int32_t LightLimit, int32_t InkLimit, TBitmap& Out);

// Writes the bitmap as an 8-bit-per-sample PNG (RGB, or RGBA when WithAlpha
// and the bitmap is 32-bit) through a temporary file moved over the target.
// Raises EInvalidGraphic when encoding fails, EFCreateError when the file
// cannot be written.
void SavePNG(const TBitmap& Bitmap, const std::u16string& FileName, bool WithAlpha);

}  // namespace plat::imageproc
