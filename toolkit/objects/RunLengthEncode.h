// RunLength encoding: repeat runs of 2 to 128 equal bytes, literal runs of
// up to 128 bytes, and the end-of-data byte 128.
#pragma once

#include "EncodeIntf.h"

namespace toolkit {

class TznRunLengthEncode : public TznEncode {
 public:
  explicit TznRunLengthEncode(TznStream* Source_) : Source(Source_) {}
  // Encodes Count bytes of Source (all of them when Count is 0) with one
  // Write to Target, whose result is returned.
  int64_t Encode(TznStream& Target, int64_t Count) override;

 private:
  TznStream* Source;
};

}  // namespace toolkit
