// The DCT filter stream (kind 6): carries its data through
// undecoded; it has no encoder.
#pragma once

#include "DCTDecode.h"
#include "FilterStream.h"

namespace toolkit {

class TznDCTStream : public TznFilterStream {
 public:
  TznDCTStream(TznStream* Source, bool OwnsSource, int32_t ColorTransform_)
      : TznFilterStream(Source, OwnsSource), ColorTransform(ColorTransform_) {
    Decoder = std::make_unique<TznDCTDecode>(Source);
  }
  uint8_t GetStreamKind() override { return kStreamDCT; }

  // Read from the parameters and kept; nothing uses it.
  int32_t GetColorTransform() const { return ColorTransform; }

 private:
  int32_t ColorTransform;
};

}  // namespace toolkit
