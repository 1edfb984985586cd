// Parses arbitrary bytes as one object, writes it, and checks that the
// written text reads back to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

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
  return 0;
}
