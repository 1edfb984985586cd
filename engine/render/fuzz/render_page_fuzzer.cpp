// Renders a 200 x 150 point page whose content is the input, with a few
// resources to reach: a standard font (F1), images (Im1 colour with a soft
// mask, Im2 a stencil mask, Im3 placed directly), forms (Fm1 with a matrix,
// a box and a transparency group, Fm2 whose content is the input again, so
// the content also runs nested), an optional-content group that is off
// (oc1), an annotation with an appearance, a tiling pattern (P1), a
// shading (Sh1) and a shading pattern (P2). Rendered at 72 dpi on the
// bitmap, once more with the vector output switched on, as image
// extraction and as EPS.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "engine/fonts/CorvaneFontCollection.h"
#include "engine/render/CorvaneRenderer.h"

namespace render_page_fuzz {

inline engine::TPDFStream* Stream(engine::TPDFStructure& S, const std::string& Dict, std::string Data) {
  auto* d = dynamic_cast<engine::TPDFDictionary*>(S.ParseText(Dict));
  if (!d) d = S.NewDictionary();
  return S.NewStreamFromData(std::move(Data), d);
}

inline int RunInput(const uint8_t* bytes, size_t size) {
  using namespace engine;
  const std::string content(reinterpret_cast<const char*>(bytes), size);
  TPDFStructure s;
  std::map<int32_t, TPDFObject*> objects;
  s.OnResolveReference = [&objects](TPDFIndRef*, int32_t n, int32_t) -> TPDFObject* {
    auto it = objects.find(n);
    return it == objects.end() ? nullptr : it->second;
  };
  auto add = [&](int32_t n, TPDFObject* obj) { objects[n] = obj; };

  add(10, s.ParseText("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"));
  std::string rgb;
  for (int i = 0; i < 16; ++i) rgb += {char(i * 16), char(255 - i * 16), char(i * 8)};
  add(11, Stream(s, "<< /Type /XObject /Subtype /Image /Width 4 /Height 4 /ColorSpace /DeviceRGB "
                    "/BitsPerComponent 8 /SMask 12 0 R /Decode [1 0 0 1 0 1] >>",
                 rgb));
  add(12, Stream(s, "<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray "
                    "/BitsPerComponent 8 >>",
                 std::string("\x00\x80\xc0\xff", 4)));
  add(13, Stream(s, "<< /Type /XObject /Subtype /Image /Width 8 /Height 2 /ImageMask true "
                    "/BitsPerComponent 1 >>",
                 std::string("\xa5\x5a", 2)));
  add(14, Stream(s, "<< /Type /XObject /Subtype /Form /Matrix [0.5 0 0 0.5 10 10] /BBox [0 0 100 100] "
                    "/Group << /S /Transparency /I true /K false >> /Resources << /XObject << /Im1 11 0 R >> >> >>",
                 "0.5 g 0 0 80 80 re f q 50 0 0 50 10 10 cm /Im1 Do Q"));
  add(15, Stream(s, "<< /Type /XObject /Subtype /Form /Matrix [1 0 0 1 20 0] /BBox [0 0 150 120] >>", content));
  add(16, s.ParseText("<< /Type /OCG /Name (hidden) >>"));
  add(17, Stream(s, "<< /Type /XObject /Subtype /Form /BBox [0 0 20 10] >>", "0 0 1 rg 0 0 20 10 re f"));
  add(18, s.ParseText("<< /Type /Annot /Subtype /Square /Rect [150 100 190 140] /AP << /N 17 0 R >> >>"));
  add(19, Stream(s, "<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 >>",
                 "1 0 0 rg 0 0 5 5 re f"));
  add(20, s.ParseText("<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0] /Function << /FunctionType 2 "
                      "/Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >>"));
  add(21, s.ParseText("<< /PatternType 2 /Shading 20 0 R >>"));

  TPDFDictionary* resources = dynamic_cast<TPDFDictionary*>(
      s.ParseText("<< /Font << /F1 10 0 R >> /XObject << /Im1 11 0 R /Im2 13 0 R /Fm1 14 0 R /Fm2 15 0 R >> "
                  "/Properties << /oc1 16 0 R >> /ColorSpace << /CS0 /DeviceRGB >> "
                  "/Pattern << /P1 19 0 R /P2 21 0 R >> /Shading << /Sh1 20 0 R >> >>"));
  if (!resources) return 0;
  // An image given directly in the resources, without a reference.
  if (auto* xobjects = dynamic_cast<TPDFDictionary*>(resources->GetValue("XObject", false)))
    xobjects->SetValue("Im3", Stream(s, "<< /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
                                        "/BitsPerComponent 8 >>",
                                     std::string(1, '\x40')));
  TPDFDictionary* page = s.NewDictionary();
  page->SetValue("Type", s.NewName("Page"));
  page->SetValue("MediaBox", s.NewIntegerArray({0, 0, 200, 150}));
  page->SetValue("Resources", resources);
  page->SetValue("Annots", s.NewArrayOf({s.NewIndRef(18, 0)}));
  page->SetValue("Contents", s.NewStream(content, false));

  struct Run {
    uint8_t Kind;
    uint8_t VectorOutput;
  } runs[] = {{okBitmap, 0}, {okBitmap, 1}, {okImageList, 0}, {okEPS, 0}};
  for (const Run& run : runs) {
    TPDFFontCollection fonts;
    TPDFRenderer r(&fonts);
    TPDFImageList images;
    r.Resolution = 72;
    r.PageDict = page;
    r.OutputKind = run.Kind;
    r.GDIPlusSettings.Option0 = run.VectorOutput;
    r.OCGStates.push_back({16, 0, false});
    r.ImageList = &images;
    r.RenderPage();
  }
  return 0;
}

}  // namespace render_page_fuzz

#ifndef RENDER_PAGE_FUZZ_NO_ENTRY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  return render_page_fuzz::RunInput(bytes, size);
}
#endif
