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
struct TSmartNavigationIndex {
  // Outline items in document order (an item before its kids): the pages
  // (object numbers) their destinations lead to.
  struct TItem {
    int32_t Number = 0;
    std::vector<int32_t> Pages;
    std::vector<size_t> Kids;
    bool Walked = true;  // its kids were read (not past the nesting limit)
  };
  std::vector<TItem> Items;
  std::vector<size_t> Top;
  // Named destinations: the page each leads to and its explicit
  // destination's text, the tree's by string and the catalog's Dests by name.
  struct TNamed {
    int32_t Page = 0;
    std::string Text;
  };
  std::map<std::string, TNamed> Tree, Dict;
  // The same by the page they lead to, each page's in name order: a copy
  // of a page takes its own without a walk of every name of the file.
  using TNamedEntry = const std::pair<const std::string, TNamed>*;
  std::unordered_map<int32_t, std::vector<TNamedEntry>> TreeByPage, DictByPage;
  // The structure tree's parent tree: each key's value as text.
  std::unordered_map<int64_t, std::string> ParentTree;
  // The elements the structure root leads to: each one's parent (P), and
  // whether a copy takes it as it stands (its K names no element and no
  // content of a page of its own, and it refers to no other element).
  struct TElement {
    int32_t Parent = 0;
    // Its K names content of a page (MCR or OBJR with Pg), or it refers
    // to other elements through Ref: a copy always looks at it.
    bool Mixed = false;
    std::vector<int32_t> Kids;  // the elements its K names
  };
  std::unordered_map<int32_t, TElement> Elements;
  // The fields the form's Fields list: number and generation in order, and
  // each number's first place there.
  std::vector<std::pair<int32_t, int32_t>> TopFields;
  std::unordered_map<int32_t, size_t> TopFieldPlace;
};

namespace {

TPDFDictionary* AsDict(TPDFObject* obj) { return dynamic_cast<TPDFDictionary*>(obj); }
TPDFArray* AsArray(TPDFObject* obj) { return dynamic_cast<TPDFArray*>(obj); }
TPDFIndRef* AsRef(TPDFObject* obj) { return dynamic_cast<TPDFIndRef*>(obj); }

// The page a destination array names first, 0 for none.
int32_t DestPage(TPDFArray* dest) {
  TPDFIndRef* page = dest && dest->Count() > 0 ? AsRef(dest->ItemAt(0)) : nullptr;
  return page ? page->ObjectNumber : 0;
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
    ReadParentTree();
    ReadTopFields();
  }

 private:
  void ReadNames() {
    TSmartNamedDests dests;
    SmartLoadNamedDests(V_, dests);
    for (const auto& [name, dest] : dests.Tree) Keep(X_.Tree, name, dest);
    for (const auto& [name, dest] : dests.Dict) Keep(X_.Dict, name, dest);
    for (const auto& entry : X_.Tree)
      if (entry.second.Page > 0) X_.TreeByPage[entry.second.Page].push_back(&entry);
    for (const auto& entry : X_.Dict)
      if (entry.second.Page > 0) X_.DictByPage[entry.second.Page].push_back(&entry);
  }

  void Keep(std::map<std::string, TSmartNavigationIndex::TNamed>& into, const std::string& name, TPDFArray* dest) {
    try {
      into[name] = {DestPage(dest), SmartObjectText(dest)};
    } catch (const EPDFWriteError&) {
    }
  }

  // The page a destination under key of holder leads to (0 for none).
  int32_t Target(TPDFDictionary* holder, std::string_view key) {
    TPDFObject* value = holder->GetValue(key, false);
    TPDFObject* resolved = V_.Resolve(value);
    auto find = [](const std::map<std::string, TSmartNavigationIndex::TNamed>& first,
                   const std::map<std::string, TSmartNavigationIndex::TNamed>& second, const std::string& name) {
      auto it = first.find(name);
      if (it != first.end()) return it->second.Page;
      it = second.find(name);
      return it != second.end() ? it->second.Page : 0;
    };
    if (auto* text = dynamic_cast<TPDFString*>(resolved)) return find(X_.Tree, X_.Dict, text->Value());
    if (auto* name = dynamic_cast<TPDFName*>(resolved)) return find(X_.Dict, X_.Tree, name->Value());
    return DestPage(SmartExplicitDest(V_, value));
  }

