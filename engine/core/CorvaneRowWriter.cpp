#include "engine/core/CorvaneRowWriter.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <limits>
#include <map>
#include <stdexcept>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "PDFLimits.h"
#include "engine/core/CorvaneFormResources.h"
#include "engine/core/CorvaneOptionalContent.h"
#include "engine/core/CorvanePageLabels.h"
#include "engine/core/CorvaneSecurity.h"
#include "engine/core/CorvaneSmartReader.h"
#include "engine/core/CorvaneSmartWriter.h"
#include "engine/core/CorvaneUtils.h"
#include "platform/PlatStreams.h"

namespace engine {

namespace {

TPDFDictionary* AsDict(TPDFObject* obj) { return dynamic_cast<TPDFDictionary*>(obj); }
TPDFArray* AsArray(TPDFObject* obj) { return dynamic_cast<TPDFArray*>(obj); }
TPDFIndRef* AsRef(TPDFObject* obj) { return dynamic_cast<TPDFIndRef*>(obj); }

// An object of the output is named by a key:
// - a group key: object n of a file shared by the documents split from it;
// - a document key: object n of one document only;
// - a special key: an object this writer makes (catalog, page tree, outline root);
// - a variant key: object n of a file as some of its documents hold it when
//   it differs from the group's (a page rotated or edited may number new
//   objects as the file numbers others); documents that hold the same
//   variant share it.
using TKey = int64_t;
constexpr int64_t kDocTag = int64_t{1} << 60;
constexpr int64_t kSpecialTag = int64_t{2} << 60;
constexpr int64_t kVariantTag = int64_t{4} << 60;
// An object whose key is being worked out (a reference cycle).
constexpr TKey kPendingKey = -1;
TKey GroupKey(int g, int32_t n) { return (int64_t{g} << 32) | static_cast<uint32_t>(n); }
TKey DocKey(int d, int32_t n) { return kDocTag | (int64_t{d} << 32) | static_cast<uint32_t>(n); }
enum : int { kCatalog = 0, kPageTree = 1, kOutlineRoot = 2 };
TKey SpecialKey(int i) { return kSpecialTag | i; }
// Objects made whole here (their text holds only foreign references) are
// special keys from kMadeBase on.
constexpr int kMadeBase = 16;
bool IsSpecial(TKey k) { return (k & kSpecialTag) != 0; }
bool IsDocKey(TKey k) { return (k & kDocTag) != 0; }
TKey VariantKey(size_t i) { return kVariantTag | static_cast<int64_t>(i); }
bool IsVariant(TKey k) { return (k & kVariantTag) != 0; }
int KeyOwner(TKey k) { return static_cast<int>((k >> 32) & 0xFFFFFF); }
int32_t KeyNumber(TKey k) { return static_cast<int32_t>(k & 0xFFFFFFFF); }

size_t TextHash(std::string_view text) { return std::hash<std::string_view>{}(text) ^ (text.size() * 0x9E3779B9u); }

std::unique_ptr<TPDFStructure> NewScratch() {
  auto s = std::make_unique<TPDFStructure>();
  s->Precision = kSmartNumberDecimals;
  return s;
}

// A hash map from object numbers (or output keys) to small values, by open
// addressing: the row writer keeps a few for each document of a row, and
// a row of a thousand pages reaches half a million objects, where a map of
// nodes would spend several times the memory of the numbers themselves.
template <class K, class V>
class TNumberMap {
 public:
  V* Find(K k) {
    if (IsSpecial(k)) {
      auto it = special_.find(k);
      return it == special_.end() ? nullptr : &it->second;
    }
    if (keys_.empty()) return nullptr;
    for (size_t i = Slot(k);; i = (i + 1) & (keys_.size() - 1)) {
      if (keys_[i] == k) return &values_[i];
      if (keys_[i] == kEmpty) return nullptr;
    }
  }
  bool Contains(K k) { return Find(k) != nullptr; }
  // The value of k, inserted as v when absent; true when inserted.
  std::pair<V*, bool> TryEmplace(K k, V v) {
    if (IsSpecial(k)) {
      auto [it, added] = special_.try_emplace(k, v);
      return {&it->second, added};
    }
    if (V* known = Find(k)) return {known, false};
    if ((filled_ + 1) * 10 > keys_.size() * 7) Grow();
    size_t i = Slot(k);
    while (keys_[i] != kEmpty && keys_[i] != kGone) i = (i + 1) & (keys_.size() - 1);
    if (keys_[i] == kEmpty) ++filled_;
    keys_[i] = k;
    values_[i] = v;
    return {&values_[i], true};
  }
  V& operator[](K k) { return *TryEmplace(k, V{}).first; }
  void Erase(K k) {
    if (IsSpecial(k)) {
      special_.erase(k);
      return;
    }
    if (keys_.empty()) return;
    for (size_t i = Slot(k);; i = (i + 1) & (keys_.size() - 1)) {
      if (keys_[i] == kEmpty) return;
      if (keys_[i] == k) {
        keys_[i] = kGone;
        return;
      }
    }
  }

 private:
  // Two keys mark free slots; were they ever keys, they are kept apart.
  static constexpr K kEmpty = std::numeric_limits<K>::min(), kGone = kEmpty + 1;
  static bool IsSpecial(K k) { return k == kEmpty || k == kGone; }
  size_t Slot(K k) const {
    const uint64_t mixed = static_cast<uint64_t>(k) * 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(mixed >> 32) & (keys_.size() - 1);
  }
  // Twice the room (the slots of erased keys freed on the way).
  void Grow() {
    std::vector<K> keys(std::max<size_t>(16, keys_.size() * 2), kEmpty);
    std::vector<V> values(keys.size());
    keys.swap(keys_);
    values.swap(values_);
    filled_ = 0;
    for (size_t i = 0; i < keys.size(); ++i)
      if (keys[i] != kEmpty && keys[i] != kGone) {
        size_t j = Slot(keys[i]);
        while (keys_[j] != kEmpty) j = (j + 1) & (keys_.size() - 1);
        keys_[j] = keys[i];
        values_[j] = values[i];
        ++filled_;
      }
  }
  std::vector<K> keys_;
  std::vector<V> values_;
  size_t filled_ = 0;  // slots in use or of an erased key
  std::map<K, V> special_;
};
// A set of object numbers, as TNumberMap.
class TNumberSet {
 public:
  bool Contains(int32_t k) { return map_.Contains(k); }
  void Insert(int32_t k) { map_.TryEmplace(k, 1); }
  void Erase(int32_t k) { map_.Erase(k); }

 private:
  TNumberMap<int32_t, uint8_t> map_;
};

struct TDoc {
  std::unique_ptr<TSmartPDFReader> Reader;
  std::unique_ptr<TSmartPDFDocument> View;
  int Group = -1;
  // The file's whole navigation, given beside its pages: it holds no page
  // of the row.
  bool Navigation = false;
  // Its objects keep the file's numbering and agree with the other
  // documents of its group.
  bool Unified = false;
  std::vector<int32_t> Pages;  // its own pages, in tree order
  std::unordered_set<int32_t> Own;
  TNumberMap<int32_t, char> Kinds;  // 'a' no object, 'p' page, 'o' other
  std::unique_ptr<TPDFStructure> Scratch = NewScratch();
  std::string FirstID;
  // Annotations (and their popups) of a page placed a second time: the
  // page gets copies of its own, written under document keys.
  std::unordered_set<int32_t> Private;
  // The objects known to be written under the group key, by number (most
  // of them; a set, as a page split from a long file reaches few of the
  // file's numbers), the output key of the others asked for
  // (kPendingKey while worked out), and the objects being worked out that a
  // reference cycle took for the group's own.
  TNumberSet Agreed;
  TNumberMap<int32_t, TKey> Keys;
  TNumberSet Assumed;
  // The threads, beads and fields with kids its catalog leads to (a page's
  // document holds them cut to its page), and of those the fields.
  std::vector<int32_t> Cut;
  std::vector<int32_t> FieldNodes;
};

struct TGroup {
  std::string ID;
  int32_t Root = 0;
  int32_t PageTree = 0;
  uint64_t Source = 0;  // the opened file its documents came from (0 not known)
  // The document of the file's whole navigation its pages came with.
  const plat::TStream* NavigationStream = nullptr;
  // Where the opened file is not known: the hashes of what its first
  // document's catalog and Info reach (pages left out), which a document
  // must hold alike to join it.
  std::vector<std::pair<int32_t, size_t>> Navigation;
  int First = 0;  // the document whose navigation the output keeps
  // Hashes of the objects its pages reach, by number, from the documents
  // that agree with the file: a document that disagrees is written apart.
  std::unordered_map<int32_t, size_t> Hashes;
  // The document whose object n is written under the group key: the first
  // that reached it. Another document shares it while its object n is the
  // same text leading to the same objects.
  TNumberMap<int32_t, int> Versions;
  // The group's version of an object as the other documents compare with
  // it: its text's hash and the keys it refers to.
  struct TSeen {
    size_t Hash = 0;
    std::vector<TKey> Refs;
  };
  std::unordered_map<int32_t, TSeen> Seen;
  std::unordered_map<int32_t, int> Slots;  // page number -> document placed there first
  bool DestsLoaded = false;
  TSmartNameTables Dests;  // read from its first document
  // Threads, beads and fields with kids: a page's document holds them cut
  // to its own page (a bead linked to itself alone, a field listing only
  // the kids that lead to its widgets), so the documents never agree on
  // their texts. Each is written once, as the group's version, and the
  // writer joins them: the beads of the pages that stay linked again in
  // their thread, a field's kids from every document.
  std::unordered_set<int32_t> Cut;
};

// A widget of a page placed a second time: its copy is another widget of
// the same field, or (when it is a field itself) a field of its own.
struct TWidgetCopy {
  int Doc = -1;
  int32_t Number = 0;
  int32_t Parent = 0;  // its field, or a field above it; 0 at the top
  TPDFString* Title = nullptr;
};

// A change made to an object's text as it is written.
struct TEdit {
  TPDFString* Title = nullptr;     // the field's new T
  std::string K;                   // a structure element's new K (text of its document's numbering)
  std::vector<std::pair<std::string, int32_t>> Refs;  // keys set to foreign references
  std::vector<int32_t> AddKids;    // foreign references appended to Kids
  std::unordered_set<int32_t> DropKids;  // kids (of the object's numbering) taken out of Kids
};

using TFate = TSmartDestFate;

// A field name with a number after it, in the name's own encoding.
std::string NumberedTitle(const std::string& title, int n) {
  const std::string suffix = "_" + std::to_string(n);
  if (title.size() >= 2 && static_cast<uint8_t>(title[0]) == 0xFE && static_cast<uint8_t>(title[1]) == 0xFF) {
    std::string out = title;
    for (char c : suffix) {
      out += '\0';
      out += c;
    }
    return out;
  }
  return title + suffix;
}

// A reference in a made object to an object of another document (or a
// made one), written as a negative number -(index + 1) until mapped.
struct TForeign {
  int Doc = -1;
  int32_t Number = 0;
  bool Private = false;  // a document key even in a shared group
  TKey Special = 0;
};

class TRowWriter {
 public:
  std::vector<TDoc> Docs;
  std::vector<TGroup> Groups;
  std::vector<TForeign> Foreign;
  TNumberMap<TKey, int32_t> Out;
  std::vector<TKey> Order;
  // Variant objects: the document and number each is written from, and
  // each one's identity (group, number, text hash, keys it refers to).
  std::vector<std::pair<int, int32_t>> Variants;
  std::map<std::tuple<int, int32_t, size_t, std::vector<TKey>>, size_t> VariantIndex;
  // The objects whose keys were decided, in order (document, number), and
  // how often a cycle's guess was taken back: past a few, cycles are not
  // guessed any more (a hostile file could make every guess fail).
  std::vector<std::pair<int, int32_t>> Decided;
  int32_t TakenBack = 0;
  static constexpr int32_t kMaxTakenBack = 64;
  TPDFDictionary* Catalog = nullptr;  // the output's, in document 0's local structure
  std::string OutlineRootText;
  // The document whose catalog, Info and identifier the output takes: the
  // first of the row's own file (a page not copied in from another
  // document), else the row's first page's.
  int Base = 0;
  // Objects made whole here (name trees, the joined structure's parent
  // tree), written under kMadeBase keys.
  std::vector<std::string> Made;
  // The name each group's named destinations that lead to pages of the
  // output are written under (by string in the name tree, by name in the
  // catalog's Dests): their own unless another file took it first.
  // Only the names that changed are listed; NamesJoined tells that the
  // output keeps the names at all.
  std::vector<std::unordered_map<std::string, std::string>> TreeNames, DictNames;
  bool NamesJoined = false;
  // Foreign references by (document, number), so that an object many
  // values name (a page named by every destination on it) takes one entry.
  TNumberMap<int64_t, int32_t> ForeignIndex;
  // How the structure of a tagged group other than the base's joins the
  // output: its parent-tree keys raised by Offset and its top elements put
  // under the base's structure root; Offset -1: its pages and annotations
  // lose their StructParents (the base has no tree to join).
  struct TStructJoin {
    int64_t Offset = -1;
    int32_t Root = 0;  // its own structure root, of its first document's numbering
  };
  std::unordered_map<int, TStructJoin> StructJoins;
  // Each group's structure elements whose content lies only on pages that
  // are gone: out of the tree with what is below them, unless something
  // there stays.
  std::unordered_map<int, std::unordered_set<int32_t>> StructGone;
  int32_t IDTreeRef = 0;  // the base's ID tree without them, a made object
  // The base's structure root (of the base's numbering) and what it takes.
  // The root keeps one top element: the other files' top elements go under
  // the base's own (StructHost), or, when the base has several or none, the
  // base's and theirs go under a new Document element (StructDocument, a
  // made object; BaseTopElements are the base's that move under it).
  // StructParent names the element they now hang under.
  int32_t BaseStructRoot = 0;
  std::vector<std::pair<int, TPDFObject*>> StructKids;  // (document, its K item) appended
  int32_t StructHost = 0;
  int32_t StructDocument = 0;
  int32_t StructParent = 0;
  std::unordered_set<int32_t> BaseTopElements;
  int32_t ParentTreeRef = 0;                            // the joined parent tree, a made object
  int64_t ParentTreeNext = 0;
  std::vector<std::pair<std::string, std::string>> RoleMapAdds;
  std::unordered_map<TKey, TEdit> Edits;
  // The output's article threads (foreign references), the base's first.
  std::vector<int32_t> KeptThreads;
  std::vector<TWidgetCopy> WidgetCopies;
  TPDFStructure Titles;  // the new field names
  // The joined forms' default resources, and what each joined group's
  // fields need renamed or given as they are written.
  std::unique_ptr<TFormResourceMerge> FormResources;
  std::unordered_map<int, TFormRenames> FormRenames;

