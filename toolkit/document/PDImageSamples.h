// Image samples made compact for an image object: Flate, with the PNG
// predictors where they make the data smaller, or the samples as they are
// when compression does not pay.
#pragma once

#include <cstdint>
#include <string>

namespace toolkit {

struct TznPackedSamples {
  std::string Data;
  // True: Data is Flate-compressed; false: Data is the samples unchanged.
  bool Flate = false;
  // 15 when Data carries a PNG predictor byte before each row (DecodeParms
  // Predictor 15 with Colors, BitsPerComponent and Columns), else 1.
  int32_t Predictor = 1;
};

// Rows of Columns pixels, Colors samples of Bits bits each, rows padded to a
// whole byte. Never longer than Raw.
TznPackedSamples PackImageSamples(const std::string& Raw, int32_t Columns, int32_t Colors, int32_t Bits);

}  // namespace toolkit
