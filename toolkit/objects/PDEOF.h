// The lexer's end-of-input token. Never written.
#pragma once

#include "PDBaseObject.h"

namespace toolkit {

class TznPDEOF : public TznPDBaseObject {
 public:
  TznPDEOF() : TznPDBaseObject(0, 0) {}
  static std::unique_ptr<TznPDEOF> Create() { return std::make_unique<TznPDEOF>(); }

  bool IsEOF() const override { return true; }
  TznPDBaseObjectPtr Clone() const override { return Create(); }
};

}  // namespace toolkit
