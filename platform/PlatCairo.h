// cairo and pixman views of a bitmap's pixel memory, without copying.
//
// A 32-bit bitmap is a cairo image surface of the same width, height and
// stride: CAIRO_FORMAT_RGB24 when its AlphaFormat is afIgnored (byte 3 unused),
// CAIRO_FORMAT_ARGB32 when it is afPremultiplied. Straight alpha (afDefined)
// has no cairo format; such bitmaps are premultiplied first.
// A 24-bit bitmap has no cairo format; pixman reads and writes it as
// PIXMAN_r8g8b8 (bytes B,G,R on little-endian machines), so drawing onto it
// goes through a 32-bit surface composited into that image.
#pragma once

#include <cairo.h>
#include <pixman.h>

#include <functional>
#include <memory>

#include "platform/PlatBitmap.h"
#include "platform/PlatGDI.h"

namespace plat {

// A surface over the pixels of a 32-bit bitmap (EInvalidGraphic for other
// formats, an empty bitmap, or straight alpha). The caller destroys the
// surface before the bitmap changes size or format, and calls
// cairo_surface_flush before reading the pixels.
cairo_surface_t* CreateBitmapSurface(TBitmap& Bitmap);

// Longest side of a cairo image surface.
constexpr int32_t kMaxCairoSurfaceSide = 32767;

// Bitmap reduced to fit a cairo image surface: W x H (each clamped to
// 1..kMaxCairoSurfaceSide) by area-weighted means, in the bitmap's own
// 32-bit format and alpha; nullptr when Bitmap already fits.
std::unique_ptr<TBitmap> ReducedForCairo(const TBitmap& Bitmap, double W, double H);

// A pixman image over the pixels of a 24- or 32-bit bitmap (r8g8b8,
// x8r8g8b8 or a8r8g8b8 by AlphaFormat); EInvalidGraphic for other formats.
// The caller unrefs it before the bitmap changes size or format.
pixman_image_t* CreateBitmapPixmanImage(TBitmap& Bitmap);

class TDeviceContext;

// A cairo context drawing on a DC's pixels (through its 32-bit shadow for a
// 24-bit target, so drawing mixes with the DC's own in order), aliased;
// nullptr when the DC has nothing to draw on. Every BeginDCDraw is paired
// with EndDCDraw; the pixels reach a 24-bit bitmap on GdiFlush. Prepare,
// when given, sets the context up (clips, matrix) before the DC's opacity,
// blend mode or mask start a group, so the group covers only the clipped
// area rather than the whole target.
cairo_t* BeginDCDraw(TDeviceContext* DC, const std::function<void(cairo_t*)>& Prepare = {});
void EndDCDraw(TDeviceContext* DC, cairo_t* Context);

// The 32-bit pixel memory a DC draws on (top-down rows Stride bytes apart,
// native 0xAARRGGBB words; Alpha: premultiplied alpha, else byte 3 unused),
// for drawing with a cairo library the caller loaded itself. For a 24-bit
// target this is the DC's shadow, which reaches the bitmap at every flush
// while locked. Each successful lock is paired with UnlockDCPixels; false
// when the DC has nothing to draw on.
struct TDCPixels {
  uint8_t* Bits = nullptr;
  int32_t Width = 0, Height = 0, Stride = 0;
  bool Alpha = false;
};
bool LockDCPixels(TDeviceContext* DC, TDCPixels& Out);
void UnlockDCPixels(TDeviceContext* DC);
// True when what is drawn on the DC lands on its pixels as painted: no
// recording, and neither an operator other than OVER nor a mask to
// composite through (so painting straight into the locked pixels is the
// same).
bool DCCompositesPlainly(TDeviceContext* DC);

// Multiplies colour by alpha in a 32-bit bitmap with straight alpha and marks
// it afPremultiplied; other bitmaps are left alone.
void PremultiplyAlpha(TBitmap& Bitmap);

// ---- device contexts seen from cairo (the shading layer paints through
// these) ----

// Runs Draw on an aliased cairo context over the DC's target, in device
// pixels, with the DC's compositing (opacity, operator, mask) applied to
// what Draw paints. With UsePath the DC's recorded path is consumed and
// becomes the clip (by the DC's fill rule); false when there is no path or
// nothing can be drawn.
bool DrawOnDC(HDC DC, bool UsePath, const std::function<void(cairo_t*)>& Draw);
// As above, for drawing that stays within Bounds (device pixels): a
// recording DC then draws it into a picture of those bounds only.
bool DrawOnDC(HDC DC, bool UsePath, const TRect* Bounds, const std::function<void(cairo_t*)>& Draw);
// A recording DC painting plainly (no opacity, blend mode or mask): the
// SourceRect part of Source recorded as a bitmap stretched onto Dest, held
// once in the file as the picture's own pixels rather than drawn into a
// picture of the device's. False (nothing recorded) on any other DC.
bool RecordPictureOnDC(HDC DC, const TRect& Dest, const TBitmap& Source, const TRect& SourceRect);
// Opacities and operator of the DC's later fills and strokes (1, 1 and
// OVER by default).
void SetDCCompositing(HDC DC, double FillAlpha, double StrokeAlpha, cairo_operator_t Operator);
// The extents of the clip Prepare sets on a context over the DC's target,
// in its user space; the DC's compositing (opacity, operator, mask) plays
// no part. False when the DC has nothing to draw on.
bool DCClipExtents(HDC DC, const std::function<void(cairo_t*)>& Prepare, double& X1, double& Y1, double& X2,
                   double& Y2);
// An alpha mask (referenced, nullptr for none) placed at (X, Y) in device
// pixels through which later painting passes.
void SetDCMask(HDC DC, cairo_surface_t* Mask, double X, double Y);

}  // namespace plat
