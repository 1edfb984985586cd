/*
 * Numbers each font producer from 1 with an atomic counter, resolves references through its
 * callback and builds the matrix that places a glyph.
 */
#include "engine/fonts/CorvaneFontRasterizer.h"

#include <atomic>

namespace engine {

uint64_t TPDFFontRasterizer::NextIdentity() {
  static std::atomic<uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

TPDFObject* TPDFFontRasterizer::ResolveObject(TPDFObject* Object) const {
  return PDFResolve(Object, OnFindObject);
}

TPDFMatrix GlyphPlacementMatrix(const TPDFMatrix& Matrix, double X, double Y) {
  return MultiplyMatrix(TPDFMatrix{1, 0, 0, 1, X, Y}, Matrix);
}

}  // namespace engine
