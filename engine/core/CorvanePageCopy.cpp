#include "CorvanePageCopy.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <unordered_set>

#include "engine/core/CorvaneUtils.h"
#include "platform/PlatStreams.h"

namespace engine {

bool TSmartPDFDocument::BuildPageSubset(const std::vector<int32_t>& pages) {
  if (!Root || !RootRef || !Pages || !PagesRef) return false;
  const auto& tree = PageList();
  for (int32_t p : pages)
    if (p < 1 || p > static_cast<int32_t>(tree.size())) return false;
  const int32_t n = static_cast<int32_t>(pages.size());

  RecordObject(RootRef->ObjectNumber, Root);
  TPDFStructure& owner = *Pages->Owner;
  Pages->SetValue("Count", owner.NewNumeric(n));
  RecordObject(PagesRef->ObjectNumber, Pages);

  TPDFArray* kids = owner.NewArray();
  Chosen_.clear();
  for (int32_t i = 0; i < n; ++i) {
    Progress(static_cast<int32_t>(int64_t{i} * 33 / std::max(n, 1)));
    const auto& [number, generation] = tree[pages[i] - 1];
    kids->Add(owner.NewIndRef(number, generation));
    Chosen_.insert(number);
  }
  Progress(33);
  std::unordered_set<int32_t> done;
  for (int32_t b = 0; b < n; ++b) {
    Progress(33 + static_cast<int32_t>(int64_t{b} * 33 / std::max(n, 1)));
    const int32_t number = tree[pages[b] - 1].first;
    if (!done.insert(number).second) continue;
    TPDFDictionary* page = dynamic_cast<TPDFDictionary*>(GetObject(number, nullptr));
    if (!page) continue;
    // The chosen pages hang directly under the root node; what they
    // inherited from the nodes in between has to move onto them first.
    try {
      PushDownOnto(page, number, true);
    } catch (const std::exception&) {
    }
    page->SetValue("Parent", page->Owner->NewIndRef(PagesRef->ObjectNumber, PagesRef->Generation));
    RecordObject(number, page);
  }
  Pages->SetValue("Kids", kids);
  SubsetBuilt_ = true;
  PageListBuilt_ = false;
  PageList_.clear();

  CollectNeededObjects(RootRef->ObjectNumber);
  Progress(88);
  if (InfoRef) CollectNeededObjects(InfoRef->ObjectNumber);
  Progress(100);
  return true;
}

bool TSmartPDFDocument::TakeNeededText(int32_t number, std::string& text) {
  auto it = NeededText_.find(number);
  if (it == NeededText_.end()) return false;
  text = std::move(it->second);
  NeededTextBytes_ -= text.size();
  NeededText_.erase(it);
  return true;
}

void TSmartPDFDocument::CollectNeededObjects(int32_t number) {
  // Depth-first, first reach first: an explicit stack whose top is the next
  // object to visit, children pushed in reverse so the first is taken first.
  const int32_t limit = ObjectCount();
  std::vector<int32_t> stack{number};
  TPDFStructure temp;
  temp.Precision = kSmartNumberDecimals;
  std::vector<int32_t> refs;
  while (!stack.empty()) {
    const int32_t current = stack.back();
    stack.pop_back();
    // A reference beyond every table names no object; following it would
    // only stretch the output's cross-reference table.
    if (current < 1 || current > limit) continue;
    if (!NeededSet_.insert(current).second) continue;
    Needed_.Add(current);

    temp.Clear();
    TPDFObject* obj = nullptr;
    auto it = Replacements_.find(current);
    if (it != Replacements_.end()) {
      if (auto* dict = dynamic_cast<TPDFDictionary*>(it->second);
          dict && dict->TypeName() == "Page" && !Chosen_.count(current))
        continue;
      try {
        obj = temp.ParseText(it->second->WriteToString());
      } catch (const EPDFWriteError&) {
        continue;
      }
    } else {
      // An unchanged object: its text and references, from the cache or
      // from one parse.
      const TSmartObjectCache::TEntry* known = ObjectCache ? ObjectCache->Find(current) : nullptr;
      TSmartObjectCache::TEntry fresh;
      if (!known) {
        obj = Reader_->GetObject(current, &temp);
        if (!obj) continue;
        auto* dict = dynamic_cast<TPDFDictionary*>(obj);
        fresh.Page = dict && dict->TypeName() == "Page";
        // Streams, which may be large, are read again when written.
        if (!dynamic_cast<TPDFStream*>(obj)) {
          try {
            fresh.Text = SmartObjectText(obj);
            fresh.HasText = true;
          } catch (const EPDFWriteError&) {
          }
        }
        for (const auto& o : temp.Objects())
          if (auto* ref = dynamic_cast<TPDFIndRef*>(o.get())) fresh.Refs.push_back(ref->ObjectNumber);
        known = ObjectCache ? ObjectCache->Store(current, std::move(fresh)) : nullptr;
        if (!known) known = &fresh;
      }
      // The text is kept so the writing pass need not parse the object.
      if (known->HasText && NeededTextBytes_ < kMaxNeededTextBytes) {
        NeededTextBytes_ += known->Text.size();
        NeededText_.emplace(current, known->Text);
      }
      // A page that is not copied is written as it stands, but nothing it
      // refers to (contents, resources, parent) is taken along.
      if (known->Page && !Chosen_.count(current)) continue;
      for (auto r = known->Refs.rbegin(); r != known->Refs.rend(); ++r)
        if (!NeededSet_.count(*r)) stack.push_back(*r);
      continue;
    }
    refs.clear();
    for (const auto& o : temp.Objects())
      if (auto* ref = dynamic_cast<TPDFIndRef*>(o.get())) refs.push_back(ref->ObjectNumber);
    for (auto r = refs.rbegin(); r != refs.rend(); ++r)
      if (!NeededSet_.count(*r)) stack.push_back(*r);
  }
}

const TSmartObjectCache::TEntry* TSmartObjectCache::Find(int32_t number) const {
  auto it = Entries_.find(number);
  return it == Entries_.end() ? nullptr : &it->second;
}

const TSmartObjectCache::TEntry* TSmartObjectCache::Store(int32_t number, TEntry entry) {
  const size_t size = entry.Text.size() + entry.Refs.size() * sizeof(int32_t) + sizeof(TEntry);
  if (Bytes_ + size > kMaxBytes) return nullptr;
  auto [it, added] = Entries_.insert_or_assign(number, std::move(entry));
  if (added) Bytes_ += size;
  return &it->second;
}

void TSmartObjectCache::Clear() {
  Entries_.clear();
  Bytes_ = 0;
  PageListKnown = false;
  PageList.clear();
}

int32_t SmartCopyPagesToStream(plat::TStream& in, plat::TStream& out, std::string_view range,
                               const TSmartProgressEvent& progress, const TSmartPhaseEvent& phase,
                               TSmartObjectCache* cache) {
  try {
    TSmartPDFReader reader(in);
    return SmartCopyPagesFromReader(reader, out, range, progress, phase, cache);
  } catch (const std::exception&) {
    return kSmartErrorCannotOpen;
  }
}

int32_t SmartCopyPagesFromReader(TSmartPDFReader& reader, plat::TStream& out, std::string_view range,
                                 const TSmartProgressEvent& progress, const TSmartPhaseEvent& phase,
                                 TSmartObjectCache* cache) {
  bool writing = false;
  try {
    if (reader.Status != TSmartPDFReader::StatusReady || !reader.NewestTrailer) return kSmartErrorNotPDF;
    // The objects would be copied still encrypted while the Encrypt
    // dictionary, reachable only from the trailer, would not be: refuse.
    if (reader.Encrypted) return kSmartErrorEncrypted;
    for (TPDFDictionary* trailer : reader.Trailers())
      if (trailer && trailer->IndexOfKey("Encrypt") >= 0) return kSmartErrorEncrypted;

    reader.PrepareTrailer();
    TPDFDictionary* trailer = reader.NewestTrailer;
    trailer->DetachKey("Prev");
    trailer->DetachKey("XRefStm");
    TSmartPDFDocument view(reader);
    view.ObjectCache = cache;
    // Runs before the view goes: what it changed leaves the reader's cache.
    struct TForgetChanged {
      TSmartPDFDocument& View;
      ~TForgetChanged() {
        TSmartPDFReader& r = View.Reader();
        for (int32_t number : View.RecordedNumbers()) r.ForgetCachedObject(number);
        if (View.AcroFormRef) r.ForgetCachedObject(View.AcroFormRef->ObjectNumber);
      }
    } forget{view};
    if (!view.Root || !view.RootRef || !view.Pages || !view.PagesRef) return kSmartErrorNotPDF;
    const TCorvanePageList pages =
        ParsePageRange(range, 1, view.PageCount(), false, false, false, true, false);
    const int32_t found = view.FoundPageCount();
    for (int32_t p : pages)
      if (p > found) return kSmartErrorNotPDF;

    TSmartPDFWriter writer(out);
    writing = true;
    writer.WriteHeader(SmartOutputVersion({reader.Version}));
    if (pages.empty()) {
      writer.WriteXRefAndTrailer(trailer, 0, true);
      return kSmartErrorEmptyRange;
    }
    // Without phases the two halves of the job share one percentage.
    const int32_t half = phase ? 1 : 2;
    const int32_t writeBase = phase ? 0 : 50;
    if (phase) phase(1);
    view.OnProgress = [&progress, half](void* sender, int32_t percent) {
      if (progress) progress(sender, percent / half);
    };
    if (!view.BuildPageSubset(pages)) return kSmartErrorNotPDF;

    auto newScratch = [] {
      auto s = std::make_unique<TPDFStructure>();
      s->Precision = kSmartNumberDecimals;
      return s;
    };
    auto scratch = newScratch();
    const int32_t count = view.NeededObjectCount();
    if (phase) phase(2);
    for (int32_t d = 1; d <= count; ++d) {
      const int32_t g = view.NeededObjectNumber(d);
      std::string text;
      if (!view.TakeNeededText(g, text)) {
        TPDFObject* obj = view.GetObject(g, scratch.get());
        text = obj ? SmartObjectText(obj) : std::string("null");
      }
      writer.WriteObject(g, reader.Generation(g), text);
      if (scratch->ObjectCount() > 100) scratch = newScratch();
      if (progress) progress(nullptr, writeBase + static_cast<int32_t>(int64_t{d} * 100 / half / count));
    }
    if (progress) progress(nullptr, 100);
    writer.WriteXRefAndTrailer(trailer, 0, true);
    return kSmartErrorNone;
  } catch (const std::exception&) {
    return writing ? kSmartErrorWrite : kSmartErrorCannotOpen;
  }
}

int32_t SmartCopyPagesToFile(const std::u16string& in, const std::u16string& out, std::string_view range,
                             const TSmartProgressEvent& progress) {
  auto input = SmartOpenInputFile(in);
  if (!input) return kSmartErrorCannotOpen;
  std::unique_ptr<plat::TFileStream> output;
  if (int32_t code = SmartPrepareOutputFile(out, output)) return code;
  const int32_t code = SmartCopyPagesToStream(*input, *output, range, progress);
  if (code != kSmartErrorNone) SmartDiscardEmptyOutput(out, output);
  return code;
}

}  // namespace engine
