// Fuzz target of the JPEG2000 picture reader (see PictureFuzz.h for the input).
#include "PictureFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  picturefuzz::FuzzJPEG2000(data, size);
  return 0;
}
