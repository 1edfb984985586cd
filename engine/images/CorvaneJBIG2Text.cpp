// JBIG2 symbol dictionaries and text regions.
#include "engine/images/CorvaneJBIG2.h"

namespace engine {

void TSymbolDictionarySegment::ReadData() { throw EJBIG2Error("JBIG2 symbol dictionaries not yet supported"); }
void TTextRegionSegment::ReadData() { throw EJBIG2Error("JBIG2 text regions not yet supported"); }
void TJBIG2Bitmap::DecodeTextRegion(const TTextRegionParams&) {}

}  // namespace engine
