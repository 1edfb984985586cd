// pdfprobe tk-new OUT.pdf: a new one-page document through the
// application's door to the toolkit, saved. Prints {"pages": 1}.
// pdfprobe tk-picture-page PICTURE OUT.pdf [--frame N]: a one-page document
// whose page is the picture at its resolution, as the workspace makes it;
// --frame N first takes frame N (1-based) of a multi-frame TIFF alone.
// Prints {"pages": n, "width": pt, "height": pt}. A raised error: exit 1,
// its message on standard error, nothing written.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "Probe.h"
#include "app/foundation/SimplePDF.h"
#include "engine/images/TIFFImage.h"
#include "platform/PlatStreams.h"
#include "platform/PlatText.h"
#include "toolkit/document/PDDocument.h"
#include "toolkit/document/PDPage.h"

namespace {

std::string Number(double V) {
  if (std::fabs(V - std::nearbyint(V)) < 1e-9) return std::to_string(static_cast<int64_t>(std::nearbyint(V)));
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3f", V);
  std::string s = buf;
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

int TkNewCommand(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    std::cerr << "usage: pdfprobe tk-new OUT.pdf\n";
    return 2;
  }
  try {
    app::TPDFSimple pdf;
    pdf.NewDocument();
    int32_t pages = pdf.Document->GetPageCount();
    pdf.SaveToFile(args[0], false);
    std::printf("{\"pages\": %d}\n", pages);
    return 0;
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
}

int TkPicturePageCommand(const std::vector<std::string>& raw) {
  const probe::Args args(raw, {"--frame"});
  if (args.Positional().size() != 2) {
    std::cerr << "usage: pdfprobe tk-picture-page PICTURE OUT.pdf [--frame N]\n";
    return 2;
  }
  std::string picture = args.Positional()[0];
  const std::string out = args.Positional()[1];
  std::string frameFile;
  try {
    if (args.Has("--frame")) {
      int32_t frame = 0;
      if (!probe::ParseInt(args.Value("--frame"), frame) || frame < 1) {
        std::cerr << "--frame takes a frame number from 1\n";
        return 2;
      }
      engine::TTIFFImage tiff;
      tiff.IOParams.PageIndex = frame - 1;
      tiff.LoadFromFile(plat::Utf8ToUtf16(picture));
      tiff.IOParams.PageIndex = 0;
      frameFile = out + ".frame-" + std::to_string(::getpid()) + ".tif";
      tiff.SaveToFile(plat::Utf8ToUtf16(frameFile));
      picture = frameFile;
    }
    app::TPDFSimple pdf;
    pdf.NewDocument();
    app::TPDFPageImage image;
    image.Width = image.Height = -3;
    image.FileName = picture;
    pdf.CreatePageFromImage(1, image);
    pdf.DeletePage(2);
    pdf.SaveToFile(out, false);
    if (!frameFile.empty()) ::unlink(frameFile.c_str());
    frameFile.clear();

    toolkit::TznPDFDocument check;
    if (!check.LoadFromFile(out)) throw std::runtime_error("the saved file does not load");
    toolkit::TznPDPage* page = check.GetRoot()->GetPage(1);
    double w = 0, h = 0;
    if (page) page->GetSize(w, h);
    std::printf("{\"pages\": %d, \"width\": %s, \"height\": %s}\n", check.GetPageCount(), Number(w).c_str(),
                Number(h).c_str());
    return 0;
  } catch (const std::exception& e) {
    if (!frameFile.empty()) ::unlink(frameFile.c_str());
    std::cerr << e.what() << "\n";
    return 1;
  }
}

}  // namespace

PDFPROBE_COMMAND("tk-new", "OUT.pdf  (a new one-page A4 document through the application's door)", TkNewCommand);
PDFPROBE_COMMAND("tk-picture-page", "PICTURE OUT.pdf [--frame N]  (a one-page document of a picture)",
                 TkPicturePageCommand);
