/*
 * Turns pairs of hex digits into bytes on demand. PeekByte decodes one pair into Cached and
 * returns it until ReadByte clears it, so repeated peeks do not move the source. White space
 * between digits is skipped, and once ">" is seen AtEnd stops further reading until Reset.
 */
#include "ASCIIHexDecode.h"

#include "StreamExceptions.h"
#include "znMethods.h"

namespace toolkit {

TznASCIIHexDecode::TznASCIIHexDecode(TznStream* Source_) : Source(Source_) {}

TznASCIIHexDecode::~TznASCIIHexDecode() { ReleaseStream(Source); }

int32_t TznASCIIHexDecode::NextChar() {
  int32_t c;
  do {
    c = Source->ReadByte();
  } while (c >= 0 && IsWhiteSpaceCode(c));
  return c;
}

namespace {
int32_t DigitValue(int32_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}
}  // namespace

int32_t TznASCIIHexDecode::PeekByte() {
  if (Cached >= 0) return Cached;
  if (!Source) throw ExInvalidStream();
  if (AtEnd) return -1;
  const int32_t c1 = NextChar();
  if (c1 == '>') {
    AtEnd = true;
    return -1;
  }
  int32_t high = 0;
  if (c1 < 0) {
    AtEnd = true;
  } else {
    high = std::max(DigitValue(c1), 0);  // not a digit: 0
  }
  int32_t value = high * 16;
  // The end of data or ">" after a high digit stands for "0".
  const int32_t c2 = AtEnd ? -1 : NextChar();
  // "4>" gives 0x40: the low digit stays 0, and this byte is still served before the end is
  // reported.
  if (c2 == '>') {
    AtEnd = true;
  } else if (c2 < 0) {
    AtEnd = true;
    value = 0;
  } else if (DigitValue(c2) >= 0) {
    value += DigitValue(c2);
  }
  Cached = value;
  return Cached;
}

int32_t TznASCIIHexDecode::ReadByte() {
  const int32_t b = PeekByte();
  // Makes the next peek decode a new pair.
  Cached = -1;
  return b;
}

void TznASCIIHexDecode::Reset() {
  if (!Source) throw ExInvalidStream();
  Source->Reset();
  Cached = -1;
  AtEnd = false;
}

}  // namespace toolkit