  void ReadTopFields() {
    TPDFArray* all = V_.AcroForm ? AsArray(V_.Resolve(V_.AcroForm->GetValue("Fields", false))) : nullptr;
    if (!all) return;
    for (TPDFObject* item : all->Items())
      if (TPDFIndRef* ref = AsRef(item)) {
        X_.TopFieldPlace.emplace(ref->ObjectNumber, X_.TopFields.size());
        X_.TopFields.emplace_back(ref->ObjectNumber, ref->Generation);
      }
  }

  void ReadOutline() {
    TPDFObject* value = V_.Root->GetValue("Outlines", false);
    TPDFDictionary* outlines = AsDict(V_.Resolve(value));
    if (!outlines) return;
    std::unordered_set<int32_t> visited;
    if (TPDFIndRef* ref = AsRef(value)) visited.insert(ref->ObjectNumber);
    TPDFIndRef* first = AsRef(outlines->GetValue("First", false));
    ReadList(first ? first->ObjectNumber : 0, 0, visited, X_.Top);
  }

  // The items of the list that starts at first (and their kids), each
  // object once.
  void ReadList(int32_t first, int32_t depth, std::unordered_set<int32_t>& visited, std::vector<size_t>& list) {
    for (int32_t number = first; number > 0 && visited.insert(number).second;) {
      TPDFDictionary* item = AsDict(V_.GetObject(number, nullptr));
      if (!item) break;
      const size_t at = X_.Items.size();
      X_.Items.push_back({});
      X_.Items[at].Number = number;
      TPDFIndRef* next = AsRef(item->GetValue("Next", false));
      TPDFIndRef* kid = AsRef(item->GetValue("First", false));
      const int32_t nextNumber = next ? next->ObjectNumber : 0;
      const int32_t kidNumber = kid ? kid->ObjectNumber : 0;
      Scratch_.Clear();
      if (TPDFDictionary* probe = AsDict(SmartCopyValue(Scratch_, item))) {
        std::vector<int32_t> pages;
        SmartSettleActions(V_, probe, [&](TPDFDictionary* holder, std::string_view key) {
          if (const int32_t page = Target(holder, key)) pages.push_back(page);
          return TSmartDestFate::kKeep;
        });
        X_.Items[at].Pages = std::move(pages);
      }
      list.push_back(at);
      if (kidNumber > 0) {
        if (depth < kMaxNestingDepth) {
          std::vector<size_t> kids;
          ReadList(kidNumber, depth + 1, visited, kids);
          X_.Items[at].Kids = std::move(kids);
        } else {
          X_.Items[at].Walked = false;
        }
      }
      number = nextNumber;
    }
  }

  // Every element below the structure root once: its parent and whether it
  // is a leaf.
  void ReadElements(TPDFDictionary* root) {
    std::vector<int32_t> pending;
    auto push = [&](TPDFObject* k) {
      if (TPDFIndRef* ref = AsRef(k)) pending.push_back(ref->ObjectNumber);
    };
    if (TPDFArray* list = AsArray(V_.Resolve(root->GetValue("K", false))))
      for (TPDFObject* item : list->Items()) push(item);
    else
      push(root->GetValue("K", false));
    while (!pending.empty()) {
      const int32_t n = pending.back();
      pending.pop_back();
      if (X_.Elements.count(n) || X_.Elements.size() >= static_cast<size_t>(kMaxSmartObjectNumber)) continue;
      TPDFDictionary* element = AsDict(V_.GetObject(n, nullptr));
      if (!element || !element->GetValue("S", false)) continue;
      TSmartNavigationIndex::TElement e;
      if (TPDFIndRef* parent = AsRef(element->GetValue("P", false))) e.Parent = parent->ObjectNumber;
      e.Mixed = element->IndexOfKey("Ref") >= 0;
      TPDFObject* k = element->GetValue("K", false);
      std::vector<TPDFObject*> items;
      if (TPDFArray* list = AsArray(AsRef(k) ? V_.Resolve(k) : k))
        items.assign(list->Items().begin(), list->Items().end());
      else if (k)
        items.push_back(k);
      for (TPDFObject* item : items) {
        if (AsRef(item)) {
          e.Kids.push_back(AsRef(item)->ObjectNumber);
          pending.push_back(AsRef(item)->ObjectNumber);
        } else if (TPDFDictionary* content = AsDict(item); content && content->GetValue("Pg", false)) {
          e.Mixed = true;
        }
      }
      X_.Elements.emplace(n, e);
    }
  }

