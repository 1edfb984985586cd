// Hard caps on sizes taken from image data, one section per codec. A value
// past its cap ends the decode with the codec's failure result; nothing is
// allocated or looped over for it.
#pragma once

#include <cstdint>

namespace engine {

// --- CCITT fax ---
// Widest fax row: 2^17 pixels is over five metres at 600 dpi, far beyond any
// scanner, and keeps the two changing-element lists at about 1 MiB.
inline constexpr int32_t kCCITTMaxColumns = 1 << 17;
// Most rows: the same bound as the width.
inline constexpr int32_t kCCITTMaxRows = 1 << 17;
// Largest packed output (rows x ceil(columns / 8)): 256 MiB holds an A0 page
// at 600 dpi several times over.
inline constexpr int64_t kCCITTMaxRasterBytes = int64_t{1} << 28;

}  // namespace engine
