/*
 * Equips a filter stream for LZW: the decoder reads from the source, while the encoder produces
 * nothing, so Transfer outside decode mode returns 0.
 */
#include "LZWStream.h"

#include "LZWDecode.h"
#include "LZWEncode.h"

namespace toolkit {

TznLZWStream::TznLZWStream(TznStream* Source_, bool OwnsSource_, int32_t Predictor, int32_t Columns, int32_t Colors,
                           int32_t BitsPerComponent, int32_t EarlyChange)
    : TznFilterStream(Source_, OwnsSource_) {
  Decoder = std::make_unique<TznLZWDecode>(this, Source_, Predictor, Columns, Colors, BitsPerComponent, EarlyChange);
  Encoder = std::make_unique<TznLZWEncode>(Source_);
}

}  // namespace toolkit
