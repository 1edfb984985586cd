#include "engine/core/CorvaneCopyNavigation.h"

#include <algorithm>
#include <exception>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "PDFLimits.h"
#include "engine/core/CorvaneSmartWriter.h"

namespace engine {

// The file's navigation as the copies of its pages need it: plain numbers
// and texts, read once and shared (read only) by every copy of the file.
// Everything a copy takes is found by its pages, so that a copy costs what
// its own entries cost, not what the file's whole outline, names, threads,
// form or structure tree hold.
struct TSmartNavigationIndex {
  static constexpr size_t kNone = static_cast<size_t>(-1);

  // Outline items in document order (an item before its kids): the pages
  // (object numbers) their destinations lead to.
  struct TItem {
    int32_t Number = 0;
    size_t Parent = kNone;  // the item it hangs under; kNone at the top
    std::vector<int32_t> Pages;
    bool Walked = true;  // its kids were read (not past the nesting limit)
  };
  std::vector<TItem> Items;
  std::unordered_map<int32_t, std::vector<size_t>> ItemsByPage;

  // Named destinations, the tree's by string and the catalog's Dests by
  // name, as text (a file may name hundreds of thousands); and the entries
  // that lead to each page, in name order: a copy of a page takes its own
  // without a walk of every name of the file.
  TSmartNameTables Names;
  std::unordered_map<int32_t, std::vector<uint32_t>> TreeByPage, DictByPage;

  // Article threads of the catalog's Threads, each with its beads in
  // reading order and the page each bead's P names.
  struct TThread {
    int32_t Number = 0;
    int32_t Generation = 0;
    std::vector<std::pair<int32_t, int32_t>> Beads;  // (bead, page)
  };
  std::vector<TThread> Threads;
  // Page -> (thread, place of the bead in it).
  std::unordered_map<int32_t, std::vector<std::pair<size_t, size_t>>> BeadsByPage;

  // The fields the form's Fields list: number and generation in order, and
  // each number's first place there.
  std::vector<std::pair<int32_t, int32_t>> TopFields;
  std::unordered_map<int32_t, size_t> TopFieldPlace;
  // The form's fields that have kids (Kids), by number: the field without
  // its Kids as text, and its kids in order.
  struct TFieldNode {
    std::string Head;
    std::vector<std::pair<int32_t, int32_t>> Kids;
    std::unordered_map<int32_t, size_t> KidPlace;
  };
  std::unordered_map<int32_t, TFieldNode> FieldNodes;
  // Every field and widget below Fields: the field whose Kids list it
  // (0 for a top field).
  std::unordered_map<int32_t, int32_t> FieldParent;
  // The calculation order: each entry and the top field above it.
  struct TOrder {
    int32_t Number = 0;
    int32_t Generation = 0;
    int32_t Top = 0;
  };
  std::vector<TOrder> CalculationOrder;
  bool FormRead = false;

  // The structure tree: every element below the root, and the root
  // itself, with its entries but K as text, and K's items.
  struct TKid {
    int32_t Element = 0;  // the element this item is (0: content)
    int32_t Generation = 0;
    int32_t Page = 0;  // content: the page it lies on (0: not known)
    std::string Text;  // content: the item's text
  };
  struct TElement {
    int32_t Parent = 0;
    // K names content of a page (MCR or OBJR with Pg), or the element
    // refers to other elements through Ref: a copy always looks at it.
    bool Mixed = false;
    bool KArray = true;  // K is an array (else a single item)
    std::string Head;    // its entries but K
    std::vector<TKid> Kids;
    // For long K: the place of each element it names, and its content
    // items by page.
    std::unordered_map<int32_t, size_t> KidPlace;
    std::unordered_map<int32_t, std::vector<size_t>> ContentByPage;
  };
  std::unordered_map<int32_t, TElement> Elements;
  int32_t StructRoot = 0;
  // The structure tree's parent tree: each key's value as text.
  std::unordered_map<int64_t, std::string> ParentTree;
};

namespace {

TPDFDictionary* AsDict(TPDFObject* obj) { return dynamic_cast<TPDFDictionary*>(obj); }
TPDFArray* AsArray(TPDFObject* obj) { return dynamic_cast<TPDFArray*>(obj); }
TPDFIndRef* AsRef(TPDFObject* obj) { return dynamic_cast<TPDFIndRef*>(obj); }

// K lists this long or longer are looked up by place instead of walked.
constexpr size_t kIndexedKids = 16;

// The page a destination array names first, 0 for none.
int32_t DestPage(TPDFArray* dest) {
  TPDFIndRef* page = dest && dest->Count() > 0 ? AsRef(dest->ItemAt(0)) : nullptr;
  return page ? page->ObjectNumber : 0;
}

// The text of dict's entries but those of leave.
std::string HeadText(TPDFStructure& scratch, TPDFDictionary* dict, std::initializer_list<std::string_view> leave) {
  TPDFDictionary* head = scratch.NewDictionary();
  for (const TPDFDictEntry& e : dict->Entries()) {
    if (!e.Key || !e.Value) continue;
    const std::string& key = e.Key->Value();
    if (std::find(leave.begin(), leave.end(), key) != leave.end()) continue;
    if (TPDFObject* copy = SmartCopyValue(scratch, e.Value)) head->SetValue(key, copy);
  }
  return SmartObjectText(head);
}

class TIndexBuilder {
 public:
  TIndexBuilder(TSmartPDFDocument& view, TSmartNavigationIndex& index) : V_(view), X_(index) {
    Scratch_.Precision = kSmartNumberDecimals;
  }

