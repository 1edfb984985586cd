// A counted window on a parent stream from the parent's current position,
// used to hand the parser one part of an object stream at a time.
#pragma once

#include "BaseStream.h"

namespace toolkit {

class TznEmbededStream : public TznBaseStream {
 public:
  // Parent is not owned.
  TznEmbededStream(TznStream* Parent_, int64_t Count, bool Bounded_)
      : Parent(Parent_), Remaining(Count), Bounded(Bounded_) {}

  int64_t Write(const void*, int64_t) override { return 0; }
  int32_t PeekByte() override { return Bounded && Remaining <= 0 ? -1 : Parent->PeekByte(); }
  int32_t ReadByte() override {
    if (Bounded && Remaining <= 0) return -1;
    --Remaining;
    return Parent->ReadByte();
  }
  int64_t GetPosition() override { return Parent->GetPosition(); }
  int64_t GetSize() override { return Remaining; }
  void Reset() override {}
  int64_t Seek(int64_t, uint16_t) override { return 0; }
  int64_t ReadBytes(uint8_t*, int64_t) override { return 0; }
  uint8_t GetStreamKind() override { return kStreamEOF; }
  TznBaseStream* CreateSubStream(int64_t, int64_t, bool) override { return nullptr; }
  int64_t GetStartOffset() override { return 0; }
  void MoveStart(int64_t) override {}

  // Reads what is left of a bounded window.
  void Drain() {
    while (Bounded && Remaining > 0 && ReadByte() >= 0) {
    }
  }

 private:
  TznStream* Parent;
  int64_t Remaining;
  bool Bounded;
};

}  // namespace toolkit
