// A window of a platform stream read through a 256-byte buffer. The
// platform stream is positioned before every block read, so several file
// windows can share one platform stream. The platform stream is not owned.
#pragma once

#include <array>

#include "BaseStream.h"

namespace toolkit {

class TznFileStream : public TznBaseStream {
 public:
  static constexpr int64_t kBufferSize = 256;

  TznFileStream(plat::TStream* Stream, int64_t Start, int64_t Length, bool Bounded);
  ~TznFileStream() override;

  int64_t Write(const void* Buffer, int64_t Count) override;
  int32_t PeekByte() override;
  int32_t ReadByte() override;
  int64_t GetPosition() override { return BufferBase + BufferIndex; }
  int64_t GetSize() override;
  void Reset() override;
  int64_t Seek(int64_t Offset, uint16_t Origin) override;
  int64_t WriteByte(uint8_t Value) override;
  plat::TStream* GetStream() override { return Stream; }
  void RestoreSource() override;
  uint8_t GetStreamKind() override { return kStreamBase; }
  TznBaseStream* CreateSubStream(int64_t Start_, int64_t Length_, bool Bounded_) override;
  int64_t GetStartOffset() override { return Start; }
  void MoveStart(int64_t Delta) override;

 private:
  bool Refill();
  void EmptyBuffer(int64_t At);

  plat::TStream* Stream;
  int64_t Start;
  int64_t Length;
  bool Bounded;
  std::array<uint8_t, kBufferSize> Buffer{};
  int64_t BufferIndex = 0;
  int64_t BufferCount = 0;
  int64_t BufferBase;
  int64_t NextRead;
};

}  // namespace toolkit
