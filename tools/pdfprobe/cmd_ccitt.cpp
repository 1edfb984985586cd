// pdfprobe ccitt K COLUMNS ROWS [--byte-align] [--black-is-1] [--fill-order-2]
// Decodes CCITT fax data from standard input (K as in the CCITTFaxDecode
// filter: < 0 Group 4, 0 Group 3 one-dimensional, > 0 Group 3 two-dimensional)
// and writes the picture as PBM (P4). The filter's output is read as
// DeviceGray samples, so with --black-is-1 the coded black pixels show white.
#include <iostream>
#include <string>
#include <vector>

#include "Probe.h"
#include "engine/images/CorvaneCCITT.h"

namespace {

using probe::ParseInt;

int Fail(const std::string& message) { return probe::Fail("ccitt", message); }

int RunCCITT(const std::vector<std::string>& args) {
  if (args.size() < 3) return Fail("expected K COLUMNS ROWS");
  int32_t k = 0, columns = 0, rows = 0;
  if (!ParseInt(args[0], k) || !ParseInt(args[1], columns) || !ParseInt(args[2], rows))
    return Fail("K, COLUMNS and ROWS must be integers");
  const probe::Args options({args.begin() + 3, args.end()}, {}, {"--byte-align", "--black-is-1", "--fill-order-2"});
  if (!options.Positional().empty()) return Fail("unknown option " + options.Positional()[0]);
  const bool byteAlign = options.Has("--byte-align"), blackIs1 = options.Has("--black-is-1");
  const int32_t fillOrder = options.Has("--fill-order-2") ? 2 : 1;

  engine::TVRXCCITTDecoder decoder(columns, false, byteAlign, fillOrder, rows);
  if (rows < 0 || !decoder.SizeValid()) return Fail("image size out of range");
  const std::string input = probe::ReadStdin();
  const std::span<const uint8_t> data(reinterpret_cast<const uint8_t*>(input.data()), input.size());
  engine::TCCITTByteArray raster;
  try {
    if (k < 0) {
      if (!decoder.DecodeMMR(raster, data)) return Fail("Group 4 data could not be decoded");
    } else if (k == 0) {
      decoder.DecodeMH(raster, data);
    } else {
      decoder.DecodeMR(raster, data);
    }
  } catch (const engine::ECCITTError& e) {
    return Fail(e.what());
  }

  // The decoder gives 1 for black, as PBM wants; BlackIs1 flips the picture.
  if (blackIs1) {
    const int32_t rowBytes = decoder.RowBytes();
    const int tailBits = columns % 8;
    for (size_t i = 0; i < raster.size(); ++i) {
      raster[i] = static_cast<uint8_t>(~raster[i]);
      // Padding bits past the width stay 0.
      if (tailBits != 0 && (i + 1) % static_cast<size_t>(rowBytes) == 0)
        raster[i] &= static_cast<uint8_t>(0xFF << (8 - tailBits));
    }
  }
  std::string out = "P4\n" + std::to_string(columns) + " " + std::to_string(rows) + "\n";
  out.append(reinterpret_cast<const char*>(raster.data()), raster.size());
  probe::WriteStdout(out);
  return 0;
}

}  // namespace

PDFPROBE_COMMAND("ccitt", "K COLUMNS ROWS [--byte-align] [--black-is-1] [--fill-order-2] < data > picture.pbm",
                 RunCCITT);
