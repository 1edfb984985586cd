/*
 * Builds, edits, writes and frees the objects of a PDF document. A structure owns its registered
 * objects in one list, while containers point to them with raw pointers and count themselves as
 * holders, so an object is freed singly only when nothing holds it. Writing and renumbering walk
 * the containers recursively, with a walking flag and a depth limit against cycles. Dictionary
 * lookups may use an index that is built on demand and dropped when a name is renamed. The
 * functions at the end follow references through the structure's handler or a lookup given by the
 * caller.
 */
#include "CorvaneObjects.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

#include "CorvaneFlate.h"
#include "CorvaneObjectCast.h"
#include "CorvaneNumbers.h"
#include "CorvaneParser.h"
#include "CorvaneUnicode.h"
#include "PDFLimits.h"

namespace engine {

namespace {

// The brackets mark where an entry starts and ends, so a search for [Type] stops neither at
// [Type1] nor at [Subtype].
constexpr std::string_view kCommonKeyTable =
    "[MediaBox][Length][CropBox][Type][Subtype][Name][Pages][Page][Parent][Font]"
    "[Contents][BaseFont][PDF][Text][ImageB][ImageC][ImageI][Resources][ProcSet]"
    "[ExtGState][Type1][TrueType][WinAnsiEncoding][Filter][FlateDecode][Annot][URI]"
    "[Goto][XYZ][wRTV][Corvane]";

// Exactly one of the 31 table entries (the values KeyName shares and the
// structure keeps an index for).
bool IsCommonKeyValue(std::string_view text) {
  // Filled once, on the first call. The views point into the constant table, which lives as long
  // as the program, so no text is copied.
  static const std::unordered_set<std::string_view> values = [] {
    std::unordered_set<std::string_view> v;
    size_t start = 0;
    while ((start = kCommonKeyTable.find('[', start)) != std::string_view::npos) {
      size_t end = kCommonKeyTable.find(']', start);
      // The length leaves out both brackets: for [MediaBox] at 0 the closing bracket is at 9, so 8
      // characters are taken from position 1.
      v.insert(kCommonKeyTable.substr(start + 1, end - start - 1));
      start = end;
    }
    return v;
  }();
  return values.count(text) != 0;
}

// Marks a container as being walked for the lifetime of the guard.
class WalkGuard {
 public:
  explicit WalkGuard(bool& flag) : flag_(flag) { flag_ = true; }
  // Runs on an exception too, so a container whose writing failed halfway can be written again
  // later.
  ~WalkGuard() { flag_ = false; }

 private:
  bool& flag_;
};

// Called before the WalkGuard is made, since the guard sets the very flag that is tested here.
// Depths from 0 to kMaxNestingDepth - 1 pass.
void CheckWritable(bool walking, int32_t depth) {
  if (walking) throw EPDFWriteError("object contains itself");
  if (depth >= kMaxNestingDepth) throw EPDFWriteError("objects nested too deeply");
}

constexpr char kHex[] = "0123456789ABCDEF";

}  // namespace

// Searches the table for the text with brackets put round it, so a mere part of an entry fails:
// Media becomes [Media], which is not there.
bool IsCommonKeyText(std::string_view text) {
  std::string bracketed;
  bracketed.reserve(text.size() + 2);
  bracketed.push_back('[');
  bracketed.append(text);
  bracketed.push_back(']');
  return kCommonKeyTable.find(bracketed) != std::string_view::npos;
}

// ---------------------------------------------------------------------------
// TPDFObject

TPDFObject::TPDFObject(TPDFStructure* owner) : Owner(owner) {}
TPDFObject::~TPDFObject() = default;

void TPDFObject::SetIndirect(int32_t objectNumber, int32_t generation) {
  IsIndirect = true;
  ObjectNumber = objectNumber;
  Generation = generation;
}

// Throws EPDFWriteError when a container holds itself, is nested too deeply, or has a dictionary
// entry without a value.
std::string TPDFObject::WriteToString() const {
  std::string out;
  AppendText(out, 0);
  return out;
}

// Clearing keeps the buffer's capacity, so a loop that writes many objects into one string seldom
// allocates. After an exception the string holds the part written so far.
void TPDFObject::WriteToString(std::string& out) const {
  out.clear();
  AppendText(out, 0);
}

// The object may be destroyed by this call, so neither the caller nor an override may touch it
// afterwards unless something is known to hold it.
void TPDFObject::Release() { Owner->ReleaseObject(this); }

// Starts the walk at depth 0. Containers pass the call on with a greater depth, a reference shifts
// its object number, and other objects keep this empty default.
void TPDFObject::RenumberRefs(int32_t delta) { RenumberRefsAt(delta, 0); }
void TPDFObject::RenumberRefsAt(int32_t, int32_t) {}
bool TPDFObject::HoldsObject(const TPDFObject*) const { return false; }

// Counts slots, not containers: an object stored twice in one array has two holders. A null slot
// counts for nothing.
void TPDFObject::AddHolder(TPDFObject* obj) {
  if (obj) ++obj->Holders_;
}
// Only lowers the count and never frees. An object left without holders stays in the structure's
// list until it is released or the whole list is freed.
void TPDFObject::DropHolder(TPDFObject* obj) {
  if (obj && obj->Holders_ > 0) --obj->Holders_;
}

// ---------------------------------------------------------------------------
// Scalars

TPDFName::TPDFName(TPDFStructure* owner, std::string_view value)
    : TPDFObject(owner), Value_(value) {}

TPDFName::~TPDFName() = default;

// The old text is saved first because UnindexName finds the name's list by the text it was indexed
// under. An unchanged value returns early, so no dictionary index is dropped needlessly.
void TPDFName::SetValue(std::string_view value) {
  if (value == Value_) return;
  std::string old = std::move(Value_);
  Value_.assign(value);
  // Dictionaries remember this counter when they build their index, so raising it makes Find
  // discard any index that may still hold the old text.
  if (Owner) ++Owner->NameRenames_;
  if (Owner) Owner->UnindexName(this, old);
  if (Owner) Owner->IndexName(this, Value_);
}

// Bytes outside the printable range and the delimiters are written as # and two hex digits: "A B"
// becomes /A#20B. The # itself is escaped as well, so the text reads back unambiguously.
void TPDFName::AppendText(std::string& out, int32_t) const {
  out.push_back('/');
  for (char c : Value_) {
    // Made unsigned first, because a negative char would fail the range tests and give a negative
    // index into kHex.
    auto b = static_cast<uint8_t>(c);
    bool escape = b <= 0x20 || b >= 0x7F;
    switch (c) {
      case '/': case '(': case ')': case '#': case '%': case '[':
      case ']': case '{': case '}': case '<': case '>':
        escape = true;
        break;
      default:
        break;
    }
    if (escape) {
      out.push_back('#');
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 15]);
    } else {
      out.push_back(c);
    }
  }
}

