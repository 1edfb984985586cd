// LZW decoding (ISO 32000-1 7.4.4), codes most significant bit first, with
// an optional predictor on its output. The table is a fixed array: decoding
// allocates nothing.
#pragma once

#include <array>
#include <memory>

#include "DecodeIntf.h"
#include "Predictor.h"

namespace toolkit {

class TznFilterStream;

class TznLZWDecode : public TznDecode {
 public:
  static constexpr int32_t kTableSize = 4096;

  // Predictor 1, or parameters the predictor cannot use, give no predictor.
  // EarlyChange is 0 or 1 (any non-zero value counts as 1).
  TznLZWDecode(TznFilterStream* Stream, TznStream* Source, int32_t Predictor, int32_t Columns, int32_t Colors,
               int32_t BitsPerComponent, int32_t EarlyChange);

  int32_t PeekByte() override;
  int32_t ReadByte() override;
  int64_t GetPosition() override;
  int32_t ReadRawByte() override;
  void Reset() override;
  bool CopyEncoded(TznStream& Target, int64_t Count) override { return CopyEncodedFrom(Source, Target, Count); }

  bool HasPredictor() const { return Predictor != nullptr; }

 private:
  struct Entry {
    int32_t Length;
    int32_t Head;
    uint8_t Tail;
  };
  void ClearTable();
  int32_t ReadCode();
  bool DecodeNext();
  int32_t NextRaw(bool Consume);

  TznStream* Source;
  std::unique_ptr<TznStreamPredictor> Predictor;
  int32_t EarlyChange;
  bool AtEnd = false;
  uint32_t InputBuffer = 0;
  int32_t InputBits = 0;
  std::array<Entry, kTableSize> Table{};
  int32_t NextCode = 258;
  int32_t CodeWidth = 9;
  int32_t PreviousCode = 0;
  int32_t NewChar = 0;
  // One byte more than the longest table entry, for the code that names the
  // entry being built.
  std::array<uint8_t, kTableSize + 1> Sequence{};
  int32_t SequenceLength = 0;
  int32_t SequenceIndex = 0;
  bool First = true;
};

}  // namespace toolkit