  void ReadParentTree() {
    TPDFDictionary* root = AsDict(V_.Resolve(V_.Root->GetValue("StructTreeRoot", false)));
    if (!root) return;
    ReadElements(root);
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
              TPDFObject* value = nums->ItemAt(i + 1);
              if (TPDFArray* list = AsArray(V_.Resolve(value))) value = list;
              X_.ParentTree.emplace(key->AsInteger(), SmartObjectText(value));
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
    const size_t n = X_.Items.size();
    Keep_.assign(n, false);
    // Kids come after their item: decided from the last back.
    for (size_t i = n; i-- > 0;) {
      const auto& item = X_.Items[i];
      bool keep = std::any_of(item.Pages.begin(), item.Pages.end(), [this](int32_t p) { return OnChosen(p); });
      for (size_t kid : item.Kids) keep = keep || Keep_[kid];
      Keep_[i] = keep;
    }
    TPDFDictionary* outlines = AsDict(SmartCopyValue(L_, V_.Resolve(value)));
    if (!outlines || std::none_of(X_.Top.begin(), X_.Top.end(), [this](size_t i) { return Keep_[i]; })) {
      Catalog_->DetachKey("Outlines");
      return;
    }
    Relink(outlines, false, X_.Top, 0);
    Store("Outlines", outlines);
  }

  // Links the kept items of list under parent again and sets its Count;
  // returns how many of them show while parent is open.
  int64_t Relink(TPDFDictionary* parent, bool isItem, const std::vector<size_t>& list, int32_t depth) {
    std::vector<std::pair<int32_t, TPDFDictionary*>> kept;
    for (size_t i : list)
      if (Keep_[i])
        if (TPDFDictionary* copy = CopyOf(X_.Items[i].Number)) {
          kept.emplace_back(static_cast<int32_t>(i), copy);
        }
    int64_t visible = 0;
    for (size_t k = 0; k < kept.size(); ++k) {
      const auto& item = X_.Items[static_cast<size_t>(kept[k].first)];
      TPDFDictionary* copy = kept[k].second;
      if (k > 0)
        copy->SetValue("Prev", L_.NewIndRef(X_.Items[static_cast<size_t>(kept[k - 1].first)].Number, 0));
      else
        copy->DetachKey("Prev");
      if (k + 1 < kept.size())
        copy->SetValue("Next", L_.NewIndRef(X_.Items[static_cast<size_t>(kept[k + 1].first)].Number, 0));
      else
        copy->DetachKey("Next");
      // A structure element of the item would lead into the whole tree.
      copy->DetachKey("SE");
      int64_t below = 0;
      if (item.Walked && depth < kMaxNestingDepth) below = Relink(copy, true, item.Kids, depth + 1);
      V_.RecordObject(item.Number, copy);
      ++visible;
      if (copy->GetInteger("Count", 0) > 0) visible += below;
    }
    if (kept.empty()) {
      parent->DetachKey("First");
      parent->DetachKey("Last");
      parent->DetachKey("Count");
    } else {
      parent->SetValue("First", L_.NewIndRef(X_.Items[static_cast<size_t>(kept.front().first)].Number, 0));
      parent->SetValue("Last", L_.NewIndRef(X_.Items[static_cast<size_t>(kept.back().first)].Number, 0));
      const int32_t count = parent->GetInteger("Count", 0);
      if (parent->IndexOfKey("Count") >= 0 || !isItem)
        parent->SetValue("Count", L_.NewNumeric(static_cast<double>(count < 0 && isItem ? -visible : visible)));
    }
    return visible;
  }