void TPDFNull::AppendText(std::string& out, int32_t) const { out.append("null"); }

void TPDFBoolean::AppendText(std::string& out, int32_t) const {
  out.append(Value_ ? "true" : "false");
}

int32_t TPDFNumeric::AsInteger() const {
  if (std::isnan(Value_)) return 0;
  double r = std::nearbyint(Value_);
  if (r >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (r <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(r);
}

// Tries three forms in turn: the stored whole number, a whole double that the engine set, and last
// a decimal fraction.
void TPDFNumeric::AppendText(std::string& out, int32_t) const {
  if (Integer_) {
    out.append(std::to_string(Whole_));
    return;
  }
  // Whole values the engine sets are its counts, lengths and offsets: they
  // stay integers wherever a double holds them exactly.
  if (!FromText_ && std::fabs(Value_) < 9007199254740992.0 && Value_ == std::trunc(Value_)) {
    // Below 2 to the power of 53 the conversion loses nothing, so 595.0 is written as 595.
    out.append(std::to_string(static_cast<int64_t>(Value_)));
    return;
  }
  // A number read from text keeps enough decimals to round-trip; one set by the engine is cut to
  // the structure's Precision, or to 4 when it has no owner.
  out.append(FloatToPDFNumber(Value_, FromText_ ? kRoundTripDecimals : Owner ? Owner->Precision : 4));
}

std::u16string TPDFString::AsUnicode() const { return PDFStringToText(Value_); }

// The undecrypted bytes belong to the former value and must go with it. Mode 0 makes AppendText
// write the new value in parentheses.
void TPDFString::SetUnicode(std::u16string_view text) {
  Value_ = TextToPDFString(text);
  Undecrypted_.reset();
  Mode = 0;
}

// Mode 1 writes two hex digits for each byte, so the bytes of AB become <4142>. Other modes write
// a literal string with escapes.
void TPDFString::AppendText(std::string& out, int32_t) const {
  if (Mode == 1) {
    out.reserve(out.size() + Value_.size() * 2 + 2);
    out.push_back('<');
    for (char c : Value_) {
      auto b = static_cast<uint8_t>(c);
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 15]);
    }
    out.push_back('>');
    return;
  }
  out.reserve(out.size() + Value_.size() + 2);
  out.push_back('(');
  for (char c : Value_) {
    switch (c) {
      case '\b': out.append("\\b"); break;
      case '\t': out.append("\\t"); break;
      case '\n': out.append("\\n"); break;
      case '\f': out.append("\\f"); break;
      // A bare carriage return in a literal string would be read back as a line feed, so it has to
      // be escaped to survive.
      case '\r': out.append("\\r"); break;
      case '(': out.append("\\("); break;
      case ')': out.append("\\)"); break;
      case '\\': out.append("\\\\"); break;
      default: out.push_back(c); break;
    }
  }
  out.push_back(')');
}

// Takes a single step and may return another reference; PDFResolve follows the chain. Without an
// owner or a handler the result is null.
TPDFObject* TPDFIndRef::Resolve() {
  if (!Owner || !Owner->OnResolveReference) return nullptr;
  return Owner->OnResolveReference(this, ObjectNumber, Generation);
}

void TPDFIndRef::AppendText(std::string& out, int32_t) const {
  out.append(std::to_string(ObjectNumber));
  out.push_back(' ');
  out.append(std::to_string(Generation));
  out.append(" R");
}

void TPDFIndRef::RenumberRefsAt(int32_t delta, int32_t) {
  // Wraps like the 32-bit field it models instead of overflowing.
  ObjectNumber = static_cast<int32_t>(static_cast<uint32_t>(ObjectNumber) +
                                      static_cast<uint32_t>(delta));
}

// ---------------------------------------------------------------------------
// TPDFDictionary

TPDFDictionary::TPDFDictionary(TPDFStructure* owner) : TPDFObject(owner) {}
TPDFDictionary::~TPDFDictionary() = default;

// The index counts entries without holes, so holes are closed before it is used as a position in
// the vector. The entry comes back as a copy, and an index out of range gives an empty one.
TPDFDictEntry TPDFDictionary::EntryAt(int32_t index) const {
  if (index < 0 || index >= Count()) return {};
  Compact();
  return Entries_[static_cast<size_t>(index)];
}

// Replaces the value of an existing key or appends a new pair. The dictionary itself is refused as
// a value; longer cycles are only noticed when the objects are written.
void TPDFDictionary::SetValue(std::string_view key, TPDFObject* value) {
  if (value == this) return;
  TPDFName* name = Owner->KeyName(key);
  if (!name) return;
  // A new key is appended whatever holes there are: a dictionary that lost
  // keys is not compacted for every key added.
  int32_t at = Find(name->Value());
  if (at < 0) {
    AppendPair(name, value);
    return;
  }
  // Closing the holes moves later entries down, so the position must be looked up again: with one
  // hole at 2, the entry at 5 moves to 4.
  if (Holes_ > 0) {
    Compact();
    at = Find(name->Value());
  }
  ReplacePairAt(at, name, value);
}

// Returns the position of the entry it replaced, or -1 when the pair was appended or the key is
// null. Unlike SetValue it stores the name object it is given and does not ask KeyName for one.
int32_t TPDFDictionary::PutPair(TPDFName* key, TPDFObject* value) {
  if (!key) return -1;
  Compact();
  int32_t idx = Find(key->Value());
  if (idx >= 0) {
    ReplacePairAt(idx, key, value);
    return idx;
  }
  AppendPair(key, value);
  return -1;
}

