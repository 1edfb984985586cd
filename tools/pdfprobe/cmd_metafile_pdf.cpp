// pdfprobe metafile-pdf IN.emf|IN.wmf OUT.pdf: a new document with one page
// the size of the picture's frame in points, the picture added as an image
// and drawn over the whole page, saved to OUT. Prints
// {"width": pt, "height": pt, "fonts": n, "images": n, "patterns": n}.
// Exit status 1 with nothing written when the picture is refused; 2 for
// wrong arguments.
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

namespace {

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
  std::printf("{\"width\": %d, \"height\": %d, \"fonts\": %zu, \"images\": %zu, \"patterns\": %zu}\n",
              image->Width, image->Height, image->Fonts.size(), image->Images.size(),
              image->Patterns.size());
  return 0;
}

}  // namespace

PDFPROBE_COMMAND("metafile-pdf", "IN.emf|IN.wmf OUT.pdf  (a picture converted onto a page of its size)",
                 MetafilePdfCommand);
