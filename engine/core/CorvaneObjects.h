// The engine's in-memory PDF objects and the structure that owns them.
//
// Every object is created by, registered with and freed by exactly one
// TPDFStructure. Containers (dictionaries, arrays) hold plain pointers to
// objects of the same structure and never own them; an indirect reference
// holds only (number, generation) and is resolved through the structure's
// OnResolveReference handler. Freeing the structure frees every object, so
// no sharing pattern and no cycle can leak.
//
// Objects are told apart by class: dynamic_cast<TPDFDictionary*>(obj).
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace engine {

class TPDFStructure;
class TPDFObject;
class TPDFName;
class TPDFDictionary;
class TPDFNull;
class TPDFBoolean;
class TPDFNumeric;
class TPDFString;
class TPDFArray;
class TPDFStream;
class TPDFIndRef;

// Raised by WriteToString when an object has no valid PDF text: a
// dictionary entry without key or value, a container that contains itself,
// or nesting deeper than kMaxNestingDepth. Writers let it reach their
// caller so a broken object never ends up silently inside a saved file.
class EPDFWriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Yields the object that a reference names, or nullptr.
using TResolveReferenceEvent =
    std::function<TPDFObject*(TPDFIndRef* ref, int32_t objectNumber, int32_t generation)>;
// The document makes `object` one of its indirect objects and returns its
// number and generation through the two out parameters.
using TNewIndirectObjectEvent = std::function<void(
    void* sender, int32_t& objectNumber, int32_t& generation, TPDFObject* object)>;

// True when "[" + text + "]" occurs in the table of the 31 common
// dictionary keys, whose names a structure shares between dictionaries.
bool IsCommonKeyText(std::string_view text);

// ---------------------------------------------------------------------------

class TPDFObject {
 public:
  explicit TPDFObject(TPDFStructure* owner);
  virtual ~TPDFObject();
  TPDFObject(const TPDFObject&) = delete;
  TPDFObject& operator=(const TPDFObject&) = delete;

  // The structure that created the object and will free it.
  TPDFStructure* const Owner;
  bool IsIndirect = false;
  int32_t ObjectNumber = 0;
  int32_t Generation = 0;

  void SetIndirect(int32_t objectNumber, int32_t generation);

  // The object's PDF text. Throws EPDFWriteError (see above).
  std::string WriteToString() const;
  void WriteToString(std::string& out) const;
  // Appends the PDF text to `out`; depth is the nesting level of this
  // object (0 for the outermost one).
  virtual void AppendText(std::string& out, int32_t depth) const = 0;

  // Offers the object to the owner's ReleaseObject. An object that some
  // container still holds is not freed.
  virtual void Release();
  // Adds delta to the object number of every reference inside the object.
  // Containers that contain themselves are visited once per path.
  void RenumberRefs(int32_t delta);
  // True when this object directly holds obj (as key, value or item).
  virtual bool HoldsObject(const TPDFObject* obj) const;
  // RenumberRefs at nesting level depth (walks stop at kMaxNestingDepth).
  virtual void RenumberRefsAt(int32_t delta, int32_t depth);

 protected:
  // Called by the owner just before the object is freed by ReleaseObject:
  // drops the holds this object had on others.
  virtual void OnFreed() {}

  // Bookkeeping for containers: how many container slots hold an object.
  static void AddHolder(TPDFObject* obj);
  static void DropHolder(TPDFObject* obj);

  // Set while a container is being walked (writing, renumbering), so that
  // a container reached again through itself is detected.
  mutable bool Walking_ = false;

 private:
  friend class TPDFStructure;
  uint64_t Serial_ = 0;  // registration order; list order equals serial order
  int32_t Holders_ = 0;
  bool Registered_ = false;
};

// A name; Value holds the bytes without the slash, #-escapes decoded.
class TPDFName final : public TPDFObject {
 public:
  explicit TPDFName(TPDFStructure* owner, std::string_view value = {});
  ~TPDFName() override;

  const std::string& Value() const { return Value_; }
  void SetValue(std::string_view value);
  // Shared key names (see TPDFStructure::KeyName) are never freed by
  // ReleaseObject.
  bool Shared = false;

  void AppendText(std::string& out, int32_t depth) const override;

 private:
  std::string Value_;
  std::unique_ptr<std::string> Undecrypted_;
};

struct TPDFDictEntry {
  TPDFName* Key = nullptr;
  TPDFObject* Value = nullptr;
};

class TPDFDictionary final : public TPDFObject {
 public:
  // Entries from which key lookups go through a hash index.
  static constexpr size_t kIndexedDictionarySize = 32;

  explicit TPDFDictionary(TPDFStructure* owner);
  ~TPDFDictionary() override;

  // Entries in insertion order; a replaced entry keeps its position.
  const std::vector<TPDFDictEntry>& Entries() const {
    Compact();
    return Entries_;
  }
  int32_t Count() const { return static_cast<int32_t>(Entries_.size() - Holes_); }
  // (nullptr, nullptr) outside 0..Count()-1.
  TPDFDictEntry EntryAt(int32_t index) const;

  // Stores value under the shared key name for `key`; ignored when value
  // is the dictionary itself.
  void SetValue(std::string_view key, TPDFObject* value);
  // Replaces key object and value of the entry with the same key text (the
  // old ones are not released) and returns its index, or appends the pair
  // and returns -1. A null key is ignored (returns -1).
  int32_t PutPair(TPDFName* key, TPDFObject* value);
  // For builders that track keys themselves (the parser): append a pair
  // known to be new, or replace key and value of the entry at index.
  void AppendPair(TPDFName* key, TPDFObject* value);
  void ReplacePairAt(int32_t index, TPDFName* key, TPDFObject* value);
  // Index of the entry whose key equals text byte for byte, or -1.
  int32_t IndexOfKey(std::string_view key) const;
  // The value or nullptr; with resolve, references are followed as
  // PDFResolve follows them (a chain to its end, null for a missing object
  // or a loop).
  TPDFObject* GetValue(std::string_view key, bool resolve) const;
  // The value (references resolved, PDFValue) rounded as AsInteger when it
  // is a number, else def.
  int32_t GetInteger(std::string_view key, int32_t def) const;
  // The name value of the Type entry (not resolved), else empty.
  std::string TypeName() const;

  // Removes the entry without releasing anything.
  void DetachKey(std::string_view key);
  // Removes the entry, offering its value (dictionary or array) and
  // non-common key for release first.
  void DeleteKey(std::string_view key);
  // Offers every key and value for release, then empties the dictionary.
  void Clear();
  // Takes other's pairs (the same objects, now held by both). A dictionary
  // of another structure is copied through its text.
  void AssignFrom(const TPDFDictionary* other);

  void AppendText(std::string& out, int32_t depth) const override;
  void Release() override;
  bool HoldsObject(const TPDFObject* obj) const override;

  void RenumberRefsAt(int32_t delta, int32_t depth) override;

 protected:
  void OnFreed() override;

 private:
  friend class TPDFStream;
  friend class TPDFStructure;
  // Position in Entries_ (holes counted) of the first entry named key, or -1.
  int32_t Find(std::string_view key) const;
  void RemoveAt(size_t index);
  void Compact() const;
  void BuildIndex() const;
  // A removed entry of an indexed dictionary leaves a hole (no key) in
  // Entries_, so the index stays valid and removing k keys costs k, not
  // k x n; the holes go at the next access by position.
  mutable std::vector<TPDFDictEntry> Entries_;
  mutable size_t Holes_ = 0;
  int32_t StreamUses_ = 0;  // streams using this as their dictionary
  // Key text -> index of its first entry, for dictionaries of many entries
  // only (a page's Resources may name hundreds of thousands of fonts):
  // built on the first lookup past kIndexedDictionarySize entries, kept up
  // by appends and removals and dropped by every other change (a key
  // renamed in place included), so that a lookup costs constant time
  // instead of a walk over the entries.
  struct TKeyHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  mutable std::unique_ptr<std::unordered_map<std::string, int32_t, TKeyHash, std::equal_to<>>> Index_;
  mutable uint64_t IndexRenames_ = 0;  // the owner's NameRenames when Index_ was built
  mutable bool IndexRepeats_ = false;  // some key is held by two entries
};

class TPDFNull final : public TPDFObject {
 public:
  explicit TPDFNull(TPDFStructure* owner) : TPDFObject(owner) {}
  void AppendText(std::string& out, int32_t depth) const override;
};

class TPDFBoolean final : public TPDFObject {
 public:
  explicit TPDFBoolean(TPDFStructure* owner, bool value = false)
      : TPDFObject(owner), Value_(value) {}
  bool Value() const { return Value_; }
  void SetValue(bool value) { Value_ = value; }
  void AppendText(std::string& out, int32_t depth) const override;

 private:
  bool Value_;
};

class TPDFNumeric final : public TPDFObject {
 public:
  explicit TPDFNumeric(TPDFStructure* owner, double value = 0)
      : TPDFObject(owner), Value_(value) {}
  double Value() const { return Value_; }
  // A value set here is the engine's own: it is written with the owner's
  // Precision.
  void SetValue(double value) {
    Value_ = value;
    FromText_ = false;
    Integer_ = false;
  }
  // Marks the value as a real read from PDF text. Such a number is written
  // back with the value it had (its shortest round-trip digits), whatever
  // the owner's Precision, so a load and save never moves a drawing; a whole
  // one beyond the 32-bit range keeps its point, so it stays a real.
  void MarkFromText() {
    FromText_ = true;
    Integer_ = false;
  }
  // Marks the value as an integer token of PDF text, which a double holds
  // exactly only up to 2^53: the token's own 64-bit value is kept and
  // written back as it was.
  void MarkIntegerToken(int64_t whole) {
    FromText_ = true;
    Integer_ = true;
    Whole_ = whole;
  }
  bool FromText() const { return FromText_; }
  bool IntegerToken() const { return Integer_; }
  int64_t WholeToken() const { return Whole_; }
  // Rounded to the nearest integer, halves to even; saturated to the
  // 32-bit range (NaN gives 0).
  int32_t AsInteger() const;
  void AppendText(std::string& out, int32_t depth) const override;

 private:
  bool FromText_ = false;
  bool Integer_ = false;
  double Value_;
  int64_t Whole_ = 0;
};

class TPDFString final : public TPDFObject {
 public:
  explicit TPDFString(TPDFStructure* owner, std::string_view value = {}, uint8_t mode = 0)
      : TPDFObject(owner), Mode(mode), Value_(value) {}

  // The decoded bytes.
  const std::string& Value() const { return Value_; }
  void SetValue(std::string_view value) {
    Value_.assign(value);
    Undecrypted_.reset();
  }
  // A string of an encrypted file whose stored bytes do not decrypt reads
  // empty; the bytes are kept here (nullptr for any other string), so that a
  // save writes them back as they stand. SetValue drops them.
  const std::string* UndecryptedBytes() const { return Undecrypted_.get(); }
  void SetUndecrypted(std::string stored) {
    Value_.clear();
    Undecrypted_ = std::make_unique<std::string>(std::move(stored));
  }
  // 0 writes a literal string "(...)", 1 a hexadecimal string "<...>".
  uint8_t Mode;

  // The bytes read as a PDF text string (PDFDocEncoding or UTF-16 with a
  // byte-order mark).
  std::u16string AsUnicode() const;
  // Stores text as a PDF text string and selects literal output.
  void SetUnicode(std::u16string_view text);

  void AppendText(std::string& out, int32_t depth) const override;

 private:
  std::string Value_;
  std::unique_ptr<std::string> Undecrypted_;
};

class TPDFArray final : public TPDFObject {
 public:
  explicit TPDFArray(TPDFStructure* owner);

  // Items may include null slots (written as nothing).
  const std::vector<TPDFObject*>& Items() const { return Items_; }
  int32_t Count() const { return static_cast<int32_t>(Items_.size()); }
  // Free slots allocated after the used part.
  int32_t ReservedCount() const;
  void Reserve(int32_t n);

  void Add(TPDFObject* obj);
  // nullptr outside 0..Count()-1.
  TPDFObject* ItemAt(int32_t index) const;
  // Removes the item (offered for release first); ignored outside range.
  void Delete(int32_t index);
  // Stores obj in place of the item (offered for release); ignored outside
  // range.
  void ReplaceAt(int32_t index, TPDFObject* obj);
  // Replaces every item at once (a repair that rebuilds a long array in one
  // sweep); items no longer listed are dropped as Delete drops them.
  void ReplaceItems(std::vector<TPDFObject*> items);

  bool AllNumeric() const;
  // True when some item's text equals text.
  bool ContainsText(std::string_view text) const;
  // Index of the first item whose text equals that of obj, or -1.
  int32_t IndexOfEqual(const TPDFObject* obj) const;

  void AppendText(std::string& out, int32_t depth) const override;
  void Release() override;
  bool HoldsObject(const TPDFObject* obj) const override;

  void RenumberRefsAt(int32_t delta, int32_t depth) override;

 protected:
  void OnFreed() override;

 private:
  std::vector<TPDFObject*> Items_;
};

class TPDFStream final : public TPDFObject {
 public:
  // A stream with a new empty dictionary of owner and no data.
  explicit TPDFStream(TPDFStructure* owner);
  // A stream over the given dictionary and stored data (CreateWith). A null
  // dictionary, or one of another structure, is replaced by a new one
  // (holding a copy of the other structure's entries).
  TPDFStream(TPDFStructure* owner, TPDFDictionary* dictionary, std::string data);

  TPDFDictionary* Dictionary() const { return Dictionary_; }
  // Takes the new dictionary and offers the old one for release.
  void SetDictionary(TPDFDictionary* dictionary);

  // The stored data, still encoded by the stream's filters.
  std::string Data;
  // One attached object, not owned and not held (the loader attaches the
  // parsed contents of an object stream here).
  TPDFObject* LinkedObject = nullptr;

  // Stores data unchanged and sets Length to its size (a direct number).
  void SetRawData(std::string data);
  // As for strings: the stored data of a stream of an encrypted file that
  // does not decrypt (Data is then empty), written back as it stands while
  // Data stays empty. SetRawData and SetData drop it.
  const std::string* UndecryptedData() const { return Undecrypted_.get(); }
  void SetUndecrypted(std::string stored);
  // Stores data, Flate-compressed with Filter /FlateDecode when compress is
  // set, else unchanged without Filter. DecodeParms is left alone.
  void SetData(std::string_view data, bool compress);
  // The stored data with the Filter chain undone (defined with the filters).
  std::string DecodedData();

  void AppendText(std::string& out, int32_t depth) const override;
  // Frees the dictionary and the stream unless something holds the stream.
  void Release() override;
  bool HoldsObject(const TPDFObject* obj) const override;

  void RenumberRefsAt(int32_t delta, int32_t depth) override;

 protected:
  void OnFreed() override;

 private:
  TPDFDictionary* Dictionary_ = nullptr;
  std::unique_ptr<std::string> Undecrypted_;
};

// An indirect reference. Its ObjectNumber and Generation name the target;
// they hide the base fields of the same names (which describe the
// reference object itself and stay unused).
class TPDFIndRef final : public TPDFObject {
 public:
  TPDFIndRef(TPDFStructure* owner, int32_t objectNumber = 0, int32_t generation = 0)
      : TPDFObject(owner), Generation(generation), ObjectNumber(objectNumber) {}
  int32_t Generation;
  int32_t ObjectNumber;

  // What the owner's OnResolveReference gives, or nullptr without handler.
  TPDFObject* Resolve();

  void AppendText(std::string& out, int32_t depth) const override;

  void RenumberRefsAt(int32_t delta, int32_t depth) override;
};

// A normalised box view over a four-number array (items given by reference
// resolved). Owns nothing; reads the current values of the numbers. An
// invalid rectangle reads 0 everywhere.
class TPDFRectangle {
 public:
  explicit TPDFRectangle(TPDFArray* array);

  TPDFArray* SourceArray() const { return SourceArray_; }
  bool IsValid() const { return SourceArray_ != nullptr; }
  double Left() const;
  double Bottom() const;
  double Right() const;
  double Top() const;
  double Width() const { return Right() - Left(); }
  double Height() const { return Top() - Bottom(); }
  // 0 left, 1 top, 2 width, 3 height, 4 right, 5 bottom; else 0.
  double Item(int32_t index) const;

 private:
  TPDFArray* SourceArray_ = nullptr;
  TPDFNumeric* Left_ = nullptr;
  TPDFNumeric* Bottom_ = nullptr;
  TPDFNumeric* Right_ = nullptr;
  TPDFNumeric* Top_ = nullptr;
};

// ---------------------------------------------------------------------------

class TPDFStructure {
 public:
  TPDFStructure();
  ~TPDFStructure();
  TPDFStructure(const TPDFStructure&) = delete;
  TPDFStructure& operator=(const TPDFStructure&) = delete;

  // Every object created and not yet freed, in order of creation.
  const std::vector<std::unique_ptr<TPDFObject>>& Objects() const { return Objects_; }
  // Free slots allocated after the used part of Objects.
  int32_t ReservedCount() const;
  // Gives back the free slots (ReservedCount becomes 0; the next object
  // reserves again): for a holder of many small structures at once.
  void ReleaseReserve();
  TResolveReferenceEvent OnResolveReference;
  // Carried for the writers of new objects; never fired by the structure.
  TNewIndirectObjectEvent OnNewIndirectObject;
  // The dictionary of object objectNumber when it is a long stream not
  // read yet, read without its data (owned by the handler's side, kept
  // while it lives); nullptr otherwise, and then the object is resolved as
  // usual. Lets a reader that needs only what kind of stream it is (text
  // collection meeting a picture) leave the data unread.
  std::function<TPDFDictionary*(int32_t objectNumber)> OnUnreadStreamDictionary;
  // Decimals with which numbers are written.
  int32_t Precision = 4;

  // Frees every object and resets Precision; the handlers stay.
  void Clear();

  // Factory: each creates, registers and returns a new object.
  TPDFNull* NewNull();
  TPDFBoolean* NewBoolean(bool value);
  TPDFNumeric* NewNumeric(double value);
  TPDFName* NewName(std::string_view text);
  TPDFString* NewString(std::string_view bytes, uint8_t mode = 0);
  TPDFString* NewTextString(std::u16string_view text);
  TPDFDictionary* NewDictionary();
  TPDFArray* NewArray();
  // A new array of the given objects (registered after its items).
  TPDFArray* NewArrayOf(std::initializer_list<TPDFObject*> items);
  TPDFArray* NewArrayOf(const std::vector<TPDFObject*>& items);
  TPDFArray* NewIntegerArray(std::initializer_list<int32_t> values);
  TPDFArray* NewIntegerArray(const std::vector<int32_t>& values);
  TPDFArray* NewRealArray(std::initializer_list<double> values);
  TPDFArray* NewRealArray(const std::vector<double>& values);
  TPDFIndRef* NewIndRef(int32_t objectNumber, int32_t generation);
  // A stream with a new empty dictionary, then SetData(data, compress).
  TPDFStream* NewStream(std::string_view data, bool compress);
  // A stream over dictionary and stored data; Length is not touched.
  TPDFStream* NewStreamFromData(std::string data, TPDFDictionary* dictionary);

  // Takes ownership of an object made by a constructor. Throws
  // std::invalid_argument for an object of another structure.
  template <class T>
  T* RegisterObject(std::unique_ptr<T> obj) {
    T* raw = obj.get();
    RegisterOwned(std::unique_ptr<TPDFObject>(std::move(obj)));
    return raw;
  }
  // Frees obj unless it is not owned here, is a shared name, or some
  // container (or stream, for a dictionary) still holds it.
  void ReleaseObject(TPDFObject* obj);
  // True when ReleaseObject(obj) would free obj.
  bool CanRelease(const TPDFObject* obj) const;
  // Makes room for at least n more objects without reallocation.
  void Reserve(int32_t n);

  int32_t ObjectCount() const { return static_cast<int32_t>(Objects_.size()); }
  // How many times objects were freed (one count per ReleaseObject that
  // freed, and per Clear): what holds object pointers across calls checks
  // it to know they are all still alive.
  uint64_t FreeCount() const { return FreeCount_; }
  // How many times a name of this structure changed its value: the key
  // indexes of large dictionaries are rebuilt after a rename.
  uint64_t NameRenames() const { return NameRenames_; }
  // nullptr outside 0..ObjectCount()-1.
  TPDFObject* ObjectAt(int32_t index) const;
  // The first owned name, in list order, whose value equals text.
  TPDFName* FindName(std::string_view text) const;
  // The shared name to use as a dictionary key: the existing name for a
  // common key when there is one, else a new name.
  TPDFName* KeyName(std::string_view text);

  // Parse one object from the start of text. Never throws; gives a new
  // TPDFNull when nothing could be parsed. consumed: characters up to the
  // end of the object (leading blanks and comments included).
  TPDFObject* ParseText(std::string_view text);
  TPDFObject* ParseTextEx(std::string_view text, size_t& consumed);
  // Whether the last parse passed over tokens that are no part of any
  // object (stray words, bytes or braces, keys that are no names): its
  // text cannot be copied as it stands.
  bool LastParseSkippedTokens() const { return LastParseSkipped_; }
  // Bytes of a hexadecimal string text including its angle brackets.
  std::string DecodeHexString(std::string_view text) const;

 private:
  friend class TPDFName;
  void RegisterOwned(std::unique_ptr<TPDFObject> obj);
  int64_t IndexOf(const TPDFObject* obj) const;
  void FreeAll();
  void IndexName(TPDFName* name, const std::string& value);
  void UnindexName(TPDFName* name, const std::string& value);

  std::vector<std::unique_ptr<TPDFObject>> Objects_;
  uint64_t NextSerial_ = 1;
  uint64_t FreeCount_ = 0;
  uint64_t NameRenames_ = 0;
  bool LastParseSkipped_ = false;
  // Names whose value is one of the common keys, per value, in list order:
  // KeyName looks them up on every SetValue.
  std::unordered_map<std::string, std::vector<TPDFName*>> CommonNames_;
};

// Replaces every reference inside root (references are not followed) for
// which dangling is true by a null of root's structure. ISO 32000-1, 7.3.10:
// a reference to an object the file does not hold is a reference to null;
// readers make it one as they read it, so that an object a writer adds
// under that number never takes its place.
void PDFNullReferences(TPDFObject* root, const std::function<bool(const TPDFIndRef&)>& dangling);
// Hands every reference inside root (references are not followed) to keep,
// which may change its numbers; one for which keep returns false is replaced
// by a null of root's structure (root itself, when it is a reference, is
// handed over but not replaced).
void PDFVisitReferences(TPDFObject* root, const std::function<bool(TPDFIndRef&)>& keep);

// ---------------------------------------------------------------------------
// Reading values. ISO 32000-1, 7.3.10: any value may be given by indirect
// reference, and a reference to an object the file does not hold stands for
// null. Every read of a value (an entry of a dictionary, an item of an
// array, a number inside an array) goes through these, so that a value
// written by reference reads as the object it names.

// How a reader looks a reference up; empty: through the structure that owns
// the reference (its OnResolveReference).
using TPDFLookupEvent = std::function<TPDFObject*(TPDFIndRef* ref)>;

// The object value stands for: references are followed, through lookup,
// until an object that is no reference. nullptr for nullptr, a reference
// that names no object, and a loop or chain longer than kMaxReferenceChain.
TPDFObject* PDFResolve(TPDFObject* value, const TPDFLookupEvent& lookup = {});
// The value of key in dict, resolved; nullptr when dict or the key is
// missing.
TPDFObject* PDFValue(const TPDFDictionary* dict, std::string_view key, const TPDFLookupEvent& lookup = {});
// Item index of array, resolved; nullptr outside the array.
TPDFObject* PDFItem(const TPDFArray* array, int32_t index, const TPDFLookupEvent& lookup = {});

template <class T>
T* PDFResolveAs(TPDFObject* value, const TPDFLookupEvent& lookup = {}) {
  return dynamic_cast<T*>(PDFResolve(value, lookup));
}
template <class T>
T* PDFValueAs(const TPDFDictionary* dict, std::string_view key, const TPDFLookupEvent& lookup = {}) {
  return dynamic_cast<T*>(PDFValue(dict, key, lookup));
}
template <class T>
T* PDFItemAs(const TPDFArray* array, int32_t index, const TPDFLookupEvent& lookup = {}) {
  return dynamic_cast<T*>(PDFItem(array, index, lookup));
}

// The number value stands for, when it is a finite number.
bool PDFNumberOf(TPDFObject* value, double& out, const TPDFLookupEvent& lookup = {});
// The numbers of the array value stands for, every item resolved; false
// (out left empty) when it is no array or some item is no finite number.
bool PDFNumbersOf(TPDFObject* value, std::vector<double>& out, const TPDFLookupEvent& lookup = {});

}  // namespace engine
