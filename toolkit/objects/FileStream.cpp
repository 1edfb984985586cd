/*
 * Reads a stretch of a shared platform stream through a private buffer. Byte and block reads take
 * from the buffer and call Refill once it is spent; Refill seeks the platform stream first, so
 * that stream may be moved elsewhere between reads. Seek, Reset and MoveStart drop the buffer and
 * begin again with small blocks. Positions are offsets in the platform stream, not in the window.
 */
#include "FileStream.h"

#include <algorithm>
#include <cstring>

#include "platform/PlatStreams.h"

namespace toolkit {

TznFileStream::TznFileStream(plat::TStream* Stream_, int64_t Start_, int64_t Length_, bool Bounded_)
    : Stream(Stream_), Start(Start_), Length(Length_), Bounded(Bounded_), BufferBase(Start_), NextRead(Start_) {
  if (Stream) Stream->Seek(Start, plat::soBeginning);
}

TznFileStream::~TznFileStream() {
  try {
    RestoreSource();
  } catch (...) {
  }
}

void TznFileStream::EmptyBuffer(int64_t At) {
  BufferIndex = 0;
  BufferCount = 0;
  BufferBase = At;
  NextRead = At;
  Block = kBufferSize;
}

bool TznFileStream::Refill() {
  const int64_t end = Start + Length;
  if (Bounded && (NextRead >= end || BufferBase + BufferIndex >= end)) return false;
  // The first read after EmptyBuffer finds BufferCount 0 and keeps 256; the following ones ask for
  // 512, 1024 and so on.
  if (BufferCount > 0 && Block < kMaxBufferSize) {
    Block *= 2;
    if (static_cast<int64_t>(Buffer.size()) < Block) Buffer.resize(static_cast<size_t>(Block));
  }
  int64_t block = Block;
  // With Start 1000 and Length 300 the first read takes 256 bytes at 1000 and the second is cut
  // from 512 to 44.
  if (Bounded && NextRead + block > end) block = end - NextRead;
  Stream->Seek(NextRead, plat::soBeginning);
  const int64_t d = Stream->Read(Buffer.data(), block);
  // The old buffer is spent here, so the base moves up to where this block was read, even if the
  // read gave nothing.
  BufferBase += BufferIndex;
  NextRead += d > 0 ? d : 0;
  BufferIndex = 0;
  BufferCount = d > 0 ? d : 0;
  return BufferCount > 0;
}

int64_t TznFileStream::Write(const void* Buf, int64_t Count) { return Stream->Write(Buf, Count); }

int32_t TznFileStream::PeekByte() {
  if (BufferIndex >= BufferCount && !Refill()) return -1;
  return Buffer[static_cast<size_t>(BufferIndex)];
}

int32_t TznFileStream::ReadByte() {
  if (BufferIndex >= BufferCount && !Refill()) return -1;
  return Buffer[static_cast<size_t>(BufferIndex++)];
}

int64_t TznFileStream::ReadBytes(uint8_t* Out, int64_t Count) {
  int64_t n = 0;
  while (n < Count) {
    if (BufferIndex >= BufferCount && !Refill()) break;
    const int64_t take = std::min(Count - n, BufferCount - BufferIndex);
    std::memcpy(Out + n, Buffer.data() + BufferIndex, static_cast<size_t>(take));
    BufferIndex += take;
    n += take;
  }
  return n;
}

int64_t TznFileStream::GetSize() { return Stream->Size(); }

void TznFileStream::Reset() {
  Stream->Seek(Start, plat::soBeginning);
  EmptyBuffer(Start);
}

int64_t TznFileStream::Seek(int64_t Offset, uint16_t Origin) {
  const int64_t at = Stream->Seek(Offset, static_cast<plat::TSeekOrigin>(Origin));
  EmptyBuffer(at);
  return at;
}

int64_t TznFileStream::WriteByte(uint8_t Value) { return Stream->Write(&Value, 1); }

void TznFileStream::RestoreSource() {
  if (Stream) Stream->Seek(Start, plat::soBeginning);
}

TznBaseStream* TznFileStream::CreateSubStream(int64_t Start_, int64_t Length_, bool Bounded_) {
  return new TznFileStream(Stream, Start_, Length_, Bounded_);
}

void TznFileStream::MoveStart(int64_t Delta) {
  // Length is unchanged, so a bounded window's end shifts by Delta too.
  Start += Delta;
  EmptyBuffer(Start);
}

}  // namespace toolkit
