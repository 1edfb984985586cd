// Pictures cost what the page shows of them: the raw samples of a large
// picture shown small are decoded a row at a time into a picture of a whole
// fraction of its size (boxes averaged, palette indexes and keyed samples
// as colour and alpha), a picture none of which lies inside the clip and
// the target is not decoded at all, and a JPEG's ColorTransform entry
// decides its colour transform where the file's own markers leave it open.
// Compared with pdftoppm and mutool where they draw alike.
#include <gtest/gtest.h>
#include <jpeglib.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/CorvaneDocument.h"
#include "engine/core/CorvaneFlate.h"
#include "engine/core/CorvanePageTree.h"
#include "engine/fonts/CorvaneFontCollection.h"
#include "engine/images/tests/jbig2_test_writer.h"
#include "engine/render/CorvaneImageDecoder.h"
#include "engine/render/CorvaneRenderer.h"
#include "engine/render/tests/CanvasRender.h"
#include "engine/render/tests/PeerPages.h"
#include "testing/TestSupport.h"

using engine::TPDFImageDecoder;
using peerpages::PagePDF;
using peerpages::References;
using peerpages::Samples;
using peerpages::StreamObject;

namespace {

using RGB = std::array<int, 3>;

RGB At(const plat::TBitmap& B, int32_t X, int32_t Y) {
  const plat::TColor c = B.GetPixel(X, Y);
  return {plat::GetRValue(c), plat::GetGValue(c), plat::GetBValue(c)};
}

int Far(const RGB& A, const RGB& B) {
  return std::max({std::abs(A[0] - B[0]), std::abs(A[1] - B[1]), std::abs(A[2] - B[2])});
}

std::string Show(const RGB& C) {
  return std::to_string(C[0]) + "," + std::to_string(C[1]) + "," + std::to_string(C[2]);
}

struct Doc {
  engine::TPDFStream* Stream(const std::string& Dict, std::string Data) {
    auto* d = dynamic_cast<engine::TPDFDictionary*>(s.ParseText(Dict));
    EXPECT_NE(d, nullptr) << Dict;
    return s.NewStreamFromData(std::move(Data), d);
  }
  engine::TPDFStructure s;
};

// Rows of RowBytes bytes with the PNG Up filter (type 2) before each.
std::string PngUpRows(const std::string& Data, size_t RowBytes) {
  std::string out;
  std::string prev(RowBytes, '\0');
  for (size_t at = 0; at + RowBytes <= Data.size(); at += RowBytes) {
    out += '\2';
    for (size_t i = 0; i < RowBytes; ++i) out += static_cast<char>(Data[at + i] - prev[i]);
    prev = Data.substr(at, RowBytes);
  }
  return out;
}

// Page 1 of PDF rendered at 72 dpi, with the renderer's picture counts.
struct Rendered {
  std::unique_ptr<plat::TBitmap> Page;
  int32_t Decoded = -1, OutsideClip = -1;
  std::string Log;
};

Rendered Render(const std::string& PDF, rendertest::TCanvasKind Kind) {
  Rendered out;
  engine::TPDFDocument doc;
  if (doc.LoadFromBytes(PDF) != 0) return out;
  engine::TPDFFontCollection fonts;
  engine::TPDFRenderer r(&fonts);
  r.Resolution = 72;
  r.Structure = doc.PageTree->Structure();
  r.PageDict = doc.PageTree->GetPage(1);
  if (Kind == rendertest::ckCairo) {
    r.OutputKind = engine::okCairoBitmap;
    r.SetCairoOutput(engine::kDefaultCairoLibrary, nullptr, true, 0, 0);
  } else {
    r.GDIPlusSettings.Option0 = Kind == rendertest::ckVectorGraphics ? 1 : 0;
  }
  r.RenderPage();
  out.Page = std::move(r.Bitmap);
  out.Decoded = r.PicturesDecoded;
  out.OutsideClip = r.PicturesOutsideClip;
  out.Log = r.RenderLog;
  return out;
}

const char* KindName(rendertest::TCanvasKind K) {
  return K == rendertest::ckDeviceContext ? "device context" : K == rendertest::ckVectorGraphics ? "vector" : "cairo";
}

constexpr int kW = 1100, kH = 1000;  // past the size below which pictures stay whole
constexpr double kShownW = 50, kShownH = 40;
constexpr int kFactor = 22;  // the largest that keeps 50 x 40: 50 x 46 pixels

}  // namespace

