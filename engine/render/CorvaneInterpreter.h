// The content-stream interpreter's class, shared by the files that hold
// its operators: CorvaneInterpreter.cpp (tokens, paths, painting, state),
// CorvaneInterpreterColor.cpp, CorvaneInterpreterText.cpp and
// CorvaneInterpreterXObject.cpp. Private to the renderer.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/CorvaneBoundedDecode.h"
#include "engine/render/CorvaneInlineImage.h"
#include "engine/render/CorvaneRenderer.h"

namespace engine {

namespace interp {

inline bool IsWhite(unsigned char c) { return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }

// Ends a plain token. "%" is here too: a comment may follow a token
// without a blank.
inline bool IsDelimiter(unsigned char c) {
  return IsWhite(c) || c == '(' || c == '/' || c == '<' || c == '[' || c == ']' || c == '%';
}

// Count numbers of an array (resolved) into Out; false unless the array
// holds at least Count items that are all finite numbers (exactly Count
// when Exact).
bool ReadNumbers(TPDFRenderer& R, TPDFObject* Obj, double* Out, int32_t Count, bool Exact);

}  // namespace interp

// Lattice cells of a tiling pattern: columns I0..I1 and rows J0..J1.
struct TCellRange {
  double I0 = 0, I1 = -1, J0 = 0, J1 = -1;
};

// A content stream longer than a window, read a window at a time: the
// stored bytes of a stream without filters (not copied), or its filters
// pulled as far as each window reaches, so that a long stream is never held
// whole (decoded data that fits the render's cache of content is kept there
// once the stream ended). The stream's after-decode event runs once the
// reader is done.
class TContentStreamReader {
 public:
  // Keep: the decoded data may be kept for the render (a stream that may
  // run again).
  TContentStreamReader(TPDFRenderer& Renderer, TPDFStream* Stream, TPDFIndRef* Ref,
                       const std::vector<TPDFFilterStep>& Steps, bool Keep);
  ~TContentStreamReader();
  TContentStreamReader(const TContentStreamReader&) = delete;
  TContentStreamReader& operator=(const TContentStreamReader&) = delete;
  // Appends up to Max bytes to To; fewer only once the stream ended.
  size_t Append(std::string& To, size_t Max);
  bool Ended() const { return Ended_; }

 private:
  TPDFRenderer& R_;
  TPDFStream* Stream_;
  TPDFIndRef* Ref_;
  std::unique_ptr<TPDFFilterChainReader> Chain_;  // none: the stored bytes
  size_t At_ = 0;
  bool Ended_ = false;
  // Decoded bytes so far while they fit the render's cache of content.
  bool Keeping_;
  std::string Kept_;
};

struct TGatheredData;

class TContentInterpreter {
 public:
  TContentInterpreter(TPDFRenderer& Renderer, TPDFPicasso& Canvas) : R(Renderer), C(Canvas) {
    Operands.reserve(100);
    States.reserve(100);
  }

  void Run(TPDFObject* Obj, TPDFIndRef* Ref, const std::string& ContentText);

  TPDFRenderer& R;
  TPDFPicasso& C;
  // The content being run: all of it, or for a long page one window of its
  // joined streams, TextBase bytes into the whole.
  std::string Text;
  size_t Pos = 0;  // 0-based index of the next character
  size_t TextBase = 0;
  // Position of the next character in the whole content, for messages and
  // keys that must differ between windows.
  size_t ContentPosition() const { return TextBase + Pos; }
  std::vector<std::string> Operands;
  size_t OperandBytes = 0;  // bytes of the operands held
  std::vector<TPDFGraphicsState> States;
  int32_t LostStates = 0;  // q beyond the cap, each owed one Q
  TPDFGraphicsState GS;
  int32_t ArrayCount = 0;
  bool PathOpen = false;
  // The path being built, in user space: a cm or Q between building and
  // painting places it again by the matrix in force at the paint, as other
  // readers draw it. Ops are m, l, c (v and y as c) and h; re is m, l, l, l, h.
  std::vector<char> PathOps;
  std::vector<double> PathPoints;
  double PathUserX = 0, PathUserY = 0;  // the current point in user space
  bool PathMoved = false;               // the matrix changed since the path was begun
  int32_t EPSClipRule = -1;             // a clip marked by W or W* on the PostScript output
  bool Visible = true;
  bool UncoloredGlyph = false;
  std::vector<bool> VisibilityStack;
  TPDFDictionary* Resources = nullptr;

