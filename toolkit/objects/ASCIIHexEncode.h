// ASCIIHex encoding: two upper-case digits per byte, a CR before every
// 65th, 129th, ... byte, and ">" at the end.
#pragma once

#include "EncodeIntf.h"

namespace toolkit {

class TznASCIIHexEncode : public TznEncode {
 public:
  explicit TznASCIIHexEncode(TznStream* Source_) : Source(Source_) {}
  // Count bytes of Source (all of them when Count is 0).
  int64_t Encode(TznStream& Target, int64_t Count) override;

 private:
  TznStream* Source;
};

}  // namespace toolkit
