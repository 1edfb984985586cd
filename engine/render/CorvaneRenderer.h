// The page renderer: sets up the output of one page (page box, rotation,
// pixel size, background, base matrix, canvas) and runs the content-stream
// interpreter on it. Setup lives in CorvaneRenderer.cpp, the interpreter in
// CorvaneInterpreter.cpp.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/CorvaneOCG.h"
#include "engine/render/CorvaneColorSpaces.h"
#include "engine/render/CorvaneGlyphOutlines.h"
#include "engine/render/CorvaneImageCache.h"
#include "engine/render/CorvaneImageDecoder.h"
#include "engine/render/CorvaneLruCache.h"
#include "engine/render/CorvaneMaskCache.h"
#include "engine/render/CorvanePicasso.h"
#include "engine/render/CorvaneRenderServices.h"
#include "engine/render/CorvanePrinting.h"
#include "engine/render/CorvaneTextFunnel.h"
#include "engine/render/RenderLimits.h"
#include "platform/PlatBitmap.h"
#include "platform/PlatGDI.h"
#include "platform/PlatMetafileRecorder.h"

namespace engine {

class TPDFFontCollection;
class TPDFFontCollectionData;
class TVRXPattern;

// Output kinds of a render.
enum : uint8_t {
  okBitmap = 0,         // 24-bit bitmap
  okWMF = 1,            // metafile
  okEMF = 2,            // enhanced metafile
  okEPS = 3,            // PostScript text
  okPrinter = 4,        // printer
  okTextCollection = 5, // text funnel, no drawing
  okImageList = 6,      // image extraction, no drawing
  okEMFPlus = 7,        // vector recording into a stream
  okDC = 8,             // a device context
  okHTML = 9,           // canvas script
  okCairoDC = 10,       // cairo on a device context
  okCairoBitmap = 11,   // cairo on the bitmap
};

// Where the PostScript output of kind 3 goes. Paths arrive in user space.
class TPDFEPSTarget {
 public:
  virtual ~TPDFEPSTarget() = default;
  virtual void NewPath() = 0;
  virtual void MoveTo(double X, double Y) = 0;
  virtual void LineTo(double X, double Y) = 0;
  virtual void CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3) = 0;
  // The shortened curve forms: v (first control at the current point) and
  // y (second control at the end point).
  virtual void CurveToV(double X2, double Y2, double X3, double Y3) = 0;
  virtual void CurveToY(double X1, double Y1, double X3, double Y3) = 0;
  virtual void ClosePath() = 0;
  // Ends a path that nothing painted (after n, a clip, hidden content): the
  // PostScript path would otherwise live on, and a later segment given
  // without a move would add to it.
  virtual void EndPath() {}
  virtual void SetColor(const std::string& PSColor) = 0;
  virtual void Fill(bool EvenOdd) = 0;
  virtual void Stroke() = 0;
  virtual void Clip(int32_t Rule) = 0;  // 0 nonzero, 1 even-odd
  virtual void SetLineWidth(double Value) = 0;
  virtual void SetLineCap(int32_t Value) = 0;
  virtual void SetLineJoin(int32_t Value) = 0;
  virtual void SetMiterLimit(double Value) = 0;
  virtual void SetMatrix(double a, double b, double c, double d, double e, double f) = 0;
  virtual void GSave() = 0;
  virtual void GRestore() = 0;
  virtual void SetBoundingBox(double Left, double Bottom, double Right, double Top) = 0;
  virtual void PageComplete() = 0;
  // Where glyph outlines are defined once and placed at each use, if here.
  virtual TGlyphPlacer* GlyphPlacer() { return nullptr; }
  // An image painted into the unit square of the current transformation
  // (Mask: 8-bit grey alpha or nullptr; Name: the image's key on the page).
  virtual void DrawImage(const plat::TBitmap& Image, const plat::TBitmap* Mask, bool DecodeZeroOne,
                         const std::string& Name) {
    (void)Image, (void)Mask, (void)DecodeZeroOne, (void)Name;
  }
  // Pattern and shading fills have no PostScript form here: they show the
  // page as the renderer draws it in pixels, inside the current clip and
  // the path just built (Path 0: its nonzero fill, 1: its even-odd fill,
  // 2: its stroke's outline, -1: no path). The renderer draws that picture
  // once the page's operators are written, when WantsPagePicture says so,
  // and hands it over with SetPagePicture before PageComplete.
  virtual void PaintPagePicture(int32_t Path) { (void)Path; }
  virtual bool WantsPagePicture() const { return false; }
  virtual void SetPagePicture(const plat::TBitmap& Picture) { (void)Picture; }
};

