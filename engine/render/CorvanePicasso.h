// The concrete drawing target of a page render. One object serves one
// render: it is created without output (mode 0), one start operation picks
// where drawing goes, then paint state is set and paths are built and
// painted. Mode 1 draws through a device context, mode 2 through the vector
// graphics interface (anti-aliased, with clips, patterns and pictures); the
// other modes hook in here as their outputs are built.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/canvas/CorvaneGenericCanvas.h"
#include "engine/render/CorvaneCairoDLL.h"
#include "engine/render/CorvaneGlyphMasks.h"
#include "engine/render/CorvaneGlyphOutlines.h"
#include "engine/render/CorvaneRenderServices.h"
#include "platform/PlatGDI.h"
#include "platform/PlatShading.h"
#include "platform/PlatGdiPlus.h"

namespace engine {

class TVRXPattern;
class TPDFFontRasterizer;

// A transparency group's surface pushed on the cairo canvas, and the
// surface and context it replaced as the target.
// One colour channel of a non-isolated group with its backdrop taken out
// again (ISO 32000-1, 11.4.8). Ln is the group's colour painted over the
// backdrop, premultiplied by its alpha an; B0 the backdrop's, premultiplied
// by a0; ag the group's own alpha. With Cn = Ln / an and C0 = B0 / a0 the
// group alone is C = Cn + (Cn - C0) (a0 / ag - a0) at alpha ag; the result
// is C premultiplied by ag, that is Cn ag + (Cn - C0) a0 (1 - ag).
inline double GroupWithoutBackdrop(double Ln, double an, double B0, double a0, double ag) {
  const double cn = an > 0 ? Ln / an : 0, c0 = a0 > 0 ? B0 / a0 : 0;
  return std::clamp(cn * ag + (cn - c0) * a0 * (1 - ag), 0.0, ag);
}

struct TCairoGroup {
  cairo_surface_t* OldSurface = nullptr;
  cairo_t* OldContext = nullptr;
  cairo_surface_t* NewSurface = nullptr;
  cairo_t* NewContext = nullptr;
};

enum : uint8_t {
  pmNone = 0,     // every painting operation is ignored
  pmGDI = 1,      // a device context through a canvas
  pmGDIPlus = 2,  // the vector graphics output
  pmHTML = 3,     // a canvas script written to a stream
  pmCairo = 4,    // cairo on a device context
};

// A soft mask that covers only the part of the target its group can reach:
// a 32-bit premultiplied picture (the mask's value is its alpha) whose first
// pixel lies at (Left, Top) of the target. Outside it the mask is 0, so
// nothing painted under it shows there.
class TSoftMaskPicture final : public plat::TBitmap {
 public:
  TSoftMaskPicture(int32_t Width, int32_t Height, int32_t ALeft, int32_t ATop)
      : plat::TBitmap(Width, Height, plat::pf32bit), Left(ALeft), Top(ATop) {}
  const int32_t Left, Top;
};

// Where a soft mask's first pixel lies on the target: a TSoftMaskPicture's
// place, (0, 0) for a mask of the target's size.
inline void SoftMaskOrigin(const plat::TBitmap* Mask, int32_t& Left, int32_t& Top) {
  const auto* placed = dynamic_cast<const TSoftMaskPicture*>(Mask);
  Left = placed ? placed->Left : 0;
  Top = placed ? placed->Top : 0;
}

// The quadratic segment from P0 with control C to P as a cubic: its two
// control points.
void QuadToCubic(double X0, double Y0, double CX, double CY, double X, double Y, double& C1X, double& C1Y,
                 double& C2X, double& C2Y);

// The part of Pixels (24- or 32-bit, or a palette picture taken as 24-bit)
// stretched over the rectangle X, Y, W, H that lands on a target of
// TargetWidth x TargetHeight pixels: each target pixel takes the picture's
// pixel under its centre. Where receives the part's place on the target.
// False when nothing lands there. Worked out in doubles, so a rectangle far
// past any integer range is placed exactly.
bool PlacedPart(const plat::TBitmap& Pixels, double X, double Y, double W, double H, int32_t TargetWidth,
                int32_t TargetHeight, plat::TBitmap& Part, plat::TRect& Where);

// A stream handed to the vector graphics interface: reads and writes go to
// the engine's stream (not owned), and the picture bytes can be locked in
// blocks. A lock that cannot read every byte asked for fails and hands out
// nothing. Locked blocks are freed on unlock or with the adapter.
class TImageBytesStreamAdapter final : public plat::IStream, public plat::IImageBytes {
 public:
  explicit TImageBytesStreamAdapter(plat::TStream& Stream) : stream_(Stream) {}
  ~TImageBytesStreamAdapter() override;
  TImageBytesStreamAdapter(const TImageBytesStreamAdapter&) = delete;
  TImageBytesStreamAdapter& operator=(const TImageBytesStreamAdapter&) = delete;

