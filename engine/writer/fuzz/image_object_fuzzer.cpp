// Picture files turned into image objects and saved.
#include "engine/writer/fuzz/ImageObjectFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  imagefuzz::FuzzImageObject(data, size);
  return 0;
}
