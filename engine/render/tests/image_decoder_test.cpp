// The image decoder: samples of every depth through Decode and the colour
// spaces, the filter chain, masks, the codecs, drawing and the size caps.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/core/CorvaneFlate.h"
#include "engine/images/CorvaneJPEG.h"
#include "engine/images/CorvanePNG.h"
#include "engine/images/tests/jbig2_test_writer.h"
#include "engine/render/CorvaneColorSpaces.h"
#include "engine/render/CorvaneImageDecoder.h"
#include "engine/render/CorvaneInlineImage.h"
#include "engine/render/CorvanePicasso.h"
#include "engine/render/RenderLimits.h"
#include "engine/render/tests/FaxFixture.h"
#include "platform/PlatColorProfile.h"
#include "platform/PlatGdiPlusCodecs.h"
#include "platform/PlatTIFF.h"
#include "testing/ICCProfiles.h"
#include "testing/TestSupport.h"

using engine::TPDFImageDecoder;
using faxtest::FaxCoded;
using faxtest::ScanBits;

namespace {

// Image streams in a structure of their own; "n 0 R" resolves to the
// object registered under n.
struct Doc {
  // The resolver looks numbers up in this object's own map and gives null for a number never
  // added; the generation is ignored. The lambda holds this, so a copied or moved Doc would still
  // resolve through the old one.
  Doc() {
    s.OnResolveReference = [this](engine::TPDFIndRef*, int32_t n, int32_t) -> engine::TPDFObject* {
      auto it = objects.find(n);
      return it == objects.end() ? nullptr : it->second;
    };
  }
  // Dict has to parse as a dictionary. Other text makes the cast give null, which is recorded as a
  // failure showing the text, and the test runs on instead of stopping.
  engine::TPDFStream* Stream(const std::string& Dict, std::string Data) {
    auto* d = dynamic_cast<engine::TPDFDictionary*>(s.ParseText(Dict));
    EXPECT_NE(d, nullptr) << Dict;
    return s.NewStreamFromData(std::move(Data), d);
  }
  // Adding under a number already in use replaces the entry, so later blocks reuse numbers such as
  // 5. Register an object before loading the picture that refers to it.
  void Add(int32_t N, engine::TPDFObject* Obj) { objects[N] = Obj; }
  engine::TPDFStructure s;
  std::map<int32_t, engine::TPDFObject*> objects;
};

// Builds the string byte by byte, so zero bytes stay in it; a plain literal turned into a
// std::string would end at the first one.
std::string Raw(std::initializer_list<int> B) {
  std::string s;
  for (int b : B) s += static_cast<char>(b);
  return s;
}

// "r,g,b" of a pixel, readable in failures.
std::string RGBAt(const plat::TBitmap& B, int32_t X, int32_t Y) {
  const plat::TColor c = B.GetPixel(X, Y);
  return std::to_string(plat::GetRValue(c)) + "," + std::to_string(plat::GetGValue(c)) + "," +
         std::to_string(plat::GetBValue(c));
}

// Reads the blue byte alone, so the result stands for the pixel only where red, green and blue are
// equal, as in masks and coverage.
int GreyAt(const plat::TBitmap& B, int32_t X, int32_t Y) { return plat::GetBValue(B.GetPixel(X, Y)); }

std::string ReadFixture(const std::string& Rel) {
  return testsupport::ReadFile(std::filesystem::path(CORVANE_SOURCE_DIR) / Rel);
}

// A vector-graphics canvas that keeps the pictures handed to it.
class PictureCanvas : public engine::TPDFPicasso {
 public:
  // The mode is set by hand, without starting a real canvas, so that drawing takes the vector
  // graphics road and ends in the override below.
  PictureCanvas() { Mode = engine::pmGDIPlus; }
  // This body runs before the base destructor, which then finds pmNone and not the mode of a
  // canvas that was never started.
  ~PictureCanvas() override { Mode = engine::pmNone; }
  // Keeps the bytes and the three corners even when it goes on to report failure, so a test can
  // look at both the attempt and the decoder's reaction to it.
  bool DrawImageStreamPoints(plat::TStream& S, double X1, double Y1, double X2, double Y2, double X3,
                             double Y3) override {
    // Counts from the stream's present position to its end, so bytes already read before the call
    // are not part of the picture.
    std::string b(static_cast<size_t>(S.Size() - S.Position()), '\0');
    S.Read(b.data(), static_cast<int64_t>(b.size()));
    Pictures.push_back(b);
    Points = {X1, Y1, X2, Y2, X3, Y3};
    return !Unreadable;
  }
  bool Unreadable = false;  // the canvas cannot read what it is handed
  // The last picture decoded (32-bit with alpha when it has alpha).
  std::unique_ptr<plat::gdipcodec::TDecoded> Last() const {
    // Needs at least one picture, since back() of an empty vector is undefined. A failed decode
    // shows as a failed expectation here and still returns an object, so the pointer is never
    // null.
    auto d = std::make_unique<plat::gdipcodec::TDecoded>();
    EXPECT_TRUE(plat::gdipcodec::Decode(Pictures.back(), plat::gdipcodec::Sniff(Pictures.back()), 0, false, *d));
    return d;
  }
  std::vector<std::string> Pictures;
  std::vector<double> Points;
};

// The header size of a JPEG file.
struct TPDFJPEGProbe {
  // Loads the file through the engine's JPEG class, so the expected size comes from the file
  // itself and not from numbers written into the test.
  explicit TPDFJPEGProbe(const std::string& Bytes) {
    engine::TPDFJPEGImage j;
    plat::TMemoryStream ms;
    ms.SetBytes(Bytes);
    j.LoadFromStream(ms);
    Width = j.GetWidth();
    Height = j.GetHeight();
  }
  int32_t Width = 0, Height = 0;
};

// A picture without alpha counts as opaque everywhere. With alpha a pixel takes four bytes and
// alpha is the last, so X = 1 reads byte 7 of the row.
uint8_t AlphaAt(const plat::gdipcodec::TDecoded& D, int32_t X, int32_t Y) {
  return D.HasAlpha ? D.Bitmap.ScanLine(Y)[4 * X + 3] : 255;
}

}  // namespace