  // Each document's reader keeps a few blocks of its input as it reads. A
  // long row holds every page's document at once but reads a few at a time
  // (a page, its group's navigation), so only the documents read last keep
  // their blocks; the others read theirs again when they are next read.
  static constexpr size_t kReadingDocuments = 8;
  std::vector<size_t> Reading;  // documents whose readers keep blocks, the latest last

  void Touch(const TDoc& d) {
    const size_t k = static_cast<size_t>(&d - Docs.data());
    if (!Reading.empty() && Reading.back() == k) return;
    Reading.erase(std::remove(Reading.begin(), Reading.end(), k), Reading.end());
    Reading.push_back(k);
    if (Reading.size() <= kReadingDocuments) return;
    const size_t oldest = Reading.front();
    Reading.erase(Reading.begin());
    if (oldest < Docs.size() && Docs[oldest].Reader) Docs[oldest].Reader->ReleaseBlocks();
  }

  bool Text(TDoc& d, int32_t n, std::string& text) {
    if (n <= 0) return false;
    Touch(d);
    if (!d.View->IsRecorded(n) && d.Reader->RawObjectText(n, text)) return true;
    if (d.Scratch->ObjectCount() > 100) d.Scratch = NewScratch();
    TPDFObject* obj = d.View->GetObject(n, d.Scratch.get());
    if (!obj) return false;
    try {
      text = SmartObjectText(obj);
    } catch (const EPDFWriteError&) {
      return false;
    }
    return true;
  }

  char Kind(TDoc& d, int32_t n) {
    if (const char* known = d.Kinds.Find(n)) return *known;
    std::string text;
    const char kind = !Text(d, n, text) ? 'a' : SmartTypeOfText(text) == "Page" ? 'p' : 'o';
    d.Kinds.TryEmplace(n, kind);
    return kind;
  }

  int32_t Number(TKey key) {
    auto [number, added] = Out.TryEmplace(key, 0);
    if (added) {
      Order.push_back(key);
      *number = static_cast<int32_t>(Order.size());
    }
    return *number;
  }

  int32_t AddForeign(TForeign f) {
    const bool plain = f.Doc >= 0 && !f.Private && !f.Special;
    const int64_t id = (int64_t{f.Doc} << 32) | static_cast<uint32_t>(f.Number);
    if (plain)
      if (const int32_t* known = ForeignIndex.Find(id)) return *known;
    Foreign.push_back(f);
    const int32_t ref = -static_cast<int32_t>(Foreign.size());
    if (plain) ForeignIndex.TryEmplace(id, ref);
    return ref;
  }

  // The output number of document k's object n (numbers below 0 name
  // foreign entries); 0 when the output has no such object. privateCopy:
  // the object refers from a page placed a second time or one of its
  // annotations, whose annotations are the page's own copies.
  int64_t Map(int k, int64_t n, bool privateCopy = false) {
    if (privateCopy && n > 0 && Docs[k].Private.count(static_cast<int32_t>(n)))
      return Number(DocKey(k, static_cast<int32_t>(n)));
    if (n < 0) {
      const size_t index = static_cast<size_t>(-n - 1);
      if (index >= Foreign.size()) return 0;
      const TForeign f = Foreign[index];
      if (f.Doc < 0) return Number(f.Special);
      if (f.Private) return Number(DocKey(f.Doc, f.Number));
      return Map(f.Doc, f.Number);
    }
    if (n == 0 || n > kMaxSmartObjectNumber) return 0;
    const auto number = static_cast<int32_t>(n);
    TDoc& d = Docs[k];
    if (d.View->PagesRef && number == d.View->PagesRef->ObjectNumber) return Number(SpecialKey(kPageTree));
    if (d.View->RootRef && number == d.View->RootRef->ObjectNumber) return Number(SpecialKey(kCatalog));
    const char kind = Kind(d, number);
    if (kind == 'a') return 0;
    if (kind == 'p') {
      const TKey key = PageKey(k, number);
      return key ? Number(key) : 0;
    }
    return Number(ObjectKey(k, number, 0));
  }

  // The key of page n of document k; 0 when the output has no such page.
  TKey PageKey(int k, int32_t n) {
    TDoc& d = Docs[k];
    TGroup& g = Groups[d.Group];
    const bool own = d.Own.count(n) != 0;
    auto slot = g.Slots.find(n);
    // A document written apart (a page the editor rewrote, whose new objects
    // took numbers other pages' objects have in the file) still names the
    // file's pages by their numbers: the editor renumbers no page, and a
    // number that is a page in it and a page of the file in the row is
    // that page. Which document of the file was read first plays no part.
    // A page placed a second time is a page object of its own.
    if (own && (slot == g.Slots.end() || slot->second != k)) return DocKey(k, n);
    // A page of the file that is not in the row any more.
    if (slot == g.Slots.end()) return 0;
    return GroupKey(d.Group, n);
  }

  // The key of what reference r of document k names (without numbering it
  // in the output).
  TKey RefKey(int k, int64_t r, int depth) {
    if (r <= 0 || r > kMaxSmartObjectNumber) return 0;
    const auto n = static_cast<int32_t>(r);
    TDoc& d = Docs[k];
    if (d.View->PagesRef && n == d.View->PagesRef->ObjectNumber) return SpecialKey(kPageTree);
    if (d.View->RootRef && n == d.View->RootRef->ObjectNumber) return SpecialKey(kCatalog);
    switch (Kind(d, n)) {
      case 'a':
        return 0;
      case 'p':
        // The documents that agree with their file name its pages alike; one
        // written apart names them as they stand in the row.
        return d.Unified ? GroupKey(d.Group, n) : PageKey(k, n);
      default:
        return ObjectKey(k, n, depth);
    }
  }

  // The keys of the references in text, of document k's numbering.
  std::vector<TKey> RefKeys(int k, const std::string& text, int depth) {
    std::vector<TKey> keys;
    std::string unused;
    SmartMapReferences(
        text,
        [&](int64_t r) {
          keys.push_back(RefKey(k, r, depth));
          return r;
        },
        unused);
    return keys;
  }

  // The key of object n (not a page) of document k. Objects of one file are
  // written once whatever document holds them: under the group key while
  // the text and what it refers to are those of the group's version, else
  // under a variant key shared by the documents that hold the same variant.
  TKey ObjectKey(int k, int32_t n, int depth) {
    TDoc& d = Docs[k];
    TGroup& g = Groups[d.Group];
    const TKey group = GroupKey(d.Group, n);
    if (d.Agreed.Contains(n)) return group;
    if (g.Cut.count(n)) {
      g.Versions.TryEmplace(n, k);
      return group;
    }
    if (const TKey* known = d.Keys.Find(n)) {
      if (*known != kPendingKey) return *known;
      // A reference cycle: taken for the group's until shown otherwise.
      if (TakenBack >= kMaxTakenBack) return DocKey(k, n);
      d.Assumed.Insert(n);
      return group;
    }
    const int version = *g.Versions.TryEmplace(n, k).first;
    if (version == k) return group;
    std::string text;
    if (depth > kMaxNestingDepth || !Text(d, n, text)) return d.Keys[n] = DocKey(k, n);
    const size_t mark = Decided.size();
    d.Keys[n] = kPendingKey;
    const std::vector<TKey> refs = RefKeys(k, text, depth + 1);
    const size_t hash = TextHash(text);
    TKey key = DocKey(k, n);
    // The group's version is read once, not again for every document.
    auto seen = g.Seen.find(n);
    if (seen == g.Seen.end()) {
      std::string theirs;
      TGroup::TSeen s;
      if (Text(Docs[version], n, theirs)) {
        s.Hash = TextHash(theirs);
        s.Refs = RefKeys(version, theirs, depth + 1);
      }
      seen = Groups[d.Group].Seen.emplace(n, std::move(s)).first;
    }
    if (seen->second.Hash == hash && seen->second.Refs == refs) {
      key = group;
    } else {
      auto [it, added] = VariantIndex.try_emplace({d.Group, n, hash, refs}, Variants.size());
      if (added) Variants.emplace_back(k, n);
      key = VariantKey(it->second);
    }
    if (key != group && d.Assumed.Contains(n)) {
      // What was decided meanwhile took this object for the group's: it is
      // worked out again, and this object is the document's own.
      for (size_t i = mark; i < Decided.size(); ++i) {
        TDoc& other = Docs[Decided[i].first];
        const int32_t m = Decided[i].second;
        other.Keys.Erase(m);
        other.Agreed.Erase(m);
      }
      Decided.resize(mark);
      for (TGroup& other : Groups) other.Seen.clear();
      ++TakenBack;
      key = DocKey(k, n);
    }
    d.Assumed.Erase(n);
    // Only a decision under way can be taken back.
    if (depth == 0) Decided.clear();
    else Decided.emplace_back(k, n);
    if (key == group) {
      d.Agreed.Insert(n);
      d.Keys.Erase(n);
      return key;
    }
    return d.Keys[n] = key;
  }

  // Whether page n of document k is in the output (as Map decides).
  bool PageStays(int k, int32_t n) {
    TDoc& d = Docs[k];
    TGroup& g = Groups[d.Group];
    const bool own = d.Own.count(n) != 0;
    auto slot = g.Slots.find(n);
    if (own && (slot == g.Slots.end() || slot->second != k)) return true;
    return slot != g.Slots.end();
  }

  // Whether an explicit destination of document k leads to no page of the
  // output (its page is gone, or names no object).
  bool Lost(int k, TPDFArray* dest) {
    TPDFIndRef* page = dest && dest->Count() > 0 ? AsRef(dest->ItemAt(0)) : nullptr;
    // A reference made here (below 0) names a page already placed.
    if (!page || page->ObjectNumber < 0) return false;
    switch (Kind(Docs[k], page->ObjectNumber)) {
      case 'p':
        return !PageStays(k, page->ObjectNumber);
      case 'a':
        return true;
      default:
        return false;
    }
  }

  // Learns group g's named destinations from its first document.
  const TSmartNameTables& NamedDests(TGroup& g) {
    if (!g.DestsLoaded) SmartLoadNameTables(*Docs[g.First].View, g.Dests);
    g.DestsLoaded = true;
    return g.Dests;
  }

  // Whether a destination of document k that names page first leads to no
  // page of the output (its page is gone, or names no object).
  bool LostPage(int k, int32_t page) {
    if (page <= 0) return false;
    switch (Kind(Docs[k], page)) {
      case 'p':
        return !PageStays(k, page);
      case 'a':
        return true;
      default:
        return false;
    }
  }

  // What becomes of holder's destination under key (Dest of an outline
  // item or link, D of a GoTo action), holder being of document k's
  // numbering. A named destination of a file whose names the output does
  // not keep is put in its place as an explicit one (kChanged).
  TFate SettleDestination(int k, TPDFDictionary* holder, std::string_view key) {
    TSmartPDFDocument& v = *Docs[k].View;
    TPDFObject* value = holder->GetValue(key, false);
    TPDFObject* resolved = v.Resolve(value);
    auto* text = dynamic_cast<TPDFString*>(resolved);
    auto* name = dynamic_cast<TPDFName*>(resolved);
    if (!text && !name) {
      TPDFArray* dest = SmartExplicitDest(v, value);
      return dest && Lost(k, dest) ? TFate::kLost : TFate::kKeep;
    }
    const int group = Docs[k].Group;
    TGroup& g = Groups[group];
    const TSmartNameTables& tables = NamedDests(g);
    const TSmartNameTable* table = nullptr;
    const TSmartNameTable::TEntry* found = tables.Find(resolved, &table);
    if (!found || LostPage(g.First, found->Page)) return TFate::kLost;
    // A name the output keeps is used under the name it is written under.
    if (NamesJoined && table == (text ? &tables.Tree : &tables.Dict)) {
      const auto& renamed = text ? TreeNames : DictNames;
      if (static_cast<size_t>(group) >= renamed.size()) return TFate::kKeep;
      auto it = renamed[group].find(text ? text->Value() : name->Value());
      if (it == renamed[group].end()) return TFate::kKeep;
      TPDFStructure& owner = *holder->Owner;
      if (text)
        holder->SetValue(key, owner.NewString(it->second, text->Mode));
      else
        holder->SetValue(key, owner.NewName(it->second));
      return TFate::kChanged;
    }
    // The page is named through the group's first document, so the
    // destination goes to where that page now stands.
    TPDFStructure& owner = *holder->Owner;
    TPDFStructure scratch;
    TPDFArray* explicitDest = AsArray(scratch.ParseText(table->Text(*found)));
    if (!explicitDest) return TFate::kLost;
    TPDFArray* dest = owner.NewArray();
    for (int32_t i = 0; i < explicitDest->Count(); ++i) {
      TPDFObject* item = explicitDest->ItemAt(i);
      TPDFIndRef* ref = AsRef(item);
      if (ref && i == 0)
        dest->Add(owner.NewIndRef(AddForeign({g.First, ref->ObjectNumber, false, 0}), 0));
      else if (TPDFObject* copy = SmartCopyValue(owner, ref ? Docs[g.First].View->Resolve(item) : item))
        dest->Add(copy);
    }
    holder->SetValue(key, dest);
    return TFate::kChanged;
  }

  // Settles the destinations of an outline item, an annotation, a page or
  // an action of document k, and of the actions they start: one that leads
  // nowhere is taken out (the item keeps its title, the link its
  // rectangle, a chain of actions its other actions), so no destination is
  // written with a null page. True when dict changed.
  bool SettleDestinations(int k, TPDFDictionary* dict) {
    return SmartSettleActions(*Docs[k].View, dict,
                              [this, k](TPDFDictionary* holder, std::string_view key) { return SettleDestination(k, holder, key); });
  }

