/*
 * Joins an ASCIIHex decoder and encoder over one source, which the encoder merely borrows while
 * the decoder's destructor releases it.
 */
#include "ASCIIHexStream.h"

#include "ASCIIHexDecode.h"
#include "ASCIIHexEncode.h"

namespace toolkit {

TznASCIIHexStream::TznASCIIHexStream(TznStream* Source_) : TznFilterStream(Source_, false) {
  Decoder = std::make_unique<TznASCIIHexDecode>(Source_);
  Encoder = std::make_unique<TznASCIIHexEncode>(Source_);
}

}  // namespace toolkit
