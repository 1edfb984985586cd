// pdfprobe xref FILE: runs the cross-reference reader over a file and prints
// its callbacks in order, one line each:
//   <number> <value 1> <kind> <value 2>   per entry
//   section <offset>                      per section (negated when it failed)
// Exit status 0 when the reader reports success, 1 when it fails.
#include <cstdio>
#include <string>
#include <vector>

#include "Probe.h"
#include "engine/core/CorvaneXRef.h"

namespace {

int XRefCommand(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: pdfprobe xref FILE\n");
    return 2;
  }
  std::string data;
  if (!probe::ReadFile(args[0], data)) {
    std::fprintf(stderr, "pdfprobe xref: cannot read %s\n", args[0].c_str());
    return 1;
  }
  engine::TPDFMemoryByteSource source(data);
  engine::TPDFXRefReader reader(source);
  std::string out;
  reader.OnEntry = [&out](int32_t number, int32_t value1, char kind, int32_t value2) {
    out += std::to_string(number) + ' ' + std::to_string(value1) + ' ' + kind + ' ' + std::to_string(value2) + '\n';
  };
  reader.OnSection = [&out](int64_t offset) { out += "section " + std::to_string(offset) + '\n'; };
  const bool ok = reader.ReadSection(reader.FindStartXRef());
  probe::WriteStdout(out);
  return ok ? 0 : 1;
}

}  // namespace

PDFPROBE_COMMAND("xref", "FILE  (cross-reference callbacks, one line each)", XRefCommand);