// The graphics state of one interpretation; q pushes a copy.
struct TPDFGraphicsState {
  double CurrentX = 110, CurrentY = 700;
  plat::TColor FillColor = 0;
  std::string FillPSColor = "0 setgray";
  double FillCMYK[4] = {0, 0, 0, 0};
  TVRXPattern* FillPattern = nullptr;
  plat::TColor StrokeColor = 0;
  std::string StrokePSColor = "0 setgray";
  std::string FillColorSpace = "DeviceGray";
  std::string StrokeColorSpace = "DeviceGray";
  TVRXPattern* StrokePattern = nullptr;
  double LineWidth = 1.0;  // user space
  int32_t LineCap = 0;
  int32_t LineJoin = 0;
  double MiterLimit = 10.0;
  TPDFMatrix StateCTM;
  TPDFMatrix TextMatrix;
  TPDFMatrix TextLineMatrix;
  double HorizontalScaling = 100;
  double FontSize = 12;
  std::string FontName;
  double Leading = 0;
  double CharSpacing = 0;
  double WordSpacing = 0;
  double TextRise = 0;
  int32_t RenderMode = 0;
  // The font selected for FontName (owned by the font collection), and the
  // FontName it was selected for: a Font entry of an ExtGState changes
  // FontName alone, and the font follows at the next text shown.
  TPDFFontCollectionData* Font = nullptr;
  std::string FontKey;
  double StrokeAlpha = 1.0;
  double FillAlpha = 1.0;
  uint8_t BlendMode = 0;
  int32_t SavedClip = 0;
  double DashPhase = 0;
  std::vector<double> DashArray;  // a copy of its own, never shared
  bool Knockout = false;
  // The soft mask of the state (alpha bytes of a 32-bit bitmap of the
  // target's size), shared by the saved states that hold it.
  std::shared_ptr<plat::TBitmap> SoftMask;
  // The current space paints nothing (Separation None): fills or strokes
  // in it leave the page as it is.
  bool FillNone = false;
  bool StrokeNone = false;
  // PostScript output: the matrices written with cm since the page began
  // (CTM stays the identity there, paths going out in user space); the
  // size a picture is shown at comes from it.
  TPDFMatrix EPSCTM;
};

class TContentStreamReader;
// Image XObjects decoded for drawing since the program started, not those
// found among the pictures other documents' renders share: what tests and
// harnesses read to see that a shared picture was not decoded again.
uint64_t ImageXObjectsDecoded();

class TPDFRenderer {
 public:
  // The collection is not owned; it may be nullptr while no fonts are used.
  explicit TPDFRenderer(TPDFFontCollection* FontCollection);
  virtual ~TPDFRenderer();
  TPDFRenderer(const TPDFRenderer&) = delete;
  TPDFRenderer& operator=(const TPDFRenderer&) = delete;

  void SetMetafileStream(plat::TStream* Stream) { MetafileStream = Stream; }
  void SetHTMLStream(plat::TStream* Stream) { HTMLStream = Stream; }
  void SetCairoOutput(const std::u16string& LibraryName, plat::HDC DC, bool PaintWhite, int32_t A, int32_t B);

