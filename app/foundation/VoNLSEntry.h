// One entry of the language table: a text id and its text.
// (Kept apart until the shared records header carries it.)
#pragma once

#include <cstdint>
#include <string>

namespace app {

struct TNLSEntry {
  int32_t Id = 0;
  std::string Text;
};

}  // namespace app
