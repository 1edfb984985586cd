// Ownership of objects whose classes live in a layer above the owner (the
// content writer's fonts and images, kept by a document). The deleter is
// taken from the std::unique_ptr the object was made in, where its class is
// complete, so the owner frees it without ever seeing its declaration.
#pragma once

#include <memory>

namespace engine {

template <class T>
class TMadeDeleter {
 public:
  // No deleter without a made object: a TOwned cannot be built from a raw
  // pointer (or empty), only converted from a std::unique_ptr<T>.
  TMadeDeleter() = delete;
  // Implicit on purpose: a std::unique_ptr<T> converts into TOwned<T>.
  TMadeDeleter(std::default_delete<T>) : Free_([](T* object) { delete object; }) {}
  void operator()(T* object) const {
    if (object) Free_(object);
  }

 private:
  void (*Free_)(T*);
};

// Unique ownership of a T that may be incomplete where it is freed; made
// only from a std::unique_ptr<T>.
template <class T>
using TOwned = std::unique_ptr<T, TMadeDeleter<T>>;

}  // namespace engine
