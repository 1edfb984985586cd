// The decoder and encoder interfaces of filter streams.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Stream.h"

namespace toolkit {

struct TznEncryptionSettings;

class TznDecodeBase : public TznObject {
 public:
  virtual int32_t PeekByte() = 0;
  virtual int32_t ReadByte() = 0;
  virtual int64_t GetPosition() = 0;
  virtual int32_t ReadRawByte() = 0;
  virtual void Reset() = 0;
  virtual bool CopyEncoded(TznStream& Target, int64_t Count) = 0;
};

class TznDecode : public TznDecodeBase {
 public:
  int32_t PeekByte() override { return 0; }
  int32_t ReadByte() override { return 0; }
  int64_t GetPosition() override { return -1; }
  int32_t ReadRawByte() override { return -1; }
  void Reset() override {}
  bool CopyEncoded(TznStream&, int64_t) override { return false; }
  virtual bool Authenticate(TznEncryptionSettings&, const std::string&) { return false; }

 protected:
  // What every decoder's CopyEncoded does: the still-encoded bytes of Source
  // go to Target unchanged, and decoding starts afresh. Raises
  // ExInvalidStream without a Source.
  bool CopyEncodedFrom(TznStream* Source, TznStream& Target, int64_t Count);
};

}  // namespace toolkit
