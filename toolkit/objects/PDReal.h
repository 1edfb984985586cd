// A real number. Values are held as double: the writer prints at most 15
// significant digits, which a double carries exactly.
#pragma once

#include "PDBaseObject.h"

namespace toolkit {

class TznPDReal : public TznPDBaseObject {
 public:
  explicit TznPDReal(double Value_) : TznPDBaseObject(-1, -1), Value(Value_) {}
  TznPDReal(double Value_, int32_t ObjNum_, int32_t GenNum_) : TznPDBaseObject(ObjNum_, GenNum_), Value(Value_) {}
  static std::unique_ptr<TznPDReal> Create(double Value_) { return std::make_unique<TznPDReal>(Value_); }
  static std::unique_ptr<TznPDReal> CreateIndirect(double Value_, int32_t ObjNum_, int32_t GenNum_) {
    return std::make_unique<TznPDReal>(Value_, ObjNum_, GenNum_);
  }

  bool IsReal() const override { return true; }
  int32_t Write(TznStream& Stream, bool OnlyModified, TznPDXRef* XRef) override;
  TznPDBaseObjectPtr Clone() const override { return CreateIndirect(Value, ObjNum, GenNum); }
  void Assign(const TznPDBaseObject& Source) override {
    TznPDBaseObject::Assign(Source);
    if (auto* s = dynamic_cast<const TznPDReal*>(&Source)) Value = s->Value;
  }

  double GetValue() const { return Value; }
  void SetValue(double Value_) { Value = Value_; }

 private:
  double Value;
};

}  // namespace toolkit
