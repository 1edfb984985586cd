// pdfprobe jbig2 DATA [GLOBALS]: decodes an embedded JBIG2 stream and writes
// page 1 as a PBM (P4) picture, 1 = black.
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "Probe.h"
#include "engine/images/CorvaneJBIG2.h"

namespace {

int RunJBIG2(const std::vector<std::string>& args) {
  if (args.empty() || args.size() > 2) {
    std::cerr << "usage: pdfprobe jbig2 DATA [GLOBALS]\n";
    return 1;
  }
  // With one argument globals stays empty, and the decoder is given an empty array for it.
  std::string data, globals;
  if (!probe::ReadFile(args[0], data)) {
    std::cerr << "cannot read " << args[0] << "\n";
    return 1;
  }
  if (args.size() == 2 && !probe::ReadFile(args[1], globals)) {
    std::cerr << "cannot read " << args[1] << "\n";
    return 1;
  }
  engine::TVRXJBIG2Decoder decoder;
  // A false result and an exception both end in exit status 1, before anything is written to
  // standard output.
  try {
    if (!decoder.DecodePage(engine::TJBIG2ByteArray(data.begin(), data.end()),
                            engine::TJBIG2ByteArray(globals.begin(), globals.end()))) {
      std::cerr << "no JBIG2 page decoded\n";
      return 1;
    }
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  const int32_t w = decoder.PageWidth, h = decoder.PageHeight;
  std::string out = "P4\n" + std::to_string(w) + " " + std::to_string(h) + "\n";
  // Rows are padded to whole bytes: a width of 10 gives (10 + 7) / 8 = 2 bytes.
  const size_t rowBytes = (static_cast<size_t>(w) + 7) / 8;
  engine::TJBIG2ByteArray row;
  for (int32_t y = 0; y < h; ++y) {
    decoder.ReadRow(y, row);
    // Starts as zeros, so white pixels and the padding bits need no step of their own.
    std::string packed(rowBytes, '\0');
    // The leftmost pixel takes the highest bit: x = 10 sets 0x80 >> 2 = 0x20 in byte 1.
    for (int32_t x = 0; x < w; ++x)
      if (row[x]) packed[x >> 3] = static_cast<char>(packed[x >> 3] | (0x80 >> (x & 7)));
    out += packed;
  }
  probe::WriteStdout(out);
  return 0;
}

}  // namespace

PDFPROBE_COMMAND("jbig2", "jbig2 DATA [GLOBALS]  decode a JBIG2 stream to PBM on stdout", RunJBIG2);
