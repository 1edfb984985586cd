// pdfprobe copy IN RANGE OUT: copies the pages that the page-range text
// selects from IN into a new file OUT. Exit status 0 on success; on failure
// 1, with the engine's failure code on standard error.
#include <cstdio>
#include <string>
#include <vector>

#include "Probe.h"
#include "engine/core/CorvanePageCopy.h"
#include "platform/PlatText.h"

namespace {

int CopyCommand(const std::vector<std::string>& args) {
  if (args.size() != 3) {
    std::fprintf(stderr, "usage: pdfprobe copy IN RANGE OUT\n");
    return 2;
  }
  const int32_t code =
      engine::SmartCopyPagesToFile(plat::Utf8ToUtf16(args[0]), plat::Utf8ToUtf16(args[2]), args[1]);
  if (code == engine::kSmartErrorNone) return 0;
  std::fprintf(stderr, "%d\n", code);
  return 1;
}

}  // namespace

PDFPROBE_COMMAND("copy", "IN RANGE OUT  (copy the pages of RANGE into a new file)", CopyCommand);
