// Metafile recording: device contexts whose drawing calls are written as
// records instead of pixels, and the EMF+ recording behind the vector
// graphics interface's metafile graphics.
//
// - A recording DC (CreateMetafileDC) takes the calls of the GDI layer
//   (objects, poly fill mode, the path bracket, lines and Béziers, filled
//   rectangles, stretched bitmaps) and writes them as enhanced-metafile
//   records, or as Windows-metafile records with a placeable header. Points
//   are device pixels after the DC's world transform, in the default
//   mapping mode.
// - TEmfPlusRecorder writes an EMF+-only metafile: the EMF header, comment
//   records holding the EMF+ records (paths, brushes, pens and images as
//   objects, fills, strokes, clips, images) and EMR_EOF.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/PlatBitmap.h"
#include "platform/PlatGDI.h"
#include "platform/PlatStreams.h"

namespace plat {

// Size of the recording and its resolution.
struct TMetafileFrame {
  int32_t Width = 0, Height = 0;  // device pixels
  double Dpi = 96;
};

// Where a recording goes when it is written as it is made: the records
// gathered in memory go out to Stream a block at a time (Spill, at record
// boundaries), and the header, which stands at Stream's position where the
// recording began, is completed at the end (Patch). A write that fails
// stops the output and is told by Failed (the recording itself goes on:
// drawing calls do not fail). Without a Stream it does nothing.
struct TMetafileSink {
  static constexpr size_t kBlock = size_t{1} << 20;
  // A stream that cannot tell its position is not written to as records
  // are made: the file is then held until it is complete.
  explicit TMetafileSink(TStream* S);
  // Hands Records on once they fill a block, or all of them when Force.
  void Spill(std::string& Records, bool Force);
  // Writes Bytes over the file's bytes from At, which are in the stream.
  void Patch(size_t At, const std::string& Bytes);
  TStream* Stream = nullptr;
  int64_t Start = 0;    // the stream's position of the file's first byte
  int64_t Written = 0;  // bytes of the file already in the stream
  bool Failed = false;
};

// What a recording DC hands over. Points are device pixels.
class TGdiRecorder {
 public:
  virtual ~TGdiRecorder() = default;
  // The pen and brush the DC draws with from now on (never nullptr).
  virtual void SetPen(const TGdiPen& Pen) = 0;
  virtual void SetBrush(const TGdiBrush& Brush) = 0;
  virtual void SetPolyFillMode(int32_t Mode) = 0;
  // The miter limit of geometric pens' joins.
  virtual void SetMiterLimit(double Limit) = 0;
  virtual void BeginPath() = 0;
  virtual void EndPath() = 0;
  virtual void AbortPath() = 0;
  virtual void CloseFigure() = 0;
  virtual void MoveTo(TPoint P) = 0;
  // Inside a path bracket a segment of the path, outside a line drawn with
  // the pen.
  virtual void LineTo(TPoint P) = 0;
  virtual void PolyBezierTo(const TPoint* Points, int32_t Count) = 0;
  virtual void FillPath() = 0;
  virtual void StrokePath() = 0;
  virtual void StrokeAndFillPath() = 0;
  // Pixels Left..Right-1, Top..Bottom-1 with Brush, no outline.
  virtual void FillRect(const TRect& R, const TGdiBrush& Brush) = 0;
  // Outline with the pen inside the box, interior with the brush.
  virtual void Rectangle(const TRect& R) = 0;
  // The source rectangle of Source stretched onto Dest.
  virtual void StretchBitmap(const TRect& Dest, const TBitmap& Source, const TRect& SourceRect) = 0;
  // A 32-bit premultiplied picture laid over what is there, its top-left
  // pixel at (X, Y): painting the DC cannot express as records (shadings,
  // tiles) arrives this way.
  virtual void PaintPicture(const TBitmap& Picture, int32_t X, int32_t Y) = 0;
  // The clip: back to none, or cut by the path just ended (which is used
  // up). Formats without path clipping ignore both.
  virtual void ResetClip() = 0;
  virtual void IntersectClipPath() = 0;
  virtual TMetafileFrame Frame() const = 0;
  // Ends the recording and gives the file's bytes (nothing when they went
  // to a stream as they were made); later calls record nothing.
  virtual std::string Finish() = 0;
  // Writing to the stream the recording goes to failed.
  virtual bool Failed() const { return false; }
};

// Recorders of a file held in memory, or, with Sink, written to Sink from
// its position as the records are made (a block at a time; the header is
// completed in place at the end, so Sink must take seeks back).
std::unique_ptr<TGdiRecorder> NewEmfRecorder(const TMetafileFrame& Frame, TStream* Sink = nullptr);
std::unique_ptr<TGdiRecorder> NewWmfRecorder(const TMetafileFrame& Frame, TStream* Sink = nullptr);

// A DC recording an enhanced (Enhanced) or placeable Windows metafile of the
// frame's size, into memory or into Sink as above. CloseMetafileDC ends the
// recording, frees the DC and gives the file's bytes (empty with a Sink);
// Failed tells whether writing to the Sink failed.
HDC CreateMetafileDC(bool Enhanced, const TMetafileFrame& Frame, TStream* Sink = nullptr);
std::string CloseMetafileDC(HDC DC, bool* Failed = nullptr);

// A recorded metafile: what a metafile canvas produced, held in memory, or
// written to Sink as it was made when a Sink is given.
class TRecordedMetafile {
 public:
  void Clear() {
    Bytes.clear();
    Width = Height = 0;
    SunkBytes = 0;
    SinkFailed = false;
  }
  bool Empty() const { return Bytes.empty() && SunkBytes == 0; }
  bool Enhanced = true;
  int32_t Width = 0, Height = 0;  // pixels
  std::string Bytes;              // the file, when held in memory
  // Where the file goes as it is made (not owned), how many bytes went
  // there, and whether writing there failed.
  TStream* Sink = nullptr;
  int64_t SunkBytes = 0;
  bool SinkFailed = false;
};

// The metafile canvas's stand-in bitmap: the page's size, one bit deep, so
// that callers asking the canvas for its target's size get it without a
// page of pixels. Nothing draws on it.
struct TMetafileCanvasBitmap {
  TMetafileCanvasBitmap(int32_t Width, int32_t Height);
  TBitmap SizeBitmap;
};

// The class library's metafile canvas: a canvas whose DC records into
// Target (of Target's size, Enhanced or not). The recording is complete,
// and stored into Target, when the canvas is destroyed (or Close is
// called).
class TMetafileCanvas : private TMetafileCanvasBitmap, public TCanvas {
 public:
  TMetafileCanvas(TRecordedMetafile& Target, double Dpi);
  ~TMetafileCanvas() override;
  void Close();