  void Build() {
    if (!V_.Root) return;
    ReadNames();
    ReadOutline();
    ReadThreads();
    ReadStructure();
    ReadForm();
  }

 private:
  // Object n of the view parsed into a structure of the caller's, which it
  // empties when done: a walk over a long tree does not leave every node
  // parsed in the reader.
  TPDFObject* Read(int32_t n, TPDFStructure* into) { return V_.GetObject(n, into); }

  void ReadNames() {
    SmartLoadNameTables(V_, X_.Names);
    auto byPage = [](const TSmartNameTable& t, std::unordered_map<int32_t, std::vector<uint32_t>>& into) {
      for (size_t i = 0; i < t.Entries.size(); ++i)
        if (t.Entries[i].Page > 0) into[t.Entries[i].Page].push_back(static_cast<uint32_t>(i));
    };
    byPage(X_.Names.Tree, X_.TreeByPage);
    byPage(X_.Names.Dict, X_.DictByPage);
  }

  // The page a destination under key of holder leads to (0 for none).
  int32_t Target(TPDFDictionary* holder, std::string_view key) {
    TPDFObject* value = holder->GetValue(key, false);
    TPDFObject* resolved = V_.Resolve(value);
    if (dynamic_cast<TPDFString*>(resolved) || dynamic_cast<TPDFName*>(resolved)) {
      const TSmartNameTable::TEntry* e = X_.Names.Find(resolved);
      return e ? e->Page : 0;
    }
    return DestPage(SmartExplicitDest(V_, value));
  }

  // ---- outline ----
  void ReadOutline() {
    TPDFObject* value = V_.Root->GetValue("Outlines", false);
    TPDFDictionary* outlines = AsDict(V_.Resolve(value));
    if (!outlines) return;
    std::unordered_set<int32_t> visited;
    if (TPDFIndRef* ref = AsRef(value)) visited.insert(ref->ObjectNumber);
    TPDFIndRef* first = AsRef(outlines->GetValue("First", false));
    // Lists still to read: (first item, parent item, depth); each item's
    // kids are read after the item, so an item comes before its kids, and
    // siblings keep their order.
    struct TList {
      int32_t First;
      size_t Parent;
      int32_t Depth;
    };
    std::vector<TList> lists;
    if (first) lists.push_back({first->ObjectNumber, TSmartNavigationIndex::kNone, 0});
    // Depth first: the kids of an item are read before its next sibling.
    while (!lists.empty()) {
      TList list = lists.back();
      lists.pop_back();
      const int32_t number = list.First;
      if (number <= 0 || !visited.insert(number).second) continue;
      Scratch_.Clear();
      TPDFDictionary* item = AsDict(Read(number, &Scratch_));
      if (!item) continue;
      const size_t at = X_.Items.size();
      X_.Items.push_back({});
      X_.Items[at].Number = number;
      X_.Items[at].Parent = list.Parent;
      TPDFIndRef* next = AsRef(item->GetValue("Next", false));
      TPDFIndRef* kid = AsRef(item->GetValue("First", false));
      std::vector<int32_t> pages;
      SmartSettleActions(V_, item, [&](TPDFDictionary* holder, std::string_view key) {
        if (const int32_t page = Target(holder, key)) pages.push_back(page);
        return TSmartDestFate::kKeep;
      });
      for (int32_t page : pages) {
        auto& byPage = X_.ItemsByPage[page];
        if (byPage.empty() || byPage.back() != at) byPage.push_back(at);
      }
      X_.Items[at].Pages = std::move(pages);
      // The next sibling waits below the kids.
      if (next) lists.push_back({next->ObjectNumber, list.Parent, list.Depth});
      if (kid) {
        if (list.Depth < kMaxNestingDepth)
          lists.push_back({kid->ObjectNumber, at, list.Depth + 1});
        else
          X_.Items[at].Walked = false;
      }
    }
    Scratch_.Clear();
  }

  // ---- threads ----
  void ReadThreads() {
    TPDFArray* threads = AsArray(V_.Resolve(V_.Root->GetValue("Threads", false)));
    if (!threads) return;
    std::vector<std::pair<int32_t, int32_t>> listed;
    for (TPDFObject* item : threads->Items())
      if (TPDFIndRef* ref = AsRef(item)) listed.emplace_back(ref->ObjectNumber, ref->Generation);
    std::unordered_set<int32_t> seen;
    for (const auto& [number, generation] : listed) {
      if (!seen.insert(number).second) continue;
      Scratch_.Clear();
      TPDFDictionary* thread = AsDict(Read(number, &Scratch_));
      TPDFIndRef* first = thread ? AsRef(thread->GetValue("F", false)) : nullptr;
      TSmartNavigationIndex::TThread t;
      t.Number = number;
      t.Generation = generation;
      // The beads' ring, each bead once.
      for (int32_t bead = first ? first->ObjectNumber : 0; bead > 0 && seen.insert(bead).second;) {
        Scratch_.Clear();
        TPDFDictionary* dict = AsDict(Read(bead, &Scratch_));
        if (!dict) break;
        TPDFIndRef* page = AsRef(dict->GetValue("P", false));
        t.Beads.emplace_back(bead, page ? page->ObjectNumber : 0);
        TPDFIndRef* next = AsRef(dict->GetValue("N", false));
        bead = next ? next->ObjectNumber : 0;
      }
      const size_t index = X_.Threads.size();
      for (size_t i = 0; i < t.Beads.size(); ++i)
        if (t.Beads[i].second > 0) X_.BeadsByPage[t.Beads[i].second].emplace_back(index, i);
      X_.Threads.push_back(std::move(t));
    }
    Scratch_.Clear();
  }

