// One entry of an ExtGState resource dictionary with its two opacities.
#pragma once

#include <string>

#include "PDElement.h"

namespace toolkit {

class TznPDResource;

class TznPDGState : public TznPDElement {
 public:
  TznPDGState(TznPDDocument* Document_, std::string Name_, TznPDDictionary* Dictionary_, TznPDElement* Resource)
      : TznPDElement(Document_, Dictionary_, Resource), Name(std::move(Name_)) {}

  void Update() override {}
  const std::string& GetName() const { return Name; }
  // "CA" and "ca": -1 while the dictionary has no number there.
  long double GetStrokeAlpha() { return ReadAlpha("CA", StrokeAlpha); }
  long double GetFillAlpha() { return ReadAlpha("ca", FillAlpha); }

 private:
  long double ReadAlpha(std::string_view Key, long double& Cache);

  std::string Name;
  long double StrokeAlpha = -1;
  long double FillAlpha = -1;
};

}  // namespace toolkit
