/*
 * Turns ASCII85 text into bytes on demand. PeekByte serves the current group and calls ReadGroup
 * when it is used up; ReadByte is a peek that then advances Index. White space is skipped wherever
 * it stands, even inside a group.
 */
#include "ASCII85Decode.h"

#include "StreamExceptions.h"
#include "znMethods.h"

namespace toolkit {

int32_t TznASCII85Decode::NextChar() {
  int32_t c;
  do {
    c = Source->ReadByte();
  } while (c >= 0 && IsWhiteSpaceCode(c));
  return c;
}

void TznASCII85Decode::ReadGroup() {
  Index = 0;
  const int32_t first = NextChar();
  if (first < 0 || first == '~') {
    AtEnd = true;
    Count = 0;
    return;
  }
  if (first == 'z') {
    Bytes = {0, 0, 0, 0};
    Count = 4;
    return;
  }
  Digits[0] = first;
  int32_t k = 1;
  while (k < 5) {
    const int32_t c = NextChar();
    if (c < 0 || c == '~') break;
    Digits[static_cast<size_t>(k++)] = c;
  }
  // "5l~" pads to "5luuu", whose value starts with byte 0x41. Two digits give one byte, so Count
  // is 1; a lone digit gives none.
  if (k < 5) {
    // A final partial group: the missing digits count as "u".
    for (int32_t i = k; i < 5; ++i) Digits[static_cast<size_t>(i)] = 'u';
    Count = k - 1;
    AtEnd = true;
  } else {
    Count = 4;
  }
  uint32_t value = 0;
  for (int32_t d : Digits) value = value * 85 + static_cast<uint32_t>(d - 33);  // wraps, as characters out of range do
  for (int32_t i = 3; i >= 0; --i) {
    Bytes[static_cast<size_t>(i)] = static_cast<int32_t>(value & 0xFF);
    value >>= 8;
  }
}

int32_t TznASCII85Decode::PeekByte() {
  // Comes before the AtEnd test because a partial last group sets AtEnd while its bytes are still
  // to be handed out.
  if (Index < Count) return Bytes[static_cast<size_t>(Index)];
  if (AtEnd) return -1;
  if (!Source) throw ExInvalidStream();
  ReadGroup();
  return Index < Count ? Bytes[static_cast<size_t>(Index)] : -1;
}

int32_t TznASCII85Decode::ReadByte() {
  const int32_t b = PeekByte();
  if (b >= 0) ++Index;
  return b;
}

void TznASCII85Decode::Reset() {
  if (!Source) throw ExInvalidStream();
  Source->Reset();
  Index = 0;
  Count = 0;
  AtEnd = false;
}

}  // namespace toolkit