 private:
  bool EPS() const { return R.OutputKind == okEPS; }
  TPDFEPSTarget* EPSOut() const { return R.EPSExport.get(); }

  // ---- tokens and operands ----
  // The next token, at most kMaxTokenBytes of it (a longer one is cut and
  // the render log says so); false at the end of the content.
  bool NextToken(std::string& Token);
  // Moves the window on: drops the text before KeepFrom and appends the
  // next streams of the page, up to a window's size. False when no stream
  // is left, or what is kept is longer than a window.
  bool MoreText(size_t KeepFrom);
  void Push(std::string Token);
  double PopNumber();
  std::string PopString();
  void ClearOperands();
  void DropOldOperands(size_t Count);
  TPDFPoint T(double X, double Y) const { return R.TransformByCTM({X, Y}); }

  void JoinContent(TPDFObject* Obj, TPDFIndRef* Ref, const std::string& ContentText);
  // The content's streams not yet joined into Text (from NextPiece on);
  // Blank: a blank follows the stream (the streams of a Contents array);
  // Keep: the stream may run again in the render (a form, an item of a
  // Contents array), so its decoded data may be kept.
  struct TContentPiece {
    TPDFStream* Stream;
    TPDFIndRef* Ref;
    bool Blank;
    bool Keep;
  };
  std::vector<TContentPiece> Pieces;
  size_t NextPiece = 0;
  // The stream being read a window at a time, and whether a blank follows
  // it.
  std::unique_ptr<TContentStreamReader> Reading;
  bool ReadingBlank = false;
  void Dispatch(const std::string& Op);

  // ---- operators of this file ----
  void BeginPathIfNeeded();
  void PathOp(const std::string& Op);
  void RecordPath(char Op, std::initializer_list<double> Points);
  // Before a paint: builds the path again from its user-space record when
  // the matrix changed since it was begun.
  void PlacePathAgain();
  // After a paint: the record starts empty for the next path.
  void ForgetPath();
  void PaintOp(const std::string& Op);
  void ClipOp(bool EvenOdd);
  void ApplyStrokeState();
  void ApplyFillState(uint8_t Rule);
  void SetDash();
  void Concat();
  void Save();
  void Restore();
  void ReadArray();

  // ---- places of the later parts ----
  void ColorOp(const std::string& Op);
  void TextStateOp(const std::string& Op);
  void TextShowOp(const std::string& Op);
  // ---- text showing (CorvaneInterpreterText.cpp) ----
  // Makes the font named by GS.FontName current: an indirect reference
  // text ("12 0 R") or a name of the resources' Font dictionary.
  void SelectFont();
  // Shows the top Count operands (strings, and numbers of a TJ array) and
  // pops them.
  void ShowText(int32_t Count);
  // Output kind 5: the shown text goes to the renderer's text funnel in
  // pieces (words, or single characters under wide character spacing).
  void CollectText(const std::vector<std::string>& Items);
  // Runs the glyph procedure Proc of a Type 3 font with Matrix as CTM.
  void DrawType3Glyph(TPDFDictionary* FontDict, const std::string& Proc, const TPDFMatrix& Matrix);
  // Intersects the clip with the glyph outlines of the clipping render
  // modes gathered since BT (at ET).
  void ApplyTextClip();
  // Device-space outlines of glyphs shown in modes 4 to 7 of the current
  // text object; they clip together once the object ends.
  TPDFGenericShape TextClip;
  bool TextClipPending = false;

