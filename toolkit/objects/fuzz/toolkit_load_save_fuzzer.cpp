// Loads the input through the toolkit document, saves it in full, then
// saves it again as an incremental update with its catalog changed.
// Failures must be exceptions of the toolkit or platform, never a crash.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "platform/PlatStreams.h"
#include "toolkit/objects/PDBaseDoc.h"
#include "toolkit/objects/PDDictionary.h"

namespace toolkit_fuzz {

inline void RunInput(const uint8_t* Data, size_t Size) {
  plat::TMemoryStream source;
  source.SetBytes(std::string(reinterpret_cast<const char*>(Data), Size));
  for (const bool incremental : {false, true}) {
    try {
      toolkit::TznPDBaseDoc doc;
      doc.LoadFromStream(&source, "");
      toolkit::TznPDSaveOptions options = doc.GetSaveOptions();
      options.Incremental = incremental;
      doc.SetSaveOptions(options);
      if (incremental) doc.GetCatalog()->SetModified(true);
      plat::TMemoryStream target;
      doc.SaveToStream(&target);
    } catch (const std::exception&) {
    }
  }
}

}  // namespace toolkit_fuzz

#ifndef TOOLKIT_FUZZ_NO_ENTRY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  toolkit_fuzz::RunInput(Data, Size);
  return 0;
}
#endif
