/*
 * Implements an insertion-ordered key/value store and the PDF dictionary object over it. The
 * entries live in a vector; a hash index from key to position joins them once the store grows, and
 * lookup, insertion and removal by key go through Position, which picks between the two. The
 * dictionary object forwards to its store, which other dictionaries may share, and keeps the
 * Modified flag itself. Raw getters return the stored object, while the others pass it through
 * ResolveThrough with the store's document.
 */
#include "PDDictionary.h"

#include "PDArray.h"
#include "PDName.h"
#include "PDNull.h"

namespace toolkit {

namespace {

// Stores of fewer entries are searched in order, without an index.
constexpr size_t kIndexedFrom = 16;

}  // namespace

std::ptrdiff_t TznDict::Position(std::string_view Key) const {
  if (!Index.empty()) {
    const auto it = Index.find(std::string(Key));
    return it == Index.end() ? -1 : static_cast<std::ptrdiff_t>(it->second);
  }
  for (size_t i = 0; i < Entries.size(); ++i)
    if (Entries[i].first == Key) return static_cast<std::ptrdiff_t>(i);
  return -1;
}

// Replacing a value frees the old one, so a pointer got earlier from Find for that key dangles
// afterwards.
void TznDict::Add(std::string_view Key, TznPDBaseObjectPtr Obj) {
  if (const std::ptrdiff_t at = Position(Key); at >= 0) {
    Entries[static_cast<size_t>(at)].second = std::move(Obj);
    return;
  }
  // The 16th entry builds the index: with 15 held, positions 0 to 14 go in here and the new key
  // follows as 15. Its position is taken before the append, so it equals the old size.
  if (Index.empty() && Entries.size() + 1 >= kIndexedFrom)
    for (size_t i = 0; i < Entries.size(); ++i) Index.emplace(Entries[i].first, i);
  if (!Index.empty() || Entries.size() + 1 >= kIndexedFrom) Index.emplace(std::string(Key), Entries.size());
  Entries.emplace_back(std::string(Key), std::move(Obj));
}

TznPDBaseObject* TznDict::Find(std::string_view Key) const {
  const std::ptrdiff_t at = Position(Key);
  return at < 0 ? nullptr : Entries[static_cast<size_t>(at)].second.get();
}

TznPDBaseObject* TznDict::GetValue(std::string_view Key) const { return ResolveThrough(Document, Find(Key)); }

bool TznDict::Remove(std::string_view Key) {
  const std::ptrdiff_t found = Position(Key);
  if (found < 0) return false;
  const size_t at = static_cast<size_t>(found);
  Entries.erase(Entries.begin() + found);
  // Later entries have moved down by one and the index must follow: removing position 3 of 20
  // turns 4 to 19 into 3 to 18.
  if (!Index.empty()) {
    Index.erase(std::string(Key));
    for (auto& [key, position] : Index)
      if (position > at) --position;
  }
  return true;
}

std::string TznDict::GetKey(int32_t I) const {
  return I >= 0 && I < GetCount() ? Entries[static_cast<size_t>(I)].first : std::string();
}

TznPDBaseObject* TznDict::GetRawValueByIndex(int32_t I) const {
  return I >= 0 && I < GetCount() ? Entries[static_cast<size_t>(I)].second.get() : nullptr;
}

TznPDBaseObject* TznDict::GetValueByIndex(int32_t I) const { return ResolveThrough(Document, GetRawValueByIndex(I)); }

bool TznDict::IsType(std::string_view Text) const {
  const TznPDBaseObject* type = Find("Type");
  return type && type->IsNameEqual(Text);
}

std::shared_ptr<TznDict> TznDict::Clone() const {
  auto copy = std::make_shared<TznDict>(Document);
  for (const auto& [key, value] : Entries) copy->Add(key, value ? value->Clone() : nullptr);
  return copy;
}

// ---------------------------------------------------------------------------

TznPDDictionary::TznPDDictionary(TznPDBaseDoc* Document)
    : TznPDBaseObject(-1, -1), Store(std::make_shared<TznDict>(Document)) {
  Modified = true;
}

TznPDDictionary::TznPDDictionary(int32_t ObjNum_, int32_t GenNum_, TznPDBaseDoc* Document)
    : TznPDBaseObject(ObjNum_, GenNum_), Store(std::make_shared<TznDict>(Document)) {
  Modified = true;
}

// A null Store_ becomes an empty store without a document, since the methods use Store without
// testing it.
TznPDDictionary::TznPDDictionary(int32_t ObjNum_, int32_t GenNum_, std::shared_ptr<TznDict> Store_)
    : TznPDBaseObject(ObjNum_, GenNum_), Store(Store_ ? std::move(Store_) : std::make_shared<TznDict>(nullptr)) {
  Modified = true;
}

TznPDBaseObjectPtr TznPDDictionary::Clone() const { return CreateFromDict(ObjNum, GenNum, Store->Clone()); }

// Merges rather than replaces: keys that Source lacks stay. The numbers are copied even when
// Source is no dictionary. Entries go straight to the store, so Modified is left as it was.
void TznPDDictionary::Assign(const TznPDBaseObject& Source) {
  TznPDBaseObject::Assign(Source);
  auto* s = dynamic_cast<const TznPDDictionary*>(&Source);
  if (!s || s == this) return;
  for (int32_t i = 0; i < s->GetCount(); ++i)
    if (const TznPDBaseObject* value = s->GetRawValueByIndex(i))
      if (auto copy = CopyForAssign(*value, GetDocument())) Store->Add(s->GetKey(i), std::move(copy));
}

void TznPDDictionary::Add(std::string_view Key, TznPDBaseObjectPtr Obj) {
  Store->Add(Key, std::move(Obj));
  Modified = true;
}

void TznPDDictionary::AddByName(const TznPDBaseObject* KeyName, TznPDBaseObjectPtr& Obj) {
  Modified = true;
  if (auto* name = dynamic_cast<const TznPDName*>(KeyName)) Store->Add(name->GetValue(), std::move(Obj));
}

void TznPDDictionary::Remove(std::string_view Key) {
  if (Store->Remove(Key)) Modified = true;
}

TznPDBaseObjectPtr TznPDDictionary::GetValueCopy(std::string_view Key) const {
  const TznPDBaseObject* value = GetValue(Key);
  return value ? value->Clone() : TznPDNull::Create();
}

void TznPDDictionary::CollectReferences(TznPDBaseObjects& List) const {
  for (int32_t i = 0; i < GetCount(); ++i) CollectReferencesOf(GetRawValueByIndex(i), List, 1);
}

std::string TznPDDictionary::EncodeUTF16BE(std::u16string_view Text) {
  std::string out;
  out.reserve(Text.size() * 2);
  for (char16_t c : Text) {
    out += static_cast<char>(c >> 8);
    out += static_cast<char>(c & 0xFF);
  }
  return out;
}

// The casts to uint8_t keep bytes from 0x80 up from sign-extending into the high half: 20 AC gives
// 0x2000 | 0xAC = 0x20AC. A leading byte-order mark is decoded like other units.
std::u16string TznPDDictionary::DecodeUTF16BE(std::string_view Bytes) {
  std::u16string out;
  out.reserve(Bytes.size() / 2);
  for (size_t i = 0; i + 1 < Bytes.size(); i += 2)
    out += static_cast<char16_t>((static_cast<uint8_t>(Bytes[i]) << 8) | static_cast<uint8_t>(Bytes[i + 1]));
  return out;
}

}  // namespace toolkit