  // Where holder's destination under key (of document k's numbering)
  // leads: 1 to a page of the output, -1 to a page of its file that the
  // output does not hold, 0 anywhere else (no page, an unknown name).
  int Reach(int k, TPDFDictionary* holder, std::string_view key) {
    TSmartPDFDocument& v = *Docs[k].View;
    TPDFObject* value = holder->GetValue(key, false);
    TPDFObject* resolved = v.Resolve(value);
    int doc = k;
    int32_t pageNumber = 0;
    if (dynamic_cast<TPDFString*>(resolved) || dynamic_cast<TPDFName*>(resolved)) {
      TGroup& g = Groups[Docs[k].Group];
      const TSmartNameTable::TEntry* found = NamedDests(g).Find(resolved);
      if (!found || found->Page == 0) return 0;
      pageNumber = found->Page;
      doc = g.First;
    } else {
      TPDFArray* dest = SmartExplicitDest(v, value);
      TPDFIndRef* ref = dest && dest->Count() > 0 ? AsRef(dest->ItemAt(0)) : nullptr;
      if (!ref) return 0;
      pageNumber = ref->ObjectNumber;
    }
    // A reference made here (below 0) names a page already placed.
    if (pageNumber < 0) return 1;
    if (Kind(Docs[doc], pageNumber) != 'p') return 0;
    return PageStays(doc, pageNumber) ? 1 : -1;
  }

  // An outline item of a group's outline as the output keeps it.
  struct TOutlineNode {
    int32_t Number = 0;
    TPDFDictionary* Item = nullptr;
    bool Reaches = false;  // a destination of it leads to a page of the output
    bool Gone = false;     // one leads to a page of its file that is gone
    bool Walked = true;    // its kids were read (not past the nesting limit)
    std::vector<size_t> Kids;
    bool Keep = false;
    int64_t Visible = 0;  // kept descendants shown while it is open
  };

  // Reads the items of the list that starts at first (and their kids) into
  // nodes; the indices of the list's items go to list.
  void ReadOutlineList(int k, TPDFIndRef* first, int32_t depth, std::unordered_set<int32_t>& visited,
                       std::vector<TOutlineNode>& nodes, std::vector<size_t>& list) {
    TSmartPDFDocument& v = *Docs[k].View;
    for (TPDFIndRef* ref = first; ref && visited.insert(ref->ObjectNumber).second;) {
      TPDFDictionary* item = AsDict(v.GetObject(ref->ObjectNumber, nullptr));
      if (!item) break;
      const size_t at = nodes.size();
      nodes.push_back({});
      nodes[at].Number = ref->ObjectNumber;
      nodes[at].Item = item;
      // Learnt on a copy (the item is settled when it is written): an action
      // taken for lost lets the walk go on to the actions after it.
      TPDFStructure scratch;
      scratch.Precision = kSmartNumberDecimals;
      if (TPDFDictionary* probe = AsDict(SmartCopyValue(scratch, item)))
        SmartSettleActions(v, probe, [&](TPDFDictionary* holder, std::string_view key) {
          const int reach = Reach(k, holder, key);
          if (reach > 0) nodes[at].Reaches = true;
          if (reach < 0) nodes[at].Gone = true;
          return reach < 0 ? TFate::kLost : TFate::kKeep;
        });
      list.push_back(at);
      if (TPDFIndRef* kid = AsRef(item->GetValue("First", false))) {
        if (depth < kMaxNestingDepth) {
          std::vector<size_t> kids;
          ReadOutlineList(k, kid, depth + 1, visited, nodes, kids);
          nodes[at].Kids = std::move(kids);
        } else {
          nodes[at].Walked = false;
        }
      }
      ref = AsRef(item->GetValue("Next", false));
    }
  }

  // Links the kept items of list under parent (an item, or the outline
  // root when not isItem) again (First, Last, Prev, Next) and sets the
  // parent's Count from what stays visible below it. Returns how many of
  // them show while parent is open.
  int64_t RelinkOutline(TSmartPDFDocument& v, TPDFDictionary* parent, bool isItem,
                        std::vector<TOutlineNode>& nodes, const std::vector<size_t>& list) {
    std::vector<size_t> kept;
    for (size_t i : list)
      if (nodes[i].Keep) kept.push_back(i);
    int64_t visible = 0;
    for (size_t n = 0; n < kept.size(); ++n) {
      TOutlineNode& node = nodes[kept[n]];
      TPDFDictionary* item = node.Item;
      TPDFStructure& owner = *item->Owner;
      if (n > 0)
        item->SetValue("Prev", owner.NewIndRef(nodes[kept[n - 1]].Number, 0));
      else
        item->DetachKey("Prev");
      if (n + 1 < kept.size())
        item->SetValue("Next", owner.NewIndRef(nodes[kept[n + 1]].Number, 0));
      else
        item->DetachKey("Next");
      if (node.Walked) node.Visible = RelinkOutline(v, item, true, nodes, node.Kids);
      v.RecordObject(node.Number, item);
      ++visible;
      if (item->GetInteger("Count", 0) > 0) visible += node.Visible;
    }
    TPDFStructure& owner = *parent->Owner;
    if (kept.empty()) {
      parent->DetachKey("First");
      parent->DetachKey("Last");
      parent->DetachKey("Count");
    } else {
      parent->SetValue("First", owner.NewIndRef(nodes[kept.front()].Number, 0));
      parent->SetValue("Last", owner.NewIndRef(nodes[kept.back()].Number, 0));
      // An item keeps its state (open while Count is above 0); the outline
      // root counts every item that shows.
      const int32_t count = parent->GetInteger("Count", 0);
      if (parent->IndexOfKey("Count") >= 0 || !isItem)
        parent->SetValue("Count", owner.NewNumeric(count < 0 && isItem ? -visible : visible));
    }
    return visible;
  }

  // Takes out of group g's outline the items that lead only to pages that
  // are gone, with what is below them unless something there leads to a
  // page of the output (which keeps its ancestors as headings). An item
  // without a destination of a page (no destination, another kind of
  // action) stays while the outline keeps an item that leads to a page of
  // the output. Nothing changes while no item leads to a page that is gone.
  void PruneOutline(TGroup& g) {
    TSmartPDFDocument& v = *Docs[g.First].View;
    TPDFObject* value = v.Root->GetValue("Outlines", false);
    TPDFDictionary* outlines = AsDict(v.Resolve(value));
    TPDFIndRef* first = outlines ? AsRef(outlines->GetValue("First", false)) : nullptr;
    if (!first) return;
    std::vector<TOutlineNode> nodes;
    std::vector<size_t> top;
    std::unordered_set<int32_t> visited;
    if (TPDFIndRef* ref = AsRef(value)) visited.insert(ref->ObjectNumber);
    ReadOutlineList(g.First, first, 0, visited, nodes, top);
    bool gone = false, reaches = false;
    for (const TOutlineNode& node : nodes) {
      gone = gone || node.Gone;
      reaches = reaches || node.Reaches;
    }
    if (!gone) return;
    // Kids come after their item in nodes: decided from the last back.
    for (size_t i = nodes.size(); i-- > 0;) {
      TOutlineNode& node = nodes[i];
      bool keptKid = false;
      for (size_t kid : node.Kids) keptKid = keptKid || nodes[kid].Keep;
      const bool heading = !node.Gone && (!node.Walked || node.Kids.empty()) && reaches;
      node.Keep = node.Reaches || keptKid || heading;
    }
    RelinkOutline(v, outlines, false, nodes, top);
    if (TPDFIndRef* ref = AsRef(value))
      v.RecordObject(ref->ObjectNumber, outlines);
    else
      v.RecordObject(v.RootRef->ObjectNumber, v.Root);
  }

  // Applies to an object's text, of document k's numbering, what changes
  // as it is written: its edit, and its destinations settled.
  void Adjust(TKey key, int k, std::string& text) {
    auto edit = Edits.find(key);
    auto form = FormRenames.find(Docs[k].Group);
    if (form != FormRenames.end() && !form->second.MayChange(SourceNumber(key), text)) form = FormRenames.end();
    const bool structure = MayJoinStructure(key, k, text);
    if (edit == Edits.end() && form == FormRenames.end() && !structure && !SmartMayHoldDestination(text)) return;
    TPDFStructure local;
    local.Precision = kSmartNumberDecimals;
    // A stream's dictionary holds no destination of interest here.
    TPDFDictionary* dict = SmartParseDictionaryText(local, text);
    if (!dict) return;
    bool changed = false;
    if (edit != Edits.end()) {
      for (const auto& [name, ref] : edit->second.Refs) {
        if (ref)
          dict->SetValue(name, local.NewIndRef(ref, 0));
        else
          dict->DetachKey(name);
        changed = true;
      }
      if (!edit->second.K.empty())
        if (TPDFObject* k = local.ParseText(edit->second.K)) {
          dict->SetValue("K", k);
          changed = true;
        }
      if (edit->second.Title) {
        dict->SetValue("T", local.NewString(edit->second.Title->Value(), 1));
        changed = true;
      }
      if (!edit->second.DropKids.empty()) {
        TPDFArray* kids = AsArray(Docs[k].View->Resolve(dict->GetValue("Kids", false)));
        TPDFArray* kept = local.NewArray();
        if (kids)
          for (TPDFObject* item : kids->Items()) {
            TPDFIndRef* ref = AsRef(item);
            if (ref && edit->second.DropKids.count(ref->ObjectNumber)) continue;
            if (TPDFObject* copy = SmartCopyValue(local, item)) kept->Add(copy);
          }
        dict->SetValue("Kids", kept);
        changed = true;
      }
      if (!edit->second.AddKids.empty()) {
        TPDFArray* kids = AsArray(dict->GetValue("Kids", false));
        if (!kids) {
          kids = AsArray(SmartCopyValue(local, Docs[k].View->Resolve(dict->GetValue("Kids", false))));
          if (!kids) kids = local.NewArray();
          dict->SetValue("Kids", kids);
        }
        for (int32_t ref : edit->second.AddKids) kids->Add(local.NewIndRef(ref, 0));
        changed = true;
      }
    }
    if (form != FormRenames.end()) changed = form->second.ApplyObject(SourceNumber(key), dict) || changed;
    if (structure) changed = JoinStructure(key, k, dict) || changed;
    changed = SettleDestinations(k, dict) || changed;
    if (changed) text = SmartObjectText(dict);
  }

  // Adds document d's pages, as they are written (each page once, in tree
  // order), with their labels there.
  void LabelPages(TDoc& d, TPageLabelBuilder& labels) {
    if (d.Navigation) return;
    TSmartPDFDocument& v = *d.View;
    const TPageLabels source = TPageLabels::Of(v);
    std::unordered_set<int32_t> seen;
    for (int32_t i = 1; i <= v.FoundPageCount(); ++i)
      if (TPDFIndRef* ref = v.PageReference(i); ref && seen.insert(ref->ObjectNumber).second)
        labels.AddPages(source, i - 1, 1);
  }

  // A reader and view over an input. A page split from a long file keeps
  // the file's numbers, so its table lists every number of the file: it is
  // taken with its in-use entries only, which keeps each input's reader at
  // the size of its own objects. An input laid out otherwise, or whose
  // catalog does not read that way, is read as usual.
  static void OpenReader(TDoc& d, plat::TStream& stream) {
    d.View.reset();
    d.Reader.reset();
    TSmartReaderTable table;
    if (SmartOneSectionTable(stream, table)) {
      d.Reader = std::make_unique<TSmartPDFReader>(stream, table);
      if (d.Reader->Status == TSmartPDFReader::StatusReady) {
        d.View = std::make_unique<TSmartPDFDocument>(*d.Reader);
        if (d.View->Root && d.View->RootRef && d.View->Pages && d.View->PagesRef) return;
      }
      d.View.reset();
    }
    stream.Seek(0, plat::soBeginning);
    d.Reader = std::make_unique<TSmartPDFReader>(stream);
    if (d.Reader->Status == TSmartPDFReader::StatusReady) d.View = std::make_unique<TSmartPDFDocument>(*d.Reader);
  }

  // The hashes of what document d's catalog and Info reach, pages and the
  // page tree left out, by number.
  std::vector<std::pair<int32_t, size_t>> NavigationOf(TDoc& d) {
    std::vector<int32_t> starts{d.View->RootRef->ObjectNumber};
    if (d.View->InfoRef) starts.push_back(d.View->InfoRef->ObjectNumber);
    std::vector<std::pair<int32_t, size_t>> hashes;
    Walk(d, starts, hashes, false);
    std::sort(hashes.begin(), hashes.end());
    return hashes;
  }

  // Reads the document of a file's whole navigation into document k: it
  // starts a group of its own, whose navigation it gives (the group's
  // first document), and the pages that came with it join that group.
  int32_t ReadNavigation(int k, plat::TStream& stream, uint64_t source) {
    TDoc& d = Docs[k];
    d.Navigation = true;
    OpenReader(d, stream);
    Touch(d);
    if (!d.View || d.Reader->Status != TSmartPDFReader::StatusReady) return kSmartErrorNotPDF;
    if (d.Reader->TrailerReference("Encrypt") || d.Reader->TrailerDictionary("Encrypt")) return kSmartErrorEncrypted;
    TSmartPDFDocument& v = *d.View;
    if (!v.Root || !v.RootRef || !v.Pages || !v.PagesRef) return kSmartErrorNotPDF;
    if (TPDFObject* id = v.Resolve(d.Reader->NewestTrailer ? d.Reader->NewestTrailer->GetValue("ID", false) : nullptr))
      if (TPDFArray* array = AsArray(id); array && array->Count() > 0)
        if (auto* first = dynamic_cast<TPDFString*>(v.Resolve(array->ItemAt(0)))) d.FirstID = first->Value();
    // Pages join a group by the file's identifier.
    if (d.FirstID.empty()) return kSmartErrorNotPDF;
    TGroup made;
    made.ID = d.FirstID;
    made.Root = v.RootRef->ObjectNumber;
    made.PageTree = v.PagesRef->ObjectNumber;
    made.Source = source;
    made.NavigationStream = &stream;
    made.First = k;
    std::vector<int32_t> starts{v.RootRef->ObjectNumber};
    if (v.InfoRef) starts.push_back(v.InfoRef->ObjectNumber);
    std::vector<std::pair<int32_t, size_t>> navigation;
    Walk(d, starts, navigation);
    for (const auto& [n, h] : navigation) made.Versions.TryEmplace(n, k);
    LearnCut(d);
    made.Cut.insert(d.Cut.begin(), d.Cut.end());
    Groups.push_back(std::move(made));
    d.Group = static_cast<int>(Groups.size()) - 1;
    d.Unified = true;
    return kSmartErrorNone;
  }

