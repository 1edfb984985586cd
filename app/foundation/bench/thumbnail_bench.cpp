// Makes the thumbnail of every page of a PDF file through the application's
// thumbnail road and writes nothing, or the thumbnails as BMP files into a
// folder when one is given. Used by scripts/bench/thumbnails.sh.
#include <cstdio>
#include <string>

#include "app/foundation/VoUtilsServices.h"
#include "engine/render/CorvanePageRender.h"
#include "platform/PlatText.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: thumbnail_bench FILE.pdf [OUTPUT-FOLDER] [DPI]\n");
    return 2;
  }
  engine::InstallPageRenderEntry();
  engine::TCorvane facade;
  facade.SelectRenderer(1);
  for (int32_t item = 0; item <= 3; ++item) facade.SetGDIPlusOption(item, 1);
  if (facade.LoadFromFile(plat::Utf8ToUtf16(argv[1]), u"") != 1) {
    std::fprintf(stderr, "cannot load %s\n", argv[1]);
    return 1;
  }
  facade.SetUnits(engine::kUnitInches);
  const std::string folder = argc > 2 ? argv[2] : "";
  const int32_t dpi = argc > 3 ? std::stoi(argv[3]) : 0;
  int failures = 0;
  for (int32_t page = 1; page <= facade.PageCount(); ++page) {
    facade.SelectPage(page);
    plat::TMemoryStream thumbnail;
    if (!app::RenderThumbnailToStream(facade, thumbnail, 0, dpi)) ++failures;
    if (!folder.empty() && folder != "-")
      thumbnail.SaveToFile(plat::Utf8ToUtf16(folder + "/page-" + std::to_string(page) + ".bmp"));
  }
  return failures == 0 ? 0 : 1;
}
