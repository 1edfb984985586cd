// A window of a platform stream read through a buffer. The platform stream
// is positioned before every block read, so several file windows can share
// one platform stream. The platform stream is not owned. Blocks start at
// 256 bytes and double while reading goes on without a seek, up to 64 KiB:
// a small object costs a small read, a long token or stream a read per
// 64 KiB.
#pragma once

#include <vector>

#include "BaseStream.h"

namespace toolkit {

class TznFileStream : public TznBaseStream {
 public:
  static constexpr int64_t kBufferSize = 256;
  static constexpr int64_t kMaxBufferSize = 64 * 1024;

  TznFileStream(plat::TStream* Stream, int64_t Start, int64_t Length, bool Bounded);
  ~TznFileStream() override;

  int64_t Write(const void* Buffer, int64_t Count) override;
  int32_t PeekByte() override;
  int32_t ReadByte() override;
  // The bytes of ReadByte, a block at a time.
  int64_t ReadBytes(uint8_t* Buffer, int64_t Count) override;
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
  std::vector<uint8_t> Buffer = std::vector<uint8_t>(kBufferSize);
  // Bytes the next block read asks for.
  int64_t Block = kBufferSize;
  int64_t BufferIndex = 0;
  int64_t BufferCount = 0;
  int64_t BufferBase;
  int64_t NextRead;
};

}  // namespace toolkit
