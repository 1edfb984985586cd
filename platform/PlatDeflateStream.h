// A write-only stream that deflates what is written into memory as it
// comes, so that a large output kept deflated never stands whole in
// memory; the result becomes the packed bytes of a memory stream.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/PlatStreams.h"

namespace plat {

class TDeflateStream : public TStream {
 public:
  TDeflateStream();
  ~TDeflateStream() override;

  // Nothing is read back.
  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  // Only the position itself (the count of bytes written) is known: any
  // other place raises EStreamError.
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t Size() override { return size_; }
  // Raises EStreamError: what is deflated stays.
  void SetSize(int64_t NewSize) override;

  // Ends the deflating and hands the bytes to Target as its packed bytes
  // (Target rewinds); false, Target untouched, when deflating failed or
  // more than 4 GB were written.
  bool Finish(TMemoryStream& Target);

 private:
  struct TState;
  std::unique_ptr<TState> state_;
  int64_t size_ = 0;
};

}  // namespace plat