  // Renders PageDict to the target of OutputKind. Content failures end up
  // in RenderLog; failures of the set-up propagate.
  void RenderPage();
  // Renders a form or pattern cell into Stream as a BMP picture and rewinds
  // the stream. Cells under ten pixels both ways are drawn at ten times the
  // resolution; Scale gives the ratio back.
  // With Box (x0, y0, x1, y1 of form space), (X, Y, W, H) is one step of a
  // tiling lattice and Box the cell drawn at every lattice point: the
  // picture is what one step shows once every cell is drawn, each cut to
  // its Box and overlapping its neighbours where the Box is larger than
  // the step.
  void RenderPatternTile(TPDFStream* Form, TPDFIndRef* Ref, plat::TStream& Stream, double X, double Y, double W,
                         double H, double& Scale, const double* Box = nullptr);
  // Renders the rectangle (X, Y, W, H) of a form's space into Bitmap,
  // which starts transparent (afPremultiplied, all zero) so gaps between
  // pattern cells stay see-through. PixelW and PixelH, when above 0, give
  // the bitmap's size instead of the resolution.
  void RenderTile(TPDFStream* Form, TPDFIndRef* Ref, double X, double Y, double W, double H, int32_t PixelW = 0,
                  int32_t PixelH = 0);
  // Pixels a cell picture drawn for this renderer's content may take: no
  // more than its target can show, and what the render's allowance for
  // cell pictures held at once has left.
  double CellPixelBudget();

  // Runs content on Canvas (see CorvaneInterpreter.cpp). Obj is a page or
  // Type 3 font dictionary, or a form, appearance or pattern stream; Ref
  // the stream's reference; ContentText runs instead of Obj's own content.
  void InterpretContent(TPDFPicasso& Canvas, TPDFObject* Obj, TPDFIndRef* Ref, const std::string& ContentText);

  // Key in Dict or its Parent chain, references resolved; a loop ends the
  // search with nullptr.
  TPDFObject* FindInheritedKey(TPDFDictionary* Dict, std::string_view Key);
  bool GetPageBox(std::string_view Name, double& Left, double& Bottom, double& Right, double& Top);
  TPDFObject* ResolveReference(TPDFIndRef* Ref);
  // Resolves a chain of references (bounded), giving the first non-reference.
  TPDFObject* Resolve(TPDFObject* Obj);
  // Handles of the colour-space objects named by space texts.
  int32_t ColorSpaceHandle(const void* Obj);
  const void* ColorSpaceByHandle(int32_t Handle);
  TPDFPoint TransformByCTM(const TPDFPoint& P) const { return TransformPoint(CTM, P); }
  static TPDFPoint TransformByMatrix(const TPDFPoint& P, const TPDFMatrix& M) { return TransformPoint(M, P); }

  // The name of a page box index; indexes outside 1..5 name the CropBox.
  static const char* PageBoxName(int32_t Index);