  // ---- form ----
  // Every field below the form's Fields once: its parent, and for a field
  // with kids its entries and kids.
  void ReadForm() {
    X_.FormRead = true;
    TPDFArray* all = V_.AcroForm ? AsArray(V_.Resolve(V_.AcroForm->GetValue("Fields", false))) : nullptr;
    if (!all) return;
    std::vector<std::pair<int32_t, int32_t>> pending;  // (field, parent)
    for (TPDFObject* item : all->Items())
      if (TPDFIndRef* ref = AsRef(item)) {
        X_.TopFieldPlace.emplace(ref->ObjectNumber, X_.TopFields.size());
        X_.TopFields.emplace_back(ref->ObjectNumber, ref->Generation);
      }
    for (auto it = X_.TopFields.rbegin(); it != X_.TopFields.rend(); ++it) pending.emplace_back(it->first, 0);
    while (!pending.empty()) {
      const auto [n, parent] = pending.back();
      pending.pop_back();
      if (!X_.FieldParent.emplace(n, parent).second) continue;
      Scratch_.Clear();
      TPDFDictionary* field = AsDict(Read(n, &Scratch_));
      if (!field) continue;
      TPDFArray* kids = AsArray(V_.Resolve(field->GetValue("Kids", false)));
      if (!kids) continue;
      TSmartNavigationIndex::TFieldNode node;
      for (TPDFObject* item : kids->Items())
        if (TPDFIndRef* ref = AsRef(item)) {
          node.KidPlace.emplace(ref->ObjectNumber, node.Kids.size());
          node.Kids.emplace_back(ref->ObjectNumber, ref->Generation);
        }
      try {
        node.Head = HeadText(Scratch_, field, {"Kids"});
      } catch (const EPDFWriteError&) {
        continue;
      }
      for (auto it = node.Kids.rbegin(); it != node.Kids.rend(); ++it) pending.emplace_back(it->first, n);
      X_.FieldNodes.emplace(n, std::move(node));
    }
    Scratch_.Clear();
    if (TPDFArray* co = AsArray(V_.Resolve(V_.AcroForm->GetValue("CO", false))))
      for (TPDFObject* item : co->Items())
        if (TPDFIndRef* ref = AsRef(item))
          X_.CalculationOrder.push_back({ref->ObjectNumber, ref->Generation, TopOf(ref->ObjectNumber)});
  }

  // The top field above field n (n itself at the top), 0 when n is no field
  // of the form.
  int32_t TopOf(int32_t n) {
    std::unordered_set<int32_t> visited;
    for (auto it = X_.FieldParent.find(n); it != X_.FieldParent.end() && visited.insert(n).second;
         it = X_.FieldParent.find(n)) {
      if (it->second == 0) return n;
      n = it->second;
    }
    return 0;
  }

