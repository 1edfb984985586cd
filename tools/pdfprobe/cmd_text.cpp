// pdfprobe text PDF PAGE [--password P]: collects the text of one page
// (1-based) through the renderer's text funnel and prints one JSON line
//   {"blocks": [{"text": "...", "box": [x0, y0, x1, y1]}]}
// where box encloses the block's four corners, in points from the lower-left
// corner of the rendered page box, y upwards. Blocks keep the order in which
// they were made. Exit status 0 collected, 1 the file or page failed, 2 usage.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "Probe.h"
#include "engine/core/CorvaneDocument.h"
#include "engine/core/CorvaneNumbers.h"
#include "engine/core/CorvanePageTree.h"
#include "engine/core/CorvaneUnicode.h"
#include "engine/fonts/CorvaneFontCollection.h"
#include "engine/render/CorvaneRenderer.h"
#include "platform/PlatStreams.h"

namespace {

int TextCommand(const std::vector<std::string>& args) {
  std::vector<std::string> positional;
  std::string password;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--password" && i + 1 < args.size())
      password = args[++i];
    else
      positional.push_back(args[i]);
  }
  if (positional.size() != 2) {
    std::fprintf(stderr, "usage: pdfprobe text PDF PAGE [--password P]\n");
    return 2;
  }
  const int page = std::atoi(positional[1].c_str());
  // The file is read where it lies, as the editor opens it: a long
  // picture's samples are read only when drawn.
  std::unique_ptr<plat::TFileStream> file;
  try {
    file = std::make_unique<plat::TFileStream>(engine::Utf8ToWide(positional[0]),
                                               plat::fmOpenRead | plat::fmShareDenyWrite);
  } catch (const std::exception&) {
    std::fprintf(stderr, "pdfprobe text: cannot read %s\n", positional[0].c_str());
    return 1;
  }
  engine::TPDFDocument doc;
  if (doc.LoadFromFile(std::move(file), engine::Utf8ToWide(password)) != 0) {
    std::fprintf(stderr, "pdfprobe text: cannot load %s\n", positional[0].c_str());
    return 1;
  }
  engine::TPDFDictionary* pageDict = page >= 1 ? doc.PageTree->GetPage(page) : nullptr;
  if (!pageDict) {
    std::fprintf(stderr, "pdfprobe text: no page %d\n", page);
    return 1;
  }
  engine::TPDFFontCollection fonts;
  engine::TPDFRenderer renderer(&fonts);
  renderer.PageDict = pageDict;
  renderer.OutputKind = engine::okTextCollection;
  renderer.OCGStates = doc.OCGroupStates();
  try {
    renderer.RenderPage();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pdfprobe text: %s\n", e.what());
    return 1;
  }
  std::string out = "{\"blocks\": [";
  bool first = true;
  for (const engine::TPDFTextFunnelBlock& b : renderer.TextFunnel->Blocks) {
    const double xs[4] = {b.A.x, b.B.x, b.C.x, b.D.x}, ys[4] = {b.A.y, b.B.y, b.C.y, b.D.y};
    const double x0 = *std::min_element(xs, xs + 4) - renderer.PageLeft;
    const double x1 = *std::max_element(xs, xs + 4) - renderer.PageLeft;
    const double y0 = *std::min_element(ys, ys + 4) - renderer.PageBottom;
    const double y1 = *std::max_element(ys, ys + 4) - renderer.PageBottom;
    if (!first) out += ", ";
    first = false;
    out += "{\"text\": " + probe::JsonString(engine::WideToUtf8(b.Text)) + ", \"box\": [" +
           engine::FloatToPDFNumber(x0, 2) + ", " + engine::FloatToPDFNumber(y0, 2) + ", " +
           engine::FloatToPDFNumber(x1, 2) + ", " + engine::FloatToPDFNumber(y1, 2) + "]}";
  }
  out += "]}\n";
  probe::WriteStdout(out);
  return 0;
}

}  // namespace

PDFPROBE_COMMAND("text", "PDF PAGE [--password P]", TextCommand);
