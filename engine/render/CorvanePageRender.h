// The page rendering entry: one page of a document drawn by the renderer
// and written as a picture file (BMP, JPEG, PNG, GIF, TIFF, Group 4 TIFF)
// into a stream. The facade reaches it through the entry installed by
// InstallPageRenderEntry; TPDFPageTree::RenderToStream (declared with the
// page tree) is defined here because it needs the renderer.
#pragma once

#include <cstdint>

#include "engine/core/CorvaneGDIPlusSettings.h"
#include "platform/PlatBitmap.h"
#include "platform/PlatStreams.h"

namespace engine {

// Output format codes of a page render.
enum : int32_t {
  rfBMP = 0,
  rfJPEG = 1,
  rfWMF = 2,
  rfEMF = 3,
  rfEPS = 4,
  rfPNG = 5,
  rfGIF = 6,
  rfTIFF = 7,
  rfEMFPlus = 8,
  rfHTML = 9,
  rfG4TIFF = 10,
};

// The cairo library the second renderer loads when it is given no name.
inline constexpr char16_t kDefaultCairoLibrary[] = u"libcairo.so.2";

// True for the formats this system writes from a rendered bitmap.
bool IsBitmapRenderFormat(int32_t Format);

// Pixels per metre of a resolution in dots per inch, as BMP headers hold it.
int32_t PelsPerMeter(double Dpi);

// Writes Bitmap as a picture file of Format at the stream's position; a
// BMP gets the resolution in its header (the bitmap's resolution fields are
// set). Other formats are built in memory first, so on failure (another
// format, an encoder error) nothing is written and false is returned. A
// 32-bit bitmap without alpha (a page as drawn) is written as 24-bit
// colour: a BMP straight from its pixels, other formats once it is
// narrowed.
bool WriteRenderedBitmap(plat::TBitmap& Bitmap, int32_t Format, double Dpi, int32_t Quality,
                         const TGDIPlusSettings& Settings, plat::TStream& Stream);

// Installs the renderer's entry into the facade (TCorvane::RenderPageToStream)
// and has the allocator keep page-sized blocks for reuse. Static libraries
// drop self-registering objects, so every program that renders through the
// facade calls this once at start-up.
void InstallPageRenderEntry();

}  // namespace engine
