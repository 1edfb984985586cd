// Metafile pictures drawn as bitmaps: the picture is converted into a Form on
// a scratch page of its pixel size, and that page is rendered at one pixel
// per point.
#include "engine/render/CorvanePageRender.h"

#include <exception>
#include <string>

#include "engine/core/CorvaneDocument.h"
#include "engine/core/CorvaneObjects.h"
#include "engine/core/CorvanePageTree.h"
#include "engine/fonts/CorvaneFontCollection.h"
#include "engine/render/CorvaneRenderer.h"
#include "engine/writer/CorvaneImage.h"
#include "engine/writer/CorvanePainter.h"
#include "platform/PlatBitmap.h"
#include "platform/PlatStreams.h"

namespace engine {

namespace {

// Returns false for a picture that can't be loaded, a page that yields no bitmap or an empty
// result. Until the final copy, out keeps what the caller had in it.
bool RasterizeMetafile(const std::string& picture, int32_t width, int32_t height,
                       const TGDIPlusSettings& settings, plat::TBitmap& out) {
  try {
    TPDFDocument doc;
    doc.NewDocumentSkeleton();
    TPDFPageTree& tree = *doc.PageTree;
    tree.SelectPage(1);
    TPDFDictionary* page = tree.CurrentPage();
    if (!page) return false;
    TPDFStructure& s = *doc.Structure;
    // Both boxes get the same rectangle, so the rendered area is the same whichever one is used.
    page->SetValue("MediaBox", s.NewRealArray({0, 0, double(width), double(height)}));
    page->SetValue("CropBox", s.NewRealArray({0, 0, double(width), double(height)}));
    TPDFImage form(&s, "CorvaneIm0");
    form.Compress = 1;
    plat::TMemoryStream stream;
    stream.SetBytes(picture);
    if (!form.LoadFromStream(stream, 0)) return false;
    tree.AddImageResources(&form);
    tree.Painter().DrawImage(&form, 0, height, width, height);
    // Declared after doc and before renderer, so the renderer, which holds pointers into both, is
    // destroyed first.
    TPDFFontCollection fonts;
    fonts.ProduceGlyphs = true;
    TPDFRenderer renderer(&fonts);
    renderer.GDIPlusSettings = settings;
    // At 72 dots per inch a point is one pixel: a 300 by 200 picture has a 300 by 200 point page
    // and renders at that size.
    renderer.Resolution = 72;
    renderer.PageBoxIndex = 1;
    renderer.OutputKind = okBitmap;
    renderer.Structure = &s;
    renderer.PageDict = page;
    renderer.RenderPage();
    if (!renderer.Bitmap) return false;
    // Copied because the renderer is local and ends with this call.
    out.Assign(*renderer.Bitmap);
    out.SetPixelFormat(plat::pf24bit);
    return !out.GetEmpty();
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

void InstallMetafileRasterizer() { SetMetafileRasterizer(&RasterizeMetafile); }

}  // namespace engine
