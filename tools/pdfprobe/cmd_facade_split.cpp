// pdfprobe facade-split IN OUTDIR [--password P]: loads IN through the facade
// and copies each of its pages into OUTDIR/page-0001.pdf, page-0002.pdf, ...
// with CopyPagesToFile, in one process, as a document is opened page by page.
// Exit status 0 on success; on failure 1, with the facade's failure, in words
// and code, on standard error.
#include <cstdio>
#include <string>
#include <vector>

#include "Probe.h"
#include "engine/facade/Corvane.h"
#include "engine/core/CorvaneUnicode.h"

namespace {

int FacadeSplitCommand(const std::vector<std::string>& args) {
  const probe::Args parsed(args, {"--password"});
  const std::string& password = parsed.Value("--password");
  const std::vector<std::string>& names = parsed.Positional();
  if (names.size() != 2) {
    std::fprintf(stderr, "usage: pdfprobe facade-split IN OUTDIR [--password P]\n");
    return 2;
  }
  engine::TCorvane facade;
  const std::u16string in = engine::Utf8ToWide(names[0]);
  std::string dir = names[1];
  if (dir.empty() || dir.back() != '/') dir += '/';
  if (!facade.LoadFromFile(in, engine::Utf8ToWide(password)))
    return probe::Fail("facade-split", probe::SmartCodeText(facade.LastErrorCode()));
  const int32_t document = facade.SelectedDocument();
  const int32_t pages = facade.PageCount();
  for (int32_t n = 1; n <= pages; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "page-%04d.pdf", n);
    if (!facade.CopyPagesToFile(in, engine::Utf8ToWide(dir + name), engine::Utf8ToWide(std::to_string(n))))
      return probe::Fail("facade-split", probe::SmartCodeText(facade.LastErrorCode()));
    if (!probe::WrittenKeepsPages("facade-split", dir + name, 1)) return 1;
    facade.SelectPage(n);
  }
  facade.RemoveDocument(document);
  return 0;
}

}  // namespace

PDFPROBE_COMMAND("facade-split", "IN OUTDIR [--password P]  (every page into OUTDIR/page-NNNN.pdf)",
                 FacadeSplitCommand);
