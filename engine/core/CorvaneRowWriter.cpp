#include "engine/core/CorvaneRowWriter.h"

#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "PDFLimits.h"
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
// - a special key: an object this writer makes (catalog, page tree, outline root).
using TKey = int64_t;
constexpr int64_t kDocTag = int64_t{1} << 60;
constexpr int64_t kSpecialTag = int64_t{2} << 60;
TKey GroupKey(int g, int32_t n) { return (int64_t{g} << 32) | static_cast<uint32_t>(n); }
TKey DocKey(int d, int32_t n) { return kDocTag | (int64_t{d} << 32) | static_cast<uint32_t>(n); }
enum : int { kCatalog = 0, kPageTree = 1, kOutlineRoot = 2 };
TKey SpecialKey(int i) { return kSpecialTag | i; }
bool IsSpecial(TKey k) { return (k & kSpecialTag) != 0; }
bool IsDocKey(TKey k) { return (k & kDocTag) != 0; }
int KeyOwner(TKey k) { return static_cast<int>((k >> 32) & 0xFFFFFF); }
int32_t KeyNumber(TKey k) { return static_cast<int32_t>(k & 0xFFFFFFFF); }

size_t TextHash(std::string_view text) { return std::hash<std::string_view>{}(text) ^ (text.size() * 0x9E3779B9u); }

std::unique_ptr<TPDFStructure> NewScratch() {
  auto s = std::make_unique<TPDFStructure>();
  s->Precision = kSmartNumberDecimals;
  return s;
}

struct TDoc {
  std::unique_ptr<TSmartPDFReader> Reader;
  std::unique_ptr<TSmartPDFDocument> View;
  int Group = -1;
  // Its objects keep the file's numbering and agree with the other
  // documents of its group.
  bool Unified = false;
  std::vector<int32_t> Pages;  // its own pages, in tree order
  std::unordered_set<int32_t> Own;
  std::unordered_map<int32_t, char> Kinds;  // 'a' no object, 'p' page, 'o' other
  std::unique_ptr<TPDFStructure> Scratch = NewScratch();
  std::string FirstID;
};