  plat::HRESULT Read(void* Buffer, uint32_t Count, uint32_t* Done) override;
  plat::HRESULT Write(const void* Buffer, uint32_t Count, uint32_t* Done) override;
  plat::HRESULT Seek(int64_t Move, int32_t Origin, uint64_t* NewPosition) override;
  plat::HRESULT Stat(uint64_t* Size) override;
  plat::HRESULT CountBytes(uint32_t* Count) override;
  plat::HRESULT LockBytes(uint32_t Count, uint64_t Offset, const void** Bytes) override;
  plat::HRESULT UnlockBytes(const void* Bytes, uint32_t Count, uint64_t Offset) override;

  // Blocks locked and not yet unlocked.
  size_t LockedCount() const;

 private:
  plat::TStream& stream_;
  std::vector<std::vector<uint8_t>> locked_;
};

class TPDFPicasso : public TPDFGenericCanvas {
 public:
  TPDFPicasso();
  ~TPDFPicasso() override;
  TPDFPicasso(const TPDFPicasso&) = delete;
  TPDFPicasso& operator=(const TPDFPicasso&) = delete;

  // ---- output selection ----
  // Canvas is not owned; it must outlive this object.
  virtual void SetGDICanvas(plat::TCanvas* Canvas);
  // Starts the vector graphics output (mode 2) on Canvas's device context,
  // or on the target set before. When the interface cannot be loaded or
  // started the canvas falls back to mode 1 on Canvas and false is
  // returned. The library name "LazyInit" means the host started the
  // interface: this canvas neither starts nor shuts it down.
  virtual bool StartGDIPlus(plat::TCanvas* Canvas, const TGDIPlusSettings& Settings);
  // Before StartGDIPlus: record an EMF+ metafile with a frame of Width x
  // Height pixels at Dpi into Stream (written at its position when the
  // canvas is destroyed) instead of drawing.
  virtual void SetMetafileTarget(int32_t Width, int32_t Height, plat::TStream* Stream,
                                 double Dpi = plat::kScreenDpi);
  // Before StartGDIPlus: draw on DC (not owned) instead of Canvas's.
  virtual void SetDCTarget(int32_t Width, int32_t Height, plat::HDC DC);
  // Mode 4: loads the cairo library LibraryName and draws on DC's pixels,
  // painted white first when PaintWhite. False (the mode unchanged) when the
  // library does not load or lacks a function, or DC has nothing to draw on.
  virtual bool StartCairo(plat::HDC DC, const std::u16string& LibraryName, bool PaintWhite);
  // Mode 3: a page whose script draws the paths on a canvas element, written
  // to Stream (not owned) as the calls come: the head here, the tail with
  // the canvas's pixel size at the end.
  virtual bool BeginHTMLCanvas(plat::TStream* Stream);
  virtual void EndHTMLCanvas(int32_t Width, int32_t Height);
  // Writes Text to the script stream (nothing without a stream or text).
  void WriteScript(const std::string& Text);
  // Mode 3: glyph outlines become path objects of the script, each made
  // once and added to the path at every use; nullptr in the other modes.
  TGlyphPlacer* GlyphPlacer() { return Mode == pmHTML && HTMLStream ? &HTMLGlyphs_ : nullptr; }

