// The seam between the facade and the page renderer: the request one page
// render gets and the entry the renderer installs. It lives below both, so
// the renderer needs nothing of the facade and the facade nothing of the
// renderer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/CorvaneGDIPlusSettings.h"
#include "engine/core/CorvaneOCG.h"

namespace plat {
class TStream;
class TBitmap;
}

namespace engine {

class TPDFDocument;

// Everything one page render needs. The renderer writes the picture into
// Stream and its log text into Log.
struct TPageRenderRequest {
  TPDFDocument* Document = nullptr;
  int32_t Page = 1;    // 1-based, already within the document's pages
  int32_t Format = 0;  // 0 BMP, 1 JPEG, 2 WMF, 3 EMF, 4 EPS, 5 PNG, 6 GIF, 7 TIFF, 8 EMF+, 9 canvas script, 10 G4 TIFF
  TVRXOCGStateList OCGStates;
  int32_t Box = 2;  // 1 MediaBox, 2 CropBox, 3 BleedBox, 4 TrimBox, 5 ArtBox
  std::string* Log = nullptr;
  plat::TStream* Stream = nullptr;
  // When set, a bitmap render (format 0) hands its picture over here instead
  // of writing it into Stream.
  plat::TBitmap* Bitmap = nullptr;
  // With Bitmap, when both are positive: the page box drawn stretched over
  // exactly this many pixels (Resolution is then not used), the picture
  // left at 32 bits (byte 3 unused).
  int32_t FitWidth = 0;
  int32_t FitHeight = 0;
  // Renderer 1 reads the options, renderer 2 the library parameter.
  bool Renderer2 = false;
  const TGDIPlusSettings* GDIPlusSettings = nullptr;
  const std::u16string* Renderer2Library = nullptr;
  int32_t Quality = 75;     // lossy formats
  double Resolution = 300;  // dots per inch, the render scale applied
  // What the renders of the requesting facade's documents share (parsed
  // font programs, glyph masks): made by the renderer on first use and kept
  // in the facade's slot. Null: the render shares nothing beyond its
  // document.
  std::shared_ptr<void>* Shared = nullptr;
  // When set, receives how many pictures of the page could not be drawn at
  // all (refused for their size or for memory). The page is then written
  // with everything else it holds, and the entry returns 0.
  int32_t* PicturesRefused = nullptr;
  // When set, nothing is drawn or written: the fonts these pages select
  // (through their resources and those of their forms) are loaded for the
  // document's later renders, their programs into what the facade's
  // renders share. Page and Stream are then not read.
  const std::vector<int32_t>* FontsOfPages = nullptr;
};

// The page renderer's entry: 1 when the page was rendered whole, else 0. The
// renderer installs it; until then every render fails and writes nothing.
using TPageRenderEntry = int32_t (*)(const TPageRenderRequest& request);
void SetPageRenderEntry(TPageRenderEntry entry);
TPageRenderEntry PageRenderEntry();

}  // namespace engine