  // The threads and beads of d's catalog (Threads), and the fields with
  // kids below its form's Fields: d.Cut, the fields also in d.FieldNodes.
  // Each object is read apart and let go.
  void LearnCut(TDoc& d) {
    TSmartPDFDocument& v = *d.View;
    if (!v.Root) return;
    std::unordered_set<int32_t> seen;
    TPDFStructure scratch;
    std::vector<int32_t> pending;
    if (TPDFArray* threads = AsArray(v.Resolve(v.Root->GetValue("Threads", false))))
      for (TPDFObject* item : threads->Items())
        if (TPDFIndRef* ref = AsRef(item)) pending.push_back(ref->ObjectNumber);
    for (int32_t t : pending) {
      if (t <= 0 || !seen.insert(t).second) continue;
      d.Cut.push_back(t);
      scratch.Clear();
      TPDFDictionary* thread = AsDict(v.GetObject(t, &scratch));
      TPDFIndRef* first = thread ? AsRef(thread->GetValue("F", false)) : nullptr;
      for (int32_t b = first ? first->ObjectNumber : 0; b > 0 && seen.insert(b).second;) {
        d.Cut.push_back(b);
        scratch.Clear();
        TPDFDictionary* bead = AsDict(v.GetObject(b, &scratch));
        TPDFIndRef* next = bead ? AsRef(bead->GetValue("N", false)) : nullptr;
        b = next ? next->ObjectNumber : 0;
      }
    }
    pending.clear();
    if (TPDFArray* fields = v.AcroForm ? AsArray(v.Resolve(v.AcroForm->GetValue("Fields", false))) : nullptr)
      for (auto it = fields->Items().rbegin(); it != fields->Items().rend(); ++it)
        if (TPDFIndRef* ref = AsRef(*it)) pending.push_back(ref->ObjectNumber);
    while (!pending.empty()) {
      const int32_t n = pending.back();
      pending.pop_back();
      if (n <= 0 || !seen.insert(n).second) continue;
      scratch.Clear();
      TPDFDictionary* field = AsDict(v.GetObject(n, &scratch));
      TPDFArray* kids = field ? AsArray(v.Resolve(field->GetValue("Kids", false))) : nullptr;
      if (!kids || kids->Count() == 0) continue;
      d.Cut.push_back(n);
      d.FieldNodes.push_back(n);
      for (auto it = kids->Items().rbegin(); it != kids->Items().rend(); ++it)
        if (TPDFIndRef* ref = AsRef(*it)) pending.push_back(ref->ObjectNumber);
    }
  }

  // Reads input k (of the opened file source, with the document of that
  // file's navigation when given), puts it into a group and learns its
  // objects.
  int32_t Read(int k, plat::TStream& stream, uint64_t source, const plat::TStream* navigationStream = nullptr) {
    TDoc& d = Docs[k];
    OpenReader(d, stream);
    Touch(d);
    if (d.Reader->Status != TSmartPDFReader::StatusReady) return kSmartErrorNotPDF;
    if (d.Reader->TrailerReference("Encrypt") || d.Reader->TrailerDictionary("Encrypt")) return kSmartErrorEncrypted;
    TSmartPDFDocument& v = *d.View;
    if (!v.Root || !v.RootRef || !v.Pages || !v.PagesRef) return kSmartErrorNotPDF;
    LearnCut(d);
    for (int32_t i = 1; i <= v.FoundPageCount(); ++i) {
      TPDFIndRef* ref = v.PageReference(i);
      if (ref && d.Own.insert(ref->ObjectNumber).second) d.Pages.push_back(ref->ObjectNumber);
    }
    if (d.Pages.empty()) return kSmartErrorNotPDF;
    // Each page takes what it inherited and hangs under the output's tree;
    // a content stream that cannot be read is written as an empty one.
    v.PushDownInheritedAttributes();
    SmartNoteMendedContents(v.MendPageContents(d.Pages), false);
    for (int32_t p : d.Pages) {
      TPDFDictionary* page = AsDict(v.GetObject(p, nullptr));
      if (!page) return kSmartErrorNotPDF;
      TPDFIndRef* parent = AsRef(page->GetValue("Parent", false));
      if (page->TypeName() != "Page") {
        // A page that lost its Type gets it back.
        page->SetValue("Type", page->Owner->NewName("Page"));
        v.RecordObject(p, page);
      }
      if (!parent || parent->ObjectNumber != v.PagesRef->ObjectNumber) {
        page->SetValue("Parent", page->Owner->NewIndRef(v.PagesRef->ObjectNumber, v.PagesRef->Generation));
        v.RecordObject(p, page);
      }
    }
    if (TPDFObject* id = v.Resolve(d.Reader->NewestTrailer ? d.Reader->NewestTrailer->GetValue("ID", false) : nullptr))
      if (TPDFArray* array = AsArray(id); array && array->Count() > 0)
        if (auto* first = dynamic_cast<TPDFString*>(v.Resolve(array->ItemAt(0)))) d.FirstID = first->Value();

    // Documents of one opened file form a group. Where the file is not
    // known, an equal identifier and numbering are not enough (revisions of
    // one file, files of one template share them): the navigation must be
    // the same too, or the later file's names and links would be taken for
    // the earlier's.
    int group = -1;
    std::vector<std::pair<int32_t, size_t>> navigation;
    if (!d.FirstID.empty())
      for (size_t g = 0; g < Groups.size() && group < 0; ++g) {
        const TGroup& other = Groups[g];
        if (other.Source != source || other.ID != d.FirstID || other.Root != v.RootRef->ObjectNumber ||
            other.PageTree != v.PagesRef->ObjectNumber ||
            (navigationStream && other.NavigationStream != navigationStream))
          continue;
        // A page that came with its file's navigation joins that file's
        // group: its own navigation is only the part that leads to it.
        if (source == 0 && !navigationStream) {
          if (navigation.empty()) navigation = NavigationOf(d);
          if (navigation != other.Navigation) continue;
        }
        group = static_cast<int>(g);
      }
    std::vector<std::pair<int32_t, size_t>> hashes;
    // What the documents hold cut to their pages never agrees: it is not
    // what a document is checked against its file by.
    const std::unordered_set<int32_t> ownCut(d.Cut.begin(), d.Cut.end());
    const TGroup* joined = group >= 0 ? &Groups[group] : nullptr;
    const auto unhashed = [&](int32_t n) { return ownCut.count(n) != 0 || (joined && joined->Cut.count(n) != 0); };
    if (group < 0) {
      TGroup made;
      made.ID = d.FirstID;
      made.Root = v.RootRef->ObjectNumber;
      made.PageTree = v.PagesRef->ObjectNumber;
      made.Source = source;
      made.NavigationStream = navigationStream;
      if (source == 0) made.Navigation = navigation.empty() ? NavigationOf(d) : std::move(navigation);
      made.First = k;
      Groups.push_back(std::move(made));
      d.Group = static_cast<int>(Groups.size()) - 1;
      d.Unified = true;
      // What its pages reach is what the other documents are checked
      // against; what only the catalog and Info reach (the navigation, and
      // objects a rewrite of the page added) is not theirs to agree with.
      Walk(d, d.Pages, hashes, true, unhashed);
      std::vector<int32_t> starts{v.RootRef->ObjectNumber};
      if (v.InfoRef) starts.push_back(v.InfoRef->ObjectNumber);
      std::vector<std::pair<int32_t, size_t>> navigation;
      Walk(d, starts, navigation);
      for (const auto& [n, h] : navigation) Groups.back().Versions.TryEmplace(n, k);
    } else {
      d.Group = group;
      Walk(d, d.Pages, hashes, true, unhashed);
      const auto& known = Groups[group].Hashes;
      d.Unified = true;
      for (const auto& [n, h] : hashes) {
        auto it = known.find(n);
        if (it != known.end() && it->second != h) {
          d.Unified = false;
          break;
        }
      }
    }
    TGroup& g = Groups[d.Group];
    g.Cut.insert(d.Cut.begin(), d.Cut.end());
    if (d.Unified)
      for (const auto& [n, h] : hashes) g.Hashes.emplace(n, h);
    for (const auto& [n, h] : hashes) g.Versions.TryEmplace(n, k);
    // A page keeps the file's destinations to it even when its document is
    // written apart (a page rewritten by the editor keeps the numbers it
    // had, but its new objects may take numbers other pages use).
    for (int32_t p : d.Pages) g.Slots.emplace(p, k);
    return kSmartErrorNone;
  }

  // Learns the objects reached from starts: their kinds and, except for
  // pages and the page tree, the hashes of their texts. Pages that are not
  // the document's own are not followed.
  void Walk(TDoc& d, const std::vector<int32_t>& starts, std::vector<std::pair<int32_t, size_t>>& hashes,
            bool ownPages = true, const std::function<bool(int32_t)>& unhashed = {}) {
    std::vector<int32_t> stack(starts.rbegin(), starts.rend());
    std::unordered_set<int32_t> visited;
    std::string text, unused;
    const int32_t tree = d.View->PagesRef->ObjectNumber;
    while (!stack.empty()) {
      const int32_t n = stack.back();
      stack.pop_back();
      if (n <= 0 || n == tree || !visited.insert(n).second) continue;
      if (!Text(d, n, text)) {
        d.Kinds.TryEmplace(n, 'a');
        continue;
      }
      const bool page = SmartTypeOfText(text) == "Page";
      d.Kinds.TryEmplace(n, page ? 'p' : 'o');
      if (page && (!ownPages || !d.Own.count(n))) continue;
      if (!page && !(unhashed && unhashed(n))) hashes.emplace_back(n, TextHash(text));
      SmartMapReferences(
          text,
          [&stack](int64_t r) {
            if (r > 0) stack.push_back(static_cast<int32_t>(r));
            return r;
          },
          unused);
    }
  }

  std::vector<std::pair<int32_t, TPDFDictionary*>> TopItems(TSmartPDFDocument& v, TPDFDictionary* outlines) {
    std::vector<std::pair<int32_t, TPDFDictionary*>> items;
    std::unordered_set<int32_t> visited;
    TPDFIndRef* ref = AsRef(outlines->GetValue("First", false));
    while (ref && visited.insert(ref->ObjectNumber).second) {
      TPDFDictionary* item = AsDict(v.GetObject(ref->ObjectNumber, nullptr));
      if (!item) break;
      items.emplace_back(ref->ObjectNumber, item);
      ref = AsRef(item->GetValue("Next", false));
    }
    return items;
  }

  // A page placed a second time gets its own annotations: each annotation
  // and popup its Annots names becomes a copy of its own. A copied widget
  // is another widget of its field; a widget that is a field itself gives
  // a field of its own, its name made unique when the form is joined.
  void PrepareCopies() {
    for (size_t k = 0; k < Docs.size(); ++k) {
      TDoc& d = Docs[k];
      TGroup& g = Groups[d.Group];
      TSmartPDFDocument& v = *d.View;
      for (int32_t p : d.Pages) {
        auto slot = g.Slots.find(p);
        if (slot != g.Slots.end() && slot->second == static_cast<int>(k)) continue;
        TPDFDictionary* page = AsDict(v.GetObject(p, nullptr));
        if (!page) continue;
        TPDFObject* annotsValue = page->GetValue("Annots", false);
        if (TPDFIndRef* ref = AsRef(annotsValue)) d.Private.insert(ref->ObjectNumber);
        TPDFArray* annots = AsArray(v.Resolve(annotsValue));
        if (!annots) continue;
        for (TPDFObject* item : annots->Items()) {
          TPDFIndRef* ref = AsRef(item);
          if (!ref || !d.Private.insert(ref->ObjectNumber).second) continue;
          TPDFDictionary* annot = AsDict(v.GetObject(ref->ObjectNumber, nullptr));
          if (!annot) continue;
          if (TPDFIndRef* popup = AsRef(annot->GetValue("Popup", false))) d.Private.insert(popup->ObjectNumber);
          auto* subtype = dynamic_cast<TPDFName*>(v.Resolve(annot->GetValue("Subtype", false)));
          // A document written apart is in no form: its widgets join no field.
          if (!d.Unified || !subtype || subtype->Value() != "Widget") continue;
          TWidgetCopy copy;
          copy.Doc = static_cast<int>(k);
          copy.Number = ref->ObjectNumber;
          if (TPDFIndRef* parent = AsRef(annot->GetValue("Parent", false))) copy.Parent = parent->ObjectNumber;
          copy.Title = dynamic_cast<TPDFString*>(v.Resolve(annot->GetValue("T", false)));
          WidgetCopies.push_back(copy);
        }
      }
    }
  }

  // The names of the fields in a list of field references of view v. Each
  // field is read apart and let go: a long form lists tens of thousands,
  // which the reader would otherwise keep.
  static std::unordered_set<std::u16string> TitlesOf(TSmartPDFDocument& v, TPDFArray* fields) {
    std::unordered_set<std::u16string> titles;
    if (!fields) return titles;
    TPDFStructure scratch;
    for (TPDFObject* item : fields->Items()) {
      if (scratch.ObjectCount() > 0) scratch.Clear();
      TPDFIndRef* ref = AsRef(item);
      if (TPDFDictionary* field = AsDict(ref ? v.GetObject(ref->ObjectNumber, &scratch) : item))
        if (auto* title = dynamic_cast<TPDFString*>(v.Resolve(field->GetValue("T", false))))
          titles.insert(title->AsUnicode());
    }
    return titles;
  }

  // title, or title with the lowest number after it that no name of taken
  // has; the chosen name is added to taken. nullptr: title is free.
  TPDFString* UniqueTitle(std::unordered_set<std::u16string>& taken, TPDFString* title) {
    if (taken.insert(title->AsUnicode()).second) return nullptr;
    for (int n = 2;; ++n) {
      TPDFString* numbered = Titles.NewString(NumberedTitle(title->Value(), n), 1);
      if (taken.insert(numbered->AsUnicode()).second) return numbered;
    }
  }

  // An object made whole here; the foreign reference that names it.
  int32_t AddMade(std::string text) {
    Made.push_back(std::move(text));
    return AddForeign({-1, 0, false, SpecialKey(kMadeBase + static_cast<int>(Made.size()) - 1)});
  }

  // A copy in owner of value, of document doc's numbering, whose references
  // are foreign ones: it can be written under any document's numbering.
  TPDFObject* ForeignCopy(TPDFStructure& owner, int doc, TPDFObject* value, int32_t depth = 0) {
    if (!value || depth > kMaxNestingDepth) return nullptr;
    if (TPDFIndRef* ref = AsRef(value)) {
      // A reference made here (below 0) is foreign already.
      const int32_t n = ref->ObjectNumber;
      return owner.NewIndRef(n < 0 ? n : n > 0 ? AddForeign({doc, n, false, 0}) : 0, 0);
    }
    if (TPDFDictionary* dict = AsDict(value)) {
      TPDFDictionary* copy = owner.NewDictionary();
      for (const TPDFDictEntry& e : dict->Entries())
        if (e.Key && e.Value)
          if (TPDFObject* item = ForeignCopy(owner, doc, e.Value, depth + 1)) copy->SetValue(e.Key->Value(), item);
      return copy;
    }
    if (TPDFArray* array = AsArray(value)) {
      TPDFArray* copy = owner.NewArray();
      for (TPDFObject* item : array->Items())
        if (TPDFObject* c = ForeignCopy(owner, doc, item, depth + 1)) copy->Add(c);
      return copy;
    }
    if (dynamic_cast<TPDFStream*>(value)) return nullptr;
    return SmartCopyValue(owner, value);
  }