  // ---- structure tree ----
  void ReadStructure() {
    TPDFIndRef* rootRef = AsRef(V_.Root->GetValue("StructTreeRoot", false));
    if (!rootRef) return;
    X_.StructRoot = rootRef->ObjectNumber;
    // Elements to read: (number, parent in the walk).
    std::vector<std::pair<int32_t, int32_t>> pending{{rootRef->ObjectNumber, 0}};
    // Items that are references to something that is no element are
    // content: their pages are learnt once the walk knows every element.
    std::vector<std::pair<int32_t, size_t>> refItems;  // (element, item)
    while (!pending.empty()) {
      const auto [n, parent] = pending.back();
      pending.pop_back();
      if (X_.Elements.count(n) || X_.Elements.size() >= static_cast<size_t>(kMaxSmartObjectNumber)) continue;
      Scratch_.Clear();
      TPDFDictionary* element = AsDict(Read(n, &Scratch_));
      const bool root = n == X_.StructRoot;
      if (!element || (!root && !element->GetValue("S", false))) continue;
      TSmartNavigationIndex::TElement e;
      if (TPDFIndRef* p = AsRef(element->GetValue("P", false))) e.Parent = p->ObjectNumber;
      else e.Parent = parent;
      e.Mixed = element->IndexOfKey("Ref") >= 0;
      TPDFIndRef* pg = AsRef(element->GetValue("Pg", false));
      const int32_t ownPage = pg ? pg->ObjectNumber : 0;
      TPDFObject* k = element->GetValue("K", false);
      TPDFObject* resolvedK = AsRef(k) ? V_.Resolve(k) : k;
      std::vector<TPDFObject*> items;
      if (TPDFArray* list = AsArray(resolvedK)) {
        items.assign(list->Items().begin(), list->Items().end());
      } else if (k) {
        items.push_back(k);
        e.KArray = false;
      }
      for (TPDFObject* item : items) {
        if (!item) continue;
        TSmartNavigationIndex::TKid kid;
        if (TPDFIndRef* ref = AsRef(item)) {
          kid.Element = ref->ObjectNumber;
          kid.Generation = ref->Generation;
          pending.emplace_back(ref->ObjectNumber, n);
          refItems.emplace_back(n, e.Kids.size());
        } else {
          TPDFDictionary* content = AsDict(item);
          TPDFIndRef* itemPage = content ? AsRef(content->GetValue("Pg", false)) : nullptr;
          if (itemPage) e.Mixed = true;
          kid.Page = itemPage ? itemPage->ObjectNumber : ownPage;
          try {
            kid.Text = SmartObjectText(item);
          } catch (const EPDFWriteError&) {
            continue;
          }
        }
        e.Kids.push_back(std::move(kid));
      }
      try {
        e.Head = HeadText(Scratch_, element, {"K"});
      } catch (const EPDFWriteError&) {
        continue;
      }
      X_.Elements.emplace(n, std::move(e));
    }
    Scratch_.Clear();
    // A reference to an object that is no element (an MCR or OBJR of its
    // own) is content, on the page it names.
    for (const auto& [n, at] : refItems) {
      auto& e = X_.Elements[n];
      TSmartNavigationIndex::TKid& kid = e.Kids[at];
      if (X_.Elements.count(kid.Element)) continue;
      Scratch_.Clear();
      TPDFDictionary* content = AsDict(Read(kid.Element, &Scratch_));
      TPDFIndRef* itemPage = content ? AsRef(content->GetValue("Pg", false)) : nullptr;
      if (itemPage) e.Mixed = true;
      kid.Page = itemPage ? itemPage->ObjectNumber : 0;
      kid.Text = std::to_string(kid.Element) + " " + std::to_string(kid.Generation) + " R";
      kid.Element = 0;
      if (!itemPage) {
        // The element's own page, as for a marked-content number.
        Scratch_.Clear();
        TPDFDictionary* element = AsDict(Read(n, &Scratch_));
        TPDFIndRef* pg = element ? AsRef(element->GetValue("Pg", false)) : nullptr;
        kid.Page = pg ? pg->ObjectNumber : 0;
      }
    }
    Scratch_.Clear();
    for (auto& [n, e] : X_.Elements) {
      if (e.Kids.size() < kIndexedKids) continue;
      for (size_t i = 0; i < e.Kids.size(); ++i) {
        if (e.Kids[i].Element) e.KidPlace.emplace(e.Kids[i].Element, i);
        else e.ContentByPage[e.Kids[i].Page].push_back(i);
      }
    }
    // The parent tree: each key's value.
    TPDFDictionary* root = AsDict(V_.Resolve(V_.Root->GetValue("StructTreeRoot", false)));
    if (!root) return;
    std::vector<std::pair<TPDFObject*, int32_t>> stack{{root->GetValue("ParentTree", false), 0}};
    std::unordered_set<int32_t> visited;
    while (!stack.empty()) {
      auto [value, depth] = stack.back();
      stack.pop_back();
      if (TPDFIndRef* ref = AsRef(value); ref && !visited.insert(ref->ObjectNumber).second) continue;
      TPDFDictionary* node = AsDict(V_.Resolve(value));
      if (!node || depth > kMaxNestingDepth) continue;
      if (TPDFArray* nums = AsArray(V_.Resolve(node->GetValue("Nums", false))))
        for (int32_t i = 0; i + 1 < nums->Count(); i += 2)
          if (auto* key = dynamic_cast<TPDFNumeric*>(V_.Resolve(nums->ItemAt(i)))) try {
              // A page's entry is an array of elements, often an object of
              // its own: its items are what the copy needs.
              TPDFObject* entry = nums->ItemAt(i + 1);
              if (TPDFArray* list = AsArray(V_.Resolve(entry))) entry = list;
              X_.ParentTree.emplace(key->AsInteger(), SmartObjectText(entry));
            } catch (const EPDFWriteError&) {
            }
      if (TPDFArray* kids = AsArray(V_.Resolve(node->GetValue("Kids", false))))
        for (auto it = kids->Items().rbegin(); it != kids->Items().rend(); ++it) stack.push_back({*it, depth + 1});
    }
  }

  TSmartPDFDocument& V_;
  TSmartNavigationIndex& X_;
  TPDFStructure Scratch_;
};

// Builds the trimmed copies for one page copy.
class TTrim {
 public:
  TTrim(TSmartPDFDocument& view, const TSmartNavigationIndex& index, const std::unordered_set<int32_t>& chosen)
      : V_(view), X_(index), Chosen_(chosen), L_(view.LocalStructure()) {}

  void Run() {
    if (!V_.Root || !V_.RootRef) return;
    Catalog_ = AsDict(SmartCopyValue(L_, V_.Root));
    if (!Catalog_) return;
    Outline();
    Names();
    Threads();
    Form();
    Structure();
    V_.RecordObject(V_.RootRef->ObjectNumber, Catalog_);
    V_.Root = Catalog_;
  }

