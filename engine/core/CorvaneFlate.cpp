/*
 * Compresses and inflates zlib data, either in one call or piece by piece. FlateDecompressText
 * drives a TFlateInflater in a loop, growing its buffer up to the cap until the inflater reports
 * an end. The inflater keeps its zlib stream between Inflate calls and holds its finished flag and
 * status until Restart clears them.
 */
#include "CorvaneFlate.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <new>

namespace engine {

std::string FlateCompressText(std::string_view data) { return FlateCompressText(data, Z_DEFAULT_COMPRESSION); }

// Empty input gives an empty string, not an empty zlib stream, and zlib errors do too.
// FlateDecompressText maps empty input back to empty output.
std::string FlateCompressText(std::string_view data, int level) {
  if (data.empty()) return {};
  try {
    z_stream zs{};
    if (deflateInit(&zs, level) != Z_OK) return {};
    std::string out;
    out.resize(deflateBound(&zs, static_cast<uLong>(std::min<size_t>(data.size(), ULONG_MAX))));
    size_t inPos = 0, outPos = 0;
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
      // Used when the bound falls short: 1000 bytes grow to 1756.
      if (outPos == out.size()) out.resize(out.size() + out.size() / 2 + 256);
      // zlib counts in unsigned int, so larger buffers are handed over in pieces. Z_FINISH may be
      // given just with the piece that reaches the end of the input.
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

// Damaged or truncated data still returns the bytes inflated before the break; a failed inflater
// returns none.
std::string FlateDecompressText(std::string_view data, size_t maxOutput, FlateStatus* status) {
  FlateStatus st = FlateStatus::Ok;
  std::string out;
  if (data.empty() || maxOutput == 0) {
    if (status) *status = data.empty() ? FlateStatus::Ok : FlateStatus::OutputCapped;
    return out;
  }
  try {
    TFlateInflater inflater;
    // Start near a typical ratio and grow geometrically so large outputs
    // are not copied over and over.
    size_t initial = std::min(maxOutput, std::max<size_t>(256, (data.size() + 255) / 256 * 256 * 4));
    // 1000 input bytes round up to 1024 and start with a 4096-byte buffer, unless the cap is
    // lower.
    out.resize(initial);
    size_t inPos = 0, outPos = 0;
    const auto* in = reinterpret_cast<const uint8_t*>(data.data());
    while (!inflater.Finished()) {
      if (outPos == out.size()) {
        if (out.size() >= maxOutput) {
          st = FlateStatus::OutputCapped;
          break;
        }
        out.resize(std::min(maxOutput, out.size() * 2));
      }
      size_t used = 0;
      // Passing true for InputEnded is what ends this loop on truncated data; otherwise the
      // inflater would keep waiting for more input.
      outPos += inflater.Inflate(in + inPos, data.size() - inPos, used, reinterpret_cast<uint8_t*>(out.data() + outPos),
                                 out.size() - outPos, true);
      inPos += used;
    }
    if (inflater.Finished()) st = inflater.Status();
    // Z_NEED_DICT, Z_MEM_ERROR, Z_STREAM_ERROR: nothing usable.
    if (st == FlateStatus::Failed) outPos = 0;
    out.resize(outPos);
    out.shrink_to_fit();
  } catch (const std::bad_alloc&) {
    out.clear();
    st = FlateStatus::Failed;
  }
  if (status) *status = st;
  return out;
}

struct TFlateInflater::State {
  // Living on the heap gives the stream a fixed address, which zlib needs because its internal
  // state points back to it.
  z_stream zs{};
  bool open = false;
};

TFlateInflater::TFlateInflater() : state_(std::make_unique<State>()) { Restart(); }

TFlateInflater::~TFlateInflater() {
  if (state_->open) inflateEnd(&state_->zs);
}

// Reuses zlib's memory when the reset works and otherwise sets up a new stream. If that fails too,
// the inflater counts as finished, so Inflate does nothing and the destructor has nothing to
// release.
void TFlateInflater::Restart() {
  finished_ = false;
  status_ = FlateStatus::Ok;
  if (state_->open) {
    if (inflateReset(&state_->zs) == Z_OK) return;
    inflateEnd(&state_->zs);
    state_->open = false;
  }
  state_->zs = z_stream{};
  if (inflateInit(&state_->zs) == Z_OK) {
    state_->open = true;
  } else {
    finished_ = true;
    status_ = FlateStatus::Failed;
  }
}

// Returns the bytes written and sets Consumed to the input taken; the caller advances both
// positions and calls again. Input after the end of the stream is left unconsumed.
size_t TFlateInflater::Inflate(const uint8_t* In, size_t InLen, size_t& Consumed, uint8_t* Out, size_t OutCap,
                               bool InputEnded) {
  Consumed = 0;
  if (finished_ || OutCap == 0) return 0;
  z_stream& zs = state_->zs;
  const size_t inChunk = std::min<size_t>(InLen, UINT_MAX);
  const size_t outChunk = std::min<size_t>(OutCap, UINT_MAX);
  zs.next_in = const_cast<Bytef*>(In);
  zs.avail_in = static_cast<uInt>(inChunk);
  zs.next_out = Out;
  zs.avail_out = static_cast<uInt>(outChunk);
  const int rc = inflate(&zs, Z_NO_FLUSH);
  Consumed = inChunk - zs.avail_in;
  const size_t made = outChunk - zs.avail_out;
  if (rc == Z_STREAM_END) {
    finished_ = true;
  } else if (rc == Z_DATA_ERROR) {
    finished_ = true;
    status_ = FlateStatus::DataError;
  } else if (rc == Z_OK || rc == Z_BUF_ERROR) {
    // No progress with room left, and either all input given or some input
    // that zlib will not take: the data stops short.
    if (made == 0 && zs.avail_out > 0 && ((InputEnded && Consumed == inChunk) || (inChunk > 0 && Consumed == 0))) {
      // Output must have stopped as well: a call that takes the last input but still writes bytes
      // leaves this verdict to the next call.
      finished_ = true;
      status_ = FlateStatus::Truncated;
    }
  } else {
    finished_ = true;
    status_ = FlateStatus::Failed;
  }
  return made;
}

}  // namespace engine