  // ---- paint state (stored; nothing is drawn) ----
  virtual void SetFillColor(plat::TColor Color);
  virtual void SetFillOpacity(double Value);
  virtual void SetFillPattern(TVRXPattern* Pattern);
  virtual void SetStrokeColor(plat::TColor Color);
  virtual void SetStrokeOpacity(double Value);
  virtual void SetStrokePattern(TVRXPattern* Pattern);
  // Device pixels, or with a stroke matrix the pen's own units.
  virtual void SetLineWidth(double Value);
  // A stroke under a scale that differs between the axes: the pen is a
  // circle of LineWidth mapped by Matrix's linear part onto the device, and
  // dash lengths are measured in the pen's space (along the path mapped
  // back by that matrix). nullptr: a round pen LineWidth pixels wide.
  virtual void SetStrokeMatrix(const TPDFMatrix* Matrix);
  virtual void SetLineCap(int32_t Value);
  virtual void SetLineJoin(int32_t Value);
  virtual void SetMiterLimit(double Value);
  // The dashes are copied: later changes to the caller's array do not
  // reach the canvas.
  virtual void SetDash(const std::vector<float>& Dashes, double Phase);
  virtual void SetBlendMode(uint8_t Value);
  virtual void SetMatrix(const TPDFMatrix& Matrix);
  virtual void SetFillRule(uint8_t Rule);
  // The soft mask of later painting (alpha bytes of a 32-bit bitmap in
  // device pixels, of the target's size or a TSoftMaskPicture placed on
  // it); nullptr for none. Kept, not copied.
  virtual void SetSoftMask(std::shared_ptr<plat::TBitmap> Mask);
  std::shared_ptr<plat::TBitmap> SoftMask;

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
  // even-odd); returns the mode.
  virtual uint8_t BeginClip(uint8_t Rule);
  // Ends the path without painting, applying a pending clip where the mode
  // keeps clips.
  virtual void EndPath();
  virtual int32_t SaveClip();
  virtual void RestoreClip(int32_t Handle);
  // Device bounds of the area the clip leaves to painting, where the mode
  // can tell (vector graphics, cairo, and the clips mode 1 records); false
  // when it cannot.
  virtual bool ClipBounds(double& X0, double& Y0, double& X1, double& Y1);
  // Device bounds of the points of the path begun last (curve control
  // points included, which hold the curves); false before any point.
  bool CurrentPathBounds(double& X0, double& Y0, double& X1, double& Y1) const;
  // A clip marked by BeginClip waits for the path to end.
  bool ClipIsPending() const { return ClipPending || ClipPendingGDI_; }
  virtual void SaveState();
  virtual void RestoreState();
  // Paints the whole clip area with the fill paint. Modes without clips
  // fill the whole target, never a path left over from earlier operators.
  virtual void FillClipArea();

