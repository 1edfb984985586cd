// Pictures shared between the documents of one facade: one-page documents
// split off a long file, or distinct copies of a file, that show the same
// picture decode it twice at most (its key is noted, then it is kept) and
// draw what a facade of their own draws. Each facade keeps its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/facade/Corvane.h"
#include "engine/render/CorvanePageRender.h"
#include "engine/render/CorvaneRenderer.h"
#include "platform/PlatBitmap.h"
#include "platform/PlatStreams.h"
#include "testing/PicturePages.h"

namespace {

// Loads Bytes into Facade, renders page 1 at Dpi (as a BMP file with Bmp)
// and removes it again; the picture's pixels.
std::vector<plat::TColor> Render(engine::TCorvane& Facade, const std::string& Bytes, int32_t Dpi = 36,
                                 bool Bmp = false) {
  plat::TMemoryStream source;
  source.SetBytes(Bytes);
  EXPECT_EQ(Facade.LoadFromStream(source, u""), 1);
  const int32_t doc = Facade.SelectedDocument();
  plat::TBitmap bmp;
  if (Bmp) {
    plat::TMemoryStream out;
    EXPECT_EQ(Facade.RenderPageToStream(Dpi, 1, engine::rfBMP, out), 1);
    out.SetPosition(0);
    bmp.LoadFromStream(out);
  } else {
    EXPECT_EQ(Facade.RenderPageToBitmap(Dpi, 1, bmp), 1);
  }
  Facade.RemoveDocument(doc);
  std::vector<plat::TColor> px;
  for (int y = 0; y < bmp.Height(); ++y)
    for (int x = 0; x < bmp.Width(); ++x) px.push_back(bmp.GetPixel(x, y));
  return px;
}

TEST(PictureSharing, DistinctCopiesInOneFacadeDecodeTheirPictureTwiceAtMost) {
  engine::InstallPageRenderEntry();
  for (const bool cairo : {false, true}) {
    SCOPED_TRACE(cairo ? "cairo canvas" : "default canvas");
    engine::TCorvane worker;
    if (cairo) worker.SelectRenderer(2);
    const uint64_t before = engine::ImageXObjectsDecoded();
    std::vector<plat::TColor> first;
    for (int copy = 0; copy < 5; ++copy) {
      // Each page also written as a BMP file, the road of the page
      // editor's picture: the same pixels.
      for (const bool bmp : {false, true}) {
        const std::vector<plat::TColor> px = Render(worker, picturepages::PicturePage(3 * copy, 1, 80), 36, bmp);
        if (first.empty()) first = px;
        EXPECT_EQ(px, first) << "copy " << copy;
      }
    }
    EXPECT_EQ(engine::ImageXObjectsDecoded() - before, 2u);
    // Another facade decodes for itself and draws the same.
    engine::TCorvane fresh;
    if (cairo) fresh.SelectRenderer(2);
    const uint64_t again = engine::ImageXObjectsDecoded();
    EXPECT_EQ(Render(fresh, picturepages::PicturePage(1, 1, 80)), first);
    EXPECT_EQ(engine::ImageXObjectsDecoded() - again, 1u);
  }
}

}  // namespace
