// The toolkit's abstract byte stream: byte reads with one byte of look-ahead,
// block reads and writes, a position, a kind code, and a reference count so
// that several holders can share one stream. Positions and counts are 64-bit.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "znObject.h"

namespace plat {
class TStream;
}

namespace toolkit {

// Kind codes of GetStreamKind.
enum : uint8_t {
  kStreamBase = 0,
  kStreamASCIIHex = 1,
  kStreamASCII85 = 2,
  kStreamLZW = 3,
  kStreamRunLength = 4,
  kStreamCCITT = 5,
  kStreamDCT = 6,
  kStreamFlate = 7,
  kStreamJBIG2 = 8,
  kStreamJPX = 9,
  kStreamCrypt = 10,
  kStreamEOF = 11,
};

class TznStream : public TznObject {
 public:
  TznStream() = default;
  TznStream(const TznStream&) = delete;
  TznStream& operator=(const TznStream&) = delete;

  virtual int64_t Write(const void* Buffer, int64_t Count) = 0;
  // The next byte (0..255) without consuming it, or -1 at the end.
  virtual int32_t PeekByte() = 0;
  // The next byte (0..255), or -1 at the end.
  virtual int32_t ReadByte() = 0;
  virtual int64_t GetPosition() = 0;
  // The innermost stream of a chain.
  virtual TznStream* GetBaseStream() = 0;
  virtual TznStream* GetRootStream() = 0;
  virtual int64_t GetSize() = 0;
  // Back to the start of the stream's data.
  virtual void Reset() = 0;
  // Origin as the platform stream's Seek: 0 start, 1 current, 2 end.
  virtual int64_t Seek(int64_t Offset, uint16_t Origin) = 0;

  // Reads up to Count bytes into Text's first Count characters; the bytes not
  // read become 0. Text must hold Count characters (else ExInvalidBuffer).
  virtual int64_t ReadString(std::string& Text, int64_t Count);
  // Copies up to Count bytes to Target; returns the bytes copied.
  virtual int64_t CopyTo(TznStream& Target, int64_t Count);
  // Reads up to Count bytes into Buffer (room for Count bytes).
  virtual int64_t ReadBytes(uint8_t* Buffer, int64_t Count);
  virtual int64_t WriteString(std::string_view Text);
  virtual int64_t WriteByte(uint8_t Value);
  virtual int64_t Transfer(TznStream& Target, int64_t Count);
  // The platform stream underneath, or nullptr.
  virtual plat::TStream* GetStream();
  virtual void RestoreSource();
  // One line, up to MaxLength bytes, into Buffer (replacing its content). LF
  // and CR LF end a line; the LF of a CR LF is left unread.
  virtual void ReadLine(std::string& Buffer, int64_t MaxLength);
  // The next byte of a decoder's output before its predictor, or -1.
  virtual int32_t ReadRawByte();
  virtual uint8_t GetStreamKind() = 0;

  int32_t AddRef() { return ++RefCount; }
  int32_t Release() { return --RefCount; }
  int32_t GetRefCount() const { return RefCount; }
  // Appends every byte Source still delivers; Count is the expected length
  // (0: the size of Source's platform stream). Returns Write's result.
  int64_t WriteFrom(TznStream& Source, int64_t Count);

 private:
  int32_t RefCount = 1;
};

// Lets go of one reference and frees the stream when it was the last.
inline void ReleaseStream(TznStream* Stream) {
  if (Stream && Stream->Release() <= 0) delete Stream;
}

}  // namespace toolkit