  // The document the output's catalog, Info and identifier come from: the
  // first of a file the row was opened from (a page not copied in), else
  // the first page's.
  int BaseDocument(const std::vector<TSmartRowPage>& pages) const {
    for (size_t k = 0; k < Docs.size() && k < pages.size(); ++k)
      if (!pages[k].Copied) return Groups[Docs[k].Group].First;
    return Docs.empty() || Docs[0].Group < 0 ? 0 : Groups[Docs[0].Group].First;
  }

  // Gathers the named destinations of every file that lead to pages of the
  // output, the base's first: a name another file took already gets a
  // number after it (and what uses it follows, see SettleDestination).
  // Returns the made name tree and Dests dictionary (0 for none).
  std::pair<int32_t, int32_t> JoinNamedDests() {
    TreeNames.assign(Groups.size(), {});
    DictNames.assign(Groups.size(), {});
    NamesJoined = true;
    std::vector<int> order{Docs[Base].Group};
    for (int g = 0; g < static_cast<int>(Groups.size()); ++g)
      if (g != order.front()) order.push_back(g);
    // An entry of the output: a group's entry, under its own name or,
    // where another file took it, a numbered one (Renamed - 1 in renamed).
    struct TOut {
      uint32_t Entry = 0;
      int32_t Group = 0;
      uint32_t Renamed = 0;
    };
    std::deque<std::string> renamed;
    auto tableOf = [this](bool treeKind, int gi) -> const TSmartNameTable& {
      return treeKind ? NamedDests(Groups[gi]).Tree : NamedDests(Groups[gi]).Dict;
    };
    auto nameOf = [&](bool treeKind, const TOut& o) -> std::string_view {
      if (o.Renamed) return renamed[o.Renamed - 1];
      const TSmartNameTable& t = tableOf(treeKind, o.Group);
      return t.Name(t.Entries[o.Entry]);
    };
    auto join = [&](bool treeKind) {
      std::vector<TOut> out;
      std::unordered_set<std::string_view> taken;
      int withNames = 0;
      for (int gi : order) withNames += !tableOf(treeKind, gi).Entries.empty();
      for (int gi : order) {
        TGroup& g = Groups[gi];
        const TSmartNameTable& table = tableOf(treeKind, gi);
        auto& names = treeKind ? TreeNames[gi] : DictNames[gi];
        for (uint32_t i = 0; i < table.Entries.size(); ++i) {
          const auto& e = table.Entries[i];
          if (LostPage(g.First, e.Page)) continue;
          TOut o{i, gi, 0};
          // One file's names are each its own; those of several are told
          // apart by a number.
          const std::string_view name = table.Name(e);
          if (withNames > 1 && !taken.insert(name).second) {
            std::string numbered;
            for (int n = 2;; ++n) {
              numbered = std::string(name) + "_" + std::to_string(n);
              if (!taken.count(numbered)) break;
            }
            names.emplace(std::string(name), numbered);
            renamed.push_back(std::move(numbered));
            o.Renamed = static_cast<uint32_t>(renamed.size());
            taken.insert(renamed.back());
          }
          out.push_back(o);
        }
      }
      // Keys in byte order (ISO 32000-1, 7.9.6); a single file's are.
      if (withNames > 1)
        std::stable_sort(out.begin(), out.end(),
                         [&](const TOut& a, const TOut& b) { return nameOf(treeKind, a) < nameOf(treeKind, b); });
      out.shrink_to_fit();
      return out;
    };
    TPDFStructure scratch;
    // An entry's destination, its references made foreign ones.
    TPDFStructure parsed;
    parsed.Precision = kSmartNumberDecimals;
    auto destination = [&](bool treeKind, const TOut& o) {
      parsed.Clear();
      const TSmartNameTable& t = tableOf(treeKind, o.Group);
      TPDFObject* dest = parsed.ParseText(t.Text(t.Entries[o.Entry]));
      TPDFObject* copy = dest ? ForeignCopy(parsed, Groups[o.Group].First, dest) : nullptr;
      return copy ? SmartObjectText(copy) : std::string("null");
    };
    std::pair<int32_t, int32_t> made{0, 0};
    std::vector<TOut> tree = join(true);
    if (!tree.empty()) {
      // Leaves of a few hundred names under one root, so that a reader
      // finds a name without reading them all.
      constexpr size_t kLeaf = 256;
      auto key = [&](const TOut& o) {
        scratch.Clear();
        return SmartObjectText(scratch.NewString(std::string(nameOf(true, o))));
      };
      std::vector<int32_t> leaves;
      for (size_t at = 0; at < tree.size(); at += kLeaf) {
        const size_t end = std::min(tree.size(), at + kLeaf);
        std::string text = "<<";
        if (tree.size() > kLeaf) text += " /Limits [ " + key(tree[at]) + " " + key(tree[end - 1]) + " ]";
        text += " /Names [";
        for (size_t i = at; i < end; ++i) text += " " + key(tree[i]) + " " + destination(true, tree[i]);
        text += " ] >>";
        text.shrink_to_fit();
        leaves.push_back(AddMade(std::move(text)));
      }
      if (leaves.size() == 1) {
        made.first = leaves.front();
      } else {
        std::string text = "<< /Kids [";
        for (int32_t leaf : leaves) text += " " + std::to_string(leaf) + " 0 R";
        made.first = AddMade(text + " ] >>");
      }
    }
    tree = {};
    const std::vector<TOut> dict = join(false);
    if (!dict.empty()) {
      std::string text = "<<";
      for (const TOut& o : dict) {
        scratch.Clear();
        text += " " + SmartObjectText(scratch.NewName(std::string(nameOf(false, o)))) + " " + destination(false, o);
      }
      text += " >>";
      text.shrink_to_fit();
      made.second = AddMade(std::move(text));
    }
    return made;
  }

  // The entries of a number tree (ISO 32000-1, 7.9.7) of view v, leaves
  // and kids, each node once, depth bounded.
  static void ReadNumberTree(TSmartPDFDocument& v, TPDFObject* top, std::vector<std::pair<int64_t, TPDFObject*>>& out) {
    std::vector<std::pair<TPDFObject*, int32_t>> stack{{top, 0}};
    std::unordered_set<int32_t> visited;
    while (!stack.empty()) {
      auto [value, depth] = stack.back();
      stack.pop_back();
      if (TPDFIndRef* ref = AsRef(value); ref && !visited.insert(ref->ObjectNumber).second) continue;
      TPDFDictionary* node = AsDict(v.Resolve(value));
      if (!node || depth > kMaxNestingDepth) continue;
      if (TPDFArray* nums = AsArray(v.Resolve(node->GetValue("Nums", false))))
        for (int32_t i = 0; i + 1 < nums->Count(); i += 2)
          if (auto* key = dynamic_cast<TPDFNumeric*>(v.Resolve(nums->ItemAt(i))))
            out.emplace_back(key->AsInteger(), nums->ItemAt(i + 1));
      if (TPDFArray* kids = AsArray(v.Resolve(node->GetValue("Kids", false))))
        for (auto it = kids->Items().rbegin(); it != kids->Items().rend(); ++it) stack.push_back({*it, depth + 1});
    }
  }

  // The structure root of view v (an object of its own) and its number.
  static TPDFDictionary* StructRoot(TSmartPDFDocument& v, int32_t& number) {
    TPDFIndRef* ref = AsRef(v.Root->GetValue("StructTreeRoot", false));
    number = ref ? ref->ObjectNumber : 0;
    return ref ? AsDict(v.GetObject(ref->ObjectNumber, nullptr)) : nullptr;
  }


  // Walks group gi's structure tree (of its first document) once, from the
  // root down: an element whose marked content and annotations lie only on
  // pages of its file that are gone goes into StructGone[gi] with what is
  // below it, and an element that stays loses the kids that went and the
  // content of pages that are gone (an edit of its K). Content that names
  // no page, and elements with none, stay.
  void PruneStructure(int gi) {
    const int first = Groups[gi].First;
    TSmartPDFDocument& v = *Docs[first].View;
    int32_t rootNumber = 0;
    if (!StructRoot(v, rootNumber) || rootNumber <= 0) return;
    struct TItem {
      int32_t Element = 0;  // the element this item is (0: content)
      int Reach = 0;        // content: 1 on a page that stays, -1 on one that is gone, 0 neither
      std::string Text;
    };
    struct TFrame {
      int32_t Number = 0;
      std::vector<TItem> Items;
      size_t Next = 0;
      int64_t On = 0, Gone = 0;
    };
    // Where content on page n stands in the output.
    auto reach = [&](int32_t page) {
      if (page <= 0) return 0;
      switch (Kind(Docs[first], page)) {
        case 'p':
          return PageStays(first, page) ? 1 : -1;
        case 'a':
          return -1;
        default:
          return 0;
      }
    };
    TPDFStructure scratch, probe;
    auto open = [&](int32_t n, TFrame& f) {
      scratch.Clear();
      TPDFDictionary* e = AsDict(v.GetObject(n, &scratch));
      if (!e || (n != rootNumber && !e->GetValue("S", false))) return false;
      f.Number = n;
      TPDFIndRef* pg = AsRef(e->GetValue("Pg", false));
      const int32_t own = pg ? pg->ObjectNumber : 0;
      TPDFObject* k = e->GetValue("K", false);
      std::vector<TPDFObject*> items;
      if (TPDFArray* list = AsArray(AsRef(k) ? v.Resolve(k) : k))
        items.assign(list->Items().begin(), list->Items().end());
      else if (k)
        items.push_back(k);
      for (TPDFObject* value : items) {
        if (!value) continue;
        TItem item;
        try {
          item.Text = SmartObjectText(value);
        } catch (const EPDFWriteError&) {
          continue;
        }
        TPDFDictionary* content = AsDict(value);
        if (TPDFIndRef* ref = AsRef(value)) {
          probe.Clear();
          content = AsDict(v.GetObject(ref->ObjectNumber, &probe));
          if (content && content->GetValue("S", false)) {
            item.Element = ref->ObjectNumber;
            f.Items.push_back(std::move(item));
            continue;
          }
        }
        TPDFIndRef* itemPage = content ? AsRef(content->GetValue("Pg", false)) : nullptr;
        item.Reach = reach(itemPage ? itemPage->ObjectNumber : own);
        if (item.Reach > 0) ++f.On;
        if (item.Reach < 0) ++f.Gone;
        f.Items.push_back(std::move(item));
      }
      return true;
    };
    std::unordered_set<int32_t>& gone = StructGone[gi];
    std::unordered_map<int32_t, std::pair<int64_t, int64_t>> done;
    std::unordered_set<int32_t> open_;
    std::vector<TFrame> stack(1);
    if (!open(rootNumber, stack.back())) return;
    open_.insert(rootNumber);
    while (!stack.empty()) {
      TFrame& f = stack.back();
      if (f.Next < f.Items.size()) {
        const int32_t kid = f.Items[f.Next++].Element;
        if (!kid) continue;
        if (auto known = done.find(kid); known != done.end()) {
          f.On += known->second.first;
          f.Gone += known->second.second;
          continue;
        }
        if (open_.count(kid) || stack.size() > static_cast<size_t>(kMaxNestingDepth)) continue;
        TFrame next;
        if (open(kid, next)) {
          open_.insert(kid);
          stack.push_back(std::move(next));
        }
        continue;
      }
      const TFrame finished = std::move(f);
      stack.pop_back();
      open_.erase(finished.Number);
      done[finished.Number] = {finished.On, finished.Gone};
      if (finished.On == 0 && finished.Gone > 0 && finished.Number != rootNumber) {
        gone.insert(finished.Number);
      } else {
        // The kids that stay; an edit only where some went.
        std::string k = "[";
        bool cut = false;
        for (const TItem& item : finished.Items) {
          if ((item.Element && gone.count(item.Element)) || item.Reach < 0) {
            cut = true;
            continue;
          }
          k += " " + item.Text;
        }
        if (cut) Edits[GroupKey(gi, finished.Number)].K = k + " ]";
      }
      if (!stack.empty()) {
        stack.back().On += finished.On;
        stack.back().Gone += finished.Gone;
      }
    }
  }

  // Value, a parent-tree entry of document doc (an element, or an array of
  // them), without the elements of gone; nullptr when none stays.
  TPDFObject* EntryWithout(TPDFStructure& owner, int doc, TPDFObject* value, const std::unordered_set<int32_t>& gone) {
    if (gone.empty()) return ForeignCopy(owner, doc, value);
    TSmartPDFDocument& v = *Docs[doc].View;
    if (TPDFIndRef* ref = AsRef(value); ref && gone.count(ref->ObjectNumber)) return nullptr;
    TPDFArray* list = AsArray(v.Resolve(value));
    if (!list) return ForeignCopy(owner, doc, value);
    TPDFArray* kept = owner.NewArray();
    bool any = false;
    for (TPDFObject* item : list->Items()) {
      TPDFIndRef* ref = AsRef(item);
      if (ref && gone.count(ref->ObjectNumber)) {
        kept->Add(owner.NewNull());
        continue;
      }
      if (TPDFObject* copy = ForeignCopy(owner, doc, item)) {
        kept->Add(copy);
        any = any || ref;
      }
    }
    return any ? kept : nullptr;
  }

  // The base's ID tree (ISO 32000-1, 14.7.2) without the elements that
  // went, as one leaf: a made object.
  int32_t IDTreeWithout(TPDFDictionary* root, const std::unordered_set<int32_t>& gone) {
    TSmartPDFDocument& b = *Docs[Base].View;
    std::map<std::string, std::string> ids;
    std::vector<std::pair<TPDFObject*, int32_t>> stack{{root->GetValue("IDTree", false), 0}};
    std::unordered_set<int32_t> visited;
    TPDFStructure scratch;
    while (!stack.empty()) {
      auto [value, depth] = stack.back();
      stack.pop_back();
      if (TPDFIndRef* ref = AsRef(value); ref && !visited.insert(ref->ObjectNumber).second) continue;
      TPDFDictionary* node = AsDict(b.Resolve(value));
      if (!node || depth > kMaxNestingDepth) continue;
      if (TPDFArray* pairs = AsArray(b.Resolve(node->GetValue("Names", false))))
        for (int32_t i = 0; i + 1 < pairs->Count(); i += 2) {
          auto* key = dynamic_cast<TPDFString*>(b.Resolve(pairs->ItemAt(i)));
          TPDFIndRef* element = AsRef(pairs->ItemAt(i + 1));
          if (!key || !element || gone.count(element->ObjectNumber)) continue;
          if (TPDFObject* copy = ForeignCopy(scratch, Base, element)) ids.emplace(key->Value(), SmartObjectText(copy));
        }
      if (TPDFArray* kids = AsArray(b.Resolve(node->GetValue("Kids", false))))
        for (auto it = kids->Items().rbegin(); it != kids->Items().rend(); ++it) stack.push_back({*it, depth + 1});
    }
    std::string text = "<< /Names [";
    for (const auto& [id, element] : ids) text += " " + SmartObjectText(scratch.NewString(id, 1)) + " " + element;
    return AddMade(text + " ] >>");
  }

