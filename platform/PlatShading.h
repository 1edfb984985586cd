// Smooth shadings and pattern tiles painted in software: the shading is
// sampled into a premultiplied 32-bit raster in device pixels, which is
// then composited onto a device context under its path (a fill) or over
// the whole target (a shading that fills the clip area). Geometry and
// colours come from the caller; this layer knows nothing of PDF objects.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/PlatBitmap.h"
#include "platform/PlatGDI.h"

namespace plat {

struct TShadeRGB {
  double R = 0, G = 0, B = 0;  // 0..1
};

// A raster of (Width x Height) device pixels whose top-left pixel is
// (Left, Top); pixels start transparent.
struct TShadeRaster {
  int32_t Left = 0, Top = 0;
  TBitmap Bitmap;
  // False when the size is empty or beyond the bitmap caps.
  bool Allocate(int32_t ALeft, int32_t ATop, int32_t Width, int32_t Height);
  void SetPixel(int32_t X, int32_t Y, const TShadeRGB& C);  // raster coordinates, opaque
};

// Device pixel centre to shading space: (x, y) -> (x*eM11 + y*eM21 + eDx, ...).
// Colour lookups of axial and radial shadings: Lut[i] is the colour at the
// parameter s = i / (n - 1) along the axis (s = 0 the start, 1 the end);
// an empty table paints nothing. Extend[0] and Extend[1] carry the end
// colours beyond the start and the end.
void ShadeAxial(TShadeRaster& Raster, const XFORM& DeviceToShading, const double Coords[4], const bool Extend[2],
                const std::vector<TShadeRGB>& Lut);
// Two circles (x0, y0, r0, x1, y1, r1): a point takes the largest s whose
// circle passes through it with a radius of at least 0.
void ShadeRadial(TShadeRaster& Raster, const XFORM& DeviceToShading, const double Coords[6], const bool Extend[2],
                 const std::vector<TShadeRGB>& Lut);
// Colour of each point of the rectangle Domain (x0, x1, y0, y1) of
// shading space; Color returns false to leave a point unpainted.
// Evaluations are capped: a large raster is sampled on a coarser grid.
void ShadeFunction(TShadeRaster& Raster, const XFORM& DeviceToShading, const double Domain[4],
                   const std::function<bool(double X, double Y, TShadeRGB& Out)>& Color);

// Gouraud-shaded triangles with device-space corners: each vertex carries
// NValues numbers that are interpolated linearly and turned into a colour
// per pixel by Color (false leaves the pixel unpainted).
struct TShadeMesh {
  int32_t NValues = 0;
  std::vector<double> XY;       // x, y per vertex
  std::vector<double> Values;   // NValues per vertex
  std::vector<int32_t> Triangles;  // three vertex indexes each
  int32_t AddVertex(double X, double Y, const double* V);
};
using TShadeColorFn = std::function<bool(const double* Values, TShadeRGB& Out)>;
void ShadeTriangles(TShadeRaster& Raster, const TShadeMesh& Mesh, const TShadeColorFn& Color);

// A bicubic tensor-product patch in device space: P[i * 4 + j] is the
// control point of u-index i and v-index j; the corner values are those of
// (u, v) = (0, 0), (0, 1), (1, 1), (1, 0), NValues each.
struct TShadePatch {
  double X[16] = {}, Y[16] = {};
  std::vector<double> Corners;
};
// Subdivides the patches into triangles (finer for larger patches, with a
// cap on the total) and appends them to Mesh, whose NValues must be set.
void PatchesToMesh(const std::vector<TShadePatch>& Patches, TShadeMesh& Mesh);

// ---- painting on a device context ----

// A path in device pixels that limits painting (a clip): operations 'm'
// (one point), 'l' (one point), 'c' (three points), 'h' (none); Rule 1
// nonzero, 2 even-odd.
struct TShadePath {
  std::vector<char> Ops;
  std::vector<double> Points;
  uint8_t Rule = 1;
};
using TShadeClips = std::vector<TShadePath>;

// Composites the raster onto the DC, inside every path of Clips. WithPath: only inside the DC's
// recorded path, which is consumed (false when there is none); otherwise
// over the whole target. The DC's opacity, blend mode and mask apply.
bool PaintRaster(HDC DC, const TShadeRaster& Raster, bool WithPath, const TShadeClips* Clips = nullptr);
// Fills the DC's recorded path with a repeating tile. TileToDevice maps
// tile pixels to device pixels. With Stencil set, the tile's coverage is
// painted in StencilColor and its own colours are ignored.
bool FillPathWithTile(HDC DC, const TBitmap& Tile, const XFORM& TileToDevice, bool Stencil, TColor StencilColor,
                      bool WithPath, const TShadeClips* Clips = nullptr);
// Blend modes, in the order of the PDF names: 0 Normal, 1 Multiply,
// 2 Screen, 3 Overlay, 4 Darken, 5 Lighten, 6 ColorDodge, 7 ColorBurn,
// 8 HardLight, 9 SoftLight, 10 Difference, 11 Exclusion, 12 Hue,
// 13 Saturation, 14 Color, 15 Luminosity.
enum : int32_t { kBlendModeCount = 16 };
// Opacities and blend mode of the DC's later painting.
void SetDCBlend(HDC DC, double FillAlpha, double StrokeAlpha, int32_t BlendMode);
// A soft mask for the DC's later painting: Mask is a 32-bit bitmap whose
// alpha bytes are the mask, its first pixel at (Left, Top) of the DC (the
// bitmap is copied); the mask is 0 beyond it, so painting there shows
// nothing. nullptr removes it.
void SetDCSoftMask(HDC DC, const TBitmap* Mask, int32_t Left = 0, int32_t Top = 0);

}  // namespace plat
