// pdfprobe copy IN RANGE OUT: copies the pages that the page-range text
// selects from IN into a new file OUT through the facade. Exit status 0 on
// success (a warning on standard error when a page's content stream could not
// be read and was written empty); on failure 1, with what the facade's failure
// code means on standard error.
#include <cstdio>
#include <string>
#include <vector>

#include "Probe.h"
#include "engine/facade/Corvane.h"
#include "engine/core/CorvaneSmartWriter.h"
#include "engine/core/CorvaneUnicode.h"

namespace {

int CopyCommand(const std::vector<std::string>& args) {
  if (args.size() != 3) {
    std::fprintf(stderr, "usage: pdfprobe copy IN RANGE OUT\n");
    return 2;
  }
  engine::TCorvane facade;
  const int32_t read = probe::CopiedPages(args[0], args[1]);
  const std::string twin = probe::TwinOf(args[2]);
  if (facade.CopyPagesToFile(engine::Utf8ToWide(args[0]), engine::Utf8ToWide(twin), engine::Utf8ToWide(args[1])))
  {
    if (const int32_t mended = engine::SmartLastMendedContents())
      std::fprintf(stderr, "warning: %d content stream(s) that could not be read written empty\n", mended);
    return probe::WrittenKeepsPages("copy", twin, read) && probe::KeepTwin("copy", args[2]) ? 0 : 1;
  }
  probe::DropTwin(args[2]);
  return probe::Fail("copy", probe::SmartCodeText(facade.LastErrorCode()));
}

}  // namespace

PDFPROBE_COMMAND("copy", "IN RANGE OUT  (copy the pages of RANGE into a new file)", CopyCommand);
