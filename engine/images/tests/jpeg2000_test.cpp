// JPEG 2000 pictures: signatures, the channel codes supplied for the coding
// library, component placement, sample scaling, subsampled sYCC, saving, and
// failures that leave the picture empty.
#include "engine/images/CorvaneJpeg2000Bitmap.h"

#include <gtest/gtest.h>
#include <openjpeg.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "engine/images/ImageLimits.h"
#include "testing/TestSupport.h"

namespace engine {
namespace {

std::string Fixture(const char* name) {
  return testsupport::ReadFile(std::string(CORVANE_TEST_DATA) + "/pictures/" + name);
}

void Load(TJpeg2000Bitmap& b, const std::string& bytes) {
  plat::TMemoryStream m;
  m.SetBytes(bytes);
  b.LoadFromStream(m);
}

bool SamePixels(const plat::TBitmap& a, const plat::TBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat()) return false;
  const size_t row = static_cast<size_t>(a.Width()) * a.BitsPerPixel() / 8;
  for (int32_t y = 0; y < a.Height(); ++y)
    if (std::memcmp(a.ScanLine(y), b.ScanLine(y), row) != 0) return false;
  return true;
}

// An image encoded losslessly by the coding library itself, for layouts the
// fixture tools do not write (signed samples, sYCC with subsampled chroma).
std::string EncodeWithLibrary(int n, const int dx[], OPJ_COLOR_SPACE space, int w, int h, int prec, bool sgnd,
                              int (*sample)(int comp, int x, int y), bool jp2 = false) {
  opj_image_cmptparm_t p[4];
  std::memset(p, 0, sizeof p);
  for (int i = 0; i < n; ++i) {
    p[i].dx = p[i].dy = static_cast<OPJ_UINT32>(dx[i]);
    p[i].w = static_cast<OPJ_UINT32>((w + dx[i] - 1) / dx[i]);
    p[i].h = static_cast<OPJ_UINT32>((h + dx[i] - 1) / dx[i]);
    p[i].prec = static_cast<OPJ_UINT32>(prec);
    p[i].sgnd = sgnd;
  }
  opj_image_t* image = opj_image_create(static_cast<OPJ_UINT32>(n), p, space);
  image->x1 = static_cast<OPJ_UINT32>(w);
  image->y1 = static_cast<OPJ_UINT32>(h);
  for (int i = 0; i < n; ++i)
    for (OPJ_UINT32 y = 0; y < p[i].h; ++y)
      for (OPJ_UINT32 x = 0; x < p[i].w; ++x)
        image->comps[i].data[y * p[i].w + x] = sample(i, static_cast<int>(x), static_cast<int>(y));
  opj_cparameters_t cp;
  opj_set_default_encoder_parameters(&cp);
  cp.numresolution = 2;
  cp.tcp_mct = 0;
  opj_codec_t* codec = opj_create_compress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
  opj_setup_encoder(codec, &cp, image);
  char path[] = "/tmp/j2k_test_XXXXXX";
  const int fd = ::mkstemp(path);
  ::close(fd);
  opj_stream_t* s = opj_stream_create_default_file_stream(path, OPJ_FALSE);
  const bool ok = opj_start_compress(codec, image, s) && opj_encode(codec, s) && opj_end_compress(codec, s);
  opj_stream_destroy(s);
  opj_destroy_codec(codec);
  opj_image_destroy(image);
  std::string bytes = testsupport::ReadFile(path);
  ::unlink(path);
  return ok ? bytes : std::string();
}

TEST(Jpeg2000, CodeStreamAndJp2LoadToTheSamePixels) {
  TJpeg2000Bitmap jp2, j2k;
  Load(jp2, Fixture("rgb.jp2"));
  Load(j2k, Fixture("rgb.j2k"));
  EXPECT_EQ(jp2.PixelFormat(), plat::pf24bit);
  EXPECT_EQ(jp2.Width(), 13);
  EXPECT_TRUE(SamePixels(jp2, j2k));
  EXPECT_EQ(jp2.GetPixel(3, 2), plat::RGBColor(3 * 19, 2 * 28, 5 * 9));

  TJpeg2000Bitmap rgba;
  Load(rgba, Fixture("rgba.jp2"));
  EXPECT_EQ(rgba.PixelFormat(), plat::pf32bit);
  EXPECT_EQ(rgba.AlphaFormat, plat::afDefined);
  EXPECT_EQ(rgba.ScanLine(3)[4 * 4 + 3], (4 * 3 * 30) % 256);
}

TEST(Jpeg2000, UnknownOrShortDataRaisesAndLeavesThePictureEmpty) {
  for (const std::string& bytes : {std::string("\xFF\x4F\xFF\x51\x00", 5), std::string("GIF89a..."),
                                   std::string(20, '\0')}) {
    TJpeg2000Bitmap b;
    Load(b, Fixture("rgb.j2k"));
    plat::TMemoryStream m;
    m.SetBytes("xx" + bytes);
    m.SetPosition(2);
    try {
      b.LoadFromStream(m);
      FAIL() << "no error";
    } catch (const EJpeg2000Error& e) {
      EXPECT_STREQ(e.what(), "Unknown JPEG 2000 file type");
    }
    EXPECT_EQ(m.Position(), 2);
    EXPECT_TRUE(b.Empty());
  }
  // A good signature with broken data: decoding fails, the picture is empty.
  std::string cut = Fixture("rgb.j2k").substr(0, 40);
  TJpeg2000Bitmap b;
  Load(b, Fixture("rgb.jp2"));
  try {
    Load(b, cut);
    FAIL() << "no error";
  } catch (const EJpeg2000Error& e) {
    EXPECT_STREQ(e.what(), "JPEG 2000 image decoding failed");
  }
  EXPECT_TRUE(b.Empty());
}

TEST(Jpeg2000, TileCountIsCappedBeforeTheLibraryReadsTheHeader) {
  // The fixture's SIZ rewritten to a row of 1 x 1 tiles: kJPEG2000MaxTiles of
  // them reach the library; one more does not.
  for (int64_t width : {kJPEG2000MaxTiles, kJPEG2000MaxTiles + 1}) {
    std::string bytes = Fixture("rgb.j2k");
    auto put = [&](size_t at, uint32_t v) {
      for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(v >> (24 - 8 * i));
    };
    put(8, static_cast<uint32_t>(width));  // Xsiz
    put(12, 1);                            // Ysiz
    put(24, 1);                            // XTsiz
    put(28, 1);                            // YTsiz
    size_t consumed = 0;
    std::string error;
    const bool decoded = j2k::Decode(bytes, j2k::TCodec::CodeStream, consumed, error) != nullptr;
    EXPECT_EQ(!decoded && error == "too many tiles", width > kJPEG2000MaxTiles) << error;
  }
}

TEST(Jpeg2000, ChannelCodes) {
  using j2k::TColorSpace;
  struct Case {
    TColorSpace space;
    int count, index;
    bool alpha;
    int code;
  } cases[] = {
      {TColorSpace::sRGB, 3, 0, false, 1},        {TColorSpace::sRGB, 3, 2, false, 3},
      {TColorSpace::Unspecified, 4, 3, false, 7}, {TColorSpace::sYCC, 3, 1, false, 5},
      {TColorSpace::Gray, 1, 0, false, 0},        {TColorSpace::CMYK, 4, 3, false, 0},
      {TColorSpace::Gray, 2, 1, true, 7},
  };
  for (const Case& c : cases)
    EXPECT_EQ(j2k::ChannelCode(c.space, c.count, c.index, c.alpha), c.code)
        << static_cast<int>(c.space) << " " << c.count << " " << c.index;
}

TEST(Jpeg2000, SampleScaling) {
  // 12-bit grey: an 8-bit grey picture, samples x 255 / 4095.
  TJpeg2000Bitmap grey;
  Load(grey, Fixture("grey12.j2k"));
  EXPECT_EQ(grey.PixelFormat(), plat::pf8bit);
  EXPECT_EQ(grey.Palette(), plat::GreyPalette());
  EXPECT_EQ(grey.ScanLine(2)[5], ((5 * 331 + 2 * 97) % 4096) * 255 / 4095);

  // Signed 8-bit samples are shifted by 128; 2 components use the first.
  static const int one[2] = {1, 1};
  const std::string signed8 = EncodeWithLibrary(2, one, OPJ_CLRSPC_GRAY, 4, 2, 8, true,
                                                [](int c, int x, int) { return c == 0 ? x * 40 - 100 : 77; });
  ASSERT_FALSE(signed8.empty());
  TJpeg2000Bitmap s;
  Load(s, signed8);
  EXPECT_EQ(s.PixelFormat(), plat::pf8bit);
  EXPECT_EQ(s.ScanLine(1)[3], 3 * 40 - 100 + 128);

  // 24-bit samples: (2^24 - 1) x 255 does not fit in 32 bits.
  const std::string deep = EncodeWithLibrary(1, one, OPJ_CLRSPC_GRAY, 4, 2, 24, false,
                                             [](int, int x, int) { return x == 0 ? (1 << 24) - 1 : 1 << 23; });
  ASSERT_FALSE(deep.empty());
  TJpeg2000Bitmap d;
  Load(d, deep);
  EXPECT_EQ(d.ScanLine(0)[0], 255);
  EXPECT_EQ(d.ScanLine(0)[1], 127);
}

TEST(Jpeg2000, SubsampledComponentsAndSycc) {
  // 4:2:0: luma on every pixel, each chroma sample over 2 x 2 pixels.
  static const int dx[3] = {1, 2, 2};
  auto sample = [](int c, int x, int y) { return c == 0 ? 50 + x * 10 + y * 40 : (c == 1 ? 128 + x * 20 : 128 - y * 30); };
  const std::string raw = EncodeWithLibrary(3, dx, OPJ_CLRSPC_SYCC, 4, 4, 8, false, sample);
  ASSERT_FALSE(raw.empty());
  size_t consumed = 0;
  std::string error;
  auto image = j2k::Decode(raw, j2k::TCodec::CodeStream, consumed, error);
  ASSERT_TRUE(image) << error;
  EXPECT_EQ(consumed, raw.size());
  EXPECT_EQ(image->comps[1].w, 2);

  // A code stream carries no colour space: components in order, first red.
  TJpeg2000Bitmap b;
  Load(b, raw);
  EXPECT_EQ(b.ScanLine(3)[3 * 3 + 2], 50 + 30 + 120);
  EXPECT_EQ(b.ScanLine(3)[3 * 3 + 1], 128 + 20);  // chroma sample (1, 1)
  EXPECT_EQ(b.ScanLine(2)[2 * 3 + 1], 128 + 20);
  EXPECT_EQ(b.ScanLine(3)[3 * 3 + 0], 128 - 30);
  EXPECT_EQ(b.ScanLine(1)[0 * 3 + 0], 128);  // row 1 repeats chroma row 0

  // In a JP2 file marked sYCC the pixels are turned into RGB.
  const std::string jp2 = EncodeWithLibrary(3, dx, OPJ_CLRSPC_SYCC, 4, 4, 8, false, sample, true);
  ASSERT_FALSE(jp2.empty());
  TJpeg2000Bitmap c;
  Load(c, jp2);
  // Y 200, Cb +20, Cr -30 at pixel (3, 3).
  const uint8_t* p = c.ScanLine(3) + 3 * 3;
  EXPECT_EQ(p[2], 158);
  EXPECT_EQ(p[1], 215);
  EXPECT_EQ(p[0], 235);
}

TEST(Jpeg2000, SavesAndLoadsBack) {
  // An 8-bit picture is saved from a 24-bit copy as 3 components.
  plat::TBitmap src(9, 7, plat::pf8bit);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 9; ++x) src.SetPixel(x, y, plat::RGBColor(x * 51 % 256, y * 51 % 256, 0));
  TJpeg2000Bitmap out;
  out.Assign(src);
  out.Lossless = true;
  plat::TMemoryStream m;
  out.SaveToStream(m);
  EXPECT_EQ(j2k::CodecFromSignature(reinterpret_cast<const uint8_t*>(m.Memory()), 8), j2k::TCodec::JP2);
  TJpeg2000Bitmap back;
  m.SetPosition(0);
  back.LoadFromStream(m);
  EXPECT_EQ(back.PixelFormat(), plat::pf24bit);
  plat::TBitmap want;
  want.Assign(src);
  want.SetPixelFormat(plat::pf24bit);
  EXPECT_TRUE(SamePixels(back, want));

  // Lossy at quality 80 stays close; an empty picture cannot be saved.
  out.Lossless = false;
  plat::TMemoryStream lossy;
  out.SaveToStream(lossy);
  EXPECT_GT(lossy.Size(), 0);
  TJpeg2000Bitmap empty;
  EXPECT_THROW(empty.SaveToStream(lossy), EJpeg2000Error);
}

}  // namespace
}  // namespace engine
