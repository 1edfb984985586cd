// The decoder of PDF images: reads an image XObject or an inline image
// (dictionary, filter chain, colour space, masks), unpacks its samples or
// hands its data to an image codec (JPEG, JPEG 2000, JBIG2, CCITT), and
// paints the finished picture on a canvas under a matrix.
//
// A decoder is loaded once and drawn any number of times. After loading,
// Decoded tells whether drawing paints anything; Bitmap may be gone once
// Packed (a PNG, or the BMP of a picture with a colour key) holds the
// picture. Failures inside decoding never reach the caller: they are
// written to DecodeLog and the picture keeps what was decoded.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/CorvaneFilters.h"
#include "engine/core/CorvaneGDIPlusSettings.h"
#include "engine/core/CorvaneObjects.h"
#include "engine/core/CorvaneUtils.h"
#include "engine/render/CorvaneRenderServices.h"
#include "platform/PlatBitmap.h"
#include "platform/PlatGraphics.h"
#include "platform/PlatStreams.h"

namespace engine {

class TPDFPicasso;
class TPDFSimpleColorManager;
class TPDFLabColorSpace;
class TPDFSeparationColorSpace;
class TPDFDeviceNColorSpace;
class TPixelConverter;
struct TPDFFilterStep;
struct TPDFInlineImage;

// What kind of mask an image carries.
enum : uint8_t {
  mkNone = 0,
  mkStencil = 1,     // ImageMask: the image paints the fill colour where its samples say
  mkMaskStream = 2,  // Mask is an image
  mkSoftMask = 3,    // SMask
  mkColorKey = 4,    // Mask is an array of sample ranges (keyed into MaskBitmap at load)
};

// What GetImageData hands out.
enum : uint8_t {
  dkPicture = 0,  // the decoded picture: PNG, or a BMP when no PNG was made
  dkJPEG = 1,     // the image's own JPEG data (extraction mode)
  dkTIFF = 3,     // a TIFF page around the image's fax data (extraction mode)
};

// One image met during an extraction render.
struct TPDFImageListItem {
  uint8_t DataKind = dkPicture;
  std::string Data;
  int32_t Width = 0, Height = 0;
  // Device-space corners of the placed image: the images of the unit
  // square's (0,1), (1,1), (1,0) and (0,0) under the image matrix.
  TPDFPoint Corners[4];
  int32_t ColorSpaceCode = -1;  // 1 grey, 2 RGB, 3 CMYK, -1 other
  int32_t BytesPerRow = -1;     // -1 when not applicable
};

class TPDFImageList {
 public:
  void Add(TPDFImageListItem Item) { Items.push_back(std::move(Item)); }
  int32_t Count() const { return static_cast<int32_t>(Items.size()); }
  std::vector<TPDFImageListItem> Items;
};

// A one-bit picture whose two palette entries are grey levels (a stencil's
// coverage) shown at W x H: Out becomes 8-bit grey, each pixel the mean of
// the source pixels it covers, weighed as smHalftone stretching weighs them.
void BilevelCoverage(const plat::TBitmap& Source, int32_t W, int32_t H, plat::TBitmap& Out);

// The same coverage built from rows handed over in order (a picture
// decoded a row at a time never exists whole): Out is sized at once and
// each of its rows written as soon as its last source row is in. For
// reductions (W <= SrcW, H <= SrcH); sample 0 weighs V0, sample 1 V1.
class TBilevelReducer {
 public:
  TBilevelReducer(int32_t SrcW, int32_t SrcH, int32_t W, int32_t H, float V0, float V1, plat::TBitmap& Out);
  ~TBilevelReducer();
  // The next source row's bytes (ceil(SrcW / 8), first pixel the highest
  // bit), to be filled before Push.
  uint8_t* Row();
  void Push();
  int32_t RowsIn() const { return next_; }

 private:
  friend void BilevelCoverage(const plat::TBitmap& Source, int32_t W, int32_t H, plat::TBitmap& Out);
  struct TSetup;
  // Adds the row in Row() to the target row whose sums Acc holds.
  void AddTo(float* Acc, float Weight);
  void Emit(int32_t Y, const float* Acc, float RowShare);
  std::unique_ptr<TSetup> s_;
  plat::TBitmap& out_;
  int32_t next_ = 0, open_ = 0;
};

class TDecodedMaskCache;

class TPDFImageDecoder {
 public:
  TPDFImageDecoder();
  ~TPDFImageDecoder();
  TPDFImageDecoder(const TPDFImageDecoder&) = delete;
  TPDFImageDecoder& operator=(const TPDFImageDecoder&) = delete;

