// Dictionaries: a key/value store that several dictionaries may share, and
// the dictionary object over it. Keys are unique: adding an existing key
// replaces its value in place. Entries keep the order of first insertion.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "PDBaseDoc.h"
#include "PDBaseObject.h"

namespace toolkit {

class TznDict : public TznObject {
 public:
  explicit TznDict(TznPDBaseDoc* Document_) : Document(Document_) {}

  // Takes ownership of Obj; an existing key gets the new value in its place.
  void Add(std::string_view Key, TznPDBaseObjectPtr Obj);
  // The raw value of Key, or nullptr.
  TznPDBaseObject* Find(std::string_view Key) const;
  TznPDBaseObject* GetValue(std::string_view Key) const;
  TznPDBaseObject* GetRawValue(std::string_view Key) const { return Find(Key); }
  // True when an entry was removed (and its value freed).
  bool Remove(std::string_view Key);
  std::string GetKey(int32_t Index) const;
  int32_t GetCount() const { return static_cast<int32_t>(Entries.size()); }
  TznPDBaseObject* GetValueByIndex(int32_t Index) const;
  TznPDBaseObject* GetRawValueByIndex(int32_t Index) const;
  bool IsType(std::string_view Text) const;
  TznPDBaseDoc* GetDocument() const { return Document; }
  void SetDocument(TznPDBaseDoc* Document_) { Document = Document_; }
  // A new store on the same document with a clone of every value.
  std::shared_ptr<TznDict> Clone() const;

 private:
  // The entry of Key, or -1.
  std::ptrdiff_t Position(std::string_view Key) const;

  TznPDBaseDoc* Document;
  std::vector<std::pair<std::string, TznPDBaseObjectPtr>> Entries;
  // Positions by key, kept only once the store has many entries: most
  // dictionaries hold a handful, which a search in order finds as fast, and
  // a long document holds hundreds of thousands of them.
  std::unordered_map<std::string, size_t> Index;
};

class TznPDName;

class TznPDDictionary : public TznPDBaseObject {
 public:
  explicit TznPDDictionary(TznPDBaseDoc* Document);
  TznPDDictionary(int32_t ObjNum_, int32_t GenNum_, TznPDBaseDoc* Document);
  TznPDDictionary(int32_t ObjNum_, int32_t GenNum_, std::shared_ptr<TznDict> Store_);
  static std::unique_ptr<TznPDDictionary> Create(TznPDBaseDoc* Document) {
    return std::make_unique<TznPDDictionary>(Document);
  }
  static std::unique_ptr<TznPDDictionary> CreateIndirect(int32_t ObjNum_, int32_t GenNum_, TznPDBaseDoc* Document) {
    return std::make_unique<TznPDDictionary>(ObjNum_, GenNum_, Document);
  }
  static std::unique_ptr<TznPDDictionary> CreateFromDict(int32_t ObjNum_, int32_t GenNum_,
                                                         std::shared_ptr<TznDict> Store_) {
    return std::make_unique<TznPDDictionary>(ObjNum_, GenNum_, std::move(Store_));
  }

  bool IsDictionary() const override { return true; }
  int32_t Write(TznStream& Stream, bool OnlyModified, TznPDXRef* XRef) override;
  // True when the raw /Type value is the name Text.
  bool IsType(std::string_view Text) const override { return Store->IsType(Text); }
  TznPDBaseObjectPtr Clone() const override;
  // Copies the numbers, then adds a copy of each of Source's raw entries.
  void Assign(const TznPDBaseObject& Source) override;

  // Each change sets Modified. Add takes ownership of Obj.
  void Add(std::string_view Key, TznPDBaseObjectPtr Obj);
  // Adds under the text of KeyName when it is a name, taking Obj; otherwise
  // Obj stays with the caller. Sets Modified either way.
  void AddByName(const TznPDBaseObject* KeyName, TznPDBaseObjectPtr& Obj);
  void SetValue(std::string_view Key, TznPDBaseObjectPtr Obj) { Add(Key, std::move(Obj)); }
  void Remove(std::string_view Key);

  TznPDBaseObject* GetValue(std::string_view Key) const { return Store->GetValue(Key); }
  TznPDBaseObject* GetRawValue(std::string_view Key) const { return Store->GetRawValue(Key); }
  // A clone of GetValue, or a new null; the caller owns it.
  TznPDBaseObjectPtr GetValueCopy(std::string_view Key) const;
  std::string GetKey(int32_t Index) const { return Store->GetKey(Index); }
  int32_t GetCount() const { return Store->GetCount(); }
  TznPDBaseObject* GetValueByIndex(int32_t Index) const { return Store->GetValueByIndex(Index); }
  TznPDBaseObject* GetRawValueByIndex(int32_t Index) const { return Store->GetRawValueByIndex(Index); }
  TznPDBaseDoc* GetDocument() const { return Store->GetDocument(); }
  void SetDocument(TznPDBaseDoc* Document) { Store->SetDocument(Document); }
  const std::shared_ptr<TznDict>& GetStore() const { return Store; }

  void CollectReferences(TznPDBaseObjects& List) const;

  // The UTF-16BE bytes of Text, two per unit, without a byte-order mark.
  static std::string EncodeUTF16BE(std::u16string_view Text);
  // UTF-16BE bytes to text; a final odd byte is dropped.
  static std::u16string DecodeUTF16BE(std::string_view Bytes);

 private:
  std::shared_ptr<TznDict> Store;
};

}  // namespace toolkit
