/*
 * Encodes a source block by block into ASCII85 text. Bytes gather in a group of four that outlives
 * each block, so a short read does not split a group. The source is rewound first, and encoding
 * stops at Count bytes or when the source runs out; a Count of 0 writes just the end marker.
 */
#include "ASCII85Encode.h"

#include <algorithm>
#include <vector>

#include "StreamExceptions.h"

namespace toolkit {
namespace {

// The five digits of a group, most significant first.
void GroupDigits(const uint8_t* group, uint8_t* digits) {
  uint32_t value = (uint32_t{group[0]} << 24) | (uint32_t{group[1]} << 16) | (uint32_t{group[2]} << 8) | group[3];
  // Dividing yields the least significant digit first, hence the backward loop.
  for (int i = 4; i >= 0; --i) {
    digits[i] = static_cast<uint8_t>('!' + value % 85);
    value /= 85;
  }
}

}  // namespace

int64_t TznASCII85Encode::Encode(TznStream& Target, int64_t Count) {
  if (!Source) throw ExInvalidStream();
  Source->Seek(0, 0);
  int64_t written = 0;
  uint8_t group[4];
  int groupLength = 0;
  uint8_t digits[5];
  std::vector<uint8_t> block(1024);
  for (int64_t done = 0; done < Count;) {
    const int64_t n = Source->ReadBytes(block.data(), std::min<int64_t>(1024, Count - done));
    if (n <= 0) break;
    done += n;
    for (int64_t i = 0; i < n; ++i) {
      group[groupLength++] = block[static_cast<size_t>(i)];
      if (groupLength < 4) continue;
      groupLength = 0;
      if ((group[0] | group[1] | group[2] | group[3]) == 0) {
        written += Target.WriteByte('z');
        continue;
      }
      GroupDigits(group, digits);
      for (uint8_t d : digits) written += Target.WriteByte(d);
    }
  }
  if (groupLength > 0) {
    // One byte 0x41 is padded to 41 00 00 00 and written as "5l". A partial group of zeros is not
    // shortened to "z", which would decode to four bytes.
    std::fill(group + groupLength, group + 4, 0);
    GroupDigits(group, digits);
    for (int i = 0; i <= groupLength; ++i) written += Target.WriteByte(digits[i]);
  }
  written += Target.WriteByte('~');
  written += Target.WriteByte('>');
  return written;
}

}  // namespace toolkit
