// Text state and text-showing operators.
#include <string>

#include "engine/render/CorvaneInterpreter.h"

namespace engine {

void TContentInterpreter::TextStateOp(const std::string& Op) {
  auto translateLine = [&](double tx, double ty) {
    GS.TextLineMatrix = MultiplyMatrix(render::MakeMatrix(1, 0, 0, 1, tx, ty), GS.TextLineMatrix);
    GS.TextMatrix = GS.TextLineMatrix;
  };
  if (Op == "BT") {
    GS.TextMatrix = TPDFMatrix();
    GS.TextLineMatrix = TPDFMatrix();
  } else if (Op == "Tf") {
    GS.FontSize = PopNumber();
    GS.FontName = PopString();
  } else if (Op == "Tm") {
    double a[6];
    for (int i = 5; i >= 0; --i) a[i] = PopNumber();
    GS.TextMatrix = GS.TextLineMatrix = render::MakeMatrix(a[0], a[1], a[2], a[3], a[4], a[5]);
  } else if (Op == "Td" || Op == "TD") {
    const double ty = PopNumber(), tx = PopNumber();
    if (Op == "TD") GS.Leading = -ty;
    translateLine(tx, ty);
  } else if (Op == "T*") {
    translateLine(0, -GS.Leading);
  } else if (Op == "Tz") {
    GS.HorizontalScaling = PopNumber();
  } else if (Op == "Ts") {
    GS.TextRise = PopNumber();
  } else if (Op == "Tr") {
    GS.RenderMode = render::RoundInt(PopNumber());
  } else if (Op == "Tc") {
    GS.CharSpacing = PopNumber();
  } else if (Op == "Tw") {
    GS.WordSpacing = PopNumber();
  } else if (Op == "TL") {
    GS.Leading = PopNumber();
  }
}

void TContentInterpreter::TextShowOp(const std::string& Op) {
  // Glyphs are drawn once the font collection exists; the operands are
  // taken and the line operators still move the text position.
  if (Op == "TJ") {
    for (int32_t i = 0; i < ArrayCount; ++i) PopString();
    ArrayCount = 0;
    return;
  }
  PopString();
  if (Op == "\"") {
    GS.CharSpacing = PopNumber();
    GS.WordSpacing = PopNumber();
  }
  if (Op == "'" || Op == "\"") TextStateOp("T*");
}

}  // namespace engine
