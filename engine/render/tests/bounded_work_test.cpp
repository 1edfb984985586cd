// Work bounded by what the page shows: image filters decoded only as far as
// the picture's samples reach, colour spaces refused before any decoding,
// large JPEGs decoded at the scale they are shown at (and decoded again for
// a larger placement), tiling cells drawn directly where a fill meets few
// of them.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/core/CorvaneFlate.h"
#include "engine/images/CorvaneJPEG.h"
#include "engine/render/CorvaneImageDecoder.h"
#include "engine/render/CorvaneInlineImage.h"
#include "engine/render/CorvanePatterns.h"
#include "engine/render/tests/CanvasRender.h"

using engine::TPDFImageDecoder;

namespace {

struct Doc {
  engine::TPDFStream* Stream(const std::string& Dict, std::string Data) {
    auto* d = dynamic_cast<engine::TPDFDictionary*>(s.ParseText(Dict));
    EXPECT_NE(d, nullptr) << Dict;
    return s.NewStreamFromData(std::move(Data), d);
  }
  engine::TPDFStructure s;
};

std::string RGBAt(const plat::TBitmap& B, int32_t X, int32_t Y) {
  const plat::TColor c = B.GetPixel(X, Y);
  return std::to_string(plat::GetRValue(c)) + "," + std::to_string(plat::GetGValue(c)) + "," +
         std::to_string(plat::GetBValue(c));
}

// Literal runs of a run-length stream.
std::string Literals(const std::string& Data) {
  std::string out;
  for (size_t i = 0; i < Data.size(); i += 128) {
    const std::string chunk = Data.substr(i, 128);
    out += static_cast<char>(chunk.size() - 1);
    out += chunk;
  }
  return out;
}

// A W x H RGB JPEG: a colour ramp with a dark square in the middle.
std::string RampJPEG(int32_t W, int32_t H) {
  plat::TBitmap picture(W, H, plat::pf24bit);
  for (int32_t y = 0; y < H; ++y) {
    uint8_t* p = picture.ScanLine(y);
    for (int32_t x = 0; x < W; ++x, p += 3) {
      const bool square = x > W / 3 && x < 2 * W / 3 && y > H / 3 && y < 2 * H / 3;
      p[0] = square ? 20 : static_cast<uint8_t>(255 * y / H);
      p[1] = square ? 20 : 128;
      p[2] = square ? 20 : static_cast<uint8_t>(255 * x / W);
    }
  }
  engine::TPDFJPEGImage encoder;
  encoder.Quality = 85;
  encoder.Assign(picture);
  plat::TMemoryStream s;
  encoder.SaveToStream(s);
  return s.Bytes();
}

std::string OnePage(const std::string& Content, const std::string& Resources, const std::vector<std::string>& Objs) {
  std::string pdf = "%PDF-1.7\n";
  std::vector<size_t> offsets;
  std::vector<std::string> all = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 150] /Resources << " + Resources +
                                      " >> /Contents 4 0 R >>",
                                  "<< /Length " + std::to_string(Content.size()) + " >>\nstream\n" + Content +
                                      "\nendstream"};
  all.insert(all.end(), Objs.begin(), Objs.end());
  for (size_t i = 0; i < all.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + all[i] + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(all.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t off : offsets) {
    const std::string n = std::to_string(off);
    pdf += std::string(10 - n.size(), '0') + n + " 00000 n \n";
  }
  pdf += "trailer\n<< /Size " + std::to_string(all.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

std::string StreamObject(const std::string& Dict, const std::string& Data) {
  return Dict.substr(0, Dict.rfind(">>")) + " /Length " + std::to_string(Data.size()) + " >>\nstream\n" + Data +
         "\nendstream";
}

}  // namespace

// A picture whose filters expand to 64 MiB (run length under Flate) of
// which it needs 3000 bytes draws its row from those bytes; the rest of the
// stream is never decoded, so nothing reaches the size cap.
TEST(BoundedImageFilters, PictureDecodesWhatItsRowsNeed) {
  std::string row;
  for (int x = 0; x < 1000; ++x) row += x < 500 ? std::string("\xdc\x14\x14", 3) : std::string("\x14\x14\xc8", 3);
  std::string runs = Literals(row);
  for (int i = 0; i < (64 << 20) / 128; ++i) runs += std::string("\x81\x00", 2);
  Doc doc;
  const std::string dict = "<< /Width 1000 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter ";
  struct Case {
    const char* Name;
    std::string Filter, Data;
  } cases[] = {
      {"run length under Flate", "[/FlateDecode /RunLengthDecode]", engine::FlateCompressText(runs)},
      {"Flate of 16 MiB", "/FlateDecode", engine::FlateCompressText(row + std::string(16 << 20, '\0'))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TPDFImageDecoder d;
    d.KeepBitmap = true;
    d.LoadFromObject(doc.Stream(dict + c.Filter + " >>", c.Data));
    ASSERT_TRUE(d.Decoded) << d.DecodeLog;
    EXPECT_EQ(d.DecodeLog, "");
    EXPECT_EQ(RGBAt(*d.Bitmap, 0, 0), "220,20,20");
    EXPECT_EQ(RGBAt(*d.Bitmap, 999, 0), "20,20,200");
  }
  // Short data still reports the damage it meets before the rows end.
  TPDFImageDecoder cut;
  std::string half = engine::FlateCompressText(row);
  half.resize(half.size() / 2);
  cut.LoadFromObject(doc.Stream(dict + "/FlateDecode >>", half));
  EXPECT_NE(cut.DecodeLog.find("FlateDecode"), std::string::npos);
  EXPECT_NE(cut.DecodeLog.find("data short"), std::string::npos);
}

// A DeviceN space of more colorants than a sample may carry (or none) is
// refused before the data is touched: damaged data logs nothing of its own,
// and the inline form is refused alike.
TEST(BoundedImageFilters, DeviceNOfThousandsOfColorantsIsRefusedBeforeDecoding) {
  auto space = [](int N) {
    std::string names;
    for (int i = 0; i < N; ++i) names += " /C" + std::to_string(i);
    return "[/DeviceN [" + names + "] /DeviceGray << /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >>]";
  };
  Doc doc;
  for (int n : {33, 3277}) {
    SCOPED_TRACE(n);
    TPDFImageDecoder d;
    d.LoadFromObject(doc.Stream("<< /Width 81915 /Height 1 /BitsPerComponent 8 /Filter /FlateDecode /ColorSpace " +
                                    space(n) + " >>",
                                "not Flate data"));
    EXPECT_FALSE(d.Decoded);
    EXPECT_NE(d.DecodeLog.find("image with " + std::to_string(n) + " components not decoded"), std::string::npos)
        << d.DecodeLog;
    EXPECT_EQ(d.DecodeLog.find("FlateDecode"), std::string::npos) << d.DecodeLog;
  }
  TPDFImageDecoder few;
  few.LoadFromObject(doc.Stream(
      "<< /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace " + space(2) + " >>", std::string("\x00\x00", 2)));
  EXPECT_TRUE(few.Decoded) << few.DecodeLog;

  engine::TPDFInlineImage inl;
  inl.Width = 2;
  inl.Height = 1;
  inl.BitsPerComponent = 8;
  inl.ColorSpace = space(40);
  inl.Filter = "/FlateDecode";
  inl.Data = "not Flate data";
  TPDFImageDecoder i;
  i.LoadInlineImage(inl, nullptr);
  EXPECT_FALSE(i.Decoded);
  EXPECT_NE(i.DecodeLog.find("40 components not decoded"), std::string::npos) << i.DecodeLog;
}

// A large JPEG is decoded at 1/2, 1/4 or 1/8 of its size, never below the
// size it is shown at; unknown placements, kept pictures and pictures of
// few pixels stay whole.
TEST(BoundedJPEG, DecodedAtTheScaleItIsShownAt) {
  const std::string jpeg = RampJPEG(1024, 1024);
  Doc doc;
  const std::string dict = "<< /Width 1024 /Height 1024 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode >>";
  struct Case {
    const char* Name;
    double W, H;
    bool Keep;
    int32_t Side;
  } cases[] = {
      {"shown at 100 pixels", 100, 100, false, 128},
      {"shown wide and low", 300, 40, false, 512},
      {"shown at 129 pixels", 129, 129, false, 256},
      {"shown at its size", 1024, 1024, false, 1024},
      {"shown larger", 3000, 2000, false, 1024},
      {"placement unknown", 0, 0, false, 1024},
      {"kept for another output", 100, 100, true, 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TPDFImageDecoder d;
    d.ShownPixelsW = c.W;
    d.ShownPixelsH = c.H;
    d.KeepBitmap = c.Keep;
    d.LoadFromObject(doc.Stream(dict, jpeg));
    ASSERT_TRUE(d.Decoded) << d.DecodeLog;
    EXPECT_EQ(std::max(d.Bitmap->GetWidth(), d.Bitmap->GetHeight()), c.Side);
    // The reduced picture shows the same colours where it is flat.
    const int32_t s = d.Bitmap->GetWidth();
    const plat::TColor mid = d.Bitmap->GetPixel(s / 2, s / 2);
    EXPECT_LT(plat::GetRValue(mid), 40);
    EXPECT_EQ(d.NeedsFinerDecode(c.W, c.H), false);
    EXPECT_EQ(d.NeedsFinerDecode(c.W * 4, c.H * 4), s < 1024);
  }
  // A picture of fewer pixels than the cap decodes whole; one of as many
  // is reduced.
  struct Small {
    int32_t W, H, DecodedW;
  } smalls[] = {{255, 257, 255}, {256, 256, 32}};
  static_assert(255 * 257 == engine::kMinReducedJPEGPixels - 1 && 256 * 256 == engine::kMinReducedJPEGPixels);
  for (const Small& c : smalls) {
    SCOPED_TRACE(std::to_string(c.W) + " x " + std::to_string(c.H));
    TPDFImageDecoder small;
    small.ShownPixelsW = small.ShownPixelsH = 10;
    small.LoadFromObject(doc.Stream("<< /Width " + std::to_string(c.W) + " /Height " + std::to_string(c.H) +
                                        " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode >>",
                                    RampJPEG(c.W, c.H)));
    ASSERT_TRUE(small.Decoded) << small.DecodeLog;
    EXPECT_EQ(small.Bitmap->GetWidth(), c.DecodedW);
  }
}

// The renderer's image cache keeps one decoder per image: placed small and
// then large, the large placement is decoded again at its own scale and
// draws what a page with only the large placement draws.
TEST(BoundedJPEG, CachedPictureIsDecodedAgainForALargerPlacement) {
  // At an eighth 160 x 128 pixels: enough for the small placement, too few
  // for the large one.
  const std::string jpeg = RampJPEG(1280, 1024);
  const std::string image = StreamObject(
      "<< /Type /XObject /Subtype /Image /Width 1280 /Height 1024 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
      "/Filter /DCTDecode >>",
      jpeg);
  const std::string large = "q 190 0 0 140 5 5 cm /Im Do Q";
  int32_t refused = 0;
  auto both = rendertest::RenderPageOne(OnePage("q 20 0 0 15 0 0 cm /Im Do Q " + large + " q 20 0 0 15 0 0 cm /Im Do Q",
                                                "/XObject << /Im 5 0 R >>", {image}),
                                        rendertest::ckVectorGraphics, refused);
  auto alone = rendertest::RenderPageOne(OnePage(large, "/XObject << /Im 5 0 R >>", {image}),
                                         rendertest::ckVectorGraphics, refused);
  ASSERT_TRUE(both && alone);
  ASSERT_EQ(both->Width(), alone->Width());
  // The large placement's pixels away from the small ones (bottom left).
  int64_t differ = 0;
  for (int32_t y = 10; y < both->Height() - 30; ++y)
    for (int32_t x = 30; x < both->Width() - 10; ++x)
      if (both->GetPixel(x, y) != alone->GetPixel(x, y)) ++differ;
  EXPECT_EQ(differ, 0);
}

// A fill whose area one page-sized cell covers draws that cell directly: no
// cell picture is made; under an opacity the cell is drawn over the clip's
// area and laid down as one picture, still without the cell's own. A fill
// of many cells draws through the cell picture.
TEST(BoundedTiling, CellCoveringTheFillIsDrawnWithoutAPicture) {
  auto patternPage = [](const std::string& Box, const std::string& Step, const std::string& Extra) {
    const std::string cell = "0 0 1 rg 10 10 80 60 re f";
    return OnePage("q 15 15 120 110 re W n " + Extra + " /Pattern cs /P0 scn 0 0 200 150 re f Q",
                   "/Pattern << /P0 5 0 R >> /ExtGState << /Half << /ca 0.5 >> >>",
                   {StreamObject("<< /Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox " + Box +
                                     " /XStep " + Step + " /YStep " + Step + " /Resources << >> >>",
                                 cell)});
  };
  struct Case {
    const char* Name;
    std::string Pdf;
    bool Picture;
    const char* Inside;  // the cell's square, inside the clip
    const char* Edge;    // past the box of a small cell
  } cases[] = {
      {"one cell covers the area", patternPage("[0 0 200 150]", "3000", ""), false, "0,0,255", "0,0,255"},
      {"nine cells of 60 points", patternPage("[0 0 60 60]", "60", ""), true, "0,0,255", "255,255,255"},
      {"under an opacity", patternPage("[0 0 200 150]", "3000", "/Half gs"), false, "127,127,255", "127,127,255"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    engine::TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromBytes(c.Pdf), 0);
    engine::TPDFFontCollection fonts;
    engine::TPDFRenderer r(&fonts);
    r.Resolution = 72;
    r.Structure = doc.PageTree->Structure();
    r.PageDict = doc.PageTree->GetPage(1);
    r.GDIPlusSettings.Option0 = 1;
    r.RenderPage();
    ASSERT_EQ(r.Patterns.size(), 1u);
    // The cell's picture is made when a fill first needs it.
    EXPECT_EQ(!r.Patterns[0].Pattern->OnRenderCell, c.Picture);
    EXPECT_EQ(RGBAt(*r.Bitmap, 50, 110), c.Inside);
    EXPECT_EQ(RGBAt(*r.Bitmap, 65, 110), c.Edge);
    EXPECT_EQ(RGBAt(*r.Bitmap, 5, 145), "255,255,255");    // outside the clip
  }
}
