// A real number. Values are held as double: the writer prints at most 15
// significant digits below 10^15 and the shortest digits that read back to
// the same double above. An integer token of a file beyond the 32 bits of
// TznPDInteger is held here too, with its exact 64-bit value, and written
// back as it was.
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
  static std::unique_ptr<TznPDReal> CreateWholeToken(int64_t Whole_) {
    auto r = Create(static_cast<double>(Whole_));
    r->IsWhole = true;
    r->Whole = Whole_;
    return r;
  }

  bool IsReal() const override { return true; }
  int32_t Write(TznStream& Stream, bool OnlyModified, TznPDXRef* XRef) override;
  TznPDBaseObjectPtr Clone() const override {
    auto r = CreateIndirect(Value, ObjNum, GenNum);
    r->IsWhole = IsWhole;
    r->Whole = Whole;
    return r;
  }
  void Assign(const TznPDBaseObject& Source) override {
    TznPDBaseObject::Assign(Source);
    if (auto* s = dynamic_cast<const TznPDReal*>(&Source)) {
      Value = s->Value;
      IsWhole = s->IsWhole;
      Whole = s->Whole;
    }
  }

  double GetValue() const { return Value; }
  void SetValue(double Value_) {
    Value = Value_;
    IsWhole = false;
  }
  // True for an integer token read beyond 32 bits; GetWhole is its value.
  bool IsWholeToken() const { return IsWhole; }
  int64_t GetWhole() const { return Whole; }

 private:
  double Value;
  bool IsWhole = false;
  int64_t Whole = 0;
};

}  // namespace toolkit
