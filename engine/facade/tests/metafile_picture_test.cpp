// Metafile pictures added as bitmaps (image option -1): drawn by the
// renderer into a picture of the metafile's pixel size.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/CorvaneDocument.h"
#include "engine/core/CorvaneObjects.h"
#include "engine/core/CorvaneRenderEntry.h"
#include "engine/render/CorvanePageRender.h"
#include "engine/writer/CorvaneImage.h"
#include "platform/PlatStreams.h"
#include "testing/TestSupport.h"

namespace engine {
namespace {

TEST(MetafileRaster, OptionMinusOneDrawsTheMetafileAsSamples) {
  const std::string emf =
      testsupport::ReadFile(std::string(CORVANE_SOURCE_DIR) + "/engine/writer/tests/data/metafiles/shapes.emf");
  ASSERT_FALSE(emf.empty());
  auto load = [&](TPDFDocument& doc) {
    auto image = std::make_unique<TPDFImage>(doc.Structure.get(), "Im1");
    plat::TMemoryStream s;
    s.SetBytes(emf);
    const bool ok = image->LoadFromStream(s, -1);
    return std::make_pair(ok, std::move(image));
  };
  {
    SetPageRenderEntry(nullptr);
    TPDFDocument doc;
    doc.NewDocumentSkeleton();
    auto [ok, image] = load(doc);
    EXPECT_FALSE(ok);
    EXPECT_NE(image->LoadError.find("renderer"), std::string::npos);
  }
  InstallPageRenderEntry();
  TPDFDocument doc;
  doc.NewDocumentSkeleton();
  auto [ok, image] = load(doc);
  ASSERT_TRUE(ok) << image->LoadError;
  EXPECT_EQ(image->Kind, TPDFImage::KindBitmap);
  // The fixture's frame is 200 x 150 pixels of the 96-dpi screen.
  ASSERT_EQ(image->Width, 200);
  ASSERT_EQ(image->Height, 150);
  auto* stream = dynamic_cast<TPDFStream*>(doc.ObjectByNumber(image->Reference->ObjectNumber));
  ASSERT_NE(stream, nullptr);
  const std::string rgb = stream->DecodedData();
  ASSERT_EQ(rgb.size(), 200u * 150 * 3);
  auto pixel = [&](int x, int y) {
    const size_t at = (static_cast<size_t>(y) * 200 + x) * 3;
    return std::string(rgb, at, 3);
  };
  EXPECT_EQ(pixel(50, 35), std::string("\xFF\x00\x00", 3));   // red rectangle
  EXPECT_EQ(pixel(150, 40), std::string("\x00\xFF\x00", 3));  // green ellipse
  EXPECT_EQ(pixel(5, 5), std::string("\xFF\xFF\xFF", 3));     // white ground
}

}  // namespace
}  // namespace engine
