// Exceptions of the document model, each with its fixed message.
#pragma once

#include "toolkit/objects/znObject.h"

namespace toolkit {

class ExBadAction : public EPressane {
 public:
  ExBadAction() : EPressane("Bad Action object") {}
};

class ExPasswordRequired : public EPressane {
 public:
  ExPasswordRequired() : EPressane("Encrypted PDF: Password required for loading") {}
};

class ExBadPage : public EPressane {
 public:
  ExBadPage() : EPressane("Bad Page object") {}
};

// A save that would write fewer pages than the document has, or none; the
// message says which. Nothing is written.
class ExPagesNotSaved : public EPressane {
 public:
  explicit ExPagesNotSaved(const std::string& Why) : EPressane(Why) {}
};

}  // namespace toolkit
