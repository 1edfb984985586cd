// Feeds arbitrary bytes to the cross-reference reader: the startxref search,
// then the section walk from that offset and from an offset taken from the
// first input bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/core/CorvaneXRef.h"

namespace xref_fuzz {

inline int RunInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  engine::TPDFMemoryByteSource source(bytes);
  engine::TPDFXRefReader reader(source);
  int64_t sink = 0;
  // Summed in 64 bits: fields from the file reach the 32-bit limits.
  reader.OnEntry = [&sink](int32_t n, int32_t v1, char kind, int32_t v2) {
    sink += int64_t{n} + int64_t{v1} + int64_t{kind} + int64_t{v2};
  };
  reader.OnTrailer = [&sink](const std::string& text) { sink += static_cast<int64_t>(text.size()); };
  reader.OnSection = [&sink](int64_t offset) { sink += offset; };
  reader.ReadSection(reader.FindStartXRef());
  if (size >= 2) reader.ReadSection((data[0] << 8 | data[1]) % static_cast<int64_t>(size));
  return sink == 42 ? 0 : 0;
}

}  // namespace xref_fuzz

#ifndef XREF_FUZZ_NO_ENTRY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return xref_fuzz::RunInput(data, size); }
#endif
