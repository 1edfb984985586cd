// Drives the facade over hostile bytes the way the application opens and
// saves a document: load, security status, every page's boxes, rotation and
// annotations, a page copy and a merge with itself through files, then save.
// The first byte chooses the password and the unit.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/facade/Corvane.h"
#include "platform/PlatStreams.h"

namespace facade_fuzz {

inline int RunInput(const uint8_t* bytes, size_t size) {
  using namespace engine;
  if (size < 1) return 0;
  static const char16_t* const kPasswords[] = {u"", u"user", u"owner"};
  TCorvane facade;
  plat::TMemoryStream in;
  in.SetBytes(std::string(reinterpret_cast<const char*>(bytes + 1), size - 1));
  if (!facade.LoadFromStream(in, kPasswords[bytes[0] % 3])) return 0;
  facade.SetUnits(bytes[0] / 3 % 3);
  for (int32_t item = 0; item <= 13; ++item) facade.SecurityInfo(item);
  const int32_t pages = facade.PageCount();
  for (int32_t n = 1; n <= pages && n <= 200; ++n) {
    facade.SelectPage(n);
    facade.PageWidth();
    for (int32_t box = 1; box <= 5; ++box) facade.PageBoxValue(box, 2);
    facade.PageRotation();
    const int32_t annots = facade.AnnotationCount();
    for (int32_t a = 1; a <= annots && a <= 50; ++a) {
      facade.AnnotationFloatProperty(a, 105);
      facade.AnnotationIntProperty(a, 109);
    }
  }
  // Copy and merge work on files.
  static const std::string dir = [] {
    char name[] = "/tmp/facade_fuzz_XXXXXX";
    return std::string(::mkdtemp(name) ? name : "/tmp");
  }();
  const std::string input = dir + "/in.pdf";
  if (FILE* f = std::fopen(input.c_str(), "wb")) {
    std::fwrite(bytes + 1, 1, size - 1, f);
    std::fclose(f);
    const std::u16string name(input.begin(), input.end());
    const std::string copy = dir + "/copy.pdf", merged = dir + "/merged.pdf";
    facade.CopyPagesToFile(name, std::u16string(copy.begin(), copy.end()), u"1,2");
    facade.MergeFiles(name, name, std::u16string(merged.begin(), merged.end()));
  }
  plat::TMemoryStream out;
  if (facade.SaveToStream(out)) {
    out.SetPosition(0);
    facade.LoadFromStream(out, kPasswords[bytes[0] % 3]);
  }
  return 0;
}

}  // namespace facade_fuzz

#ifndef FACADE_FUZZ_NO_ENTRY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  return facade_fuzz::RunInput(bytes, size);
}
#endif
