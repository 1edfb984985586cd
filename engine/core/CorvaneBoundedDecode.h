// A filter chain decoded only as far as its reader needs. An image needs
// width x height x components bytes of samples, however far its data would
// expand: each filter of the chain asks the one before it for input only
// while it has not yet produced what is asked of it, so a filter that would
// expand to hundreds of megabytes stops after the bytes the picture shows.
//
// The filters give the same bytes as the whole-string decoders of
// CorvaneFilters.h (the first Need of them), each stage under the same
// output cap (MaxDecodedStreamSize).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/CorvaneFilters.h"

namespace engine {

enum class TPDFFilterStepKind { kFlate, kLZW, kRunLength, kASCIIHex, kASCII85 };

// One filter of a chain, with its parameters.
struct TPDFFilterStep {
  TPDFFilterStepKind Kind = TPDFFilterStepKind::kFlate;
  // Predictor of Flate and LZW data (Predictor 1: none).
  TPDFFlateParms Predictor;
  // LZW: the code width grows one code early.
  bool EarlyChange = true;
};

struct TPDFBoundedDecodeResult {
  std::string Data;  // at most Need bytes
  // How each step ended: kOk when its data ended well or no more of it was
  // needed, kOutputCapped at the stage cap, kCorruptData when damaged data
  // ended it before what was needed.
  std::vector<TPDFDecodeStatus> Status;
};

// Data decoded through Steps in order, pulled a part at a time: at most Need
// bytes come out, the same as the first bytes of DecodeFilterSteps. Data
// must outlive the reader.
class TPDFFilterChainReader {
 public:
  TPDFFilterChainReader(std::string_view Data, const std::vector<TPDFFilterStep>& Steps, size_t Need);
  ~TPDFFilterChainReader();
  TPDFFilterChainReader(const TPDFFilterChainReader&) = delete;
  TPDFFilterChainReader& operator=(const TPDFFilterChainReader&) = delete;
  // Up to Cap bytes into Out; fewer only once the data (or Need) ended.
  size_t Read(uint8_t* Out, size_t Cap);
  // How each step ended so far (see TPDFBoundedDecodeResult).
  std::vector<TPDFDecodeStatus> Status() const;

 private:
  struct TChain;
  std::unique_ptr<TChain> chain_;
  size_t left_;
};

// Decodes Data through Steps in order until Need bytes came out of the last
// one, or the data ends. No steps: the first Need bytes of Data.
TPDFBoundedDecodeResult DecodeFilterSteps(std::string_view Data, const std::vector<TPDFFilterStep>& Steps,
                                          size_t Need);

}  // namespace engine
