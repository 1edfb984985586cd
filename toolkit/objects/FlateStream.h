// The Flate filter stream (kind 7).
#pragma once

#include "FilterStream.h"

namespace toolkit {

class TznFlateDecode;

class TznFlateStream : public TznFilterStream {
 public:
  TznFlateStream(TznStream* Source, int32_t Predictor, int32_t Columns, int32_t Colors, int32_t BitsPerComponent,
                 bool OwnsSource);
  uint8_t GetStreamKind() override { return kStreamFlate; }
  // Points to the decoder this stream owns, so it must not be deleted or used after the stream is
  // destroyed.
  TznFlateDecode* GetFlateDecoder() const;
};

}  // namespace toolkit