// Does not look for an existing key: SetValue and PutPair do that beforehand. A null value is
// stored and gains no holder, but AppendText will refuse the entry.
void TPDFDictionary::AppendPair(TPDFName* key, TPDFObject* value) {
  if (!key) return;
  AddHolder(key);
  AddHolder(value);
  Entries_.push_back({key, value});
  // A repeated key keeps pointing at its first entry, as IndexOfKey finds it.
  if (Index_ && !Index_->emplace(key->Value(), static_cast<int32_t>(Entries_.size() - 1)).second)
    IndexRepeats_ = true;
}

void TPDFDictionary::ReplacePairAt(int32_t index, TPDFName* key, TPDFObject* value) {
  // Callers count positions without holes.
  Compact();
  if (!key || index < 0 || static_cast<size_t>(index) >= Entries_.size()) return;
  // The new pair is held before the old one is dropped, so an object that is in both keeps a count
  // above zero throughout.
  AddHolder(key);
  AddHolder(value);
  TPDFDictEntry& e = Entries_[static_cast<size_t>(index)];
  // The index maps key text to position, so it stays right when another name object with the same
  // text takes the slot and goes stale only when the text differs.
  if (Index_ && e.Key->Value() != key->Value()) Index_.reset();
  DropHolder(e.Key);
  DropHolder(e.Value);
  e.Key = key;
  e.Value = value;
}

// Stores vector positions, which include holes, and skips the holes themselves. Since emplace
// never overwrites, the first entry of a repeated key wins, just as in the linear scan of Find.
void TPDFDictionary::BuildIndex() const {
  Index_ = std::make_unique<std::unordered_map<std::string, int32_t, TKeyHash, std::equal_to<>>>();
  IndexRenames_ = Owner ? Owner->NameRenames() : 0;
  IndexRepeats_ = false;
  Index_->reserve(Entries_.size());
  for (size_t i = 0; i < Entries_.size(); ++i)
    if (Entries_[i].Key && !Index_->emplace(Entries_[i].Key->Value(), static_cast<int32_t>(i)).second)
      IndexRepeats_ = true;
}

// Returns a raw vector position that may count holes before it, which is why IndexOfKey compacts
// first. Small dictionaries are scanned without an index.
int32_t TPDFDictionary::Find(std::string_view key) const {
  if (Entries_.size() < kIndexedDictionarySize) {
    for (size_t i = 0; i < Entries_.size(); ++i)
      if (Entries_[i].Key && Entries_[i].Key->Value() == key) return static_cast<int32_t>(i);
    return -1;
  }
  // A rename of any name in the structure can change a key of this dictionary, so the index is
  // dropped and built anew below.
  if (Index_ && Owner && Owner->NameRenames() != IndexRenames_) Index_.reset();
  // The entry a hit names is checked; a stale index is rebuilt once.
  for (int pass = 0; pass < 2; ++pass) {
    if (!Index_) BuildIndex();
    const auto it = Index_->find(key);
    if (it == Index_->end()) return -1;
    const TPDFDictEntry& e = Entries_[static_cast<size_t>(it->second)];
    if (e.Key && e.Key->Value() == key) return it->second;
    Index_.reset();
  }
  return -1;
}

// Closes the holes first so that the result fits EntryAt and ReplacePairAt, which count positions
// without them.
int32_t TPDFDictionary::IndexOfKey(std::string_view key) const {
  Compact();
  return Find(key);
}

// A missing key gives null. With resolve set, a reference is followed to its target, so null can
// also mean that the target was not found.
TPDFObject* TPDFDictionary::GetValue(std::string_view key, bool resolve) const {
  int32_t idx = Find(key);
  if (idx < 0) return nullptr;
  TPDFObject* v = Entries_[static_cast<size_t>(idx)].Value;
  return resolve ? PDFResolve(v) : v;
}

// A number that is found is rounded and clamped by AsInteger, so 2.6 gives 3; without a numeric
// value def is returned.
int32_t TPDFDictionary::GetInteger(std::string_view key, int32_t def) const {
  if (auto* n = PDFValueAs<TPDFNumeric>(this, key)) return n->AsInteger();
  return def;
}

// Reads the entry without resolving it, so a Type given as a reference yields an empty string,
// just like a missing one.
std::string TPDFDictionary::TypeName() const {
  if (auto* n = dynamic_cast<TPDFName*>(GetValue("Type", false))) return n->Value();
  return {};
}

// Expects a raw position as Find returns it. The key and value lose a holder but are not freed.
void TPDFDictionary::RemoveAt(size_t index) {
  TPDFDictEntry& e = Entries_[index];
  DropHolder(e.Key);
  DropHolder(e.Value);
  // An index whose keys are each held once loses the key and keeps the
  // other positions: the entry becomes a hole.
  const bool indexed = Index_ && !IndexRepeats_ && (!Owner || Owner->NameRenames() == IndexRenames_);
  // Removing B from A, B, C here leaves A, a hole, C, so C keeps position 2 in the index and
  // nothing has to be moved.
  if (indexed && e.Key) {
    auto it = Index_->find(e.Key->Value());
    if (it != Index_->end() && it->second == static_cast<int32_t>(index)) {
      Index_->erase(it);
      e = {};
      ++Holes_;
      // Holes at the end are cut off at once. If C goes next in that example, both it and the hole
      // before it are popped, leaving A alone and Holes_ at 0.
      while (!Entries_.empty() && !Entries_.back().Key) {
        Entries_.pop_back();
        --Holes_;
      }
      return;
    }
  }
  // Erasing shifts each later entry down by one, so an index that exists can no longer be used.
  Entries_.erase(Entries_.begin() + static_cast<std::ptrdiff_t>(index));
  Index_.reset();
}

void TPDFDictionary::Compact() const {
  if (Holes_ == 0) return;
  // Maps old positions to new ones: for A, a hole, C it becomes 0, -1, 1, and the loop at the end
  // uses it to move C in the index from 2 to 1.
  std::vector<int32_t> moved(Entries_.size(), -1);
  size_t kept = 0;
  for (size_t i = 0; i < Entries_.size(); ++i) {
    if (!Entries_[i].Key) continue;
    moved[i] = static_cast<int32_t>(kept);
    Entries_[kept++] = Entries_[i];
  }
  Entries_.resize(kept);
  Holes_ = 0;
  if (Index_)
    for (auto& [key, at] : *Index_) at = at >= 0 && static_cast<size_t>(at) < moved.size() ? moved[at] : -1;
}