// Each reduced pixel is the mean of the whole picture's pixels in its box
// (up to rounding, and the colour conversion of a mean for CMYK); palette
// indexes are averaged as their colours, and a colour key leaves the share
// of the box it does not key out as alpha, the mean of those pixels as
// colour. The boxes of the last row are shorter (1000 = 45 x 22 + 10).
TEST(ShownSizeDecode, ReducedPictureIsTheWholeOneBoxAveraged) {
  auto ramp = [](int x, int y, int c) { return static_cast<uint32_t>(x * 150 / kW + y * 50 / kH + 15 * c); };
  auto noise = [](int x, int y, int c) { return static_cast<uint32_t>((x * 131 + y * 71 + c * 29) * 2654435761u >> 24); };
  std::string lookup;
  for (int i = 0; i < 48; ++i) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", (i * 37 + 11) & 0xFF);
    lookup += hex;
  }
  struct Case {
    const char* Name;
    std::string Dict;  // beside Width and Height
    int N, Bits;
    std::function<uint32_t(int, int, int)> Sample;
    int Tolerance;
    bool Png = false;
  } cases[] = {
      {"8-bit RGB noise, Flate with PNG rows", "/ColorSpace /DeviceRGB /BitsPerComponent 8", 3, 8, noise, 1, true},
      {"16-bit grey with Decode reversed", "/ColorSpace /DeviceGray /BitsPerComponent 16 /Decode [1 0]", 1, 16,
       [&](int x, int y, int) { return noise(x, y, 0) * 257 + (x & 0xFF); }, 1},
      {"1-bit grey checks", "/ColorSpace /DeviceGray /BitsPerComponent 1", 1, 1,
       [](int x, int y, int) { return static_cast<uint32_t>((x + y) % 2 | (x < 300)); }, 1},
      {"CMYK ramps", "/ColorSpace /DeviceCMYK /BitsPerComponent 8", 4, 8, ramp, 3},
      {"4-bit Indexed", "/ColorSpace [/Indexed /DeviceRGB 15 <" + lookup + ">] /BitsPerComponent 4", 1,
       4, [&](int x, int y, int) { return noise(x, y, 1) & 15; }, 1},
      {"RGB with a colour key", "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Mask [0 100 0 255 0 255]", 3, 8, noise,
       1},
      // Logged once as ignored, reduced or not.
      {"RGB with a colour key too short", "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Mask [0 100]", 3, 8, noise, 1},
      {"Indexed with a colour key", "/ColorSpace [/Indexed /DeviceRGB 15 <" + lookup +
       ">] /BitsPerComponent 8 /Mask [3 9]", 1, 8, [&](int x, int y, int) { return noise(x, y, 2) & 15; }, 1},
  };
  Doc doc;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string data = Samples(kW, kH, c.N, c.Bits, c.Sample);
    std::string dict = "<< /Width " + std::to_string(kW) + " /Height " + std::to_string(kH) + " " + c.Dict;
    if (c.Png) {
      data = engine::FlateCompressText(PngUpRows(data, static_cast<size_t>(kW) * c.N * c.Bits / 8));
      dict += " /Filter /FlateDecode /DecodeParms << /Predictor 15 /Colors " + std::to_string(c.N) +
              " /BitsPerComponent " + std::to_string(c.Bits) + " /Columns " + std::to_string(kW) + " >>";
    }
    dict += " >>";
    TPDFImageDecoder whole, shown;
    whole.LoadFromObject(doc.Stream(dict, data));
    shown.ShownPixelsW = kShownW;
    shown.ShownPixelsH = kShownH;
    shown.LoadFromObject(doc.Stream(dict, data));
    ASSERT_TRUE(whole.Decoded && shown.Decoded) << whole.DecodeLog << shown.DecodeLog;
    EXPECT_EQ(shown.DecodeLog, whole.DecodeLog);
    ASSERT_EQ(whole.Bitmap->GetWidth(), kW);
    ASSERT_EQ(shown.Bitmap->GetWidth(), 50);
    ASSERT_EQ(shown.Bitmap->GetHeight(), 46);
    EXPECT_FALSE(shown.NeedsFinerDecode(kShownW, kShownH));
    EXPECT_TRUE(shown.NeedsFinerDecode(kShownW * 2, kShownH * 2));
    int worst = 0;
    for (int oy = 0; oy < 46; ++oy)
      for (int ox = 0; ox < 50; ++ox) {
        const int bw = std::min(kFactor, kW - ox * kFactor), bh = std::min(kFactor, kH - oy * kFactor);
        // The mean colour of the pixels the mask leaves, and their share.
        double sum[3] = {0, 0, 0};
        int kept = 0;
        for (int y = oy * kFactor; y < oy * kFactor + bh; ++y)
          for (int x = ox * kFactor; x < ox * kFactor + bw; ++x) {
            if (whole.MaskBitmap && At(*whole.MaskBitmap, x, y)[0] == 0) continue;
            const RGB p = At(*whole.Bitmap, x, y);
            for (int k = 0; k < 3; ++k) sum[k] += p[k];
            ++kept;
          }
        RGB want{};
        for (int k = 0; k < 3; ++k) want[k] = kept ? static_cast<int>(std::lround(sum[k] / kept)) : 0;
        worst = std::max(worst, Far(At(*shown.Bitmap, ox, oy), want));
        ASSERT_EQ(shown.MaskBitmap != nullptr, whole.MaskBitmap != nullptr);
        if (whole.MaskBitmap) {
          const int share = static_cast<int>(std::lround(255.0 * kept / (bw * bh)));
          worst = std::max(worst, std::abs(At(*shown.MaskBitmap, ox, oy)[0] - share));
        }
      }
    EXPECT_LE(worst, c.Tolerance);
  }
}