 private:
  bool OnChosen(int32_t page) const { return page > 0 && Chosen_.count(page) != 0; }

  // A copy of object n of the file, in the view's local structure.
  TPDFDictionary* CopyOf(int32_t n) {
    std::string text;
    if (!V_.IsRecorded(n) && V_.Reader().RawObjectText(n, text)) try {
        if (TPDFDictionary* copy = AsDict(L_.ParseText(text))) return copy;
      } catch (const std::exception&) {
      }
    return AsDict(SmartCopyValue(L_, V_.GetObject(n, nullptr)));
  }

  // Stores value under key of the catalog: in the object it names when the
  // catalog refers to one, else in the catalog itself.
  void Store(std::string_view key, TPDFObject* value) {
    if (TPDFIndRef* ref = AsRef(Catalog_->GetValue(key, false)))
      V_.RecordObject(ref->ObjectNumber, value);
    else
      Catalog_->SetValue(key, value);
  }

  // ---- outline ----
  void Outline() {
    TPDFObject* value = Catalog_->GetValue("Outlines", false);
    if (!value) return;
    // The items that lead to the chosen pages, and those above them (or,
    // in a flat outline, the items alone).
    std::vector<size_t> kept;
    std::unordered_set<size_t> seen;
    for (int32_t page : Chosen_) {
      auto it = X_.ItemsByPage.find(page);
      if (it == X_.ItemsByPage.end()) continue;
      for (size_t i : it->second)
        for (size_t at = i; at != TSmartNavigationIndex::kNone && seen.insert(at).second;
             at = V_.FlatOutline ? TSmartNavigationIndex::kNone : X_.Items[at].Parent)
          kept.push_back(at);
    }
    TPDFDictionary* outlines = kept.empty() ? nullptr : AsDict(SmartCopyValue(L_, V_.Resolve(value)));
    if (!outlines) {
      Catalog_->DetachKey("Outlines");
      return;
    }
    // In document order: each parent's kept kids in their order.
    std::sort(kept.begin(), kept.end());
    for (size_t i : kept) KeptKids_[V_.FlatOutline ? TSmartNavigationIndex::kNone : X_.Items[i].Parent].push_back(i);
    Relink(outlines, false, TSmartNavigationIndex::kNone, 0);
    Store("Outlines", outlines);
  }

  // Links the kept items under parent (the item at, or the outline root)
  // again and sets its Count; returns how many of them show while parent
  // is open.
  int64_t Relink(TPDFDictionary* parent, bool isItem, size_t at, int32_t depth) {
    std::vector<std::pair<size_t, TPDFDictionary*>> kept;
    if (auto list = KeptKids_.find(at); list != KeptKids_.end())
      for (size_t i : list->second)
        if (TPDFDictionary* copy = CopyOf(X_.Items[i].Number)) kept.emplace_back(i, copy);
    int64_t visible = 0;
    for (size_t k = 0; k < kept.size(); ++k) {
      const auto& item = X_.Items[kept[k].first];
      TPDFDictionary* copy = kept[k].second;
      if (k > 0)
        copy->SetValue("Prev", L_.NewIndRef(X_.Items[kept[k - 1].first].Number, 0));
      else
        copy->DetachKey("Prev");
      if (k + 1 < kept.size())
        copy->SetValue("Next", L_.NewIndRef(X_.Items[kept[k + 1].first].Number, 0));
      else
        copy->DetachKey("Next");
      // A structure element of the item would lead into the whole tree.
      copy->DetachKey("SE");
      if (V_.FlatOutline) {
        // One of a list under the outline's root.
        if (TPDFIndRef* root = AsRef(Catalog_->GetValue("Outlines", false)))
          copy->SetValue("Parent", L_.NewIndRef(root->ObjectNumber, root->Generation));
        copy->DetachKey("First");
        copy->DetachKey("Last");
        copy->DetachKey("Count");
      }
      int64_t below = 0;
      if (item.Walked && depth < kMaxNestingDepth) below = Relink(copy, true, kept[k].first, depth + 1);
      V_.RecordObject(item.Number, copy);
      ++visible;
      if (copy->GetInteger("Count", 0) > 0) visible += below;
    }
    if (kept.empty()) {
      parent->DetachKey("First");
      parent->DetachKey("Last");
      parent->DetachKey("Count");
    } else {
      parent->SetValue("First", L_.NewIndRef(X_.Items[kept.front().first].Number, 0));
      parent->SetValue("Last", L_.NewIndRef(X_.Items[kept.back().first].Number, 0));
      const int32_t count = parent->GetInteger("Count", 0);
      if (parent->IndexOfKey("Count") >= 0 || !isItem)
        parent->SetValue("Count", L_.NewNumeric(static_cast<double>(count < 0 && isItem ? -visible : visible)));
    }
    return visible;
  }

  // ---- named destinations ----
  // The entries of names that lead to the chosen pages, in name order.
  std::vector<uint32_t> ChosenNames(const std::unordered_map<int32_t, std::vector<uint32_t>>& byPage) const {
    std::vector<uint32_t> entries;
    for (int32_t page : Chosen_)
      if (auto it = byPage.find(page); it != byPage.end())
        entries.insert(entries.end(), it->second.begin(), it->second.end());
    if (Chosen_.size() > 1) std::sort(entries.begin(), entries.end());
    return entries;
  }

