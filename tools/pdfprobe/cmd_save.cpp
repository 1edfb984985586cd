// pdfprobe save IN OUT [--password P]: loads a document through the facade
// and saves it again. Exit status 0 on success.
#include <cstdio>
#include <string>
#include <vector>

#include "Probe.h"
#include "engine/facade/Corvane.h"
#include "engine/core/CorvaneUnicode.h"

namespace {

// Loads IN and saves it under the twin name that TwinOf gives for OUT, so the facade does not
// write to OUT itself. The twin must pass a page count check before KeepTwin is called, and a
// failed save drops it.
int SaveCommand(const std::vector<std::string>& args) {
  const probe::Args parsed(args, {"--password"});
  const std::string& password = parsed.Value("--password");
  const std::vector<std::string>& files = parsed.Positional();
  if (files.size() != 2) {
    std::fprintf(stderr, "usage: pdfprobe save IN OUT [--password P]\n");
    return 2;
  }
  engine::TCorvane facade;
  if (!facade.LoadFromFile(engine::Utf8ToWide(files[0]), engine::Utf8ToWide(password))) {
    return probe::Fail("save", "cannot load " + files[0] + ": " + probe::SmartCodeText(facade.LastErrorCode()));
  }
  // Taken before saving, so the check below compares the written file with what was loaded.
  const int32_t read = facade.PageCount();
  const std::string twin = probe::TwinOf(files[1]);
  if (!facade.SaveToFile(engine::Utf8ToWide(twin))) {
    probe::DropTwin(files[1]);
    return probe::Fail("save", "cannot write " + files[1] + ": " + probe::SmartCodeText(facade.LastErrorCode()));
  }
  // The order matters: && skips KeepTwin when the page count check fails, and the status is then
  // 1.
  return probe::WrittenKeepsPages("save", twin, read) && probe::KeepTwin("save", files[1]) ? 0 : 1;
}

}  // namespace

PDFPROBE_COMMAND("save", "IN OUT [--password P]  (load and save through the facade)", SaveCommand);