// Unlike DeleteKey this does not offer the value for release, so it simply stays in the structure,
// ready to be stored elsewhere.
void TPDFDictionary::DetachKey(std::string_view key) {
  int32_t idx = Find(key);
  if (idx >= 0) RemoveAt(static_cast<size_t>(idx));
}

void TPDFDictionary::DeleteKey(std::string_view key) {
  int32_t idx = Find(key);
  if (idx < 0) return;
  TPDFDictEntry e = Entries_[static_cast<size_t>(idx)];
  // Offered while the entry is still in place, so nothing is freed: callers
  // may keep using a value they took out before deleting its key.
  if (dynamic_cast<TPDFDictionary*>(e.Value) || dynamic_cast<TPDFArray*>(e.Value))
    e.Value->Release();
  if (e.Key && !IsCommonKeyText(e.Key->Value())) Owner->ReleaseObject(e.Key);
  // The position is taken afresh after the calls above, and only now does the entry give up its
  // hold on key and value.
  idx = Find(key);
  if (idx >= 0) RemoveAt(static_cast<size_t>(idx));
}

// The objects are offered while this dictionary still holds them, so they are not freed here. They
// stay in the structure's list with a lower count, and pointers taken from the entries remain
// valid.
void TPDFDictionary::Clear() {
  Compact();
  for (const TPDFDictEntry& e : Entries_) {
    Owner->ReleaseObject(e.Key);
    Owner->ReleaseObject(e.Value);
  }
  for (const TPDFDictEntry& e : Entries_) {
    DropHolder(e.Key);
    DropHolder(e.Value);
  }
  Entries_.clear();
  Index_.reset();
}

// Within one structure the copy is shallow: both dictionaries then share the same key and value
// objects. From another structure the content is written as text and parsed into objects of this
// one.
void TPDFDictionary::AssignFrom(const TPDFDictionary* other) {
  if (!other || other == this) return;
  const TPDFDictionary* source = other;
  if (other->Owner != Owner) {
    std::string text;
    try {
      other->WriteToString(text);
    } catch (const EPDFWriteError&) {
      // A source that cannot be written leaves this dictionary as it was, because its own entries
      // have not been touched yet.
      return;
    }
    source = dynamic_cast<TPDFDictionary*>(Owner->ParseText(text));
    if (!source) return;
  }
  // Dropping before adding is harmless even for objects found in both dictionaries, as DropHolder
  // frees nothing.
  for (const TPDFDictEntry& e : Entries_) {
    DropHolder(e.Key);
    DropHolder(e.Value);
  }
  Entries_ = source->Entries();
  Holes_ = 0;
  Index_.reset();
  for (const TPDFDictEntry& e : Entries_) {
    AddHolder(e.Key);
    AddHolder(e.Value);
  }
}

void TPDFDictionary::AppendText(std::string& out, int32_t depth) const {
  CheckWritable(Walking_, depth);
  WalkGuard guard(Walking_);
  // Without this a hole would be met in the loop and reported as an entry without key.
  Compact();
  out.append("<<\n");
  for (const TPDFDictEntry& e : Entries_) {
    if (!e.Key) throw EPDFWriteError("dictionary entry without key");
    if (!e.Value) throw EPDFWriteError("dictionary entry /" + e.Key->Value() + " without value");
    e.Key->AppendText(out, depth + 1);
    out.push_back(' ');
    e.Value->AppendText(out, depth + 1);
    // A nested dictionary already ends its text with a newline, so this avoids a blank line after
    // it.
    if (out.back() != '\n') out.push_back('\n');
  }
  out.append(">>\n");
}

void TPDFDictionary::Release() {
  // Every key and value is held by this dictionary while it is taken
  // apart, so offering them would free nothing; only the dictionary itself
  // can go.
  Owner->ReleaseObject(this);
}

bool TPDFDictionary::HoldsObject(const TPDFObject* obj) const {
  // Holes and missing values are null pointers in the entries, so a null argument would otherwise
  // match them.
  if (!obj) return false;
  for (const TPDFDictEntry& e : Entries_)
    if (e.Key == obj || e.Value == obj) return true;
  return false;
}

void TPDFDictionary::RenumberRefsAt(int32_t delta, int32_t depth) {
  // A cycle or too deep a nesting ends the walk quietly here, where AppendText throws.
  if (Walking_ || depth >= kMaxNestingDepth) return;
  WalkGuard guard(Walking_);
  for (const TPDFDictEntry& e : Entries_)
    if (e.Value) e.Value->RenumberRefsAt(delta, depth + 1);
}

// Called by ReleaseObject just before the dictionary is destroyed. The keys and values lose this
// holder but live on in the structure's list.
void TPDFDictionary::OnFreed() {
  for (const TPDFDictEntry& e : Entries_) {
    DropHolder(e.Key);
    DropHolder(e.Value);
  }
  Entries_.clear();
  Index_.reset();
}

// ---------------------------------------------------------------------------
// TPDFArray

TPDFArray::TPDFArray(TPDFStructure* owner) : TPDFObject(owner) {}

int32_t TPDFArray::ReservedCount() const {
  return static_cast<int32_t>(Items_.capacity() - Items_.size());
}

// The argument is the number of further items, not the total: with 10 items and 2 free slots, 5
// makes room for 15.
void TPDFArray::Reserve(int32_t n) {
  if (n > ReservedCount()) Items_.reserve(Items_.size() + static_cast<size_t>(n));
}

// A null item takes a slot without gaining a holder, and AppendText then writes only a space for
// it.
void TPDFArray::Add(TPDFObject* obj) {
  AddHolder(obj);
  Items_.push_back(obj);
}

TPDFObject* TPDFArray::ItemAt(int32_t index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return Items_[static_cast<size_t>(index)];
}

void TPDFArray::Delete(int32_t index) {
  if (index < 0 || index >= Count()) return;
  TPDFObject* item = Items_[static_cast<size_t>(index)];
  // The array still holds the item at this point, so the offer frees nothing and a caller that
  // took the item out beforehand may go on using it.
  Owner->ReleaseObject(item);
  DropHolder(item);
  Items_.erase(Items_.begin() + index);
}

