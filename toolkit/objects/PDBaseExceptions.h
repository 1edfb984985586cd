// Exceptions of the object layer: a missing object, and the stream
// exception shared with the byte streams (one class serves both).
#pragma once

#include "StreamExceptions.h"

namespace toolkit {

class ExInvalidObject : public EPressane {
 public:
  ExInvalidObject() : EPressane("Invalid Object") {}
};

}  // namespace toolkit
