// Root of the toolkit's classes and of its exceptions.
#pragma once

#include <stdexcept>
#include <string>

namespace toolkit {

// Every toolkit class derives from this; it carries no state.
class TznObject {
 public:
  virtual ~TznObject() = default;
};

// Root of the toolkit's own exceptions; the message is kept as raised.
class EPressane : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace toolkit