  // ---- images ----
  // Mode 1 copies the whole bitmap stretched into the rounded rectangle
  // (composited at the fill opacity when that, the blend mode or a soft mask
  // asks for it); mode 2 draws it into the rectangle with the image quality
  // settings. A premultiplied 32-bit bitmap (a group's layer, which carries
  // its own opacity) is composited as it is.
  virtual void DrawBitmap(plat::TBitmap& Bitmap, double X, double Y, double W, double H);
  // Mode 2: draws the encoded picture (BMP, PNG, JPEG, TIFF) in Stream
  // stretched into the rectangle; Page (from 1) selects a page of a
  // multi-page picture (nothing is drawn past the last). UseICM applies an
  // embedded colour profile. Nothing is drawn when the picture does not
  // decode.
  virtual void DrawImageStream(plat::TStream& Stream, int32_t Page, double X, double Y, double W, double H,
                               bool UseICM);
  // Modes 2 and 4: the picture onto the parallelogram whose top-left,
  // top-right and bottom-left corners land on the three points (mode 4
  // places it by Matrix); transparency of the picture is kept and the fill
  // opacity applied. False when
  // the picture could not be read or drawn; modes that draw no pictures
  // return true.
  virtual bool DrawImageStreamPoints(plat::TStream& Stream, double X1, double Y1, double X2, double Y2, double X3,
                                     double Y3);
  // True when DrawPixelsPoints can draw: mode 2 on a started vector
  // graphics output, or mode 4.
  virtual bool TakesPixels() const;
  // True when DrawPixelsPoints also takes opaque palette pixels (1, 4 or 8
  // bits) as they are, with no colour copy made for it.
  virtual bool TakesPalettePixels() const;
  // Decoded pixels (24-bit, or 32-bit with straight alpha when Alpha; palette
  // pixels where TakesPalettePixels) onto
  // the parallelogram, as DrawImageStreamPoints draws the same picture from
  // a file, with no file made in between (mode 4 places them by Matrix).
  // Mode 1 composites them into the upright rectangle around the three
  // points. Every mode paints them at the fill opacity. False when they
  // could not be drawn, or this canvas takes no pixels.
  virtual bool DrawPixelsPoints(const plat::TBitmap& Pixels, bool Alpha, double X1, double Y1, double X2, double Y2,
                                double X3, double Y3);
  // Mode 2: as DrawImageStreamPoints from the source rectangle 0, 0,
  // SourceWidth, SourceHeight, leaving transparent the pixels whose red,
  // green and blue each lie between those of KeyLow and KeyHigh (0xAARRGGBB;
  // alpha is not compared).
  virtual void DrawImageStreamColorKey(plat::TStream& Stream, double X1, double Y1, double X2, double Y2, double X3,
                                       double Y3, int32_t SourceWidth, int32_t SourceHeight, uint32_t KeyLow,
                                       uint32_t KeyHigh);
  // Image quality around picture drawing: without SmoothImages pictures
  // are drawn aliased with nearest-neighbour sampling.
  virtual void BeginImageDraw();
  virtual void EndImageDraw();

  // ---- glyphs from coverage masks (cairo and GDI+ modes) ----
  // True when the glyphs of a text object may be painted from coverage
  // masks as a fill would paint their outlines: an opaque solid fill in
  // the normal blend mode, no soft mask, knockout or clip waiting for the
  // path, and a target that composites masks. Call after the fill state is
  // set; EndGlyphMasks finishes.
  bool BeginGlyphMasks();
  // Paints (or queues) the glyph Key of Font placed by Matrix (glyph space
  // to device) in the fill colour, its mask from Cache. False when the
  // glyph does not suit a mask: the caller adds its outline to the path.
  bool FillGlyph(TGlyphMaskCache& Cache, TPDFFontRasterizer& Font, const std::string& Key, const TPDFMatrix& Matrix);
  void EndGlyphMasks();

  // ---- mode 2 services ----
  // A brush for a usable pattern (axial shading or tile image), placed by
  // the pattern's matrix and the canvas's Matrix (pattern space to device);
  // nullptr for anything else. The brush paints at Opacity (0..1). The
  // caller deletes the brush (GdipDeleteBrush).
  plat::GpBrush* CreatePatternBrush(TVRXPattern* Pattern, double Opacity = 1);
  // Decodes the picture in Source and encodes it into Target with the
  // encoder Encoder (for example PngEncoder); false when it does not decode
  // or does not encode (Target is then left as it was). Needs mode 2.
  bool ConvertImageStream(plat::TStream& Source, plat::TStream& Target, const plat::CLSID& Encoder);
  // As ConvertImageStream into a bilevel CCITT Group 4 TIFF; false without
  // a TIFF encoder.
  bool ConvertToBilevelTIFF(plat::TStream& Source, plat::TStream& Target);

