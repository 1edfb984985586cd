/*
 * Joins a fax decoder and a do-nothing encoder over one source, so this stream serves for reading
 * only.
 */
#include "CCITTStream.h"

#include "CCITTDecode.h"
#include "CCITTEncode.h"

namespace toolkit {

// The sign of K picks the decoding scheme: negative MMR, 0 MH, positive MR. OwnsSource_ goes to
// the base class alone.
TznCCITTStream::TznCCITTStream(TznStream* Source_, int32_t K, bool EndOfLine, bool EncodedByteAlign, int32_t Columns,
                               int32_t Rows, bool EndOfBlock, bool BlackIs1, bool OwnsSource_)
    : TznFilterStream(Source_, OwnsSource_) {
  Decoder = std::make_unique<TznCCITTDecode>(Source_, K, EndOfLine, EncodedByteAlign, Columns, Rows, EndOfBlock,
                                             BlackIs1);
  Encoder = std::make_unique<TznCCITTEncode>(Source_);
}

}  // namespace toolkit
