// Parses arbitrary bytes as one object, writes it, and checks that the
// written text reads back to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <algorithm>

#include "engine/core/CorvaneObjects.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  engine::TPDFStructure s;
  size_t consumed = 0;
  engine::TPDFObject* obj = s.ParseTextEx(text, consumed);
  if (!obj || consumed > size) abort();
  std::string once = obj->WriteToString();
  engine::TPDFStructure again;
  // A blank after the text: a name at the very end of a text ("/") would
  // otherwise not read back.
  std::string twice = again.ParseText(once + " ")->WriteToString();
  if (once != twice) abort();
  obj->RenumberRefs(7);

  // Take the tree apart and release everything: the release rules must
  // never free an object that is still held or reachable.
  if (auto* dict = dynamic_cast<engine::TPDFDictionary*>(obj)) {
    while (dict->Count() > 0) dict->DeleteKey(dict->EntryAt(0).Key->Value());
  }
  for (int32_t i = s.ObjectCount() - 1; i >= 0; i = std::min(i - 1, s.ObjectCount() - 1))
    s.ObjectAt(i)->Release();
  for (int32_t i = 0; i < s.ObjectCount(); ++i) s.ObjectAt(i)->WriteToString();
  return 0;
}
