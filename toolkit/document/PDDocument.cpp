#include "PDDocument.h"

#include "PDModelException.h"

namespace toolkit {

void TznPDDocument::LoadFromStream(plat::TStream* Source, const std::string& Password, bool ReadNewest) {
  auto fresh = std::make_unique<TznPDBaseDoc>();
  try {
    fresh->LoadFromStream(Source, Password, ReadNewest);
  } catch (const ExInvalidPassword&) {
    throw ExPasswordRequired();
  }
  BaseDoc = std::move(fresh);
}

}  // namespace toolkit
