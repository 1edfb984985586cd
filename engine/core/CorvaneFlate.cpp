#include "CorvaneFlate.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <new>

namespace engine {

std::string FlateCompressText(std::string_view data) {
  if (data.empty()) return {};
  try {
    z_stream zs{};
    if (deflateInit(&zs, Z_DEFAULT_COMPRESSION) != Z_OK) return {};
    std::string out;
    out.resize(deflateBound(&zs, static_cast<uLong>(std::min<size_t>(data.size(), ULONG_MAX))));
    size_t inPos = 0, outPos = 0;
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
      if (outPos == out.size()) out.resize(out.size() + out.size() / 2 + 256);
      size_t inChunk = std::min<size_t>(data.size() - inPos, UINT_MAX);
      size_t outChunk = std::min<size_t>(out.size() - outPos, UINT_MAX);
      zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + inPos));
      zs.avail_in = static_cast<uInt>(inChunk);
      zs.next_out = reinterpret_cast<Bytef*>(out.data() + outPos);
      zs.avail_out = static_cast<uInt>(outChunk);
      bool last = inPos + inChunk == data.size();
      rc = deflate(&zs, last ? Z_FINISH : Z_NO_FLUSH);
      inPos += inChunk - zs.avail_in;
      outPos += outChunk - zs.avail_out;
      if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
        deflateEnd(&zs);
        return {};
      }
    }
    deflateEnd(&zs);
    out.resize(outPos);
    return out;
  } catch (const std::bad_alloc&) {
    return {};
  }
}

std::string FlateDecompressText(std::string_view data, size_t maxOutput, FlateStatus* status) {
  FlateStatus st = FlateStatus::Ok;
  std::string out;
  if (data.empty() || maxOutput == 0) {
    if (status) *status = data.empty() ? FlateStatus::Ok : FlateStatus::OutputCapped;
    return out;
  }
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) {
    if (status) *status = FlateStatus::Failed;
    return out;
  }
  try {
    // Start near a typical ratio and grow geometrically so large outputs
    // are not copied over and over.
    size_t initial = std::min(maxOutput, std::max<size_t>(256, (data.size() + 255) / 256 * 256 * 4));
    out.resize(initial);
    size_t inPos = 0, outPos = 0;
    for (;;) {
      if (outPos == out.size()) {
        if (out.size() >= maxOutput) {
          st = FlateStatus::OutputCapped;
          break;
        }
        out.resize(std::min(maxOutput, out.size() * 2));
      }
      size_t inChunk = std::min<size_t>(data.size() - inPos, UINT_MAX);
      size_t outChunk = std::min<size_t>(out.size() - outPos, UINT_MAX);
      zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + inPos));
      zs.avail_in = static_cast<uInt>(inChunk);
      zs.next_out = reinterpret_cast<Bytef*>(out.data() + outPos);
      zs.avail_out = static_cast<uInt>(outChunk);
      int rc = inflate(&zs, Z_NO_FLUSH);
      size_t usedIn = inChunk - zs.avail_in;
      size_t madeOut = outChunk - zs.avail_out;
      inPos += usedIn;
      outPos += madeOut;
      if (rc == Z_STREAM_END) break;
      if (rc == Z_DATA_ERROR) {
        st = FlateStatus::DataError;
        break;
      }
      if (rc == Z_BUF_ERROR || rc == Z_OK) {
        if (inPos == data.size() && zs.avail_out > 0) {
          st = FlateStatus::Truncated;  // input used up before the end
          break;
        }
        if (usedIn == 0 && madeOut == 0 && zs.avail_out > 0) {
          st = FlateStatus::Truncated;  // no progress possible
          break;
        }
        continue;
      }
      // Z_NEED_DICT, Z_MEM_ERROR, Z_STREAM_ERROR: nothing usable.
      st = FlateStatus::Failed;
      outPos = 0;
      break;
    }
    inflateEnd(&zs);
    out.resize(outPos);
    out.shrink_to_fit();
  } catch (const std::bad_alloc&) {
    inflateEnd(&zs);
    out.clear();
    st = FlateStatus::Failed;
  }
  if (status) *status = st;
  return out;
}

}  // namespace engine
