// The JPEG picture: holds one JPEG file in memory, decodes it to a bitmap on
// demand and encodes a bitmap on demand, through the IJG 6b interface.
// Four-component (CMYK, or YCCK delivered as CMYK) files are turned into RGB
// through a replaceable colour converter.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/images/CorvaneCMYK.h"
#include "platform/PlatBitmap.h"
#include "platform/PlatGraphics.h"
#include "platform/PlatStreams.h"

namespace engine {

// The JPEG bytes and their header facts, shared between pictures by Assign.
struct TJPEGData {
  std::string Bytes;
  int32_t Width = 0;
  int32_t Height = 0;
  bool Grayscale = false;
};

enum TJPEGPixelFormat { jf24Bit, jf8Bit };

class TPDFJPEGImage : public plat::TGraphic {
 public:
  TPDFJPEGImage();
  ~TPDFJPEGImage() override;

  // Decoded output format. The screen is 24 bits deep, so 24-bit unless a
  // caller asks for 8 (colour pictures are then quantized to 236 colours;
  // grey ones keep all 256 levels).
  TJPEGPixelFormat PixelFormat = jf24Bit;
  uint8_t Quality = 90;     // 1..100
  int32_t Resolution = 96;  // dots per inch written into the JFIF header
  // Four-component samples are taken as stored (default: complemented, as
  // Adobe files store them).
  bool Inverted = false;
  // Decodes at 1 / ScaleDenom of the picture's size (1, 2, 4 or 8; other
  // values decode at full size): a large picture shown small costs the
  // pixels it is shown at.
  int32_t ScaleDenom = 1;
  // The colour transform of three- and four-component data that the file's
  // Adobe marker would otherwise set: 0 takes the samples as stored (RGB,
  // CMYK), 1 as YCbCr (YCCK); -1 leaves it to the file's markers. An Adobe
  // marker in the file wins over it.
  int32_t ColorTransform = -1;

  // A caller's converter, not owned; null is ignored.
  void SetColorManager(TCMYKConverter* Manager);
  TCMYKConverter* ColorManager() const { return colorManager_; }

  void LoadFromStream(plat::TStream& Stream) override;
  // Reads Size bytes from Stream.
  void ReadStream(int64_t Size, plat::TStream& Stream);
  // Encodes first when there are no JPEG bytes yet.
  void SaveToStream(plat::TStream& Stream) override;
  // A 32-bit byte count, then the bytes.
  void ReadData(plat::TStream& Stream);
  void WriteData(plat::TStream& Stream);

  void AssignBitmap(const plat::TBitmap& Bitmap) { Assign(Bitmap); }
  // Another JPEG picture: shares its bytes and copies its bitmap. A bitmap:
  // taken as the picture to encode on the next save.
  void Assign(const plat::TGraphic& Source) override;
  void AssignTo(plat::TBitmap& Dest) const override;
  bool Equals(const plat::TGraphic& Other) const;

  // The decoded picture, decoding first when needed. After a failed decode
  // it is empty or partial and LastError says why.
  plat::TBitmap& GetBitmap();
  // Decodes again with Inverted set (when it was off).
  void DecodeInverted();
  // The decoded picture as a BMP file.
  void SaveAsBMP(plat::TStream& Stream);

  bool GetEmpty() const override;
  int32_t GetWidth() const override;
  int32_t GetHeight() const override;
  void SetWidth(int32_t) override {}
  void SetHeight(int32_t) override {}

  const TJPEGData& ImageData() const { return *data_; }
  // The message of the library's last fatal error (empty when none), and
  // the count of its warnings (corrupt data it decoded through) in the last
  // decode or encode.
  const std::string& LastError() const { return lastError_; }
  int32_t WarningCount() const { return warnings_; }

 private:
  friend struct JPEGCodec;
  void ReadHeader();
  void Decode();
  void Compress();
  void ConvertCMYK(plat::TBitmap& Bitmap);

  std::shared_ptr<TJPEGData> data_;
  std::unique_ptr<plat::TBitmap> bitmap_;
  TCMYKConverter ownManager_;
  TCMYKConverter* colorManager_ = &ownManager_;
  std::string lastError_;
  int32_t warnings_ = 0;
};

}  // namespace engine