  // Colours are converted through the caller's manager from now on; the
  // caller keeps owning it and it must outlive the decoder.
  void SetColorManager(TPDFSimpleColorManager* Manager);
  TPDFSimpleColorManager* ColorManager() const { return ColorManager_; }

  // Reads and decodes an image XObject. Structure owns the image's objects
  // (null: the stream's owner).
  void LoadFromObject(TPDFStream* Stream, TPDFStructure* Structure = nullptr);
  // Reads and decodes a parsed inline image (see CorvaneInlineImage.h).
  // Structure may be null.
  void LoadInlineImage(const TPDFInlineImage& Image, TPDFStructure* Structure);

  // Paints the picture into the unit square mapped by Matrix
  // (x' = a x + c y + e, y' = b x + d y + f). FillColor paints stencil
  // masks. Never raises; does nothing when nothing was decoded. False when
  // a decoded picture could not be drawn (too large for memory, or refused
  // by the canvas): the reason is logged and Refused set.
  bool DrawToCanvas(TPDFPicasso& Canvas, const TPDFMatrix& Matrix, plat::TColor FillColor);

  // A stencil mask's coverage at W x H pixels: a 32-bit picture whose alpha
  // is the coverage (a stencil shown smaller takes the mean of the samples
  // it covers); nullptr for a picture that is no stencil or was not decoded.
  std::unique_ptr<plat::TBitmap> StencilCoverage(int32_t W, int32_t H);

  // True when a bitmap of W x H pixels of Bits bits each stays within the
  // image size cap (kMaxImageBytes).
  static bool FitsSizeCap(int64_t W, int64_t H, int32_t Bits);

  // Bytes the decoder holds (Packed, Data and the bitmaps' pixel memory):
  // what an image cache counts.
  int64_t GetImageDataSize() const;
  // The picture as bytes (Packed, made when needed): a PNG with alpha for
  // stencil masks (in StencilColor) and masked images, else a BMP; in
  // extraction mode the JPEG data or a TIFF around the fax data (see
  // DataKind). Empty when nothing was decoded.
  std::string GetImageData();

  // Resolves a colour-space object to its name ("DeviceGray", "DeviceRGB",
  // "DeviceCMYK", "Indexed", "Lab", "Separation", "DeviceN", another name
  // as written, or empty) and fills the Indexed fields, ICCProfile and the
  // colour-space objects on the way.
  std::string ResolveColorSpace(TPDFObject* Obj);

  // Edits the two-entry palette of the one-bit PNG in Packed: "SetTrans"
  // makes the painted entry Color and the other transparent (saving both),
  // "Reset" restores the saved entries, "Swap" exchanges entries 0 and 1.
  void PatchMaskPalette(std::string_view Command, plat::TColor Color);

  // ---- settings the caller writes before loading ----
  TRendererResolveEvent OnLookupObject;  // resolves an indirect reference
  TStreamDecodeEvent OnBeforeStream;     // around reading a stream reached by reference
  TStreamDecodeEvent OnAfterStream;
  TGDIPlusSettings GDIPlusSettings;
  // Keep Bitmap after packing (EPS output reads it).
  bool KeepBitmap = false;
  // Extraction: JPEG data and fax data stay encoded (fax data wrapped as a
  // TIFF page) and are handed out by GetImageData; nothing is drawn from
  // them. DataKind tells which.
  bool ExtractionMode = false;
  // Size the image is shown at on the page, in inches (0 when unknown).
  double DisplayWidth = 0, DisplayHeight = 0;
  // Device pixels the image's rows and columns cover where it is drawn
  // (0 when unknown, or when the output may be zoomed). A large JPEG shown
  // smaller is decoded at 1/2, 1/4 or 1/8 of its size, never below these.
  double ShownPixelsW = 0, ShownPixelsH = 0;
  // True when the picture was decoded reduced and a placement of ShownW x
  // ShownH device pixels needs more pixels than it holds: a cached decoder
  // must then decode again.
  bool NeedsFinerDecode(double ShownW, double ShownH) const;
  // Lets go of everything that points into the document and the caller
  // (the image's objects, the events, the colour manager), once loaded: a
  // decoder kept for other documents' renders draws from its pixels alone.
  void ReleaseSources();
  // Masks decoded for other pictures of the document, when the caller
  // keeps them (not owned): a mask found there is not decoded again.
  TDecodedMaskCache* MaskCache = nullptr;
  // Colour that DrawToCanvas paints stencil masks with when the caller
  // keeps it here.
  plat::TColor StencilColor = plat::clBlack;
  // Free for the caller: the Type 3 glyph rasterizer keeps here the content
  // position just after the inline image it cached in this decoder.
  int32_t ContentEnd = 0;

