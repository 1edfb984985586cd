// Base exception of the run-time stand-ins and the list error shared by the
// engine's containers. Messages are kept as plain byte text (UTF-8).
#pragma once

#include <exception>
#include <string>

namespace plat {

class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& Message() const noexcept { return message_; }

 private:
  std::string message_;
};

// Raised by list containers on an index outside 0..Count-1.
class EListError : public Exception {
 public:
  using Exception::Exception;
};

// Raised by text-to-number conversions on text that is not a number.
class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

// Raised to stop an operation quietly (for example from a progress handler);
// the code that started the operation catches it.
class EAbort : public Exception {
 public:
  EAbort() : Exception("Operation aborted") {}
  using Exception::Exception;
};

}  // namespace plat
