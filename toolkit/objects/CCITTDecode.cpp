#include "CCITTDecode.h"

#include <algorithm>
#include <limits>
#include <new>

#include "StreamExceptions.h"
#include "ToolkitLimits.h"
#include "engine/images/CorvaneCCITT.h"
#include "engine/images/ImageLimits.h"

namespace toolkit {

TznCCITTDecode::TznCCITTDecode(TznStream* Source_, int32_t K_, bool EndOfLine_, bool EncodedByteAlign_,
                               int32_t Columns_, int32_t Rows_, bool EndOfBlock_, bool BlackIs1_)
    : Source(Source_),
      K(K_),
      EndOfLine(EndOfLine_),
      EncodedByteAlign(EncodedByteAlign_),
      Columns(std::max(Columns_, 1)),
      Rows(std::max(Rows_, 0)),
      EndOfBlock(EndOfBlock_),
      BlackIs1(BlackIs1_) {}

void TznCCITTDecode::Reset() {
  if (!Source) throw ExInvalidStream();
  Source->Reset();
  Decoded = false;
  RowCount = 0;
  Output.clear();
  OutputIndex = 0;
}

void TznCCITTDecode::DecodeAll() {
  Decoded = true;
  if (!Source) throw ExInvalidStream();
  std::vector<uint8_t> coded;
  for (int32_t b; static_cast<int64_t>(coded.size()) < kMaxCCITTInputBytes && (b = Source->ReadByte()) >= 0;)
    coded.push_back(static_cast<uint8_t>(b));

  // Widths the engine's decoder refuses (over kCCITTMaxColumns) give no data.
  const int64_t rowBytes = (int64_t{Columns} + 7) / 8;
  int32_t rows = Rows;
  if (rows == 0) {
    // Unknown height: every row costs at least one coded bit, so the bits
    // bound the rows; the decoder reports how many it found.
    const int64_t byBits = static_cast<int64_t>(coded.size()) * 8 + 1;
    const int64_t byRaster = engine::kCCITTMaxRasterBytes / std::max<int64_t>(rowBytes, 1);
    rows = static_cast<int32_t>(std::min({byBits, byRaster, int64_t{engine::kCCITTMaxRows}}));
  }
  engine::TVRXCCITTDecoder decoder(Columns, false, EncodedByteAlign, 1, rows);
  if (rows == 0 || coded.empty() || !decoder.SizeValid()) return;
  engine::TCCITTByteArray raster;
  try {
    if (K < 0)
      decoder.DecodeMMR(raster, coded);
    else if (K == 0)
      decoder.DecodeMH(raster, coded);
    else
      decoder.DecodeMR(raster, coded);
  } catch (const engine::ECCITTError&) {
    // Rows decoded before the fault stay.
  } catch (const std::bad_alloc&) {
    throw ExOutofMemory();
  }
  RowCount = Rows > 0 ? Rows : decoder.RowsDecoded();
  raster.resize(static_cast<size_t>(RowCount) * static_cast<size_t>(rowBytes));
  // The engine writes 1 for black; here 0 is black unless BlackIs1. The
  // padding bits after the last pixel of a row stay 0.
  const int tailBits = Columns % 8;
  const uint8_t tailMask = tailBits ? static_cast<uint8_t>(0xFF << (8 - tailBits)) : 0xFF;
  if (!BlackIs1) {
    for (size_t i = 0; i < raster.size(); ++i) {
      raster[i] = static_cast<uint8_t>(~raster[i]);
      if ((i + 1) % static_cast<size_t>(rowBytes) == 0) raster[i] &= tailMask;
    }
  }
  Output = std::move(raster);
}

int32_t TznCCITTDecode::PeekByte() {
  if (!Decoded) DecodeAll();
  return OutputIndex < Output.size() ? Output[OutputIndex] : -1;
}

int32_t TznCCITTDecode::ReadByte() {
  const int32_t b = PeekByte();
  if (b >= 0) ++OutputIndex;
  return b;
}

}  // namespace toolkit
