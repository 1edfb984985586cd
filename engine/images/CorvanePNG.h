// PNG files: a reader that turns a PNG into the pieces of a PDF image
// (the file's own compressed rows, or colour and alpha samples split apart
// and compressed again) and a writer for 24-bit bitmaps with optional alpha.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/PlatBitmap.h"
#include "platform/PlatStreams.h"

namespace engine {

class TPNGReader {
 public:
  TPNGReader();
  virtual ~TPNGReader() = default;

  int32_t Width = 0;
  int32_t Height = 0;
  int32_t BitDepth = 0;
  int32_t ColorBits = 0;  // bits per sample of ColorData
  int32_t AlphaBits = 0;  // bits per sample of AlphaData
  uint8_t ColorType = 0;
  uint8_t CompressionMethod = 0;
  uint8_t FilterMethod = 0;
  uint8_t InterlaceMethod = 0;
  int32_t PaletteCount = 0;
  std::string Palette;       // PLTE data
  std::string Transparency;  // tRNS data
  // All IDAT data joined; after decoding, the inflated bytes.
  std::string ImageData;
  // Colour samples, zlib-compressed (or the IDAT data itself when PassThrough).
  std::string ColorData;
  // Alpha samples, zlib-compressed; empty without an alpha channel.
  std::string AlphaData;
  int32_t DpiX = 96;
  int32_t DpiY = 96;
  // ColorData is the file's IDAT data: FlateDecode with PNG predictors,
  // Colors 1 or 3, BitsPerComponent = BitDepth, Columns = Width.
  bool PassThrough = false;

  // Options, set before LoadFromStream.
  bool Reduce16BitColor = false;
  bool Reduce16BitAlpha = false;
  // Reads chunks and notes positions only: no IDAT data kept, nothing decoded.
  bool ScanOnly = false;
  // A palette, grey or RGB picture with a tRNS chunk gets AlphaData too: 8
  // bits per pixel, from the palette's alpha entries or 0 where a pixel
  // holds the transparent colour. Such pictures are always decoded.
  bool TransparencyAsAlpha = false;

  int32_t PalettePosition = 0;      // stream position of the PLTE data
  int32_t TransparencyPosition = 0; // stream position of the tRNS chunk (its length field)
  int32_t FirstIDATPosition = 0;    // stream position of the first IDAT chunk; 0 until seen

  // A chunk whose CRC did not match was met. Reading stopped there; what came
  // before it is decoded.
  bool CRCError = false;
  // The header gives a size beyond the caps (ImageLimits.h) or a colour
  // type, bit depth or interlace method that PNG does not define; nothing
  // was decoded.
  bool HeaderRejected = false;

  // Reads the PNG at the stream's position and decodes it unless ScanOnly is
  // set or it is unusable. Never raises for bad data: an unusable file leaves
  // ColorData empty.
  void LoadFromStream(plat::TStream& Stream);
  // "/DeviceRGB " + (PaletteCount - 1) + "<" + palette in upper-case hex + ">".
  void GetIndexedColorSpace(std::string& Out) const;

 private:
  void Decode();
  // The inflated data the header asks for stays within the decode caps.
  bool SizeAllowed() const;
  // TransparencyAsAlpha is set and the tRNS chunk makes some pixel value
  // transparent.
  bool KeyedTransparency() const;
};

class TPNGWriter {
 public:
  // Takes a 24-bit copy of Bitmap; no alpha, no profile, no resolution.
  explicit TPNGWriter(const plat::TBitmap& Bitmap);

  // Dots per inch written as pHYs; 0 (the default) writes no pHYs chunk.
  int32_t Resolution = 0;
  std::unique_ptr<plat::TBitmap> Bitmap;
  bool HasAlpha = false;
  std::vector<std::vector<uint8_t>> AlphaRows;
  // Writes a tRNS colour key when set.
  bool TransparentOn = false;
  plat::TColor TransparentColor = 0;
  // zlib's level for the pixel data (-1 its default); a picture handed
  // straight to a decoder is better written fast than small.
  int32_t CompressionLevel = -1;
  // zlib-compressed ICC profile; empty writes no iCCP chunk.
  std::string ICCProfile;

  void SetResolution(int32_t Dpi) { Resolution = Dpi; }
  // Alpha from the blue component of each pixel of Alpha (inverted when
  // Invert); Alpha may have another size than the bitmap. Null does nothing.
  void SetAlpha(const plat::TBitmap* Alpha, bool Invert);
  void SetICCProfile(const std::string& Profile);
  void SaveToStream(plat::TStream& Stream);
};

// PNG's CRC-32 of a byte run (ISO 3309, as the PNG format uses it).
uint32_t PNGCrc32(const void* Data, size_t Size, uint32_t Crc = 0);

}  // namespace engine
