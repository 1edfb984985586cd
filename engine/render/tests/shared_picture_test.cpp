// Pictures shared between the renders of documents: a picture with a soft
// mask that distinct copies of a file (other object numbers, the same
// bytes) all show is decoded until its second sighting and then found by
// its content; a different picture under the same numbers, or the same
// picture shown at another size, is decoded for itself; what is drawn from
// a shared decode is what a render of its own draws. The cache is bounded.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/CorvaneDocument.h"
#include "engine/core/CorvanePageTree.h"
#include "engine/fonts/CorvaneFontCollection.h"
#include "engine/render/CorvaneImageCache.h"
#include "engine/render/CorvaneImageDecoder.h"
#include "engine/render/CorvaneMaskCache.h"
#include "engine/render/CorvaneRenderer.h"
#include "testing/PicturePages.h"

namespace {

struct TRendered {
  std::vector<plat::TColor> Pixels;
  int32_t Decoded = 0, Shared = 0;
};

// Renders page 1 of Bytes at 36 dpi, with the shared caches when given.
TRendered Render(const std::string& Bytes, engine::TDecodedPictureCache* Pictures,
                 engine::TDecodedMaskCache* Masks) {
  engine::TPDFDocument doc;
  EXPECT_EQ(doc.LoadFromBytes(Bytes), 0);
  engine::TPDFFontCollection fonts;
  engine::TPDFRenderer r(&fonts);
  r.Resolution = 36;
  r.Structure = doc.PageTree->Structure();
  r.PageDict = doc.PageTree->GetPage(1);
  r.SharedPictures = Pictures;
  r.DecodedMasks = Masks;
  r.RenderPage();
  TRendered out;
  out.Decoded = r.PicturesDecoded;
  out.Shared = r.PicturesShared;
  EXPECT_TRUE(r.Bitmap);
  if (!r.Bitmap) return out;
  for (int y = 0; y < r.Bitmap->Height(); ++y)
    for (int x = 0; x < r.Bitmap->Width(); ++x) out.Pixels.push_back(r.Bitmap->GetPixel(x, y));
  return out;
}

TEST(SharedPictures, DistinctCopiesShareOneDecodeAndEveryOtherPictureDecodesItsOwn) {
  engine::TDecodedPictureCache pictures;
  engine::TDecodedMaskCache masks;
  struct Case {
    const char* what;
    int filler, red, size;
    int decoded, shared;
  };
  const std::vector<Case> cases = {
      {"the first copy: decoded, its key noted", 0, 1, 80, 1, 0},
      {"a second copy under other numbers: decoded again and kept", 3, 1, 80, 1, 0},
      {"a third copy: found", 7, 1, 80, 0, 1},
      {"another picture under the first copy's numbers", 0, 0, 80, 1, 0},
      {"the first picture shown larger", 0, 1, 90, 1, 0},
      {"a fourth copy: still found", 11, 1, 80, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string pdf = picturepages::PicturePage(c.filler, c.red, c.size);
    const TRendered shared = Render(pdf, &pictures, &masks);
    EXPECT_EQ(shared.Decoded, c.decoded);
    EXPECT_EQ(shared.Shared, c.shared);
    // What a render of its own draws, pixel for pixel.
    const TRendered alone = Render(pdf, nullptr, nullptr);
    EXPECT_EQ(alone.Decoded, 1);
    EXPECT_EQ(shared.Pixels, alone.Pixels);
  }
  EXPECT_EQ(pictures.Count(), 1u);
}

TEST(SharedPictures, TheCacheIsBoundedInBytesAndInKeysRemembered) {
  engine::TDecodedPictureCache cache(1000);
  auto decoder = [] { return std::make_shared<engine::TPDFImageDecoder>(); };
  auto offerTwice = [&](const std::string& Key, size_t Bytes) {
    cache.Offer(Key, decoder(), "", Bytes);
    cache.Offer(Key, decoder(), "", Bytes);
  };
  // Kept from its second offer only.
  cache.Offer("a", decoder(), "", 100);
  EXPECT_EQ(cache.Find("a"), nullptr);
  cache.Offer("a", decoder(), "log line", 100);
  ASSERT_NE(cache.Find("a"), nullptr);
  EXPECT_EQ(cache.Find("a")->Log, "log line");
  // A picture of more than a quarter of the budget is never kept.
  offerTwice("big", 251);
  EXPECT_EQ(cache.Find("big"), nullptr);
  // The least recently used leave first when the bytes run out.
  offerTwice("b", 240);
  offerTwice("c", 240);
  ASSERT_NE(cache.Find("a"), nullptr);  // a is now the most recent
  offerTwice("d", 240);
  offerTwice("e", 240);
  EXPECT_LE(cache.Bytes(), 1000u);
  EXPECT_NE(cache.Find("a"), nullptr);
  EXPECT_EQ(cache.Find("b"), nullptr);
  // Keys met once are remembered up to a bound: the oldest are forgotten,
  // and their next offer counts as a first again.
  cache.Offer("once", decoder(), "", 10);
  for (size_t i = 0; i < engine::TDecodedPictureCache::kMaxSeenKeys; ++i)
    cache.Offer("other " + std::to_string(i), decoder(), "", 10);
  cache.Offer("once", decoder(), "", 10);
  EXPECT_EQ(cache.Find("once"), nullptr);
}

}  // namespace
