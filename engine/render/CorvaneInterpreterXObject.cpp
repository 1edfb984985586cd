// XObjects, inline images and marked content.
#include <string>

#include "engine/render/CorvaneInterpreter.h"

namespace engine {

using interp::IsWhite;

void TContentInterpreter::XObjectOp() {
  // Forms and images are drawn by the XObject part; the name is taken.
  PopString();
}

void TContentInterpreter::InlineImage() {
  // The image's parameters run up to ID; its data up to an EI that stands
  // alone between white space. The image itself is drawn by the image part.
  std::string token;
  while (NextToken(token) && token != "ID") {
  }
  const size_t n = Text.size();
  size_t i = Pos < n ? Pos + 1 : n;  // one white-space byte follows ID
  while (i + 1 < n) {
    if (Text[i] == 'E' && Text[i + 1] == 'I' && i > 0 && IsWhite(static_cast<unsigned char>(Text[i - 1])) &&
        (i + 2 == n || IsWhite(static_cast<unsigned char>(Text[i + 2])))) {
      Pos = i + 2;
      return;
    }
    ++i;
  }
  Pos = n;
}

void TContentInterpreter::MarkedContent(const std::string& Op) {
  // Optional content is judged by the marked-content part; until then all
  // content stays visible. The property list is one operand.
  if (Op == "BDC") {
    PopString();
    PopString();
    VisibilityStack.push_back(Visible);
  } else if (Op == "BMC") {
    PopString();
    VisibilityStack.push_back(Visible);
  } else if (!VisibilityStack.empty()) {
    Visible = VisibilityStack.back();
    VisibilityStack.pop_back();
  }
}

}  // namespace engine
