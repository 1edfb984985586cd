// pdfprobe render PDF PAGE DPI OUT.ppm [--password P] [--canvas gdi|gdiplus|cairo]:
// renders one page (1-based) into a 24-bit bitmap at DPI and writes it as a
// binary PPM (P6). Prints one JSON line: the pixel size and the render log.
// The default canvas is the application's anti-aliased vector output;
// --canvas gdi draws through the device context (aliased, without clips,
// dashes, caps, joins, opacity or patterns); --canvas cairo draws through
// the cairo output into a bitmap.
// A picture of the page that could not be drawn at all (refused for its
// size or for memory) leaves the page written without it, the JSON line
// with "refused": the count, and exit status 1.
// Exit status 0 rendered, 1 the file, page or output failed (or a picture
// was refused), 2 usage.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <fstream>
#include <string>
#include <vector>

#include "Probe.h"
#include "engine/core/CorvaneDocument.h"
#include "engine/core/CorvanePageTree.h"
#include "engine/core/CorvaneUnicode.h"
#include "engine/fonts/CorvaneFontCollection.h"
#include "engine/render/CorvanePageRender.h"
#include "engine/render/CorvaneRenderer.h"
#include "platform/PlatStreams.h"

namespace {

bool WritePPM(const plat::TBitmap& Bitmap, const std::string& Path) {
  std::ofstream out(Path, std::ios::binary);
  if (!out) return false;
  out << "P6\n" << Bitmap.Width() << " " << Bitmap.Height() << "\n255\n";
  std::vector<char> row(static_cast<size_t>(Bitmap.Width()) * 3);
  for (int32_t y = 0; y < Bitmap.Height(); ++y) {
    const uint8_t* p = Bitmap.ScanLine(y);
    for (int32_t x = 0; x < Bitmap.Width(); ++x) {
      row[x * 3] = static_cast<char>(p[x * 3 + 2]);
      row[x * 3 + 1] = static_cast<char>(p[x * 3 + 1]);
      row[x * 3 + 2] = static_cast<char>(p[x * 3]);
    }
    out.write(row.data(), static_cast<std::streamsize>(row.size()));
  }
  return static_cast<bool>(out);
}

int RenderCommand(const std::vector<std::string>& args) {
  const probe::Args parsed(args, {"--password", "--canvas"});
  const std::vector<std::string>& positional = parsed.Positional();
  const std::string& password = parsed.Value("--password");
  const std::string canvas = parsed.Value("--canvas", "gdiplus");
  if (positional.size() != 4 || (canvas != "gdi" && canvas != "gdiplus" && canvas != "cairo")) {
    std::fprintf(stderr, "usage: pdfprobe render PDF PAGE DPI OUT.ppm [--password P] [--canvas gdi|gdiplus|cairo]\n");
    return 2;
  }
  const int page = std::atoi(positional[1].c_str());
  const double dpi = std::strtod(positional[2].c_str(), nullptr);
  // The file is read where it lies, as the editor opens it: a long
  // picture's samples are read only when drawn.
  std::unique_ptr<plat::TFileStream> file;
  try {
    file = std::make_unique<plat::TFileStream>(engine::Utf8ToWide(positional[0]),
                                               plat::fmOpenRead | plat::fmShareDenyWrite);
  } catch (const std::exception&) {
    std::fprintf(stderr, "pdfprobe render: cannot read %s\n", positional[0].c_str());
    return 1;
  }
  engine::TPDFDocument doc;
  if (doc.LoadFromFile(std::move(file), engine::Utf8ToWide(password)) != 0) {
    std::fprintf(stderr, "pdfprobe render: cannot load %s\n", positional[0].c_str());
    return 1;
  }
  engine::TPDFDictionary* pageDict = page >= 1 ? doc.PageTree->GetPage(page) : nullptr;
  if (!pageDict) {
    std::fprintf(stderr, "pdfprobe render: no page %d\n", page);
    return 1;
  }
  engine::TPDFFontCollection fonts;
  fonts.ProduceGlyphs = true;
  engine::TPDFRenderer renderer(&fonts);
  renderer.Resolution = dpi;
  renderer.PageDict = pageDict;
  renderer.OutputKind = engine::okBitmap;
  renderer.GDIPlusSettings.Option0 = canvas == "gdiplus" ? 1 : 0;
  if (canvas == "cairo") {
    renderer.OutputKind = engine::okCairoBitmap;
    renderer.SetCairoOutput(engine::kDefaultCairoLibrary, nullptr, true, 0, 0);
  }
  renderer.OCGStates = doc.OCGroupStates();
  try {
    renderer.RenderPage();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pdfprobe render: %s\n", e.what());
    return 1;
  }
  if (!WritePPM(*renderer.Bitmap, positional[3])) {
    std::fprintf(stderr, "pdfprobe render: cannot write %s\n", positional[3].c_str());
    return 1;
  }
  std::printf("{\"width\": %d, \"height\": %d, \"log\": %s, \"refused\": %d}\n", renderer.PixelWidth,
              renderer.PixelHeight, probe::JsonString(renderer.RenderLog).c_str(), renderer.PicturesRefused);
  if (renderer.PicturesRefused > 0) {
    std::fprintf(stderr, "pdfprobe render: %d picture(s) of page %d not drawn\n", renderer.PicturesRefused, page);
    return 1;
  }
  return 0;
}

}  // namespace

PDFPROBE_COMMAND("render", "PDF PAGE DPI OUT.ppm [--password P] [--canvas gdi|gdiplus|cairo]", RenderCommand);
