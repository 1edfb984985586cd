// Loads arbitrary bytes as a stored XMP packet, changes a property and saves.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/core/CorvaneXMP.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  engine::TCorvaneXMP xmp;
  xmp.LoadFromString(std::string(reinterpret_cast<const char*>(data), size));
  xmp.SetTitle(u"t");
  xmp.SetCreateDate(u"D:20240102030405Z");
  std::string out;
  xmp.SaveToString(out);
  return 0;
}