// Data that ends early leaves the rest of the picture zero, reduced or not,
// and says so alike.
TEST(ShownSizeDecode, ShortDataIsZeroAsInTheWholePicture) {
  Doc doc;
  const std::string dict =
      "<< /Width 1100 /Height 1000 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode >>";
  const std::string data = engine::FlateCompressText(std::string(kW * 500, '\xff'));
  TPDFImageDecoder whole, shown;
  whole.LoadFromObject(doc.Stream(dict, data));
  shown.ShownPixelsW = kShownW;
  shown.ShownPixelsH = kShownH;
  shown.LoadFromObject(doc.Stream(dict, data));
  EXPECT_NE(shown.DecodeLog.find("image data short: 550000 of 1100000 bytes"), std::string::npos) << shown.DecodeLog;
  EXPECT_EQ(shown.DecodeLog, whole.DecodeLog);
  EXPECT_EQ(Show(At(*shown.Bitmap, 10, 5)), "255,255,255");
  EXPECT_EQ(Show(At(*shown.Bitmap, 10, 40)), "0,0,0");
  // Row 22 of the reduced picture holds source rows 484 .. 505: 16 of data.
  EXPECT_EQ(At(*shown.Bitmap, 10, 22)[0], std::lround(255.0 * 16 / 22));
}