  // ---- results ----
  TPDFStream* Image = nullptr;          // not owned
  TPDFStructure* Structure = nullptr;   // not owned
  int32_t Width = 0, Height = 0;        // samples per row, rows
  std::string ColorSpace;
  // 24-bit colour, an 8-bit or 1-bit palette picture, or for a stencil
  // mask coverage (255 where the fill colour is painted): 8-bit, or 1-bit
  // with the two coverages in its palette for fax and JBIG2 data (but for
  // KeepBitmap).
  std::unique_ptr<plat::TBitmap> Bitmap;
  std::string Filter;  // text of the Filter entry
  int32_t BitsPerComponent = 0;
  std::string BaseColorSpace;  // of an Indexed space
  std::string Lookup;
  int32_t HiVal = -1;
  std::string Data;         // stored, then decoded by the filter chain
  std::string DecodeParms;  // always an array text
  std::string Decode;       // "[ 1 0 ]" form; empty when absent
  bool Decoded = false;
  // 8-bit grey alpha (255 opaque) of a soft mask, a Mask image or a colour
  // key, with the mask's Decode already applied; its size may differ from
  // the image's.
  std::unique_ptr<plat::TBitmap> MaskBitmap;
  std::string MaskDecode;
  std::vector<double> ColorKey;
  uint8_t MaskKind = mkNone;
  bool IsMaskDecoder = false;
  // Made at the first drawing (or GetImageData) and reused.
  std::unique_ptr<plat::TMemoryStream> Packed;
  std::string ICCProfile;
  int32_t ICCComponents = 0;  // N of the ICCBased stream
  std::unique_ptr<TPDFLabColorSpace> LabSpace;
  std::unique_ptr<TPDFSeparationColorSpace> SeparationSpace;
  std::unique_ptr<TPDFDeviceNColorSpace> DeviceNSpace;
  uint8_t SavedEntry0[3] = {0, 0, 0};
  uint8_t SavedEntry1[3] = {0, 0, 0};
  // 1 for a stencil mask, else 0.
  uint8_t ImageKind() const { return MaskKind == mkStencil ? 1 : 0; }
  uint8_t DataKind = dkPicture;
  // One line per failure met while loading or drawing.
  std::string DecodeLog;
  // The picture was refused for its size or for want of memory, while
  // loading or drawing: nothing of it is drawn. RefusalLog is the last reason.
  bool Refused = false;
  std::string RefusalLog;

