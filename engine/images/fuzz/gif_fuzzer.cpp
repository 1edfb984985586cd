// Fuzz target of the GIF picture reader (see PictureFuzz.h for the input).
#include "PictureFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  picturefuzz::FuzzGIF(data, size);
  return 0;
}
