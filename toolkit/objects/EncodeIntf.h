// The encoder interface of filter streams.
#pragma once

#include <cstdint>
#include <string_view>

#include "Stream.h"

namespace toolkit {

class TznEncodeBase : public TznObject {
 public:
  // Reads the encoder's source and writes the encoded bytes to Target.
  virtual int64_t Encode(TznStream& Target, int64_t Count) = 0;
  virtual int64_t WriteString(std::string_view, int64_t) { return 0; }
};

class TznEncode : public TznEncodeBase {
 public:
  int64_t Encode(TznStream&, int64_t) override { return 0; }
};

}  // namespace toolkit
