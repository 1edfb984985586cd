// What the object layer needs of a toolkit document: resolving an object
// number to the object the document keeps. The document core derives from
// this and owns every object it hands out.
#pragma once

#include <cstdint>

#include "PDBaseObject.h"

namespace toolkit {

class TznPDBaseDoc : public TznObject {
 public:
  // The object numbered ObjNum (any generation), or nullptr. Not owning.
  virtual TznPDBaseObject* GetObject(int32_t ObjNum) = 0;
};

}  // namespace toolkit
