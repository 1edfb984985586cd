// The record of GDI+ rendering options that the facade keeps and copies into
// every page render, canvas and picture writer.
#pragma once

#include <cstdint>
#include <string>

namespace engine {

// Options handed to the page renderer with every render. Item 1 of
// SetGDIPlusOption lands in Option1, which comes first.
struct TGDIPlusSettings {
  std::u16string LibraryName = u"gdiplus.dll";
  uint8_t Option1 = 1;  // anti-aliased drawing
  uint8_t Option0 = 1;  // draw through the GDI+ canvas
  uint8_t Option2 = 1;  // read by neither canvas
  uint8_t Option3 = 0;  // smooth image scaling
  uint8_t Option4 = 1;  // apply clipping paths
  int32_t Option5 = 0;  // 0..255
};

}  // namespace engine
