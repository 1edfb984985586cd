// pdfprobe facade-merge OUT IN...: merges the inputs one after another through
// the facade's MergeFiles, as a row of one-page documents is saved: each
// merge takes the result so far and the next input, and writes into one of
// two work files in the facade's temporary folder, the last one into a twin
// of OUT that then replaces OUT. Exit status 0 on success; on failure 1, with
// the facade's failure, in words and code, on standard error.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "Probe.h"
#include "engine/facade/Corvane.h"
#include "engine/core/CorvaneUnicode.h"
#include "engine/core/CorvaneUtils.h"

namespace {

int FacadeMergeCommand(const std::vector<std::string>& args) {
  namespace fs = std::filesystem;
  if (args.size() < 2) {
    std::fprintf(stderr, "usage: pdfprobe facade-merge OUT IN...\n");
    return 2;
  }
  const std::string& out = args[0];
  const std::string twin = out + "~tmp.pdf";
  std::error_code ec;
  if (args.size() == 2) {
    // One document is written as it stands.
    if (fs::copy_file(args[1], twin, fs::copy_options::overwrite_existing, ec)) {
      fs::rename(twin, out, ec);
      if (!ec) return 0;
    }
    fs::remove(twin, ec);
    return probe::Fail("facade-merge", probe::SmartCodeText(engine::kCorvaneErrorWrite));
  }

  engine::TCorvane facade;
  const std::string folder = engine::WideToUtf8(facade.GetTempFolder());
  const std::string tag = engine::UniqueTag();
  const std::string work[2] = {folder + "~Coll_Temp" + tag + ".pdf", folder + "~Out_Temp" + tag + ".pdf"};
  std::string sofar = args[1];
  int32_t code = 0;
  for (size_t k = 2; k < args.size() && code == 0; ++k) {
    const std::string& target = k + 1 == args.size() ? twin : work[k % 2];
    if (!facade.MergeFiles(engine::Utf8ToWide(sofar), engine::Utf8ToWide(args[k]), engine::Utf8ToWide(target)))
      code = facade.LastErrorCode();
    sofar = target;
  }
  for (const std::string& file : work) fs::remove(file, ec);
  if (code == 0) {
    fs::rename(twin, out, ec);
    if (ec) code = engine::kCorvaneErrorWrite;
  }
  if (code == 0) return 0;
  fs::remove(twin, ec);
  return probe::Fail("facade-merge", probe::SmartCodeText(code));
}

}  // namespace

PDFPROBE_COMMAND("facade-merge", "OUT IN...  (merge the inputs one after another through the facade)",
                 FacadeMergeCommand);
