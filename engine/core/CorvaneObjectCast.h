// The exact type of an object, told cheaply.
#pragma once

#include <type_traits>
#include <typeinfo>

#include "engine/core/CorvaneObjects.h"

namespace engine {

// The object as T when it is one, else nullptr. T is one of the final
// object classes, so the object's exact type decides: no walk of the class
// hierarchy as dynamic_cast makes, in loops that meet every object read.
template <class T>
T* PDFExactCast(TPDFObject* obj) {
  static_assert(std::is_final_v<T>, "only a final object class is known by its exact type");
  return obj && typeid(*obj) == typeid(T) ? static_cast<T*>(obj) : nullptr;
}

}  // namespace engine
