/*
 * Reads and writes the file name of a file-specification dictionary, with a cached copy that
 * answers when there is no dictionary or no "F" string.
 */
#include "PDFileEntry.h"

namespace toolkit {

TznPDFileSpec::TznPDFileSpec(TznPDDictionary* Dictionary_) : TznPDElement(nullptr, Dictionary_, nullptr) {
  if (Dictionary) EmbeddedFiles = Dictionary->GetValue("EF");
}

const std::string& TznPDFileSpec::GetFileName() {
  TznPDBaseObject* f = Dictionary ? Dictionary->GetValue("F") : nullptr;
  if (f && f->IsString()) FileName = static_cast<TznPDString*>(f)->GetValue();
  return FileName;
}

void TznPDFileSpec::SetFileName(const std::string& Text) {
  FileName = Text;
  if (!Dictionary) return;
  TznPDBaseObject* f = Dictionary->GetValue("F");
  if (f && f->IsString()) {
    static_cast<TznPDString*>(f)->SetValue(Text);
    // The string is edited in place, so it and its dictionary are both marked as modified.
    f->SetModified(true);
    Dictionary->SetModified(true);
  } else {
    Dictionary->SetValue("F", TznPDString::Create(Text, false));
  }
}

}  // namespace toolkit
