// Undoes PNG (10 and above) and TIFF (2) prediction on a decoder's output,
// row by row. The rows come from the filter stream's ReadRawByte.
#pragma once

#include <cstdint>
#include <vector>

#include "znObject.h"

namespace toolkit {

class TznFilterStream;

class TznStreamPredictor : public TznObject {
 public:
  TznStreamPredictor(TznFilterStream* Stream, int32_t Predictor, int32_t Columns, int32_t Colors,
                     int32_t BitsPerComponent);

  // The parameters passed the checks: positive, no overflow, at most 64
  // bytes per pixel and a row within kMaxPredictorRowBytes.
  bool IsUsable() const { return Usable; }
  int32_t PeekByte();
  int32_t ReadByte();
  // Starts again before the first row.
  void Reset();

 private:
  bool NextRow();
  void UndoTiff();
  void FreeRows();

  TznFilterStream* Stream;
  int32_t Predictor;
  int32_t Columns;
  int32_t Colors;
  int32_t BitsPerComponent;
  int64_t ValuesPerRow = 0;
  int32_t PixelBytes = 0;
  int64_t RowIndex = 0;
  int64_t RowBytes = 0;
  // The current row after PixelBytes zero bytes (the left neighbours of the
  // first pixel), and the previous row in the same layout; empty before the
  // first row is read and after the data ended.
  std::vector<uint8_t> Row;
  std::vector<uint8_t> Previous;
  bool Usable = false;
  bool AtEnd = false;
};

}  // namespace toolkit
