// A window of a platform stream read byte by byte at the platform stream's
// own position; used where one window reads at a time.
#pragma once

#include "BaseStream.h"

namespace toolkit {

class TznMemoryStream : public TznBaseStream {
 public:
  // Bounded windows end at Start + Length. With OwnsStream the platform
  // stream is freed with this object.
  TznMemoryStream(plat::TStream* Stream, int64_t Start, int64_t Length, bool Bounded, bool OwnsStream);
  ~TznMemoryStream() override;

  int64_t Write(const void* Buffer, int64_t Count) override;
  int32_t PeekByte() override;
  int32_t ReadByte() override;
  // The bytes of ReadByte, read from the platform stream at once.
  int64_t ReadBytes(uint8_t* Buffer, int64_t Count) override;
  int64_t GetPosition() override;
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
  bool AtWindowEnd();

  plat::TStream* Stream;
  int64_t Start;
  int64_t Length;
  bool Bounded;
  bool Rewound = false;
  bool OwnsStream;
};

}  // namespace toolkit
