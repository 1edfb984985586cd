// The stream for a filter the toolkit does not know: it decodes nothing
// (PeekByte and ReadBytes give nothing), while ReadByte hands on the
// source's raw bytes for callers that copy a stream unchanged.
#pragma once

#include "FilterStream.h"

namespace toolkit {

class TznEOFStream : public TznFilterStream {
 public:
  // Owns Source only when asked: the filter manager asks, so that a chain
  // ending in an unknown filter still frees the data beneath it.
  explicit TznEOFStream(TznStream* Source, bool OwnsSource = false) : TznFilterStream(Source, OwnsSource) {}

  int64_t Write(const void*, int64_t) override { return 0; }
  int32_t PeekByte() override { return -1; }
  int32_t ReadByte() override { return Source ? Source->ReadByte() : -1; }
  void Reset() override {
    if (Source) Source->Reset();
  }
  int64_t ReadBytes(uint8_t*, int64_t) override { return 0; }
  int64_t WriteString(std::string_view) override { return 0; }
  int64_t Transfer(TznStream&, int64_t) override { return 0; }
  int32_t ReadRawByte() override { return -1; }
  uint8_t GetStreamKind() override { return kStreamEOF; }
  bool Authenticate(TznEncryptionSettings&, const std::string&) override { return false; }
};

}  // namespace toolkit
