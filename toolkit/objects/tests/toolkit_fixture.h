// Helpers of the toolkit's reading and writing tests: memory windows, a
// document loaded from bytes, and a save into bytes.
#pragma once

#include <memory>
#include <string>

#include "MemoryStream.h"
#include "PDBaseDoc.h"
#include "platform/PlatStreams.h"

namespace toolkit_test {

// A bounded window over a copy of Bytes; the caller owns the result.
inline toolkit::TznStream* MemoryWindow(const std::string& Bytes) {
  auto* platform = new plat::TMemoryStream();
  platform->SetBytes(Bytes);
  return new toolkit::TznMemoryStream(platform, 0, static_cast<int64_t>(Bytes.size()), true, true);
}

// A document with the source it reads from (which must outlive it).
struct LoadedDoc {
  std::unique_ptr<plat::TMemoryStream> Source = std::make_unique<plat::TMemoryStream>();
  std::unique_ptr<toolkit::TznPDBaseDoc> Doc = std::make_unique<toolkit::TznPDBaseDoc>();

  LoadedDoc(const std::string& Bytes, const std::string& Password = {}) {
    Source->SetBytes(Bytes);
    Doc->LoadFromStream(Source.get(), Password);
  }
  toolkit::TznPDBaseDoc* operator->() { return Doc.get(); }

  std::string Save(bool Incremental = false) {
    toolkit::TznPDSaveOptions options = Doc->GetSaveOptions();
    options.Incremental = Incremental;
    Doc->SetSaveOptions(options);
    plat::TMemoryStream target;
    Doc->SaveToStream(&target);
    return std::string(target.Memory(), static_cast<size_t>(target.Size()));
  }
};

}  // namespace toolkit_test