  // ---- settings and results ----
  std::unique_ptr<plat::TBitmap> Bitmap;
  // A page drawn in pixels leaves Bitmap at 32 bits (byte 3 unused) for a
  // writer that takes its colour from there (a 24-bit BMP file), rather
  // than narrowed to 24 bits by a pass of its own.
  bool Bitmap32 = false;
  // When both are positive, a page drawn in pixels (okBitmap or
  // okCairoBitmap) has its box stretched over exactly FitWidth x FitHeight
  // pixels, at the resolution of the larger of the two scales: a picture
  // made at the size it is shown needs no stretch of its own afterwards.
  int32_t FitWidth = 0;
  int32_t FitHeight = 0;
  // The recording of output kinds 1 (Windows metafile) and 2 (enhanced).
  std::unique_ptr<plat::TRecordedMetafile> Metafile;
  std::unique_ptr<TPDFEPSTarget> EPSExport;
  double Resolution = 0;
  TPDFDictionary* PageDict = nullptr;
  uint8_t OutputKind = okBitmap;
  TPDFStructure* Structure = nullptr;
  TPDFFontCollection* FontCollection = nullptr;
  // Glyph coverage masks: those of the caller when set (kept with its font
  // collection, whose fonts the masks name), else the renderer's own.
  TGlyphMaskCache* GlyphMasks = nullptr;
  TGlyphMaskCache& Masks() {
    if (GlyphMasks) return *GlyphMasks;
    if (!OwnGlyphMasks_) OwnGlyphMasks_ = std::make_unique<TGlyphMaskCache>(4u << 20);
    return *OwnGlyphMasks_;
  }
  // Decoded soft masks and mask images: the caller's when set (kept for the
  // renders of the document, or of every document of a facade), else the
  // outermost renderer's own.
  TDecodedMaskCache* DecodedMasks = nullptr;
  TDecodedMaskCache& MaskCache() {
    if (DecodedMasks) return *DecodedMasks;
    if (Outer_) return Outer_->MaskCache();
    if (!OwnDecodedMasks_) OwnDecodedMasks_ = std::make_unique<TDecodedMaskCache>();
    return *OwnDecodedMasks_;
  }
  // Decoded pictures shared with the renders of other documents, found by
  // content (the caller's, kept by the facade; not owned); null: pictures
  // are kept for this render only (ImageCache).
  TDecodedPictureCache* SharedPictures = nullptr;
  TDecodedPictureCache* PictureCache() {
    return SharedPictures ? SharedPictures : Outer_ ? Outer_->PictureCache() : nullptr;
  }
  TRendererResolveEvent OnResolveReference;
  TStreamDecodeEvent OnBeforeStreamDecode;
  TStreamDecodeEvent OnAfterStreamDecode;
  TGDIPlusSettings GDIPlusSettings;
  // The text collector of output kind 5: the renderer's own unless the
  // caller points it at one of its own (TextFunnelShared).
  TPDFTextFunnel* TextFunnel = nullptr;
  bool TextFunnelShared = false;
  // The printer of output kind 4 (not owned); without one that kind draws
  // nothing.
  TPrintTarget* Printer = nullptr;
  uint8_t PrintFit = 0;
  bool PrintAutoRotate = false;
  int32_t PixelWidth = 0;
  int32_t PixelHeight = 0;
  // The page box of the last render (the chosen box cut to the MediaBox),
  // in default user space.
  double PageLeft = 0, PageBottom = 0, PageRight = 0, PageTop = 0;
  TPDFMatrix CTM;
  TPDFMatrix BaseMatrix;
  std::unique_ptr<TPDFPicasso> Canvas;
  // The mode the page canvas of the last render drew in (pmNone for the
  // outputs without one).
  uint8_t CanvasMode = 0;
  TPDFDictionary* FallbackResources = nullptr;
  std::string RenderLog;
  // Pictures of the last render that were refused (for their size or for
  // want of memory) and so are missing from it; each is in RenderLog.
  int32_t PicturesRefused = 0;
  // Pictures of the last render that were decoded for drawing (image
  // XObjects, cached ones once, and inline images), and those left
  // undecoded because nothing of them lay inside the clip and the target.
  int32_t PicturesDecoded = 0;
  // Image XObjects of the last render drawn from a decode another
  // document's render kept (SharedPictures).
  int32_t PicturesShared = 0;
  int32_t PicturesOutsideClip = 0;
  plat::TStream* MetafileStream = nullptr;
  plat::HDC TargetDC = nullptr;
  bool TargetPaintWhite = false;
  int32_t TargetX = 0;
  int32_t TargetY = 0;
  plat::HDC CairoDC = nullptr;
  std::u16string CairoLibrary;
  bool CairoPaintWhite = false;
  int32_t CairoA = 0;
  int32_t CairoB = 0;
  TPDFGraphicsState InitialState;
  bool UseInitialState = false;
  // The pattern space a Type 3 glyph's procedure starts from: that of the
  // content showing the glyph, not the glyph's own space.
  TPDFMatrix InitialPatternBase;
  bool UseInitialPatternBase = false;
  int32_t PageBoxIndex = 2;
  plat::TStream* HTMLStream = nullptr;
  TVRXOCGStateList OCGStates;
  std::vector<const void*> ColorSpaceObjects;  // not owned

