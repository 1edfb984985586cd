// pdfprobe print PDF PAGES (--to OUT.pdf | --queue NAME) [--paper WxH]
// [--dpi N] [--margins L T R B] [--fit 0|1|2] [--auto-rotate]:
// prints the pages of a page-range text ("1-3,7") as the renderer's printer
// output, one printed page per page. With --to the printer is a file printer
// (paper in points, default A4 595x842; printable area the paper less the
// margins, default none; resolution default 300) writing a PDF (PostScript
// when OUT ends in ".ps"); with --queue it is the print queue NAME, with the
// paper and resolution the queue gives unless the options say otherwise.
// Prints {"pages": n}. Exit status 0 printed, 1 the file, a page or the
// printer failed, 2 usage.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "Probe.h"
#include "engine/core/CorvaneDocument.h"
#include "engine/core/CorvanePageTree.h"
#include "engine/core/CorvaneUnicode.h"
#include "engine/core/CorvaneUtils.h"
#include "engine/fonts/CorvaneFontCollection.h"
#include "engine/render/CorvaneRenderer.h"
#include "platform/PlatPrinters.h"

namespace {

constexpr const char* kUsage =
    "PDF PAGES (--to OUT.pdf | --queue NAME) [--paper WxH] [--dpi N] [--margins L T R B] [--fit 0|1|2] "
    "[--auto-rotate]";

int Usage() {
  std::fprintf(stderr, "usage: pdfprobe print %s\n", kUsage);
  return 2;
}

bool ParseNumber(const std::string& Text, double& Value) {
  char* end = nullptr;
  Value = std::strtod(Text.c_str(), &end);
  return !Text.empty() && end && *end == 0;
}

int PrintCommand(const std::vector<std::string>& args) {
  // --margins takes four values; the other options one.
  std::vector<std::string> rest;
  std::vector<double> margins;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--margins") {
      for (size_t j = 1; j <= 4; ++j) {
        double v;
        if (i + j >= args.size() || !ParseNumber(args[i + j], v)) return Usage();
        margins.push_back(v);
      }
      i += 4;
    } else {
      rest.push_back(args[i]);
    }
  }
  const probe::Args parsed(rest, {"--to", "--queue", "--paper", "--dpi", "--fit"}, {"--auto-rotate"});
  const std::vector<std::string>& positional = parsed.Positional();
  if (positional.size() != 2 || parsed.Has("--to") == parsed.Has("--queue")) return Usage();
  int32_t fit = 0, dpi = 0;
  if (parsed.Has("--fit") && (!probe::ParseInt(parsed.Value("--fit"), fit) || fit < 0 || fit > 2)) return Usage();
  if (parsed.Has("--dpi") && (!probe::ParseInt(parsed.Value("--dpi"), dpi) || dpi < 1)) return Usage();
  double paperW = 0, paperH = 0;
  if (parsed.Has("--paper")) {
    const std::string& p = parsed.Value("--paper");
    const size_t x = p.find('x');
    if (x == std::string::npos || !ParseNumber(p.substr(0, x), paperW) || !ParseNumber(p.substr(x + 1), paperH))
      return Usage();
  }

  // The printer.
  std::unique_ptr<plat::TPrinter> printer;
  plat::TDeviceMode mode;
  std::string error;
  if (parsed.Has("--queue") && !plat::QueueDeviceMode(parsed.Value("--queue"), mode))
    return probe::Fail("print", "unknown print queue \"" + parsed.Value("--queue") + "\"");
  if (parsed.Has("--paper")) mode.PaperWidth = paperW, mode.PaperHeight = paperH;
  if (dpi > 0) mode.Dpi = dpi;
  if (!margins.empty()) {
    mode.MarginLeft = margins[0], mode.MarginTop = margins[1];
    mode.MarginRight = margins[2], mode.MarginBottom = margins[3];
  }
  if (parsed.Has("--queue")) {
    // The queue's own settings, with what the options changed.
    printer = plat::TPrinter::QueuePrinter(parsed.Value("--queue"), mode, &error);
  } else {
    printer = plat::TPrinter::FilePrinter(parsed.Value("--to"), mode);
    if (!printer) error = "no printable area on that paper";
  }
  if (!printer) return probe::Fail("print", error);

  std::string data;
  if (!probe::ReadFile(positional[0], data)) return probe::Fail("print", "cannot read " + positional[0]);
  engine::TPDFDocument doc;
  if (doc.LoadFromBytes(std::move(data), u"") != 0) return probe::Fail("print", "cannot load " + positional[0]);
  const int32_t pageCount = doc.PageTree->PageCount();
  const std::vector<int32_t> pages =
      engine::ParsePageRange(positional[1], 1, pageCount, false, false, false, true, false);
  if (pages.empty()) return probe::Fail("print", "no page of " + std::to_string(pageCount) + " in \"" + positional[1] + "\"");

  std::string title = positional[0];
  if (const size_t slash = title.rfind('/'); slash != std::string::npos) title = title.substr(slash + 1);
  printer->Title = title;
  engine::TPDFFontCollection fonts;
  fonts.ProduceGlyphs = true;
  engine::TPrintTarget target(printer.get());
  int32_t printed = 0;
  if (!printer->BeginDoc()) return probe::Fail("print", printer->LastError());
  for (int32_t page : pages) {
    if (printed > 0 && !printer->NewPage()) {
      printer->Abort();
      return probe::Fail("print", printer->LastError());
    }
    engine::TPDFDictionary* pageDict = doc.PageTree->GetPage(page);
    engine::TPDFRenderer renderer(&fonts);
    renderer.Resolution = printer->Caps().Dpi;
    renderer.PageDict = pageDict;
    renderer.OutputKind = engine::okPrinter;
    renderer.Printer = &target;
    renderer.PrintFit = static_cast<uint8_t>(fit);
    renderer.PrintAutoRotate = parsed.Has("--auto-rotate");
    renderer.OCGStates = doc.OCGroupStates();
    try {
      renderer.RenderPage();
    } catch (const std::exception& e) {
      printer->Abort();
      return probe::Fail("print", "page " + std::to_string(page) + ": " + e.what());
    }
    ++printed;
  }
  if (!printer->EndDoc()) return probe::Fail("print", printer->LastError());
  std::printf("{\"pages\": %d}\n", printed);
  return 0;
}

}  // namespace

PDFPROBE_COMMAND("print", kUsage, PrintCommand);
