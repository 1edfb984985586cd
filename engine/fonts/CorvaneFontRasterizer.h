// The glyph producer interface: draws one glyph of one font as path commands
// on a drawing target. Glyph keys name the glyph: a glyph name, "GID:" or
// "CID:" followed by a decimal number, "U+" followed by four hexadecimal
// digits, or "PS:" followed by a post-table name. Glyph space has 1000 units
// per em.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/canvas/CorvaneGenericCanvas.h"
#include "engine/core/CorvaneObjects.h"
#include "engine/core/CorvaneUtils.h"

namespace engine {

// Resolves an indirect reference on behalf of a font collection.
using TPDFFindObjectEvent = std::function<TPDFObject*(TPDFIndRef* Ref)>;

class TPDFFontRasterizer {
 public:
  virtual ~TPDFFontRasterizer() = default;
  TPDFFontRasterizer() = default;
  TPDFFontRasterizer(const TPDFFontRasterizer&) = delete;
  TPDFFontRasterizer& operator=(const TPDFFontRasterizer&) = delete;

  // Adds the outline of the glyph named GlyphName to the canvas's current
  // path: glyph space translated by (X, Y), then mapped by Matrix. Begins,
  // fills and strokes nothing. True when the glyph was drawn.
  virtual bool DrawGlyph(TPDFGenericCanvas& Canvas, const TPDFMatrix& Matrix, double X, double Y,
                         const std::string& GlyphName) = 0;
  // Factor between this producer's glyph space and thousandths of text space.
  virtual double GetFontMatrixScale() = 0;

  // Object may be a reference: resolved through OnFindObject when assigned,
  // else by the reference itself. Anything else is returned as it is.
  TPDFObject* ResolveObject(TPDFObject* Object) const;

  TPDFFindObjectEvent OnFindObject;
  // The text rendering mode, stored by the renderer before drawing.
  int32_t RenderingMode = 0;

  // Names this producer for as long as the program runs: no other producer
  // gets it, even at the same address once this one is freed. Caches of
  // drawn glyphs that outlive a document name their fonts by it.
  uint64_t Identity() const { return identity_; }

 private:
  const uint64_t identity_ = NextIdentity();
  static uint64_t NextIdentity();
};

// The translation by (X, Y) followed by Matrix: where a glyph drawn at
// (X, Y) of glyph space lands.
TPDFMatrix GlyphPlacementMatrix(const TPDFMatrix& Matrix, double X, double Y);

}  // namespace engine
