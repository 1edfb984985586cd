// A keyword token of the lexer (obj, endobj, R, operators). Never written.
// Assign copies the numbers only: the keyword stays.
#pragma once

#include <string>

#include "PDBaseObject.h"

namespace toolkit {

class TznPDCommand : public TznPDBaseObject {
 public:
  explicit TznPDCommand(std::string Keyword_) : TznPDBaseObject(0, 0), Keyword(std::move(Keyword_)) {}
  static std::unique_ptr<TznPDCommand> Create(std::string Keyword_) {
    return std::make_unique<TznPDCommand>(std::move(Keyword_));
  }

  bool IsCommand() const override { return true; }
  bool IsCommandEqual(std::string_view Text) const override { return Text == Keyword; }
  TznPDBaseObjectPtr Clone() const override { return Create(Keyword); }

  const std::string& GetKeyword() const { return Keyword; }

 private:
  std::string Keyword;
};

}  // namespace toolkit
