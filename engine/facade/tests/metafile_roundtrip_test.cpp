// A page rendered as an enhanced or placeable Windows metafile and added
// back to a new document as a metafile picture: the page drawn from the
// converted Form shows the source page's shapes in their places and colours.
#include "testing/TestSupport.h"
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/facade/Corvane.h"
#include "engine/render/CorvanePageRender.h"
#include "engine/writer/CorvaneImage.h"
#include "platform/PlatBitmap.h"
#include "platform/PlatStreams.h"

namespace fs = std::filesystem;

namespace {

// A 200 x 300 point page: a red square, a blue triangle, a green frame with
// an even-odd hole.
std::string PagePDF() {
  const std::string content =
      "1 0 0 rg 20 180 80 100 re f\n"
      "0 0 1 rg 120 20 m 190 20 l 190 120 l h f\n"
      "0 1 0 rg 110 150 80 120 re 130 180 40 60 re f*\n";
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] /Contents 4 0 R >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream",
  };
  return testsupport::AssemblePDF(objects);
}

TEST(MetafileRoundTrip, RenderedMetafilesComeBackAsTheSamePage) {
  engine::InstallPageRenderEntry();
  for (int32_t format : {3, 2}) {  // EMF, placeable WMF
    SCOPED_TRACE(format);
    engine::TCorvane source;
    plat::TMemoryStream pdf;
    pdf.SetBytes(PagePDF());
    ASSERT_NE(source.LoadFromStream(pdf, u""), 0);
    plat::TMemoryStream picture;
    ASSERT_EQ(source.RenderPageToStream(72, 1, format, picture), 1) << source.RenderLog();
    const fs::path file = fs::temp_directory_path() /
                          ("metafile_roundtrip_" + std::to_string(::getpid()) + (format == 3 ? ".emf" : ".wmf"));
    std::ofstream(file, std::ios::binary) << picture.Bytes();

    engine::TCorvane target;
    ASSERT_NE(target.NewDocument(), 0);
    ASSERT_NE(target.SelectPage(1), 0);
    target.SetUnits(engine::kUnitPoints);
    const int32_t handle = target.AddImageFromFile(file.u16string(), 0);
    fs::remove(file);
    engine::TPDFImage* image = target.ImageFromHandle(handle);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->Kind, engine::TPDFImage::KindMetafile);
    EXPECT_NEAR(image->Width, 200, 2);
    EXPECT_NEAR(image->Height, 300, 2);
    // Drawn over the upper-left 200 x 300 points of the new page.
    const double top = target.PageHeight();
    ASSERT_EQ(target.DrawSelectedImage(0, top, 200, 300), 1);

    plat::TMemoryStream bmp;
    ASSERT_EQ(target.RenderPageToStream(72, 1, 0, bmp), 1) << target.RenderLog();
    bmp.SetPosition(0);
    plat::TBitmap page;
    page.LoadFromStream(bmp);
    page.SetPixelFormat(plat::pf24bit);
    // (x, y) in points from the source page's upper-left corner.
    auto colour = [&](int x, int y) {
      const uint8_t* p = page.ScanLine(y) + 3 * x;
      return std::to_string(p[2]) + " " + std::to_string(p[1]) + " " + std::to_string(p[0]);
    };
    EXPECT_EQ(colour(60, 70), "255 0 0");      // red square
    EXPECT_EQ(colour(175, 260), "0 0 255");    // blue triangle
    EXPECT_EQ(colour(120, 100), "0 255 0");    // green frame
    EXPECT_EQ(colour(150, 90), "255 255 255");  // its hole
    EXPECT_EQ(colour(130, 260), "255 255 255");  // beside the triangle
  }
}

}  // namespace
