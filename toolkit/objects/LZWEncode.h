// The LZW filter encodes nothing: the writer copies LZW data unchanged.
#pragma once

#include "EncodeIntf.h"

namespace toolkit {

class TznLZWEncode : public TznEncode {
 public:
  explicit TznLZWEncode(TznStream* Source_) : Source(Source_) {}
  int64_t Encode(TznStream&, int64_t) override { return 0; }

 private:
  [[maybe_unused]] TznStream* Source;
};

}  // namespace toolkit
