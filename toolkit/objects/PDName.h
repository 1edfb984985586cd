// A name; the value is the text without its leading "/".
#pragma once

#include <string>

#include "PDBaseObject.h"

namespace toolkit {

// Holds a name's text by value beside the object numbers of the base class; -1 and -1 mark a
// direct name. Text is taken by value and moved into place, so a caller that passes a temporary
// pays for no copy.
class TznPDName : public TznPDBaseObject {
 public:
  explicit TznPDName(std::string Value_) : TznPDBaseObject(-1, -1), Value(std::move(Value_)) {}
  TznPDName(std::string Value_, int32_t ObjNum_, int32_t GenNum_)
      : TznPDBaseObject(ObjNum_, GenNum_), Value(std::move(Value_)) {}
  static std::unique_ptr<TznPDName> Create(std::string Value_) { return std::make_unique<TznPDName>(std::move(Value_)); }
  static std::unique_ptr<TznPDName> CreateIndirect(std::string Value_, int32_t ObjNum_, int32_t GenNum_) {
    return std::make_unique<TznPDName>(std::move(Value_), ObjNum_, GenNum_);
  }

  bool IsName() const override { return true; }
  int32_t Write(TznStream& Stream, bool OnlyModified, TznPDXRef* XRef) override;
  // Ordinal, case-sensitive.
  bool IsNameEqual(std::string_view Text) const override { return Text == Value; }
  // The constructor takes only text and numbers, so the modified flag has to be carried over
  // separately.
  TznPDBaseObjectPtr Clone() const override {
    auto copy = CreateIndirect(Value, ObjNum, GenNum);
    copy->SetModified(Modified);
    return copy;
  }
  // The base part is assigned for any source; the text changes only when the source is a name too.
  void Assign(const TznPDBaseObject& Source) override {
    TznPDBaseObject::Assign(Source);
    if (auto* s = dynamic_cast<const TznPDName*>(&Source)) Value = s->Value;
  }

  const std::string& GetValue() const { return Value; }
  void SetValue(std::string Value_) { Value = std::move(Value_); }

 private:
  std::string Value;
};

}  // namespace toolkit
