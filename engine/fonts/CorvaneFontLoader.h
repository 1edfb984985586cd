// The font loader of the font collection (TPDFFontCollection::LoadFont): one
// PDF font dictionary to one record. Declares the CID width readers it uses.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/core/CorvaneLists.h"
#include "engine/core/CorvaneObjects.h"
#include "engine/fonts/CorvaneFontCollection.h"

namespace engine {

// A CIDFont's W array as ("Default", DW) followed by "CID:n" items, widths
// rounded, in the array's order. Resolve resolves items that may be
// references (the c and cLast numbers and nested arrays).
std::unique_ptr<TCorvaneStringList> ReadCIDWidths(const TPDFFontCollection& Collection, TPDFArray* W, int32_t DW);
// The built-in widths of the Japanese substitute, keyed by Unicode code
// point: ("Default", DW) followed by one item per non-zero width.
std::unique_ptr<TCorvaneStringList> ReadBuiltInCIDWidths(int32_t DW);

}  // namespace engine