void TPDFArray::ReplaceAt(int32_t index, TPDFObject* obj) {
  if (index < 0 || index >= Count()) return;
  TPDFObject*& slot = Items_[static_cast<size_t>(index)];
  Owner->ReleaseObject(slot);
  // Adding before dropping keeps the count above zero when the slot is given the object it already
  // has.
  AddHolder(obj);
  DropHolder(slot);
  slot = obj;
}

// The new items are all held before the old ones lose their holder, so an object in both lists is
// never left without one.
void TPDFArray::ReplaceItems(std::vector<TPDFObject*> items) {
  for (TPDFObject* obj : items) AddHolder(obj);
  std::vector<TPDFObject*> old = std::move(Items_);
  Items_ = std::move(items);
  for (TPDFObject* obj : old) {
    Owner->ReleaseObject(obj);
    DropHolder(obj);
  }
}

// True for an empty array. References are not followed, so a reference to a number makes it false,
// and so does a null item.
bool TPDFArray::AllNumeric() const {
  for (TPDFObject* o : Items_)
    if (!dynamic_cast<TPDFNumeric*>(o)) return false;
  return true;
}

// Compares the written form of each item, so a name has to be given with its slash, as in
// /DeviceRGB. Items that cannot be written are skipped.
bool TPDFArray::ContainsText(std::string_view text) const {
  std::string t;
  for (TPDFObject* o : Items_) {
    if (!o) continue;
    try {
      o->WriteToString(t);
    } catch (const EPDFWriteError&) {
      continue;
    }
    if (t == text) return true;
  }
  return false;
}

// Equal means the same written text, not the same object: two separate numbers that both write as
// 1 match. Returns the first such position, or -1 also when the object itself cannot be written.
int32_t TPDFArray::IndexOfEqual(const TPDFObject* obj) const {
  if (!obj) return -1;
  std::string want;
  try {
    obj->WriteToString(want);
  } catch (const EPDFWriteError&) {
    return -1;
  }
  std::string t;
  for (size_t i = 0; i < Items_.size(); ++i) {
    if (!Items_[i]) continue;
    try {
      Items_[i]->WriteToString(t);
    } catch (const EPDFWriteError&) {
      continue;
    }
    if (t == want) return static_cast<int32_t>(i);
  }
  return -1;
}

void TPDFArray::AppendText(std::string& out, int32_t depth) const {
  CheckWritable(Walking_, depth);
  WalkGuard guard(Walking_);
  size_t lineStart = out.size();
  out.append("[ ");
  for (TPDFObject* o : Items_) {
    if (o) o->AppendText(out, depth + 1);
    if (out.back() != '\n') out.push_back(' ');
    // The break comes after the item that takes the line past 80 characters, so it always falls
    // between two items.
    if (out.size() - lineStart > 80) {
      out.push_back('\n');
      lineStart = out.size();
    }
  }
  out.push_back(']');
}

void TPDFArray::Release() {
  // Items are held by the array while it is taken apart: only the array
  // itself can be freed.
  Owner->ReleaseObject(this);
}

bool TPDFArray::HoldsObject(const TPDFObject* obj) const {
  if (!obj) return false;
  return std::find(Items_.begin(), Items_.end(), obj) != Items_.end();
}

void TPDFArray::RenumberRefsAt(int32_t delta, int32_t depth) {
  if (Walking_ || depth >= kMaxNestingDepth) return;
  WalkGuard guard(Walking_);
  for (TPDFObject* o : Items_)
    if (o) o->RenumberRefsAt(delta, depth + 1);
}

// Gives up the holds before the array is destroyed; the items themselves stay in the structure's
// list.
void TPDFArray::OnFreed() {
  for (TPDFObject* o : Items_) DropHolder(o);
  Items_.clear();
}

// ---------------------------------------------------------------------------
// TPDFStream

TPDFStream::TPDFStream(TPDFStructure* owner) : TPDFObject(owner) {
  // Each constructor gives the stream a dictionary, and SetDictionary keeps it so; the other
  // methods use the pointer without a test.
  Dictionary_ = owner->NewDictionary();
  // Counted apart from Holders_, since the stream is not a container slot. CanRelease refuses a
  // dictionary while either count is above zero.
  ++Dictionary_->StreamUses_;
}

namespace {

// A stream's dictionary must belong to the stream's structure: a missing
// one is replaced by a new empty dictionary, a foreign one by a copy.
TPDFDictionary* OwnDictionary(TPDFStructure* owner, TPDFDictionary* dictionary) {
  if (dictionary && dictionary->Owner == owner) return dictionary;
  TPDFDictionary* own = owner->NewDictionary();
  // If the foreign dictionary cannot be copied, AssignFrom changes nothing and the stream gets an
  // empty one.
  if (dictionary) own->AssignFrom(dictionary);
  return own;
}

}  // namespace

// Takes the data as it is stored: neither Length nor Filter is set here, in contrast to SetData.
TPDFStream::TPDFStream(TPDFStructure* owner, TPDFDictionary* dictionary, std::string data)
    : TPDFObject(owner), Data(std::move(data)) {
  Dictionary_ = OwnDictionary(owner, dictionary);
  ++Dictionary_->StreamUses_;
}

void TPDFStream::SetDictionary(TPDFDictionary* dictionary) {
  if (dictionary == Dictionary_) return;
  // A foreign dictionary is copied, so the stream may end up with another object than the one
  // passed in.
  TPDFDictionary* fresh = OwnDictionary(Owner, dictionary);
  ++fresh->StreamUses_;
  TPDFDictionary* old = Dictionary_;
  Dictionary_ = fresh;
  --old->StreamUses_;
  // Offered only after the stream's use is gone, so the old dictionary is freed here unless
  // something else holds or uses it.
  Owner->ReleaseObject(old);
}

void TPDFStream::SetUndecrypted(std::string stored) {
  // Has to come first because SetRawData resets Undecrypted_. It leaves Data empty and Length at
  // 0.
  SetRawData(std::string());
  Undecrypted_ = std::make_unique<std::string>(std::move(stored));
}