// A sample of n bits is scaled by 255 / (2^n - 1). The top two bits of 0x80 are 2, and 2 * 255 / 3
// = 170; the top four of 0x90 are 9, and 9 * 17 = 153; 0x8080 in 16 bits is 128. A Decode array
// maps the sample first: 0 under [0.5 1] becomes 0.5, or 127.5 of 255, expected as 128.
TEST(ImageDecoderSamples, EveryDepthAndSpaceThroughDecode) {
  struct Case {
    const char* Name;
    std::string Dict;
    std::string Data;
    std::string Pixel0;  // pixel (0, 0)
  };
  // Index 200 is held to HiVal 1 and takes the entry 0A141E, which is 10,20,30. Decode [1 0] on a
  // one-bit index turns sample 0 into index 1. Tint 255 is 1.0 and gives C1, so 0.8 becomes 204.
  // In Lab, 128 over the range -128..127 is 0, which leaves white. Full black ink alone comes out
  // as 35,31,32, not as zero.
  const Case cases[] = {
      {"2-bit grey sample 2", "<< /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 2 >>", "\x80",
       "170,170,170"},
      {"4-bit grey sample 9", "<< /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 4 >>", "\x90",
       "153,153,153"},
      {"12-bit grey is scaled, not black", "<< /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 12 >>",
       Raw({0xFF, 0xF0}), "255,255,255"},
      {"16-bit grey", "<< /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 16 >>", Raw({0x80, 0x80}),
       "128,128,128"},
      {"16-bit RGB", "<< /Width 1 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 16 >>",
       Raw({0xFF, 0xFF, 0x80, 0x80, 0, 0}), "255,128,0"},
      {"RGB with a reversed Decode", "<< /Width 1 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Decode [1 0 1 0 1 0] >>",
       Raw({255, 0, 0}), "0,255,255"},
      {"CMYK no ink", "<< /Width 1 /Height 1 /ColorSpace /DeviceCMYK /BitsPerComponent 8 >>", Raw({0, 0, 0, 0}),
       "255,255,255"},
      {"CMYK with a reversed Decode", "<< /Width 1 /Height 1 /ColorSpace /DeviceCMYK /BitsPerComponent 8 /Decode [1 0 1 0 1 0 1 0] >>",
       Raw({0, 0, 0, 0}), "0,0,0"},
      {"grey Decode [0.5 1]", "<< /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /Decode [0.5 1] >>",
       Raw({0}), "128,128,128"},
      {"CalRGB reads as RGB", "<< /Width 1 /Height 1 /ColorSpace [/CalRGB << /Gamma [2 2 2] >>] /BitsPerComponent 8 >>",
       Raw({10, 20, 30}), "10,20,30"},
      {"index past HiVal takes the highest entry",
       "<< /Width 1 /Height 1 /ColorSpace [/Indexed /DeviceRGB 1 <000000 0A141E>] /BitsPerComponent 8 >>",
       Raw({200}), "10,20,30"},
      {"Indexed over grey", "<< /Width 1 /Height 1 /ColorSpace [/Indexed /DeviceGray 1 <00 80>] /BitsPerComponent 1 >>",
       Raw({0x80}), "128,128,128"},
      {"Indexed over CMYK", "<< /Width 1 /Height 1 /ColorSpace [/Indexed /DeviceCMYK 1 <00000000 000000FF>] /BitsPerComponent 8 >>",
       Raw({1}), "35,31,32"},
      {"Indexed with a Decode array", "<< /Width 1 /Height 1 /ColorSpace [/Indexed /DeviceGray 1 <00 FF>] /BitsPerComponent 1 /Decode [1 0] >>",
       Raw({0}), "255,255,255"},
      {"Lab white", "<< /Width 1 /Height 1 /ColorSpace [/Lab << /WhitePoint [0.9505 1 1.089] /Range [-128 127 -128 127] >>] /BitsPerComponent 8 >>",
       Raw({255, 128, 128}), "255,255,255"},
      {"Separation through its tint transform",
       "<< /Width 2 /Height 1 /ColorSpace [/Separation /Gold /DeviceRGB << /FunctionType 2 /Domain [0 1] /C0 [1 1 1] "
       "/C1 [1 0.8 0] /N 1 >>] /BitsPerComponent 8 >>",
       Raw({255, 0}), "255,204,0"},
      {"DeviceN through its tint transform",
       "<< /Width 1 /Height 1 /ColorSpace [/DeviceN [/A /B] /DeviceRGB 9 0 R] /BitsPerComponent 8 >>",
       Raw({255, 0}), "0,255,0"},
      {"ICCBased without Alternate takes N", "<< /Width 1 /Height 1 /ColorSpace [/ICCBased 7 0 R] /BitsPerComponent 8 >>",
       Raw({0, 0, 0, 0}), "255,255,255"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Doc doc;
    // Object 7 claims four components but holds no usable profile, so N alone must choose the
    // space and four zero samples mean no ink. Object 9 drops both tints and pushes 0 1 0, so its
    // result is green for any input.
    doc.Add(7, doc.Stream("<< /N 4 >>", "not a profile"));
    doc.Add(9, doc.Stream("<< /FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1] >>", "{ pop pop 0 1 0 }"));
    TPDFImageDecoder d;
    // Hands the reference back to the structure, whose resolver searches the Doc's map. The mask
    // tests leave this hook unset and still expect their references to resolve.
    d.OnLookupObject = [&](engine::TPDFIndRef* R) { return R->Resolve(); };
    d.LoadFromObject(doc.Stream(c.Dict, c.Data));
    // The assertions guard the dereference of Bitmap below. One that fails ends the whole test, so
    // the cases after it are not run.
    ASSERT_TRUE(d.Decoded) << d.DecodeLog;
    ASSERT_TRUE(d.Bitmap);
    EXPECT_EQ(RGBAt(*d.Bitmap, 0, 0), c.Pixel0) << d.DecodeLog;
  }
}

TEST(ImageDecoderSamples, OneBitGreyKeepsItsBits) {
  Doc doc;
  TPDFImageDecoder d;
  d.LoadFromObject(doc.Stream("<< /Width 8 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 1 /Decode [1 0] >>",
                              "\x0F"));
  // The packed byte read next means eight pixels only in the one-bit format, so the format is
  // asserted first.
  ASSERT_EQ(d.Bitmap->PixelFormat(), plat::pf1bit);
  EXPECT_EQ(d.Bitmap->ScanLine(0)[0], 0xF0);  // the complement of the data
  // The reversal has been worked into the bits (0x0F became 0xF0) and the array is back to its
  // plain form, so that a later step does not reverse them again.
  EXPECT_EQ(d.Decode, "[ 0 1 ]");
  EXPECT_FALSE(d.Packed);
  EXPECT_EQ(RGBAt(*d.Bitmap, 0, 0), "255,255,255");
  EXPECT_EQ(RGBAt(*d.Bitmap, 7, 0), "0,0,0");
}

// Three outcomes are told apart. Faulty data can still give a picture plus a log entry; a picture
// without size or with too many filters is not decoded, yet not marked Refused; a picture past the
// size limits is not decoded, is Refused, and gives its reason in RefusalLog as well.
TEST(ImageDecoderSamples, FaultsAreLoggedAndBounded) {
  struct Case {
    const char* Name;
    std::string Dict;
    std::string Data;
    bool Decoded;
    const char* Log;  // part of the log
    // Defaults to false, so only the rows that expect a refusal spell it out.
    bool Refused = false;
  };
  // Rows of 12000 bytes: 4000 colour pixels, 12000 stencil pixels (8-bit
  // coverage) or 96000 one-bit pixels; one row past the cap.
  const std::string past = std::to_string(engine::kMaxImageBytes / 12000 + 1);
  // The division drops the remainder and adds one, which makes past the first height whose rows of
  // 12000 bytes exceed the cap. The A2 scan has 9921 * 14031 = 139,201,551 pixels, more than 2^27
  // = 134,217,728, but at 1241 bytes a row it needs only about 17.4 million bytes, so a limit
  // counted in pixels would wrongly refuse it.
  const Case cases[] = {
      {"depth 0 draws black", "<< /Width 1 /Height 1 /ColorSpace /DeviceGray >>", "x", true, "bits per component"},
      {"short data is padded", "<< /Width 4 /Height 4 /ColorSpace /DeviceGray /BitsPerComponent 8 >>", "abc", true,
       "data short"},
      {"unknown colour space", "<< /Width 1 /Height 1 /ColorSpace /Foo /BitsPerComponent 8 >>", "x", true, "Foo"},
      {"no size", "<< /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 >>", "x", false, "no pixels"},
      // Samples past the cap at their own size are decoded at the least
      // fraction that fits; past the samples such a decode may read, the
      // picture is refused.
      {"colour one row past the byte cap",
       "<< /Width 4000 /Height " + past + " /ColorSpace /DeviceGray /BitsPerComponent 8 >>", "x", true,
       "size cap; decoded at 1/2 of its size"},
      {"colour past what a reduced decode reads",
       "<< /Width 40000 /Height 40000 /ColorSpace /DeviceGray /BitsPerComponent 8 >>", "x", false, "size cap", true},
      {"stencil one row past the byte cap", "<< /Width 12000 /Height " + past + " /ImageMask true >>", "x", false,
       "size cap", true},
      {"one-bit grey one row past the byte cap",
       "<< /Width 96000 /Height " + past + " /ColorSpace /DeviceGray /BitsPerComponent 1 >>", "x", false,
       "size cap", true},
      // An A2 page scanned at 600 dpi, past 2^27 pixels, at one bit each.
      {"one-bit A2 scan at 600 dpi", "<< /Width 9921 /Height 14031 /ColorSpace /DeviceGray /BitsPerComponent 1 >>",
       "x", true, "data short"},
      {"too many filters", "<< /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter [/AHx /AHx /AHx /AHx /AHx /AHx] >>",
       "x", false, "filter chain"},
      {"damaged Flate data", "<< /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode >>",
       "garbage", true, "FlateDecode"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Doc doc;
    TPDFImageDecoder d;
    d.LoadFromObject(doc.Stream(c.Dict, c.Data));
    EXPECT_EQ(d.Decoded, c.Decoded);
    // Looks for a fragment, so other entries and the exact wording around it may change without
    // breaking the case.
    EXPECT_NE(d.DecodeLog.find(c.Log), std::string::npos) << d.DecodeLog;
    EXPECT_EQ(d.Refused, c.Refused);
    if (c.Refused) EXPECT_NE(d.RefusalLog.find(c.Log), std::string::npos) << d.RefusalLog;
  }
}

// Filters in an array are undone from left to right, each fed with the output of the one before.
// Pixel (1, 0) is compared, because the second sample shows whether the predictor and the run
// lengths were carried on past the first.
TEST(ImageDecoderFilters, ChainsOfFilters) {
  // With predictor 2 each sample is stored as the difference from its left neighbour, so the bytes
  // 10, 5 stand for the samples 10 and 10 + 5 = 15.
  const std::string flat = engine::FlateCompressText(Raw({10, 5}));
  struct Case {
    const char* Name;
    std::string Dict;
    std::string Data;
    std::string Pixel1;  // pixel (1, 0)
  };
  // In the run-length data, 1 means that two literal bytes follow (3 and 4) and 128 ends the data.
  // The unknown filter must pass its input through unchanged, so that the hex filter still sees
  // 0A14 and gives 10 and 20.
  const Case cases[] = {
      // A single name with its parameters as a dictionary (TIFF predictor).
      {"Flate with a predictor", "<< /Filter /FlateDecode /DecodeParms << /Predictor 2 /Columns 2 >> >>", flat,
       "15,15,15"},
      {"an unknown filter is skipped", "<< /Filter [/Foo /AHx] >>", "0A14>", "20,20,20"},
      {"run length", "<< /Filter /RL >>", Raw({1, 3, 4, 128}), "4,4,4"},
      {"ASCII85 then hex", "<< /Filter [/A85 /AHx] >>", "7Rfj:4o~>", "255,255,255"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Doc doc;
    std::string dict = c.Dict;
    // Position 2 is just behind the opening "<<", so the shared entries land inside the
    // dictionary, ahead of the case's own.
    dict.insert(2, " /Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 ");
    TPDFImageDecoder d;
    d.LoadFromObject(doc.Stream(dict, c.Data));
    ASSERT_TRUE(d.Decoded) << d.DecodeLog;
    EXPECT_EQ(RGBAt(*d.Bitmap, 1, 0), c.Pixel1) << d.DecodeLog;
  }
}

// MaskBitmap is read as alpha throughout: 0 hides the pixel and 255 shows it, whether it comes
// from a colour key, a soft mask or a stencil.
TEST(ImageDecoderMasks, ColourKeysAndMaskImages) {
  Doc doc;
  {
    SCOPED_TRACE("RGB key ranges on the 0..255 scale");
    TPDFImageDecoder d;
    // A pixel is hidden only if every component lies in its range, ends included. 15,35,55 does;
    // 15,35,61 misses the blue range 50..60 by one and stays visible.
    d.LoadFromObject(doc.Stream("<< /Width 2 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Mask [10 20 30 40 50 60] >>",
                                Raw({15, 35, 55, 15, 35, 61})));
    ASSERT_TRUE(d.MaskBitmap);
    EXPECT_EQ(GreyAt(*d.MaskBitmap, 0, 0), 0);
    EXPECT_EQ(GreyAt(*d.MaskBitmap, 1, 0), 255);
  }
  {
    SCOPED_TRACE("Indexed over CMYK keys on the index, not on the colour");
    TPDFImageDecoder d;
    // Entries 3 and 5 are both full black.
    d.LoadFromObject(doc.Stream("<< /Width 3 /Height 1 /ColorSpace [/Indexed /DeviceCMYK 5 <00000000 00000000 00000000 "
                                "FFFFFFFF 00000000 FFFFFFFF>] /BitsPerComponent 8 /Mask [3 3] >>",
                                Raw({3, 5, 0})));
    // The key [3 3] must hide the pixel with index 3 and leave the one with index 5, although both
    // look black. Comparing colours after the palette lookup would hide both.
    ASSERT_TRUE(d.MaskBitmap);
    EXPECT_EQ(GreyAt(*d.MaskBitmap, 0, 0), 0);
    EXPECT_EQ(GreyAt(*d.MaskBitmap, 1, 0), 255);
    EXPECT_EQ(GreyAt(*d.MaskBitmap, 2, 0), 255);
    EXPECT_EQ(RGBAt(*d.Bitmap, 1, 0), "0,0,0");
  }
  {
    SCOPED_TRACE("SMask wins over Mask; its grey level is the alpha, through its Decode");
    // Under Decode [1 0] the soft mask's samples turn round: 0 becomes alpha 255, and 64 becomes
    // 255 - 64 = 191.
    doc.Add(5, doc.Stream("<< /Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /Decode [1 0] >>",
                          Raw({0, 64})));
    TPDFImageDecoder d;
    // The key ranges cover every colour, so if Mask were applied as well, both pixels would be
    // hidden and the alphas below could not come out.
    d.LoadFromObject(doc.Stream("<< /Width 2 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 /SMask 5 0 R "
                                "/Mask [0 255 0 255 0 255] >>",
                                Raw({1, 2, 3, 4, 5, 6})));
    EXPECT_EQ(d.MaskKind, engine::mkSoftMask);
    ASSERT_TRUE(d.MaskBitmap);
    EXPECT_EQ(GreyAt(*d.MaskBitmap, 0, 0), 255);
    EXPECT_EQ(GreyAt(*d.MaskBitmap, 1, 0), 191);
  }
  {
    SCOPED_TRACE("a stencil Mask stream is opaque where it paints");
    // 0x40 has the bits 0 and 1 for its two pixels. In a stencil with the default Decode, sample 0
    // paints, so the left pixel is opaque and the right one is hidden.
    doc.Add(6, doc.Stream("<< /Width 2 /Height 1 /ImageMask true >>", Raw({0x40})));
    TPDFImageDecoder d;
    d.LoadFromObject(doc.Stream("<< /Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /Mask 6 0 R >>",
                                Raw({9, 9})));
    EXPECT_EQ(d.MaskKind, engine::mkMaskStream);
    ASSERT_TRUE(d.MaskBitmap);
    EXPECT_EQ(GreyAt(*d.MaskBitmap, 0, 0), 255);
    EXPECT_EQ(GreyAt(*d.MaskBitmap, 1, 0), 0);
  }
}

TEST(ImageDecoderDraw, PicturesReachTheCanvas) {
  Doc doc;
  {
    SCOPED_TRACE("the unit square's corners, and a BMP for a plain picture");
    TPDFImageDecoder d;
    d.LoadFromObject(doc.Stream("<< /Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 >>", "ab"));
    PictureCanvas c;
    // The corners go over as (0,1), (1,1) and (0,0) of the unit square. With this matrix (0,1)
    // lands at x = 10, y = 3 + 20 = 23, (1,1) at 12,23 and (0,0) at 10,20.
    d.DrawToCanvas(c, engine::TPDFMatrix{2, 0, 0, 3, 10, 20}, plat::clBlack);
    ASSERT_EQ(c.Pictures.size(), 1u);
    EXPECT_EQ(c.Pictures[0].substr(0, 2), "BM");
    EXPECT_EQ(c.Points, (std::vector<double>{10, 23, 12, 23, 10, 20}));
    // GetImageData must give the very bytes the canvas received. The size reported may be larger,
    // since it is only held to at least that many.
    EXPECT_EQ(d.GetImageData(), c.Pictures[0]);
    EXPECT_GE(d.GetImageDataSize(), static_cast<int64_t>(c.Pictures[0].size()));
  }
  {
    SCOPED_TRACE("a picture the canvas cannot read is refused, and said so");
    TPDFImageDecoder d;
    d.LoadFromObject(doc.Stream("<< /Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 >>", "ab"));
    PictureCanvas c;
    c.Unreadable = true;
    // The canvas returns false, and the decoder has to pass that on: as its own return value, as
    // Refused, and as a reason that DecodeLog repeats in full.
    EXPECT_FALSE(d.DrawToCanvas(c, engine::TPDFMatrix{}, plat::clBlack));
    EXPECT_TRUE(d.Refused);
    EXPECT_NE(d.RefusalLog.find("not drawn"), std::string::npos) << d.RefusalLog;
    EXPECT_NE(d.DecodeLog.find(d.RefusalLog), std::string::npos) << d.DecodeLog;
  }
  {
    SCOPED_TRACE("the colorant None marks nothing");
    TPDFImageDecoder d;
    // The picture has valid samples and a tint transform, so nothing but the colorant's name keeps
    // it from the canvas.
    d.LoadFromObject(doc.Stream("<< /Width 1 /Height 1 /ColorSpace [/Separation /None /DeviceGray << /FunctionType 2 "
                                "/Domain [0 1] /C0 [0] /C1 [1] /N 1 >>] /BitsPerComponent 8 >>", "x"));
    PictureCanvas c;
    d.DrawToCanvas(c, engine::TPDFMatrix{}, plat::clBlack);
    EXPECT_TRUE(c.Pictures.empty());
  }
  {
    SCOPED_TRACE("a stencil drawn in red, then in blue");
    TPDFImageDecoder d;
    d.LoadFromObject(doc.Stream("<< /Width 2 /Height 1 /ImageMask true >>", Raw({0x40})));
    EXPECT_EQ(d.ImageKind(), 1);
    PictureCanvas c;
    // The same decoder draws twice, so the colour must be taken anew at each call. A coloured
    // picture kept from the first call would make the second pass come out red.
    for (plat::TColor colour : {plat::RGBColor(255, 0, 0), plat::RGBColor(0, 0, 255)}) {
      d.DrawToCanvas(c, engine::TPDFMatrix{}, colour);
      const auto p = c.Last();
      ASSERT_TRUE(p);
      ASSERT_EQ(p->Bitmap.GetWidth(), 2);
      EXPECT_EQ(AlphaAt(*p, 0, 0), 255);
      EXPECT_EQ(AlphaAt(*p, 1, 0), 0);
      // The row holds blue, green, red and alpha in that order, which is why px[2] goes in as red.
      const uint8_t* px = p->Bitmap.ScanLine(0);
      EXPECT_EQ(plat::RGBColor(px[2], px[1], px[0]), colour);
    }
  }
  {
    SCOPED_TRACE("one pixel under a 100 x 50 soft mask");
    // One byte for each of the 100 * 50 = 5000 mask pixels, all at 0x40, which is alpha 64.
    doc.Add(5, doc.Stream("<< /Width 100 /Height 50 /ColorSpace /DeviceGray /BitsPerComponent 8 >>",
                          std::string(5000, '\x40')));
    TPDFImageDecoder d;
    d.LoadFromObject(doc.Stream("<< /Width 1 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 /SMask 5 0 R >>",
                                Raw({200, 100, 50})));
    // The finer of the two sizes has to win: the single pixel is spread over 100 x 50, where
    // shrinking the mask to 1 x 1 would lose its detail.
    PictureCanvas c;
    d.DrawToCanvas(c, engine::TPDFMatrix{}, plat::clBlack);
    const auto p = c.Last();
      ASSERT_TRUE(p);
    ASSERT_EQ(p->Bitmap.GetWidth(), 100);
    ASSERT_EQ(p->Bitmap.GetHeight(), 50);
    EXPECT_EQ(AlphaAt(*p, 99, 49), 64);
    // The last pixel of the last row lies at byte 4 * 99 = 396. Reading the far corner shows that
    // the colour was spread over the whole mask.
    const uint8_t* px = p->Bitmap.ScanLine(49) + 4 * 99;
    EXPECT_EQ(plat::RGBColor(px[2], px[1], px[0]), plat::RGBColor(200, 100, 50));
  }
}

TEST(ImageDecoderICC, ProfilesMatchTheirColours) {
  // An sRGB profile leaves sRGB samples where they are; a grey profile on
  // an RGB image is not applied and says so.
  const std::string profile = testsupport::SRGBProfile();

  Doc doc;
  // N agrees with the three components of an sRGB profile, so this profile is applied. The
  // tolerance of 2 levels leaves room for rounding in the conversion.
  doc.Add(7, doc.Stream("<< /N 3 >>", profile));
  TPDFImageDecoder d;
  d.LoadFromObject(doc.Stream("<< /Width 1 /Height 1 /ColorSpace [/ICCBased 7 0 R] /BitsPerComponent 8 >>",
                              Raw({200, 100, 50})));
  const plat::TColor c = d.Bitmap->GetPixel(0, 0);
  EXPECT_NEAR(plat::GetRValue(c), 200, 2);
  EXPECT_NEAR(plat::GetGValue(c), 100, 2);
  EXPECT_NEAR(plat::GetBValue(c), 50, 2);
  // The profile is cleared once the samples are converted, so that drawing does not convert them a
  // second time.
  EXPECT_TRUE(d.ICCProfile.empty());  // applied once

  // The same three-component profile now stands in a space that declares four. It must be passed
  // over with a log entry, and N = 4 then gives DeviceCMYK, where four zero samples are white.
  doc.Add(8, doc.Stream("<< /N 4 >>", profile));
  TPDFImageDecoder cmyk;
  cmyk.LoadFromObject(doc.Stream("<< /Width 1 /Height 1 /ColorSpace [/ICCBased 8 0 R] /BitsPerComponent 8 >>",
                                 Raw({0, 0, 0, 0})));
  EXPECT_EQ(cmyk.ColorSpace, "DeviceCMYK");
  EXPECT_EQ(RGBAt(*cmyk.Bitmap, 0, 0), "255,255,255");
  EXPECT_NE(cmyk.DecodeLog.find("ICC profile does not fit"), std::string::npos);
}

// Pictures whose colour spaces carry the same profile (each page of a long
// document its own stream of the same bytes) are converted by one
// transform, made once; another profile gets its own; the colours are
// those of a transform made for the picture alone.
TEST(ImageDecoderICC, PicturesOfOneProfileShareItsTransform) {
  // The two profiles must differ in their bytes, and the first must not have been used by an
  // earlier picture in this process, or the first case would add no transform.
  const std::string profile = testsupport::GreyProfile(1.43), other = testsupport::GreyProfile(2.61);
  uint8_t want[3];
  const uint8_t sample = 90;
  // The expected colour comes from a transform made here directly. It runs before the counter is
  // read below, so it cannot disturb the counts.
  plat::TICCToSRGB(profile, plat::TProfileInput::Gray).Run(&sample, want, 1);
  // The transform writes blue, green, red, so the bytes are put into text in reverse order to
  // match RGBAt.
  const std::string wantRGB = std::to_string(want[2]) + "," + std::to_string(want[1]) + "," + std::to_string(want[0]);

  Doc doc;
  // The counter may already stand above zero from other tests, so the cases compare against this
  // starting value and never against an absolute number.
  const uint64_t made = plat::SharedICCTransformsMade();
  const std::string jpeg = ReadFixture("engine/images/tests/data/pictures/grey.jpg");
  ASSERT_FALSE(jpeg.empty());
  struct Case {
    const char* Name;
    int32_t ProfileObject;
    const std::string* Profile;
    bool JPEG;
    // Transforms made since the start of the test, not by this case alone: 1, 1, 1, then 2.
    uint64_t MadeAfter;
  };
  // The order matters. The second and third cases expect to find the transform the first one made,
  // so run alone or moved ahead they would each count differently.
  const Case cases[] = {
      {"the first picture makes the transform", 11, &profile, false, 1},
      {"a second stream of the same bytes shares it", 12, &profile, false, 1},
      {"a JPEG picture of the same profile shares it", 13, &profile, true, 1},
      {"another profile gets its own", 14, &other, false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case gets a new stream under a new number even for equal bytes, so sharing can only
    // succeed if it goes by the profile's content and not by the object.
    doc.Add(c.ProfileObject, doc.Stream("<< /N 1 >>", *c.Profile));
    TPDFImageDecoder d;
    const std::string space = "/ColorSpace [/ICCBased " + std::to_string(c.ProfileObject) + " 0 R]";
    if (c.JPEG)
      d.LoadFromObject(doc.Stream("<< /Width 256 /Height 8 " + space + " /BitsPerComponent 8 /Filter /DCTDecode >>", jpeg));
    else
      d.LoadFromObject(doc.Stream("<< /Width 2 /Height 1 " + space + " /BitsPerComponent 8 >>", Raw({sample, sample})));
    ASSERT_TRUE(d.Decoded) << d.DecodeLog;
    // Colours are compared only for the raw sample under the first profile, for which wantRGB was
    // worked out. The JPEG and the second profile are judged by the counter alone.
    if (!c.JPEG && c.Profile == &profile) {
      EXPECT_EQ(RGBAt(*d.Bitmap, 1, 0), wantRGB);
    }
    EXPECT_EQ(plat::SharedICCTransformsMade(), made + c.MadeAfter);
  }
}

// Each block tests a rule for data that carries its own header: whose size counts, what a damaged
// picture leaves behind, and what extraction returns.
TEST(ImageDecoderCodecs, JPEGAndJPEG2000) {
  const std::string jpeg = ReadFixture("engine/images/tests/data/pictures/rgb.jpg");
  ASSERT_FALSE(jpeg.empty());
  Doc doc;
  {
    SCOPED_TRACE("a JPEG after a line feed keeps its own size");
    TPDFImageDecoder d;
    d.LoadFromObject(doc.Stream("<< /Width 7 /Height 5 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode >>",
                                "\n" + jpeg));
    ASSERT_TRUE(d.Decoded) << d.DecodeLog;
    // The dictionary says 7 x 5, but the size in the JPEG data is the one expected.
    TPDFJPEGProbe probe(jpeg);
    EXPECT_EQ(d.Bitmap->GetWidth(), probe.Width);
    EXPECT_EQ(d.Bitmap->GetHeight(), probe.Height);
  }
  {
    SCOPED_TRACE("a JPEG that does not decode leaves nothing to draw");
    TPDFImageDecoder d;
    // The data begins like a JPEG, but the frame header gives a length of 3, which leaves one byte
    // after the length field itself and so no room for a height and width.
    d.LoadFromObject(doc.Stream("<< /Width 7 /Height 5 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode >>",
                                Raw({0xFF, 0xD8, 0xFF, 0xC0, 0, 3, 1, 2, 3})));
    EXPECT_FALSE(d.Decoded);
    EXPECT_NE(d.DecodeLog.find("JPEG"), std::string::npos);
    PictureCanvas c;
    // Drawing after a failed load must do nothing. The canvas stays without pictures instead of
    // receiving an empty or half-filled one.
    d.DrawToCanvas(c, engine::TPDFMatrix{}, plat::clBlack);
    EXPECT_TRUE(c.Pictures.empty());
  }
  {
    SCOPED_TRACE("extraction keeps the JPEG data");
    TPDFImageDecoder d;
    // Has to be set before the load, because loading decides whether the coded data is kept or
    // turned into pixels.
    d.ExtractionMode = true;
    d.LoadFromObject(doc.Stream("<< /Width 7 /Height 5 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter [/DCT] >>", jpeg));
    EXPECT_EQ(d.DataKind, engine::dkJPEG);
    EXPECT_EQ(d.GetImageData(), jpeg);
  }
  {
    SCOPED_TRACE("a CMYK JPEG reads its bytes as ink, reversed by a Decode array");
    const std::string cmykJpeg = ReadFixture("engine/images/tests/data/pictures/cmyk.jpg");
    TPDFImageDecoder plain, reversed;
    plain.LoadFromObject(doc.Stream("<< /Width 4 /Height 4 /ColorSpace /DeviceCMYK /BitsPerComponent 8 /Filter /DCTDecode >>", cmykJpeg));
    reversed.LoadFromObject(doc.Stream("<< /Width 4 /Height 4 /ColorSpace /DeviceCMYK /BitsPerComponent 8 /Filter /DCTDecode "
                                       "/Decode [1 0 1 0 1 0 1 0] >>", cmykJpeg));
    ASSERT_TRUE(plain.Decoded && reversed.Decoded);
    // Asks only that the two results differ. Exact colours are left out, so this does not pin down
    // the CMYK conversion.
    EXPECT_NE(RGBAt(*plain.Bitmap, 0, 0), RGBAt(*reversed.Bitmap, 0, 0));
  }
  {
    SCOPED_TRACE("JPEG 2000");
    const std::string j2k = ReadFixture("engine/images/tests/data/pictures/rgb.j2k");
    TPDFImageDecoder d;
    // No colour space or depth is given, so both must come from the JPEG 2000 data. The stated
    // width of 1 is wrong on purpose, and a wider bitmap shows that the data's own size was used.
    d.LoadFromObject(doc.Stream("<< /Width 1 /Height 1 /Filter /JPXDecode >>", j2k));
    ASSERT_TRUE(d.Decoded) << d.DecodeLog;
    EXPECT_GT(d.Bitmap->GetWidth(), 1);
    TPDFImageDecoder bad;
    bad.LoadFromObject(doc.Stream("<< /Width 1 /Height 1 /Filter /JPXDecode >>", "not a picture"));
    EXPECT_FALSE(bad.Decoded);
    EXPECT_NE(bad.DecodeLog.find("JPEG 2000"), std::string::npos);
  }
}

TEST(ImageDecoderCodecs, JBIG2) {
  using namespace jbig2test;
  // A page of 4 x 3 pixels, where # is black. The dictionaries below ask for 9 x 9, so most of the
  // bitmap lies outside the page.
  const Picture pic = Picture::FromRows({"#...", ".#..", "..##"});
  Bytes s;
  // Type 48 is the page information and type 38 an immediate generic region. The page segment
  // comes first, since the region is painted onto the page it describes.
  Segment(s, 0, 48, {}, 1, PageInfo(pic.W, pic.H));
  Segment(s, 1, 38, {}, 1, GenericRegionData(pic, 0, 0));
  Doc doc;
  struct Case {
    const char* Name;
    std::string Dict;
    std::string Black;  // colour of the JBIG2 black pixel (0, 0)
    std::string White;  // colour of (1, 0)
  };
  // A black JBIG2 pixel arrives as sample 0. That is black in grey, white under Decode [1 0], and
  // the first palette entry, FF0000, in the Indexed case.
  const Case cases[] = {
      {"grey", "<< /Width 9 /Height 9 /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /JBIG2Decode >>", "0,0,0",
       "255,255,255"},
      {"reversed", "<< /Width 9 /Height 9 /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /JBIG2Decode /Decode [1 0] >>",
       "255,255,255", "0,0,0"},
      {"Indexed: black is index 0",
       "<< /Width 9 /Height 9 /ColorSpace [/Indexed /DeviceRGB 1 <FF0000 0000FF>] /BitsPerComponent 1 /Filter /JBIG2Decode >>",
       "255,0,0", "0,0,255"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TPDFImageDecoder d;
    d.LoadFromObject(doc.Stream(c.Dict, std::string(s.begin(), s.end())));
    ASSERT_TRUE(d.Decoded) << d.DecodeLog;
    // The dictionary's size, the page at its own size in the top-left
    // corner, the rest a JBIG2 white pixel.
    EXPECT_EQ(d.Bitmap->GetWidth(), 9);
    EXPECT_EQ(d.Bitmap->GetHeight(), 9);
    EXPECT_EQ(RGBAt(*d.Bitmap, 0, 0), c.Black);
    EXPECT_EQ(RGBAt(*d.Bitmap, 1, 0), c.White);
    // (3, 2) is the page's bottom right pixel and black. (4, 2) is the first column past the page
    // and (3, 3) the first row below it, so these three show that the page is neither stretched
    // nor shifted.
    EXPECT_EQ(RGBAt(*d.Bitmap, 3, 2), c.Black);
    EXPECT_EQ(RGBAt(*d.Bitmap, 4, 2), c.White);
    EXPECT_EQ(RGBAt(*d.Bitmap, 3, 3), c.White);
  }
  TPDFImageDecoder bad;
  // Data that is no JBIG2 gives no picture at all, unlike damaged fax data, which is still
  // expected to count as decoded.
  bad.LoadFromObject(doc.Stream("<< /Width 4 /Height 3 /Filter /JBIG2Decode >>", "garbage"));
  EXPECT_FALSE(bad.Decoded);
  EXPECT_NE(bad.DecodeLog.find("JBIG2"), std::string::npos);
}

TEST(ImageDecoderCodecs, CCITT) {
  // Group 4, 8 columns, two black rows: horizontal mode (001, white run 0
  // 00110101, black run 8 000101), then the same row again (V0, V0).
  const std::string g4 = Raw({0x26, 0xA2, 0xE0});
  Doc doc;
  struct Case {
    const char* Name;
    std::string Parms;
    std::string Extra;
    std::string Pixel;  // pixel (0, 0)
  };
  // Without BlackIs1 black is sample 0. BlackIs1 makes it sample 1, which grey shows as white, and
  // a Decode of [1 0] turns that back to black: two reversals cancel out.
  const Case cases[] = {
      {"black is black", "<< /K -1 /Columns 8 >>", "", "0,0,0"},
      {"BlackIs1 makes black sample 1, white in grey", "<< /K -1 /Columns 8 /BlackIs1 true >>", "", "255,255,255"},
      {"BlackIs1 with a reversed Decode", "<< /K -1 /Columns 8 /BlackIs1 true >>", "/Decode [1 0]", "0,0,0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TPDFImageDecoder d;
    d.LoadFromObject(doc.Stream("<< /Width 8 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /CCITTFaxDecode "
                                "/DecodeParms " + c.Parms + " " + c.Extra + " >>",
                                g4));
    ASSERT_TRUE(d.Decoded) << d.DecodeLog;
    EXPECT_EQ(RGBAt(*d.Bitmap, 0, 0), c.Pixel) << d.DecodeLog;
    // The last pixel of the second row depends on the two V0 codes, so it also proves that a row
    // coded by reference to the one above is read to its end.
    EXPECT_EQ(RGBAt(*d.Bitmap, 7, 1), c.Pixel);
  }
  {
    SCOPED_TRACE("Group 4 data the decoder rejects is logged and read by the TIFF reader");
    TPDFImageDecoder d;
    d.LoadFromObject(doc.Stream("<< /Width 8 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /CCF "
                                "/DecodeParms << /K -1 /Columns 8 >> >>",
                                Raw({0x33, 0x00, 0xA0, 0x00})));
    // Only the log entry is asked for here; what the TIFF reader makes of such data is left open.
    EXPECT_NE(d.DecodeLog.find("Group 4"), std::string::npos) << d.DecodeLog;
  }
  {
    SCOPED_TRACE("rejected byte-aligned Group 4 data is drawn blank, not read by the TIFF reader");
    TPDFImageDecoder d;
    // The same bytes as in the block above, but with aligned rows. The TIFF reader must not be
    // tried here, and the result is still a decoded picture with all 16 pixels white.
    d.LoadFromObject(doc.Stream("<< /Width 8 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /CCF "
                                "/DecodeParms << /K -1 /Columns 8 /EncodedByteAlign true >> >>",
                                Raw({0x33, 0x00, 0xA0, 0x00})));
    ASSERT_TRUE(d.Decoded) << d.DecodeLog;
    EXPECT_NE(d.DecodeLog.find("drawn blank"), std::string::npos) << d.DecodeLog;
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 8; ++x) EXPECT_EQ(RGBAt(*d.Bitmap, x, y), "255,255,255") << x << "," << y;
  }
  {
    SCOPED_TRACE("damaged two-dimensional Group 3 data ends only this image");
    TPDFImageDecoder d;
    // The fault has to stay inside the decoder: no exception reaches the caller, Decoded stays
    // true, and the log is where the damage shows.
    EXPECT_NO_THROW(d.LoadFromObject(doc.Stream("<< /Width 8 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 1 "
                                                "/Filter /CCF /DecodeParms << /K 1 /Columns 8 >> >>",
                                                Raw({0x00, 0x01, 0x00, 0x00, 0x00}))));
    EXPECT_TRUE(d.Decoded);
    EXPECT_FALSE(d.DecodeLog.empty());
  }
  {
    SCOPED_TRACE("extraction wraps the fax data in a TIFF");
    TPDFImageDecoder d;
    d.ExtractionMode = true;
    d.LoadFromObject(doc.Stream("<< /Width 8 /Height 2 /Filter /CCF /DecodeParms << /K -1 /Columns 8 >> >>", g4));
    EXPECT_EQ(d.DataKind, engine::dkTIFF);
    // II is the byte order mark that opens a little-endian TIFF file.
    EXPECT_EQ(d.GetImageData().substr(0, 2), "II");
  }
}

// A stencil of fax data keeps one bit a pixel; its coverage at any size is
// what stretching its 8-bit coverage gives (each pixel within one level).
TEST(ImageDecoderCodecs, BilevelStencilCoverage) {
  struct Case {
    int32_t SrcW, SrcH, W, H;
    uint8_t Level0, Level1;
  };
  const Case cases[] = {
      {100, 60, 100, 60, 0, 255},  // same size: the bits themselves
      {97, 61, 10, 7, 0, 255},     // reduced by a ratio that is no integer
      {128, 64, 16, 8, 255, 0},    // by an integer ratio, levels swapped
      {300, 5, 7, 5, 0, 255},      // rows kept, columns reduced
      {13, 9, 40, 30, 0, 255},     // enlarged
      {1, 1, 3, 2, 0, 255},        // one pixel
      {70, 3, 1, 1, 0, 200},       // one pixel shown: the mean
  };
  // A fixed start value repeats the same pixels in every run. It is carried on from case to case,
  // so adding a case in the middle changes the patterns of those after it.
  uint32_t seed = 12345;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.SrcW) + "x" + std::to_string(c.SrcH) + " shown " + std::to_string(c.W) + "x" +
                 std::to_string(c.H));
    // The same picture is built twice: as bits whose palette holds the two levels, and as 8-bit
    // grey holding those levels directly. The second is what the reduced bits are measured
    // against.
    plat::TBitmap bits(c.SrcW, c.SrcH, plat::pf1bit);
    bits.SetPalette({plat::RGBQuad(c.Level0, c.Level0, c.Level0), plat::RGBQuad(c.Level1, c.Level1, c.Level1)});
    plat::TBitmap grey(c.SrcW, c.SrcH, plat::pf8bit);
    grey.SetPalette(plat::GreyPalette());
    for (int32_t y = 0; y < c.SrcH; ++y) {
      uint8_t* b = bits.ScanLine(y);
      uint8_t* g = grey.ScanLine(y);
      // The row is cleared up to whole bytes, so 13 pixels clear 2 bytes. Only set pixels are
      // written afterwards, and the three spare bits stay zero.
      std::memset(b, 0, static_cast<size_t>((c.SrcW + 7) / 8));
      for (int32_t x = 0; x < c.SrcW; ++x) {
        seed = seed * 1103515245u + 12345u;
        // Runs of pixels, as scans have, and single ones.
        const bool one = ((seed >> 16) % 5) < 2 || (x / 9 + y / 4) % 3 == 0;
        // The leftmost pixel is the highest bit: x = 10 goes to byte 1 under the mask 0x80 >> 2 =
        // 0x20.
        if (one) b[x >> 3] = static_cast<uint8_t>(b[x >> 3] | (0x80 >> (x & 7)));
        g[x] = one ? c.Level1 : c.Level0;
      }
    }
    plat::TBitmap out;
    engine::BilevelCoverage(bits, c.W, c.H, out);
    ASSERT_EQ(out.GetWidth(), c.W);
    ASSERT_EQ(out.GetHeight(), c.H);
    plat::TBitmap want(c.W, c.H, plat::pf24bit);
    // The reference goes through the general halftone stretch, so both roads have to agree for
    // enlarging as well as for reducing.
    plat::StretchDraw(want, plat::Rect(0, 0, c.W, c.H), grey, plat::smHalftone);
    int worst = 0;
    for (int32_t y = 0; y < c.H; ++y)
      for (int32_t x = 0; x < c.W; ++x) worst = std::max(worst, std::abs(GreyAt(out, x, y) - GreyAt(want, x, y)));
    // One level is allowed for rounding, and the worst pixel counts, not the mean, so a single
    // misplaced column still fails.
    EXPECT_LE(worst, 1);
  }
  {
    SCOPED_TRACE("a Group 4 stencil: one bit a pixel, its black rows painted");
    Doc doc;
    TPDFImageDecoder d;
    d.LoadFromObject(doc.Stream("<< /Width 8 /Height 2 /ImageMask true /Filter /CCITTFaxDecode "
                                "/DecodeParms << /K -1 /Columns 8 >> >>",
                                Raw({0x26, 0xA2, 0xE0})));
    ASSERT_TRUE(d.Decoded) << d.DecodeLog;
    ASSERT_TRUE(d.Bitmap);
    // The format is tested before drawing, to show that the stencil is held as bits and only
    // becomes alpha when it is handed to the canvas.
    EXPECT_EQ(d.Bitmap->PixelFormat(), plat::pf1bit);
    PictureCanvas c;
    // Black fax pixels arrive as sample 0, which paints in a stencil, so both all-black rows must
    // come out with alpha 255.
    d.DrawToCanvas(c, engine::TPDFMatrix{}, plat::RGBColor(0, 0, 255));
    const auto p = c.Last();
    ASSERT_TRUE(p);
    ASSERT_EQ(p->Bitmap.GetWidth(), 8);
    for (int32_t y = 0; y < 2; ++y)
      for (int32_t x = 0; x < 8; ++x) EXPECT_EQ(AlphaAt(*p, x, y), 255) << x << "," << y;
  }
}

// A scanned stencil (white as ones, black text in bands, blank margins and
// rows, stray bits past the row's end) reduced to a thumbnail: each pixel
// is the area-weighted mean of the bits it covers, computed the plain way,
// whatever mix of blank, black and mixed words its bits lie in.
TEST(ImageDecoderCodecs, BilevelCoverageOfAScan) {
  struct Case {
    const char* Name;
    int32_t SrcW, SrcH, W, H;
  };
  const Case cases[] = {
      {"a fax page as a thumbnail", 1672, 2443, 210, 306},
      {"columns of 64 bits and more", 1000, 300, 7, 9},
      {"a width of whole words", 512, 200, 97, 61},
      {"enlarged", 70, 50, 151, 103},
      {"one column a word", 640, 40, 10, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    plat::TBitmap bits(c.SrcW, c.SrcH, plat::pf1bit);
    // Sample 0 is painted (coverage 255), as a stencil with BlackIs1 false.
    bits.SetPalette({plat::RGBQuad(255, 255, 255), plat::RGBQuad(0, 0, 0)});
    // A plain copy of the samples, one byte each: 1 is unpainted and 0 painted. The expected means
    // are taken from here, so they do not depend on how the packed bits are read.
    std::vector<std::vector<uint8_t>> one(static_cast<size_t>(c.SrcH), std::vector<uint8_t>(static_cast<size_t>(c.SrcW)));
    uint32_t seed = 777;
    for (int32_t y = 0; y < c.SrcH; ++y) {
      uint8_t* row = bits.ScanLine(y);
      const int32_t rb = (c.SrcW + 7) / 8;
      // Blank paper is all ones. At a width of 70 the row fills 9 bytes, so two set bits lie past
      // its end, and counting them would change the last column.
      std::memset(row, 0xFF, static_cast<size_t>(rb));  // stray ones past the end too
      // Every third band of 23 rows holds text, the first being rows 23 to 45, and every 97th row
      // from row 50 on is a line across the page. The rows between stay blank, which gives the
      // word-sized runs their blank, black and mixed forms.
      const bool textBand = (y / 23) % 3 == 1, rule = y % 97 == 50;
      for (int32_t x = 0; x < c.SrcW; ++x) {
        seed = seed * 1103515245u + 12345u;
        const bool margin = x < c.SrcW / 10 || x > c.SrcW - c.SrcW / 10;
        const bool black = !margin && (rule || (textBand && (x / 11) % 4 != 3 && ((seed >> 16) % 7) < 3));
        // Black clears the bit, since sample 0 is the painted one under the palette set above.
        if (black) row[x >> 3] = static_cast<uint8_t>(row[x >> 3] & ~(0x80 >> (x & 7)));
        one[static_cast<size_t>(y)][static_cast<size_t>(x)] = black ? 0 : 1;
      }
    }
    plat::TBitmap out;
    engine::BilevelCoverage(bits, c.W, c.H, out);
    ASSERT_EQ(out.GetWidth(), c.W);
    ASSERT_EQ(out.GetHeight(), c.H);
    // Share of source cell I in target cell T when N cells show as M.
    auto overlap = [](int32_t T, int32_t I, int32_t N, int32_t M) {
      // Target cell T covers the source span from a to b. With 1000 columns shown as 7, cell 0
      // ends at 142.857, so source column 142 counts there with 0.857 and gives the other 0.143 to
      // cell 1.
      const double a = T * static_cast<double>(N) / M, b = (T + 1) * static_cast<double>(N) / M;
      // Cells that do not touch give a negative length, which is raised to zero.
      return std::max(0.0, std::min<double>(b, I + 1) - std::max<double>(a, I));
    };
    int worst = 0;
    for (int32_t ty = 0; ty < c.H; ++ty) {
      // The start is rounded down and the end up, so partly covered rows are included. With 300
      // rows shown as 9, cell 0 spans 33.33 rows and takes y from 0 to 33.
      const int32_t y0 = ty * c.SrcH / c.H, y1 = std::min(c.SrcH, ((ty + 1) * c.SrcH + c.H - 1) / c.H);
      for (int32_t tx = 0; tx < c.W; ++tx) {
        const int32_t x0 = tx * c.SrcW / c.W, x1 = std::min(c.SrcW, ((tx + 1) * c.SrcW + c.W - 1) / c.W);
        double painted = 0, area = 0;
        for (int32_t y = y0; y < y1; ++y)
          for (int32_t x = x0; x < x1; ++x) {
            // The two shares multiply to the area this source pixel covers in the target cell,
            // which also holds for enlarging, where several target cells fall into one source
            // pixel.
            const double w = overlap(ty, y, c.SrcH, c.H) * overlap(tx, x, c.SrcW, c.W);
            area += w;
            painted += one[static_cast<size_t>(y)][static_cast<size_t>(x)] ? 0 : w;
          }
        // Dividing by the summed area makes this a mean, so a cell that is painted all over gives
        // 255 whatever the ratio.
        const int want = static_cast<int>(std::lround(255 * painted / area));
        worst = std::max(worst, std::abs(GreyAt(out, tx, ty) - want));
      }
    }
    EXPECT_LE(worst, 1);
  }
}


namespace {

// A canvas that takes pixels and keeps a copy of the last picture handed
// to it, as drawing made it for the size shown.
class PixelsCanvas : public engine::TPDFPicasso {
 public:
  PixelsCanvas() { Mode = engine::pmGDIPlus; }
  ~PixelsCanvas() override { Mode = engine::pmNone; }
  // Answering true makes drawing hand over a bitmap through DrawPixelsPoints, with no encoded
  // picture in between.
  bool TakesPixels() const override { return true; }
  bool DrawPixelsPoints(const plat::TBitmap& Pixels, bool, double, double, double, double, double, double) override {
    // A copy is taken because the bitmap belongs to the caller. Turning it into 24 bits gives
    // every row three bytes a pixel, so two canvases can be compared byte by byte whatever format
    // each was handed.
    Last.Assign(Pixels);
    Last.SetPixelFormat(plat::pf24bit);
    return true;
  }
  plat::TBitmap Last;
};

}  // namespace

// A fax stencil, and a fax picture that is no stencil, shown smaller than
// its size is reduced while it is decoded, for every coding, polarity,
// Decode, width and cut: a stencil's coverage at the size drawn is the one
// the whole bits give, to the level; what drawing hands the canvas for a
// picture (grey, or a palette's two colours) is what the whole picture
// gives at that size, within a level. Shown at or above its size it keeps
// its bits; a large blank page shown small is never held whole.
TEST(ImageDecoderCodecs, FaxReducedWhileDecoding) {
  // 613 is 76 * 8 + 5, so rows end inside a byte and need 77 bytes. One set of bits is coded in
  // three ways and shared by the cases below.
  const int32_t W = 613, H = 397;
  const std::vector<uint8_t> bits = ScanBits(W, H);
  const std::string g4 = FaxCoded(bits, W, H, plat::TTIFFCompression::G4);
  const std::string g31 = FaxCoded(bits, W, H, plat::TTIFFCompression::G3_1D);
  const std::string g32 = FaxCoded(bits, W, H, plat::TTIFFCompression::G3_2D);
  struct Coding {
    const char* Name;
    std::string Parms;  // DecodeParms without Columns
    std::string Data;
    std::string Extra = "";
  };
  // The cut and damaged entries matter as much as the whole ones: a reducing decode has to fill up
  // or stop at the same row as a full one, or their coverage would differ.
  const Coding codings[] = {
      {"Group 4", "/K -1", g4},
      {"Group 4, BlackIs1", "/K -1 /BlackIs1 true", g4},
      {"Group 4, Decode [1 0]", "/K -1", g4, "/Decode [1 0]"},
      {"Group 4, BlackIs1 and Decode [1 0]", "/K -1 /BlackIs1 true", g4, "/Decode [1 0]"},
      {"Group 4 cut in the middle: the rest white", "/K -1", g4.substr(0, g4.size() / 2)},
      {"one-dimensional Group 3", "/K 0", g31},
      {"two-dimensional Group 3", "/K 1", g32},
      {"two-dimensional Group 3 damaged halfway", "/K 1", g32.substr(0, g32.size() / 2) + std::string(40, '\x55')},
      {"Group 4 the fax decoder rejects (read by the TIFF reader)", "/K -1", Raw({0x33, 0x00, 0xA0, 0x00})},
  };
  struct Kind {
    const char* Name;
    const char* Entries;
    bool Stencil;
  };
  const Kind kinds[] = {
      {"stencil", "/ImageMask true", true},
      {"grey picture", "/ColorSpace /DeviceGray /BitsPerComponent 1", false},
      // Two colours that are not grey: their blends.
      {"palette picture", "/ColorSpace [/Indexed /DeviceRGB 1 <2050A0F0C030>] /BitsPerComponent 1", false},
  };
  struct Shown {
    double W, H;
  };
  // The sizes run from a strong reduction through broken ones to rows alone being reduced (613 x
  // 200), then the picture's own size and one above it.
  const Shown sizes[] = {{80, 52}, {160.4, 103.2}, {612.5, 396.1}, {W, 200}, {W, H}, {900, 600}};
  for (const Coding& c : codings) {
    for (const Kind& kind : kinds) {
      // Each also at widths other than the coded columns.
      for (int32_t width : {W, W - 5, W + 9}) {
        SCOPED_TRACE(std::string(c.Name) + ", " + kind.Name + " " + std::to_string(width) + " wide");
        const std::string dict = "<< /Width " + std::to_string(width) + " /Height " + std::to_string(H) + " " +
                                 kind.Entries + " /Filter /CCITTFaxDecode /DecodeParms << " + c.Parms +
                                 " /Columns " + std::to_string(W) + " >> " + c.Extra + " >>";
        Doc doc;
        // Decoded without a shown size, so it keeps its bits. It is loaded once for each width and
        // serves as the reference for every size below.
        TPDFImageDecoder whole;
        whole.LoadFromObject(doc.Stream(dict, c.Data));
        ASSERT_TRUE(whole.Decoded) << whole.DecodeLog;
        ASSERT_EQ(whole.Bitmap->PixelFormat(), plat::pf1bit);
        for (const Shown& s : sizes) {
          SCOPED_TRACE("shown " + std::to_string(s.W) + " x " + std::to_string(s.H));
          TPDFImageDecoder reduced;
          // Must be set before the load, since the reduction happens while the rows are decoded.
          reduced.ShownPixelsW = s.W, reduced.ShownPixelsH = s.H;
          reduced.LoadFromObject(doc.Stream(dict, c.Data));
          ASSERT_TRUE(reduced.Decoded) << reduced.DecodeLog;
          // The same faults must be reported either way, so reducing must not hide a damaged row
          // or add an entry of its own.
          EXPECT_EQ(reduced.DecodeLog, whole.DecodeLog);
          // The shown size is rounded up and never exceeds the picture. At 612.5 x 396.1 this
          // gives 613 x 397: nothing to reduce for a width of 613 or 608, but a reduction for the
          // width of 622.
          const int32_t w = std::min<int32_t>(width, static_cast<int32_t>(std::ceil(s.W)));
          const int32_t h = std::min<int32_t>(H, static_cast<int32_t>(std::ceil(s.H)));
          const bool smaller = w < width || h < H;
          EXPECT_EQ(reduced.Bitmap->PixelFormat(), smaller ? plat::pf8bit : plat::pf1bit);
          EXPECT_EQ(reduced.Bitmap->GetWidth(), smaller ? w : width);
          EXPECT_EQ(reduced.NeedsFinerDecode(s.W, s.H), false);
          // A reduced picture is too coarse at twice the size and must be decoded again. One that
          // kept its bits has nothing finer to offer, so the answer stays false however large it
          // is shown.
          EXPECT_EQ(reduced.NeedsFinerDecode(s.W * 2, s.H * 2), smaller);
          if (kind.Stencil) {
            auto want = whole.StencilCoverage(w, h);
            auto got = reduced.StencilCoverage(w, h);
            ASSERT_TRUE(want && got);
            ASSERT_EQ(got->GetWidth(), w);
            ASSERT_EQ(got->GetHeight(), h);
            int differ = 0;
            // Coverage has four bytes a pixel, and rows must match exactly. Counting the rows that
            // differ gives one short message instead of one for each pixel.
            for (int32_t y = 0; y < h; ++y)
              differ += std::memcmp(want->ScanLine(y), got->ScanLine(y), static_cast<size_t>(4 * w)) != 0;
            EXPECT_EQ(differ, 0) << "rows that differ";
            // Stencils are settled by their coverage, so the comparison through the canvas below
            // is for pictures alone.
            continue;
          }
          // Maps the unit square upright onto the shown size: its top edge goes to y = -s.H + s.H
          // = 0 and its bottom edge to s.H, as device rows count downwards.
          const engine::TPDFMatrix shown{s.W, 0, 0, -s.H, 0, s.H};
          PixelsCanvas fromWhole, fromReduced;
          ASSERT_TRUE(whole.DrawToCanvas(fromWhole, shown, plat::clBlack));
          ASSERT_TRUE(reduced.DrawToCanvas(fromReduced, shown, plat::clBlack));
          // Both roads must hand over w x h pixels. For 900 x 600 that is still the picture's own
          // size, so enlarging is left to the canvas.
          ASSERT_EQ(fromReduced.Last.GetWidth(), w);
          ASSERT_EQ(fromReduced.Last.GetHeight(), h);
          ASSERT_EQ(fromWhole.Last.GetWidth(), w);
          ASSERT_EQ(fromWhole.Last.GetHeight(), h);
          int worst = 0;
          for (int32_t y = 0; y < h; ++y) {
            const uint8_t* a = fromWhole.Last.ScanLine(y);
            const uint8_t* b = fromReduced.Last.ScanLine(y);
            // Walks the 3 * w colour bytes of a row. One level of difference is allowed, as the
            // whole picture is reduced at drawing and the other during decoding.
            for (int32_t i = 0; i < 3 * w; ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
          }
          EXPECT_LE(worst, 1);
        }
      }
    }
  }
  {
    SCOPED_TRACE("the whole road keeps the coded bits");
    Doc doc;
    TPDFImageDecoder d;
    d.LoadFromObject(doc.Stream("<< /Width 613 /Height 397 /ImageMask true /Filter /CCITTFaxDecode /DecodeParms "
                                "<< /K -1 /Columns 613 >> >>",
                                g4));
    ASSERT_TRUE(d.Decoded);
    int wrong = 0;
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x) {
        const bool black = (bits[static_cast<size_t>(y) * ((W + 7) / 8) + x / 8] >> (7 - x % 8)) & 1;
        // In the test's bits a set bit is black, while the decoder without BlackIs1 gives black as
        // 0, so the two must be opposite at every pixel.
        wrong += ((d.Bitmap->ScanLine(y)[x / 8] >> (7 - x % 8)) & 1) != (black ? 0 : 1);
      }
    EXPECT_EQ(wrong, 0);
  }
  {
    SCOPED_TRACE("a picture of 30,000 blank fax rows shown small is never held whole");
    Doc doc;
    TPDFImageDecoder d;
    // Held whole at one bit a pixel, the picture would take 3750 * 30000 = 112,500,000 bytes;
    // reduced to 300 x 300 at 8 bits it takes about 90,000. The limit of 1 << 20 below lies
    // between the two.
    d.ShownPixelsW = 300, d.ShownPixelsH = 300;
    // Group 4 rows as white as the row above: one bit each.
    d.LoadFromObject(doc.Stream("<< /Width 30000 /Height 30000 /ColorSpace /DeviceGray /BitsPerComponent 1 "
                                "/Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns 30000 >> >>",
                                std::string(30000 / 8, '\xFF')));
    ASSERT_TRUE(d.Decoded) << d.DecodeLog;
    EXPECT_EQ(d.Bitmap->GetWidth(), 300);
    EXPECT_LT(d.GetImageDataSize(), 1 << 20);
    EXPECT_EQ(RGBAt(*d.Bitmap, 150, 150), "255,255,255");
  }
}

TEST(ImageDecoderInline, LoadsParsedImages) {
  struct Case {
    const char* Name;
    std::string Content;
    std::string Pixel0;
  };
  // In the literal lookup the three octal zeros are entry 0 and the characters /AB are entry 1, or
  // 47,65,66; a parser that took the slash for the start of a name would lose it. In the stencil,
  // 0x40 begins with a 0 bit, which paints and so reads as 255.
  const Case cases[] = {
      {"abbreviated grey", "BI /W 2 /H 1 /CS /G /BPC 8 ID \x10\x20\nEI", "16,16,16"},
      // A lookup string holding "/" keeps it.
      {"Indexed with a literal lookup", "BI /W 1 /H 1 /CS [/I /RGB 1 (\\000\\000\\000/AB)] /BPC 8 ID \x01\nEI",
       "47,65,66"},
      {"filters by their short names", "BI /W 1 /H 1 /CS /RGB /BPC 8 /F [/AHx] ID 0A141E>\nEI", "10,20,30"},
      {"stencil without BPC", "BI /W 2 /H 1 /IM true ID \x40\nEI", "255,255,255"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    engine::TPDFInlineImage img;
    // The parser starts just behind the two letters of BI, which the caller is expected to have
    // read already.
    size_t pos = 2;
    ASSERT_TRUE(engine::ParseInlineImage(c.Content, pos, img, {}, nullptr));
    TPDFImageDecoder d;
    d.LoadInlineImage(img, nullptr);
    ASSERT_TRUE(d.Decoded) << d.DecodeLog;
    EXPECT_EQ(RGBAt(*d.Bitmap, 0, 0), c.Pixel0) << d.DecodeLog;
  }
}

TEST(ImageDecoderDraw, OnTheVectorGraphicsCanvas) {
  // A 2 x 1 red/green image under a soft mask that hides its right half,
  // and a stencil in blue, drawn onto white.
  plat::TBitmap target(4, 2, plat::pf32bit);
  target.Fill(plat::clWhite);
  plat::TCanvas canvas(target);
  Doc doc;
  doc.Add(5, doc.Stream("<< /Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 >>", Raw({255, 0})));
  {
  // The canvas lives in a block of its own, so it is destroyed, and its drawing ended, before the
  // target's pixels are read below.
  engine::TPDFPicasso c;
  if (!c.StartGDIPlus(&canvas, engine::TGDIPlusSettings{})) GTEST_SKIP() << "no vector graphics canvas";
  TPDFImageDecoder image;
  image.LoadFromObject(doc.Stream("<< /Width 2 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 /SMask 5 0 R >>",
                                  Raw({255, 0, 0, 0, 255, 0})));
  // The unit square onto the top row: x 0..4, y 0..1 (device y grows down).
  image.DrawToCanvas(c, engine::TPDFMatrix{4, 0, 0, -1, 0, 1}, plat::clBlack);
  TPDFImageDecoder stencil;
  stencil.LoadFromObject(doc.Stream("<< /Width 2 /Height 1 /ImageMask true >>", Raw({0x40})));
  // With 2 as the offset the unit square lands on y 1..2, the bottom row, so the stencil does not
  // touch the picture drawn above it.
  stencil.DrawToCanvas(c, engine::TPDFMatrix{4, 0, 0, -1, 0, 2}, plat::RGBColor(0, 0, 255));
  }
  // Columns 0 and 3 are read because each source pixel is stretched over two columns, and the
  // middle ones lie next to the edge, where smoothing may blend them.
  EXPECT_EQ(RGBAt(target, 0, 0), "255,0,0");
  EXPECT_EQ(RGBAt(target, 3, 0), "255,255,255");  // masked out
  EXPECT_EQ(RGBAt(target, 0, 1), "0,0,255");      // painted by the stencil
  EXPECT_EQ(RGBAt(target, 3, 1), "255,255,255");
}

TEST(ImageDecoderDraw, PatchMaskPaletteOfAOneBitPNG) {
  // A 1 x 1 palette PNG: entry 0 white (painted), entry 1 black.
  auto chunk = [](const std::string& Type, const std::string& Data) {
    std::string c;
    // The length goes in first as four bytes, highest first, and counts the data alone, without
    // the type or the checksum.
    for (int s = 24; s >= 0; s -= 8) c += static_cast<char>(Data.size() >> s);
    c += Type + Data;
    // The checksum covers type and data, so the four length bytes are skipped.
    const uint32_t crc = engine::PNGCrc32(c.data() + 4, c.size() - 4);
    for (int s = 24; s >= 0; s -= 8) c += static_cast<char>(crc >> s);
    return c;
  };
  // The header asks for 1 x 1 pixel, one bit deep, with colour type 3 (palette). The picture data
  // is a filter byte of 0 and one row byte of 0, so the pixel uses entry 0.
  const std::string png = Raw({0x89, 'P', 'N', 'G', 13, 10, 26, 10}) + chunk("IHDR", Raw({0, 0, 0, 1, 0, 0, 0, 1, 1, 3, 0, 0, 0})) +
                          chunk("PLTE", Raw({255, 255, 255, 0, 0, 0})) +
                          chunk("IDAT", engine::FlateCompressText(Raw({0, 0}))) + chunk("IEND", "");
  TPDFImageDecoder d;
  // The packed file is put in place by hand, without loading a picture, so only the patching is
  // under test. Each call below works on what the one before left.
  d.Packed = std::make_unique<plat::TMemoryStream>();
  d.Packed->SetBytes(png);
  d.PatchMaskPalette("SetTrans", plat::RGBColor(255, 0, 0));
  const std::string set = d.Packed->Bytes();
  const size_t plte = set.find("PLTE");
  ASSERT_NE(plte, std::string::npos);
  // The chunk's data starts four bytes after its name begins, and two entries of three bytes make
  // six.
  EXPECT_EQ(set.substr(plte + 4, 6), Raw({255, 0, 0, 0, 0, 0}));  // the painted entry takes the colour
  const size_t trns = set.find("tRNS");
  ASSERT_NE(trns, std::string::npos);
  // PNG requires the transparency chunk to stand before the picture data, and a reader may ignore
  // or reject one that comes later.
  EXPECT_LT(trns, set.find("IDAT"));
  // One alpha byte for each entry: the painted entry is opaque and the other fully transparent.
  EXPECT_EQ(set.substr(trns + 4, 2), Raw({255, 0}));
  plat::gdipcodec::TDecoded decoded;
  EXPECT_TRUE(plat::gdipcodec::Decode(set, plat::gdipcodec::TFormat::PNG, 0, false, decoded));  // CRCs hold
  d.PatchMaskPalette("Reset", 0);
  const std::string reset = d.Packed->Bytes();
  // Reset must bring back white for the painted entry, whatever colour was set before, so that the
  // next colour starts from the same palette.
  EXPECT_EQ(reset.substr(reset.find("PLTE") + 4, 6), Raw({255, 255, 255, 0, 0, 0}));
  d.PatchMaskPalette("Swap", 0);
  const std::string swapped = d.Packed->Bytes();
  // Swap exchanges the two entries, so the pixel that was white is now black, while the picture
  // data stays as it is.
  EXPECT_EQ(swapped.substr(swapped.find("PLTE") + 4, 6), Raw({0, 0, 0, 255, 255, 255}));
}
