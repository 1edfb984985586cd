/*
 * Writes a source as hex text from its present position, without rewinding it. It stops at Count
 * bytes or at the end of the source, and an empty source still gives ">".
 */
#include "ASCIIHexEncode.h"

#include "StreamExceptions.h"
#include "znMethods.h"

namespace toolkit {

int64_t TznASCIIHexEncode::Encode(TznStream& Target, int64_t Count) {
  if (!Source) throw ExInvalidStream();
  int64_t written = 0;
  for (int64_t i = 0; Count == 0 || i < Count; ++i) {
    const int32_t b = Source->ReadByte();
    if (b < 0) break;
    if (i > 0 && i % 64 == 0) written += Target.WriteByte(13);
    const uint8_t byte = static_cast<uint8_t>(b);
    written += Target.WriteString(BufferToHex(&byte, 1));
  }
  return written + Target.WriteString(">");
}

}  // namespace toolkit