  void Names() {
    if (V_.LeaveOutAttachments) Catalog_->DetachKey("AF");
    const bool files = V_.LeaveOutAttachments;
    if (TPDFDictionary* names = AsDict(V_.Resolve(Catalog_->GetValue("Names", false)));
        names && (names->IndexOfKey("Dests") >= 0 || (files && names->IndexOfKey("EmbeddedFiles") >= 0))) {
      // The copy holds the tree's root by reference only: the tree itself
      // is never read again here.
      TPDFDictionary* copy = L_.NewDictionary();
      for (const TPDFDictEntry& e : names->Entries()) {
        if (!e.Key || !e.Value) continue;
        const std::string& key = e.Key->Value();
        if (key == "Dests" || (files && key == "EmbeddedFiles")) continue;
        if (TPDFObject* value = SmartCopyValue(L_, e.Value)) copy->SetValue(key, value);
      }
      if (names->IndexOfKey("Dests") >= 0) {
        std::string text;
        const TSmartNameTable& t = X_.Names.Tree;
        for (uint32_t i : ChosenNames(X_.TreeByPage)) {
          const auto& e = t.Entries[i];
          text += " " + SmartObjectText(L_.NewString(std::string(t.Name(e)), 1)) + " ";
          text += t.Text(e);
        }
        if (!text.empty())
          if (TPDFObject* tree = L_.ParseText("<< /Names [" + text + " ] >>"))
            copy->SetValue("Dests", V_.NewIndirectObject(tree));
      }
      if (copy->Count() == 0)
        Catalog_->DetachKey("Names");
      else
        Store("Names", copy);
    }
    // The catalog's Dests dictionary is not read: the index knows its names.
    if (Catalog_->GetValue("Dests", false)) {
      std::string text;
      const TSmartNameTable& t = X_.Names.Dict;
      for (uint32_t i : ChosenNames(X_.DictByPage)) {
        const auto& e = t.Entries[i];
        text += " " + SmartObjectText(L_.NewName(std::string(t.Name(e)))) + " ";
        text += t.Text(e);
      }
      if (text.empty()) {
        Catalog_->DetachKey("Dests");
      } else if (TPDFObject* dests = L_.ParseText("<<" + text + " >>")) {
        Store("Dests", dests);
      }
    }
  }

  // ---- article threads ----
  // Each thread with beads on the chosen pages keeps those beads, linked
  // in a ring of their own in the thread's order; a thread without any
  // leaves the catalog's list. No other page's bead, and so no other page,
  // comes along.
  void Threads() {
    if (!Catalog_->GetValue("Threads", false)) return;
    std::map<size_t, std::vector<size_t>> kept;  // thread -> places of its kept beads
    for (int32_t page : Chosen_)
      if (auto it = X_.BeadsByPage.find(page); it != X_.BeadsByPage.end())
        for (const auto& [thread, place] : it->second) kept[thread].push_back(place);
    TPDFArray* list = L_.NewArray();
    for (auto& [thread, places] : kept) {
      const TSmartNavigationIndex::TThread& t = X_.Threads[thread];
      std::sort(places.begin(), places.end());
      places.erase(std::unique(places.begin(), places.end()), places.end());
      TPDFDictionary* copy = CopyOf(t.Number);
      if (!copy) continue;
      copy->SetValue("F", L_.NewIndRef(t.Beads[places.front()].first, 0));
      V_.RecordObject(t.Number, copy);
      for (size_t k = 0; k < places.size(); ++k) {
        const int32_t bead = t.Beads[places[k]].first;
        TPDFDictionary* beadCopy = CopyOf(bead);
        if (!beadCopy) continue;
        beadCopy->SetValue("N", L_.NewIndRef(t.Beads[places[(k + 1) % places.size()]].first, 0));
        beadCopy->SetValue("V", L_.NewIndRef(t.Beads[places[(k + places.size() - 1) % places.size()]].first, 0));
        V_.RecordObject(bead, beadCopy);
      }
      list->Add(L_.NewIndRef(t.Number, t.Generation));
    }
    if (list->Count() == 0)
      Catalog_->DetachKey("Threads");
    else
      Store("Threads", list);
  }

