/*
 * Reads a window of a platform stream with no buffer or position of its own. Reads start where the
 * platform stream stands, so moving that stream from elsewhere moves this window too. The end of a
 * bounded window is checked against that position before reading, and Reset brings it back to
 * Start.
 */
#include "MemoryStream.h"

#include <algorithm>

#include "platform/PlatStreams.h"

namespace toolkit {

TznMemoryStream::TznMemoryStream(plat::TStream* Stream_, int64_t Start_, int64_t Length_, bool Bounded_,
                                 bool OwnsStream_)
    : Stream(Stream_), Start(Start_), Length(Length_), Bounded(Bounded_), OwnsStream(OwnsStream_) {
  if (Stream) Stream->Seek(Start, plat::soBeginning);
}

TznMemoryStream::~TznMemoryStream() {
  try {
    RestoreSource();
  } catch (...) {
    // A platform stream that refuses the seek is being let go anyway.
  }
  // Deleting comes last because RestoreSource still seeks on the stream.
  if (OwnsStream) delete Stream;
}

bool TznMemoryStream::AtWindowEnd() { return Bounded && Stream->Position() >= Start + Length; }

int64_t TznMemoryStream::Write(const void* Buffer, int64_t Count) { return Stream->Write(Buffer, Count); }

int32_t TznMemoryStream::PeekByte() {
  if (AtWindowEnd()) return -1;
  uint8_t b = 0;
  if (Stream->Read(&b, 1) != 1) return -1;
  Stream->Seek(-1, plat::soCurrent);
  return b;
}

int32_t TznMemoryStream::ReadByte() {
  if (AtWindowEnd()) return -1;
  uint8_t b = 0;
  if (Stream->Read(&b, 1) != 1) return -1;
  return b;
}

int64_t TznMemoryStream::ReadBytes(uint8_t* Out, int64_t Count) {
  if (Count <= 0) return 0;
  // With Start 100, Length 50 and position 140, a Count of 20 becomes 10; at or beyond the end it
  // turns zero or negative and nothing is read.
  if (Bounded) Count = std::min(Count, Start + Length - Stream->Position());
  int64_t n = 0;
  while (n < Count) {
    const int64_t d = Stream->Read(Out + n, Count - n);
    if (d <= 0) break;
    n += d;
  }
  return n;
}

int64_t TznMemoryStream::GetPosition() { return Stream->Position(); }

int64_t TznMemoryStream::GetSize() { return Stream->Size(); }

void TznMemoryStream::Reset() {
  Stream->Seek(Start, plat::soBeginning);
  Rewound = true;
}

int64_t TznMemoryStream::Seek(int64_t Offset, uint16_t Origin) {
  return Stream->Seek(Offset, static_cast<plat::TSeekOrigin>(Origin));
}

int64_t TznMemoryStream::WriteByte(uint8_t Value) { return Stream->Write(&Value, 1); }

void TznMemoryStream::RestoreSource() {
  // Only a window that was Reset since the last restore moves the stream; otherwise its position
  // is left alone.
  if (Rewound && Stream) {
    Stream->Seek(Start, plat::soBeginning);
    Rewound = false;
  }
}

TznBaseStream* TznMemoryStream::CreateSubStream(int64_t Start_, int64_t Length_, bool Bounded_) {
  // The new window does not own the platform stream, so it must not outlive it.
  return new TznMemoryStream(Stream, Start_, Length_, Bounded_, false);
}

void TznMemoryStream::MoveStart(int64_t Delta) {
  Start += Delta;
  Stream->Seek(Start, plat::soBeginning);
}

}  // namespace toolkit
