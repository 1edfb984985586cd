// The vector graphics flat interface: graphics on a device context's bitmap,
// paths, pens, brushes (solid, linear gradient, texture), clips kept as a
// list of (path, rule), images loaded from streams (BMP, PNG, JPEG, TIFF),
// drawn onto rectangles and parallelograms, and saved through encoders (BMP,
// PNG, TIFF with CCITT Group 4). Drawing is cairo's, pictures go through
// libpng, libjpeg-turbo with lcms2, libtiff and the bitmap layer.
//
// The functions keep the published argument lists and status codes, so the
// engine binds them by name (GdiplusBuiltinEntry) exactly as it would bind
// them from a shared library. Metafile recording answers NotImplemented.
//
// Units: one page unit is one pixel (the only unit kept); REAL is float.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/PlatGDI.h"
#include "platform/PlatSystem.h"

namespace plat {

using GUID = TGUID;
using CLSID = TGUID;
using REAL = float;
using ARGB = uint32_t;
using WCHAR = char16_t;
using HRESULT = int32_t;
constexpr HRESULT S_OK = 0;
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);

// The byte-stream interface pictures are read from and written to.
class IStream {
 public:
  virtual ~IStream() = default;
  // Origin 0 from the start, 1 from the current position, 2 from the end.
  virtual HRESULT Read(void* Buffer, uint32_t Count, uint32_t* Done) = 0;
  virtual HRESULT Write(const void* Buffer, uint32_t Count, uint32_t* Done) = 0;
  virtual HRESULT Seek(int64_t Move, int32_t Origin, uint64_t* NewPosition) = 0;
  virtual HRESULT Stat(uint64_t* Size) = 0;
};

// Block access to an encoded picture: a stream that also offers this is
// read through it (the whole picture locked at once, then unlocked).
class IImageBytes {
 public:
  virtual ~IImageBytes() = default;
  virtual HRESULT CountBytes(uint32_t* Count) = 0;
  virtual HRESULT LockBytes(uint32_t Count, uint64_t Offset, const void** Bytes) = 0;
  virtual HRESULT UnlockBytes(const void* Bytes, uint32_t Count, uint64_t Offset) = 0;
};

// {025D1823-6C7D-447B-BBDB-A3CBC3DFA2FC}
constexpr GUID IID_IImageBytes{0x025D1823, 0x6C7D, 0x447B, {0xBB, 0xDB, 0xA3, 0xCB, 0xC3, 0xDF, 0xA2, 0xFC}};

inline bool operator==(const GUID& A, const GUID& B) {
  if (A.D1 != B.D1 || A.D2 != B.D2 || A.D3 != B.D3) return false;
  for (int i = 0; i < 8; ++i)
    if (A.D4[i] != B.D4[i]) return false;
  return true;
}

enum GpStatus : int32_t {
  Ok = 0,
  GenericError = 1,
  InvalidParameter = 2,
  OutOfMemory = 3,
  ObjectBusy = 4,
  InsufficientBuffer = 5,
  NotImplemented = 6,
  Win32Error = 7,
  WrongState = 8,
  Aborted = 9,
  FileNotFound = 10,
  ValueOverflow = 11,
  AccessDenied = 12,
  UnknownImageFormat = 13,
  FontFamilyNotFound = 14,
  FontStyleNotFound = 15,
  NotTrueTypeFont = 16,
  UnsupportedGdiplusVersion = 17,
  GdiplusNotInitialized = 18,
  PropertyNotFound = 19,
  PropertyNotSupported = 20,
};

