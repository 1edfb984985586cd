// The base of every dictionary-backed element of the document model.
#pragma once

#include "PDObjectLayer.h"

namespace toolkit {

class TznPDDocument;

class TznPDElement : public TznObject {
 public:
  TznPDElement(TznPDDocument* Document_, TznPDDictionary* Dictionary_, TznPDElement* Parent_)
      : Document(Document_), Dictionary(Dictionary_), Parent(Parent_) {}
  TznPDElement(const TznPDElement&) = delete;
  TznPDElement& operator=(const TznPDElement&) = delete;

  // Writes what the element changed back into its dictionary.
  virtual void Update() = 0;

  TznPDDocument* GetDocument() const { return Document; }
  TznPDDictionary* GetDictionary() const { return Dictionary; }
  TznPDElement* GetParent() const { return Parent; }

 protected:
  // None of the three is owned.
  TznPDDocument* Document;
  TznPDDictionary* Dictionary;
  TznPDElement* Parent;
};

}  // namespace toolkit
