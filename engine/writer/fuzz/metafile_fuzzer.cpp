// Metafile pictures converted into Form XObjects and saved.
#include "engine/writer/fuzz/MetafileFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  metafilefuzz::FuzzMetafile(data, size);
  return 0;
}
