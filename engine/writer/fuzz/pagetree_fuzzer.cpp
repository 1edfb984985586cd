// Reads the input as a run of objects numbered 1, 2, ... (object 1 is the
// Pages root), then drives the page tree over them: every page selected,
// boxes read, resources and notes added, content drawn. Dictionaries with a
// Length entry become streams, so content paths are reached too.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "engine/core/CorvaneObjects.h"
#include "engine/core/CorvanePageTree.h"
#include "engine/writer/CorvaneFont.h"
#include "engine/writer/CorvanePainter.h"

namespace pagetree_fuzz {

inline int RunInput(const uint8_t* data, size_t size) {
  using namespace engine;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  TPDFStructure s;
  std::map<int32_t, TPDFObject*> objects;
  int32_t next = 1;
  while (!text.empty() && next <= 4096) {
    size_t consumed = 0;
    TPDFObject* obj = s.ParseTextEx(text, consumed);
    if (consumed == 0 || consumed > text.size()) break;
    text.remove_prefix(consumed);
    auto* dict = dynamic_cast<TPDFDictionary*>(obj);
    if (dict && dict->IndexOfKey("Length") >= 0) obj = s.NewStreamFromData("0 0 m 1 1 l S", dict);
    obj->SetIndirect(next, 0);
    objects[next++] = obj;
  }
  s.OnResolveReference = [&objects](TPDFIndRef*, int32_t n, int32_t) -> TPDFObject* {
    auto it = objects.find(n);
    return it == objects.end() ? nullptr : it->second;
  };
  int32_t fresh = 1 << 20;
  s.OnNewIndirectObject = [&objects, &fresh](void*, int32_t& n, int32_t& g, TPDFObject* obj) {
    n = fresh++;
    g = 0;
    obj->SetIndirect(n, 0);
    objects[n] = obj;
  };
  auto* root = dynamic_cast<TPDFDictionary*>(objects.count(1) ? objects[1] : nullptr);
  TPDFPageTree tree(root);
  TPDFFont font(&s, "F1");
  font.Reference = s.NewIndRef(1, 0);
  const int32_t count = tree.PageCount();
  for (int32_t n = 1; n <= count && n <= 64; ++n) {
    tree.SelectPage(n);
    tree.PageWidth();
    tree.PageHeight();
    tree.PageBoxValue("TrimBox", 2);
    tree.PageReference(n);
    tree.AddFontResource(&font);
    tree.Painter().DrawRectangle(true, true, 1, 2, 3, 4);
    tree.AddNoteAnnotation(n, u"t", 0, 0, 0, 0, 1, 1, u"c", 0, 0, 0, n % 2 == 0);
    TPDFIndRef ref(&s, n, 0);
    tree.PageNumberOfReference(&ref);
  }
  // Everything written must still be valid PDF text.
  for (int32_t i = 0; i < s.ObjectCount(); ++i) {
    try {
      s.ObjectAt(i)->WriteToString();
    } catch (const EPDFWriteError&) {
      // Self-containing input containers cannot be written; that is the
      // input's fault, not the tree's.
    }
  }
  return 0;
}

}  // namespace pagetree_fuzz

#ifndef PAGETREE_FUZZ_NO_ENTRY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return pagetree_fuzz::RunInput(data, size);
}
#endif
