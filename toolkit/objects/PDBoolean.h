// A boolean. Assign copies the value only: the numbers stay.
#pragma once

#include "PDBaseObject.h"

namespace toolkit {

class TznPDBoolean : public TznPDBaseObject {
 public:
  // The number -1 marks a direct object, one for which IsIndirect is false.
  explicit TznPDBoolean(bool Value_) : TznPDBaseObject(-1, -1), Value(Value_) {}
  TznPDBoolean(bool Value_, int32_t ObjNum_, int32_t GenNum_) : TznPDBaseObject(ObjNum_, GenNum_), Value(Value_) {}
  static std::unique_ptr<TznPDBoolean> Create(bool Value_) { return std::make_unique<TznPDBoolean>(Value_); }
  static std::unique_ptr<TznPDBoolean> CreateIndirect(bool Value_, int32_t ObjNum_, int32_t GenNum_) {
    return std::make_unique<TznPDBoolean>(Value_, ObjNum_, GenNum_);
  }

  bool IsBoolean() const override { return true; }
  int32_t Write(TznStream& Stream, bool OnlyModified, TznPDXRef* XRef) override;
  // The copy keeps both numbers, so a clone of object 12 0 is again 12 0 and a direct one stays at
  // -1. Written and Modified start as false in the copy.
  TznPDBaseObjectPtr Clone() const override { return CreateIndirect(Value, ObjNum, GenNum); }
  void Assign(const TznPDBaseObject& Source) override {
    // A Source of another class fails the cast and changes nothing.
    if (auto* s = dynamic_cast<const TznPDBoolean*>(&Source)) Value = s->Value;
  }

  bool GetValue() const { return Value; }

 private:
  bool Value;
};

}  // namespace toolkit