  // ---- form ----
  // The form keeps the fields of the widgets the chosen pages list with the
  // fields above them, in the form's order; a field above lists only the
  // kids that lead to those widgets. The fields are read from the index,
  // never walked.
  void Form() {
    if (!V_.AcroForm || !V_.AcroFormRef) return;
    std::unordered_set<int32_t> tops;
    std::unordered_map<int32_t, std::unordered_set<int32_t>> keptKids;  // node -> its kids that stay
    for (int32_t page : Chosen_) {
      TPDFDictionary* dict = AsDict(V_.GetObject(page, nullptr));
      TPDFArray* annots = dict ? AsArray(V_.Resolve(dict->GetValue("Annots", false))) : nullptr;
      if (!annots) continue;
      std::vector<int32_t> widgets;
      for (TPDFObject* item : annots->Items())
        if (TPDFIndRef* ref = AsRef(item)) widgets.push_back(ref->ObjectNumber);
      for (int32_t n : widgets) {
        TPDFDictionary* annot = AsDict(V_.GetObject(n, nullptr));
        auto* subtype = annot ? dynamic_cast<TPDFName*>(V_.Resolve(annot->GetValue("Subtype", false))) : nullptr;
        if (!subtype || subtype->Value() != "Widget") continue;
        // Up the chain of fields the form lists it under; a widget the
        // form does not reach stays out of it.
        std::unordered_set<int32_t> visited;
        for (int32_t at = n; visited.insert(at).second && visited.size() <= kMaxNestingDepth;) {
          auto parent = X_.FieldParent.find(at);
          if (parent == X_.FieldParent.end()) break;
          if (parent->second == 0) {
            tops.insert(at);
            break;
          }
          keptKids[parent->second].insert(at);
          at = parent->second;
        }
      }
    }
    TPDFArray* fields = L_.NewArray();
    // In the form's order: each top field's place in Fields, sorted.
    std::vector<size_t> places;
    for (int32_t top : tops)
      if (auto at = X_.TopFieldPlace.find(top); at != X_.TopFieldPlace.end()) places.push_back(at->second);
    std::sort(places.begin(), places.end());
    for (size_t place : places) fields->Add(L_.NewIndRef(X_.TopFields[place].first, X_.TopFields[place].second));
    if (fields->Count() == 0) {
      Catalog_->DetachKey("AcroForm");
      return;
    }
    // The fields above the widgets: their entries, and the kids that stay.
    for (const auto& [n, kids] : keptKids) {
      auto node = X_.FieldNodes.find(n);
      if (node == X_.FieldNodes.end()) continue;
      TPDFDictionary* copy = AsDict(L_.ParseText(node->second.Head));
      if (!copy) continue;
      std::vector<size_t> at;
      for (int32_t kid : kids)
        if (auto place = node->second.KidPlace.find(kid); place != node->second.KidPlace.end()) at.push_back(place->second);
      std::sort(at.begin(), at.end());
      TPDFArray* list = L_.NewArray();
      for (size_t i : at) list->Add(L_.NewIndRef(node->second.Kids[i].first, node->second.Kids[i].second));
      copy->SetValue("Kids", list);
      V_.RecordObject(n, copy);
    }
    // A copy of the form's own entries, Fields and CO set anew.
    TPDFDictionary* form = L_.NewDictionary();
    for (const TPDFDictEntry& e : V_.AcroForm->Entries())
      if (e.Key && e.Value && e.Key->Value() != "Fields" && e.Key->Value() != "CO")
        if (TPDFObject* copy = SmartCopyValue(L_, e.Value)) form->SetValue(e.Key->Value(), copy);
    form->SetValue("Fields", fields);
    // The calculation order names only fields the copy holds.
    if (V_.AcroForm->GetValue("CO", false)) {
      TPDFArray* kept = L_.NewArray();
      for (const auto& entry : X_.CalculationOrder)
        if (entry.Top && tops.count(entry.Top) &&
            (entry.Number == entry.Top || keptKids.count(entry.Number) || IsKeptKid(keptKids, entry.Number)))
          kept->Add(L_.NewIndRef(entry.Number, entry.Generation));
      form->SetValue("CO", kept);
    }
    V_.RecordObject(V_.AcroFormRef->ObjectNumber, form);
    V_.AcroForm = form;
  }

  bool IsKeptKid(const std::unordered_map<int32_t, std::unordered_set<int32_t>>& keptKids, int32_t n) const {
    auto parent = X_.FieldParent.find(n);
    if (parent == X_.FieldParent.end() || parent->second == 0) return false;
    auto kids = keptKids.find(parent->second);
    return kids != keptKids.end() && kids->second.count(n);
  }

