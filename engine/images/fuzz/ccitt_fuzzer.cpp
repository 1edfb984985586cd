// Fuzz target of the CCITT fax decoder. The first five bytes choose the
// parameters: byte 0 the procedure (bits 0-1: 0 MH, 1 MR, 2 and 3 MMR), byte
// alignment (bit 2), fill bits (bit 3) and fill order (bits 4-5: 1, 2, or 3
// for an invalid one); bytes 1-2 the columns (1..4096); bytes 3-4 the rows
// (0..255, which keeps the output small and the runs fast). The rest is the
// coded data.
#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/images/CorvaneCCITT.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  const int32_t columns = 1 + ((data[1] << 8 | data[2]) & 0xFFF);
  const int32_t rows = (data[3] << 8 | data[4]) & 0xFF;
  const int32_t fillOrder = (data[0] & 0x30) == 0x30 ? 3 : ((data[0] & 0x10) ? 2 : 1);
  const std::span<const uint8_t> coded(data + 5, size - 5);
  engine::TVRXCCITTDecoder decoder(columns, (data[0] & 0x08) != 0, (data[0] & 0x04) != 0, fillOrder, rows);
  engine::TCCITTByteArray out;
  switch (data[0] & 0x03) {
    case 0:
      decoder.DecodeMH(out, coded);
      break;
    case 1:
      try {
        decoder.DecodeMR(out, coded);
      } catch (const engine::ECCITTError&) {
      }
      break;
    default:
      decoder.DecodeMMR(out, coded);
      break;
  }
  if (out.size() != static_cast<size_t>(rows) * static_cast<size_t>(decoder.RowBytes())) __builtin_trap();
  return 0;
}
