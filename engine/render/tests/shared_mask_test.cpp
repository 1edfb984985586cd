// Pictures whose soft masks are stored again and again with the same data
// (an office suite writes one per picture) decode that mask once per
// document; masks that differ in their data or in an entry that changes
// their decoding (Decode, their size, the size they are shown at) are each
// decoded for themselves, and every picture keeps its own mask.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/core/CorvaneDocument.h"
#include "engine/core/CorvanePageTree.h"
#include "engine/fonts/CorvaneFontCollection.h"
#include "engine/render/CorvaneRenderer.h"
#include "testing/TestSupport.h"

namespace {

std::string Stream(const std::string& Dict, const std::string& Data) {
  return Dict.substr(0, Dict.size() - 2) + " /Length " + std::to_string(Data.size()) + " >>\nstream\n" + Data +
         "\nendstream";
}

// 2 x 1 samples of red, each shown 20 x 20 points.
const std::string kRed = std::string("\xFF\x00\x00\xFF\x00\x00", 6);

TEST(SharedSoftMasks, DecodedOncePerDocumentEachPictureItsOwn) {
  struct Picture {
    const char* name;
    std::string smask;  // the mask's dictionary entries
    std::string data;   // its samples
    const char* place;  // its cm
    bool leftShows, rightShows;
  };
  const std::vector<Picture> pictures = {
      {"left opaque", "/Width 2 /Height 1", std::string("\xFF\x00", 2), "40 0 0 20 0 20", true, false},
      {"the same mask again", "/Width 2 /Height 1", std::string("\xFF\x00", 2), "40 0 0 20 40 20", true, false},
      {"the same data, inverted", "/Width 2 /Height 1 /Decode [1 0]", std::string("\xFF\x00", 2), "40 0 0 20 80 20",
       false, true},
      {"other data", "/Width 2 /Height 1", std::string("\x00\xFF", 2), "40 0 0 20 120 20", false, true},
      {"the first mask shown larger", "/Width 2 /Height 1", std::string("\xFF\x00", 2), "60 0 0 20 160 20", true,
       false},
  };
  // Objects: catalog, pages, page, content, then a picture and its mask
  // for each.
  std::string content, xobjects;
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                      "", ""};
  for (size_t i = 0; i < pictures.size(); ++i) {
    const int image = static_cast<int>(objects.size()) + 1;
    objects.push_back(Stream("<< /Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceRGB "
                             "/BitsPerComponent 8 /SMask " + std::to_string(image + 1) + " 0 R >>",
                             kRed));
    objects.push_back(Stream("<< /Type /XObject /Subtype /Image " + pictures[i].smask +
                                 " /ColorSpace /DeviceGray /BitsPerComponent 8 >>",
                             pictures[i].data));
    xobjects += "/Im" + std::to_string(i) + " " + std::to_string(image) + " 0 R ";
    content += std::string("q ") + pictures[i].place + " cm /Im" + std::to_string(i) + " Do Q ";
  }
  objects[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 220 60] /Resources << /XObject << " + xobjects +
               " >> >> /Contents 4 0 R >>";
  objects[3] = Stream("<< >>", content);
  engine::TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromBytes(testsupport::AssemblePDF(objects)), 0);

  engine::TDecodedMaskCache masks;
  std::map<int32_t, int> decodes;  // by object number
  for (int render = 0; render < 2; ++render) {
    SCOPED_TRACE(render == 0 ? "first render" : "second render, the document's masks kept");
    engine::TPDFFontCollection fonts;
    engine::TPDFRenderer r(&fonts);
    r.Resolution = 72;
    r.Structure = doc.PageTree->Structure();
    r.PageDict = doc.PageTree->GetPage(1);
    r.DecodedMasks = &masks;
    r.OnBeforeStreamDecode = [&](engine::TPDFStream*, engine::TPDFIndRef* Ref) {
      if (Ref) ++decodes[Ref->ObjectNumber];
    };
    r.RenderPage();
    ASSERT_TRUE(r.Bitmap);
    for (size_t i = 0; i < pictures.size(); ++i) {
      SCOPED_TRACE(pictures[i].name);
      const int x = i == 4 ? 160 : static_cast<int>(40 * i), w = i == 4 ? 60 : 40;
      const plat::TColor red = plat::RGBColor(255, 0, 0);
      EXPECT_EQ(r.Bitmap->GetPixel(x + w / 4, 30) == red, pictures[i].leftShows);
      EXPECT_EQ(r.Bitmap->GetPixel(x + 3 * w / 4, 30) == red, pictures[i].rightShows);
    }
  }
  // Pictures are decoded at every render; of the masks, the first (object
  // 6) once for both pictures that store it (object 8 is never read) and
  // both renders, the others once each.
  EXPECT_EQ(decodes[5], 2);
  EXPECT_EQ(decodes[6], 1);
  EXPECT_EQ(decodes[8], 0);
  EXPECT_EQ(decodes[10], 1);
  EXPECT_EQ(decodes[12], 1);
  EXPECT_EQ(decodes[14], 1);
}

}  // namespace
