// pdfprobe merge A B OUT: writes A followed by B into OUT. Exit status 0 on
// success; on failure 1, with the engine's failure code on standard error.
#include <cstdio>
#include <string>
#include <vector>

#include "Probe.h"
#include "engine/core/CorvaneSmartWriter.h"
#include "platform/PlatText.h"

namespace {

int MergeCommand(const std::vector<std::string>& args) {
  if (args.size() != 3) {
    std::fprintf(stderr, "usage: pdfprobe merge A B OUT\n");
    return 2;
  }
  const int32_t code = engine::SmartMergeFiles(plat::Utf8ToUtf16(args[0]), plat::Utf8ToUtf16(args[1]),
                                               plat::Utf8ToUtf16(args[2]));
  if (code == engine::kSmartErrorNone) return 0;
  std::fprintf(stderr, "%d\n", code);
  return 1;
}

}  // namespace

PDFPROBE_COMMAND("merge", "A B OUT  (A's pages followed by B's in a new file)", MergeCommand);
