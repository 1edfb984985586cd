/*
 * Expands RunLength data into a small buffer that PeekByte and ReadByte serve from. Refill reads
 * the next length byte and its run whenever RunIndex reaches RunEnd.
 */
#include "RunLengthDecode.h"

#include "StreamExceptions.h"

namespace toolkit {

bool TznRunLengthDecode::Refill() {
  if (AtEnd) return false;
  if (!Source) throw ExInvalidStream();
  const int32_t b = Source->ReadByte();
  // Byte 128 and the end of Source both end the data, and AtEnd holds until Reset.
  if (b < 0 || b == 128) {
    AtEnd = true;
    return false;
  }
  RunIndex = 0;
  if (b < 128) {
    // A byte missing at the end of data counts as 255.
    for (int32_t i = 0; i <= b; ++i) {
      const int32_t c = Source->ReadByte();
      Run[static_cast<size_t>(i)] = static_cast<uint8_t>(c < 0 ? 255 : c);
    }
    RunEnd = b + 1;
  } else {
    const int32_t c = Source->ReadByte();
    Run.fill(static_cast<uint8_t>(c < 0 ? 255 : c));
    // Length byte 254 gives 3 copies, 129 gives 128.
    RunEnd = 257 - b;
  }
  return true;
}

int32_t TznRunLengthDecode::PeekByte() {
  if (RunIndex >= RunEnd && !Refill()) return -1;
  return Run[static_cast<size_t>(RunIndex)];
}

int32_t TznRunLengthDecode::ReadByte() {
  if (RunIndex >= RunEnd && !Refill()) return -1;
  return Run[static_cast<size_t>(RunIndex++)];
}

void TznRunLengthDecode::Reset() {
  if (!Source) throw ExInvalidStream();
  // Source is rewound too, since runs are decoded from its start.
  Source->Reset();
  RunIndex = 0;
  RunEnd = 0;
  AtEnd = false;
}

}  // namespace toolkit
