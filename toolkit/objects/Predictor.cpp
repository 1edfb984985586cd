/*
 * Turns the filter stream's raw output back into the bytes that stood there before prediction.
 * ReadByte and PeekByte serve bytes from the current row and call NextRow once it is used up.
 * NextRow pulls a row through Stream's ReadRawByte, adds the prediction from the row itself and
 * from the previous one, and leaves predictor 2 to UndoTiff. Predictor values below 10 other than
 * 2 pass the bytes through unchanged.
 */
#include "Predictor.h"

#include <cstdlib>
#include <limits>
#include <new>

#include "FilterStream.h"
#include "StreamExceptions.h"
#include "ToolkitLimits.h"

namespace toolkit {

// A failed check returns before Usable is set, and every read then gives -1.
TznStreamPredictor::TznStreamPredictor(TznFilterStream* Stream_, int32_t Predictor_, int32_t Columns_, int32_t Colors_,
                                       int32_t BitsPerComponent_)
    : Stream(Stream_), Predictor(Predictor_), Columns(Columns_), Colors(Colors_), BitsPerComponent(BitsPerComponent_) {
  if (Columns <= 0 || Colors <= 0 || BitsPerComponent <= 0) return;
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  // Tested by division, so the check itself cannot overflow.
  if (Colors >= kMax / BitsPerComponent || Columns >= (kMax / Colors) / BitsPerComponent) return;
  ValuesPerRow = int64_t{Columns} * Colors;
  const int64_t pixelBits = int64_t{Colors} * BitsPerComponent;
  PixelBytes = static_cast<int32_t>((pixelBits + 7) / 8);
  // Ten 1-bit values of one colour need 2 bytes, plus PixelBytes 1, so RowBytes is 3.
  RowBytes = PixelBytes + (ValuesPerRow * BitsPerComponent + 7) / 8;
  if (PixelBytes > 64 || RowBytes <= 0 || RowBytes > kMaxPredictorRowBytes) return;
  Usable = true;
  // Marks the row as used up, so that the first read calls NextRow.
  RowIndex = RowBytes;
}

// Only the predictor's own state starts again; Stream is not rewound here.
void TznStreamPredictor::Reset() {
  if (!Usable) return;
  FreeRows();
  RowIndex = RowBytes;
  AtEnd = false;
}

void TznStreamPredictor::FreeRows() {
  Row = std::vector<uint8_t>();
  Previous = std::vector<uint8_t>();
}

int32_t TznStreamPredictor::ReadByte() {
  if (!Usable) return -1;
  if (RowIndex >= RowBytes && !NextRow()) return -1;
  if (AtEnd) return -1;
  return Row[static_cast<size_t>(RowIndex++)];
}

int32_t TznStreamPredictor::PeekByte() {
  if (!Usable) return -1;
  if (RowIndex >= RowBytes && !NextRow()) return -1;
  if (AtEnd) return -1;
  return Row[static_cast<size_t>(RowIndex)];
}

bool TznStreamPredictor::NextRow() {
  if (!Stream) throw ExInvalidStream();
  if (AtEnd) return false;
  int32_t algorithm = Predictor;
  if (Predictor >= 10) {
    const int32_t tag = Stream->ReadRawByte();
    if (tag < 0) {
      AtEnd = true;
      FreeRows();
      return false;
    }
    // Each row's tag picks its algorithm, whatever value of 10 or more Predictor has: tag 2 gives
    // 12 (up). Tags above 4 reach the default case and add nothing.
    algorithm = tag + 10;
  }
  // The rows are made by the first read (a stream held and never read
  // keeps none) and freed at the end of the data.
  if (Row.empty()) {
    try {
      Row.assign(static_cast<size_t>(RowBytes), 0);
      Previous.assign(static_cast<size_t>(RowBytes), 0);
    } catch (const std::bad_alloc&) {
      throw ExOutofMemory();
    }
  }
  // The finished row becomes Previous, and the older buffer is overwritten from pb on, so the
  // leading zero bytes survive in both.
  Row.swap(Previous);
  const size_t pb = static_cast<size_t>(PixelBytes);
  for (size_t i = pb; i < Row.size(); ++i) {
    const int32_t raw = Stream->ReadRawByte();
    if (raw < 0) {
      // A row cut short is never delivered.
      AtEnd = true;
      FreeRows();
      return false;
    }
    // Already decoded in this pass, so the bytes must be handled left to right.
    const int left = Row[i - pb];
    const int up = Previous[i];
    const int upLeft = Previous[i - pb];
    int predicted = 0;
    switch (algorithm) {
      case 11: predicted = left; break;
      case 12: predicted = up; break;
      case 13: predicted = (left + up) / 2; break;
      case 14: {
        // Paeth: the PNG filter type 4 that ISO 32000-1, 7.4.4.4, takes over as predictor 14.
        const int p = left + up - upLeft;
        // With left 10, up 20 and upLeft 12, p is 18 and the distances are 8, 2 and 6, so up is
        // taken.
        const int pa = std::abs(p - left), pbd = std::abs(p - up), pc = std::abs(p - upLeft);
        predicted = (pa <= pbd && pa <= pc) ? left : (pbd <= pc ? up : upLeft);
        break;
      }
      default: break;
    }
    // The sum wraps modulo 256: 250 + 10 gives 4.
    Row[i] = static_cast<uint8_t>(raw + predicted);
  }
  if (algorithm == 2) UndoTiff();
  RowIndex = PixelBytes;
  return true;
}

// TIFF predictor 2: each component adds the component Colors places before
// it, modulo 2^BitsPerComponent; the first pixel is taken as it is.
void TznStreamPredictor::UndoTiff() {
  uint8_t* data = Row.data() + PixelBytes;
  const int64_t colors = Colors;
  if (BitsPerComponent == 8) {
    // Works in place, so each sum builds on the one before: 10, 5, 3 with one colour becomes 10,
    // 15, 18.
    for (int64_t i = colors; i < ValuesPerRow; ++i) data[i] = static_cast<uint8_t>(data[i] + data[i - colors]);
    return;
  }
  const int bits = BitsPerComponent;
  // Wider components keep the row as it was read.
  if (bits > 32) return;
  // Values are packed high bit first: with 4 bits, index 3 starts at bit 12, the low half of byte
  // 1.
  auto get = [&](int64_t index) {
    uint64_t v = 0;
    const int64_t bit = index * bits;
    for (int b = 0; b < bits; ++b) {
      const int64_t at = bit + b;
      v = (v << 1) | ((data[at >> 3] >> (7 - (at & 7))) & 1);
    }
    return v;
  };
  auto put = [&](int64_t index, uint64_t v) {
    const int64_t bit = index * bits;
    for (int b = 0; b < bits; ++b) {
      const int64_t at = bit + b;
      const uint8_t mask = static_cast<uint8_t>(0x80 >> (at & 7));
      if ((v >> (bits - 1 - b)) & 1)
        data[at >> 3] |= mask;
      else
        data[at >> 3] &= static_cast<uint8_t>(~mask);
    }
  };
  const uint64_t modMask = bits == 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1;
  // With 4 bits, 9 + 9 = 18 is stored as 2.
  for (int64_t i = colors; i < ValuesPerRow; ++i) put(i, (get(i) + get(i - colors)) & modMask);
}

}  // namespace toolkit