using GpFillMode = int32_t;  // 0 alternate, 1 winding
enum : int32_t { FillModeAlternate = 0, FillModeWinding = 1 };
using GpUnit = int32_t;
enum : int32_t { UnitWorld = 0, UnitDisplay = 1, UnitPixel = 2, UnitPoint = 3, UnitInch = 4 };
using SmoothingMode = int32_t;
enum : int32_t {
  SmoothingModeDefault = 0,
  SmoothingModeHighSpeed = 1,
  SmoothingModeHighQuality = 2,
  SmoothingModeNone = 3,
  SmoothingModeAntiAlias = 4
};
using PixelOffsetMode = int32_t;
enum : int32_t { PixelOffsetModeDefault = 0, PixelOffsetModeNone = 3, PixelOffsetModeHalf = 4 };
using InterpolationMode = int32_t;
enum : int32_t {
  InterpolationModeDefault = 0,
  InterpolationModeLowQuality = 1,
  InterpolationModeHighQuality = 2,
  InterpolationModeBilinear = 3,
  InterpolationModeBicubic = 4,
  InterpolationModeNearestNeighbor = 5,
  InterpolationModeHighQualityBilinear = 6,
  InterpolationModeHighQualityBicubic = 7
};
using CombineMode = int32_t;
enum : int32_t { CombineModeReplace = 0, CombineModeIntersect = 1 };
using GpLineJoin = int32_t;
enum : int32_t { LineJoinMiter = 0, LineJoinBevel = 1, LineJoinRound = 2, LineJoinMiterClipped = 3 };
using GpLineCap = int32_t;
enum : int32_t { LineCapFlat = 0, LineCapSquare = 1, LineCapRound = 2, LineCapTriangle = 3 };
using GpDashCap = int32_t;
enum : int32_t { DashCapFlat = 0, DashCapRound = 2, DashCapTriangle = 3 };
using GpWrapMode = int32_t;
enum : int32_t { WrapModeTile = 0, WrapModeTileFlipX = 1, WrapModeTileFlipY = 2, WrapModeTileFlipXY = 3, WrapModeClamp = 4 };
using GpMatrixOrder = int32_t;
enum : int32_t { MatrixOrderPrepend = 0, MatrixOrderAppend = 1 };
using ColorAdjustType = int32_t;
enum : int32_t { ColorAdjustTypeDefault = 0, ColorAdjustTypeBitmap = 1 };
using CompositingMode = int32_t;
using CompositingQuality = int32_t;
using EmfType = int32_t;
using MetafileFrameUnit = int32_t;
using ColorMatrixFlags = int32_t;
using PROPID = uint32_t;
using PixelFormat = int32_t;
constexpr PixelFormat PixelFormat1bppIndexed = 0x00030101;
constexpr PixelFormat PixelFormat8bppIndexed = 0x00030803;
constexpr PixelFormat PixelFormat24bppRGB = 0x00021808;
constexpr PixelFormat PixelFormat32bppRGB = 0x00022009;
constexpr PixelFormat PixelFormat32bppARGB = 0x0026200A;
constexpr PixelFormat PixelFormat32bppPARGB = 0x000E200B;
constexpr PixelFormat PixelFormat32bppCMYK = 0x0000200F;

struct GpPointF {
  REAL X = 0, Y = 0;
};
struct GpRectF {
  REAL X = 0, Y = 0, Width = 0, Height = 0;
};

struct ColorMatrix {
  REAL m[5][5];
};

struct PropertyItem {
  PROPID id;
  uint32_t length;
  uint16_t type;
  void* value;
};

struct ImageCodecInfo {
  CLSID Clsid;
  GUID FormatID;
  const WCHAR* CodecName;
  const WCHAR* DllName;
  const WCHAR* FormatDescription;
  const WCHAR* FilenameExtension;
  const WCHAR* MimeType;
  uint32_t Flags;
  uint32_t Version;
  uint32_t SigCount;
  uint32_t SigSize;
  const uint8_t* SigPattern;
  const uint8_t* SigMask;
};

enum : uint32_t { EncoderParameterValueTypeLong = 4 };
struct EncoderParameter {
  GUID Guid;
  uint32_t NumberOfValues;
  uint32_t Type;
  void* Value;
};
struct EncoderParameters {
  uint32_t Count;
  EncoderParameter Parameter[1];
};
// Values of the compression parameter.
enum : uint32_t {
  EncoderValueCompressionLZW = 2,
  EncoderValueCompressionCCITT3 = 3,
  EncoderValueCompressionCCITT4 = 4,
  EncoderValueCompressionRle = 5,
  EncoderValueCompressionNone = 6
};