  // ---- colour: the manager and the colour spaces of cs/CS (read once
  //      per colour-space object, owned for the whole render) ----
  std::unique_ptr<TPDFSimpleColorManager> ColorManager = std::make_unique<TPDFSimpleColorManager>();
  std::vector<std::unique_ptr<TPDFColorSpace>> ColorSpaces;
  // The space read from Source before, or nullptr.
  TPDFColorSpace* FindColorSpace(const TPDFObject* Source) const;
  // Takes Space into ColorSpaces, found again by its Source; nullptr
  // (Space dropped) past kMaxColorSpaces.
  TPDFColorSpace* AddColorSpace(std::unique_ptr<TPDFColorSpace> Space);
  std::unordered_map<const TPDFObject*, TPDFColorSpace*> ColorSpaceIndex;
  // ---- text: the Type 3 glyph procedures (their streams) running now, so
  // a procedure cannot recurse into itself, and the procedures run by this
  // render (counted on the outermost renderer, see Root) ----
  std::vector<const void*> Type3Active;
  int64_t Type3GlyphRuns = 0;
  // The glyphs shown by this render (used on the outermost renderer).
  TGlyphOutlines GlyphOutlines;

  // ---- nesting across renderers: a pattern cell and a soft mask are drawn
  // by a renderer of their own, whose Outer is the renderer that uses them.
  // Forms, appearances, cells, mask groups and Type 3 fonts in progress
  // anywhere on that chain are in progress for it too, its depth counts
  // from the outermost interpretation, and run budgets are the outermost
  // renderer's: content that reaches itself through a cell or a mask is
  // not drawn again. ----
  // Whether Obj (a form, appearance, cell or mask-group stream, or a Type 3
  // font dictionary) is being drawn by this renderer or an outer one.
  bool InProgress(const void* Obj) const;
  // Interpretations running now, outer renderers' included.
  int32_t Nesting() const;
  // This renderer and the outer ones it draws a cell or mask for.
  int32_t NestedRenderers() const;
  // The outermost renderer of the chain.
  TPDFRenderer& Root() { return Outer_ ? Outer_->Root() : *this; }

  // ---- XObjects, optional content and annotation appearances
  // (CorvaneInterpreterXObject.cpp, CorvaneOptionalContent.cpp) ----
  // Whether the group of this reference is on: the last entry of the
  // group states for it decides; a group that is not listed is on.
  bool IsOCGOn(const TPDFIndRef* Ref) const;
  // The group states of the render: those of the outermost renderer, so
  // that pattern cells and soft-mask groups hide what the page hides.
  const TVRXOCGStateList& GroupStates() const;
  // An optional-content membership dictionary: its visibility expression
  // VE when it has one, else its groups under the policy P.
  bool IsOCMDVisible(TPDFDictionary* Dict);
  // An OC entry (of an XObject, or a marked-content property list) as
  // reached from its holder: a reference to a group or membership
  // dictionary, or a direct membership dictionary. Anything else is visible.
  bool IsOptionalContentVisible(TPDFObject* OC);
  // ---- content streams: decoded once per render, run within the render's
  //      allowance of content bytes (both kept on the outermost renderer) ----
  // Appends Stream's decoded data to To: from the render's cache, or
  // decoded now (with the stream events when Ref is given) and kept when
  // it fits the cache.
  void AppendDecodedContent(std::string& To, TPDFStream* Stream, TPDFIndRef* Ref);
  // Starts reading Stream's decoded data: appends it whole to To and gives
  // nothing when it is short (or cached, or its filters can only be undone
  // whole); a stream longer than a window gives a reader that hands it on a
  // window at a time, its first window already appended. Keep: a stream
  // decoded through its filters is kept for the render when it fits.
  std::unique_ptr<TContentStreamReader> OpenContent(std::string& To, TPDFStream* Stream, TPDFIndRef* Ref,
                                                    bool Keep = true);
  // Keeps a stream's decoded data for the render when it fits the cache.
  void KeepContent(TPDFStream* Stream, std::string Data);
  // How many of Count further content bytes may run: all of them, or what
  // is left of kMaxRenderContentBytes; the first time the cap is met the
  // render log says so, with Position.
  size_t TakeContentBytes(size_t Count, size_t Position);
  // Decoded image XObjects reached through references, by object and
  // generation number; lives as long as the renderer.
  TImageCacheT<TPDFImageDecoder> ImageCache{kMaxImageCacheBytes};
  // Receives one item per image XObject in output kind 6 (not owned).
  TPDFImageList* ImageList = nullptr;

