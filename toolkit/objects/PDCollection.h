// The objects a document created or fetched, by object number. Holding an
// object here is what makes the document own it.
#pragma once

#include <memory>
#include <unordered_map>
#include <vector>

#include "PDBaseObject.h"

namespace toolkit {

class TznPDBaseDoc;

class TznPDCollection : public TznObject {
 public:
  explicit TznPDCollection(TznPDBaseDoc* Document_) : Document(Document_) {}

  // Stores Obj under its object number (ExInvalidObject for nullptr). An
  // object already held there stays alive until the collection goes, since
  // callers may still point at it.
  void Add(TznPDBaseObjectPtr Obj);
  // nullptr for an empty slot.
  TznPDBaseObject* GetItem(int32_t Index) const;
  TznPDBaseDoc* GetDocument() const { return Document; }
  size_t GetCount() const { return Items.size(); }

 private:
  TznPDBaseDoc* Document;
  std::unordered_map<int32_t, TznPDBaseObjectPtr> Items;
  std::vector<TznPDBaseObjectPtr> Replaced;
};

}  // namespace toolkit
