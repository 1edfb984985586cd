// The glyph producer of Type 3 fonts. It keeps the font's glyph procedures
// by name; the page renderer runs them as nested content with the font
// dictionary's resources. DrawGlyph is a small path interpreter of its own
// for drawing a glyph on a canvas without the renderer.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "engine/core/CorvaneLists.h"
#include "engine/core/CorvaneObjects.h"
#include "engine/fonts/CorvaneFontRasterizer.h"
#include "platform/PlatGraphics.h"

namespace engine {

// An inline image read from a glyph procedure, ready to draw again.
class TType3InlineImage {
 public:
  virtual ~TType3InlineImage() = default;
  // Draws the image's unit square mapped by Matrix; a stencil mask paints
  // with FillColor.
  virtual void Draw(TPDFGenericCanvas& Canvas, const TPDFMatrix& Matrix, plat::TColor FillColor) = 0;
};

// Reads the inline image whose "BI" starts at Pos of Content. End receives
// the position just after its "EI". Null when the image cannot be read.
// The image decoder lives above the font engine, so whoever has one
// supplies this.
using TType3InlineImageLoader =
    std::function<std::unique_ptr<TType3InlineImage>(std::string_view Content, size_t Pos, size_t& End)>;

class TPDFType3Rasterizer : public TPDFFontRasterizer {
 public:
  // Draws the glyph procedure of GlyphName: paths are built and filled on
  // the canvas (m l c h f cm, inline images); colour and other operators
  // are passed over. False for a name without a procedure.
  bool DrawGlyph(TPDFGenericCanvas& Canvas, const TPDFMatrix& Matrix, double X, double Y,
                 const std::string& GlyphName) override;
  // Type 3 glyph space is mapped by the font's own FontMatrix.
  double GetFontMatrixScale() override { return 1.0; }

  // Reads FontMatrix and the glyph procedures of a Type 3 font dictionary
  // (not owned; it must outlive this producer).
  void LoadFromFontDict(TPDFDictionary* Dict);
  // The content of the glyph's procedure; empty for an unknown name.
  const std::string& GetCharProc(const std::string& Name) const;

  TPDFDictionary* FontDict = nullptr;
  // CharProcs keys in dictionary order, and each one's decoded content
  // (empty when the value is not a reference to a stream).
  TCorvaneCaseSensitiveStringList ProcNames;
  TCorvaneStringList ProcContents;
  std::array<double, 6> FontMatrix{1, 0, 0, 1, 0, 0};
  // Paint of stencil-mask inline images; the renderer sets it.
  plat::TColor FillColor = 0;
  TType3InlineImageLoader OnLoadInlineImage;

  // Inline images already read, by glyph name and the position of their
  // "BI" in the procedure: a procedure may hold several, and each resumes
  // reading after its own end.
  struct TCachedImage {
    std::unique_ptr<TType3InlineImage> Image;
    size_t End = 0;
  };
  std::map<std::pair<std::string, size_t>, TCachedImage> InlineImages;

 private:
  std::unordered_map<std::string, int32_t> procIndex_;
};

}  // namespace engine
