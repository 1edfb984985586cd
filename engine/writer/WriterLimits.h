// Hard caps of the content writer on sizes taken from outside input.
#pragma once

#include <cstdint>

namespace engine {

// Largest picture file read into memory to become an image object: 512 MiB
// holds an uncompressed A3 page at 600 dpi in 32 bits with room to spare.
// A larger file is refused before anything is read.
inline constexpr int64_t kMaxPictureFileBytes = int64_t{1} << 29;

}  // namespace engine
