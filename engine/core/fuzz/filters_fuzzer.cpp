// Feeds every stream decoder hostile bytes. The first bytes choose the
// decoder and its parameters; the rest is the encoded data. In chain mode the
// data starts with a stream dictionary text ended by a line feed.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/CorvaneBoundedDecode.h"
#include "engine/core/CorvaneFilters.h"
#include "engine/core/CorvaneFlate.h"
#include "engine/core/CorvaneObjects.h"

namespace {

// Small signed parameters, so that zero, negative and odd sizes all occur.
int32_t SmallParam(uint8_t b) { return static_cast<int32_t>(b % 40) - 4; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  using namespace engine;
  if (size < 6) return 0;
  constexpr size_t kCap = 1 << 22;  // keeps runs fast; the cap path is tested too
  const uint8_t which = bytes[0];
  TPDFFlateParms parms;
  parms.Predictor = (bytes[1] & 0x80) ? SmallParam(bytes[1]) : (bytes[1] % 16);
  parms.Colors = SmallParam(bytes[2]);
  parms.BitsPerComponent = (bytes[3] & 0x80) ? SmallParam(bytes[3]) : (1 << (bytes[3] % 5));
  parms.Columns = (bytes[4] & 0x80) ? static_cast<int32_t>(bytes[4]) * 1000003 : SmallParam(bytes[4]);
  const uint8_t flags = bytes[5];
  const std::string_view data(reinterpret_cast<const char*>(bytes + 6), size - 6);

  // The decoders pulled as far as a reader needs give the first bytes of
  // what the whole-string decoders give (same stage cap).
  auto bounded = [&](TPDFFilterStepKind Kind, const TPDFFlateParms& P, const std::string& Whole) {
    SetMaxDecodedStreamSize(kCap);
    TPDFFilterStep step;
    step.Kind = Kind;
    step.Predictor = P;
    step.EarlyChange = flags & 1;
    const size_t need = (flags & 0x80) ? SIZE_MAX : static_cast<size_t>(flags) * 97;
    const TPDFBoundedDecodeResult r = DecodeFilterSteps(data, {step}, need);
    SetMaxDecodedStreamSize(0);
    if (Whole.size() <= kCap && r.Data != Whole.substr(0, std::min(need, Whole.size()))) __builtin_trap();
  };
  TPDFFlateParms none;

  switch (which % 7) {
    case 0:
      bounded(TPDFFilterStepKind::kFlate, parms, UndoPredictor(FlateDecompressText(data, kCap), parms));
      break;
    case 1: {
      TPDFLZWDecompressor lzw;
      lzw.MaxOutput = kCap;
      lzw.EarlyChange = flags & 1;
      lzw.FillOrder = (flags >> 1) & 1;
      lzw.InitialCodeSize = (flags >> 2) % 14;
      const std::string whole = lzw.Decode(data, parms);
      if (lzw.FillOrder == 1 && lzw.InitialCodeSize == 9) bounded(TPDFFilterStepKind::kLZW, parms, whole);
      break;
    }
    case 2:
      bounded(TPDFFilterStepKind::kASCII85, none, ASCII85DecodeText(data));
      ASCII85EncodeText(data);
      break;
    case 3:
      bounded(TPDFFilterStepKind::kASCIIHex, none, ASCIIHexDecodeText(data));
      break;
    case 4:
      bounded(TPDFFilterStepKind::kRunLength, none, RunLengthDecodeText(data, kCap));
      break;
    case 5:
      UndoPredictor(data, parms);
      break;
    default: {
      const size_t split = std::min(data.find('\n'), data.size());
      TPDFStructure structure;
      if (auto* dict = dynamic_cast<TPDFDictionary*>(structure.ParseText(data.substr(0, split)))) {
        TPDFStream* stream = structure.NewStreamFromData(std::string(data.substr(std::min(split + 1, data.size()))), dict);
        DecodeStreamData(*stream, kCap);
      }
      break;
    }
  }
  return 0;
}