  // ---- named destinations ----
  // The names of byPage that lead to the chosen pages, in name order.
  std::vector<TSmartNavigationIndex::TNamedEntry> ChosenNames(
      const std::unordered_map<int32_t, std::vector<TSmartNavigationIndex::TNamedEntry>>& byPage) const {
    std::vector<TSmartNavigationIndex::TNamedEntry> entries;
    for (int32_t page : Chosen_)
      if (auto it = byPage.find(page); it != byPage.end())
        entries.insert(entries.end(), it->second.begin(), it->second.end());
    if (Chosen_.size() > 1)
      std::sort(entries.begin(), entries.end(), [](auto a, auto b) { return a->first < b->first; });
    return entries;
  }

  void Names() {
    if (V_.LeaveOutAttachments) Catalog_->DetachKey("AF");
    const bool files = V_.LeaveOutAttachments;
    if (TPDFDictionary* names = AsDict(V_.Resolve(Catalog_->GetValue("Names", false)));
        names && (names->IndexOfKey("Dests") >= 0 || (files && names->IndexOfKey("EmbeddedFiles") >= 0))) {
      TPDFDictionary* copy = AsDict(SmartCopyValue(L_, names));
      if (copy) {
        if (files) copy->DetachKey("EmbeddedFiles");
        std::string text;
        for (const auto* entry : ChosenNames(X_.TreeByPage))
          text += " " + SmartObjectText(L_.NewString(entry->first, 1)) + " " + entry->second.Text;
        if (names->IndexOfKey("Dests") < 0) {
        } else if (text.empty()) {
          copy->DetachKey("Dests");
        } else if (TPDFObject* tree = L_.ParseText("<< /Names [" + text + " ] >>")) {
          copy->SetValue("Dests", V_.NewIndirectObject(tree));
        }
        if (copy->Count() == 0)
          Catalog_->DetachKey("Names");
        else
          Store("Names", copy);
      }
    }
    if (AsDict(V_.Resolve(Catalog_->GetValue("Dests", false)))) {
      std::string text;
      for (const auto* entry : ChosenNames(X_.DictByPage))
        text += " " + SmartObjectText(L_.NewName(entry->first)) + " " + entry->second.Text;
      if (text.empty()) {
        Catalog_->DetachKey("Dests");
      } else if (TPDFObject* dests = L_.ParseText("<<" + text + " >>")) {
        Store("Dests", dests);
      }
    }
  }

  // ---- form ----
  // The top field above a widget or field: the first field of its Parent
  // chain the form's Fields list, or else the end of the chain. A chain
  // that loops (A's Parent B, B's Parent A) still finds the listed field.
  int32_t TopField(int32_t n) {
    std::unordered_set<int32_t> visited;
    for (int32_t depth = 0; depth <= kMaxNestingDepth && visited.insert(n).second; ++depth) {
      if (X_.TopFieldPlace.count(n)) return n;
      TPDFDictionary* field = AsDict(V_.GetObject(n, nullptr));
      TPDFIndRef* parent = field ? AsRef(field->GetValue("Parent", false)) : nullptr;
      if (!parent) return field ? n : 0;
      n = parent->ObjectNumber;
    }
    return 0;
  }

