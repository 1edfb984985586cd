// Fuzz target of the BMP reader of the bitmap layer (see PictureFuzz.h for the input).
#include "PictureFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  picturefuzz::FuzzBMP(data, size);
  return 0;
}