// Stores the bytes unchanged and brings Length into line with their size. Any undecrypted copy is
// dropped because it belongs to the earlier data.
void TPDFStream::SetRawData(std::string data) {
  Undecrypted_.reset();
  Data = std::move(data);
  double len = static_cast<double>(Data.size());
  // Length is read unresolved: a direct number is changed in place, while a reference or a missing
  // entry is replaced by a new number.
  if (auto* n = dynamic_cast<TPDFNumeric*>(Dictionary_->GetValue("Length", false)))
    n->SetValue(len);
  else
    Dictionary_->SetValue("Length", Owner->NewNumeric(len));
}

// Length receives the size after compression. Filter is always removed first, so plain data
// carries none and compressed data names only FlateDecode, whatever was there before.
void TPDFStream::SetData(std::string_view data, bool compress) {
  if (compress) {
    SetRawData(FlateCompressText(data));
    Dictionary_->DeleteKey("Filter");
    Dictionary_->SetValue("Filter", Owner->NewName("FlateDecode"));
  } else {
    SetRawData(std::string(data));
    Dictionary_->DeleteKey("Filter");
  }
}

// The dictionary's text ends with a newline, which puts the stream keyword on its own line. The
// flag stays set meanwhile, so a dictionary that leads back to this stream makes the writing
// throw.
void TPDFStream::AppendText(std::string& out, int32_t depth) const {
  CheckWritable(Walking_, depth);
  WalkGuard guard(Walking_);
  Dictionary_->AppendText(out, depth);
  out.append("stream\n");
  out.append(Data);
  out.append("\nendstream");
}

void TPDFStream::Release() {
  // Copied to locals because this object no longer exists once the owner has released it.
  TPDFStructure* owner = Owner;
  TPDFDictionary* dict = Dictionary_;
  // A stream that something still holds keeps its dictionary.
  if (!owner->CanRelease(this)) return;
  owner->ReleaseObject(this);  // frees this stream and drops its use of dict
  // Can free the dictionary only now, as OnFreed has just lowered its StreamUses_.
  dict->Release();
}

// Looks at the entries of the dictionary only; asking for the dictionary object itself does not
// match through this link.
bool TPDFStream::HoldsObject(const TPDFObject* obj) const {
  return Dictionary_->HoldsObject(obj);
}

void TPDFStream::RenumberRefsAt(int32_t delta, int32_t depth) {
  if (Walking_ || depth >= kMaxNestingDepth) return;
  WalkGuard guard(Walking_);
  Dictionary_->RenumberRefsAt(delta, depth + 1);
}

void TPDFStream::OnFreed() { --Dictionary_->StreamUses_; }

// ---------------------------------------------------------------------------
// TPDFRectangle

TPDFRectangle::TPDFRectangle(TPDFArray* array) {
  // Anything but exactly four numbers leaves the rectangle without sides, and the accessors then
  // answer 0.
  if (!array || array->Count() != 4) return;
  TPDFNumeric* v[4];
  for (int32_t i = 0; i < 4; ++i) {
    v[i] = PDFItemAs<TPDFNumeric>(array, i);
    if (!v[i]) return;
  }
  SourceArray_ = array;
  Left_ = v[0];
  Bottom_ = v[1];
  Right_ = v[2];
  Top_ = v[3];
  // Swaps the pointers and not the numbers, so the array keeps its order: 200 700 100 800 gives
  // Left 100 and Right 200 while the array still starts with 200.
  if (!(Right_->Value() >= Left_->Value())) std::swap(Left_, Right_);
  if (!(Top_->Value() >= Bottom_->Value())) std::swap(Bottom_, Top_);
}

double TPDFRectangle::Left() const { return Left_ ? Left_->Value() : 0; }
double TPDFRectangle::Bottom() const { return Bottom_ ? Bottom_->Value() : 0; }
double TPDFRectangle::Right() const { return Right_ ? Right_->Value() : 0; }
double TPDFRectangle::Top() const { return Top_ ? Top_->Value() : 0; }

// The order is not that of the array: 0 is left, 1 top, 2 width, 3 height, 4 right and 5 bottom.
double TPDFRectangle::Item(int32_t index) const {
  switch (index) {
    case 0: return Left();
    case 1: return Top();
    case 2: return Width();
    case 3: return Height();
    case 4: return Right();
    case 5: return Bottom();
    default: return 0;
  }
}

// ---------------------------------------------------------------------------
// TPDFStructure

TPDFStructure::TPDFStructure() = default;

TPDFStructure::~TPDFStructure() { FreeAll(); }

void TPDFStructure::FreeAll() {
  // Objects only refer to each other; destructors never touch other
  // objects, so freeing in list order is safe.
  ++FreeCount_;
  for (auto& o : Objects_) o.reset();
  // Swapping with an empty vector also gives back the capacity, which clear alone would keep.
  std::vector<std::unique_ptr<TPDFObject>>().swap(Objects_);
  // These lists hold raw pointers to the names that were just freed.
  if (!CommonNames_.empty()) CommonNames_.clear();
}

void TPDFStructure::Clear() {
  Precision = 4;
  FreeAll();
}

int32_t TPDFStructure::ReservedCount() const {
  return static_cast<int32_t>(Objects_.capacity() - Objects_.size());
}

void TPDFStructure::Reserve(int32_t n) {
  if (n > ReservedCount()) Objects_.reserve(Objects_.size() + static_cast<size_t>(n));
}

void TPDFStructure::ReleaseReserve() { Objects_.shrink_to_fit(); }

void TPDFStructure::RegisterOwned(std::unique_ptr<TPDFObject> obj) {
  if (!obj) return;
  if (obj->Owner != this)
    throw std::invalid_argument("object registered with a structure that did not create it");
  // Grow in large steps (at least 1000 slots, and by half the list once it
  // is large) so that loading many objects reallocates rarely.
  if (ReservedCount() < 100)
    Reserve(static_cast<int32_t>(std::max<size_t>(1000, Objects_.size() / 2)));
  // Serials rise with each registration, which keeps the list sorted for the binary search in
  // IndexOf.
  obj->Serial_ = NextSerial_++;
  // Must be set before IndexName is called below, because that ignores unregistered names.
  obj->Registered_ = true;
  TPDFObject* raw = obj.get();
  Objects_.push_back(std::move(obj));
  if (auto* name = PDFExactCast<TPDFName>(raw)) IndexName(name, name->Value());
}

