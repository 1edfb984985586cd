// pdfprobe metafile-pdf IN.emf|IN.wmf OUT.pdf: a new document with one page
// the size of the picture's frame in points, the picture added as an image
// and drawn over the whole page, saved to OUT. Prints
// {"width": pt, "height": pt, "fonts": n, "images": n, "patterns": n}.
// The conversion reads EMF and WMF records only: when the picture holds EMF+
// drawing records (inside EMF comments), a note on standard error counts
// them. Exit status 1 with nothing written when the picture is refused; 2
// for wrong arguments.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "Probe.h"
#include "engine/facade/Corvane.h"
#include "engine/core/CorvaneDocument.h"
#include "engine/core/CorvaneObjects.h"
#include "engine/core/CorvanePageTree.h"
#include "engine/core/CorvaneUnicode.h"
#include "engine/writer/CorvaneImage.h"
#include "platform/PlatEmfRecords.h"

namespace {

uint32_t LE32(const std::string& B, size_t At) {
  return static_cast<uint32_t>(static_cast<uint8_t>(B[At])) | static_cast<uint32_t>(static_cast<uint8_t>(B[At + 1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(B[At + 2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(B[At + 3])) << 24;
}

// The EMF+ records of an enhanced metafile that draw or set state (its
// header, comments and end left out); 0 for other files.
size_t EmfPlusRecords(const std::string& B) {
  using namespace plat::emf;
  if (B.size() < 88 || LE32(B, 0) != EMR_HEADER || LE32(B, 40) != ENHMETA_SIGNATURE) return 0;
  size_t count = 0;
  for (size_t at = 0; at + 8 <= B.size();) {
    const uint32_t type = LE32(B, at), size = LE32(B, at + 4);
    if (size < 8 || size % 4 || size > B.size() - at) break;
    if (type == EMR_COMMENT && size >= 16 && LE32(B, at + 12) == EMFPLUS_SIGNATURE) {
      const size_t end = at + 12 + std::min<size_t>(LE32(B, at + 8), size - 12);
      for (size_t p = at + 16; p + 12 <= end;) {
        const uint32_t head = LE32(B, p), length = LE32(B, p + 4);
        const uint32_t kind = head & 0xFFFF;
        if (kind != EmfPlusHeader && kind != EmfPlusEndOfFile && kind != EmfPlusComment) ++count;
        if (length < 12 || length > end - p) break;
        p += length;
      }
    }
    if (type == EMR_EOF) break;
    at += size;
  }
  return count;
}

int MetafilePdfCommand(const std::vector<std::string>& args) {
  if (args.size() != 2) {
    std::fprintf(stderr, "usage: pdfprobe metafile-pdf IN.emf|IN.wmf OUT.pdf\n");
    return 2;
  }
  engine::TCorvane facade;
  if (!facade.NewDocument() || !facade.SelectPage(1)) {
    std::fprintf(stderr, "pdfprobe metafile-pdf: cannot make a document\n");
    return 1;
  }
  facade.SetUnits(engine::kUnitPoints);
  const int32_t handle = facade.AddImageFromFile(engine::Utf8ToWide(args[0]), 0);
  engine::TPDFImage* image = facade.ImageFromHandle(handle);
  if (!image || image->Kind != engine::TPDFImage::KindMetafile) {
    std::fprintf(stderr, "pdfprobe metafile-pdf: the picture is refused\n");
    return 1;
  }
  const double w = image->Width, h = image->Height;
  engine::TPDFDocument* doc = facade.DocumentFromHandle(facade.SelectedDocument());
  engine::TPDFDictionary* page = doc->PageTree->CurrentPage();
  page->SetValue("MediaBox", doc->Structure->NewRealArray({0, 0, w, h}));
  page->SetValue("CropBox", doc->Structure->NewRealArray({0, 0, w, h}));
  facade.DrawSelectedImage(0, h, w, h);
  if (!facade.SaveToFile(engine::Utf8ToWide(args[1]))) {
    std::fprintf(stderr, "pdfprobe metafile-pdf: cannot write %s\n", args[1].c_str());
    return 1;
  }
  std::string bytes;
  if (const size_t plus = probe::ReadFile(args[0], bytes) ? EmfPlusRecords(bytes) : 0)
    std::fprintf(stderr, "pdfprobe metafile-pdf: %zu EMF+ records not read (EMF and WMF records are)\n", plus);
  std::printf("{\"width\": %d, \"height\": %d, \"fonts\": %zu, \"images\": %zu, \"patterns\": %zu}\n",
              image->Width, image->Height, image->Fonts.size(), image->Images.size(),
              image->Patterns.size());
  return 0;
}

}  // namespace

PDFPROBE_COMMAND("metafile-pdf", "IN.emf|IN.wmf OUT.pdf  (a picture converted onto a page of its size)",
                 MetafilePdfCommand);
