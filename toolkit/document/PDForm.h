// A form external object.
#pragma once

#include "PDXObject.h"

namespace toolkit {

class TznPDForm : public TznPDXObject {
 public:
  TznPDForm(TznPDDocument* Document_, TznPDDictionary* Dictionary_, TznPDElement* Resource)
      : TznPDXObject(Document_, Dictionary_, Resource, TznPDXObjectKind::Form) {}
};

}  // namespace toolkit
