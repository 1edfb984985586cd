// ASCIIHex decoding (ISO 32000-1 7.4.2). The decoder holds a reference to
// its source and lets go of it when freed (the filter stream does not).
#pragma once

#include "DecodeIntf.h"

namespace toolkit {

class TznASCIIHexDecode : public TznDecode {
 public:
  explicit TznASCIIHexDecode(TznStream* Source);
  ~TznASCIIHexDecode() override;

  int32_t PeekByte() override;
  int32_t ReadByte() override;
  void Reset() override;
  bool CopyEncoded(TznStream& Target, int64_t Count) override { return CopyEncodedFrom(Source, Target, Count); }

 private:
  int32_t NextChar();

  TznStream* Source;
  int32_t Cached = -1;
  bool AtEnd = false;
};

}  // namespace toolkit
