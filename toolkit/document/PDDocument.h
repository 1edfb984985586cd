// The root of the document model: it owns the object-layer document and
// loads and saves it. The elements of the model point back at it.
#pragma once

#include <memory>
#include <string>

#include "PDObjectLayer.h"

namespace plat {
class TStream;
}

namespace toolkit {

class TznPDDocument : public TznObject {
 public:
  TznPDDocument() : BaseDoc(std::make_unique<TznPDBaseDoc>()) {}

  // A new object-layer document over Source (which must stay open). A
  // password the object layer refuses becomes ExPasswordRequired.
  void LoadFromStream(plat::TStream* Source, const std::string& Password, bool ReadNewest = true);
  void SaveToStream(plat::TStream* Target) { BaseDoc->SaveToStream(Target); }

  TznPDBaseDoc* GetBaseDoc() const { return BaseDoc.get(); }
  bool IsLoaded() const { return BaseDoc->GetReader() != nullptr; }
  // The folder of the CMap files composite fonts name; empty for none.
  const std::string& GetCMapFolder() const { return CMapFolder; }
  void SetCMapFolder(std::string Folder) { CMapFolder = std::move(Folder); }

 private:
  std::unique_ptr<TznPDBaseDoc> BaseDoc;
  std::string CMapFolder;
};

}  // namespace toolkit