  void XObjectOp();
  bool UnreadPicture(const std::string& Name);

  // ---- colour spaces and colours (CorvaneInterpreterColor.cpp) ----
  // The space text of a cs/CS operand (a name with its slash).
  std::string SetColorSpaceOp(const std::string& Operand);
  // The space text of a colour-space value (a name, an array or a
  // reference); Key is the resource name it came from, for messages.
  std::string ColorSpaceText(TPDFObject* Space);
  // The renderer's space object behind a space text, or nullptr.
  TPDFColorSpace* SpaceOfText(const std::string& SpaceText) const;
  // Pops the operands of the space and sets the fill or stroke colour.
  void SetColorOp(bool Stroke);
 public:
  // The ColorSpace resource of Name (with or without its slash), resolved;
  // nullptr without one. Inline images name their spaces so.
  TPDFObject* FindColorSpaceResource(const std::string& Name);
 private:

  // ---- patterns, shadings, graphics-state dictionaries
  //      (CorvaneInterpreterPaint.cpp) ----
  // sh: pops the shading's name and paints it over the clip.
  void ShadingOp();
  // gs: pops the ExtGState's name and applies it.
  void ExtGStateOp();
  // scn/SCN in a pattern space, after the name was popped and the colour
  // of an uncoloured pattern was set: selects the pattern Name (with its
  // slash) for filling or stroking.
  void SetPatternColor(bool Stroke, const std::string& Name);
  // A fill (Rule 1 nonzero, 2 even-odd) with a coloured tiling pattern
  // whose area a few cells reach: the cells are run on the canvas inside
  // the path, with no cell picture. False (nothing done) when the fill
  // needs the repeated picture.
  bool PaintTilingDirect(uint8_t Rule);
  // Runs the lattice cells of P (pattern space placed on the canvas by M),
  // each cut to its box, from a fresh graphics state, in the order the
  // lattice paints: rows upwards, each row left to right.
  void RunCells(TVRXPattern& P, const TPDFMatrix& M, const TCellRange& Cells);
  // Before a paint with the tiling pattern P: where one cell picture would
  // be larger than the area the paint can show, the cells over that area
  // are drawn at device pixels for the canvas to paint with (the cell's
  // picture would be shown coarser than the device, or cost more than the
  // page); otherwise the cell picture is rendered.
  void PrepareTiling(TVRXPattern* P);
  // The cells of P over the device rectangle (X0, Y0)-(X1, Y1) where pattern
  // space maps to the device by M, kept in P for the paint in progress;
  // false (nothing kept) where the cell picture serves better.
  bool ShowCells(TVRXPattern& P, const TPDFMatrix& M, double X0, double Y0, double X1, double Y1);
  void InlineImage();
  // An inline image at Pos whose data runs past a window, read window by
  // window: samples without filters as many as the picture reads, a zlib
  // stream to its end, ASCII85 data to its "~>", other data to the first EI
  // that white space follows; what lies between that and EI is passed over.
  // The data is kept (up to the cap on a picture's bytes) only when Keep:
  // the image is drawn. Pos ends past EI; true when Image holds the data to
  // draw.
  bool LongInlineImage(TPDFInlineImage& Image, const TRendererResolveEvent& Lookup, bool Keep);
  // Moves P past the first EI at or after it (White: one that white space
  // or the end of the content follows), window by window, keeping nothing
  // before it but what Gather takes; false when the content ends first (P
  // then at its end).
  bool PassToEI(size_t& P, bool White, TGatheredData* Gather);
  // Content remains beyond the window.
  bool MoreToRead() const { return Reading || NextPiece < Pieces.size(); }
  void MarkedContent(const std::string& Op);

