// pdfprobe decode 'DICTIONARY TEXT': a stream whose dictionary is the parsed
// text and whose stored data is all of standard input; writes its decoded
// data to standard output.
#include <iostream>

#include "Probe.h"
#include "engine/core/CorvaneObjects.h"

namespace {

int Decode(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    std::cerr << "usage: pdfprobe decode 'DICTIONARY TEXT'\n";
    return 2;
  }
  engine::TPDFStructure structure;
  auto* dictionary = dynamic_cast<engine::TPDFDictionary*>(structure.ParseText(args[0]));
  if (!dictionary) {
    std::cerr << "pdfprobe decode: not a dictionary: " << args[0] << "\n";
    return 1;
  }
  engine::TPDFStream* stream = structure.NewStreamFromData(probe::ReadStdin(), dictionary);
  probe::WriteStdout(stream->DecodedData());
  return 0;
}

}  // namespace

PDFPROBE_COMMAND("decode", "'DICTIONARY TEXT' < stored data > decoded data", Decode);
