/*
 * Compresses image samples twice, as they stand and after PNG row prediction, and keeps the
 * shortest of these and the raw bytes. PackImageSamples decides whether prediction applies and
 * compares the sizes; PredictRows picks a filter for each row, with Paeth as one of its five
 * predictors. Flate and Predictor in the result tell the reader how to undo the packing, so they
 * must change together with Data.
 */
#include "PDImageSamples.h"

#include <cstdlib>

#include "engine/core/CorvaneFlate.h"

namespace toolkit {

namespace {

// Returns the neighbour nearest to A + B - C. Ties go to A, then B, an order PNG decoders share,
// so it must not change. With A=10, B=20, C=15 the estimate is 15 and C wins at distance 0.
int Paeth(int A, int B, int C) {
  const int p = A + B - C, pa = std::abs(p - A), pb = std::abs(p - B), pc = std::abs(p - C);
  if (pa <= pb && pa <= pc) return A;
  return pb <= pc ? B : C;
}

// Each row with the PNG filter (ISO/IEC 15948, 9.2) that gives the smallest
// sum of its bytes taken as signed values, the usual choice of encoders.
std::string PredictRows(const std::string& Raw, size_t RowBytes, size_t PixelBytes) {
  const size_t rows = Raw.size() / RowBytes;
  std::string out;
  out.reserve(rows * (RowBytes + 1));
  // The row above the first one counts as zeros, as PNG decoders assume.
  std::string zero(RowBytes, '\0'), best, trial(RowBytes, '\0');
  for (size_t y = 0; y < rows; ++y) {
    const auto* cur = reinterpret_cast<const uint8_t*>(Raw.data() + y * RowBytes);
    const auto* up = reinterpret_cast<const uint8_t*>(y ? Raw.data() + (y - 1) * RowBytes : zero.data());
    long bestCost = -1;
    int bestType = 0;
    for (int type = 0; type < 5; ++type) {
      long cost = 0;
      for (size_t i = 0; i < RowBytes; ++i) {
        // Neighbours are whole pixels back, not bytes, so a colour is predicted from the same
        // colour; left of the row they are 0.
        const int a = i >= PixelBytes ? cur[i - PixelBytes] : 0, b = up[i];
        const int c = i >= PixelBytes ? up[i - PixelBytes] : 0;
        int predicted = 0;
        switch (type) {
          case 1: predicted = a; break;
          case 2: predicted = b; break;
          case 3: predicted = (a + b) / 2; break;
          case 4: predicted = Paeth(a, b, c); break;
          default: break;
        }
        const auto v = static_cast<uint8_t>(cur[i] - predicted);
        trial[i] = static_cast<char>(v);
        // A difference of 250 stands for -6 and costs 6.
        cost += v < 128 ? v : 256 - v;
      }
      // The strict comparison keeps the lowest filter type on a tie.
      if (bestCost < 0 || cost < bestCost) {
        bestCost = cost;
        bestType = type;
        best = trial;
      }
    }
    out += static_cast<char>(bestType);
    out += best;
  }
  return out;
}

}  // namespace

TznPackedSamples PackImageSamples(const std::string& Raw, int32_t Columns, int32_t Colors, int32_t Bits) {
  TznPackedSamples result;
  result.Data = Raw;
  if (Raw.empty()) return result;
  std::string plain = engine::FlateCompressText(Raw);
  int32_t predictor = 1;
  const int64_t rowBits = static_cast<int64_t>(Columns) * Colors * Bits;
  // Ten one-bit samples make 10 bits, rounded up to 2 bytes. Dimensions that are zero or negative
  // give 0, which also keeps the modulo below from dividing by zero.
  const size_t rowBytes = rowBits > 0 ? static_cast<size_t>((rowBits + 7) / 8) : 0;
  // Prediction works on whole rows; samples below a byte gain little from it.
  if (Bits >= 8 && rowBytes > 0 && Raw.size() % rowBytes == 0) {
    const size_t pixelBytes = static_cast<size_t>(Colors) * static_cast<size_t>(Bits) / 8;
    std::string predicted = engine::FlateCompressText(PredictRows(Raw, rowBytes, pixelBytes));
    if (predicted.size() < plain.size()) {
      plain = std::move(predicted);
      predictor = 15;
    }
  }
  // On equal sizes the raw samples stay, with Flate false and Predictor 1.
  if (plain.size() < Raw.size()) {
    result.Data = std::move(plain);
    result.Flate = true;
    result.Predictor = predictor;
  }
  return result;
}

}  // namespace toolkit
