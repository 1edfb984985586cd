// pdfprobe save IN OUT [--password P]: loads a document and writes it back
// through the document writer. Exit status 0 on success.
#include <cstdio>
#include <string>
#include <vector>

#include "Probe.h"
#include "engine/core/CorvaneDocument.h"
#include "engine/core/CorvaneUnicode.h"

namespace {

int SaveCommand(const std::vector<std::string>& args) {
  std::vector<std::string> files;
  std::string password;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--password" && i + 1 < args.size()) password = args[++i];
    else files.push_back(args[i]);
  }
  if (files.size() != 2) {
    std::fprintf(stderr, "usage: pdfprobe save IN OUT [--password P]\n");
    return 2;
  }
  std::string data;
  if (!probe::ReadFile(files[0], data)) {
    std::fprintf(stderr, "pdfprobe save: cannot read %s\n", files[0].c_str());
    return 1;
  }
  engine::TPDFDocument doc;
  const int32_t status = doc.LoadFromBytes(std::move(data), engine::Utf8ToWide(password));
  if (status != 0) {
    std::fprintf(stderr, "pdfprobe save: load result %d\n", status);
    return 1;
  }
  if (!doc.SaveToFile(engine::Utf8ToWide(files[1]))) {
    std::fprintf(stderr, "pdfprobe save: cannot write %s\n", files[1].c_str());
    return 1;
  }
  return 0;
}

}  // namespace

PDFPROBE_COMMAND("save", "IN OUT [--password P]  (load and write through the document writer)", SaveCommand);
