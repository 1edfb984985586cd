#include "PDFont.h"

namespace toolkit {

std::unique_ptr<TznPDFont> CreateFont(TznPDDocument* Document, TznPDElement* Resource, TznPDBaseObject* Obj,
                                      const std::string& ResourceName) {
  if (!Obj || !Obj->IsDictionary()) return nullptr;
  auto* dict = static_cast<TznPDDictionary*>(Obj);
  TznPDBaseObject* type = dict->GetValue("Type");
  if (type && !type->IsNameEqual("Font")) return nullptr;
  return std::make_unique<TznPDFont>(Document, dict, Resource, ResourceName);
}

}  // namespace toolkit
