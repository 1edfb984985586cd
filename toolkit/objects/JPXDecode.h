// The JPX filter's decoder: the toolkit does not decode JPX data, so
// byte reads give nothing; the data moves only through CopyEncoded.
#pragma once

#include "DecodeIntf.h"

namespace toolkit {

class TznJPXDecode : public TznDecode {
 public:
  explicit TznJPXDecode(TznStream* Source_) : Source(Source_) {}
  int32_t PeekByte() override { return -1; }
  int32_t ReadByte() override { return -1; }
  bool CopyEncoded(TznStream& Target, int64_t Count) override { return CopyEncodedFrom(Source, Target, Count); }

 private:
  TznStream* Source;
};

}  // namespace toolkit
