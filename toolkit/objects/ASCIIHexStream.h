// The ASCIIHex filter stream (kind 1). Built without OwnsSource: its decoder
// holds the source instead.
#pragma once

#include "FilterStream.h"

namespace toolkit {

class TznASCIIHexStream : public TznFilterStream {
 public:
  explicit TznASCIIHexStream(TznStream* Source);
  uint8_t GetStreamKind() override { return kStreamASCIIHex; }
};

}  // namespace toolkit
