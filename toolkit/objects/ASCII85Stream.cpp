/*
 * Joins an ASCII85 decoder and encoder over one source; ownership goes to the base class, as
 * neither releases it.
 */
#include "ASCII85Stream.h"

#include "ASCII85Decode.h"
#include "ASCII85Encode.h"

namespace toolkit {

TznASCII85Stream::TznASCII85Stream(TznStream* Source_, bool OwnsSource_) : TznFilterStream(Source_, OwnsSource_) {
  Decoder = std::make_unique<TznASCII85Decode>(Source_);
  Encoder = std::make_unique<TznASCII85Encode>(Source_);
}

}  // namespace toolkit
