// A file-specification dictionary (ISO 32000, 7.11): its file name and embedded files.
#pragma once

#include <string>

#include "PDElement.h"

namespace toolkit {

class TznPDFileSpec : public TznPDElement {
 public:
  explicit TznPDFileSpec(TznPDDictionary* Dictionary_);

  void Update() override {}
  // The "F" string when present (re-read on each call), else the cache.
  const std::string& GetFileName();
  // Replaces the text of an existing "F" string or adds a literal one.
  void SetFileName(const std::string& Text);
  TznPDBaseObject* GetEmbeddedFiles() const { return EmbeddedFiles; }

 private:
  std::string FileName;
  TznPDBaseObject* EmbeddedFiles = nullptr;  // not owned
};

}  // namespace toolkit
