// Device contexts, pens, brushes, fonts and bitmaps with the call shapes of
// the classic 2-D drawing interface, drawn through cairo and pixman.
//
// A DC draws on a plat::TBitmap. Points and sizes are integers in device
// pixels. Painting is aliased and follows the pixel-centre convention of
// that interface: a pixel belongs to a filled area when its centre lies
// inside it (so FillRect(0,0,10,10) paints pixels 0..9), and a pen line
// from (x0, y) to (x1, y) lights the pixels of row y, its last point
// excluded. Pen widths are integers; width 0 is one pixel.
//
// Nothing of cairo shows here: the engine keeps these handles and calls only.
// How a DC maps onto cairo is described in ARCHITECTURE.md.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/PlatBitmap.h"
#include "platform/PlatFonts.h"
#include "platform/PlatTextMeasure.h"

namespace plat {

struct TPoint {
  int32_t X = 0, Y = 0;
  bool operator==(const TPoint&) const = default;
};

// An affine transform: (x, y) -> (x*eM11 + y*eM21 + eDx, x*eM12 + y*eM22 + eDy).
struct XFORM {
  double eM11 = 1, eM12 = 0, eM21 = 0, eM22 = 1, eDx = 0, eDy = 0;
};

// ---- object kinds and constants ----

// Pen styles. Extended pens add bits: the line style is the low four bits;
// a geometric pen adds its end cap and join.
enum : int32_t {
  PS_SOLID = 0,
  PS_DASH = 1,
  PS_DOT = 2,
  PS_DASHDOT = 3,
  PS_DASHDOTDOT = 4,
  PS_NULL = 5,
  PS_STYLE_MASK = 0x0000000F,
  PS_ENDCAP_ROUND = 0x00000000,
  PS_ENDCAP_SQUARE = 0x00000100,
  PS_ENDCAP_FLAT = 0x00000200,
  PS_ENDCAP_MASK = 0x00000F00,
  PS_JOIN_ROUND = 0x00000000,
  PS_JOIN_BEVEL = 0x00001000,
  PS_JOIN_MITER = 0x00002000,
  PS_JOIN_MASK = 0x0000F000,
  PS_COSMETIC = 0x00000000,
  PS_GEOMETRIC = 0x00010000
};
enum : int32_t { BS_SOLID = 0, BS_NULL = 1, BS_HATCHED = 2 };
enum : int32_t {
  HS_HORIZONTAL = 0,
  HS_VERTICAL = 1,
  HS_FDIAGONAL = 2,
  HS_BDIAGONAL = 3,
  HS_CROSS = 4,
  HS_DIAGCROSS = 5
};
// Stock objects.
enum : int32_t {
  WHITE_BRUSH = 0,
  BLACK_BRUSH = 4,
  NULL_BRUSH = 5,
  WHITE_PEN = 6,
  BLACK_PEN = 7,
  NULL_PEN = 8,
  SYSTEM_FONT = 13
};
// Poly fill modes.
enum : int32_t { ALTERNATE = 1, WINDING = 2 };
// Stretch modes: the first three keep one source pixel per target pixel.
enum : int32_t { BLACKONWHITE = 1, WHITEONBLACK = 2, COLORONCOLOR = 3, HALFTONE = 4 };
enum : int32_t { GM_COMPATIBLE = 1, GM_ADVANCED = 2 };
enum : int32_t { MM_TEXT = 1 };
enum : int32_t { TRANSPARENT = 1, OPAQUE = 2 };
// Raster operations of the blits.
enum : uint32_t {
  SRCCOPY = 0x00CC0020,
  SRCPAINT = 0x00EE0086,
  SRCAND = 0x008800C6,
  SRCINVERT = 0x00660046,
  NOTSRCCOPY = 0x00330008,
  PATCOPY = 0x00F00021,
  PATINVERT = 0x005A0049,
  DSTINVERT = 0x00550009,
  BLACKNESS = 0x00000042,
  WHITENESS = 0x00FF0062
};
// GetDeviceCaps indexes.
enum : int32_t { HORZRES = 8, VERTRES = 10, BITSPIXEL = 12, LOGPIXELSX = 88, LOGPIXELSY = 90 };
// A printer's paper and the offset of its printable area (device pixels).
enum : int32_t { PHYSICALWIDTH = 110, PHYSICALHEIGHT = 111, PHYSICALOFFSETX = 112, PHYSICALOFFSETY = 113 };

// What a printer's DC reports to GetDeviceCaps, in device pixels: the
// printable area (HORZRES, VERTRES), the paper and the printable area's
// offset on it, and the resolution (LOGPIXELSX, LOGPIXELSY).
struct TDeviceCaps {
  int32_t HorzRes = 0, VertRes = 0;
  int32_t PhysicalWidth = 0, PhysicalHeight = 0;
  int32_t PhysicalOffsetX = 0, PhysicalOffsetY = 0;
  double Dpi = 0;
};

// The resolution of the screen information DC.
constexpr int32_t kScreenDpi = 96;

class TGdiObject {
 public:
  virtual ~TGdiObject() = default;
  // Stock objects are shared and never freed by DeleteObject.
  bool Stock = false;
  // DCs that have the object selected.
  int32_t Selections = 0;
};

class TGdiPen final : public TGdiObject {
 public:
  int32_t Style = PS_SOLID;
  int32_t Width = 0;  // 0 is one pixel
  TColor Color = clBlack;
  // A geometric pen's type, end cap and join bits (PS_GEOMETRIC |
  // PS_ENDCAP_* | PS_JOIN_*); 0 for a pen of CreatePen.
  int32_t Geometry = 0;
};

class TGdiBrush final : public TGdiObject {
 public:
  int32_t Style = BS_SOLID;
  int32_t Hatch = HS_HORIZONTAL;
  TColor Color = clWhite;
};

// A logical font: kept as state only (text output is not drawn by the DC).
struct TLogFont {
  int32_t Height = 0;
  int32_t Width = 0;
  int32_t Escapement = 0;
  int32_t Weight = 400;
  bool Italic = false;
  bool Underline = false;
  bool StrikeOut = false;
  uint8_t CharSet = 1;
  std::string FaceName;
};

class TGdiFont final : public TGdiObject {
 public:
  TLogFont Font;
};

// A bitmap object: owns its TBitmap unless it wraps the caller's.
class TGdiBitmap final : public TGdiObject {
 public:
  TBitmap* Bitmap = nullptr;
  std::unique_ptr<TBitmap> Owned;
};

class TDeviceContext;
class TGdiRecorder;
using HDC = TDeviceContext*;
using HGDIOBJ = TGdiObject*;
using HPEN = TGdiPen*;
using HBRUSH = TGdiBrush*;
using HFONT = TGdiFont*;
using HBITMAP = TGdiBitmap*;

// ---- device contexts ----

// A DC drawing on the pixels of Bitmap (24- or 32-bit; other formats draw
// nothing). The bitmap must outlive the DC. Drawing onto a 24-bit bitmap
// collects in a 32-bit shadow: call GdiFlush (or delete the DC) before
// reading the pixels, and before resizing the bitmap.
HDC CreateBitmapDC(TBitmap& Bitmap);
// A memory DC: draws on the bitmap selected into it (nothing until one is).
HDC CreateCompatibleDC(HDC Reference);
// The screen information DC: answers GetDeviceCaps (96 dpi, 24 bits) and
// keeps state, draws nothing.
HDC CreateScreenIC();
// A DC whose drawing is handed to Recorder (see PlatMetafileRecorder.h)
// instead of drawn; it owns the recorder.
HDC CreateRecordingDC(std::unique_ptr<TGdiRecorder> Recorder);
// The recorder of a recording DC, else nullptr.
TGdiRecorder* DCRecorder(HDC DC);
// The resolution a DC reports (LOGPIXELSX/Y); the screen's by default.
void SetDCResolution(HDC DC, double Dpi);
// Flushes and frees the DC; objects selected into it stay alive.
bool DeleteDC(HDC DC);
// Writes pending drawing into the target bitmap's pixels.
void GdiFlush(HDC DC);
// The bitmap a DC draws on, or nullptr.
TBitmap* DCBitmap(HDC DC);

// Makes DC answer GetDeviceCaps as the printer device Caps describes;
// other DCs report no paper (the PHYSICAL* values are 0).
void SetDCDeviceCaps(HDC DC, const TDeviceCaps& Caps);
int32_t GetDeviceCaps(HDC DC, int32_t Index);

// ---- objects ----

HPEN CreatePen(int32_t Style, int32_t Width, TColor Color);
// A pen with a solid brush: Style is a line style with the extended bits
// (PS_GEOMETRIC, PS_ENDCAP_*, PS_JOIN_*). A geometric pen strokes with its
// own cap and join, and joins by the DC's miter limit.
HPEN ExtCreatePen(int32_t Style, int32_t Width, TColor Color);
HBRUSH CreateSolidBrush(TColor Color);
HBRUSH CreateHatchBrush(int32_t Hatch, TColor Color);
HFONT CreateFontIndirect(const TLogFont& Font);
// A 24-bit bitmap object of the given size, filled white.
HBITMAP CreateCompatibleBitmap(HDC DC, int32_t Width, int32_t Height);
// A bitmap object over the caller's bitmap (not owned).
HBITMAP BitmapHandle(TBitmap& Bitmap);
HGDIOBJ GetStockObject(int32_t Index);
// Selects a pen, brush, font or bitmap (bitmaps only into memory DCs);
// returns the object it replaces, nullptr on failure.
HGDIOBJ SelectObject(HDC DC, HGDIOBJ Object);
HGDIOBJ GetCurrentObject(HDC DC, int32_t Kind);  // Kind: 1 pen, 2 brush, 6 font, 7 bitmap
// Frees a non-stock object. Deleting an object still selected into a DC is
// refused (false), as the platform does.
bool DeleteObject(HGDIOBJ Object);

// ---- state ----

int32_t SetPolyFillMode(HDC DC, int32_t Mode);
int32_t GetPolyFillMode(HDC DC);
int32_t SetStretchBltMode(HDC DC, int32_t Mode);
int32_t GetStretchBltMode(HDC DC);
bool SetBrushOrgEx(HDC DC, int32_t X, int32_t Y, TPoint* Old);
int32_t SetGraphicsMode(HDC DC, int32_t Mode);
int32_t GetGraphicsMode(HDC DC);
// Only MM_TEXT (one logical unit is one pixel) is supported; other modes
// are stored and drawn as MM_TEXT.
int32_t SetMapMode(HDC DC, int32_t Mode);
int32_t GetMapMode(HDC DC);
// Needs GM_ADVANCED (false otherwise). Maps the points of paths, lines and
// rectangles before they are rounded to pixels.
bool SetWorldTransform(HDC DC, const XFORM& Transform);
bool GetWorldTransform(HDC DC, XFORM& Transform);
int32_t SetBkMode(HDC DC, int32_t Mode);
TColor SetBkColor(HDC DC, TColor Color);
// The limit of miter joins of geometric pens (10 at first); false, and
// nothing changed, for a limit below 1.
bool SetMiterLimit(HDC DC, double Limit, double* Old);

// ---- paths and lines ----

// The path bracket: BeginPath discards any path and starts recording;
// figures are recorded instead of drawn until EndPath; FillPath,
// StrokePath and StrokeAndFillPath paint the closed path and discard it.
bool BeginPath(HDC DC);
bool EndPath(HDC DC);
bool AbortPath(HDC DC);
bool CloseFigure(HDC DC);
bool MoveToEx(HDC DC, int32_t X, int32_t Y, TPoint* Old);
// Outside a path bracket draws a line with the pen (last pixel excluded).
bool LineTo(HDC DC, int32_t X, int32_t Y);
// Count must be a multiple of 3: control, control, end for each segment.
bool PolyBezierTo(HDC DC, const TPoint* Points, int32_t Count);
bool FillPath(HDC DC);
bool StrokePath(HDC DC);
bool StrokeAndFillPath(HDC DC);
// Our own call beside the interface: strokes the ended path in the
// selected pen's colour with round ends and joins, the pen a circle Width
// across in the space of Shape (its linear part), so that it draws wider
// across one direction than another. A recording DC records the picture
// the stroke paints. The path is used up.
bool StrokePathShaped(HDC DC, const XFORM& Shape, double Width);

// ---- the clip ----

// Region combine modes of SelectClipPath.
enum : int32_t { RGN_AND = 1, RGN_COPY = 5 };
// Regions are not made here: SelectClipRgn takes none (nullptr), which
// removes the clip.
class TGdiRegion;
using HRGN = TGdiRegion*;
// The ended path becomes the clip (RGN_COPY) or cuts into it (RGN_AND),
// by the poly fill mode; the path is used up. Every later drawing, the
// raster operations included, keeps to the pixels whose centres lie
// inside the clip.
bool SelectClipPath(HDC DC, int32_t Mode);
// With no region the clip is removed; returns 1, or 0 when Region is not
// nullptr.
int32_t SelectClipRgn(HDC DC, HRGN Region);

// ---- rectangles and blits ----

// Fills Left..Right-1, Top..Bottom-1 with Brush.
bool FillRect(HDC DC, const TRect& R, HBRUSH Brush);
// Outline with the pen inside the rectangle, interior with the brush. With
// a null pen the filled area is one pixel smaller each way, as on the
// platform.
bool Rectangle(HDC DC, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom);
bool PatBlt(HDC DC, int32_t X, int32_t Y, int32_t W, int32_t H, uint32_t Rop);
bool BitBlt(HDC Dest, int32_t X, int32_t Y, int32_t W, int32_t H, HDC Source, int32_t SX, int32_t SY, uint32_t Rop);
// SRCCOPY stretch: HALFTONE averages areas, the other modes pick the
// nearest pixel. Negative extents mirror the picture.
bool StretchBlt(HDC Dest, int32_t X, int32_t Y, int32_t W, int32_t H, HDC Source, int32_t SX, int32_t SY,
                int32_t SW, int32_t SH, uint32_t Rop);
// Composites a 32-bit premultiplied bitmap scaled into (X, Y, W, H) with its
// per-pixel alpha, under the DC's blend operator and mask (the call shape of a
// per-pixel-alpha AlphaBlend). False for another format or an empty area.
bool AlphaBlendBitmap(HDC DC, double X, double Y, double W, double H, TBitmap& Source);

// ---- the class library's canvas over a DC ----

// DrawText flags.
enum : uint32_t {
  DT_LEFT = 0x0,
  DT_CENTER = 0x1,
  DT_RIGHT = 0x2,
  DT_VCENTER = 0x4,
  DT_BOTTOM = 0x8,
  DT_WORDBREAK = 0x10,
  DT_SINGLELINE = 0x20,
  DT_EXPANDTABS = 0x40,
  DT_NOCLIP = 0x100,
  DT_CALCRECT = 0x400,
  DT_NOPREFIX = 0x800,
  DT_RTLREADING = 0x20000
};

enum TPenStyle { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear };
enum TBrushStyle { bsSolid, bsClear, bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal, bsCross, bsDiagCross };

// A canvas: pen and brush as properties that are realised into DC objects
// when Handle is taken. A canvas made on a bitmap owns its bitmap DC.
class TCanvas {
 public:
  struct TPenProps {
    TColor Color = clBlack;
    int32_t Width = 1;
    TPenStyle Style = psSolid;
  };
  struct TBrushProps {
    TColor Color = clWhite;
    TBrushStyle Style = bsSolid;
  };

