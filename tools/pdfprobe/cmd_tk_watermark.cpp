// pdfprobe tk-watermark IN.pdf OUT.pdf (--image PIC | --text T) [--pages RANGE]
// [--underlay] [--transparency T]: draws a picture covering each page, or a
// text at the page's top left, through the toolkit's document component and
// saves the result. Prints {"pages": n}, n the pages changed.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "Probe.h"
#include "platform/PlatStreams.h"
#include "platform/PlatText.h"
#include "toolkit/document/PDContentStream.h"
#include "toolkit/document/PDPage.h"
#include "toolkit/document/znCstPDFDoc.h"

namespace {

uint8_t PictureKind(const std::string& Bytes) {
  if (Bytes.size() >= 3 && static_cast<uint8_t>(Bytes[0]) == 0xFF && static_cast<uint8_t>(Bytes[1]) == 0xD8)
    return toolkit::ikJPEG;
  if (Bytes.rfind("\x89PNG", 0) == 0) return toolkit::ikPNG;
  if (Bytes.rfind("II*", 0) == 0 || Bytes.rfind("MM", 0) == 0) return toolkit::ikTIFF;
  return toolkit::ikBitmap;
}

int TkWatermarkCommand(const std::vector<std::string>& args) {
  std::vector<std::string> files;
  std::string image, text, pages;
  bool haveText = false, underlay = false;
  int32_t transparency = 0;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--image" && i + 1 < args.size()) image = args[++i];
    else if (args[i] == "--text" && i + 1 < args.size()) text = args[++i], haveText = true;
    else if (args[i] == "--pages" && i + 1 < args.size()) pages = args[++i];
    else if (args[i] == "--underlay") underlay = true;
    else if (args[i] == "--transparency" && i + 1 < args.size()) transparency = std::atoi(args[++i].c_str());
    else files.push_back(args[i]);
  }
  if (files.size() != 2 || image.empty() == !haveText) {
    std::fprintf(stderr,
                 "usage: pdfprobe tk-watermark IN.pdf OUT.pdf (--image PIC | --text T) [--pages RANGE] [--underlay] "
                 "[--transparency T]\n");
    return 2;
  }
  try {
    toolkit::TznPDFDocument doc;
    doc.MeasurementUnit = toolkit::muPoints;
    if (!doc.LoadFromFile(files[0])) {
      std::fprintf(stderr, "pdfprobe tk-watermark: cannot load %s\n", files[0].c_str());
      return 1;
    }
    int32_t changed = 0;
    if (!image.empty()) {
      std::string bytes;
      if (!probe::ReadFile(image, bytes)) {
        std::fprintf(stderr, "pdfprobe tk-watermark: cannot read %s\n", image.c_str());
        return 1;
      }
      plat::TMemoryStream picture;
      picture.SetBytes(bytes);
      // The road of pages from pictures: the picture over the whole page.
      toolkit::TznPageNumbers numbers;
      toolkit::PageRangeToNumbers(pages, doc.GetPageCount(), numbers);
      for (int32_t n : numbers) {
        toolkit::TznImageWatermarkTemplate t;
        t.ImageStream = &picture;
        t.Kind = PictureKind(bytes);
        t.Overlay = !underlay;
        t.Opacity = 100 - transparency;
        t.HorzAlign = t.VertAlign = 3;
        toolkit::TznPDPage* page = doc.GetRoot()->GetPage(n);
        double w = page->GetWidth(), h = page->GetHeight();
        const int32_t r = ((page->GetRotate() % 360) + 360) % 360;
        if (r == 90 || r == 270) std::swap(w, h);
        t.Width = std::abs(w);
        t.Height = std::abs(h);
        changed += doc.InsertWatermark(&t, std::to_string(n));
      }
    } else {
      toolkit::TznTextWatermarkTemplate t;
      t.Text = plat::Utf8ToUtf16(text);
      t.Font.SetName("Helvetica");
      t.Font.SetSize(24);
      t.Font.SetColor(0x0000FF);
      t.Overlay = !underlay;
      t.Opacity = 100 - transparency;
      t.HorzAlign = t.VertAlign = 0;
      changed = doc.InsertWatermark(&t, pages);
    }
    doc.SaveToFile(files[1]);
    std::printf("{\"pages\": %d}\n", changed);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pdfprobe tk-watermark: %s\n", e.what());
    return 1;
  }
}

}  // namespace

PDFPROBE_COMMAND("tk-watermark",
                 "IN.pdf OUT.pdf (--image PIC | --text T) [--pages RANGE] [--underlay] [--transparency T]  "
                 "(watermark through the toolkit component)",
                 TkWatermarkCommand);
