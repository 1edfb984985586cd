// Colour, colour-space, pattern, shading and graphics-state operators.
#include <string>

#include "engine/render/CorvaneInterpreter.h"

namespace engine {

void TContentInterpreter::ColorOp(const std::string& Op) {
  // Colour spaces, colours, patterns, shadings and graphics-state
  // dictionaries are interpreted by the colour part; until then their
  // operands are taken and the state stays black and opaque.
  int pops = 0;
  if (Op == "g" || Op == "G" || Op == "cs" || Op == "CS" || Op == "gs" || Op == "sh") pops = 1;
  if (Op == "rg" || Op == "RG") pops = 3;
  if (Op == "k" || Op == "K") pops = 4;
  for (int i = 0; i < pops; ++i) PopString();
}

}  // namespace engine
