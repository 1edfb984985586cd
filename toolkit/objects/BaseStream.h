// A stream that sees a window of a platform stream.
#pragma once

#include "Stream.h"

namespace toolkit {

class TznBaseStream : public TznStream {
 public:
  TznStream* GetBaseStream() override { return this; }
  TznStream* GetRootStream() override { return this; }

  // A new window of the same class over the same platform stream, not
  // owning it; the caller owns the result.
  virtual TznBaseStream* CreateSubStream(int64_t Start, int64_t Length, bool Bounded) = 0;
  virtual int64_t GetStartOffset() = 0;
  virtual void MoveStart(int64_t Delta) = 0;
};

}  // namespace toolkit