  // ---- patterns, shadings, graphics-state dictionaries
  //      (CorvaneInterpreterPaint.cpp) ----
 public:
  // The pattern (Pattern resources) or shading (Shading resources) of a
  // resource name with its slash, read once per render; nullptr when
  // absent or of the wrong kind.
  TVRXPattern* FindPattern(const std::string& Name, bool Shading = false);
  // Pattern space to device pixels for a pattern chosen here.
  TPDFMatrix PatternToDevice(const TVRXPattern& Pattern) const;
  // gs: the ExtGState of a resource name with its slash.
  void ApplyExtGState(const std::string& Name);
  // The matrix pattern space starts from: the content's own space (the
  // page's default space, or a form's space when it was entered).
  TPDFMatrix PatternBase;

 private:
  // Renders the soft mask dictionary's group into a mask of the target's
  // size (alpha bytes); nullptr when it cannot be rendered.
  std::shared_ptr<plat::TBitmap> RenderSoftMask(TPDFDictionary* SMask);
  // ---- XObjects, inline images, marked content, appearances
  // (CorvaneInterpreterXObject.cpp) ----
 public:
  // Draws an annotation's appearance stream: clipped to Rect (x1, y1, x2,
  // y2 in default user space), then run as a form under A with its BBox.
  void DrawAppearance(TPDFStream* Stream, TPDFIndRef* Ref, const double* Rect, const TPDFMatrix& A,
                      const double* BBox);

 private:
  // Draws Stream as a form under Matrix with Box (x1, y1, x2, y2 in form
  // space) as the clip, starting from the current graphics state.
  void RunForm(TPDFStream* Stream, TPDFIndRef* Ref, const TPDFMatrix* Matrix, const double* Box);
  // Draws a transparency group's form into an offscreen layer and
  // composites the layer with Opacity; false when the layer cannot be made.
  bool RunGroupLayer(TPDFStream* Stream, TPDFIndRef* Ref, const double* Box, double Opacity, bool OnBackdrop);
  void BeginMarkedContent(const std::string& Tag, const std::string& Properties);
  TPDFObject* XObjectResource(const std::string& Name, TPDFIndRef*& Ref);
  void DrawImageXObject(TPDFStream* Stream, TPDFIndRef* Ref);
  // Hands a decoded image to the PostScript output under Key, at most at
  // the ShownW x ShownH pixels it is shown at (0: its own size).
  void EPSImage(TPDFImageDecoder& Decoder, const std::string& Key, double ShownW, double ShownH);
  // Pixels the columns and rows of a picture placed now cover: on the
  // bitmaps, the metafile recordings (whose frame is in pixels at the
  // render's resolution) and PostScript (at the export's resolution); 0 on
  // the other outputs, whose pictures stay whole.
  void ShownPixels(double& W, double& H) const;
  // The cairo outputs: an isolated or knockout transparency group through
  // the canvas's group surfaces; false when the group is neither. OnBackdrop:
  // a non-isolated group painted alone whose parts blend with the page.
  bool RunCairoGroup(TPDFStream* Stream, TPDFIndRef* Ref, const double* Box, bool Isolated, bool Knockout,
                     bool OnBackdrop);
  void LogImage(const std::string& DecodeLog, TPDFIndRef* Ref);
  void LogDecode(const TPDFImageDecoder& Decoder, TPDFIndRef* Ref);
  // True when a picture whose unit square lands on the device corners
  // Corners ((0, 1), (1, 1), (1, 0), (0, 0)) would paint nothing: on an
  // output of pixels, none of it lies inside the clip and the target. Such
  // a picture is neither decoded nor drawn.
  bool PictureOutsideClip(const TPDFPoint (&Corners)[4]);
  // PostScript output: the picture's unit square has no area or lies
  // wholly outside the page box (counted as outside the clip).
  bool EPSPictureOffPage();
  void DrawDecoded(TPDFImageDecoder& Decoder, TPDFIndRef* Ref);
  // A stencil mask painted with the fill pattern: the pattern rendered over
  // the image's square, seen through the stencil's coverage. False when the
  // canvas takes no pixels (the stencil is then painted in the fill colour).
  bool DrawStencilInPattern(TPDFImageDecoder& Decoder);
  void ClipToBox(double X1, double Y1, double X2, double Y2);
};

}  // namespace engine
