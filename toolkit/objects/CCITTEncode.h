// The CCITT filter encodes nothing: the writer copies fax data unchanged.
#pragma once

#include "EncodeIntf.h"

namespace toolkit {

class TznCCITTEncode : public TznEncode {
 public:
  explicit TznCCITTEncode(TznStream*) {}
  int64_t Encode(TznStream&, int64_t) override { return 0; }
};

}  // namespace toolkit
