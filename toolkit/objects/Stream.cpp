/*
 * Builds the block, string, line and copy operations from the virtual ReadByte, PeekByte and
 * Write, so a concrete stream needs only those for them to work. The optional operations get
 * defaults that do nothing or report no data.
 */
#include "Stream.h"

#include <algorithm>
#include <new>
#include <vector>

#include "StreamExceptions.h"
#include "ToolkitLimits.h"
#include "platform/PlatStreams.h"

namespace toolkit {
namespace {
constexpr int64_t kChunk = 64 * 1024;
}

int64_t TznStream::ReadBytes(uint8_t* Buffer, int64_t Count) {
  int64_t n = 0;
  while (n < Count) {
    const int32_t b = ReadByte();
    if (b < 0) break;
    Buffer[n++] = static_cast<uint8_t>(b);
  }
  return n;
}

int64_t TznStream::ReadString(std::string& Text, int64_t Count) {
  if (Count <= 0) return 0;
  if (static_cast<int64_t>(Text.size()) < Count) throw ExInvalidBuffer();
  // Clears just the first Count characters; text beyond them is kept.
  std::fill(Text.begin(), Text.begin() + Count, '\0');
  return ReadBytes(reinterpret_cast<uint8_t*>(Text.data()), Count);
}

int64_t TznStream::CopyTo(TznStream& Target, int64_t Count) {
  // In pieces, so that a hostile count allocates nothing large.
  std::vector<uint8_t> buffer(static_cast<size_t>(std::clamp<int64_t>(Count, 0, kChunk)));
  int64_t total = 0;
  while (total < Count) {
    // A Count of 150000 is copied as 65536, 65536 and 18928 bytes.
    const int64_t want = std::min<int64_t>(Count - total, kChunk);
    const int64_t n = ReadBytes(buffer.data(), want);
    if (n > 0) Target.Write(buffer.data(), n);
    total += n;
    // A short read means that the source has ended.
    if (n < want) break;
  }
  return total;
}

int64_t TznStream::WriteString(std::string_view Text) {
  return Write(Text.data(), static_cast<int64_t>(Text.size()));
}

int64_t TznStream::WriteByte(uint8_t) { return 0; }

int64_t TznStream::Transfer(TznStream&, int64_t) { return 0; }

plat::TStream* TznStream::GetStream() { return nullptr; }

void TznStream::RestoreSource() {}

void TznStream::ReadLine(std::string& Buffer, int64_t MaxLength) {
  Buffer.clear();
  // At the end of data the result is empty, just as for an empty line.
  if (PeekByte() < 0) return;
  for (int64_t i = 0; i < MaxLength; ++i) {
    const int32_t b = ReadByte();
    if (b < 0 || b == 10) return;
    // The CR is dropped and the LF stays, so after "AB" CR LF the next call returns an empty line.
    // A CR without LF is kept as text.
    if (b == 13 && PeekByte() == 10) return;
    Buffer += static_cast<char>(b);
  }
}

int32_t TznStream::ReadRawByte() { return -1; }

// Count only sizes the reservation; the loop reads until Source ends, even past Count.
int64_t TznStream::WriteFrom(TznStream& Source, int64_t Count) {
  if (Count == 0) {
    plat::TStream* platform = Source.GetStream();
    Count = platform ? platform->Size() : 0;
  }
  std::string buffer;
  try {
    buffer.reserve(static_cast<size_t>(std::clamp<int64_t>(Count, 0, kMaxReserveBytes)));
    // std::string grows geometrically as bytes arrive.
    for (int32_t b; (b = Source.ReadByte()) >= 0;) buffer += static_cast<char>(b);
  } catch (const std::bad_alloc&) {
    throw ExOutofMemory();
  }
  return Write(buffer.data(), static_cast<int64_t>(buffer.size()));
}

}  // namespace toolkit
