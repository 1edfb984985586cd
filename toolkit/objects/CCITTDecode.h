// CCITT fax decoding (ITU-T T.4 and T.6) for the toolkit's byte streams:
// rows of one bit per pixel, most significant first, each padded to a whole
// byte, 0 for black unless BlackIs1. The coded data is decoded by the
// engine's fax decoder on the first read after a Reset; bytes are then
// handed out one at a time with the usual PeekByte/ReadByte contract.
#pragma once

#include <vector>

#include "DecodeIntf.h"

namespace toolkit {

class TznCCITTDecode : public TznDecode {
 public:
  // Columns below 1 become 1. Rows 0 means "not given": the rows run to the
  // end of the data or its end-of-block code.
  TznCCITTDecode(TznStream* Source, int32_t K, bool EndOfLine, bool EncodedByteAlign, int32_t Columns, int32_t Rows,
                 bool EndOfBlock, bool BlackIs1);

  int32_t PeekByte() override;
  int32_t ReadByte() override;
  void Reset() override;
  bool CopyEncoded(TznStream& Target, int64_t Count) override { return CopyEncodedFrom(Source, Target, Count); }

  int32_t GetColumns() const { return Columns; }
  // Kept from the parameters; the engine's decoder finds EOL and
  // end-of-block codes by itself.
  bool GetEndOfLine() const { return EndOfLine; }
  bool GetEndOfBlock() const { return EndOfBlock; }
  // Rows decoded (known after the first read).
  int32_t GetRowCount() const { return RowCount; }

 private:
  void DecodeAll();

  TznStream* Source;
  int32_t K;
  bool EndOfLine;
  bool EncodedByteAlign;
  int32_t Columns;
  int32_t Rows;
  bool EndOfBlock;
  bool BlackIs1;
  bool Decoded = false;
  int32_t RowCount = 0;
  std::vector<uint8_t> Output;
  size_t OutputIndex = 0;
};

}  // namespace toolkit