  // ---- patterns and shadings met by the render, found again by the
  //      dictionary of their resource ----
  struct TPatternEntry {
    TPDFDictionary* Key = nullptr;
    std::unique_ptr<TVRXPattern> Pattern;
  };
  std::vector<TPatternEntry> Patterns;
  // What the render drew differently from the content (features out of
  // reach, missing resources), one line each; bounded.
  std::string PaintNotes;
  void AddPaintNote(const std::string& Note);

 protected:
  // The annotations pass calls this for every annotation that is to be
  // drawn, with CTM set to BaseMatrix: the normal appearance (the state AS
  // picks from a state dictionary) is fitted onto Rect and drawn as a form.
  virtual void DrawAnnotationAppearance(TPDFDictionary* Annot);
  void DrawNoteIcon(TPDFDictionary* Annot, TPDFPicasso& Canvas, double X1, double Y1, double X2, double Y2);

 private:
  std::unique_ptr<TGlyphMaskCache> OwnGlyphMasks_;
  std::unique_ptr<TDecodedMaskCache> OwnDecodedMasks_;
  friend class TContentInterpreter;
  // Sizes Bitmap to (W, H) points at the current resolution, one pixel
  // more where rounding fell short.
  void SizeBitmap(double W, double H, uint8_t Fill);
  void DrawEPSPagePicture();
  // Whether the page's content (its own resources, the forms and patterns
  // they reach) sets a blend mode other than Normal.
  bool PageUsesBlendModes();
  // The same for a resource dictionary and any content streams (forms,
  // appearances) given besides.
  bool UsesBlendModes(TPDFObject* Resources, std::vector<TPDFObject*> Streams = {});
  // Pixel size of W x H points: Round, plus one where short.
  void PixelSize(double W, double H, int32_t& Width, int32_t& Height) const;
  void DrawAnnotations(TPDFDictionary* Page);
  void LogFailure(const std::string& Message, size_t Position);
  // Adds a line to the render log that says what of the content was cut
  // short (and run) at Position (1-based, in the whole content).
  void LogCut(const std::string& What, size_t Position);

  std::unique_ptr<plat::TCanvas> BitmapCanvas;
  std::unique_ptr<TPDFTextFunnel> OwnTextFunnel_;
  int32_t Depth_ = 0;  // nesting of InterpretContent

  // ---- XObjects: state of one render ----
  bool IsVEVisible(TPDFObject* Expr, int32_t Depth);
  // The canvas of the running page interpretation, for the annotations pass.
  TPDFPicasso* AnnotCanvas_ = nullptr;
  // Forms and appearances being interpreted, and pattern cells and soft
  // mask groups being drawn by inner renderers, outermost first: a form
  // that draws itself (directly or through others) is not run again.
  std::vector<const TPDFStream*> ActiveForms_;
  // The renderer this one draws a pattern cell or soft mask for (not
  // owned).
  TPDFRenderer* Outer_ = nullptr;
  // Pixels of cell pictures held by this renderer's cells now (inner ones
  // included; counted on the outermost renderer).
  int64_t LiveCellPixels_ = 0;
  // Decoded content streams of this render, by stream, and the content
  // bytes run so far (counted on the outermost renderer).
  TByteBudgetCache<const TPDFStream*, std::shared_ptr<const std::string>> ContentCache_{kMaxContentCacheBytes};
  int64_t ContentBytes_ = 0;
  bool ContentCapped_ = false;
  // Forms run so far in this render; past kMaxFormRuns further forms are
  // skipped, so forms that each draw the next several times cannot
  // multiply into an endless render.
  int64_t FormRuns_ = 0;
  // Transparency-group layers being drawn.
  int32_t GroupLayers_ = 0;
  // Pictures of cells drawn over a paint's area so far in this render
  // (counted on the outermost renderer).
  int32_t ShownCellPictures_ = 0;
};

}  // namespace engine
