// The RunLength filter stream (kind 4).
#pragma once

#include "FilterStream.h"

namespace toolkit {

class TznRunLengthStream : public TznFilterStream {
 public:
  TznRunLengthStream(TznStream* Source, bool OwnsSource);
  uint8_t GetStreamKind() override { return kStreamRunLength; }
};

}  // namespace toolkit
