// JBIG2 pattern dictionaries and halftone regions.
#include "engine/images/CorvaneJBIG2.h"

namespace engine {

void TPatternDictionarySegment::ReadData() { throw EJBIG2Error("JBIG2 pattern dictionaries not yet supported"); }
void THalftoneRegionSegment::ReadData() { throw EJBIG2Error("JBIG2 halftone regions not yet supported"); }

}  // namespace engine