 private:
  friend class TPixelConverter;
  TPDFObject* ResolveObject(TPDFObject* Obj);
  void Log(const std::string& Message);
  void Refuse(const std::string& Message);
  // False (logged as a refusal) when W x H pixels of Bits bits each would
  // pass the image size cap.
  bool CheckSize(int64_t W, int64_t H, const char* What, int32_t Bits);
  // Bits per pixel of the bitmap the picture is decoded into.
  int32_t DecodedBits(bool BlackAndWhite) const;
  void ReadImageDictionary();
  // False (logged, nothing decoded) for a colour space no sample can carry:
  // a DeviceN space of no colorants or more than kMaxImageComponents.
  bool ColorSpaceDecodable();
  // Components of a raw sample, as the unpacking reads them.
  int32_t SampleComponents() const;
  // Bytes of raw samples the picture's rows take (0 for a depth that is
  // not unpacked).
  int64_t SampleBytes() const;
  void ParseTextObjects(const std::string& FilterText, const std::string& ParmsText);
  // Raw samples of a large picture shown smaller: the whole factor its
  // rows and columns are reduced by (1: decoded whole).
  int32_t SampleReduction() const;
  // Raw samples this picture has can be decoded at a fraction of its size.
  bool CanDecodeReduced() const;
  // Decodes the filter chain a row at a time into a picture of 1 / Factor
  // of the size, boxes of Factor x Factor samples averaged: samples into
  // 8-bit levels in Data, palette indexes into their colours in Bitmap
  // (Unpacked_), a colour key into the share of each box it leaves in
  // MaskBitmap (the colour is the mean of the samples left; KeyApplied_
  // once the key was taken, or found not to fit).
  // Stored: the bytes the filter chain reads (the stream's, or Data).
  void DecodeReduced(const std::vector<TPDFFilterStep>& Steps, int32_t Factor, const std::string& Stored);
  bool Unpacked_ = false, KeyApplied_ = false;
  // The colour of each Indexed sample value 0 .. MaxV (through Decode).
  std::vector<std::array<uint8_t, 3>> SampleColours(uint32_t MaxV);
  // True when ColorKey holds a range for each of Components; else logs
  // that the key is ignored.
  bool ColorKeyFits(int32_t Components);
  // Logs how each step of the filter chain ended.
  void LogFilterStatus(const std::vector<TPDFFilterStep>& Steps, const std::vector<TPDFDecodeStatus>& Status);
  // Size and depth of the samples in Data: the dictionary's, or those of a
  // reduced picture.
  int32_t SampleW_ = 0, SampleH_ = 0, SampleBits_ = 0;
  void ReadMasks(TPDFDictionary* Dict);
  void DecodeFilters();
  // Copies the stream's stored bytes into Data, unless they were decoded
  // from where they lie already.
  void KeepStored();
  // The stream's stored bytes while the dictionary is read and the filters
  // decoded (nullptr: Data holds them, or they are decoded).
  const std::string* Stored_ = nullptr;
  void UnpackSamples();
  std::vector<std::array<uint8_t, 3>> IndexedPalette();
  void ApplyDecodeToPixels();
  void ApplyComponentPass(int Family);
  void ApplyICCProfile();
  void ExpandIndexedBitmap();
  void MaskFromPixels();
  void KeyDecodedPixels();
  void DecodeDCT();
  // The reduction (1, 2, 4 or 8) a JPEG of W x H is decoded at.
  int32_t DCTReduction(int32_t W, int32_t H) const;
  int32_t Reduction_ = 1;
  // ColorTransform of the DCT filter's parameters (-1 when absent).
  int32_t DCTColorTransform_ = -1;
  void DecodeJPX();
  void DecodeJBIG2(TPDFObject* Globals);
  void DecodeCCITT(TPDFDictionary* Parms);
  void DecodeFallbackTIFF(int32_t K, bool ByteAlign, bool BlackIs1, int32_t Columns);
  // Fills row Y's ceil(W / 8) bytes of one-bit samples (1 = sample value
  // 1, the first pixel in the highest bit); rows are asked for in order.
  using TBilevelRows = std::function<void(int32_t Y, uint8_t* Row)>;
  // The picture of W x H one-bit samples: reduced to the size it is shown
  // at while the rows come in when it is shown smaller, else a two-colour
  // bitmap (or for masks and kept stencils grey levels).
  void BuildBilevel(int32_t W, int32_t H, const TBilevelRows& RowAt);
  // The size a two-level picture shown smaller than W x H is reduced to
  // while it is decoded (a stencil's coverage, or a two-colour picture
  // without a mask, at the size drawing asks for, not its bits); false
  // when it stays whole.
  bool BilevelShownSmaller(int32_t W, int32_t H, int32_t& ShownW, int32_t& ShownH) const;
  // The reduction of W x H two-level samples to ShownW x ShownH into
  // Target (8-bit): a stencil's coverage, grey levels, or for two colours
  // each pixel's share of sample 1 through a palette of their blends.
  std::unique_ptr<TBilevelReducer> StartBilevelReducer(int32_t W, int32_t H, int32_t ShownW, int32_t ShownH,
                                                       plat::TBitmap& Target);
  // The two coverages of a stencil's samples 0 and 1.
  void StencilLevels(uint8_t& V0, uint8_t& V1) const;
  // The colours (blue, green, red) of a two-colour picture's samples 0 and
  // 1, through Decode and the colour space.
  std::array<uint8_t, 6> BilevelColors();
  // The one-bit bitmap of W x H with the colours (or coverages) of samples
  // 0 and 1, rows left to fill; false for pictures made as grey levels
  // (masks, stencils kept for other outputs).
  bool StartBilevelBitmap(int32_t W, int32_t H);
  void FinishReduced(std::unique_ptr<plat::TBitmap> Coverage);
  // The picture was reduced while decoding to the size drawing asked for.
  bool ShownReduced_ = false;
  // The size of a mask decoded reduced (0 when it was decoded whole).
  int32_t MaskFullW_ = 0, MaskFullH_ = 0;
  // The image names a mask stream that gave no mask: nothing is drawn.
  bool MaskMissing_ = false;
  // The picture with alpha (stencils and masked images) at its own size,
  // or at W x H when given.
  std::unique_ptr<plat::TBitmap> DrawPicture(plat::TColor FillColor, int32_t W = 0, int32_t H = 0);
  // True when a picture and its mask have grids that cross (their common
  // grid holds more than twice the pixels of both): they are then not met
  // on that grid but each resampled to the size drawn.
  static bool GridsCross(const plat::TBitmap& Picture, const plat::TBitmap& Mask);
  // The size crossed grids are drawn at when no size is asked for: the
  // common grid's shape with as many pixels as the two hold.
  static void MeetGrid(const plat::TBitmap& Picture, const plat::TBitmap& Mask, int32_t& W, int32_t& H);
  // The picture with alpha at W x H from a colour and mask whose grids
  // cross: each averaged down on its own, then met pixel by pixel.
  std::unique_ptr<plat::TBitmap> CrossedWithAlpha(int32_t W, int32_t H);
  // The picture with alpha reduced to W x H from its colour and mask met at
  // CommonW x CommonH, boxes averaged by alpha.
  std::unique_ptr<plat::TBitmap> ReducedWithAlpha(int32_t W, int32_t H, int32_t CommonW, int32_t CommonH);
  // Packed for drawing: a PNG with alpha for stencils and masked images
  // (stencils in FillColor), else the bitmap as BMP.
  bool BuildPacked(plat::TColor FillColor);