// A large picture with a soft mask shown small: picture and mask are both
// decoded reduced, and the page shows what pdftoppm and mutool show.
TEST(ShownSizeDecode, LargePictureShownSmallDrawsAsThePeers) {
  const std::string rgb = Samples(kW, kH, 3, 8, [](int x, int y, int c) {
    const int quadrant = (x >= kW / 2) + 2 * (y >= kH / 2);
    static const int colours[4][3] = {{220, 30, 30}, {30, 160, 40}, {40, 40, 210}, {240, 200, 20}};
    return static_cast<uint32_t>(colours[quadrant][c]);
  });
  const std::string alpha = Samples(kW, kH, 1, 8, [](int x, int, int) { return x < kW / 4 ? 90u : 255u; });
  const std::string image = StreamObject("/Type /XObject /Subtype /Image /Width 1100 /Height 1000 /ColorSpace "
                                         "/DeviceRGB /BitsPerComponent 8 /SMask 6 0 R /Filter /FlateDecode",
                                         engine::FlateCompressText(rgb));
  const std::string mask = StreamObject("/Type /XObject /Subtype /Image /Width 1100 /Height 1000 /ColorSpace "
                                        "/DeviceGray /BitsPerComponent 8 /Filter /FlateDecode",
                                        engine::FlateCompressText(alpha));
  const std::string pdf = PagePDF(60, 60, "q 44 0 0 40 8 10 cm /Im Do Q", {image, mask});
  const auto refs = References(pdf, "shown_small");
  for (auto kind : {rendertest::ckDeviceContext, rendertest::ckVectorGraphics, rendertest::ckCairo}) {
    SCOPED_TRACE(KindName(kind));
    const Rendered ours = Render(pdf, kind);
    ASSERT_TRUE(ours.Page);
    EXPECT_EQ(ours.Decoded, 1);
    EXPECT_EQ(ours.Log, "");
    // Inside each quadrant and the faded strip, away from the edges.
    for (auto [x, y] : std::vector<std::pair<int, int>>{{14, 20}, {38, 20}, {22, 40}, {42, 42}, {40, 35}, {10, 45}}) {
      SCOPED_TRACE(std::to_string(x) + ", " + std::to_string(y));
      for (const auto& [tool, ref] : refs) {
        SCOPED_TRACE(tool);
        ASSERT_EQ(ref.W, ours.Page->Width());
        EXPECT_LE(Far(At(*ours.Page, x, y), ref.At(x, y)), 6)
            << Show(At(*ours.Page, x, y)) << " against " << Show(ref.At(x, y));
      }
    }
  }
}

// A picture of which the clip and the target leave nothing is neither
// decoded nor drawn, on every canvas; one that shows even in part is. The
// device-context canvas draws pictures unclipped, so there only the target
// bounds them.
TEST(ShownSizeDecode, PictureOutsideTheClipIsNotDecoded) {
  const std::string grey = Samples(64, 64, 1, 8, [](int, int, int) { return 40u; });
  const std::string image = StreamObject(
      "/Type /XObject /Subtype /Image /Width 64 /Height 64 /ColorSpace /DeviceGray /BitsPerComponent 8", grey);
  jbig2test::Picture page(64, 64);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) page.Set(x, y, 1);
  jbig2test::Bytes stream;
  jbig2test::Segment(stream, 0, 48, {}, 1, jbig2test::PageInfo(64, 64));
  jbig2test::Segment(stream, 1, 38, {}, 1, jbig2test::GenericRegionData(page, 0, 0));
  const std::string jbig2 = StreamObject(
      "/Type /XObject /Subtype /Image /Width 64 /Height 64 /ColorSpace /DeviceGray /BitsPerComponent 1 "
      "/Filter /JBIG2Decode",
      std::string(stream.begin(), stream.end()));
  const std::string inlineImage = "BI /W 4 /H 4 /CS /G /BPC 8 ID " + std::string(16, '\x28') + "\nEI";
  const std::string clip = "q 0 0 20 20 re W n ";
  struct Case {
    const char* Name;
    std::string Content, Image;
    int Decoded, Outside;  // on the clipping canvases
    int DecodedGDI;        // on the device-context canvas
    const char* Inside;    // the page at (10, 90) (inside the clip)
  } cases[] = {
      {"picture beside the clip", clip + "40 0 0 40 50 50 cm /Im Do Q", image, 0, 1, 1, "255,255,255"},
      {"picture off the page", "q 40 0 0 40 300 -200 cm /Im Do Q", image, 0, 1, 0, "255,255,255"},
      {"JBIG2 picture beside the clip", clip + "40 0 0 40 50 50 cm /Im Do Q", jbig2, 0, 1, 1, "255,255,255"},
      {"inline picture beside the clip", clip + "40 0 0 40 50 50 cm " + inlineImage + " Q", image, 0, 1, 1,
       "255,255,255"},
      {"picture partly in the clip", clip + "40 0 0 40 5 5 cm /Im Do Q", image, 1, 0, 1, "40,40,40"},
      {"once outside, then inside", clip + "40 0 0 40 50 50 cm /Im Do Q q 40 0 0 40 0 0 cm /Im Do Q", image, 1, 1,
       1, "40,40,40"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string pdf = PagePDF(100, 100, c.Content, {c.Image});
    for (auto kind : {rendertest::ckDeviceContext, rendertest::ckVectorGraphics, rendertest::ckCairo}) {
      SCOPED_TRACE(KindName(kind));
      const Rendered r = Render(pdf, kind);
      ASSERT_TRUE(r.Page);
      const bool gdi = kind == rendertest::ckDeviceContext;
      EXPECT_EQ(r.Decoded, gdi ? c.DecodedGDI : c.Decoded);
      EXPECT_EQ(r.Log, "");
      EXPECT_EQ(Show(At(*r.Page, 10, 90)), c.Inside);
      if (!gdi) {
        EXPECT_EQ(r.OutsideClip, c.Outside);
        EXPECT_EQ(Show(At(*r.Page, 70, 30)), "255,255,255");  // outside the clip
      }
    }
  }
}

