// Runs arbitrary bytes as the content of a page whose resources hold one
// font of each kind the text operators treat apart: a Type 3 font whose
// glyph procedures show text themselves (its own and another font's), a
// standard font drawn by an installed font, a composite font and a font
// dictionary given directly. Rendered at 72 dpi on the device-context
// canvas and as the PostScript kind without a target.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "engine/fonts/CorvaneFontCollection.h"
#include "engine/render/CorvaneRenderer.h"

namespace text_fuzz {

inline int RunInput(const uint8_t* bytes, size_t size) {
  using namespace engine;
  TPDFStructure s;
  std::map<int32_t, TPDFObject*> objects;
  s.OnResolveReference = [&objects](TPDFIndRef*, int32_t n, int32_t) -> TPDFObject* {
    auto it = objects.find(n);
    return it == objects.end() ? nullptr : it->second;
  };
  auto add = [&](int32_t n, TPDFObject* obj) {
    objects[n] = obj;
    return s.NewIndRef(n, 0);
  };
  auto dict = [&](const char* text) { return dynamic_cast<TPDFDictionary*>(s.ParseText(text)); };

  TPDFDictionary* type3 = dict(
      "<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /FirstChar 97 /LastChar 99 "
      "/Widths [1000 800 600] /Encoding << /Differences [97 /a /b /c] >> >>");
  TPDFDictionary* procs = s.NewDictionary();
  procs->SetValue("a", add(20, s.NewStream("1000 0 0 0 1000 1000 d1 0 0 m 1000 0 l 1000 1000 l h f", false)));
  procs->SetValue("b", add(21, s.NewStream("800 0 d0 BT /F1 500 Tf (ab) Tj /F2 500 Tf 7 Tr (xy) Tj ET", false)));
  procs->SetValue("c", add(22, s.NewStream("q 2 0 0 2 0 0 cm 0 0 m 300 300 l S Q", false)));
  type3->SetValue("CharProcs", procs);

  TPDFDictionary* fonts = s.NewDictionary();
  fonts->SetValue("F1", add(11, type3));
  fonts->SetValue("F2", add(12, dict("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
                                     "/Encoding /WinAnsiEncoding >>")));
  fonts->SetValue("F3", add(13, dict("<< /Type /Font /Subtype /Type0 /BaseFont /Arial /Encoding /Identity-H "
                                     "/DescendantFonts [14 0 R] >>")));
  add(14, dict("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Arial /CIDSystemInfo << /Registry (Adobe) "
               "/Ordering (Identity) /Supplement 0 >> /DW 500 /W [36 [667 667] 68 70 556] >>"));
  fonts->SetValue("F4", dict("<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>"));
  TPDFDictionary* resources = s.NewDictionary();
  resources->SetValue("Font", fonts);

  TPDFDictionary* page = s.NewDictionary();
  page->SetValue("Type", s.NewName("Page"));
  page->SetValue("MediaBox", s.NewIntegerArray({0, 0, 200, 150}));
  page->SetValue("Resources", resources);
  page->SetValue("Contents", s.NewStream(std::string(reinterpret_cast<const char*>(bytes), size), false));
  for (uint8_t kind : {okBitmap, okEPS, okTextCollection}) {
    TPDFFontCollection collection;
    collection.ProduceGlyphs = true;
    TPDFRenderer r(&collection);
    r.Resolution = 72;
    r.PageDict = page;
    r.OutputKind = kind;
    r.GDIPlusSettings.Option0 = 0;
    r.RenderPage();
  }
  return 0;
}

}  // namespace text_fuzz

#ifndef TEXT_FUZZ_NO_ENTRY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) { return text_fuzz::RunInput(bytes, size); }
#endif
