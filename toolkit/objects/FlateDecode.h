// Flate decoding on demand: compressed bytes are pulled from the source in
// pieces and inflated by zlib (through the engine's inflater) into a 32 KiB
// window from which bytes are handed out; an optional predictor undoes PNG
// or TIFF prediction. zlib checks the header, the stored-block lengths and
// the Adler-32 trailer; a fault ends the data after the bytes decoded before
// it, and GetStatus says what happened. The inflater and its buffers exist
// only while the data is read: a document keeps a decoder for every Flate
// stream it holds, most of them never read or read once.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "DecodeIntf.h"
#include "Predictor.h"
#include "engine/core/CorvaneFlate.h"

namespace toolkit {

class TznFilterStream;

class TznFlateDecode : public TznDecode {
 public:
  // Predictor 1 gives no predictor; so do parameters it cannot use.
  TznFlateDecode(TznFilterStream* Stream, TznStream* Source, int32_t Predictor, int32_t Columns, int32_t Colors,
                 int32_t BitsPerComponent);

  int32_t PeekByte() override;
  int32_t ReadByte() override;
  int32_t ReadRawByte() override;
  // Restarts inflation (and the predictor) from the start of the source.
  void Reset() override;

  // Ok while data flows and after a complete stream; Truncated, DataError
  // (a corrupt block, a bad stored length, an Adler-32 mismatch) or Failed
  // once the data ended early.
  engine::FlateStatus GetStatus() const { return Inflater ? Inflater->Status() : Status; }
  bool HasPredictor() const { return Predictor != nullptr; }

 private:
  bool Produce();
  int32_t NextRaw(bool Consume);
  // The data ended: the inflater and the buffers go, the status stays.
  void Release();

  TznStream* Source;
  std::unique_ptr<TznStreamPredictor> Predictor;
  std::unique_ptr<engine::TFlateInflater> Inflater;
  engine::FlateStatus Status = engine::FlateStatus::Ok;
  bool Ended = false;  // released at the end of the data: reads give -1 until Reset
  std::vector<uint8_t> Input;
  size_t InputPos = 0;
  size_t InputLen = 0;
  bool SourceEnded = false;
  std::vector<uint8_t> Window;
  size_t WindowIndex = 0;
  size_t Remain = 0;
};

}  // namespace toolkit
