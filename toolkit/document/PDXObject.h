// External objects of a resource dictionary's "XObject" category: images,
// forms and PostScript objects, chosen by "Subtype".
#pragma once

#include <memory>
#include <string>

#include "PDElement.h"
#include "PDTypes.h"

namespace toolkit {

class TznPDXObject : public TznPDElement {
 public:
  TznPDXObject(TznPDDocument* Document_, TznPDDictionary* Dictionary_, TznPDElement* Resource,
               TznPDXObjectKind Kind_)
      : TznPDElement(Document_, Dictionary_, Resource), Kind(Kind_) {}

  void Update() override {}
  // Queries no class of the family answers yet.
  virtual int32_t Query1() const { return 0; }
  virtual int32_t Query2() const { return 0; }
  virtual int32_t Query3() const { return 0; }

  TznPDXObjectKind GetKind() const { return Kind; }
  void SetKind(TznPDXObjectKind Kind_) { Kind = Kind_; }
  const std::string& GetName() const { return Name; }
  void SetName(std::string Name_) { Name = std::move(Name_); }
  // The entry's object as found (normally the stream); not owned.
  TznPDBaseObject* GetObject() const { return Object; }

 protected:
  TznPDXObjectKind Kind;
  std::string Name;
  TznPDBaseObject* Object = nullptr;

  friend std::unique_ptr<TznPDXObject> CreateXObject(TznPDDocument*, TznPDElement*, const std::string&,
                                                     TznPDBaseObject*);
};

// The external object of a resource entry by its "Subtype" (/Image, /Form,
// /PS, compared exactly); nullptr for any other or a missing subtype.
std::unique_ptr<TznPDXObject> CreateXObject(TznPDDocument* Document, TznPDElement* Resource, const std::string& Name,
                                            TznPDBaseObject* Obj);

}  // namespace toolkit