  // Tagged pages of another file than the base's must not point into the
  // base's structure tree: each such file's structure elements join the
  // base's root, its parent-tree keys (pages' StructParents, annotations'
  // StructParent) raised past the base's. When the base has no structure
  // tree (or the file's root cannot be read) its pages and annotations
  // lose their StructParents instead.
  void PrepareStructure() {
    TSmartPDFDocument& b = *Docs[Base].View;
    const int baseGroup = Docs[Base].Group;
    int32_t rootNumber = 0;
    TPDFDictionary* root = StructRoot(b, rootNumber);
    TPDFStructure scratch;
    scratch.Precision = kSmartNumberDecimals;
    // Parent-tree keys are integers; past this the files are not joined.
    constexpr int64_t kMaxKey = int64_t{1} << 30;
    std::vector<std::pair<int64_t, std::string>> entries;
    // The entries of view v's parent tree, keys raised by offset, and the
    // key after its last.
    for (int gi = 0; gi < static_cast<int>(Groups.size()); ++gi) PruneStructure(gi);
    auto take = [&](int doc, TPDFDictionary* from, int64_t offset) {
      TSmartPDFDocument& v = *Docs[doc].View;
      const std::unordered_set<int32_t>& gone = StructGone[Docs[doc].Group];
      std::vector<std::pair<int64_t, TPDFObject*>> nums;
      ReadNumberTree(v, from->GetValue("ParentTree", false), nums);
      int64_t after = offset;
      if (auto* stated = dynamic_cast<TPDFNumeric*>(v.Resolve(from->GetValue("ParentTreeNextKey", false))))
        after = std::max<int64_t>(after, offset + std::clamp<int64_t>(stated->AsInteger(), 0, kMaxKey));
      for (const auto& [key, value] : nums) {
        if (key < 0 || key > kMaxKey) continue;
        if (TPDFObject* copy = EntryWithout(scratch, doc, value, gone))
          entries.emplace_back(key + offset, SmartObjectText(copy));
        after = std::max(after, key + offset + 1);
      }
      return after;
    };
    // Every other file's pages lose their StructParents unless its tree joins.
    std::vector<int> tagged;
    for (int gi = 0; gi < static_cast<int>(Groups.size()); ++gi) {
      if (gi == baseGroup) continue;
      StructJoins[gi] = TStructJoin{};
      int32_t number = 0;
      if (StructRoot(*Docs[Groups[gi].First].View, number)) tagged.push_back(gi);
    }
    if (!root) return;
    const std::unordered_set<int32_t>& baseGone = StructGone[baseGroup];
    if (!baseGone.empty() && root->GetValue("IDTree", false)) IDTreeRef = IDTreeWithout(root, baseGone);
    if (tagged.empty()) {
      // The base's tree alone: its parent tree is written anew only when
      // elements went.
      if (baseGone.empty()) return;
      ParentTreeNext = take(Base, root, 0);
      BaseStructRoot = rootNumber;
    } else {
      JoinTagged(b, root, rootNumber, tagged, take, entries, scratch);
      if (!BaseStructRoot) return;
    }
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& c) { return a.first < c.first; });
    std::string text = "<< /Nums [";
    for (const auto& [key, value] : entries) text += " " + std::to_string(key) + " " + value;
    ParentTreeRef = AddMade(text + " ] >>");
  }

  // Joins the other tagged files' trees to the base's (see PrepareStructure).
  template <typename TTake>
  void JoinTagged(TSmartPDFDocument& b, TPDFDictionary* root, int32_t rootNumber, const std::vector<int>& tagged,
                  TTake& take, std::vector<std::pair<int64_t, std::string>>& entries, TPDFStructure& scratch) {
    (void)entries;
    constexpr int64_t kMaxKey = int64_t{1} << 30;
    int64_t next = take(Base, root, 0);
    std::unordered_set<std::string> roles;
    if (TPDFDictionary* map = AsDict(b.Resolve(root->GetValue("RoleMap", false))))
      for (const TPDFDictEntry& e : map->Entries())
        if (e.Key) roles.insert(e.Key->Value());
    bool joined = false;
    for (int gi : tagged) {
      if (next >= kMaxKey) break;
      const int first = Groups[gi].First;
      TSmartPDFDocument& v = *Docs[first].View;
      int32_t theirNumber = 0;
      TPDFDictionary* theirs = StructRoot(v, theirNumber);
      TStructJoin& join = StructJoins[gi];
      join.Offset = next;
      join.Root = theirNumber;
      next = take(first, theirs, next);
      TPDFObject* kids = theirs->GetValue("K", false);
      const std::unordered_set<int32_t>& theirGone = StructGone[gi];
      auto stays = [&theirGone](TPDFObject* item) { return !AsRef(item) || !theirGone.count(AsRef(item)->ObjectNumber); };
      if (TPDFArray* list = AsArray(v.Resolve(kids))) {
        for (TPDFObject* item : list->Items())
          if (stays(item)) StructKids.emplace_back(first, item);
      } else if (kids && stays(kids)) {
        StructKids.emplace_back(first, kids);
      }
      // Roles the base does not map keep their file's standard type.
      if (TPDFDictionary* map = AsDict(v.Resolve(theirs->GetValue("RoleMap", false))))
        for (const TPDFDictEntry& e : map->Entries())
          if (auto* type = e.Key ? dynamic_cast<TPDFName*>(v.Resolve(e.Value)) : nullptr)
            if (roles.insert(e.Key->Value()).second) RoleMapAdds.emplace_back(e.Key->Value(), type->Value());
      joined = true;
    }
    if (!joined) return;
    BaseStructRoot = rootNumber;
    ParentTreeNext = next;
    // The base's top elements: one element that is an object of its own
    // takes the others; otherwise a new Document element takes them all.
    std::vector<TPDFObject*> own;
    TPDFObject* ownKids = root->GetValue("K", false);
    if (TPDFArray* list = AsArray(b.Resolve(ownKids)))
      own.assign(list->Items().begin(), list->Items().end());
    else if (ownKids)
      own.push_back(ownKids);
    const std::unordered_set<int32_t>& baseGone = StructGone[Docs[Base].Group];
    own.erase(std::remove_if(own.begin(), own.end(),
                             [&baseGone](TPDFObject* item) { return AsRef(item) && baseGone.count(AsRef(item)->ObjectNumber); }),
              own.end());
    if (own.size() == 1)
      if (TPDFIndRef* ref = AsRef(own.front()); ref && ref->ObjectNumber != rootNumber)
        if (TPDFDictionary* element = AsDict(b.GetObject(ref->ObjectNumber, nullptr));
            element && element->GetValue("S", false))
          StructHost = ref->ObjectNumber;
    if (StructHost) {
      StructParent = AddForeign({Base, StructHost, false, 0});
    } else {
      StructDocument = AddMade(std::string());
      StructParent = StructDocument;
      TPDFDictionary* element = scratch.NewDictionary();
      element->SetValue("Type", scratch.NewName("StructElem"));
      element->SetValue("S", scratch.NewName("Document"));
      element->SetValue("P", scratch.NewIndRef(AddForeign({Base, rootNumber, false, 0}), 0));
      TPDFArray* kids = scratch.NewArray();
      for (TPDFObject* item : own) {
        if (TPDFIndRef* ref = AsRef(item)) BaseTopElements.insert(ref->ObjectNumber);
        TPDFObject* copy = ForeignCopy(scratch, Base, item);
        if (TPDFDictionary* direct = AsDict(copy)) direct->SetValue("P", scratch.NewIndRef(StructDocument, 0));
        if (copy) kids->Add(copy);
      }
      for (const auto& [doc, item] : StructKids) {
        TPDFObject* copy = ForeignCopy(scratch, doc, item);
        if (TPDFDictionary* direct = AsDict(copy)) direct->SetValue("P", scratch.NewIndRef(StructDocument, 0));
        if (copy) kids->Add(copy);
      }
      element->SetValue("K", kids);
      Made[Made.size() - 1] = SmartObjectText(element);
    }
  }

  // Whether an object's text (of document k) is one that joining the
  // structure trees changes: the base's root, or an object of another
  // file with a parent-tree key or a parent (P).
  bool MayJoinStructure(TKey key, int k, std::string_view text) {
    const int group = Docs[k].Group;
    if (group == Docs[Base].Group) {
      if (ParentTreeRef == 0) return false;
      const int32_t n = SourceNumber(key);
      return n == BaseStructRoot || n == StructHost || BaseTopElements.count(n) != 0;
    }
    auto join = StructJoins.find(group);
    if (join == StructJoins.end()) return false;
    if (text.find("/StructParent") != std::string_view::npos) return true;
    if (join->second.Offset < 0) return false;
    for (size_t at = text.find("/P"); at != std::string_view::npos; at = text.find("/P", at + 2)) {
      const char next = at + 2 < text.size() ? text[at + 2] : ' ';
      if (std::string_view(" \t\r\n<[(/%0123456789").find(next) != std::string_view::npos) return true;
    }
    return false;
  }

  // Applies the joining of the structure trees to dict, an object of
  // document k (see PrepareStructure). True when dict changed.
  bool JoinStructure(TKey key, int k, TPDFDictionary* dict) {
    TPDFStructure& local = *dict->Owner;
    TSmartPDFDocument& v = *Docs[k].View;
    const int group = Docs[k].Group;
    if (group == Docs[Base].Group) {
      const int32_t n = SourceNumber(key);
      if (n == StructHost) {
        // The base's top element: the other files' top elements after its
        // own kids.
        TPDFArray* kids = local.NewArray();
        TPDFObject* own = dict->GetValue("K", false);
        if (TPDFArray* list = AsArray(v.Resolve(own))) {
          for (TPDFObject* item : list->Items())
            if (TPDFObject* copy = SmartCopyValue(local, item)) kids->Add(copy);
        } else if (own) {
          if (TPDFObject* copy = SmartCopyValue(local, own)) kids->Add(copy);
        }
        for (const auto& [doc, item] : StructKids) {
          TPDFObject* copy = ForeignCopy(local, doc, item);
          if (TPDFDictionary* element = AsDict(copy)) element->SetValue("P", local.NewIndRef(StructParent, 0));
          if (copy) kids->Add(copy);
        }
        dict->SetValue("K", kids);
        return true;
      }
      if (n != BaseStructRoot) {
        // A top element of the base moved under the new Document element.
        dict->SetValue("P", local.NewIndRef(StructDocument, 0));
        return true;
      }
      // The base's root: one top element, the joined parent tree, and the
      // other files' roles.
      if (StructDocument) dict->SetValue("K", local.NewIndRef(StructDocument, 0));
      if (IDTreeRef) dict->SetValue("IDTree", local.NewIndRef(IDTreeRef, 0));
      dict->SetValue("ParentTree", local.NewIndRef(ParentTreeRef, 0));
      dict->SetValue("ParentTreeNextKey", local.NewNumeric(static_cast<double>(ParentTreeNext)));
      if (!RoleMapAdds.empty()) {
        TPDFDictionary* roles = AsDict(SmartCopyValue(local, v.Resolve(dict->GetValue("RoleMap", false))));
        if (!roles) roles = local.NewDictionary();
        for (const auto& [role, type] : RoleMapAdds) roles->SetValue(role, local.NewName(type));
        dict->SetValue("RoleMap", roles);
      }
      return true;
    }
    const TStructJoin& join = StructJoins.at(group);
    bool changed = false;
    for (const char* name : {"StructParents", "StructParent"}) {
      if (dict->IndexOfKey(name) < 0) continue;
      auto* value = dynamic_cast<TPDFNumeric*>(v.Resolve(dict->GetValue(name, false)));
      if (join.Offset >= 0 && value)
        dict->SetValue(name, local.NewNumeric(static_cast<double>(value->AsInteger() + join.Offset)));
      else
        dict->DetachKey(name);
      changed = true;
    }
    if (join.Offset >= 0)
      if (TPDFIndRef* parent = AsRef(dict->GetValue("P", false)); parent && parent->ObjectNumber == join.Root) {
        dict->SetValue("P", local.NewIndRef(StructParent, 0));
        changed = true;
      }
    return changed;
  }