  // ---- mode 4 services ----
  // An axial shading or tiling pattern as the cairo source, placed by Matrix
  // (pattern space to device); other patterns leave the source as it is.
  void SetCairoPattern(TVRXPattern* Pattern);
  // Transparency groups: a new surface (alpha only, or colour and alpha) of
  // the device rectangle (X1, Y1)-(X2, Y2) cut to the page becomes the
  // target; page coordinates keep their meaning on it.
  TCairoGroup PushGroupSurface(bool AlphaOnly, double X1, double Y1, double X2, double Y2);
  void SetCairoTarget(cairo_surface_t* Surface, cairo_t* Context);
  void DestroyGroupSurface(cairo_surface_t* Surface, cairo_t* Context);
  // Composites a group's colour-and-alpha surface onto the target in a
  // blend mode, at an opacity and under a soft mask (none when empty).
  void CompositeGroupSurface(cairo_surface_t* Source, uint8_t Blend, double Opacity,
                             std::shared_ptr<plat::TBitmap> Mask = nullptr);
  // A non-isolated group: CopyBackdrop paints what lies below the group
  // (the old target) onto its fresh surface and returns those pixels;
  // RemoveBackdrop takes them out of what the group then painted, given the
  // group's own coverage (an alpha-only surface of the same rectangle), so
  // that the surface holds the group alone, its parts blended with the page.
  std::vector<uint8_t> CopyBackdrop(const TCairoGroup& Group);
  void RemoveBackdrop(cairo_surface_t* Group, const std::vector<uint8_t>& Backdrop, cairo_surface_t* Shape);
  // Knockout: every painted object first shows the group's backdrop (white,
  // or the page so far) again under its own area.
  void BeginKnockout(cairo_surface_t* MaskSurface, cairo_surface_t* GroupSurface, bool White,
                     cairo_t* GroupContext, cairo_t* MaskContext);
  void EndKnockout(cairo_surface_t* Surface, cairo_t* Context);
  void ClearKnockoutMask();

  // ---- state ----
  double CurrentX = 0, CurrentY = 0;
  TGDIPlusSettings Settings;
  plat::TColor FillColor = plat::clBlack;
  plat::TColor StrokeColor = plat::clBlack;
  double LineWidth = 1;
  bool StrokeTransformed = false;
  TPDFMatrix StrokeMatrix;  // linear part only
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
  // Pattern space to device for the next pattern paint (for a pattern
  // colour the page's base matrix, for a shading painted by its own operator
  // the current matrix); the pattern's own Matrix is applied on top.
  TPDFMatrix Matrix;
  plat::TStream* HTMLStream = nullptr;

  // ---- mode 2 state ----
  plat::GpGraphics* Graphics = nullptr;
  plat::ULONG_PTR StartupToken = 0;
  plat::GpPath* Path = nullptr;
  // Saved clips by handle - 1, a stack: restoring handle H frees the
  // regions saved after it (no saved state can refer to them any more).
  std::vector<plat::GpRegion*> SavedRegions;
  int32_t SavedRegionCount = 0;
  int32_t CurrentRegion = 0;
  plat::CLSID BmpEncoder{}, PngEncoder{};
  plat::NotificationUnhookProc NotificationUnhook = nullptr;
  plat::ULONG_PTR NotificationToken = 0;
  bool MetafileTarget = false;
  int32_t MetafileWidth = 0, MetafileHeight = 0;
  double MetafileDpi = plat::kScreenDpi;
  plat::TStream* MetafileStream = nullptr;
  std::unique_ptr<TImageBytesStreamAdapter> MetafileAdapter;
  plat::GpMetafile* Metafile = nullptr;
  plat::HDC MetafileDC = nullptr;
  bool DCTarget = false;
  int32_t DCWidth = 0, DCHeight = 0;
  plat::HDC TargetDC = nullptr;

  // ---- mode 4 state ----
  std::unique_ptr<TCairoDLL> CairoEntryPoints;
  cairo_surface_t* Surface = nullptr;
  cairo_t* Context = nullptr;
  bool Knockout = false;
  cairo_surface_t* GroupSurface = nullptr;  // not owned
  cairo_t* GroupContext = nullptr;          // not owned
  cairo_surface_t* MaskSurface = nullptr;   // not owned
  cairo_t* MaskContext = nullptr;           // not owned

 protected:
  bool PathBegun_ = false;

