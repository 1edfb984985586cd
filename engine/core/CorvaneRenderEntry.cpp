/*
 * Stores one process-wide render function pointer; the latest set wins.
 */
#include "engine/core/CorvaneRenderEntry.h"

namespace engine {

namespace {

// Null until set, so check before calling.
TPageRenderEntry gPageRenderEntry = nullptr;

}  // namespace

void SetPageRenderEntry(TPageRenderEntry entry) { gPageRenderEntry = entry; }
TPageRenderEntry PageRenderEntry() { return gPageRenderEntry; }

}  // namespace engine
