// One rendered page as Encapsulated PostScript. The renderer drives it
// operator by operator (paths, colours, line state, clips and matrices stay
// in the page's user space, under a small procedure set that gives the PDF
// operator names to PostScript procedures); glyph outlines arrive through
// the drawing-target operations. Images are written inline, ASCII85 over
// Flate, with image dictionaries; soft masks become 1-bit masks of twice
// the size by error diffusion. Lines collect in memory and are written once;
// with SpoolBody the lines after the header go to a spool as they are made
// (a page of millions of operators is not held in memory), and the header,
// which the page's custom colours and picture complete at its end, is
// written before them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/canvas/CorvaneGenericCanvas.h"
#include "engine/render/CorvaneGlyphOutlines.h"
#include "engine/render/CorvaneRenderer.h"
#include "platform/PlatBitmap.h"
#include "platform/PlatSpool.h"
#include "platform/PlatStreams.h"

namespace engine {

class TPDFEPSExport final : public TPDFGenericCanvas, public TPDFEPSTarget, public TGlyphPlacer {
 public:
  TPDFEPSExport() = default;

  // ---- page frame ----
  // Starts a page whose bounding box is (X1, Y1)-(X2, Y2) in points.
  void BeginPage(double X1, double Y1, double X2, double Y2);
  // Completes the header comments (custom colours) and ends the file.
  void EndPage();
  void SaveToStream(plat::TStream& Stream) const;
  // The whole output as text (every line followed by CR LF).
  std::string Text() const;
  // From the next page on, the lines after the header go to a spool as
  // they are made instead of Lines (which keeps the header).
  void SpoolBody();

  // ---- operators ----
  void SetMatrix(double a, double b, double c, double d, double e, double f) override;
  void FillPath(bool EvenOdd);
  void StrokePath();
  void SaveState();
  void RestoreState();
  void SetLineCap(int32_t Value) override;
  void SetLineJoin(int32_t Value) override;
  void SetLineWidth(double Value) override;
  void SetMiterLimit(double Value) override;
  void MoveToXY(double X, double Y) { MoveTo(X, Y); }
  void LineToXY(double X, double Y) { LineTo(X, Y); }
  void CurveToXY(double X1, double Y1, double X2, double Y2, double X3, double Y3) { CurveTo(X1, Y1, X2, Y2, X3, Y3); }
  void CurveToV(double X2, double Y2, double X3, double Y3) override;
  void CurveToY(double X1, double Y1, double X3, double Y3) override;
  void NewPath() override;
  void ClosePathLine() { ClosePath(); }
  // "n" when the path still holds a current point.
  void EndPath() override;
  void Clip(int32_t Rule) override;
  // A complete PostScript colour command; written only when it differs from
  // the colour in force.
  void SetColor(const std::string& Command) override;
  // Paints Image into the unit square of the current transformation. Name
  // identifies the image on the page: its data and dictionaries are written
  // at its first use and reused after. Mask (may be nullptr) is 8-bit grey
  // alpha; DecodeZeroOne is the stencil flag of a 1-bit image.
  void DrawImage(const plat::TBitmap& Image, const plat::TBitmap* Mask, bool DecodeZeroOne,
                 const std::string& Name) override;

  // ---- the renderer's target interface ----
  void Fill(bool EvenOdd) override { FillPath(EvenOdd); }
  void GSave() override { SaveState(); }
  void GRestore() override { RestoreState(); }
  void SetBoundingBox(double Left, double Bottom, double Right, double Top) override {
    BeginPage(Left, Bottom, Right, Top);
  }
  void PageComplete() override { EndPage(); }
  void PaintPagePicture(int32_t Path) override;
  bool WantsPagePicture() const override { return PagePictureUses > 0; }
  // Writes the picture (covering the page's bounding box) where the page's
  // operators can use it: right after the procedure set.
  void SetPagePicture(const plat::TBitmap& Picture) override;

  // ---- glyphs: each outline a procedure of glyph space, written before
  // its first use; a use gives the procedure its offset, after the scale
  // and turn when they change ----
  TGlyphPlacer* GlyphPlacer() override { return this; }
  bool GlyphDefined(uint32_t Number) const override {
    return Number < GlyphStates.size() && GlyphStates[Number] != 0;
  }
  void DefineGlyph(uint32_t Number, const TPDFGenericShape& Outline) override;
  void PlaceGlyph(uint32_t Number, const TPDFMatrix& M) override;

  // ---- drawing target ----
  void BeginPath() override;
  void MoveTo(double X, double Y) override;
  void LineTo(double X, double Y) override;
  void CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3) override;
  void QuadCurveTo(double CX, double CY, double X, double Y) override;
  void ClosePath() override;
  void Stroke() override;
  void Fill() override;
  void FillAndStroke() override;
  void DrawGraphic(plat::TGraphic&, double, double, double, double, double, double) override {}

  // Appends a line; one trailing blank is dropped.
  void AddLine(std::string Text);
  // Writes the data streams and dictionaries of an image (see DrawImage).
  void DefineImage(const plat::TBitmap& Image, const plat::TBitmap* Mask, bool DecodeZeroOne,
                   const std::string& Name);

  std::vector<std::string> Lines;
  // With SpoolBody: the lines after the header, each followed by CR LF, and
  // whether AddLine writes there (from the end of the header on).
  std::unique_ptr<plat::TSpoolStream> Body;
  bool ToBody = false;
  std::vector<std::string> WrittenImages;
  std::vector<std::string> SpotColors;
  std::vector<std::string> SavedColors;
  // The colour command in force; empty until the first one is written.
  std::string CurrentColor;
  double PenX = 0, PenY = 0;
  // Whether the PostScript path has a current point, and its value at each
  // saved state (gsave keeps the path): a segment without one would stop
  // the reader with nocurrentpoint, so it is left out, as PDF readers drop
  // it.
  bool HasCurrentPoint = false;
  std::vector<bool> SavedCurrentPoints;
  // The page's bounding box as given to BeginPage, and how often the page
  // picture is painted on this page.
  double PageBox[4] = {0, 0, 0, 0};
  int32_t PagePictureUses = 0;
  // Per glyph number on this page: 0 not defined, 1 a procedure G<number>,
  // 2 no outline; and whether the procedures glyphs use are written.
  std::vector<uint8_t> GlyphStates;
  bool GlyphProcsWritten = false;
  // The scale and turn last given to Gl (as written), empty before.
  std::string GlyphLinear;
};

// Stucki error diffusion of a 24-bit picture into 0 (black) and 1 (white)
// per pixel, rows top down in serpentine order; the result has Width x
// Height bytes, row after row.
std::vector<uint8_t> DitherToMonochrome(const plat::TBitmap& Source);

}  // namespace engine
