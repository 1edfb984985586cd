/*
 * Sets up a filter stream whose RunLength decoder and encoder both work on the same source stream.
 */
#include "RunLengthStream.h"

#include "RunLengthDecode.h"
#include "RunLengthEncode.h"

namespace toolkit {

TznRunLengthStream::TznRunLengthStream(TznStream* Source_, bool OwnsSource_) : TznFilterStream(Source_, OwnsSource_) {
  Decoder = std::make_unique<TznRunLengthDecode>(Source_);
  Encoder = std::make_unique<TznRunLengthEncode>(Source_);
}

}  // namespace toolkit
