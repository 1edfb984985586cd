// Picture processing: grey levels, bicubic resampling, cropping, canvas
// resizing, the dominant colour, luminance transparency and PNG output.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "platform/PlatGdiPlusCodecs.h"
#include "platform/PlatImageProc.h"
#include "platform/PlatText.h"

using namespace plat;
namespace ip = plat::imageproc;

namespace {

TEST(ImageProc, GreyUsesLuminance) {
  // Pure red and pure blue show the weights apart: 76 of 255 is about 30 percent and 29 is about
  // 11 percent, where a plain average would give 85 for both.
  TBitmap b(2, 1, pf24bit);
  b.SetPixel(0, 0, RGBColor(255, 0, 0));
  b.SetPixel(1, 0, RGBColor(0, 0, 255));
  ip::ConvertToGray(b);
  EXPECT_EQ(b.GetPixel(0, 0), RGBColor(76, 76, 76));
  EXPECT_EQ(b.GetPixel(1, 0), RGBColor(29, 29, 29));
}

TEST(ImageProc, ResampleKeepsFlatAreasAndEdges) {
  TBitmap b(100, 60, pf24bit);
  b.Fill(RGBColor(10, 200, 30));
  for (int32_t y = 0; y < 60; ++y)
    for (int32_t x = 50; x < 100; ++x) b.SetPixel(x, y, RGBColor(250, 250, 250));
  // One size shrinks by five and one enlarges by three. The last has a zero and a negative side,
  // which must each be raised to 1 and not fail.
  for (auto [w, h] : {std::pair{20, 12}, std::pair{300, 180}, std::pair{0, -4}}) {
    SCOPED_TRACE(w);
    TBitmap out;
    ip::ResampleBicubic(b, w, h, out);
    EXPECT_EQ(out.Width(), std::max(w, 1));
    EXPECT_EQ(out.Height(), std::max(h, 1));
    // The 1 x 1 result has no flat halves left to sample, and x = 1 would lie outside it.
    if (w < 10) continue;
    // The samples sit one pixel in from each side, far from the colour change in the middle, so
    // the filter must return the flat colours exactly, without ringing.
    EXPECT_EQ(out.GetPixel(1, out.Height() / 2), RGBColor(10, 200, 30));
    EXPECT_EQ(out.GetPixel(out.Width() - 2, out.Height() / 2), RGBColor(250, 250, 250));
  }
}

TEST(ImageProc, CropIncludesBothCornersAndClips) {
  TBitmap b(10, 10, pf24bit);
  b.SetPixel(2, 3, clBlack);
  // The corners are inclusive: columns 2 to 5 make 4 and rows 3 to 7 make 5.
  ip::Crop(b, 2, 3, 5, 7);
  EXPECT_EQ(b.Width(), 4);
  EXPECT_EQ(b.Height(), 5);
  EXPECT_EQ(b.GetPixel(0, 0), clBlack);
  // This works on the 4 x 5 result of the first crop; a rectangle larger than the picture is cut
  // to it and changes nothing.
  ip::Crop(b, -5, -5, 100, 100);
  EXPECT_EQ(b.Width(), 4);
  ip::Crop(b, 20, 20, 30, 30);
  EXPECT_TRUE(b.Empty());
}

TEST(ImageProc, CanvasResizeCentresTheContent) {
  TBitmap b(2, 2, pf24bit);
  b.Fill(clBlack);
  // The margins are (6 - 2) / 2 = 2 columns and (4 - 2) / 2 = 1 row, so the black square lands on
  // columns 2 to 3 and rows 1 to 2.
  ip::CanvasResize(b, 6, 4, RGBColor(1, 2, 3));
  EXPECT_EQ(b.Width(), 6);
  EXPECT_EQ(b.GetPixel(0, 0), RGBColor(1, 2, 3));
  EXPECT_EQ(b.GetPixel(2, 1), clBlack);
  EXPECT_EQ(b.GetPixel(3, 2), clBlack);
  EXPECT_EQ(b.GetPixel(4, 1), RGBColor(1, 2, 3));
  ip::CanvasResize(b, 2, 2, clWhite);  // shrinking keeps the middle
  EXPECT_EQ(b.GetPixel(0, 0), clBlack);
}

TEST(ImageProc, DominantColourAndItsLimitedVariant) {
  TBitmap b(10, 10, pf24bit);
  b.Fill(RGBColor(240, 238, 230));
  // This leaves 70 background pixels, 20 dark blue ones in two near shades and 10 grey ones.
  for (int32_t x = 0; x < 10; ++x) {
    b.SetPixel(x, 0, RGBColor(20, 30, 100));
    b.SetPixel(x, 1, RGBColor(22, 30, 100));  // same 5-bit bucket: the mean comes back
    b.SetPixel(x, 2, RGBColor(100, 100, 100));
  }
  EXPECT_EQ(ip::DominantColor(b), RGBColor(240, 238, 230));
  // The limit rules out the background. Blue then beats grey by 20 to 10, and its red is the mean
  // of 20 and 22.
  EXPECT_EQ(ip::DominantColor(b, RGBColor(180, 180, 180)), RGBColor(21, 30, 100));
  // Nothing at or below the limit: the limit itself.
  EXPECT_EQ(ip::DominantColor(b, RGBColor(5, 5, 5)), RGBColor(5, 5, 5));
}

TEST(ImageProc, TransparencyByLuminance) {
  TBitmap b(3, 1, pf24bit);
  b.SetPixel(0, 0, RGBColor(200, 200, 200));  // at the light limit: clear
  b.SetPixel(1, 0, RGBColor(150, 150, 150));  // between: partly clear
  b.SetPixel(2, 0, RGBColor(20, 20, 20));     // darker than the ink: opaque
  TBitmap out;
  ip::SetTransparentColors(b, 200, 50, out);
  EXPECT_EQ(out.PixelFormat(), pf32bit);
  // Pixels take four bytes with alpha last, so offsets 3, 7 and 11 are the alphas of the three
  // pixels.
  EXPECT_EQ(out.ScanLine(0)[3], 0);
  EXPECT_EQ(out.ScanLine(0)[7], 255 - (150 - 50));
  EXPECT_EQ(out.ScanLine(0)[11], 255);
  // The weights here are 30, 60 and 10 percent. ConvertToGray's differ: 10 percent of blue 255
  // would give 25, not the 29 expected above.
  EXPECT_EQ(ip::Luminance(RGBColor(100, 200, 50)), (3000 + 12000 + 500) / 100);
}

TEST(ImageProc, PNGWithAlphaRoundTrips) {
  const auto path = std::filesystem::temp_directory_path() / ("image_proc_" + std::to_string(::getpid()) + ".png");
  TBitmap b(4, 2, pf24bit);
  b.Fill(RGBColor(9, 8, 7));
  TBitmap rgba;
  ip::SetTransparentColors(b, 255, 0, rgba);
  // One alpha unlike its neighbours shows that the file carries alpha per pixel.
  rgba.ScanLine(0)[3] = 17;
  ip::SavePNG(rgba, Utf8ToUtf16(path.string()), true);
  std::string bytes(std::filesystem::file_size(path), '\0');
  FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fread(bytes.data(), 1, bytes.size(), f), bytes.size());
  std::fclose(f);
  std::filesystem::remove(path);
  gdipcodec::TDecoded png;
  ASSERT_TRUE(gdipcodec::Decode(bytes, gdipcodec::TFormat::PNG, 0, false, png));
  EXPECT_TRUE(png.HasAlpha);
  EXPECT_EQ(png.Bitmap.Width(), 4);
  EXPECT_EQ(png.Bitmap.ScanLine(0)[3], 17);
  EXPECT_EQ(png.Bitmap.GetPixel(1, 1), RGBColor(9, 8, 7));
  EXPECT_THROW(ip::LoadPictureFile(u"/nonexistent/x.png", b), Exception);
}