// Published identifiers.
constexpr GUID EncoderCompression{0xE09D739D, 0xCCD4, 0x44EE, {0x8E, 0xBA, 0x3F, 0xBF, 0x8B, 0xE4, 0xFC, 0x58}};
constexpr GUID EncoderColorDepth{0x66087055, 0xAD66, 0x4C7C, {0x9A, 0x18, 0x38, 0xA2, 0x31, 0x0B, 0x83, 0x37}};
constexpr GUID FrameDimensionPage{0x7462DC86, 0x6180, 0x4C7E, {0x8E, 0x3F, 0xEE, 0x73, 0x33, 0xA7, 0xA4, 0x83}};
constexpr GUID FrameDimensionTime{0x6AEDBD6D, 0x3FB5, 0x418A, {0x83, 0xA6, 0x7F, 0x45, 0x22, 0x9D, 0xC8, 0x72}};
constexpr GUID ImageFormatMemoryBMP{0xB96B3CAA, 0x0728, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
constexpr GUID ImageFormatBMP{0xB96B3CAB, 0x0728, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
constexpr GUID ImageFormatJPEG{0xB96B3CAE, 0x0728, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
constexpr GUID ImageFormatPNG{0xB96B3CAF, 0x0728, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
constexpr GUID ImageFormatTIFF{0xB96B3CB1, 0x0728, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
constexpr CLSID BmpEncoderClsid{0x557CF400, 0x1A04, 0x11D3, {0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
constexpr CLSID TiffEncoderClsid{0x557CF405, 0x1A04, 0x11D3, {0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
constexpr CLSID PngEncoderClsid{0x557CF406, 0x1A04, 0x11D3, {0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};

// Opaque objects of the interface.
class GpGraphics;
class GpPath;
class GpPen;
class GpRegion;
class GpImageAttributes;
class GpMatrix;
// The brush and image kinds convert to their base as in the published API;
// their contents live in the implementation.
class GpBrush {
 public:
  virtual ~GpBrush() = default;

 protected:
  GpBrush() = default;
};
class GpSolidFill : public GpBrush {};
class GpLineGradient : public GpBrush {};
class GpTexture : public GpBrush {};
class GpImage {
 public:
  virtual ~GpImage() = default;

 protected:
  GpImage() = default;
};
class GpBitmap : public GpImage {};
class GpMetafile : public GpImage {};
using HPALETTE = void*;
struct BITMAPINFO;
using ULONG_PTR = uintptr_t;
using DrawImageAbort = int32_t (*)(void*);

using DebugEventProc = void (*)(int32_t Level, char* Message);
using NotificationHookProc = GpStatus (*)(ULONG_PTR* Token);
using NotificationUnhookProc = void (*)(ULONG_PTR Token);

struct GdiplusStartupInput {
  uint32_t GdiplusVersion = 1;
  DebugEventProc DebugEventCallback = nullptr;
  int32_t SuppressBackgroundThread = 0;
  int32_t SuppressExternalCodecs = 0;
};
struct GdiplusStartupOutput {
  NotificationHookProc NotificationHook = nullptr;
  NotificationUnhookProc NotificationUnhook = nullptr;
};

namespace gdiplus {

GpStatus GdiplusStartup(ULONG_PTR* Token, const GdiplusStartupInput* Input, GdiplusStartupOutput* Output);
void GdiplusShutdown(ULONG_PTR Token);
GpStatus GdipCreateFromHDC(HDC Dc, GpGraphics** Graphics);
GpStatus GdipDeleteGraphics(GpGraphics* Graphics);
GpStatus GdipCreatePath(GpFillMode Mode, GpPath** Path);
GpStatus GdipDeletePath(GpPath* Path);
GpStatus GdipAddPathLine(GpPath* Path, REAL X1, REAL Y1, REAL X2, REAL Y2);
GpStatus GdipFillPath(GpGraphics* Graphics, GpBrush* Brush, GpPath* Path);
GpStatus GdipCreateSolidFill(ARGB Color, GpSolidFill** Brush);
GpStatus GdipDeleteBrush(GpBrush* Brush);
GpStatus GdipSetSmoothingMode(GpGraphics* Graphics, SmoothingMode Mode);
GpStatus GdipSetPixelOffsetMode(GpGraphics* Graphics, PixelOffsetMode Mode);
GpStatus GdipAddPathBezier(GpPath* Path, REAL X1, REAL Y1, REAL X2, REAL Y2, REAL X3, REAL Y3, REAL X4, REAL Y4);
GpStatus GdipClosePathFigure(GpPath* Path);
GpStatus GdipCreatePen1(ARGB Color, REAL Width, GpUnit Unit, GpPen** Pen);
GpStatus GdipDeletePen(GpPen* Pen);
GpStatus GdipDrawPath(GpGraphics* Graphics, GpPen* Pen, GpPath* Path);
GpStatus GdipLoadImageFromStream(IStream* Stream, GpImage** Image);
GpStatus GdipSaveImageToStream(GpImage* Image, IStream* Stream, const CLSID* Encoder,
                               const EncoderParameters* Params);
GpStatus GdipDisposeImage(GpImage* Image);
GpStatus GdipDrawImageRect(GpGraphics* Graphics, GpImage* Image, REAL X, REAL Y, REAL W, REAL H);
GpStatus GdipSetPathFillMode(GpPath* Path, GpFillMode Mode);
GpStatus GdipGetPointCount(GpPath* Path, int32_t* Count);
GpStatus GdipDrawImagePoints(GpGraphics* Graphics, GpImage* Image, const GpPointF* Points, int32_t Count);
GpStatus GdipSetClipPath(GpGraphics* Graphics, GpPath* Path, CombineMode Mode);
GpStatus GdipCreateRegion(GpRegion** Region);
GpStatus GdipGetClip(GpGraphics* Graphics, GpRegion* Region);
GpStatus GdipDeleteRegion(GpRegion* Region);
GpStatus GdipSetClipRegion(GpGraphics* Graphics, GpRegion* Region, CombineMode Mode);
GpStatus GdipSetPageUnit(GpGraphics* Graphics, GpUnit Unit);
GpStatus GdipStartPathFigure(GpPath* Path);
GpStatus GdipSetPenDashArray(GpPen* Pen, const REAL* Dashes, int32_t Count);
GpStatus GdipSetPenDashOffset(GpPen* Pen, REAL Offset);
GpStatus GdipSetPenLineJoin(GpPen* Pen, GpLineJoin Join);
GpStatus GdipSetPenStartCap(GpPen* Pen, GpLineCap Cap);
GpStatus GdipSetPenEndCap(GpPen* Pen, GpLineCap Cap);
GpStatus GdipSetInterpolationMode(GpGraphics* Graphics, InterpolationMode Mode);
GpStatus GdipDrawImagePointsRect(GpGraphics* Graphics, GpImage* Image, const GpPointF* Points, int32_t Count,
                                 REAL SrcX, REAL SrcY, REAL SrcW, REAL SrcH, GpUnit SrcUnit,
                                 const GpImageAttributes* Attributes, DrawImageAbort Callback, void* CallbackData);
GpStatus GdipSetImageAttributesColorKeys(GpImageAttributes* Attributes, ColorAdjustType Type, int32_t Enable,
                                         ARGB Low, ARGB High);
GpStatus GdipCreateImageAttributes(GpImageAttributes** Attributes);
GpStatus GdipDisposeImageAttributes(GpImageAttributes* Attributes);
GpStatus GdipGetImageDimension(GpImage* Image, REAL* Width, REAL* Height);
GpStatus GdipGetImageHorizontalResolution(GpImage* Image, REAL* Resolution);
GpStatus GdipGetImageVerticalResolution(GpImage* Image, REAL* Resolution);
GpStatus GdipGetImageEncodersSize(uint32_t* Count, uint32_t* Size);
GpStatus GdipGetImageEncoders(uint32_t Count, uint32_t Size, ImageCodecInfo* Encoders);
GpStatus GdipRecordMetafileFileName(const WCHAR* FileName, HDC Reference, EmfType Type, const GpRectF* Frame,
                                    MetafileFrameUnit Unit, const WCHAR* Description, GpMetafile** Metafile);
GpStatus GdipRecordMetafileStream(IStream* Stream, HDC Reference, EmfType Type, const GpRectF* Frame,
                                  MetafileFrameUnit Unit, const WCHAR* Description, GpMetafile** Metafile);
GpStatus GdipGetImageGraphicsContext(GpImage* Image, GpGraphics** Graphics);
GpStatus GdipLoadImageFromStreamICM(IStream* Stream, GpImage** Image);
GpStatus GdipSetPenMiterLimit(GpPen* Pen, REAL Limit);
GpStatus GdipDrawImageI(GpGraphics* Graphics, GpImage* Image, int32_t X, int32_t Y);
GpStatus GdipDrawImageRectI(GpGraphics* Graphics, GpImage* Image, int32_t X, int32_t Y, int32_t W, int32_t H);
GpStatus GdipDrawImagePointRectI(GpGraphics* Graphics, GpImage* Image, int32_t X, int32_t Y, int32_t SrcX,
                                 int32_t SrcY, int32_t SrcW, int32_t SrcH, GpUnit SrcUnit);
GpStatus GdipGetImageWidth(GpImage* Image, uint32_t* Width);
GpStatus GdipGetImageHeight(GpImage* Image, uint32_t* Height);
GpStatus GdipSetCompositingMode(GpGraphics* Graphics, CompositingMode Mode);
GpStatus GdipSetCompositingQuality(GpGraphics* Graphics, CompositingQuality Quality);
GpStatus GdipSaveImageToFile(GpImage* Image, const WCHAR* FileName, const CLSID* Encoder,
                             const EncoderParameters* Params);
GpStatus GdipLoadImageFromFile(const WCHAR* FileName, GpImage** Image);
GpStatus GdipGetImagePixelFormat(GpImage* Image, PixelFormat* Format);
GpStatus GdipCreateBitmapFromGraphics(int32_t Width, int32_t Height, GpGraphics* Target, GpBitmap** Bitmap);
GpStatus GdipCreateBitmapFromScan0(int32_t Width, int32_t Height, int32_t Stride, PixelFormat Format, uint8_t* Scan0,
                                   GpBitmap** Bitmap);
GpStatus GdipGraphicsClear(GpGraphics* Graphics, ARGB Color);
GpStatus GdipCreateBitmapFromGdiDib(const BITMAPINFO* Info, void* Bits, GpBitmap** Bitmap);
GpStatus GdipCreateBitmapFromHBITMAP(HBITMAP Bitmap, HPALETTE Palette, GpBitmap** Result);
GpStatus GdipGetPropertyItem(GpImage* Image, PROPID Id, uint32_t Size, PropertyItem* Buffer);
GpStatus GdipSetPropertyItem(GpImage* Image, const PropertyItem* Item);
GpStatus GdipGetEncoderParameterListSize(GpImage* Image, const CLSID* Encoder, uint32_t* Size);
GpStatus GdipGetEncoderParameterList(GpImage* Image, const CLSID* Encoder, uint32_t Size, EncoderParameters* Buffer);
GpStatus GdipBitmapSetResolution(GpBitmap* Bitmap, REAL DpiX, REAL DpiY);
GpStatus GdipGetPropertyCount(GpImage* Image, uint32_t* Count);
GpStatus GdipGetAllPropertyItems(GpImage* Image, uint32_t TotalSize, uint32_t Count, PropertyItem* Items);
GpStatus GdipSetPenDashCap197819(GpPen* Pen, GpDashCap Cap);
GpStatus GdipImageGetFrameDimensionsCount(GpImage* Image, uint32_t* Count);
GpStatus GdipImageGetFrameDimensionsList(GpImage* Image, GUID* Dimensions, uint32_t Count);
GpStatus GdipImageGetFrameCount(GpImage* Image, const GUID* Dimension, uint32_t* Count);
GpStatus GdipImageSelectActiveFrame(GpImage* Image, const GUID* Dimension, uint32_t Index);
GpStatus GdipSetImageAttributesColorMatrix(GpImageAttributes* Attributes, ColorAdjustType Type, int32_t Enable,
                                           const ColorMatrix* Matrix, const ColorMatrix* Gray, ColorMatrixFlags Flags);
GpStatus GdipCreateLineBrush(const GpPointF* P1, const GpPointF* P2, ARGB Color1, ARGB Color2, GpWrapMode Wrap,
                             GpLineGradient** Brush);
GpStatus GdipSetLinePresetBlend(GpLineGradient* Brush, const ARGB* Colors, const REAL* Positions, int32_t Count);
GpStatus GdipCreateMatrix2(REAL M11, REAL M12, REAL M21, REAL M22, REAL Dx, REAL Dy, GpMatrix** Matrix);
GpStatus GdipInvertMatrix(GpMatrix* Matrix);
GpStatus GdipSetLineTransform(GpLineGradient* Brush, const GpMatrix* Matrix);
GpStatus GdipGetVisibleClipBounds(GpGraphics* Graphics, GpRectF* Rect);
GpStatus GdipCreateTexture2(GpImage* Image, GpWrapMode Wrap, REAL X, REAL Y, REAL W, REAL H, GpTexture** Texture);
GpStatus GdipSetTextureTransform(GpTexture* Texture, const GpMatrix* Matrix);
GpStatus GdipScaleTextureTransform(GpTexture* Texture, REAL Sx, REAL Sy, GpMatrixOrder Order);
GpStatus GdipDeleteMatrix(GpMatrix* Matrix);
GpStatus GdipCreatePen2(GpBrush* Brush, REAL Width, GpUnit Unit, GpPen** Pen);
// The pen's shape: its width (and dash lengths) are mapped by the matrix's
// linear part, so a pen may draw wider across one direction than another.
GpStatus GdipSetPenTransform(GpPen* Pen, GpMatrix* Matrix);

}  // namespace gdiplus

// ---- coverage masks: our own extension beside the flat interface, for
// painting many small shapes of one colour (glyphs) from masks rasterised
// once. Only graphics of the built-in interface take them. ----

// A8 coverage; (X, Y) is its top-left pixel relative to the whole pixel it
// is placed at. An empty mask has no pixels.
struct GpCoverageMask {
  int32_t X = 0, Y = 0, Width = 0, Height = 0, Stride = 0;
  std::vector<uint8_t> Bits;
};
// One outline command in device pixels: m, l (one point), c (three), h.
struct GpOutlineOp {
  char Kind = 'h';
  double P[6] = {};
};
struct GpMaskPlacement {
  const GpCoverageMask* Mask = nullptr;
  int32_t X = 0, Y = 0;  // device pixel the mask is placed at
};
// Rasterises the outline (nonzero winding, anti-aliased) into Mask, whose
// box is that of the points with a pixel to spare. InvalidParameter for a
// box wider or taller than MaxSide, or lying past the coordinates cairo
// draws at (4,194,304 pixels from the origin).
GpStatus GpRasterizeCoverageMask(const GpOutlineOp* Ops, int32_t Count, int32_t MaxSide, GpCoverageMask& Mask);
// Where a drawing coordinate lands on the device: the coordinate plus
// Offset. NotImplemented where masks would not paint as fills do (metafile
// or DC recordings, aliased smoothing, copy compositing).
GpStatus GpGetCoverageMaskOffset(GpGraphics* Graphics, REAL* Offset);
// Paints Color through the masks, clipped as fills are, in one pass.
GpStatus GpFillCoverageMasks(GpGraphics* Graphics, ARGB Color, const GpMaskPlacement* Masks, int32_t Count);
// The masks laid over one another into one mask placed at (0, 0), which
// paints an opaque colour as painting through each in turn does; empty when
// none has pixels. InvalidParameter where their common box is far larger
// than the masks (they are then better painted one by one).
GpStatus GpCombineCoverageMasks(const GpMaskPlacement* Masks, int32_t Count, GpCoverageMask& Mask);

// The built-in entry point of that name (the names of PlatGdiPlusNames.h),
// or nullptr. This is what loading the library by the name "gdiplus.dll"
// binds.
void* GdiplusBuiltinEntry(const char* Name);

// Number of live startups of the built-in interface (tests).
int32_t GdiplusStartupCount();

// Dash lengths (device pixels) for a hairline drawn with square ends through
// pixel centres: each dash a pixel shorter and each gap a pixel longer, so
// that a dash, with its ends half a pixel out, lights the pixels it covers;
// an odd pattern is written out twice first.
void SquareEndedHairlineDashes(std::vector<double>& Dashes);

}  // namespace plat