 private:
  TRecordedMetafile& target_;
  int64_t sinkStart_ = 0;
  bool closed_ = false;
};

// ---- EMF+ ----

struct TEmfPlusPoint {
  float X = 0, Y = 0;
};

// A path: points with the published point types (0 start, 1 line, 3
// Bézier, 0x80 closes the figure).
struct TEmfPlusPath {
  std::vector<TEmfPlusPoint> Points;
  std::vector<uint8_t> Types;
  bool Winding = false;
};

struct TEmfPlusAffine {
  float M11 = 1, M12 = 0, M21 = 0, M22 = 1, Dx = 0, Dy = 0;
  bool Identity() const { return M11 == 1 && M12 == 0 && M21 == 0 && M22 == 1 && Dx == 0 && Dy == 0; }
};

// A brush: solid colour, linear gradient from P1 to P2, or picture tile.
struct TEmfPlusBrush {
  enum TKind { Solid, Linear, Texture } Kind = Solid;
  uint32_t Color = 0xFF000000;  // ARGB
  TEmfPlusPoint P1, P2;
  std::vector<uint32_t> Colors;  // linear: the colours at Positions
  std::vector<float> Positions;
  int32_t Wrap = 0;              // 0 tile, 4 clamp
  TEmfPlusAffine Transform;      // gradient or tile space to device
  const TBitmap* Tile = nullptr;  // texture: the picture (not owned)
};

struct TEmfPlusPen {
  float Width = 1;
  TEmfPlusBrush Brush;
  int32_t StartCap = 0, EndCap = 0, Join = 0, DashCap = 0;
  float MiterLimit = 10;
  std::vector<float> Dashes;  // in pen widths
  float DashOffset = 0;
};

// Records into an in-memory metafile; Finish gives the file. Drawing is in
// pixels of a frame Width x Height at Dpi. With a Sink the file is written
// there as it is made (TMetafileSink) and Finish gives nothing.
class TEmfPlusRecorder {
 public:
  explicit TEmfPlusRecorder(const TMetafileFrame& Frame, TStream* Sink = nullptr);
  void SetAntiAlias(bool On, int32_t SmoothingMode);
  void SetInterpolationMode(int32_t Mode);
  void SetPixelOffsetMode(int32_t Mode);
  void Clear(uint32_t Color);
  void FillPath(const TEmfPlusPath& Path, const TEmfPlusBrush& Brush);
  void DrawPath(const TEmfPlusPath& Path, const TEmfPlusPen& Pen);
  // The clip becomes everything (Reset) and then the intersection of Paths.
  void ResetClip();
  void IntersectClip(const TEmfPlusPath& Path);
  // The source rectangle of Picture onto the parallelogram of three points
  // (images of its top-left, top-right and bottom-left corners).
  void DrawImagePoints(const TBitmap& Picture, float SX, float SY, float SW, float SH, const TEmfPlusPoint* Points);
  bool Finished() const { return finished_; }
  // Writing to the Sink failed.
  bool Failed() const { return sink_.Failed; }
  // Ends the recording (EmfPlusEndOfFile, EMR_EOF) and gives the file.
  std::string Finish();

 private:
  uint8_t NextObject();
  uint8_t AddPath(const TEmfPlusPath& Path);
  uint8_t AddBrush(const TEmfPlusBrush& Brush);
  bool FillWithTiles(const TEmfPlusPath& Path, const TEmfPlusBrush& Brush);
  void AddRecord(uint16_t Type, uint16_t Flags, const std::string& Data);
  void FlushComment();

  TMetafileFrame frame_;
  std::string records_;  // the EMF header, then the records
  TMetafileSink sink_;
  uint32_t recordCount_ = 0;
  std::string plus_;     // EMF+ records waiting for their comment
  int32_t nextObject_ = 0;
  uint32_t saveDepth_ = 1;  // ids of save/restore pairs
  bool finished_ = false;
};

}  // namespace plat
