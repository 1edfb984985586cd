// Patterns, shadings and graphics-state dictionaries: sh, gs and the
// pattern colours of scn/SCN.
#include <string>

#include "engine/render/CorvaneInterpreter.h"

namespace engine {

void TContentInterpreter::ShadingOp() {
  // Shadings are painted by the pattern part; the name is taken.
  PopString();
}

void TContentInterpreter::ExtGStateOp() {
  // Graphics-state dictionaries are applied by the pattern part; the name
  // is taken.
  PopString();
}

void TContentInterpreter::SetPatternColor(bool Stroke, const std::string& Name) {
  // Patterns are chosen by the pattern part; until then the colour set for
  // the pattern stays.
  (void)Stroke;
  (void)Name;
}

}  // namespace engine
