// The JPX filter stream (kind 9): carries its data through
// undecoded; it has no encoder.
#pragma once

#include "JPXDecode.h"
#include "FilterStream.h"

namespace toolkit {

class TznJPXStream : public TznFilterStream {
 public:
  TznJPXStream(TznStream* Source, bool OwnsSource)
      : TznFilterStream(Source, OwnsSource) {
    Decoder = std::make_unique<TznJPXDecode>(Source);
  }
  uint8_t GetStreamKind() override { return kStreamJPX; }
};

}  // namespace toolkit
