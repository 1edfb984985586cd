// Optional-content states handed to every page render.
#pragma once

#include <cstdint>
#include <vector>

namespace engine {

// One optional-content group of the catalog's OCGs array and whether it is
// drawn. The group is named by its object number and generation only, so the
// list never holds a pointer into a structure that may go away first.
struct TVRXOCGState {
  int32_t ObjectNumber = 0;
  int32_t Generation = 0;
  bool Visible = true;
};

// In the order of the catalog's OCGs array.
using TVRXOCGStateList = std::vector<TVRXOCGState>;

}  // namespace engine
