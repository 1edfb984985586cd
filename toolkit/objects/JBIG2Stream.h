// The JBIG2 filter stream (kind 8): carries its data through
// undecoded; it has no encoder.
#pragma once

#include "JBIG2Decode.h"
#include "FilterStream.h"

namespace toolkit {

class TznJBIG2Stream : public TznFilterStream {
 public:
  TznJBIG2Stream(TznStream* Source, bool OwnsSource)
      : TznFilterStream(Source, OwnsSource) {
    Decoder = std::make_unique<TznJBIG2Decode>(Source);
  }
  uint8_t GetStreamKind() override { return kStreamJBIG2; }
};

}  // namespace toolkit
