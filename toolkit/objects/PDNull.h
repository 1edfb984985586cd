// The null object. A clone is always direct.
#pragma once

#include "PDBaseObject.h"

namespace toolkit {

class TznPDNull : public TznPDBaseObject {
 public:
  TznPDNull() : TznPDBaseObject(-1, -1) {}
  static std::unique_ptr<TznPDNull> Create() { return std::make_unique<TznPDNull>(); }

  bool IsNull() const override { return true; }
  int32_t Write(TznStream& Stream, bool OnlyModified, TznPDXRef* XRef) override;
  TznPDBaseObjectPtr Clone() const override { return Create(); }
};

}  // namespace toolkit