// Clear pixels (which hold black here, as many signature scans do) come out
// white, half-clear ones halfway to white, opaque ones as they are.
TEST(ImageProc, DecodedPictureWithAlphaLiesOnWhite) {
  // The process id keeps parallel runs apart, and the added "w" keeps this file apart from the one
  // in the test above.
  const auto path = std::filesystem::temp_directory_path() / ("image_proc_w_" + std::to_string(::getpid()) + ".png");
  TBitmap rgba(3, 1, pf32bit);
  // Marks the fourth byte as real alpha before the picture is saved.
  rgba.AlphaFormat = afDefined;
  const uint8_t alpha[3] = {0, 128, 255};
  for (int x = 0; x < 3; ++x) {
    uint8_t* p = rgba.ScanLine(0) + 4 * x;
    p[0] = p[1] = p[2] = 0;
    p[3] = alpha[x];
  }
  ip::SavePNG(rgba, Utf8ToUtf16(path.string()), true);
  TBitmap out;
  ip::LoadPictureFile(Utf8ToUtf16(path.string()), out);
  std::filesystem::remove(path);
  ASSERT_EQ(out.Width(), 3);
  EXPECT_EQ(out.GetPixel(0, 0), RGBColor(255, 255, 255));
  // Black at alpha 128 over white gives 255 - 128 = 127; the tolerance of 1 allows for rounding in
  // the blend.
  EXPECT_NEAR(GetRValue(out.GetPixel(1, 0)), 127, 1);
  EXPECT_EQ(out.GetPixel(2, 0), RGBColor(0, 0, 0));
}

}  // namespace