  // Colorants the DeviceN colour space names (its space keeps none past
  // the cap).
  int32_t DeviceNColorants_ = 0;
  // The image's own ImageMask flag (a mask decoder keeps MaskKind 0).
  bool ImageMask_ = false;
  TPDFSimpleColorManager* ColorManager_ = nullptr;
  std::unique_ptr<TPDFSimpleColorManager> OwnColorManager_;
  // Filter and DecodeParms as objects (of the image, or of Own_ for inline
  // images).
  TPDFObject* FilterObj_ = nullptr;
  TPDFObject* ParmsObj_ = nullptr;
  // SMaskInData of a JPEG 2000 image: 1 or 2 take the code stream's alpha
  // as the soft mask (2: colours premultiplied by it).
  int32_t SMaskInData_ = 0;
  std::unique_ptr<TPDFStructure> Own_;
  // The fill colour a stencil mask's Packed picture was made with.
  plat::TColor PackedColor_ = 0;
  // The picture with alpha as drawn from pixels (what Packed's PNG holds),
  // kept for further draws; stencils keep the colour it was made in.
  std::unique_ptr<plat::TBitmap> Drawn_;
  plat::TColor DrawnColor_ = 0;
  // The pixels the picture goes to Canvas as when placed on the three
  // points: its own, or at the size it is shown when that is smaller
  // (boxes averaged, kept in Drawn_), with alpha (32-bit) for stencils and
  // masked pictures, else 24-bit (or, with AnyFormat, the bitmap itself
  // when shown at its size; with PaletteTaken, a palette bitmap itself when
  // shown at its size). Null when it cannot be made.
  plat::TBitmap* ShownPicture(plat::TColor FillColor, bool AnyFormat, double X1, double Y1,
                              double X2, double Y2, double X3, double Y3, bool PaletteTaken = false);
  // Draws the picture from its pixels on a canvas that takes them; false
  // when it could not.
  bool DrawPixels(TPDFPicasso& Canvas, plat::TColor FillColor, double X1, double Y1, double X2, double Y2, double X3,
                  double Y3);
  // The size the picture is handed to the canvas at: its own, or smaller
  // when it is shown smaller or would pass kMaxDrawnImageBytes at
  // BytesPerPixel; never more than kMaxDrawnImageSide a side.
  void ShownSize(double ShownW, double ShownH, int32_t BytesPerPixel, int32_t& W, int32_t& H) const;
  // True when the picture (or its mask) has a side past kMaxDrawnImageSide.
  bool Oversized() const;
  // Pixels the picture was drawn from last, and the size they were made at.
  int32_t DrawnW_ = 0, DrawnH_ = 0;
};

}  // namespace engine
