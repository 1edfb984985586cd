// One entry of the cross-reference table. Offsets are 64-bit so that files
// over 2 GiB work.
#pragma once

#include <cstdint>

#include "znObject.h"

namespace toolkit {

class TznPDXRefEntry : public TznObject {
 public:
  enum : uint8_t { kFree = 0, kInUse = 1, kCompressed = 2 };

  // Offset of the object's first line; for a compressed entry the number of
  // the object stream that holds it.
  int64_t GetOffset() const { return Offset; }
  void SetOffset(int64_t Value) { Offset = Value; }
  // Generation; for a compressed entry the index inside the object stream.
  int32_t GetGenNum() const { return GenNum; }
  void SetGenNum(int32_t Value) { GenNum = Value; }
  uint8_t GetKind() const { return Kind; }
  void SetKind(uint8_t Value) { Kind = Value; }

 private:
  int64_t Offset = -1;
  int32_t GenNum = -1;
  uint8_t Kind = kFree;
};

}  // namespace toolkit
