// RunLength decoding (ISO 32000-1 7.4.5), one run at a time.
#pragma once

#include <array>

#include "DecodeIntf.h"

namespace toolkit {

// Holds one expanded run at a time, so memory use does not grow with the data.
class TznRunLengthDecode : public TznDecode {
 public:
  explicit TznRunLengthDecode(TznStream* Source_) : Source(Source_) {}

  int32_t PeekByte() override;
  int32_t ReadByte() override;
  void Reset() override;
  bool CopyEncoded(TznStream& Target, int64_t Count) override { return CopyEncodedFrom(Source, Target, Count); }

 private:
  bool Refill();

  TznStream* Source;
  // Large enough for the longest run: 127 + 1 literals or 257 - 129 copies.
  std::array<uint8_t, 128> Run{};
  int32_t RunIndex = 0;
  int32_t RunEnd = 0;
  bool AtEnd = false;
};

}  // namespace toolkit