// Reads the object's own fields, so the pointer must be to an object that still exists. Null,
// foreign and unregistered objects give -1.
int64_t TPDFStructure::IndexOf(const TPDFObject* obj) const {
  if (!obj || obj->Owner != this || !obj->Registered_) return -1;
  // The list is in registration order, so serials are ascending.
  auto it = std::lower_bound(
      Objects_.begin(), Objects_.end(), obj->Serial_,
      [](const std::unique_ptr<TPDFObject>& o, uint64_t s) { return o->Serial_ < s; });
  if (it == Objects_.end() || it->get() != obj) return -1;
  return it - Objects_.begin();
}

// An object may go only if it is registered here, is not a shared key name, sits in no container
// and, for a dictionary, serves no stream.
bool TPDFStructure::CanRelease(const TPDFObject* obj) const {
  if (IndexOf(obj) < 0) return false;
  if (auto* name = dynamic_cast<const TPDFName*>(obj); name && name->Shared) return false;
  if (obj->Holders_ > 0) return false;
  if (auto* dict = dynamic_cast<const TPDFDictionary*>(obj); dict && dict->StreamUses_ > 0)
    return false;
  return true;
}

// Does nothing for null or for an object that CanRelease refuses. What a freed container held is
// not released with it.
void TPDFStructure::ReleaseObject(TPDFObject* obj) {
  if (!CanRelease(obj)) return;
  int64_t idx = IndexOf(obj);
  ++FreeCount_;
  // This and the removal from the name lists need the object alive, so both come before the erase
  // that destroys it.
  obj->OnFreed();
  if (auto* name = dynamic_cast<TPDFName*>(obj)) UnindexName(name, name->Value());
  Objects_.erase(Objects_.begin() + idx);  // keeps capacity: one more free slot
}

TPDFObject* TPDFStructure::ObjectAt(int32_t index) const {
  if (index < 0 || index >= ObjectCount()) return nullptr;
  return Objects_[static_cast<size_t>(index)].get();
}

void TPDFStructure::IndexName(TPDFName* name, const std::string& value) {
  if (!name->Registered_ || !IsCommonKeyValue(value)) return;
  auto& list = CommonNames_[value];
  // Lists are kept in serial order rather than order of arrival, since a rename can bring in a
  // name older than those already listed. The front is thus the earliest registered.
  auto pos = std::lower_bound(list.begin(), list.end(), name->Serial_,
                              [](TPDFName* n, uint64_t s) { return n->Serial_ < s; });
  list.insert(pos, name);
}

// The value must be the text the name was listed under, which during a rename is no longer its
// current one.
void TPDFStructure::UnindexName(TPDFName* name, const std::string& value) {
  if (!name->Registered_ || !IsCommonKeyValue(value)) return;
  auto it = CommonNames_.find(value);
  if (it == CommonNames_.end()) return;
  auto& list = it->second;
  list.erase(std::remove(list.begin(), list.end(), name), list.end());
}

// Both ways return the earliest registered name with the text: table entries through their list,
// others by a scan over all objects, whose cost grows with the document.
TPDFName* TPDFStructure::FindName(std::string_view text) const {
  if (IsCommonKeyValue(text)) {
    auto it = CommonNames_.find(std::string(text));
    return it == CommonNames_.end() || it->second.empty() ? nullptr : it->second.front();
  }
  for (const auto& o : Objects_)
    if (auto* n = dynamic_cast<TPDFName*>(o.get()); n && n->Value() == text) return n;
  return nullptr;
}

// Only table keys are reused: setting Type in a hundred dictionaries takes one name object, while
// a key outside the table gets a new name on each call and spares the full scan.
TPDFName* TPDFStructure::KeyName(std::string_view text) {
  TPDFName* name = nullptr;
  if (IsCommonKeyText(text)) name = FindName(text);
  if (!name) name = NewName(text);
  // Keeps the name from being released singly from now on; it goes when the structure frees
  // everything.
  name->Shared = true;
  return name;
}

TPDFNull* TPDFStructure::NewNull() { return RegisterObject(std::make_unique<TPDFNull>(this)); }

TPDFBoolean* TPDFStructure::NewBoolean(bool value) {
  return RegisterObject(std::make_unique<TPDFBoolean>(this, value));
}

TPDFNumeric* TPDFStructure::NewNumeric(double value) {
  return RegisterObject(std::make_unique<TPDFNumeric>(this, value));
}

TPDFName* TPDFStructure::NewName(std::string_view text) {
  return RegisterObject(std::make_unique<TPDFName>(this, text));
}

TPDFString* TPDFStructure::NewString(std::string_view bytes, uint8_t mode) {
  return RegisterObject(std::make_unique<TPDFString>(this, bytes, mode));
}

TPDFString* TPDFStructure::NewTextString(std::u16string_view text) {
  auto s = std::make_unique<TPDFString>(this);
  s->SetUnicode(text);
  return RegisterObject(std::move(s));
}

TPDFDictionary* TPDFStructure::NewDictionary() {
  return RegisterObject(std::make_unique<TPDFDictionary>(this));
}

TPDFArray* TPDFStructure::NewArray() { return RegisterObject(std::make_unique<TPDFArray>(this)); }

TPDFArray* TPDFStructure::NewArrayOf(std::initializer_list<TPDFObject*> items) {
  return NewArrayOf(std::vector<TPDFObject*>(items));
}

TPDFArray* TPDFStructure::NewArrayOf(const std::vector<TPDFObject*>& items) {
  auto a = std::make_unique<TPDFArray>(this);
  a->Reserve(static_cast<int32_t>(items.size()));
  // The array stores the given pointers, not copies, and becomes one more holder of each item.
  for (TPDFObject* o : items) a->Add(o);
  return RegisterObject(std::move(a));
}

TPDFArray* TPDFStructure::NewIntegerArray(std::initializer_list<int32_t> values) {
  return NewIntegerArray(std::vector<int32_t>(values));
}

