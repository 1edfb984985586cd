// The LZW filter stream (kind 3).
#pragma once

#include "FilterStream.h"

namespace toolkit {

class TznLZWStream : public TznFilterStream {
 public:
  // OwnsSource comes second here but last in TznFlateStream; swapped arguments would still
  // compile, as bool and int32_t convert to each other.
  TznLZWStream(TznStream* Source, bool OwnsSource, int32_t Predictor, int32_t Columns, int32_t Colors,
               int32_t BitsPerComponent, int32_t EarlyChange);
  uint8_t GetStreamKind() override { return kStreamLZW; }
};

}  // namespace toolkit