  // Joins what the documents of each group hold cut to their pages (see
  // TGroup::Cut): every thread keeps the beads of the pages that stay, in
  // its order, linked again in a ring, and goes when none stays; a field
  // with kids lists the kids every document gives it.
  void JoinCut() {
    std::vector<int> order{Docs[Base].Group};
    for (int gi = 0; gi < static_cast<int>(Groups.size()); ++gi)
      if (gi != order.front()) order.push_back(gi);
    TPDFStructure scratch;
    for (int gi : order) {
      TGroup& g = Groups[gi];
      if (g.Cut.empty()) continue;
      // The group's documents, its first (the file's whole navigation,
      // where there is one) first.
      std::vector<int> docs{g.First};
      for (size_t k = 0; k < Docs.size(); ++k)
        if (Docs[k].Group == gi && static_cast<int>(k) != g.First) docs.push_back(static_cast<int>(k));

      struct TThread {
        int Doc = 0;
        int32_t Number = 0;
        std::vector<std::pair<int, int32_t>> Beads;  // (document, bead) that stay, in order
      };
      std::vector<TThread> threads;
      std::unordered_map<int32_t, size_t> threadAt;
      std::unordered_set<int32_t> beadsSeen;
      for (int k : docs) {
        TSmartPDFDocument& v = *Docs[k].View;
        if (!v.Root) continue;
        TPDFArray* list = AsArray(v.Resolve(v.Root->GetValue("Threads", false)));
        if (!list) continue;
        std::vector<int32_t> listed;
        for (TPDFObject* item : list->Items())
          if (TPDFIndRef* ref = AsRef(item)) listed.push_back(ref->ObjectNumber);
        for (int32_t t : listed) {
          auto [at, added] = threadAt.try_emplace(t, threads.size());
          if (added) threads.push_back({k, t, {}});
          scratch.Clear();
          TPDFDictionary* thread = AsDict(v.GetObject(t, &scratch));
          TPDFIndRef* first = thread ? AsRef(thread->GetValue("F", false)) : nullptr;
          std::unordered_set<int32_t> ring;
          for (int32_t b = first ? first->ObjectNumber : 0; b > 0 && ring.insert(b).second;) {
            scratch.Clear();
            TPDFDictionary* bead = AsDict(v.GetObject(b, &scratch));
            if (!bead) break;
            TPDFIndRef* page = AsRef(bead->GetValue("P", false));
            TPDFIndRef* next = AsRef(bead->GetValue("N", false));
            if (beadsSeen.insert(b).second && page && Kind(Docs[k], page->ObjectNumber) == 'p' &&
                PageStays(k, page->ObjectNumber))
              threads[at->second].Beads.emplace_back(k, b);
            b = next ? next->ObjectNumber : 0;
          }
        }
      }
      for (const TThread& t : threads) {
        const size_t n = t.Beads.size();
        if (n == 0) continue;
        auto foreign = [this](const std::pair<int, int32_t>& bead) {
          return AddForeign({bead.first, bead.second, false, 0});
        };
        for (size_t i = 0; i < n; ++i) {
          TEdit& edit = Edits[GroupKey(gi, t.Beads[i].second)];
          edit.Refs.emplace_back("N", foreign(t.Beads[(i + 1) % n]));
          edit.Refs.emplace_back("V", foreign(t.Beads[(i + n - 1) % n]));
        }
        Edits[GroupKey(gi, t.Number)].Refs.emplace_back("F", foreign(t.Beads.front()));
        KeptThreads.push_back(AddForeign({t.Doc, t.Number, false, 0}));
      }

      // Kids of fields that a document gives and the group's version of
      // the field does not list (a document cut to its page, when the
      // file's whole navigation did not come).
      std::unordered_map<int32_t, std::unordered_set<int32_t>> listed;
      auto kidsOf = [&](int k, int32_t n) {
        std::vector<int32_t> kids;
        scratch.Clear();
        TSmartPDFDocument& v = *Docs[k].View;
        TPDFDictionary* field = AsDict(v.GetObject(n, &scratch));
        if (TPDFArray* list = field ? AsArray(v.Resolve(field->GetValue("Kids", false))) : nullptr)
          for (TPDFObject* item : list->Items())
            if (TPDFIndRef* ref = AsRef(item)) kids.push_back(ref->ObjectNumber);
        return kids;
      };
      for (int k : docs)
        for (int32_t n : Docs[k].FieldNodes) {
          const int version = *g.Versions.TryEmplace(n, k).first;
          if (version == k) continue;
          auto [known, added] = listed.try_emplace(n);
          if (added) {
            const std::vector<int32_t> kids = kidsOf(version, n);
            known->second.insert(kids.begin(), kids.end());
          }
          for (int32_t kid : kidsOf(k, n))
            if (known->second.insert(kid).second)
              Edits[GroupKey(gi, n)].AddKids.push_back(AddForeign({k, kid, false, 0}));
        }
    }
  }

  // The output catalog: the base document's, with the page tree made here
  // and the navigation of every group once.
  void PrepareCatalog(const std::vector<TSmartRowPage>& pages) {
    Base = BaseDocument(pages);
    JoinCut();
    TSmartPDFDocument& v0 = *Docs[Base].View;
    TPDFStructure& local = v0.LocalStructure();
    Catalog = AsDict(SmartCopyValue(local, v0.Root));
    if (!Catalog) Catalog = local.NewDictionary();
    Catalog->SetValue("Type", local.NewName("Catalog"));
    Catalog->SetValue("Pages", local.NewIndRef(AddForeign({-1, 0, false, SpecialKey(kPageTree)}), 0));
    auto foreignRef = [&](int doc, TPDFObject* value) -> TPDFObject* {
      TSmartPDFDocument& v = *Docs[doc].View;
      // The base's values keep their form: the catalog uses its numbers.
      if (doc == Base) return SmartCopyValue(local, value);
      if (TPDFIndRef* ref = AsRef(value)) return local.NewIndRef(AddForeign({doc, ref->ObjectNumber, false, 0}), 0);
      // A direct value becomes an object of its document, numbered above
      // every document's objects: the documents of its group share their
      // numbers, and one of them may hold an object that this document's
      // next free number would hide.
      TPDFObject* copy = SmartCopyValue(v.LocalStructure(), value);
      if (!copy) return nullptr;
      int32_t number = 0;
      for (const TDoc& d : Docs) number = std::max(number, d.View->ObjectCount());
      if (number >= kMaxSmartObjectNumber) return nullptr;
      v.RecordObject(++number, copy);
      return local.NewIndRef(AddForeign({doc, number, true, 0}), 0);
    };

    // Named destinations: every file's that lead to pages of the output.
    const auto [nameTree, destsDict] = JoinNamedDests();
    PrepareStructure();

    // Outlines: each group's top items, one after another, those that lead
    // only to pages that are gone taken out first.
    std::vector<std::pair<int, TPDFDictionary*>> withOutlines;
    for (TGroup& g : Groups) PruneOutline(g);
    for (TGroup& g : Groups) {
      TSmartPDFDocument& v = *Docs[g.First].View;
      TPDFDictionary* outlines = AsDict(v.Resolve(v.Root->GetValue("Outlines", false)));
      if (outlines && AsRef(outlines->GetValue("First", false))) withOutlines.emplace_back(g.First, outlines);
    }
    Catalog->DetachKey("Outlines");
    if (withOutlines.size() == 1) {
      const int doc = withOutlines[0].first;
      Catalog->SetValue("Outlines", foreignRef(doc, Docs[doc].View->Root->GetValue("Outlines", false)));
    } else if (withOutlines.size() > 1) {
      const int32_t root = AddForeign({-1, 0, false, SpecialKey(kOutlineRoot)});
      int32_t firstRef = 0, lastRef = 0, prevRef = 0;
      TPDFDictionary* prevItem = nullptr;
      int prevDoc = -1;
      int32_t prevNumber = 0;
      int64_t count = 0;
      for (auto& [doc, outlines] : withOutlines) {
        TSmartPDFDocument& v = *Docs[doc].View;
        const auto items = TopItems(v, outlines);
        if (items.empty()) continue;
        const int32_t c = outlines->GetInteger("Count", 0);
        count += c > 0 ? c : static_cast<int32_t>(items.size());
        for (const auto& [n, item] : items) {
          item->SetValue("Parent", item->Owner->NewIndRef(root, 0));
          v.RecordObject(n, item);
        }
        const int32_t first = AddForeign({doc, items.front().first, false, 0});
        if (!firstRef) firstRef = first;
        if (prevItem) {
          prevItem->SetValue("Next", prevItem->Owner->NewIndRef(first, 0));
          Docs[prevDoc].View->RecordObject(prevNumber, prevItem);
          items.front().second->SetValue("Prev", items.front().second->Owner->NewIndRef(prevRef, 0));
        }
        prevItem = items.back().second;
        prevDoc = doc;
        prevNumber = items.back().first;
        prevRef = lastRef = AddForeign({doc, prevNumber, false, 0});
      }
      OutlineRootText = "<< /Type /Outlines /First " + std::to_string(firstRef) + " 0 R /Last " +
                        std::to_string(lastRef) + " 0 R /Count " + std::to_string(count) + " >>";
      Catalog->SetValue("Outlines", local.NewIndRef(root, 0));
    }

    // Every group's article threads that keep a bead, once.
    Catalog->DetachKey("Threads");
    if (!KeptThreads.empty()) {
      std::string text = "[";
      for (int32_t ref : KeptThreads) text += " " + std::to_string(ref) + " 0 R";
      Catalog->SetValue("Threads", local.NewIndRef(AddMade(text + " ]"), 0));
    }

    // The base keeps its other names (attachments, scripts, ...); the named
    // destinations are the joined ones.
    Catalog->DetachKey("Names");
    Catalog->DetachKey("Dests");
    TPDFDictionary* names = local.NewDictionary();
    if (TPDFDictionary* own = AsDict(v0.Resolve(v0.Root->GetValue("Names", false))))
      for (const TPDFDictEntry& e : own->Entries())
        if (e.Key && e.Value && e.Key->Value() != "Dests")
          if (TPDFObject* copy = SmartCopyValue(local, e.Value)) names->SetValue(e.Key->Value(), copy);
    if (nameTree) names->SetValue("Dests", local.NewIndRef(nameTree, 0));
    if (names->Count() > 0) Catalog->SetValue("Names", names);
    if (destsDict) Catalog->SetValue("Dests", local.NewIndRef(destsDict, 0));
    // The open action: the base's, unless it leads to a page that is gone.
    Catalog->DetachKey("OpenAction");
    if (TPDFObject* value = v0.Root->GetValue("OpenAction", false)) {
      TPDFStructure scratch;
      TPDFDictionary* holder = scratch.NewDictionary();
      holder->SetValue("A", SmartCopyValue(scratch, value));
      TPDFArray* dest = AsArray(v0.Resolve(value));
      // An action with what follows it is written as settled here: the
      // catalog's own values are not settled again.
      TPDFObject* kept = value;
      if (dest) {
        if (Lost(Base, dest)) kept = nullptr;
      } else if (SettleDestinations(Base, holder)) {
        kept = holder->GetValue("A", false);
      }
      if (kept)
        if (TPDFObject* ref = foreignRef(Base, kept)) Catalog->SetValue("OpenAction", ref);
    }

    // The document's own actions (its AA) lead where the pages now stand.
    if (Catalog->GetValue("AA", false)) SettleDestinations(Base, Catalog);

    // Every page keeps the label it showed in its document.
    TPageLabelBuilder labels;
    for (TDoc& d : Docs) LabelPages(d, labels);
    // A prefix many ranges share becomes one object of document 0, numbered
    // above every document's objects as the catalog's direct values are.
    labels.ApplyTo(*Catalog, [&](TPDFObject* value) -> TPDFObject* {
      int32_t number = 0;
      for (const TDoc& d : Docs) number = std::max(number, d.View->ObjectCount());
      if (number >= kMaxSmartObjectNumber) return nullptr;
      Docs[0].View->RecordObject(++number, value);
      return local.NewIndRef(AddForeign({0, number, true, 0}), 0);
    });

    // Form fields: the first group's form (the base's first) takes the other
    // groups' fields and the copied widgets; a top field whose name another
    // top field already has is renamed, so every field keeps a name of its
    // own.
    Catalog->DetachKey("AcroForm");
    int base = -1;
    std::vector<int> formGroups(Groups.size(), 0);
    TPDFArray* fields = nullptr;
    std::unordered_set<std::u16string> topTitles;
    bool formChanged = false;
    std::vector<size_t> formOrder{static_cast<size_t>(Docs[Base].Group)};
    for (size_t gi = 0; gi < Groups.size(); ++gi)
      if (gi != formOrder.front()) formOrder.push_back(gi);
    for (size_t gi : formOrder) {
      TGroup& g = Groups[gi];
      TSmartPDFDocument& v = *Docs[g.First].View;
      if (!v.HasAcroForm() || !v.AcroFormRef) continue;
      // Only the fields with a widget on a page of the output come along;
      // a form left without fields that way comes with none of its own.
      std::unordered_set<int32_t> dropped;
      TPDFArray* theirs = KeptFields(static_cast<int>(gi), pages, dropped);
      if (theirs && theirs->Count() == 0 && !dropped.empty()) continue;
      formGroups[gi] = 1;
      if (base < 0) {
        base = g.First;
        TSmartPDFDocument& b = *Docs[base].View;
        fields = theirs;
        topTitles = TitlesOf(b, fields);
        if (!dropped.empty()) {
          formChanged = true;
          // The calculation order names no field left out.
          if (TPDFArray* co = b.FormCO()) {
            TPDFArray* keptCO = b.LocalStructure().NewArray();
            for (TPDFObject* item : co->Items()) {
              TPDFIndRef* ref = AsRef(item);
              if (ref && dropped.count(ref->ObjectNumber)) continue;
              if (TPDFObject* copy = SmartCopyValue(b.LocalStructure(), item)) keptCO->Add(copy);
            }
            b.AcroForm->SetValue("CO", keptCO);
          }
        }
        continue;
      }
      TSmartPDFDocument& b = *Docs[base].View;
      if (!theirs || !fields) continue;
      for (TPDFObject* item : theirs->Items()) {
        TPDFIndRef* ref = AsRef(item);
        if (!ref) continue;
        fields->Add(b.LocalStructure().NewIndRef(AddForeign({g.First, ref->ObjectNumber, false, 0}), 0));
        TPDFDictionary* field = AsDict(v.GetObject(ref->ObjectNumber, nullptr));
        auto* title = field ? dynamic_cast<TPDFString*>(v.Resolve(field->GetValue("T", false))) : nullptr;
        if (title)
          if (TPDFString* renamed = UniqueTitle(topTitles, title))
            Edits[GroupKey(static_cast<int>(gi), ref->ObjectNumber)].Title = renamed;
      }
      auto reader = [this](int doc) {
        return [this, doc](int32_t n, TPDFStructure& into) { return Docs[doc].View->GetObject(n, &into); };
      };
      if (!FormResources) FormResources = std::make_unique<TFormResourceMerge>(b.AcroForm, reader(base));
      FormRenames[static_cast<int>(gi)] = FormResources->Add(v.AcroForm, reader(g.First), [this, &g](TPDFIndRef& r) {
        r.ObjectNumber = AddForeign({g.First, r.ObjectNumber, false, 0});
        r.Generation = 0;
        return true;
      });
      if (v.NeedAppearances()) {
        auto* yes = b.LocalStructure().NewBoolean(true);
        b.AcroForm->SetValue("NeedAppearances", yes);
      }
      formChanged = true;
    }
    std::unordered_map<TKey, std::unordered_set<std::u16string>> kidTitles;
    for (const TWidgetCopy& c : WidgetCopies) {
      const int group = Docs[c.Doc].Group;
      if (!formGroups[group] || !fields) continue;
      TSmartPDFDocument& v = *Docs[c.Doc].View;
      const int32_t copy = AddForeign({c.Doc, c.Number, true, 0});
      if (c.Parent) {
        const TKey parent = GroupKey(group, c.Parent);
        if (c.Title) {
          auto [it, added] = kidTitles.try_emplace(parent);
          if (added) {
            TPDFDictionary* field = AsDict(v.GetObject(c.Parent, nullptr));
            it->second = TitlesOf(v, field ? AsArray(v.Resolve(field->GetValue("Kids", false))) : nullptr);
          }
          Edits[DocKey(c.Doc, c.Number)].Title = UniqueTitle(it->second, c.Title);
        }
        Edits[parent].AddKids.push_back(copy);
      } else if (c.Title) {
        Edits[DocKey(c.Doc, c.Number)].Title = UniqueTitle(topTitles, c.Title);
        fields->Add(Docs[base].View->LocalStructure().NewIndRef(copy, 0));
        formChanged = true;
      }
    }
    if (base >= 0) {
      TSmartPDFDocument& b = *Docs[base].View;
      if (FormResources && FormResources->Apply()) b.RecordObject(b.AcroFormRef->ObjectNumber, b.AcroForm);
      if (formChanged && fields) {
        b.AcroForm->SetValue("Fields", fields);
        b.RecordObject(b.AcroFormRef->ObjectNumber, b.AcroForm);
      }
      Catalog->SetValue("AcroForm", local.NewIndRef(AddForeign({base, b.AcroFormRef->ObjectNumber, false, 0}), 0));
    }
  }

