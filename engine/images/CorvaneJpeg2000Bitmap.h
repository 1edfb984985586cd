// JPEG 2000 pictures: a bitmap that loads JP2 files and raw code streams and
// saves its pixels as a JP2 file, through OpenJPEG 2.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/PlatBitmap.h"

namespace engine {

class EJpeg2000Error : public plat::EInvalidGraphic {
 public:
  using plat::EInvalidGraphic::EInvalidGraphic;
};

// The coding library seen through the calls the picture class is written
// against: decoding from memory with the count of bytes consumed, the codec
// chosen from the signature, plain access to the decoded components, and a
// channel code per component.
namespace j2k {

enum class TCodec { Unknown, JP2, CodeStream };

// JP2 signature box (00 00 00 0C 6A 50 20 20) or start of code stream and SIZ
// (FF 4F FF 51), from the first 8 bytes; Unknown for fewer.
TCodec CodecFromSignature(const uint8_t* Bytes, size_t Size);

enum class TColorSpace { Unspecified, sRGB, Gray, sYCC, CMYK, Other };

struct TComponent {
  int32_t dx = 1, dy = 1;  // subsampling
  int32_t w = 0, h = 0;    // samples per row and rows
  int32_t prec = 8;
  bool sgnd = false;
  bool alpha = false;
  // Which byte of a pixel the component fills, as the table of the picture
  // class reads it: 0 unknown (by position), 1 red, 2 green, 3 blue, 4 luma,
  // 5 Cb, 6 Cr, 7 the fourth byte.
  int32_t channel = 0;
  // w x h samples, the library's own buffer taken over (a picture of tens
  // of millions of samples is never copied); null once released.
  struct TFree {
    void operator()(int32_t* Samples) const;
  };
  std::unique_ptr<int32_t[], TFree> data;
};

struct TImage {
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  TColorSpace colorSpace = TColorSpace::Unspecified;
  std::vector<TComponent> comps;
};

// Decodes Bytes with the codec. Returns null when decoding failed (Error
// then says why) or when the header gives a size beyond the caps. Consumed
// is the number of bytes the decoder read. A picture wider or taller than a
// bitmap may be raises plat::EOutOfResources before it is decoded.
std::unique_ptr<TImage> Decode(const std::string& Bytes, TCodec Codec, size_t& Consumed, std::string& Error);

// The channel code of component Index of an image decoded by OpenJPEG 2,
// which gives a colour space and alpha flags but no channel codes: the
// colour components of sRGB (or unspecified) and sYCC images get their
// codes, a fourth component and any alpha component the fourth byte, all
// others 0.
int32_t ChannelCode(TColorSpace Space, int32_t ComponentCount, int32_t Index, bool Alpha);

}  // namespace j2k

class TJpeg2000Bitmap : public plat::TBitmap {
 public:
  bool Lossless = false;
  uint8_t Quality = 80;  // 0..100
  // Set before a load: a one-component picture keeps its sample values
  // (up to 255) instead of scaling them to 8 bits, as the palette indexes
  // of an Indexed image need (2-bit index 2 stays 2, not 170).
  bool KeepSampleValues = false;
  // Set by a load: the alpha component as an 8-bit grey plane (null when the
  // picture has none) and its index; whether the four bytes of a pixel are
  // CMYK (cyan in the fourth byte, then magenta, yellow, black).
  std::unique_ptr<plat::TBitmap> Alpha;
  int32_t AlphaComponent = -1;
  bool IsCMYK = false;

  // Replaces the pixels with the decoded picture. Raises EJpeg2000Error
  // "Unknown JPEG 2000 file type" (stream position unchanged) or "JPEG 2000
  // image decoding failed"; after a failure the picture is empty. On
  // success the stream is left just after the bytes the decoder used.
  void LoadFromStream(plat::TStream& Stream) override;
  // Writes the pixels as a JP2 file. Raises EJpeg2000Error "Failed to create
  // JPEG 2000 image struct for saving" or "JPEG 2000 image encoding failed".
  void SaveToStream(plat::TStream& Stream) override;
};

}  // namespace engine
