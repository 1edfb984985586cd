// Exceptions raised by the toolkit's byte streams and filters.
#pragma once

#include "znObject.h"

namespace toolkit {

class ExOutofMemory : public EPressane {
 public:
  ExOutofMemory() : EPressane("Out of Memory") {}
};

class ExInvalidBuffer : public EPressane {
 public:
  ExInvalidBuffer() : EPressane("Invalid Buffer") {}
};

class ExInvalidStream : public EPressane {
 public:
  ExInvalidStream() : EPressane("Invalid Stream") {}
};

// A zlib compression failure: "Compression error " and zlib's message.
class ExCompressionError : public EPressane {
 public:
  explicit ExCompressionError(const std::string& LibraryMessage) : EPressane("Compression error " + LibraryMessage) {}
};

}  // namespace toolkit
