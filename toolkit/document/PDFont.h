// The base of the model's fonts: a font dictionary listed in a resource
// dictionary under its resource name.
#pragma once

#include <memory>
#include <string>

#include "PDElement.h"

namespace toolkit {

class TznPDFont : public TznPDElement {
 public:
  TznPDFont(TznPDDocument* Document_, TznPDDictionary* Dictionary_, TznPDElement* Resource, std::string ResourceName_)
      : TznPDElement(Document_, Dictionary_, Resource), ResourceName(std::move(ResourceName_)) {}

  void Update() override {}
  const std::string& GetResourceName() const { return ResourceName; }
  void SetResourceName(std::string Name) { ResourceName = std::move(Name); }

 protected:
  std::string ResourceName;
};

// The font of a resource entry: Obj must be a font dictionary (a dictionary
// whose "Type", when present, is /Font); nullptr otherwise.
std::unique_ptr<TznPDFont> CreateFont(TznPDDocument* Document, TznPDElement* Resource, TznPDBaseObject* Obj,
                                      const std::string& ResourceName);

}  // namespace toolkit
