// The body of the image-object fuzz target, shared with the test that
// replays its seeds and found inputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/core/CorvaneDocument.h"
#include "engine/writer/CorvaneImage.h"
#include "platform/PlatStreams.h"

namespace imagefuzz {

// Byte 0 chooses the loading option -3..9 (TIFF pages, the bitmap road,
// PNG alpha modes and the modes past the last); the rest is the picture.
// A picture that loads is written into a saved document.
inline void FuzzImageObject(const uint8_t* data, size_t size) {
  if (size < 1) return;
  engine::TPDFDocument doc;
  doc.NewDocumentSkeleton();
  engine::TPDFImage image(doc.Structure.get(), "Im1");
  image.Compress = data[0] & 0x80 ? 1 : 0;
  const int32_t option = data[0] % 13 - 3;
  plat::TMemoryStream stream;
  stream.SetBytes(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  if (!image.LoadFromStream(stream, option)) {
    if (image.LoadError.empty()) __builtin_trap();  // a failure always says why
    return;
  }
  if (!image.Reference || !image.Dictionary || image.Width <= 0 || image.Height <= 0)
    __builtin_trap();
  if (doc.SaveToString().empty()) __builtin_trap();
}

}  // namespace imagefuzz