  // ---- mode 1: patterns, shadings and compositing (CorvanePatternPaint.cpp) ----
  // Mode 1's clips are recorded here in device pixels (patterns and
  // shadings are painted inside them) and set on the DC, which keeps every
  // later drawing to them.
  void RecordPathOp(char Op, std::initializer_list<double> Points);
  void ExtendPathBox(double X, double Y);
  double PathBox_[4] = {0, 0, 0, 0};
  bool PathBoxSet_ = false;
  void TakePendingClip();
  // Mode 1: the recorded path as the DC's path bracket (points rounded as
  // drawing rounds them), ended; and that path cut into the DC's clip.
  void ReplayPathGDI(const plat::TShadePath& Path);
  void ClipDCTo(const plat::TShadePath& Path);
  // A subpath that never leaves its point (a point closed on itself, or
  // segments of zero length) is stroked as a dot of the line width with
  // round caps and not at all with butt or square caps, the orientation of
  // such caps being unknown. Rebuilds the path before a stroke when it
  // holds such a subpath.
  void MendDegenerateSubpaths();
  // Paints the fill pattern inside the DC's path (WithPath) or over the
  // clip area; true when the pattern was painted (or used up the path).
  bool PaintFillPatternGDI(bool WithPath);
  // Hands opacities (mode 1 only), blend mode and soft mask to the DC
  // before painting.
  void ApplyCompositingGDI();
  // Mode 2: true when the DC's compositing must be set before a paint: a
  // blend mode or soft mask is in force, or one handed over earlier is
  // still on the DC (a later Normal paint takes it off again).
  bool CompositingOnDC() const { return BlendMode != 0 || BlendOnDC_ != 0 || SoftMask || MaskOnDC_; }
  uint8_t BlendOnDC_ = 0;
  // Mode 1: Pixels (24-bit, or 32-bit with straight alpha when Alpha)
  // composited into the rectangle at the fill opacity, in the blend mode and
  // under the soft mask in force.
  bool CompositePictureGDI(const plat::TBitmap& Pixels, bool Alpha, double X, double Y, double W, double H);
  // Mode 2: a shading rasterised over the visible clip as a picture brush.
  plat::GpBrush* CreateShadingBrush(TVRXPattern* Pattern);
  plat::TShadePath PathRec_;
  plat::TShadeClips Clips_;
  bool ClipPendingGDI_ = false;
  std::shared_ptr<plat::TBitmap> MaskOnDC_;

 private:
  void HTMLPaint(bool DoFill, bool DoStroke);
  double HTMLLineWidth_ = 1;  // the script's line width as last written
  // The script's variable the path is built in: the context, or the path
  // object P once a glyph has been placed since the path began.
  const char* HTMLPathName() const { return HTMLGlyphPath_ ? "P." : "ctx."; }
  class THTMLGlyphs final : public TGlyphPlacer {
   public:
    explicit THTMLGlyphs(TPDFPicasso& Canvas) : c_(&Canvas) {}
    bool GlyphDefined(uint32_t Number) const override {
      return Number < defined_.size() && defined_[Number] != 0;
    }
    void DefineGlyph(uint32_t Number, const TPDFGenericShape& Outline) override;
    void PlaceGlyph(uint32_t Number, const TPDFMatrix& M) override;