  // The form keeps the top fields of the widgets the chosen pages list, in
  // the form's order; the fields themselves are read only for those.
  void Form() {
    if (!V_.AcroForm || !V_.AcroFormRef) return;
    std::unordered_set<int32_t> tops;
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
        if (const int32_t top = TopField(n)) tops.insert(top);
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
    // A copy of the form's own entries, Fields and CO set anew.
    TPDFDictionary* form = L_.NewDictionary();
    for (const TPDFDictEntry& e : V_.AcroForm->Entries())
      if (e.Key && e.Value && e.Key->Value() != "Fields" && e.Key->Value() != "CO")
        if (TPDFObject* copy = SmartCopyValue(L_, e.Value)) form->SetValue(e.Key->Value(), copy);
    form->SetValue("Fields", fields);
    // The calculation order names only fields the copy holds.
    if (TPDFArray* co = AsArray(V_.Resolve(V_.AcroForm->GetValue("CO", false)))) {
      TPDFArray* kept = L_.NewArray();
      std::vector<std::pair<int32_t, int32_t>> entries;
      for (TPDFObject* item : co->Items())
        if (TPDFIndRef* ref = AsRef(item)) entries.emplace_back(ref->ObjectNumber, ref->Generation);
      for (const auto& [n, generation] : entries)
        if (tops.count(n) || tops.count(TopField(n))) kept->Add(L_.NewIndRef(n, generation));
      form->SetValue("CO", kept);
    }
    V_.RecordObject(V_.AcroFormRef->ObjectNumber, form);
    V_.AcroForm = form;
  }

  // ---- structure tree ----
  void Structure() {
    TPDFIndRef* rootRef = AsRef(Catalog_->GetValue("StructTreeRoot", false));
    TPDFDictionary* root = rootRef ? CopyOf(rootRef->ObjectNumber) : nullptr;
    if (!root) return;
    const int32_t rootNumber = rootRef->ObjectNumber;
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
      // An element whose kids the copy keeps, and that names no content of
      // another page, is taken as it stands.
      if (auto known = X_.Elements.find(n); known != X_.Elements.end() && !known->second.Mixed &&
          std::all_of(known->second.Kids.begin(), known->second.Kids.end(),
                      [&kept](int32_t kid) { return kept.count(kid) != 0; }))
        continue;
      TPDFDictionary* element = CopyOf(n);
      if (!element) continue;
      FilterKids(element, kept);
      // A reference to another element would lead into the whole tree.
      element->DetachKey("Ref");
      V_.RecordObject(n, element);
    }
    FilterKids(root, kept);
    root->DetachKey("IDTree");
    if (TPDFObject* tree = L_.ParseText("<< /Nums [" + nums + " ] >>")) root->SetValue("ParentTree", V_.NewIndirectObject(tree));
    V_.RecordObject(rootNumber, root);
  }

  // Keeps of element's K the kids that belong to the copy: elements it
  // keeps, and marked content or object references of its pages (a
  // reference to an element it does not keep goes).
  void FilterKids(TPDFDictionary* element, const std::unordered_set<int32_t>& kept) {
    TPDFObject* value = element->GetValue("K", false);
    if (!value) return;
    auto* page = AsRef(element->GetValue("Pg", false));
    const bool ownPage = !page || OnChosen(page->ObjectNumber);
    std::vector<TPDFObject*> items;
    TPDFIndRef* ref = AsRef(value);
    if (TPDFArray* list = AsArray(ref ? V_.Resolve(value) : value))
      items.assign(list->Items().begin(), list->Items().end());
    else
      items.push_back(value);
    TPDFArray* kids = L_.NewArray();
    for (TPDFObject* item : items) {
      if (!item) continue;
      bool keep = false;
      if (TPDFIndRef* kid = AsRef(item)) {
        keep = kept.count(kid->ObjectNumber) != 0;
      } else if (TPDFDictionary* content = AsDict(item)) {
        auto* pg = AsRef(content->GetValue("Pg", false));
        keep = pg ? OnChosen(pg->ObjectNumber) : ownPage;
      } else {
        keep = ownPage;
      }
      if (keep)
        if (TPDFObject* copy = SmartCopyValue(L_, item)) kids->Add(copy);
    }
    element->SetValue("K", kids);
  }

  TSmartPDFDocument& V_;
  const TSmartNavigationIndex& X_;
  const std::unordered_set<int32_t>& Chosen_;
  TPDFStructure& L_;
  TPDFDictionary* Catalog_ = nullptr;
  std::vector<bool> Keep_;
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
