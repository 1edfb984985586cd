// ASCII85 decoding (ISO 32000-1 7.4.3), one group of five characters at a
// time.
#pragma once

#include <array>

#include "DecodeIntf.h"

namespace toolkit {

class TznASCII85Decode : public TznDecode {
 public:
  explicit TznASCII85Decode(TznStream* Source_) : Source(Source_) {}

  int32_t PeekByte() override;
  int32_t ReadByte() override;
  // Position in the encoded source, already past the whole group whose bytes are being served.
  int64_t GetPosition() override { return Source ? Source->GetPosition() : -1; }
  void Reset() override;
  bool CopyEncoded(TznStream& Target, int64_t Count) override { return CopyEncodedFrom(Source, Target, Count); }

 private:
  int32_t NextChar();
  void ReadGroup();

  // Not released here; it must outlive the decoder.
  TznStream* Source;
  std::array<int32_t, 5> Digits{};
  std::array<int32_t, 4> Bytes{};
  // Bytes[Index] up to Bytes[Count - 1] are still unread; equal values call for a new group.
  int32_t Index = 0;
  int32_t Count = 0;
  bool AtEnd = false;
};

}  // namespace toolkit