struct TGroup {
  std::string ID;
  int32_t Root = 0;
  int32_t PageTree = 0;
  int First = 0;  // the document whose navigation the output keeps
  std::unordered_map<int32_t, size_t> Hashes;
  std::unordered_map<int32_t, int> Slots;  // page number -> document placed there first
};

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
  std::unordered_map<TKey, int32_t> Out;
  std::vector<TKey> Order;
  std::unordered_map<TKey, int> Supplier;
  TPDFDictionary* Catalog = nullptr;  // the output's, in document 0's local structure
  std::string OutlineRootText;

  bool Text(TDoc& d, int32_t n, std::string& text) {
    if (n <= 0) return false;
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
    auto it = d.Kinds.find(n);
    if (it != d.Kinds.end()) return it->second;
    std::string text;
    const char kind = !Text(d, n, text) ? 'a' : SmartTypeOfText(text) == "Page" ? 'p' : 'o';
    d.Kinds.emplace(n, kind);
    return kind;
  }

  int32_t Number(TKey key) {
    auto [it, added] = Out.emplace(key, 0);
    if (added) {
      Order.push_back(key);
      it->second = static_cast<int32_t>(Order.size());
    }
    return it->second;
  }

  int32_t AddForeign(TForeign f) {
    Foreign.push_back(f);
    return -static_cast<int32_t>(Foreign.size());
  }

  // The output number of document k's object n (numbers below 0 name
  // foreign entries); 0 when the output has no such object.
  int64_t Map(int k, int64_t n) {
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
    TGroup& g = Groups[d.Group];
    if (kind == 'p') {
      const bool own = d.Own.count(number) != 0;
      auto slot = g.Slots.find(number);
      // A document written apart names its own page only: the file's other
      // pages may stand elsewhere under the same numbers.
      if (!d.Unified && !own) return 0;
      // A page placed a second time is a page object of its own.
      if (own && (slot == g.Slots.end() || slot->second != k)) return Number(DocKey(k, number));
      // A page of the file that is not in the row any more.
      if (slot == g.Slots.end()) return 0;
      return Number(GroupKey(d.Group, number));
    }
    if (!d.Unified) return Number(DocKey(k, number));
    const TKey key = GroupKey(d.Group, number);
    if (!Supplier.count(key)) Supplier.emplace(key, Kind(Docs[g.First], number) == 'o' ? g.First : k);
    return Number(key);
  }

  // Reads input k, puts it into a group and learns its objects.
  int32_t Read(int k, plat::TStream& stream) {
    TDoc& d = Docs[k];
    stream.Seek(0, plat::soBeginning);
    d.Reader = std::make_unique<TSmartPDFReader>(stream);
    if (d.Reader->Status != TSmartPDFReader::StatusReady) return kSmartErrorNotPDF;
    if (d.Reader->TrailerReference("Encrypt") || d.Reader->TrailerDictionary("Encrypt")) return kSmartErrorEncrypted;
    d.View = std::make_unique<TSmartPDFDocument>(*d.Reader);
    TSmartPDFDocument& v = *d.View;
    if (!v.Root || !v.RootRef || !v.Pages || !v.PagesRef) return kSmartErrorNotPDF;
    for (int32_t i = 1; i <= v.FoundPageCount(); ++i) {
      TPDFIndRef* ref = v.PageReference(i);
      if (ref && d.Own.insert(ref->ObjectNumber).second) d.Pages.push_back(ref->ObjectNumber);
    }
    if (d.Pages.empty()) return kSmartErrorNotPDF;
    // Each page takes what it inherited and hangs under the output's tree.
    v.PushDownInheritedAttributes();
    for (int32_t p : d.Pages) {
      TPDFDictionary* page = AsDict(v.GetObject(p, nullptr));
      if (!page) return kSmartErrorNotPDF;
      TPDFIndRef* parent = AsRef(page->GetValue("Parent", false));
      if (!parent || parent->ObjectNumber != v.PagesRef->ObjectNumber) {
        page->SetValue("Parent", page->Owner->NewIndRef(v.PagesRef->ObjectNumber, v.PagesRef->Generation));
        v.RecordObject(p, page);
      }
    }
    if (TPDFObject* id = v.Resolve(d.Reader->NewestTrailer ? d.Reader->NewestTrailer->GetValue("ID", false) : nullptr))
      if (TPDFArray* array = AsArray(id); array && array->Count() > 0)
        if (auto* first = dynamic_cast<TPDFString*>(v.Resolve(array->ItemAt(0)))) d.FirstID = first->Value();

    int group = -1;
    if (!d.FirstID.empty())
      for (size_t g = 0; g < Groups.size() && group < 0; ++g)
        if (Groups[g].ID == d.FirstID && Groups[g].Root == v.RootRef->ObjectNumber &&
            Groups[g].PageTree == v.PagesRef->ObjectNumber)
          group = static_cast<int>(g);
    std::vector<std::pair<int32_t, size_t>> hashes;
    if (group < 0) {
      Groups.push_back({d.FirstID, v.RootRef->ObjectNumber, v.PagesRef->ObjectNumber, k, {}, {}});
      d.Group = static_cast<int>(Groups.size()) - 1;
      d.Unified = true;
      std::vector<int32_t> starts{v.RootRef->ObjectNumber};
      if (v.InfoRef) starts.push_back(v.InfoRef->ObjectNumber);
      starts.insert(starts.end(), d.Pages.begin(), d.Pages.end());
      Walk(d, starts, hashes);
    } else {
      d.Group = group;
      Walk(d, d.Pages, hashes);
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
    if (d.Unified)
      for (const auto& [n, h] : hashes) g.Hashes.emplace(n, h);
    // A page keeps the file's destinations to it even when its document is
    // written apart (a page rewritten by the editor keeps the numbers it
    // had, but its new objects may take numbers other pages use).
    for (int32_t p : d.Pages) g.Slots.emplace(p, k);
    return kSmartErrorNone;
  }

  // Learns the objects reached from starts: their kinds and, except for
  // pages and the page tree, the hashes of their texts. Pages that are not
  // the document's own are not followed.
  void Walk(TDoc& d, const std::vector<int32_t>& starts, std::vector<std::pair<int32_t, size_t>>& hashes) {
    std::vector<int32_t> stack(starts.rbegin(), starts.rend());
    std::unordered_set<int32_t> visited;
    std::string text, unused;
    const int32_t tree = d.View->PagesRef->ObjectNumber;
    while (!stack.empty()) {
      const int32_t n = stack.back();
      stack.pop_back();
      if (n <= 0 || n == tree || !visited.insert(n).second) continue;
      if (!Text(d, n, text)) {
        d.Kinds.emplace(n, 'a');
        continue;
      }
      const bool page = SmartTypeOfText(text) == "Page";
      d.Kinds.emplace(n, page ? 'p' : 'o');
      if (page && !d.Own.count(n)) continue;
      if (!page) hashes.emplace_back(n, TextHash(text));
      SmartMapReferences(
          text,
          [&stack](int64_t r) {
            if (r > 0) stack.push_back(static_cast<int32_t>(r));
            return r;
          },
          unused);
    }
  }

  // Outline items of group g whose destination page is not in the row
  // lose their destination; the items stay.
  void DropLostDestinations(TGroup& g) {
    TDoc& d = Docs[g.First];
    TSmartPDFDocument& v = *d.View;
    TPDFDictionary* outlines = AsDict(v.Resolve(v.Root->GetValue("Outlines", false)));
    if (!outlines) return;
    auto lost = [&](TPDFObject* dest) {
      TPDFArray* array = AsArray(v.Resolve(dest));
      TPDFIndRef* page = array && array->Count() > 0 ? AsRef(array->ItemAt(0)) : nullptr;
      return page && Kind(d, page->ObjectNumber) != 'o' && !g.Slots.count(page->ObjectNumber);
    };
    std::vector<int32_t> stack;
    if (TPDFIndRef* first = AsRef(outlines->GetValue("First", false))) stack.push_back(first->ObjectNumber);
    std::unordered_set<int32_t> visited;
    while (!stack.empty() && visited.size() < 1000000) {
      const int32_t n = stack.back();
      stack.pop_back();
      if (!visited.insert(n).second) continue;
      TPDFDictionary* item = AsDict(v.GetObject(n, nullptr));
      if (!item) continue;
      for (const char* key : {"Next", "First"})
        if (TPDFIndRef* ref = AsRef(item->GetValue(key, false))) stack.push_back(ref->ObjectNumber);
      bool changed = false;
      if (TPDFObject* dest = item->GetValue("Dest", false); dest && lost(dest)) {
        item->DetachKey("Dest");
        changed = true;
      }
      if (TPDFDictionary* action = AsDict(v.Resolve(item->GetValue("A", false)))) {
        auto* s = dynamic_cast<TPDFName*>(v.Resolve(action->GetValue("S", false)));
        if (s && s->WriteToString() == "/GoTo" && lost(action->GetValue("D", false))) {
          item->DetachKey("A");
          changed = true;
        }
      }
      if (changed) v.RecordObject(n, item);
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

  // The output catalog: document 0's, with the page tree made here and the
  // navigation of every group once.
  void PrepareCatalog(const std::vector<TSmartRowPage>& pages) {
    TSmartPDFDocument& v0 = *Docs[0].View;
    TPDFStructure& local = v0.LocalStructure();
    Catalog = AsDict(SmartCopyValue(local, v0.Root));
    if (!Catalog) Catalog = local.NewDictionary();
    Catalog->SetValue("Type", local.NewName("Catalog"));
    Catalog->SetValue("Pages", local.NewIndRef(AddForeign({-1, 0, false, SpecialKey(kPageTree)}), 0));
    auto foreignRef = [&](int doc, TPDFObject* value) -> TPDFObject* {
      TSmartPDFDocument& v = *Docs[doc].View;
      // Document 0's values keep their form: the catalog uses its numbers.
      if (doc == 0) return SmartCopyValue(local, value);
      if (TPDFIndRef* ref = AsRef(value)) return local.NewIndRef(AddForeign({doc, ref->ObjectNumber, false, 0}), 0);
      // A direct value becomes an object of its document.
      TPDFObject* copy = SmartCopyValue(v.LocalStructure(), value);
      if (!copy) return nullptr;
      TPDFIndRef* ref = v.NewIndirectObject(copy);
      return local.NewIndRef(AddForeign({doc, ref->ObjectNumber, true, 0}), 0);
    };

    for (TGroup& g : Groups) DropLostDestinations(g);

    // Outlines: each group's top items, one after another.
    std::vector<std::pair<int, TPDFDictionary*>> withOutlines;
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

    // Named destinations and the open action: the first group that has them.
    for (const char* key : {"Names", "Dests", "OpenAction"}) {
      Catalog->DetachKey(key);
      for (TGroup& g : Groups) {
        TPDFObject* value = Docs[g.First].View->Root->GetValue(key, false);
        if (!value) continue;
        if (TPDFObject* ref = foreignRef(g.First, value)) Catalog->SetValue(key, ref);
        break;
      }
    }

    // Page labels hold while the row is one file's own pages in order.
    bool labels = Groups.size() == 1 && pages.size() == Docs.size();
    for (size_t i = 0; labels && i < Docs.size(); ++i)
      labels = Docs[i].Unified && Docs[i].Pages.size() == 1 && pages[i].SourcePage == static_cast<int32_t>(i + 1) &&
               pages[i].SourcePages == static_cast<int32_t>(pages.size());
    if (!labels) Catalog->DetachKey("PageLabels");

    // Form fields: the first group's form takes the other groups' fields.
    Catalog->DetachKey("AcroForm");
    int base = -1;
    for (TGroup& g : Groups) {
      TSmartPDFDocument& v = *Docs[g.First].View;
      if (!v.HasAcroForm() || !v.AcroFormRef) continue;
      if (base < 0) {
        base = g.First;
        continue;
      }
      TSmartPDFDocument& b = *Docs[base].View;
      TPDFArray* theirs = v.FormFields();
      TPDFArray* fields = AsArray(SmartCopyValue(b.LocalStructure(), b.FormFields()));
      if (!theirs || !fields) continue;
      for (TPDFObject* item : theirs->Items())
        if (TPDFIndRef* ref = AsRef(item))
          fields->Add(b.LocalStructure().NewIndRef(AddForeign({g.First, ref->ObjectNumber, false, 0}), 0));
      b.AcroForm->SetValue("Fields", fields);
      if (v.NeedAppearances()) {
        auto* yes = b.LocalStructure().NewBoolean(true);
        b.AcroForm->SetValue("NeedAppearances", yes);
      }
      b.RecordObject(b.AcroFormRef->ObjectNumber, b.AcroForm);
    }
    if (base >= 0)
      Catalog->SetValue("AcroForm", local.NewIndRef(AddForeign({base, Docs[base].View->AcroFormRef->ObjectNumber, false, 0}), 0));
  }

  // The text of an output object before its references are mapped, and the
  // document whose numbers it uses.
  bool SourceText(TKey key, int& doc, std::string& text) {
    if (IsSpecial(key)) {
      doc = 0;
      switch (static_cast<int>(key & 0xFF)) {
        case kCatalog:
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
      return false;
    }
    const int owner = KeyOwner(key);
    const int32_t n = KeyNumber(key);
    if (IsDocKey(key)) {
      doc = owner;
    } else {
      TGroup& g = Groups[owner];
      auto slot = g.Slots.find(n);
      doc = slot != g.Slots.end() ? slot->second : Supplier.at(key);
    }
    return Text(Docs[doc], n, text);
  }

  void WriteAll(plat::TStream& out) {
    TSmartPDFWriter writer(out);
    std::vector<std::string> versions;
    for (TDoc& d : Docs) versions.push_back(d.Reader->Version);
    writer.WriteHeader(SmartOutputVersion(versions));
    const int32_t root = Number(SpecialKey(kCatalog));
    TSmartPDFDocument& v0 = *Docs[0].View;
    const int64_t info = v0.InfoRef ? Map(0, v0.InfoRef->ObjectNumber) : 0;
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
            auto map = [this, doc](int64_t n) { return Map(doc, n); };
            done = SmartMapReferences(text, map, mapped);
            if (!done && !IsSpecial(key)) {
              // The file's own text did not scan; its parsed form may.
              TDoc& d = Docs[doc];
              if (TPDFObject* obj = d.View->GetObject(KeyNumber(key), d.Scratch.get()))
                done = SmartMapReferences(SmartObjectText(obj), map, mapped);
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
    const std::string first = Docs[0].FirstID.empty() ? second : Docs[0].FirstID;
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
  try {
    for (size_t k = 0; k < pages.size(); ++k) {
      if (!pages[k].PDF) return kSmartErrorCannotOpen;
      if (const int32_t code = row.Read(static_cast<int>(k), *pages[k].PDF)) return code;
      if (progress && !progress(static_cast<int32_t>(k + 1), static_cast<int32_t>(pages.size()))) {
        if (cancelled) *cancelled = true;
        return kSmartErrorNone;
      }
    }
    row.PrepareCatalog(pages);
  } catch (const std::exception&) {
    return kSmartErrorCannotOpen;
  }
  try {
    row.WriteAll(out);
  } catch (const std::exception&) {
    return kSmartErrorWrite;
  }
  return kSmartErrorNone;
}

}  // namespace engine
