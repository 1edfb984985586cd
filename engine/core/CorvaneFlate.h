// zlib compression and decompression of whole byte strings.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "PDFLimits.h"

namespace engine {

enum class FlateStatus {
  Ok,           // complete zlib stream inflated
  Truncated,    // input ended before the end of the stream
  DataError,    // corrupt data; output holds what inflated before it
  OutputCapped, // output reached maxOutput; output holds that much
  Failed,       // any other zlib error; output is empty
};

// A zlib stream (header, deflate data, Adler-32) at the default level; empty
// for empty input or on error.
std::string FlateCompressText(std::string_view data);

// The inflated bytes of a zlib stream. Truncated or corrupt data yields what
// inflated before the fault; at most maxOutput bytes are produced. Other
// errors give the empty result. Never throws.
std::string FlateDecompressText(std::string_view data,
                                size_t maxOutput = kMaxDecodedStreamBytes,
                                FlateStatus* status = nullptr);

}  // namespace engine
