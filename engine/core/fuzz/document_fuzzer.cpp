// Loads hostile bytes as a whole document, resolves every object, reads
// every page's boxes, saves, and loads the saved file again. The first byte
// chooses the password tried.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/core/CorvaneDocument.h"
#include "engine/core/CorvanePageTree.h"

namespace document_fuzz {

inline int RunInput(const uint8_t* bytes, size_t size) {
  using namespace engine;
  if (size < 1) return 0;
  static const char16_t* const kPasswords[] = {u"", u"user", u"owner"};
  const std::u16string password = kPasswords[bytes[0] % 3];
  TPDFDocument doc;
  if (doc.LoadFromBytes(std::string(reinterpret_cast<const char*>(bytes + 1), size - 1), password) != 0)
    return 0;
  for (size_t i = 0; i < doc.IndirectObjects.size(); ++i) doc.GetObject(doc.IndirectObjects[i].get());
  const int32_t pages = doc.PageTree->PageCount();
  for (int32_t n = 1; n <= pages && n <= 1000; ++n) {
    TPDFDictionary* page = doc.PageTree->GetPage(n);
    doc.InheritedValue(page, "MediaBox");
    doc.InheritedValue(page, "Rotate");
  }
  doc.OCGroupStates();
  doc.XMPText();
  const std::string saved = doc.SaveToString();
  if (!saved.empty()) {
    TPDFDocument again;
    again.LoadFromBytes(saved, password);
  }
  return 0;
}

}  // namespace document_fuzz

#ifndef DOCUMENT_FUZZ_NO_ENTRY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  return document_fuzz::RunInput(bytes, size);
}
#endif
