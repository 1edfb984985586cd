// The parser's result for text that is no object. Never written.
#pragma once

#include "PDBaseObject.h"

namespace toolkit {

class TznPDError : public TznPDBaseObject {
 public:
  TznPDError() : TznPDBaseObject(0, 0) {}
  static std::unique_ptr<TznPDError> Create() { return std::make_unique<TznPDError>(); }

  bool IsError() const override { return true; }
  TznPDBaseObjectPtr Clone() const override { return Create(); }
};

}  // namespace toolkit
