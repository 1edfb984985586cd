// A page showing one picture with a soft mask, for the tests of pictures
// shared between documents: distinct copies of it differ only in their
// object numbers.
#pragma once

#include <string>
#include <vector>

#include "testing/TestSupport.h"

namespace picturepages {

// A page of 100 x 100 points showing a 96 x 96 picture (a colour ramp in
// Red's channel) with a round soft mask in a Size x Size square; Filler
// null objects before the picture move its numbers.
inline std::string PicturePage(int Filler, int Red, int Size) {
  std::string rgb, alpha;
  for (int y = 0; y < 96; ++y)
    for (int x = 0; x < 96; ++x) {
      rgb += static_cast<char>(Red ? 128 + x : 0);
      rgb += static_cast<char>(2 * y);
      rgb += static_cast<char>(Red ? 0 : 255 - x);
      const int dx = x - 48, dy = y - 48;
      alpha += static_cast<char>(dx * dx + dy * dy < 40 * 40 ? 255 : 0);
    }
  const int image = 5 + Filler, mask = image + 1;
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Resources << /XObject << /Im " + std::to_string(image) +
          " 0 R >> >> /Contents 4 0 R >>",
      testsupport::StreamObject("", "q " + std::to_string(Size) + " 0 0 " + std::to_string(Size) + " 5 5 cm /Im Do Q")};
  for (int i = 0; i < Filler; ++i) objects.push_back("null");
  objects.push_back(testsupport::StreamObject("/Type /XObject /Subtype /Image /Width 96 /Height 96 /ColorSpace "
                                              "/DeviceRGB /BitsPerComponent 8 /SMask " +
                                                  std::to_string(mask) + " 0 R",
                                              rgb));
  objects.push_back(testsupport::StreamObject(
      "/Type /XObject /Subtype /Image /Width 96 /Height 96 /ColorSpace /DeviceGray /BitsPerComponent 8", alpha));
  return testsupport::AssemblePDF(objects);
}

}  // namespace picturepages
