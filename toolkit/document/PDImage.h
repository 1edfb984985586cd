// An image external object.
#pragma once

#include "PDXObject.h"

namespace toolkit {

// Hands its arguments to the external object base with the kind fixed as Image, adding no state.
class TznPDImage : public TznPDXObject {
 public:
  TznPDImage(TznPDDocument* Document_, TznPDDictionary* Dictionary_, TznPDElement* Resource)
      : TznPDXObject(Document_, Dictionary_, Resource, TznPDXObjectKind::Image) {}
};

}  // namespace toolkit
