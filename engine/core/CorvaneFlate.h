// zlib compression and decompression of whole byte strings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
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
// The same at a zlib compression level (0 to 9, or -1 for the default).
std::string FlateCompressText(std::string_view data, int level);

// The inflated bytes of a zlib stream. Truncated or corrupt data yields what
// inflated before the fault; at most maxOutput bytes are produced. Other
// errors give the empty result. Never throws.
std::string FlateDecompressText(std::string_view data,
                                size_t maxOutput = kMaxDecodedStreamBytes,
                                FlateStatus* status = nullptr);

// Incremental inflation of one zlib stream, for readers that hand out decoded
// bytes on demand instead of decoding a whole string. The caller feeds input
// as it reads it and takes output in pieces of its own size. zlib checks the
// stored-block lengths and the Adler-32 trailer; a mismatch ends the stream
// with DataError after the bytes decoded before it. Never throws.
class TFlateInflater {
 public:
  TFlateInflater();
  ~TFlateInflater();
  TFlateInflater(const TFlateInflater&) = delete;
  TFlateInflater& operator=(const TFlateInflater&) = delete;

  // Starts a new stream; Status() becomes Ok and Finished() false.
  void Restart();
  // Inflates from In (Consumed receives the bytes used) into Out and returns
  // the bytes produced. InputEnded says no input follows In: a stream that
  // cannot complete then becomes Truncated.
  size_t Inflate(const uint8_t* In, size_t InLen, size_t& Consumed, uint8_t* Out, size_t OutCap, bool InputEnded);
  // True once the stream ended, completely or through a fault (see Status).
  bool Finished() const { return finished_; }
  FlateStatus Status() const { return status_; }

 private:
  struct State;
  std::unique_ptr<State> state_;
  bool finished_ = false;
  FlateStatus status_ = FlateStatus::Ok;
};

}  // namespace engine