   private:
    TPDFPicasso* c_;
    std::vector<uint8_t> defined_;  // 1: a path object g<Number>, 2: no outline
    bool helper_ = false;           // P, L and G declared
    std::string linear_;            // the scale and turn last given to L
  };
  THTMLGlyphs HTMLGlyphs_{*this};
  bool HTMLGlyphPath_ = false;
  // Mode 4 internals (CorvanePicassoCairo.cpp).
  void StopCairo();
  // Runs Op on the drawing context and, inside a knockout group, on the
  // mask context too, so that both hold the same path.
  template <class F>
  void CairoPath(F Op) {
    Op(Context);
    if (Knockout && MaskContext) Op(MaskContext);
  }
  bool CairoBeginGlyphMasks();
  void CairoEndGlyphMasks();
  // Paints the queued glyph masks and empties the queue.
  void PaintQueuedGlyphs();
  // Glyph masks queued, painted at once by EndGlyphMasks (or by FillGlyph
  // once a batch is full), and the bytes of their coverage.
  std::vector<plat::GpMaskPlacement> GlyphSpots_;
  size_t GlyphQueuedBytes_ = 0;
  double GlyphOffset_ = 0;  // where drawing coordinates land on the GDI+ device
  uint8_t GlyphMode_ = 0;   // the mode BeginGlyphMasks found usable, 0 for none
  void CairoBeginPath();
  void CairoSetFillRule(uint8_t Rule);
  bool CairoPatternUsable(TVRXPattern* Pattern) const;
  void CairoFillSource();
  void CairoStrokeSource();
  void CairoLineStyle();
  void CairoFill();
  // Fills the path with the fill source, keeping the path.
  void CairoFillPreserve();
  void CairoStroke(bool AfterFill);
  void CairoFillAndStroke();
  void CairoEndPath();
  void CairoFillClipArea();
  bool CairoDrawImage(plat::TStream& Stream);
  bool CairoDrawPixels(const plat::TBitmap& Pixels, bool Alpha);
  // Paints Image (an image surface, consumed) by Matrix with the blend
  // mode and fill opacity.
  bool CairoPaintImage(cairo_surface_t* Image);
  // Soft mask: CairoBeginMasked sends what follows to a group of its own
  // (false, and nothing done, without a mask); CairoEndMasked composites
  // that group onto the target through the mask, in the operator in force.
  bool CairoBeginMasked();
  void CairoEndMasked();
  void CairoEndMaskedPath();
  // The soft mask as an alpha surface in page pixels, made once per mask.
  cairo_surface_t* CairoMaskSurface();
  void ReleaseCairoMask();
  std::shared_ptr<plat::TBitmap> CairoMaskOf_;
  std::vector<uint8_t> CairoMaskBits_;
  cairo_surface_t* CairoMask_ = nullptr;
  plat::HDC CairoDC_ = nullptr;
  int32_t CairoPageWidth_ = 0, CairoPageHeight_ = 0;
  std::deque<std::vector<uint8_t>> TileCopies_;
  // Mode 2 internals (CorvanePicassoGDIPlus.cpp).
  bool FallBackToGDI();
  void StopGDIPlus();
  void GPBeginPath();
  void GPAddLine(double X, double Y);
  void GPAddCurve(double X1, double Y1, double X2, double Y2, double X3, double Y3);
  void GPStartFigure();
  void GPCloseFigure();
  void GPSetFillRule(uint8_t Rule);
  void GPPaint(bool DoFill, bool DoStroke);
  void GPEndPath();
  int32_t GPSaveClip();
  void GPRestoreClip(int32_t Handle);
  void GPFillClipArea();
  void GPDrawBitmap(plat::TBitmap& Bitmap, double X, double Y, double W, double H);
  void GPDrawGraphic(plat::TGraphic& Graphic, double X1, double Y1, double X2, double Y2, double X3, double Y3);
  void CompleteShortPath();
  void ApplyPendingClip();
  plat::GpBrush* CreateFillBrush();
  plat::GpPen* CreateStrokePen();
  void SetQuality();
  // Paints through the axial brush's end-point clip when it has one.
  void PaintClippedToAxis(const std::function<void()>& Paint);
  plat::GpImage* LoadImage(plat::TStream& Stream, bool UseICM);
  void DrawImagePoints(plat::GpImage* Image, double X1, double Y1, double X2, double Y2, double X3, double Y3);
  bool LazyInit_ = false;
  // The axial brush last made: its axis in device pixels and whether each
  // end shows nothing beyond it (Extend false), kept for the paint that
  // follows.
  bool AxialClip_ = false;
  bool AxialNoStart_ = false, AxialNoEnd_ = false;
  double AxialP0X_ = 0, AxialP0Y_ = 0, AxialP1X_ = 0, AxialP1Y_ = 0;
};

}  // namespace engine
