// Feeds arbitrary bytes to the streaming reader: header, cross-reference
// chain, every object through the cache and into a scratch structure, the
// security items, trailer preparation and the form field list.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/core/CorvaneForm.h"
#include "engine/core/CorvaneSmartReader.h"
#include "platform/PlatStreams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  plat::TMemoryStream stream;
  stream.SetBytes(std::string(reinterpret_cast<const char*>(data), size));
  engine::TSmartPDFReader reader(stream);
  if (reader.Status != engine::TSmartPDFReader::StatusReady) return 0;
  {
    engine::TSmartPDFInfo info(reader, true, u"");
    for (int32_t item = 0; item < 15; ++item) info.SecurityInfo(item);
    if (info.AcroForm) {
      engine::TPDFForm form;
      form.LoadFromDictionary(info.AcroForm);
    }
  }
  const int32_t last = std::min(reader.HighestObjectNumber(), 2000);
  for (int32_t n = 1; n <= last; ++n) {
    engine::TPDFStructure scratch;
    reader.GetObject(n, &scratch);
    reader.GetObject(n, nullptr);
  }
  reader.PrepareTrailer();
  return 0;
}
