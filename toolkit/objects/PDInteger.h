// A 32-bit integer.
#pragma once

#include "PDBaseObject.h"

namespace toolkit {

// Holds a 32-bit value together with the object and generation numbers kept in the base class.
// Create makes a direct integer, numbered -1 and -1, while CreateIndirect gives it real numbers.
class TznPDInteger : public TznPDBaseObject {
 public:
  explicit TznPDInteger(int32_t Value_) : TznPDBaseObject(-1, -1), Value(Value_) {}
  TznPDInteger(int32_t Value_, int32_t ObjNum_, int32_t GenNum_) : TznPDBaseObject(ObjNum_, GenNum_), Value(Value_) {}
  static std::unique_ptr<TznPDInteger> Create(int32_t Value_) { return std::make_unique<TznPDInteger>(Value_); }
  static std::unique_ptr<TznPDInteger> CreateIndirect(int32_t Value_, int32_t ObjNum_, int32_t GenNum_) {
    return std::make_unique<TznPDInteger>(Value_, ObjNum_, GenNum_);
  }

  bool IsInteger() const override { return true; }
  int32_t Write(TznStream& Stream, bool OnlyModified, TznPDXRef* XRef) override;
  // Keeps the numbers, so the copy of an indirect integer is indirect too.
  TznPDBaseObjectPtr Clone() const override { return CreateIndirect(Value, ObjNum, GenNum); }
  // A source of another kind still goes through the base assignment but leaves Value as it was.
  void Assign(const TznPDBaseObject& Source) override {
    TznPDBaseObject::Assign(Source);
    if (auto* s = dynamic_cast<const TznPDInteger*>(&Source)) Value = s->Value;
  }

  int32_t GetValue() const { return Value; }
  void SetValue(int32_t Value_) { Value = Value_; }

 private:
  int32_t Value;
};

}  // namespace toolkit
