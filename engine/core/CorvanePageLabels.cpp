#include "engine/core/CorvanePageLabels.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <unordered_set>

#include "PDFLimits.h"
#include "engine/core/CorvaneObjects.h"
#include "engine/core/CorvaneSmartWriter.h"

namespace engine {

namespace {

TPDFDictionary* AsDict(TPDFObject* obj) { return dynamic_cast<TPDFDictionary*>(obj); }
TPDFArray* AsArray(TPDFObject* obj) { return dynamic_cast<TPDFArray*>(obj); }

// Page indexes and label numbers are kept within the 32-bit range a page
// count can reach; larger values from a file are not meaningful.
constexpr int64_t kMaxLabelNumber = std::numeric_limits<int32_t>::max();

// A whole, non-negative number, or -1.
int64_t WholeNumber(TPDFObject* obj) {
  auto* n = dynamic_cast<TPDFNumeric*>(obj);
  if (!n || !std::isfinite(n->Value()) || n->Value() < 0 || n->Value() > kMaxLabelNumber) return -1;
  if (n->Value() != std::floor(n->Value())) return -1;
  return static_cast<int64_t>(n->Value());
}

bool IsStyle(const std::string& s) { return s == "D" || s == "R" || s == "r" || s == "A" || s == "a"; }

std::string Roman(int64_t n, bool upper) {
  static const struct {
    int64_t Value;
    const char* Text;
  } kDigits[] = {{1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"}, {50, "l"},
                 {40, "xl"},  {10, "x"},   {9, "ix"},   {5, "v"},    {4, "iv"},   {1, "i"}};
  std::string out;
  for (const auto& d : kDigits)
    for (; n >= d.Value; n -= d.Value) out += d.Text;
  if (upper)
    for (char& c : out) c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// Walks one node of the number tree: its Nums pairs into ranges (the first
// of a key wins), its Kids below it. A node reached by reference is read
// once (visited holds their object numbers): a tree that leads back into
// itself ends there. A prefix that ranges name by reference is read once
// (prefixes holds them by object number), however many ranges name it.
void ReadNode(TPDFObject* node, const TPageLabels::TResolve& resolve, int32_t depth,
              std::unordered_set<int32_t>& visited, std::map<int64_t, TPageLabels::TRange>& ranges,
              std::unordered_map<int32_t, TLabelPrefix>& prefixes) {
  if (depth > kMaxNestingDepth) return;
  if (auto* ref = dynamic_cast<TPDFIndRef*>(node); ref && !visited.insert(ref->ObjectNumber).second) return;
  TPDFDictionary* dict = AsDict(resolve(node));
  if (!dict) return;
  if (TPDFArray* nums = AsArray(resolve(dict->GetValue("Nums", false)))) {
    for (int32_t i = 0; i + 1 < nums->Count(); i += 2) {
      const int64_t key = WholeNumber(resolve(nums->ItemAt(i)));
      if (key < 0 || ranges.count(key)) continue;
      TPageLabels::TRange range;
      range.First = key;
      if (TPDFDictionary* label = AsDict(resolve(nums->ItemAt(i + 1)))) {
        range.Labelled = true;
        if (auto* style = dynamic_cast<TPDFName*>(resolve(label->GetValue("S", false))))
          if (IsStyle(style->Value())) range.Style = style->Value();
        TPDFObject* p = label->GetValue("P", false);
        const auto read = [&resolve](TPDFObject* value) -> TLabelPrefix {
          auto* prefix = dynamic_cast<TPDFString*>(resolve(value));
          if (!prefix || prefix->Value().empty()) return nullptr;
          return std::make_shared<const std::string>(prefix->Value());
        };
        if (auto* ref = dynamic_cast<TPDFIndRef*>(p)) {
          auto [known, added] = prefixes.try_emplace(ref->ObjectNumber);
          if (added) known->second = read(p);
          range.Prefix = known->second;
          if (range.Prefix) range.PrefixObject = ref->ObjectNumber;
        } else if (p) {
          range.Prefix = read(p);
        }
        // ISO 32000 asks for 1 or more; a number below it or none reads as 1.
        const int64_t start = WholeNumber(resolve(label->GetValue("St", false)));
        range.Start = start >= 1 ? start : 1;
      }
      ranges.emplace(key, std::move(range));
    }
  }
  if (TPDFArray* kids = AsArray(resolve(dict->GetValue("Kids", false))))
    for (TPDFObject* kid : kids->Items())
      if (kid) ReadNode(kid, resolve, depth + 1, visited, ranges, prefixes);
}

}  // namespace

TPageLabels::TPageLabels(TPDFObject* tree, const TResolve& resolve) {
  if (!tree) return;
  std::map<int64_t, TRange> ranges;
  std::unordered_set<int32_t> visited;
  std::unordered_map<int32_t, TLabelPrefix> prefixes;
  ReadNode(tree, resolve, 0, visited, ranges, prefixes);
  Ranges_.reserve(ranges.size());
  for (auto& [key, range] : ranges) Ranges_.push_back(std::move(range));
}

TPageLabels TPageLabels::Of(TSmartPDFDocument& view) {
  if (!view.Root) return {};
  return TPageLabels(view.Root->GetValue("PageLabels", false),
                     [&view](TPDFObject* value) { return view.Resolve(value); });
}

const TPageLabels::TRange* TPageLabels::RangeOf(int64_t index) const {
  auto after = std::upper_bound(Ranges_.begin(), Ranges_.end(), index,
                                [](int64_t i, const TRange& r) { return i < r.First; });
  return after == Ranges_.begin() ? nullptr : &*(after - 1);
}

std::string TPageLabels::LabelText(int64_t index) const {
  const TRange* range = RangeOf(index);
  if (!range || !range->Labelled) return {};
  const int64_t n = range->Start + (index - range->First);
  std::string number;
  if (range->Style == "D") {
    number = std::to_string(n);
  } else if (range->Style == "R" || range->Style == "r") {
    number = Roman(n, range->Style == "R");
  } else if (range->Style == "A" || range->Style == "a") {
    // A to Z, then AA to ZZ, AAA ... (ISO 32000 Table 159).
    const char letter = static_cast<char>((range->Style == "A" ? 'A' : 'a') + (n - 1) % 26);
    number.assign(static_cast<size_t>(std::min<int64_t>((n - 1) / 26 + 1, 1 << 16)), letter);
  }
  return (range->Prefix ? *range->Prefix : std::string()) + number;
}

TLabelPrefix TPageLabelBuilder::Canonical(const TLabelPrefix& prefix) {
  if (!prefix || prefix->empty()) return nullptr;
  // Seen_ keeps each prefix it met alive, so its address names it alone.
  auto seen = Seen_.find(prefix.get());
  if (seen != Seen_.end()) return seen->second.second;
  auto [same, added] = ByText_.try_emplace(std::string_view(*prefix), prefix);
  Seen_.emplace(prefix.get(), std::make_pair(prefix, same->second));
  return same->second;
}

void TPageLabelBuilder::AddRun(bool labelled, const std::string& style, const TLabelPrefix& prefix, int64_t start,
                               int64_t count) {
  if (count <= 0) return;
  std::string kept = style;
  if (!labelled) {
    // The page's label in a file without labels: its place, in decimal.
    kept = "D";
    start = Count_ + 1;
  }
  AnyLabelled_ = AnyLabelled_ || labelled;
  const TLabelPrefix keptPrefix = labelled ? Canonical(prefix) : nullptr;
  const bool followsOn = !Entries_.empty() && Entries_.back().Style == kept && Entries_.back().Prefix == keptPrefix &&
                         Entries_.back().Start + (Count_ - Entries_.back().Index) == start;
  if (!followsOn) Entries_.push_back({Count_, kept, keptPrefix, start});
  Count_ += count;
}

void TPageLabelBuilder::AddPages(const TPageLabels& source, int64_t first, int64_t count) {
  const int64_t end = first + std::max<int64_t>(count, 0);
  const auto& ranges = source.Ranges();
  for (int64_t at = first; at < end;) {
    const TPageLabels::TRange* range = source.RangeOf(at);
    // The run ends where the next range begins.
    auto next = std::upper_bound(ranges.begin(), ranges.end(), at,
                                 [](int64_t i, const TPageLabels::TRange& r) { return i < r.First; });
    const int64_t stop = next == ranges.end() ? end : std::min(end, next->First);
    if (range && range->Labelled)
      AddRun(true, range->Style, range->Prefix, range->Start + (at - range->First), stop - at);
    else
      AddRun(false, {}, {}, 0, stop - at);
    at = stop;
  }
}

TPDFDictionary* TPageLabelBuilder::Build(TPDFStructure& owner, const TShare& share) const {
  if (!AnyLabelled_) return nullptr;
  // Entries of one prefix hold the same prefix object (Canonical).
  std::unordered_map<const std::string*, int64_t> uses;
  for (const TEntry& e : Entries_)
    if (e.Prefix) ++uses[e.Prefix.get()];
  std::unordered_map<const std::string*, TPDFIndRef*> shared;
  const auto prefixValue = [&](const TLabelPrefix& prefix) -> TPDFObject* {
    if (share && prefix->size() >= kSharedPrefixBytes && uses[prefix.get()] > 1) {
      auto [made, added] = shared.try_emplace(prefix.get(), nullptr);
      if (added) made->second = dynamic_cast<TPDFIndRef*>(share(owner.NewString(*prefix)));
      if (made->second) return owner.NewIndRef(made->second->ObjectNumber, made->second->Generation);
    }
    return owner.NewString(*prefix);
  };
  TPDFArray* nums = owner.NewArray();
  for (const TEntry& e : Entries_) {
    TPDFDictionary* label = owner.NewDictionary();
    if (!e.Style.empty()) label->SetValue("S", owner.NewName(e.Style));
    if (e.Prefix) label->SetValue("P", prefixValue(e.Prefix));
    if (e.Start != 1) label->SetValue("St", owner.NewNumeric(static_cast<double>(e.Start)));
    nums->Add(owner.NewNumeric(static_cast<double>(e.Index)));
    nums->Add(label);
  }
  TPDFDictionary* tree = owner.NewDictionary();
  tree->SetValue("Nums", nums);
  return tree;
}

bool TPageLabelBuilder::ApplyTo(TPDFDictionary& catalog, const TShare& share) const {
  if (TPDFDictionary* tree = Build(*catalog.Owner, share)) {
    catalog.SetValue("PageLabels", tree);
    return true;
  }
  if (catalog.IndexOfKey("PageLabels") < 0) return false;
  catalog.DetachKey("PageLabels");
  return true;
}

namespace {

// A shared prefix of the output written as view writes it: the object of
// view's own labels that holds the same bytes (written already, or once
// when the new tree refers to it), else a new object of view.
// The prefixes are looked up on the first call only: a copy of a few pages
// shares none, and does not walk every range of a long file's labels.
TPageLabelBuilder::TShare ShareInto(TSmartPDFDocument& view, const TPageLabels& own) {
  auto held = std::make_shared<std::unordered_map<std::string_view, int32_t>>();
  auto filled = std::make_shared<bool>(false);
  return [&view, &own, held, filled](TPDFObject* value) -> TPDFObject* {
    if (!*filled) {
      *filled = true;
      for (const TPageLabels::TRange& r : own.Ranges())
        if (r.Prefix && r.PrefixObject > 0) held->emplace(*r.Prefix, r.PrefixObject);
    }
    if (auto* text = dynamic_cast<TPDFString*>(value))
      if (auto it = held->find(text->Value()); it != held->end())
        return value->Owner->NewIndRef(it->second, view.Generation(it->second));
    return view.NewIndirectObject(value);
  };
}

}  // namespace

void SmartLabelPageSubset(TSmartPDFDocument& view, const std::vector<int32_t>& pages) {
  if (!view.Root || !view.RootRef || view.Root->IndexOfKey("PageLabels") < 0) return;
  // A detached catalog holds no labels of its own: they were read once,
  // for every copy of the file.
  const bool known = view.CatalogDetached() && view.ObjectCache && view.ObjectCache->Labels;
  const TPageLabels read = known ? TPageLabels() : TPageLabels::Of(view);
  const TPageLabels& source = known ? *view.ObjectCache->Labels : read;
  TPageLabelBuilder labels;
  for (int32_t p : pages) labels.AddPages(source, int64_t{p} - 1, 1);
  if (labels.ApplyTo(*view.Root, ShareInto(view, source))) view.RecordObject(view.RootRef->ObjectNumber, view.Root);
}

void SmartLabelMerge(TSmartPDFDocument& a, int64_t pagesA, TSmartPDFDocument& b, int64_t pagesB) {
  if (!a.Root || !a.RootRef) return;
  const bool labelsB = b.Root && b.Root->IndexOfKey("PageLabels") >= 0;
  if (a.Root->IndexOfKey("PageLabels") < 0 && !labelsB) return;
  TPageLabelBuilder labels;
  const TPageLabels own = TPageLabels::Of(a);
  labels.AddPages(own, 0, pagesA);
  labels.AddPages(labelsB ? TPageLabels::Of(b) : TPageLabels(), 0, pagesB);
  // A's objects are all written: a prefix A holds in an object is referred
  // to there, also by B's ranges with the same prefix.
  if (labels.ApplyTo(*a.Root, ShareInto(a, own))) a.RecordObject(a.RootRef->ObjectNumber, a.Root);
}

}  // namespace engine
