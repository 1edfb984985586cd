// The ASCII85 filter stream (kind 2).
#pragma once

#include "FilterStream.h"

namespace toolkit {

class TznASCII85Stream : public TznFilterStream {
 public:
  TznASCII85Stream(TznStream* Source, bool OwnsSource);
  uint8_t GetStreamKind() override { return kStreamASCII85; }
};

}  // namespace toolkit
