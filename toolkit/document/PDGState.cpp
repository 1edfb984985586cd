/*
 * Looks a number up in the dictionary until one is found, then answers from the cache.
 */
#include "PDGState.h"

namespace toolkit {

long double TznPDGState::ReadAlpha(std::string_view Key, long double& Cache) {
  if (Cache == -1 && Dictionary) {
    double v = 0;
    if (NumberValue(Dictionary->GetValue(Key), v)) Cache = v;
  }
  return Cache;
}

}  // namespace toolkit
