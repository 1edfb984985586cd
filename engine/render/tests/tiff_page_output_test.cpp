// The TIFF page output through the canvas's conversions: colours and
// resolution kept, bilevel Group 4 with the black threshold, nothing
// written when the vector graphics mode cannot start.
#include <gtest/gtest.h>

#include "engine/images/TIFFImage.h"
#include "engine/render/CorvaneGDIPlus.h"
#include "engine/render/CorvaneTIFFPageOutput.h"

namespace engine {
namespace {

TEST(TIFFPageOutput, ColourBilevelAndNoEncoder) {
  LoadGDIPlusLibrary(u"");
  plat::TBitmap page(20, 10, plat::pf24bit);
  page.Fill(plat::RGBColor(140, 140, 140));
  page.SetPixel(3, 3, plat::RGBColor(200, 10, 10));

  plat::TMemoryStream colour;
  ASSERT_TRUE(SaveBitmapAsTIFF(page, colour, 300));
  TTIFFImage back;
  colour.SetPosition(0);
  back.LoadFromStream(colour);
  // 300 dpi goes through 11811 pixels per metre.
  EXPECT_NEAR(back.IOParams.DpiX, 11811 * 0.0254, 1e-3);
  EXPECT_EQ(back.Bitmap.GetPixel(3, 3), plat::RGBColor(200, 10, 10));

  // Grey 140 is nearer white; under a threshold of 150 it turns black.
  for (const auto& [threshold, expected] : {std::pair{0, plat::clWhite}, std::pair{150, plat::clBlack}}) {
    SCOPED_TRACE(threshold);
    TGDIPlusSettings s;
    s.Option5 = threshold;
    plat::TMemoryStream g4;
    ASSERT_TRUE(SaveBitmapAsG4TIFF(page, g4, 200, s));
    g4.SetPosition(0);
    back.LoadFromStream(g4);
    EXPECT_EQ(back.IOParams.Compression, plat::TTIFFCompression::G4);
    EXPECT_EQ(back.IOParams.BitsPerSample, 1);
    EXPECT_EQ(back.Bitmap.GetPixel(10, 5), expected);
  }

  // Without a usable interface nothing is written.
  UnloadGDIPlusLibrary();
  TGDIPlusSettings missing;
  missing.LibraryName = u"/nonexistent/libnothing.so";
  plat::TMemoryStream none;
  EXPECT_FALSE(SaveBitmapAsTIFF(page, none, 300, missing));
  EXPECT_FALSE(SaveBitmapAsG4TIFF(page, none, 300, missing));
  EXPECT_EQ(none.Size(), 0);
  LoadGDIPlusLibrary(u"");
}

}  // namespace
}  // namespace engine
