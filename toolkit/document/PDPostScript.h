// A PostScript external object: only its kind and name are kept.
#pragma once

#include "PDXObject.h"

namespace toolkit {

class TznPDPostScript : public TznPDXObject {
 public:
  TznPDPostScript() : TznPDXObject(nullptr, nullptr, nullptr, TznPDXObjectKind::PostScript) {}
};

}  // namespace toolkit