  // ---- structure tree ----
  void Structure() {
    TPDFIndRef* rootRef = AsRef(Catalog_->GetValue("StructTreeRoot", false));
    if (!rootRef || rootRef->ObjectNumber != X_.StructRoot) return;
    const int32_t rootNumber = rootRef->ObjectNumber;
    auto rootIndex = X_.Elements.find(rootNumber);
    if (rootIndex == X_.Elements.end()) return;
    // The parent-tree keys of the chosen pages and of their annotations.
    std::vector<int64_t> keys;
    for (int32_t page : Chosen_) {
      TPDFDictionary* dict = AsDict(V_.GetObject(page, nullptr));
      if (!dict) continue;
      if (dict->IndexOfKey("StructParents") >= 0) keys.push_back(dict->GetInteger("StructParents", -1));
      TPDFArray* annots = AsArray(V_.Resolve(dict->GetValue("Annots", false)));
      if (!annots) continue;
      std::vector<int32_t> numbers;
      for (TPDFObject* item : annots->Items())
        if (TPDFIndRef* ref = AsRef(item)) numbers.push_back(ref->ObjectNumber);
      for (int32_t n : numbers)
        if (TPDFDictionary* annot = AsDict(V_.GetObject(n, nullptr)); annot && annot->IndexOfKey("StructParent") >= 0)
          keys.push_back(annot->GetInteger("StructParent", -1));
    }
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    // The elements those entries name, and their ancestors up to the root.
    std::string nums;
    std::vector<int32_t> stack;
    TPDFStructure scratch;
    for (int64_t key : keys) {
      auto entry = X_.ParentTree.find(key);
      if (key < 0 || entry == X_.ParentTree.end()) continue;
      nums += " " + std::to_string(key) + " " + entry->second;
      scratch.Clear();
      try {
        scratch.ParseText(entry->second);
      } catch (const std::exception&) {
        continue;
      }
      for (const auto& o : scratch.Objects())
        if (auto* ref = dynamic_cast<TPDFIndRef*>(o.get())) stack.push_back(ref->ObjectNumber);
    }
    std::unordered_set<int32_t> kept;
    while (!stack.empty()) {
      const int32_t n = stack.back();
      stack.pop_back();
      if (n == rootNumber || !kept.insert(n).second) continue;
      if (auto known = X_.Elements.find(n); known != X_.Elements.end()) {
        if (known->second.Parent) stack.push_back(known->second.Parent);
      } else if (TPDFDictionary* element = AsDict(V_.GetObject(n, nullptr))) {
        if (TPDFIndRef* parent = AsRef(element->GetValue("P", false))) stack.push_back(parent->ObjectNumber);
      }
    }
    for (int32_t n : kept) {
      auto known = X_.Elements.find(n);
      if (known == X_.Elements.end()) continue;
      const auto& e = known->second;
      // An element whose kids the copy keeps, and that names no content of
      // another page, is taken as it stands.
      if (!e.Mixed && e.Kids.size() < kIndexedKids &&
          std::all_of(e.Kids.begin(), e.Kids.end(), [this, &kept](const auto& kid) {
            return kid.Element ? kept.count(kid.Element) != 0 : kid.Page == 0 || OnChosen(kid.Page);
          }))
        continue;
      TPDFDictionary* element = Trimmed(e, kept);
      if (!element) continue;
      // A reference to another element would lead into the whole tree.
      element->DetachKey("Ref");
      V_.RecordObject(n, element);
    }
    TPDFDictionary* root = Trimmed(rootIndex->second, kept);
    if (!root) return;
    root->DetachKey("IDTree");
    if (TPDFObject* tree = L_.ParseText("<< /Nums [" + nums + " ] >>")) root->SetValue("ParentTree", V_.NewIndirectObject(tree));
    V_.RecordObject(rootNumber, root);
  }

  // A copy of element e (from the index) whose K keeps the kids that
  // belong to the copy: elements it keeps, and content of its pages (a
  // reference to an element it does not keep goes).
  TPDFDictionary* Trimmed(const TSmartNavigationIndex::TElement& e, const std::unordered_set<int32_t>& kept) {
    TPDFDictionary* copy = AsDict(L_.ParseText(e.Head));
    if (!copy) return nullptr;
    std::vector<size_t> at;
    if (e.KidPlace.empty() && e.ContentByPage.empty()) {
      for (size_t i = 0; i < e.Kids.size(); ++i) {
        const auto& kid = e.Kids[i];
        if (kid.Element ? kept.count(kid.Element) != 0 : (kid.Page == 0 || OnChosen(kid.Page))) at.push_back(i);
      }
    } else {
      for (int32_t n : kept)
        if (auto place = e.KidPlace.find(n); place != e.KidPlace.end()) at.push_back(place->second);
      for (int32_t page : Chosen_)
        if (auto content = e.ContentByPage.find(page); content != e.ContentByPage.end())
          at.insert(at.end(), content->second.begin(), content->second.end());
      if (auto content = e.ContentByPage.find(0); content != e.ContentByPage.end())
        at.insert(at.end(), content->second.begin(), content->second.end());
      std::sort(at.begin(), at.end());
    }
    std::string text = "[";
    for (size_t i : at) {
      const auto& kid = e.Kids[i];
      text += " ";
      text += kid.Element ? std::to_string(kid.Element) + " " + std::to_string(kid.Generation) + " R" : kid.Text;
    }
    if (TPDFObject* k = L_.ParseText(text + " ]")) copy->SetValue("K", k);
    return copy;
  }

  TSmartPDFDocument& V_;
  const TSmartNavigationIndex& X_;
  const std::unordered_set<int32_t>& Chosen_;
  TPDFStructure& L_;
  TPDFDictionary* Catalog_ = nullptr;
  std::unordered_map<size_t, std::vector<size_t>> KeptKids_;  // outline: parent item -> kept kids in order
};

}  // namespace

std::shared_ptr<const TSmartNavigationIndex> SmartNavigationIndex(TSmartPDFDocument& view) {
  if (view.ObjectCache && view.ObjectCache->Navigation) return view.ObjectCache->Navigation;
  auto index = std::make_shared<TSmartNavigationIndex>();
  TIndexBuilder(view, *index).Build();
  if (view.ObjectCache) view.ObjectCache->Navigation = index;
  return index;
}

void SmartTrimNavigation(TSmartPDFDocument& view, const std::unordered_set<int32_t>& chosen) {
  const std::shared_ptr<const TSmartNavigationIndex> index = SmartNavigationIndex(view);
  TTrim(view, *index, chosen).Run();
}

}  // namespace engine
