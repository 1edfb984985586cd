/*
 * Holds an ordered list of PDF objects, with helpers that resolve, copy and search them.
 * TznPDArray is the object form; it keeps its items in a shared TznArray, passes changes on to it
 * and marks itself modified. Raw access returns an item as stored, while resolved access follows a
 * reference through the document. Clone duplicates the list slot by slot; Assign appends copies
 * made by CopyForAssign, which in turn calls Assign on them, so nested arrays are copied too.
 */
#include "PDArray.h"

#include "PDBoolean.h"
#include "PDDictionary.h"
#include "PDIndirectRef.h"
#include "PDInteger.h"
#include "PDName.h"
#include "PDNull.h"
#include "PDReal.h"
#include "PDStream.h"
#include "PDString.h"
#include "ToolkitLimits.h"
#include "platform/PlatExceptions.h"

namespace toolkit {

// Follows a single step: what the document returns is not resolved again. Without a document the
// reference itself comes back.
TznPDBaseObject* ResolveThrough(TznPDBaseDoc* Document, TznPDBaseObject* Obj) {
  if (Obj && Document && Obj->IsIndirectRef()) return Document->GetObject(Obj->GetObjNum());
  return Obj;
}

TznPDBaseObjectPtr CopyForAssign(const TznPDBaseObject& Source, TznPDBaseDoc* Document) {
  TznPDBaseObjectPtr copy;
  switch (GetPDObjectType(&Source)) {
    case kPDBoolean: copy = TznPDBoolean::Create(false); break;
    case kPDInteger: copy = TznPDInteger::Create(0); break;
    case kPDReal: copy = TznPDReal::Create(0); break;
    case kPDString: copy = TznPDString::Create("", false); break;
    case kPDName: copy = TznPDName::Create(""); break;
    case kPDArray: copy = TznPDArray::Create(Document); break;
    case kPDDictionary: copy = TznPDDictionary::Create(Document); break;
    case kPDIndirectRef: copy = TznPDIndirectRef::Create(-1, -1); break;
    case kPDStream: copy = TznPDStream::CreateForDoc(Document); break;
    // A null keeps its place as a new null; tokens of the lexer hold no value.
    case kPDNull: return TznPDNull::Create();
    default: return nullptr;
  }
  copy->Assign(Source);
  return copy;
}

// Lists the reference objects themselves, not their targets, so two references to one object give
// two entries. The pointers stay owned by their containers.
void CollectReferencesOf(const TznPDBaseObject* Obj, TznPDBaseObjects& List, int32_t Depth) {
  if (!Obj) return;
  if (Obj->IsIndirectRef()) {
    List.push_back(const_cast<TznPDBaseObject*>(Obj));
    return;
  }
  // Indirect objects are not entered, and the depth limit keeps deep nesting from exhausting the
  // stack.
  if (Depth >= kMaxNestingDepth || Obj->IsIndirect()) return;
  if (auto* a = dynamic_cast<const TznPDArray*>(Obj)) {
    for (int32_t i = 0; i < a->GetCount(); ++i) CollectReferencesOf(a->GetRawItem(i), List, Depth + 1);
  } else if (auto* d = dynamic_cast<const TznPDDictionary*>(Obj)) {
    for (int32_t i = 0; i < d->GetCount(); ++i) CollectReferencesOf(d->GetRawValueByIndex(i), List, Depth + 1);
  }
}

// ---------------------------------------------------------------------------

void TznArray::Add(TznPDBaseObjectPtr Obj) { Items.push_back(std::move(Obj)); }

void TznArray::Insert(TznPDBaseObjectPtr Obj, int32_t Index) {
  // An Index equal to the count is allowed and appends; Delete, by contrast, ignores an index out
  // of range.
  if (Index < 0 || Index > GetCount()) throw plat::EListError("List index out of bounds (" + std::to_string(Index) + ")");
  Items.insert(Items.begin() + Index, std::move(Obj));
}

void TznArray::Delete(int32_t Index) {
  if (Index >= 0 && Index < GetCount()) Items.erase(Items.begin() + Index);
}

TznPDBaseObject* TznArray::GetRawItem(int32_t Index) const {
  return Index >= 0 && Index < GetCount() ? Items[static_cast<size_t>(Index)].get() : nullptr;
}

TznPDBaseObject* TznArray::GetItem(int32_t Index) const { return ResolveThrough(Document, GetRawItem(Index)); }

std::shared_ptr<TznArray> TznArray::Clone() const {
  auto copy = std::make_shared<TznArray>(Document);
  copy->Items.reserve(Items.size());
  // Empty slots are kept as null so that later items keep their index.
  for (const auto& item : Items) copy->Items.push_back(item ? item->Clone() : nullptr);
  return copy;
}

// ---------------------------------------------------------------------------

TznPDArray::TznPDArray(TznPDBaseDoc* Document) : TznPDBaseObject(-1, -1), Items(std::make_shared<TznArray>(Document)) {}

TznPDArray::TznPDArray(TznPDBaseDoc* Document, int32_t ObjNum_, int32_t GenNum_)
    : TznPDBaseObject(ObjNum_, GenNum_), Items(std::make_shared<TznArray>(Document)) {}

// The list is shared, not copied, so changes made through another holder show here; a null list is
// replaced by an empty one without a document.
TznPDArray::TznPDArray(std::shared_ptr<TznArray> Items_, int32_t ObjNum_, int32_t GenNum_)
    : TznPDBaseObject(ObjNum_, GenNum_), Items(Items_ ? std::move(Items_) : std::make_shared<TznArray>(nullptr)) {}

TznPDBaseObjectPtr TznPDArray::Clone() const {
  auto copy = CreateShared(Items->Clone(), ObjNum, GenNum);
  copy->SetModified(Modified);
  return copy;
}

void TznPDArray::Assign(const TznPDBaseObject& Source) {
  TznPDBaseObject::Assign(Source);
  auto* s = dynamic_cast<const TznPDArray*>(&Source);
  // Assigning an array to itself could go on without end, since each item added raises the count
  // the loop runs to.
  if (!s || s == this) return;
  for (int32_t i = 0; i < s->GetCount(); ++i)
    if (const TznPDBaseObject* item = s->GetRawItem(i))
      if (auto copy = CopyForAssign(*item, GetDocument())) Items->Add(std::move(copy));
}

void TznPDArray::Add(TznPDBaseObjectPtr Obj) {
  Items->Add(std::move(Obj));
  Modified = true;
}

void TznPDArray::Insert(TznPDBaseObjectPtr Obj, int32_t Index) {
  Items->Insert(std::move(Obj), Index);
  Modified = true;
}

void TznPDArray::Delete(int32_t Index) {
  Items->Delete(Index);
  Modified = true;
}

TznPDBaseObjectPtr TznPDArray::GetItemCopy(int32_t Index) const {
  const TznPDBaseObject* item = GetItem(Index);
  // A missing item comes back as a new null object, not as a null pointer.
  return item ? item->Clone() : TznPDNull::Create();
}

void TznPDArray::CollectReferences(TznPDBaseObjects& List) const {
  // Starting at the items lets an array that is itself indirect still list its references; depth 1
  // accounts for this array.
  for (int32_t i = 0; i < GetCount(); ++i) CollectReferencesOf(GetRawItem(i), List, 1);
}

}  // namespace toolkit
