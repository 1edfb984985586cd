// pdfprobe new OUT: writes a new one-page document skeleton. Exit status 0
// on success.
#include <cstdio>
#include <string>
#include <vector>

#include "Probe.h"
#include "engine/core/CorvaneDocument.h"
#include "engine/core/CorvaneUnicode.h"

namespace {

int NewCommand(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: pdfprobe new OUT\n");
    return 2;
  }
  engine::TPDFDocument doc;
  doc.NewDocumentSkeleton();
  if (!doc.SaveToFile(engine::Utf8ToWide(args[0]))) {
    std::fprintf(stderr, "pdfprobe new: cannot write %s\n", args[0].c_str());
    return 1;
  }
  return 0;
}

}  // namespace

PDFPROBE_COMMAND("new", "OUT  (a new one-page document)", NewCommand);
