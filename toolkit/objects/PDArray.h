// Arrays: an item store that several arrays may share, and the array object
// over it. Items are owned by the store; references among them are resolved
// through the store's document when asked for.
#pragma once

#include <memory>
#include <vector>

#include "PDBaseDoc.h"
#include "PDBaseObject.h"

namespace toolkit {

class TznArray : public TznObject {
 public:
  explicit TznArray(TznPDBaseDoc* Document_) : Document(Document_) {}

  void Add(TznPDBaseObjectPtr Obj);
  // Index must lie in 0..GetCount(); raises plat::EListError otherwise.
  void Insert(TznPDBaseObjectPtr Obj, int32_t Index);
  // Out of range: nothing happens.
  void Delete(int32_t Index);
  // Every item moved out, the store left empty; with SetItems, an edit of
  // the whole list in one pass.
  std::vector<TznPDBaseObjectPtr> TakeItems() {
    std::vector<TznPDBaseObjectPtr> out;
    out.swap(Items);
    return out;
  }
  void SetItems(std::vector<TznPDBaseObjectPtr> Items_) { Items = std::move(Items_); }
  // Resolved through the document; nullptr out of range.
  TznPDBaseObject* GetItem(int32_t Index) const;
  TznPDBaseObject* GetRawItem(int32_t Index) const;
  int32_t GetCount() const { return static_cast<int32_t>(Items.size()); }
  TznPDBaseDoc* GetDocument() const { return Document; }
  // A new store on the same document holding a clone of every item.
  std::shared_ptr<TznArray> Clone() const;

 private:
  TznPDBaseDoc* Document;
  std::vector<TznPDBaseObjectPtr> Items;
};

// Resolves Obj when it is a reference and Document is set.
TznPDBaseObject* ResolveThrough(TznPDBaseDoc* Document, TznPDBaseObject* Obj);
// A new direct object of Source's kind, Assign-ed from Source (containers
// and streams on Document); nullptr for kinds that hold no value.
TznPDBaseObjectPtr CopyForAssign(const TznPDBaseObject& Source, TznPDBaseDoc* Document);

class TznPDArray : public TznPDBaseObject {
 public:
  explicit TznPDArray(TznPDBaseDoc* Document);
  TznPDArray(TznPDBaseDoc* Document, int32_t ObjNum_, int32_t GenNum_);
  TznPDArray(std::shared_ptr<TznArray> Items_, int32_t ObjNum_, int32_t GenNum_);
  static std::unique_ptr<TznPDArray> Create(TznPDBaseDoc* Document) { return std::make_unique<TznPDArray>(Document); }
  static std::unique_ptr<TznPDArray> CreateIndirect(TznPDBaseDoc* Document, int32_t ObjNum_, int32_t GenNum_) {
    return std::make_unique<TznPDArray>(Document, ObjNum_, GenNum_);
  }
  // An array over an existing store, shared with its other holders.
  static std::unique_ptr<TznPDArray> CreateShared(std::shared_ptr<TznArray> Items_, int32_t ObjNum_,
                                                  int32_t GenNum_) {
    return std::make_unique<TznPDArray>(std::move(Items_), ObjNum_, GenNum_);
  }

  bool IsArray() const override { return true; }
  int32_t Write(TznStream& Stream, bool OnlyModified, TznPDXRef* XRef) override;
  // A copy with its own item list holding a clone of every item.
  TznPDBaseObjectPtr Clone() const override;
  // Copies the numbers, then appends a copy of each of Source's raw items.
  void Assign(const TznPDBaseObject& Source) override;

  // Each sets Modified. The array takes ownership of Obj.
  void Add(TznPDBaseObjectPtr Obj);
  void Insert(TznPDBaseObjectPtr Obj, int32_t Index);
  void Delete(int32_t Index);
  // The items moved out (the array left empty) and a new list put in their
  // place: edits of many items in one pass. SetItems sets Modified.
  std::vector<TznPDBaseObjectPtr> TakeItems() { return Items->TakeItems(); }
  void SetItems(std::vector<TznPDBaseObjectPtr> NewItems) {
    Items->SetItems(std::move(NewItems));
    Modified = true;
  }

  TznPDBaseObject* GetItem(int32_t Index) const { return Items->GetItem(Index); }
  TznPDBaseObject* GetRawItem(int32_t Index) const { return Items->GetRawItem(Index); }
  // A clone of GetItem, or a new null; the caller owns it.
  TznPDBaseObjectPtr GetItemCopy(int32_t Index) const;
  int32_t GetCount() const { return Items->GetCount(); }
  TznPDBaseDoc* GetDocument() const { return Items->GetDocument(); }
  const std::shared_ptr<TznArray>& GetStore() const { return Items; }

  // Appends every reference among the items, descending into direct arrays
  // and dictionaries (not streams). List does not own its entries.
  void CollectReferences(TznPDBaseObjects& List) const;

 private:
  std::shared_ptr<TznArray> Items;
};

// The reference collection shared by arrays and dictionaries, to a depth cap.
void CollectReferencesOf(const TznPDBaseObject* Obj, TznPDBaseObjects& List, int32_t Depth);

}  // namespace toolkit
