// Page 1 of a PDF rendered at 72 dpi on one of the renderer's canvases, for
// tests that compare the canvases with each other and with a reference.
#pragma once

#include <memory>
#include <string>

#include "engine/core/CorvaneDocument.h"
#include "engine/core/CorvanePageTree.h"
#include "engine/fonts/CorvaneFontCollection.h"
#include "engine/render/CorvanePageRender.h"
#include "engine/render/CorvaneRenderer.h"

namespace rendertest {

enum TCanvasKind { ckDeviceContext, ckVectorGraphics, ckCairo };

// Null when the PDF does not load; Refused counts the pictures the render
// refused, Log (when given) takes the render's log.
inline std::unique_ptr<plat::TBitmap> RenderPageOne(const std::string& PDF, TCanvasKind Kind, int32_t& Refused,
                                                    std::string* Log = nullptr) {
  engine::TPDFDocument doc;
  if (doc.LoadFromBytes(PDF) != 0) return nullptr;
  engine::TPDFFontCollection fonts;
  fonts.ProduceGlyphs = true;
  engine::TPDFRenderer r(&fonts);
  r.Resolution = 72;
  r.Structure = doc.PageTree->Structure();
  r.PageDict = doc.PageTree->GetPage(1);
  if (Kind == ckCairo) {
    r.OutputKind = engine::okCairoBitmap;
    r.SetCairoOutput(engine::kDefaultCairoLibrary, nullptr, true, 0, 0);
  } else {
    r.GDIPlusSettings.Option0 = Kind == ckVectorGraphics ? 1 : 0;
  }
  r.RenderPage();
  if (Log) *Log = r.RenderLog;
  Refused = r.PicturesRefused;
  return std::move(r.Bitmap);
}

}  // namespace rendertest
