// Runs arbitrary bytes as the content of a blank 200 x 150 point page,
// rendered at 72 dpi on the device-context canvas and once more as the
// PostScript kind without a target (the path that keeps no canvas).
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/render/CorvaneRenderer.h"

namespace interpret_fuzz {

inline int RunInput(const uint8_t* bytes, size_t size) {
  using namespace engine;
  TPDFStructure s;
  TPDFDictionary* page = s.NewDictionary();
  page->SetValue("Type", s.NewName("Page"));
  page->SetValue("MediaBox", s.NewIntegerArray({0, 0, 200, 150}));
  page->SetValue("Contents", s.NewStream(std::string(reinterpret_cast<const char*>(bytes), size), false));
  for (uint8_t kind : {okBitmap, okEPS, okHTML, okCairoBitmap}) {
    TPDFRenderer r(nullptr);
    plat::TMemoryStream script;
    r.SetHTMLStream(&script);
    r.SetCairoOutput(u"libcairo.so.2", nullptr, true, 0, 0);
    r.Resolution = 72;
    r.PageDict = page;
    r.OutputKind = kind;
    r.GDIPlusSettings.Option0 = 0;
    r.RenderPage();
  }
  return 0;
}

}  // namespace interpret_fuzz

#ifndef INTERPRET_FUZZ_NO_ENTRY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  return interpret_fuzz::RunInput(bytes, size);
}
#endif
