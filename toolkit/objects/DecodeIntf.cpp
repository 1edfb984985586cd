/*
 * Copies raw source bytes from the start, with the decoder reset before and after.
 */
#include "DecodeIntf.h"

#include "StreamExceptions.h"

namespace toolkit {

bool TznDecode::CopyEncodedFrom(TznStream* Source, TznStream& Target, int64_t Count) {
  if (!Source) throw ExInvalidStream();
  Reset();
  Source->Reset();
  Source->CopyTo(Target, Count);
  Reset();
  return false;
}

}  // namespace toolkit
