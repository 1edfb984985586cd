/*
 * Packs whole buffers in one go: Encode gathers a platform stream in memory, WriteString takes a
 * piece of text, and both pass it through Compress before writing the result.
 */
#include "FlateEncode.h"

#include <algorithm>

#include "StreamExceptions.h"
#include "engine/core/CorvaneFlate.h"
#include "platform/PlatStreams.h"

namespace toolkit {

std::string TznFlateEncode::Compress(std::string_view Data) {
  // Level 1's header, an empty final fixed block and the Adler-32 of nothing.
  if (Data.empty()) return std::string("\x78\x01\x03\x00\x00\x00\x00\x01", 8);
  std::string out = engine::FlateCompressText(Data, 1);
  // Even empty data has a header and trailer, so an empty result can only mean failure.
  if (out.empty()) throw ExCompressionError("deflate failed");
  return out;
}

int64_t TznFlateEncode::Encode(TznStream& Target, int64_t) {
  if (!Source) throw ExInvalidStream();
  plat::TStream* from = Source->GetStream();
  plat::TStream* to = Target.GetStream();
  if (!from || !to) throw ExInvalidStream();
  std::string data(static_cast<size_t>(std::max<int64_t>(from->Size(), 0)), '\0');
  from->Seek(0, plat::soBeginning);
  // A short read trims the buffer, so the unread zero bytes are not compressed.
  data.resize(static_cast<size_t>(std::max<int64_t>(from->Read(data.data(), static_cast<int64_t>(data.size())), 0)));
  to->WriteBuffer(Compress(data));
  return to->Size();
}

int64_t TznFlateEncode::WriteString(std::string_view Text, int64_t Count) {
  if (!Source) throw ExInvalidStream();
  // For a text of 4 bytes, Count 10 packs 4 and Count -1 packs none, which still writes the 8-byte
  // empty stream.
  const std::string packed = Compress(Text.substr(0, static_cast<size_t>(std::clamp<int64_t>(Count, 0, static_cast<int64_t>(Text.size())))));
  return Source->Write(packed.data(), static_cast<int64_t>(packed.size()));
}

}  // namespace toolkit