TPDFArray* TPDFStructure::NewIntegerArray(const std::vector<int32_t>& values) {
  std::vector<TPDFObject*> items;
  items.reserve(values.size());
  for (int32_t v : values) items.push_back(NewNumeric(v));
  return NewArrayOf(items);
}

TPDFArray* TPDFStructure::NewRealArray(std::initializer_list<double> values) {
  return NewRealArray(std::vector<double>(values));
}

TPDFArray* TPDFStructure::NewRealArray(const std::vector<double>& values) {
  std::vector<TPDFObject*> items;
  items.reserve(values.size());
  for (double v : values) items.push_back(NewNumeric(v));
  return NewArrayOf(items);
}

TPDFIndRef* TPDFStructure::NewIndRef(int32_t objectNumber, int32_t generation) {
  return RegisterObject(std::make_unique<TPDFIndRef>(this, objectNumber, generation));
}

TPDFStream* TPDFStructure::NewStream(std::string_view data, bool compress) {
  TPDFStream* s = RegisterObject(std::make_unique<TPDFStream>(this));
  // Registered first, then filled, so Length and Filter are set by SetData to match the stored
  // bytes.
  s->SetData(data, compress);
  return s;
}

// Stores the data as given and sets neither Length nor Filter. The dictionary is used directly if
// it belongs here, else copied, and null gives an empty one.
TPDFStream* TPDFStructure::NewStreamFromData(std::string data, TPDFDictionary* dictionary) {
  return RegisterObject(std::make_unique<TPDFStream>(this, dictionary, std::move(data)));
}

std::string TPDFStructure::DecodeHexString(std::string_view text) const {
  return HexStringToBytes(text);
}


// Turns the test round: a reference for which dangling is true is not kept, and a new null object
// takes its slot.
void PDFNullReferences(TPDFObject* root, const std::function<bool(const TPDFIndRef&)>& dangling) {
  PDFVisitReferences(root, [&dangling](TPDFIndRef& ref) { return !dangling(ref); });
}

// Walks direct containment with its own stack instead of recursion and never follows a reference
// to its target. The callback gets each reference by non-const access, so it may also change it.
void PDFVisitReferences(TPDFObject* root, const std::function<bool(TPDFIndRef&)>& keep) {
  if (!root) return;
  // A reference that is the whole object has no holder to take a null: it
  // is handed over, and stays whatever keep says.
  if (auto* ref = PDFExactCast<TPDFIndRef>(root)) {
    keep(*ref);
    return;
  }
  TPDFStructure& owner = *root->Owner;
  // A value is a reference to test, a container to walk, or neither.
  auto container = [](TPDFObject* value) {
    return PDFExactCast<TPDFDictionary>(value) || PDFExactCast<TPDFArray>(value) || PDFExactCast<TPDFStream>(value);
  };
  std::vector<TPDFObject*> stack{root};
  while (!stack.empty()) {
    TPDFObject* obj = stack.back();
    stack.pop_back();
    // A stream is walked through its dictionary, so the branch below serves both.
    if (auto* st = PDFExactCast<TPDFStream>(obj)) obj = st->Dictionary();
    if (auto* dict = PDFExactCast<TPDFDictionary>(obj)) {
      for (int32_t i = 0; i < dict->Count(); ++i) {
        // A copy, so the key stays at hand while the slot is overwritten. Replacing a pair does
        // not change the count, so the loop index remains valid.
        const TPDFDictEntry e = dict->EntryAt(i);
        if (auto* ref = PDFExactCast<TPDFIndRef>(e.Value)) {
          if (!keep(*ref)) dict->ReplacePairAt(i, e.Key, owner.NewNull());
        } else if (container(e.Value)) {
          stack.push_back(e.Value);
        }
      }
    } else if (auto* array = PDFExactCast<TPDFArray>(obj)) {
      for (int32_t i = 0; i < array->Count(); ++i) {
        TPDFObject* item = array->ItemAt(i);
        if (auto* ref = PDFExactCast<TPDFIndRef>(item)) {
          if (!keep(*ref)) array->ReplaceAt(i, owner.NewNull());
        } else if (container(item)) {
          stack.push_back(item);
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Reading values

TPDFObject* PDFResolve(TPDFObject* value, const TPDFLookupEvent& lookup) {
  // The limit ends loops of references. A chain of kMaxReferenceChain references still reaches its
  // object; one more gives null.
  for (int32_t step = 0; step <= kMaxReferenceChain; ++step) {
    auto* ref = PDFExactCast<TPDFIndRef>(value);
    if (!ref) return value;
    // A lookup given by the caller takes the place of the structure's own handler for each step of
    // the chain.
    value = lookup ? lookup(ref) : ref->Resolve();
  }
  return nullptr;
}

TPDFObject* PDFValue(const TPDFDictionary* dict, std::string_view key, const TPDFLookupEvent& lookup) {
  // Fetched unresolved because GetValue would follow a reference without the caller's lookup.
  return dict ? PDFResolve(dict->GetValue(key, false), lookup) : nullptr;
}

TPDFObject* PDFItem(const TPDFArray* array, int32_t index, const TPDFLookupEvent& lookup) {
  return array ? PDFResolve(array->ItemAt(index), lookup) : nullptr;
}

// Leaves out untouched on failure, so a caller's default survives. Infinite and NaN values are
// refused like anything that is not a number.
bool PDFNumberOf(TPDFObject* value, double& out, const TPDFLookupEvent& lookup) {
  auto* n = PDFExactCast<TPDFNumeric>(PDFResolve(value, lookup));
  if (!n || !std::isfinite(n->Value())) return false;
  out = n->Value();
  return true;
}

// All or nothing: for the array 1 /A 3 the result is false and out is empty, without the leading
// 1. An empty array succeeds with no numbers.
bool PDFNumbersOf(TPDFObject* value, std::vector<double>& out, const TPDFLookupEvent& lookup) {
  out.clear();
  auto* array = PDFExactCast<TPDFArray>(PDFResolve(value, lookup));
  if (!array) return false;
  out.reserve(static_cast<size_t>(array->Count()));
  for (TPDFObject* item : array->Items()) {
    double v = 0;
    if (!PDFNumberOf(item, v, lookup)) {
      out.clear();
      return false;
    }
    out.push_back(v);
  }
  return true;
}

}  // namespace engine
