// A reference: the target's numbers, held in the object's own number fields.
// It owns nothing; the document keeps the target.
#pragma once

#include "PDBaseObject.h"

namespace toolkit {

class TznPDIndirectRef : public TznPDBaseObject {
 public:
  TznPDIndirectRef(int32_t ObjNum_, int32_t GenNum_) : TznPDBaseObject(ObjNum_, GenNum_) {}
  static std::unique_ptr<TznPDIndirectRef> Create(int32_t ObjNum_, int32_t GenNum_) {
    return std::make_unique<TznPDIndirectRef>(ObjNum_, GenNum_);
  }

  bool IsIndirectRef() const override { return true; }
  TznPDBaseObjectPtr Clone() const override { return Create(ObjNum, GenNum); }
};

}  // namespace toolkit