  explicit TCanvas(TBitmap& Bitmap);
  // A canvas over a DC of the caller's making, which the canvas frees;
  // Bitmap stands for the target's size.
  TCanvas(TBitmap& Bitmap, HDC OwnedDC);
  virtual ~TCanvas();
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;

  // The DC with the current pen and brush selected.
  HDC Handle();
  TBitmap& Bitmap() { return *bitmap_; }

  TPenProps Pen;
  TBrushProps Brush;

  // Text font; texts are Windows-1252 bytes or UTF-16, sizes in points at
  // 96 dpi. Characters the font lacks are drawn and measured in the
  // installed font that holds them.
  TFont Font;
  TColor FontColor = clBlack;

  void FillRect(const TRect& R);
  // Pen lines in the pen-position style (last pixel excluded).
  void MoveTo(int32_t X, int32_t Y);
  void LineTo(int32_t X, int32_t Y);
  TPoint PenPos() const { return penPos_; }
  // Outline with the pen, interior with the brush (bsClear: no interior).
  void Rectangle(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom);
  void RoundRect(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom, int32_t CornerW, int32_t CornerH);
  // Text drawn with its cell's top-left corner at (X, Y) in FontColor; with
  // a solid brush the cell is filled first.
  void TextOut(int32_t X, int32_t Y, const std::string& Text);
  void TextOut(int32_t X, int32_t Y, const std::u16string& Text);
  TSize TextExtent(const std::string& Text);
  TSize TextExtent(const std::u16string& Text);
  int32_t TextWidth(const std::string& Text) { return TextExtent(Text).cx; }
  int32_t TextHeight(const std::string& Text) { return TextExtent(Text).cy; }
  // How far below the top of a line TextOut puts its baseline, in pixels.
  double TextAscent();
  // Text in R after the DT_* flags; DT_CALCRECT only measures into R.
  // Returns the height of the text.
  int32_t DrawText(const std::string& Text, TRect& R, uint32_t Flags);
  int32_t DrawText(const std::u16string& Text, TRect& R, uint32_t Flags);
  // Copies the whole source bitmap stretched into R.
  void StretchDraw(const TRect& R, TBitmap& Source);
  // Writes pending drawing into the bitmap's pixels.
  void Flush();
  // Hands the DC to the caller (who frees it); the canvas keeps none.
  HDC ReleaseHandle();

  // The canvas lock held while a render draws on it.
  void Lock() { lock_.lock(); }
  void Unlock() { lock_.unlock(); }

 protected:
  // Called when the canvas needs a DC and has none: a derived canvas makes
  // one and hands it over with SetHandle.
  virtual void CreateHandle() {}
  // Called before the canvas draws or measures with its DC or font.
  virtual void Changing() {}
  // Takes DC as the canvas's own (freed with it), freeing the one it had.
  void SetHandle(HDC DC);
  // The DC as it stands, without making one or preparing it.
  HDC CurrentHandle() const { return dc_; }

 private:
  TBitmap* bitmap_;
  HDC dc_ = nullptr;
  HPEN pen_ = nullptr;
  HBRUSH brush_ = nullptr;
  std::recursive_mutex lock_;
  TPoint penPos_;
};

// Text measuring on no canvas: the extent of Text in Font.
TSize MeasureText(const TFont& Font, const std::string& Text);
TSize MeasureText(const TFont& Font, const std::u16string& Text);

}  // namespace plat
