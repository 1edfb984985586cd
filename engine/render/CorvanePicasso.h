// The concrete drawing target of a page render. One object serves one
// render: it is created without output (mode 0), one start operation picks
// where drawing goes, then paint state is set and paths are built and
// painted. Mode 1 draws through a device context; the other modes hook in
// here as their outputs are built.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/canvas/CorvaneGenericCanvas.h"
#include "engine/render/CorvaneRenderServices.h"
#include "platform/PlatGDI.h"
#include "platform/PlatShading.h"

namespace engine {

class TVRXPattern;

enum : uint8_t {
  pmNone = 0,     // every painting operation is ignored
  pmGDI = 1,      // a device context through a canvas
  pmGDIPlus = 2,  // the vector graphics output
  pmHTML = 3,     // a canvas script written to a stream
  pmCairo = 4,    // cairo on a device context
};

// The quadratic segment from P0 with control C to P as a cubic: its two
// control points.
void QuadToCubic(double X0, double Y0, double CX, double CY, double X, double Y, double& C1X, double& C1Y,
                 double& C2X, double& C2Y);

class TPDFPicasso : public TPDFGenericCanvas {
 public:
  TPDFPicasso();
  ~TPDFPicasso() override;
  TPDFPicasso(const TPDFPicasso&) = delete;
  TPDFPicasso& operator=(const TPDFPicasso&) = delete;

  // ---- output selection ----
  // Canvas is not owned; it must outlive this object.
  virtual void SetGDICanvas(plat::TCanvas* Canvas);
  // Starts the vector graphics output on Canvas. That output is not
  // available yet: the canvas falls back to mode 1 and returns false.
  virtual bool StartGDIPlus(plat::TCanvas* Canvas, const TGDIPlusSettings& Settings);
  // Not available yet: the mode stays as it is and false is returned.
  virtual bool StartCairo(plat::HDC DC, const std::u16string& LibraryName, bool PaintWhite);
  virtual bool BeginHTMLCanvas(plat::TStream* Stream);
  virtual void EndHTMLCanvas(int32_t Width, int32_t Height);

  // ---- paint state (stored; nothing is drawn) ----
  virtual void SetFillColor(plat::TColor Color);
  virtual void SetFillOpacity(double Value);
  virtual void SetFillPattern(TVRXPattern* Pattern);
  virtual void SetStrokeColor(plat::TColor Color);
  virtual void SetStrokeOpacity(double Value);
  virtual void SetStrokePattern(TVRXPattern* Pattern);
  virtual void SetLineWidth(double Value);
  virtual void SetLineCap(int32_t Value);
  virtual void SetLineJoin(int32_t Value);
  virtual void SetMiterLimit(double Value);
  // The dashes are copied: later changes to the caller's array do not
  // reach the canvas.
  virtual void SetDash(const std::vector<float>& Dashes, double Phase);
  virtual void SetBlendMode(uint8_t Value);
  virtual void SetMatrix(const TPDFMatrix& Matrix);
  virtual void SetFillRule(uint8_t Rule);

  // ---- the drawing target ----
  void BeginPath() override;
  void MoveTo(double X, double Y) override;
  void LineTo(double X, double Y) override;
  void CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3) override;
  void QuadCurveTo(double CX, double CY, double X, double Y) override;
  void ClosePath() override;
  void Stroke() override;
  void Fill() override;
  void FillAndStroke() override;
  // Mode 1 draws no pictures.
  void DrawGraphic(plat::TGraphic& Graphic, double X1, double Y1, double X2, double Y2, double X3,
                   double Y3) override;

  // ---- clip and state ----
  // Marks the path being built as the next clip (rule 1 nonzero, 2
  // even-odd); returns the mode. Mode 1 keeps no clip.
  virtual uint8_t BeginClip(uint8_t Rule);
  // Ends the path without painting, applying a pending clip where the mode
  // keeps clips.
  virtual void EndPath();
  virtual int32_t SaveClip();
  virtual void RestoreClip(int32_t Handle);
  virtual void SaveState();
  virtual void RestoreState();
  // Paints the whole clip area with the fill paint. Modes without clips
  // fill the whole target, never a path left over from earlier operators.
  virtual void FillClipArea();

  // ---- images ----
  // Mode 1 copies the whole bitmap stretched into the rounded rectangle.
  virtual void DrawBitmap(plat::TBitmap& Bitmap, double X, double Y, double W, double H);

  // ---- state ----
  double CurrentX = 0, CurrentY = 0;
  TGDIPlusSettings Settings;
  plat::TColor FillColor = plat::clBlack;
  plat::TColor StrokeColor = plat::clBlack;
  double LineWidth = 1;
  int32_t LineCap = 0;
  int32_t LineJoin = 0;
  double MiterLimit = 10;
  std::vector<float> DashArray;
  double DashPhase = 0;
  uint8_t Mode = pmNone;
  plat::TCanvas* Canvas = nullptr;
  double StrokeOpacity = 1;
  double FillOpacity = 1;
  uint8_t BlendMode = 0;
  uint8_t FillRule = 0;
  bool ClipPending = false;
  bool ClipChanged = true;
  TVRXPattern* FillPattern = nullptr;
  TVRXPattern* StrokePattern = nullptr;
  TPDFMatrix Matrix;
  plat::TStream* HTMLStream = nullptr;

 protected:
  bool PathBegun_ = false;

  // ---- mode 1: patterns, shadings and compositing (CorvanePatternPaint.cpp) ----
  // Mode 1 draws paths without clips; the clips are still recorded here in
  // device pixels so that patterns and shadings, which would otherwise
  // flood the page, are painted inside them.
  void RecordPathOp(char Op, std::initializer_list<double> Points);
  void TakePendingClip();
  // Paints the fill pattern inside the DC's path (WithPath) or over the
  // clip area; true when the pattern was painted (or used up the path).
  bool PaintFillPatternGDI(bool WithPath);
  // Hands opacities and blend mode to the DC before painting.
  void ApplyCompositingGDI();
  plat::TShadePath PathRec_;
  plat::TShadeClips Clips_;
  bool ClipPendingGDI_ = false;
};

}  // namespace engine