  // What a field of group gi leads to: its widgets on pages of the output,
  // and those on pages of its file that are gone.
  struct TFieldReach {
    int32_t On = 0;
    int32_t Gone = 0;
  };
  struct TFormScope {
    int Group = -1;
    std::unordered_set<int32_t> Placed;  // annotations of the output's pages
    bool Whole = true;                    // every page of the file is in the row (or not known)
    std::unordered_set<int32_t> Visited;
    std::unordered_set<int32_t>* Dropped = nullptr;
  };

  // Walks field n (with what is below it) of group gi's form; a kid that
  // leads only to widgets on pages that are gone leaves its parent's Kids
  // (an edit), and every object below it goes to the dropped set. seen gets
  // the numbers walked.
  TFieldReach FieldReach(TFormScope& scope, int32_t n, int32_t depth, std::vector<int32_t>& seen) {
    TFieldReach reach;
    const int first = Groups[scope.Group].First;
    TSmartPDFDocument& v = *Docs[first].View;
    if (depth > kMaxNestingDepth || !scope.Visited.insert(n).second) return reach;
    seen.push_back(n);
    // Read apart and let go with this call: the walk meets every field and
    // widget of a form, which the reader would otherwise keep.
    TPDFStructure scratch;
    TPDFDictionary* field = AsDict(v.GetObject(n, &scratch));
    if (!field) return reach;
    TPDFArray* kids = AsArray(v.Resolve(field->GetValue("Kids", false)));
    if (kids && kids->Count() > 0) {
      std::vector<int32_t> kidNumbers;
      for (TPDFObject* item : kids->Items())
        if (TPDFIndRef* ref = AsRef(item)) kidNumbers.push_back(ref->ObjectNumber);
      for (int32_t kid : kidNumbers) {
        std::vector<int32_t> below;
        const TFieldReach r = FieldReach(scope, kid, depth + 1, below);
        if (r.On == 0 && r.Gone > 0) {
          Edits[GroupKey(scope.Group, n)].DropKids.insert(kid);
          scope.Dropped->insert(below.begin(), below.end());
        }
        reach.On += r.On;
        reach.Gone += r.Gone;
        seen.insert(seen.end(), below.begin(), below.end());
      }
      return reach;
    }
    // A widget: on a page of the output when that page lists it (or its P
    // names such a page); gone when P names a page that is gone, or, with
    // no page named, while pages of the file are missing from the row.
    auto* subtype = dynamic_cast<TPDFName*>(v.Resolve(field->GetValue("Subtype", false)));
    if (!subtype || subtype->Value() != "Widget") return reach;  // a field without widgets
    TPDFIndRef* page = AsRef(field->GetValue("P", false));
    const bool named = page && Kind(Docs[first], page->ObjectNumber) == 'p';
    if (scope.Placed.count(n) || (named && PageStays(first, page->ObjectNumber)))
      ++reach.On;
    else if (named || !scope.Whole)
      ++reach.Gone;
    return reach;
  }

  // The top fields of group gi's form that the output keeps: each that
  // leads to a widget on a page of the output, or to none on a page that is
  // gone (a field without widgets stays). The list is a copy in the view's
  // structure; the numbers of the fields and widgets left out go to dropped.
  TPDFArray* KeptFields(int gi, const std::vector<TSmartRowPage>& pages, std::unordered_set<int32_t>& dropped) {
    TGroup& g = Groups[gi];
    TSmartPDFDocument& v = *Docs[g.First].View;
    TPDFArray* fields = v.FormFields();
    if (!fields) return nullptr;
    TFormScope scope;
    scope.Group = gi;
    scope.Dropped = &dropped;
    int32_t sourcePages = 0;
    for (size_t k = 0; k < Docs.size(); ++k) {
      if (Docs[k].Group != gi || Docs[k].Navigation) continue;
      sourcePages = std::max(sourcePages, pages[k].SourcePages);
      TSmartPDFDocument& dv = *Docs[k].View;
      for (int32_t p : Docs[k].Pages) {
        TPDFDictionary* page = AsDict(dv.GetObject(p, nullptr));
        TPDFArray* annots = page ? AsArray(dv.Resolve(page->GetValue("Annots", false))) : nullptr;
        if (annots)
          for (TPDFObject* item : annots->Items())
            if (TPDFIndRef* ref = AsRef(item)) scope.Placed.insert(ref->ObjectNumber);
      }
    }
    scope.Whole = sourcePages <= 0 || static_cast<int32_t>(g.Slots.size()) >= sourcePages;
    TPDFStructure& owner = v.LocalStructure();
    TPDFArray* kept = owner.NewArray();
    for (TPDFObject* item : fields->Items()) {
      TPDFIndRef* ref = AsRef(item);
      if (ref) {
        std::vector<int32_t> seen;
        const TFieldReach r = FieldReach(scope, ref->ObjectNumber, 0, seen);
        if (r.On == 0 && r.Gone > 0) {
          dropped.insert(seen.begin(), seen.end());
          continue;
        }
      }
      if (TPDFObject* copy = SmartCopyValue(owner, item)) kept->Add(copy);
    }
    return kept;
  }

  // Every file's layers in the output's OCProperties: a reader draws only
  // the groups the catalog lists. The base document's stand as the catalog
  // has them (in its numbers) and come first; the other files' join them.
  void JoinLayers() {
    std::vector<TOCInput> inputs;
    const int baseGroup = Docs[Base].Group;
    std::vector<int> order;
    if (baseGroup >= 0) order.push_back(Base);
    for (size_t g = 0; g < Groups.size(); ++g)
      if (static_cast<int>(g) != baseGroup) order.push_back(Groups[g].First);
    for (const int doc : order) {
      TOCInput input;
      input.Properties = Docs[doc].View->Root->GetValue("OCProperties", false);
      input.Read = [this, doc](int32_t n, TPDFStructure& into) { return Docs[doc].View->GetObject(n, &into); };
      if (doc == Base) {
        input.Map = [](TPDFIndRef&) { return true; };
      } else {
        input.Map = [this, doc](TPDFIndRef& r) {
          r.ObjectNumber = AddForeign({doc, r.ObjectNumber, false, 0});
          r.Generation = 0;
          return true;
        };
      }
      inputs.push_back(std::move(input));
    }
    if (TPDFDictionary* joined = JoinOptionalContent(inputs, *Catalog->Owner)) Catalog->SetValue("OCProperties", joined);
  }

  // The text of an output object before its references are mapped, and the
  // document whose numbers it uses.
  bool SourceText(TKey key, int& doc, std::string& text) {
    if (IsSpecial(key)) {
      doc = 0;
      switch (static_cast<int>(key & 0xFFFFFF)) {
        case kCatalog:
          doc = Base;
          text = SmartObjectText(Catalog);
          return true;
        case kOutlineRoot:
          text = OutlineRootText;
          return true;
        case kPageTree: {
          text = "<< /Type /Pages /Kids [";
          int32_t count = 0;
          for (size_t k = 0; k < Docs.size(); ++k)
            for (int32_t p : Docs[k].Pages) {
              text += " " + std::to_string(Map(static_cast<int>(k), p)) + " 0 R";
              ++count;
            }
          text += " ] /Count " + std::to_string(count) + " >>";
          doc = -1;
          return true;
        }
      }
      const size_t made = static_cast<size_t>(key & 0xFFFFFF);
      if (made < kMadeBase || made - kMadeBase >= Made.size()) return false;
      text = Made[made - kMadeBase];
      return true;
    }
    const int32_t n = SourceNumber(key);
    if (IsVariant(key)) {
      doc = Variants[static_cast<size_t>(key & 0xFFFFFFFF)].first;
    } else if (IsDocKey(key)) {
      doc = KeyOwner(key);
    } else {
      TGroup& g = Groups[KeyOwner(key)];
      auto slot = g.Slots.find(n);
      const int* version = slot == g.Slots.end() ? g.Versions.Find(n) : nullptr;
      if (slot == g.Slots.end() && !version) throw std::out_of_range("an object of no document");
      doc = slot != g.Slots.end() ? slot->second : *version;
    }
    return Text(Docs[doc], n, text);
  }

  // The number of an output object (not a special one) in its document.
  int32_t SourceNumber(TKey key) {
    return IsVariant(key) ? Variants[static_cast<size_t>(key & 0xFFFFFFFF)].second : KeyNumber(key);
  }

  // A page placed a second time, or an annotation copied for it.
  bool PrivateCopy(TKey key) {
    if (!IsDocKey(key) || IsSpecial(key)) return false;
    TDoc& d = Docs[KeyOwner(key)];
    const int32_t n = KeyNumber(key);
    return d.Private.count(n) != 0 || d.Own.count(n) != 0;
  }

  void WriteAll(plat::TStream& out) {
    TSmartPDFWriter writer(out);
    writer.ReserveEntries(Order.size());
    std::vector<std::string> versions;
    for (TDoc& d : Docs) versions.push_back(d.Reader->Version);
    writer.WriteHeader(SmartOutputVersion(versions));
    const int32_t root = Number(SpecialKey(kCatalog));
    TSmartPDFDocument& v0 = *Docs[Base].View;
    const int64_t info = v0.InfoRef ? Map(Base, v0.InfoRef->ObjectNumber) : 0;
    std::string text, mapped;
    for (size_t i = 0; i < Order.size(); ++i) {
      const TKey key = Order[i];
      int doc = 0;
      bool done = false;
      try {
        if (SourceText(key, doc, text)) {
          if (doc < 0) {
            mapped.swap(text);
            done = true;
          } else {
            const bool privateCopy = PrivateCopy(key);
            auto map = [this, doc, privateCopy](int64_t n) { return Map(doc, n, privateCopy); };
            if (!IsSpecial(key)) Adjust(key, doc, text);
            done = SmartMapReferences(text, map, mapped);
            if (!done && !IsSpecial(key)) {
              // The file's own text did not scan; its parsed form may.
              TDoc& d = Docs[doc];
              if (TPDFObject* obj = d.View->GetObject(SourceNumber(key), d.Scratch.get())) {
                text = SmartObjectText(obj);
                Adjust(key, doc, text);
                done = SmartMapReferences(text, map, mapped);
              }
            }
          }
        }
      } catch (const EPDFWriteError&) {
        done = false;
      }
      writer.WriteObject(static_cast<int32_t>(i + 1), 0, done ? std::string_view(mapped) : std::string_view("null"));
    }
    TPDFStructure s;
    TPDFDictionary* trailer = s.NewDictionary();
    trailer->SetValue("Root", s.NewIndRef(root, 0));
    if (info > 0) trailer->SetValue("Info", s.NewIndRef(static_cast<int32_t>(info), 0));
    const std::string second = MD5Digest(UniqueTag());
    const std::string first = Docs[Base].FirstID.empty() ? second : Docs[Base].FirstID;
    trailer->SetValue("ID", s.NewArrayOf({s.NewString(first, 1), s.NewString(second, 1)}));
    writer.WriteXRefAndTrailer(trailer, 0, true);
  }
};

}  // namespace

int32_t SmartWriteRow(const std::vector<TSmartRowPage>& pages, plat::TStream& out, const TSmartRowProgress& progress,
                      bool* cancelled) {
  if (cancelled) *cancelled = false;
  if (pages.empty()) return kSmartErrorEmptyRange;
  TRowWriter row;
  row.Docs.resize(pages.size());
  // The documents of the files' navigation, read before the first page that
  // came with each (after the pages in Docs); nullptr for one that cannot
  // be read, whose pages then give their file's navigation themselves.
  std::map<std::pair<const plat::TStream*, uint64_t>, const plat::TStream*> navigations;
  try {
    for (size_t k = 0; k < pages.size(); ++k) {
      if (!pages[k].PDF) return kSmartErrorCannotOpen;
      const plat::TStream* navigation = nullptr;
      if (plat::TStream* given = pages[k].Navigation) {
        auto [known, added] = navigations.try_emplace({given, pages[k].Source}, nullptr);
        if (added) {
          row.Docs.emplace_back();
          int32_t code = kSmartErrorNotPDF;
          try {
            given->Seek(0, plat::soBeginning);
            code = row.ReadNavigation(static_cast<int>(row.Docs.size()) - 1, *given, pages[k].Source);
          } catch (const std::exception&) {
          }
          if (code == kSmartErrorNone)
            known->second = given;
          else
            row.Docs.pop_back();
        }
        navigation = known->second;
      }
      if (const int32_t code = row.Read(static_cast<int>(k), *pages[k].PDF, pages[k].Source, navigation)) return code;
      // Each page's document holds a few objects; a row holds thousands of
      // them at once.
      row.Docs[k].Reader->Structure().ReleaseReserve();
      row.Docs[k].View->LocalStructure().ReleaseReserve();
      if (progress && !progress(static_cast<int32_t>(k + 1), static_cast<int32_t>(pages.size()))) {
        if (cancelled) *cancelled = true;
        return kSmartErrorNone;
      }
    }
    row.PrepareCopies();
    row.PrepareCatalog(pages);
    row.JoinLayers();
  } catch (const std::exception&) {
    return kSmartErrorCannotOpen;
  }
  try {
    row.WriteAll(out);
  } catch (const ESmartNumberCap&) {
    return kSmartErrorNumberCap;
  } catch (const std::exception&) {
    return kSmartErrorWrite;
  }
  return kSmartErrorNone;
}

}  // namespace engine
