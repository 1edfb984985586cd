// The CCITT fax filter stream (kind 5).
#pragma once

#include "FilterStream.h"

namespace toolkit {

class TznCCITTStream : public TznFilterStream {
 public:
  TznCCITTStream(TznStream* Source, int32_t K, bool EndOfLine, bool EncodedByteAlign, int32_t Columns, int32_t Rows,
                 bool EndOfBlock, bool BlackIs1, bool OwnsSource);
  uint8_t GetStreamKind() override { return kStreamCCITT; }
};

}  // namespace toolkit
