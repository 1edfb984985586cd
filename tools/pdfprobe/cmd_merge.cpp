// pdfprobe merge A B OUT: writes A followed by B into OUT through the facade.
// Exit status 0 on success (a warning on standard error when a page's content
// stream could not be read and was written empty); on failure 1, with what
// the facade's failure code means on standard error.
#include <cstdio>
#include <string>
#include <vector>

#include "Probe.h"
#include "engine/facade/Corvane.h"
#include "engine/core/CorvaneSmartWriter.h"
#include "engine/core/CorvaneUnicode.h"

namespace {

int MergeCommand(const std::vector<std::string>& args) {
  if (args.size() != 3) {
    std::fprintf(stderr, "usage: pdfprobe merge A B OUT\n");
    return 2;
  }
  engine::TCorvane facade;
  const int32_t a = probe::FoundPages(args[0]), b = probe::FoundPages(args[1]);
  const int32_t read = a < 0 || b < 0 ? -1 : a + b;
  const std::string twin = probe::TwinOf(args[2]);
  if (facade.MergeFiles(engine::Utf8ToWide(args[0]), engine::Utf8ToWide(args[1]), engine::Utf8ToWide(twin)))
  {
    if (const int32_t mended = engine::SmartLastMendedContents())
      std::fprintf(stderr, "warning: %d content stream(s) that could not be read written empty\n", mended);
    return probe::WrittenKeepsPages("merge", twin, read) && probe::KeepTwin("merge", args[2]) ? 0 : 1;
  }
  probe::DropTwin(args[2]);
  return probe::Fail("merge", probe::SmartCodeText(facade.LastErrorCode()));
}

}  // namespace

PDFPROBE_COMMAND("merge", "A B OUT  (A's pages followed by B's in a new file)", MergeCommand);