namespace {

// A 1 x 1 JPEG whose three components hold Stored as they are (no colour
// conversion when written), with a JFIF marker, or with an Adobe marker
// that says the components are YCbCr.
std::string StoredJPEG(const RGB& Stored, bool Adobe) {
  jpeg_compress_struct c;
  jpeg_error_mgr e;
  c.err = jpeg_std_error(&e);
  jpeg_create_compress(&c);
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buf, &size);
  c.image_width = 1;
  c.image_height = 1;
  c.input_components = 3;
  c.in_color_space = JCS_YCbCr;
  jpeg_set_defaults(&c);
  jpeg_set_colorspace(&c, JCS_YCbCr);
  for (int i = 0; i < 3; ++i) c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
  jpeg_set_quality(&c, 100, TRUE);
  c.write_JFIF_header = !Adobe;
  c.write_Adobe_marker = Adobe;
  jpeg_start_compress(&c, TRUE);
  JSAMPLE px[3] = {static_cast<JSAMPLE>(Stored[0]), static_cast<JSAMPLE>(Stored[1]), static_cast<JSAMPLE>(Stored[2])};
  JSAMPROW row = px;
  jpeg_write_scanlines(&c, &row, 1);
  jpeg_finish_compress(&c);
  std::string out(reinterpret_cast<const char*>(buf), size);
  jpeg_destroy_compress(&c);
  std::free(buf);
  return out;
}

}  // namespace

// ColorTransform 0 takes a three-component JPEG's samples as stored; without
// the key (or with 1) the file's markers decide as before (JFIF: YCbCr), and
// an Adobe marker in the file decides over the key. pdftoppm and mutool
// draw every case alike.
TEST(ShownSizeDecode, ColorTransformOfAThreeComponentJPEG) {
  const RGB stored{15, 192, 118};
  const RGB converted{1, 0, 128};
  struct Case {
    const char* Name;
    bool Adobe;
    const char* Parms;
    RGB Want;
  } cases[] = {
      {"ColorTransform 0", false, " /DecodeParms << /ColorTransform 0 >>", stored},
      {"no ColorTransform", false, "", converted},
      {"ColorTransform 1", false, " /DecodeParms << /ColorTransform 1 >>", converted},
      {"ColorTransform 0 beside an Adobe marker", true, " /DecodeParms << /ColorTransform 0 >>", converted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string pdf = PagePDF(
        10, 10, "q 10 0 0 10 0 0 cm /Im Do Q",
        {StreamObject("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
                      "/Filter /DCTDecode" +
                          std::string(c.Parms),
                      StoredJPEG(stored, c.Adobe))});
    const Rendered ours = Render(pdf, rendertest::ckVectorGraphics);
    ASSERT_TRUE(ours.Page);
    const RGB got = At(*ours.Page, 5, 5);
    EXPECT_LE(Far(got, c.Want), 2) << Show(got);
    for (const auto& [tool, ref] : References(pdf, "ct")) {
      SCOPED_TRACE(tool);
      EXPECT_LE(Far(got, ref.At(5, 5)), 2) << Show(got) << " against " << Show(ref.At(5, 5));
    }
  }
}
