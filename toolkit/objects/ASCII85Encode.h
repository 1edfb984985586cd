// ASCII85 encoding: "z" for a group of four zero bytes, five characters for
// any other group, the final partial group as its n + 1 characters, and the
// end marker "~>".
#pragma once

#include "EncodeIntf.h"

namespace toolkit {

class TznASCII85Encode : public TznEncode {
 public:
  explicit TznASCII85Encode(TznStream* Source_) : Source(Source_) {}
  // Encodes Count bytes from the start of Source.
  int64_t Encode(TznStream& Target, int64_t Count) override;

 private:
  TznStream* Source;
};

}  // namespace toolkit
