// The body of the metafile fuzz target, shared with the test that replays
// its seeds and found inputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/core/CorvaneDocument.h"
#include "engine/writer/CorvaneImage.h"
#include "platform/PlatStreams.h"

namespace metafilefuzz {

// A valid EMF header for a 200 x 100 pixel frame, so that mutated records
// reach the converter's handlers.
inline std::string FixedHeader() {
  std::string h;
  auto put = [&h](uint32_t v) {
    for (int i = 0; i < 4; ++i) h.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  for (uint32_t v : {1u, 88u, 0u, 0u, 199u, 99u, 0u, 0u, 5080u, 2540u, 0x464D4520u, 0x10000u, 0u, 0u})
    put(v);
  put(16);
  for (uint32_t v : {0u, 0u, 0u, 1000u, 1000u, 254u, 254u}) put(v);
  return h;
}

// Byte 0: bit 0 puts the fixed header in front of the rest (records only),
// bit 1 embeds fonts. The picture goes through the image road into a saved
// document.
inline void FuzzMetafile(const uint8_t* data, size_t size) {
  if (size < 1) return;
  std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] & 1) bytes = FixedHeader() + bytes;
  engine::TPDFDocument doc;
  doc.NewDocumentSkeleton();
  engine::TPDFImage image(doc.Structure.get(), "Im1");
  image.Compress = 1;
  plat::TMemoryStream stream;
  stream.SetBytes(bytes);
  if (!image.LoadFromStream(stream, data[0] & 2 ? 1 : 0)) {
    if (image.LoadError.empty()) __builtin_trap();
    return;
  }
  if (!image.Reference || image.Width <= 0 || image.Height <= 0) __builtin_trap();
  if (doc.SaveToString().empty()) __builtin_trap();
}

}  // namespace metafilefuzz
