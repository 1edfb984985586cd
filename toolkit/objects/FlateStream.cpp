/*
 * Equips a filter stream with the Flate decoder and encoder, both working on the same source.
 */
#include "FlateStream.h"

#include "FlateDecode.h"
#include "FlateEncode.h"

namespace toolkit {

TznFlateStream::TznFlateStream(TznStream* Source_, int32_t Predictor, int32_t Columns, int32_t Colors,
                               int32_t BitsPerComponent, bool OwnsSource_)
    : TznFilterStream(Source_, OwnsSource_) {
  Decoder = std::make_unique<TznFlateDecode>(this, Source_, Predictor, Columns, Colors, BitsPerComponent);
  Encoder = std::make_unique<TznFlateEncode>(Source_);
}

// The cast relies on the constructor having put a TznFlateDecode into Decoder.
TznFlateDecode* TznFlateStream::GetFlateDecoder() const { return static_cast<TznFlateDecode*>(Decoder.get()); }

}  // namespace toolkit
