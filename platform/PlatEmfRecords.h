// Record numbers and fixed values of the published metafile formats: the
// enhanced metafile, its EMF+ records carried in comment records, and the
// 16-bit Windows metafile with its placeable header.
#pragma once

#include <cstdint>

namespace plat::emf {

// ---- enhanced metafile records ----
enum : uint32_t {
  EMR_HEADER = 1,
  EMR_POLYBEZIER = 2,
  EMR_POLYGON = 3,
  EMR_POLYLINE = 4,
  EMR_POLYBEZIERTO = 5,
  EMR_POLYLINETO = 6,
  EMR_POLYPOLYLINE = 7,
  EMR_POLYPOLYGON = 8,
  EMR_SETWINDOWEXTEX = 9,
  EMR_SETWINDOWORGEX = 10,
  EMR_SETVIEWPORTEXTEX = 11,
  EMR_SETVIEWPORTORGEX = 12,
  EMR_SETBRUSHORGEX = 13,
  EMR_EOF = 14,
  EMR_SETMAPMODE = 17,
  EMR_SETBKMODE = 18,
  EMR_SETPOLYFILLMODE = 19,
  EMR_SETROP2 = 20,
  EMR_SETSTRETCHBLTMODE = 21,
  EMR_SETTEXTCOLOR = 24,
  EMR_SETBKCOLOR = 25,
  EMR_MOVETOEX = 27,
  EMR_INTERSECTCLIPRECT = 30,
  EMR_SAVEDC = 33,
  EMR_RESTOREDC = 34,
  EMR_SETWORLDTRANSFORM = 35,
  EMR_MODIFYWORLDTRANSFORM = 36,
  EMR_SELECTOBJECT = 37,
  EMR_CREATEPEN = 38,
  EMR_CREATEBRUSHINDIRECT = 39,
  EMR_DELETEOBJECT = 40,
  EMR_ELLIPSE = 42,
  EMR_RECTANGLE = 43,
  EMR_LINETO = 54,
  EMR_SETMITERLIMIT = 58,
  EMR_BEGINPATH = 59,
  EMR_ENDPATH = 60,
  EMR_CLOSEFIGURE = 61,
  EMR_FILLPATH = 62,
  EMR_STROKEANDFILLPATH = 63,
  EMR_STROKEPATH = 64,
  EMR_ABORTPATH = 68,
  EMR_COMMENT = 70,
  EMR_SELECTCLIPPATH = 67,
  EMR_EXTSELECTCLIPRGN = 75,
  EMR_BITBLT = 76,
  EMR_STRETCHBLT = 77,
  EMR_STRETCHDIBITS = 81,
  EMR_EXTCREATEPEN = 95,
  EMR_SETICMMODE = 98,
  EMR_ALPHABLEND = 114,
};

// The header's signature (" EMF" read as a little-endian word) and version.
constexpr uint32_t ENHMETA_SIGNATURE = 0x464D4520;
constexpr uint32_t ENHMETA_VERSION = 0x00010000;
// Size of the header record with both extensions (pixel format, micrometres).
constexpr uint32_t kEmfHeaderSize = 108;
// Stock objects are selected by index with this bit set.
constexpr uint32_t ENHMETA_STOCK_OBJECT = 0x80000000;

// Region combine modes of the clip records.
enum : uint32_t { RGN_AND = 1, RGN_OR = 2, RGN_XOR = 3, RGN_DIFF = 4, RGN_COPY = 5 };
// Device-independent bitmap colour usage.
enum : uint32_t { DIB_RGB_COLORS = 0 };

// ---- EMF+ records, carried in EMR_COMMENT records tagged "EMF+" ----
constexpr uint32_t EMFPLUS_SIGNATURE = 0x2B464D45;  // "EMF+"
enum : uint16_t {
  EmfPlusHeader = 0x4001,
  EmfPlusEndOfFile = 0x4002,
  EmfPlusComment = 0x4003,
  EmfPlusGetDC = 0x4004,
  EmfPlusObject = 0x4008,
  EmfPlusClear = 0x4009,
  EmfPlusFillRects = 0x400A,
  EmfPlusFillPath = 0x4014,
  EmfPlusDrawPath = 0x4015,
  EmfPlusDrawImage = 0x401A,
  EmfPlusDrawImagePoints = 0x401B,
  EmfPlusSetAntiAliasMode = 0x401E,
  EmfPlusSetTextRenderingHint = 0x401F,
  EmfPlusSetInterpolationMode = 0x4021,
  EmfPlusSetPixelOffsetMode = 0x4022,
  EmfPlusSetCompositingMode = 0x4023,
  EmfPlusSetCompositingQuality = 0x4024,
  EmfPlusSave = 0x4025,
  EmfPlusRestore = 0x4026,
  EmfPlusSetWorldTransform = 0x402A,
  EmfPlusResetWorldTransform = 0x402B,
  EmfPlusSetPageTransform = 0x4030,
  EmfPlusResetClip = 0x4031,
  EmfPlusSetClipRect = 0x4032,
  EmfPlusSetClipPath = 0x4033,
  EmfPlusSetClipRegion = 0x4034,
};
// Object kinds of EmfPlusObject (bits 8..14 of its flags).
enum : uint8_t {
  ObjectTypeBrush = 1,
  ObjectTypePen = 2,
  ObjectTypePath = 3,
  ObjectTypeRegion = 4,
  ObjectTypeImage = 5,
  ObjectTypeImageAttributes = 8,
};
// The graphics version written into every EMF+ object: 0xDBC01 and GDI+ 1.1.
constexpr uint32_t kEmfPlusGraphicsVersion = 0xDBC01002;
// Object ids run 0..63.
constexpr int32_t kEmfPlusObjectSlots = 64;
// Brush kinds.
enum : uint32_t { BrushTypeSolidColor = 0, BrushTypeHatchFill = 1, BrushTypeTextureFill = 2, BrushTypePathGradient = 3, BrushTypeLinearGradient = 4 };
// Path point types.
enum : uint8_t { PathPointTypeStart = 0, PathPointTypeLine = 1, PathPointTypeBezier = 3, PathPointTypeCloseSubpath = 0x80 };
// Pen data flags.
enum : uint32_t {
  PenDataTransform = 0x0001,
  PenDataStartCap = 0x0002,
  PenDataEndCap = 0x0004,
  PenDataJoin = 0x0008,
  PenDataMiterLimit = 0x0010,
  PenDataLineStyle = 0x0020,
  PenDataDashedLineCap = 0x0040,
  PenDataDashedLineOffset = 0x0080,
  PenDataDashedLine = 0x0100,
};
// Linear-gradient brush data flags.
enum : uint32_t { BrushDataPath = 0x01, BrushDataTransform = 0x02, BrushDataPresetColors = 0x04 };
// Region node kinds.
enum : uint32_t { RegionNodeDataTypeAnd = 0x00000001, RegionNodeDataTypePath = 0x10000000, RegionNodeDataTypeInfinite = 0x10000003 };
// Combine modes.
enum : uint8_t { CombineModeReplace = 0, CombineModeIntersect = 1 };
// Unit of the page transform and of pens.
enum : uint8_t { UnitTypePixel = 2 };
// Image data kinds.
enum : uint32_t { ImageDataTypeBitmap = 1, BitmapDataTypePixel = 0 };
constexpr uint32_t kPixelFormat32bppARGB = 0x0026200A;
// Flag of EmfPlusHeader: the recording was made against a video display.
constexpr uint32_t EmfPlusFlagVideoDisplay = 1;

// ---- Windows metafile (16-bit) records: record functions ----
enum : uint16_t {
  META_EOF = 0x0000,
  META_SETBKMODE = 0x0102,
  META_SETMAPMODE = 0x0103,
  META_SETPOLYFILLMODE = 0x0106,
  META_SETSTRETCHBLTMODE = 0x0107,
  META_SELECTOBJECT = 0x012D,
  META_DELETEOBJECT = 0x01F0,
  META_SETBKCOLOR = 0x0201,
  META_SETWINDOWORG = 0x020B,
  META_SETWINDOWEXT = 0x020C,
  META_LINETO = 0x0213,
  META_MOVETO = 0x0214,
  META_CREATEPENINDIRECT = 0x02FA,
  META_CREATEBRUSHINDIRECT = 0x02FC,
  META_POLYGON = 0x0324,
  META_POLYLINE = 0x0325,
  META_RECTANGLE = 0x041B,
  META_POLYPOLYGON = 0x0538,
  META_STRETCHDIB = 0x0F43,
  META_SAVEDC = 0x001E,
  META_RESTOREDC = 0x0127,
  META_SELECTCLIPREGION = 0x012C,
  META_INTERSECTCLIPRECT = 0x0416,
  META_CREATEREGION = 0x06FF,
};
// The placeable header's key and size in bytes; the standard header's size.
constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr uint32_t kPlaceableHeaderSize = 22;
constexpr uint32_t kWmfHeaderSize = 18;
// Memory metafile, version 3.0.
constexpr uint16_t kWmfTypeMemory = 1;
constexpr uint16_t kWmfVersion = 0x0300;

}  // namespace plat::emf
