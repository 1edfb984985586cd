// Turns one glyph of an installed font into contours of straight segments
// and cubic curves. The system gives the glyph's outline as quadratic
// B-splines (TrueType) or cubic curves (OpenType with CFF outlines); every
// quadratic piece becomes the cubic that traces the same curve.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/PlatFonts.h"

namespace engine {

struct TFontPoint {
  double x = 0, y = 0;
};

// An item of a contour: a straight segment or a cubic curve from the
// previous point of the contour.
class TFontItem {
 public:
  virtual ~TFontItem() = default;
};

class TFontLine : public TFontItem {
 public:
  TFontPoint ToPoint;
};

class TFontSpline : public TFontItem {
 public:
  TFontPoint ControlA, ControlB, ToPoint;
};

// Contours: a start point and the items that follow it. A contour is closed
// implicitly: no item leads back to its start.
class TFontCurveCollection {
 public:
  void NewContour(double x, double y);
  // Both append to the last contour; ignored when there is none.
  void AddLine(double x, double y);
  void AddSpline(double ax, double ay, double bx, double by, double tx, double ty);

  std::vector<TFontPoint> ContourStarts;
  std::vector<std::vector<std::unique_ptr<TFontItem>>> ContourItems;
};

// Appends a system glyph outline to Outline: lines as they are, quadratic
// B-splines as the cubics that trace them, cubic records unchanged.
void AddGlyphOutline(const plat::TGlyphOutline& Glyph, TFontCurveCollection& Outline);

class TTTFToVectorConverter {
 public:
  TTTFToVectorConverter();
  virtual ~TTTFToVectorConverter() = default;

  // GlyphFont takes over the font's attributes.
  virtual void SetFont(const plat::TFont& Font);
  // Appends the contours of character Ch (a UTF-16 code unit) to Outline,
  // in pixels of GlyphFont on the 96-dpi screen, y up, and sets AdvanceX.
  // Nothing happens when the font or the glyph is not available; a glyph
  // without outline only sets AdvanceX.
  void ConvertGlyph(char16_t Ch);

  plat::TFont GlyphFont;
  TFontCurveCollection Outline;
  int32_t AdvanceX = 0;
};

}  // namespace engine
