// pdfprobe merge A B OUT: writes A followed by B into OUT through the facade.
// Exit status 0 on success; on failure 1, with the facade's failure code on
// standard error.
#include <cstdio>
#include <string>
#include <vector>

#include "Probe.h"
#include "engine/facade/Corvane.h"
#include "engine/core/CorvaneUnicode.h"

namespace {

int MergeCommand(const std::vector<std::string>& args) {
  if (args.size() != 3) {
    std::fprintf(stderr, "usage: pdfprobe merge A B OUT\n");
    return 2;
  }
  engine::TCorvane facade;
  if (facade.MergeFiles(engine::Utf8ToWide(args[0]), engine::Utf8ToWide(args[1]), engine::Utf8ToWide(args[2])))
    return 0;
  std::fprintf(stderr, "%d\n", facade.LastErrorCode());
  return 1;
}

}  // namespace

PDFPROBE_COMMAND("merge", "A B OUT  (A's pages followed by B's in a new file)", MergeCommand);
