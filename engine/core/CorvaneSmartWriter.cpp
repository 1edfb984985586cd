#include "CorvaneSmartWriter.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <limits>
#include <unordered_set>

#include "PDFLimits.h"
#include "engine/core/CorvaneUtils.h"
#include "platform/PlatStreams.h"

namespace engine {

namespace {


TPDFDictionary* AsDict(TPDFObject* obj) { return dynamic_cast<TPDFDictionary*>(obj); }
TPDFArray* AsArray(TPDFObject* obj) { return dynamic_cast<TPDFArray*>(obj); }
TPDFIndRef* AsRef(TPDFObject* obj) { return dynamic_cast<TPDFIndRef*>(obj); }

// A copy of value made in owner through its text, so no container is shared
// between dictionaries (renumbering a shared container would shift its
// references once per holder). nullptr when value has no valid text.
TPDFObject* CopyInto(TPDFStructure& owner, TPDFObject* value) {
  if (!value) return nullptr;
  if (auto* ref = AsRef(value)) return owner.NewIndRef(ref->ObjectNumber, ref->Generation);
  try {
    return owner.ParseText(value->WriteToString());
  } catch (const EPDFWriteError&) {
    return nullptr;
  }
}

// Version texts compare by their numeric parts: "1.10" is above "1.9".
bool VersionAbove(const std::string& a, const std::string& b) {
  auto parts = [](const std::string& v) {
    std::vector<long> out;
    long cur = 0;
    bool any = false;
    for (char c : v) {
      if (c >= '0' && c <= '9') {
        cur = std::min(cur * 10 + (c - '0'), 1000000L);
        any = true;
      } else if (c == '.') {
        out.push_back(cur);
        cur = 0;
        any = false;
      }
    }
    if (any || !out.empty()) out.push_back(cur);
    return out;
  };
  return parts(a) > parts(b);
}

bool ValidVersionText(const std::string& v) {
  if (v.empty() || v.size() > 8 || v[0] < '0' || v[0] > '9') return false;
  return v.find_first_not_of("0123456789.") == std::string::npos;
}

}  // namespace

// ---------------------------------------------------------------------------
// TSmartPDFWriter

TSmartPDFWriter::TSmartPDFWriter(plat::TStream& stream) : Stream_(&stream) {}

void TSmartPDFWriter::Write(std::string_view bytes) { Stream_->WriteBuffer(bytes); }

void TSmartPDFWriter::WriteHeader(std::string_view version) {
  std::string text = "%PDF-";
  text.append(version);
  text.append("\n\x25\xE2\xE3\xCF\xD3\x0A");
  Write(text);
}

void TSmartPDFWriter::WriteObject(int32_t number, int32_t generation, std::string_view text) {
  const int64_t offset = Stream_->Position();
  // Three writes rather than one joined copy: the text may hold a large
  // stream.
  const std::string head = std::to_string(number) + ' ' + std::to_string(generation) + " obj\n";
  Write(head);
  Entries_.push_back({number, generation, offset, offset + static_cast<int64_t>(head.size()),
                      static_cast<int64_t>(text.size())});
  Write(text);
  Write(text.empty() || text.back() != '\n' ? "\nendobj\n" : "endobj\n");
}

void TSmartPDFWriter::WriteXRefAndTrailer(TPDFDictionary* trailer, int64_t delta, bool singleSection) {
  const int64_t start = Stream_->Position() + delta;
  // The last write of a number wins; numbers below 1 cannot be listed.
  std::vector<TEntry> written;
  written.reserve(Entries_.size());
  for (const TEntry& e : Entries_)
    if (e.Number > 0) written.push_back(e);
  std::stable_sort(written.begin(), written.end(),
                   [](const TEntry& x, const TEntry& y) { return x.Number < y.Number; });
  std::vector<TEntry> entries;
  for (const TEntry& e : written) {
    if (!entries.empty() && entries.back().Number == e.Number)
      entries.back() = e;
    else
      entries.push_back(e);
  }
  const int32_t highest = entries.empty() ? 0 : entries.back().Number;
  std::string out = "xref\n";
  // One 20-byte table line, formatted in place.
  auto line = [&out](int64_t value, int32_t generation, char kind) {
    char text[20] = {'0', '0', '0', '0', '0', '0', '0', '0', '0', '0', ' ',
                     '0', '0', '0', '0', '0', ' ', kind, ' ', '\n'};
    uint64_t v = static_cast<uint64_t>(std::clamp<int64_t>(value, 0, 9999999999));
    for (int i = 9; i >= 0 && v; --i, v /= 10) text[i] = static_cast<char>('0' + v % 10);
    uint32_t g = static_cast<uint32_t>(std::clamp(generation, 0, 65535));
    for (int i = 15; i >= 11 && g; --i, g /= 10) text[i] = static_cast<char>('0' + g % 10);
    out.append(text, 20);
  };
  auto inUse = [&line, delta](const TEntry& e) { line(e.Offset + delta, e.Generation, 'n'); };

  auto flush = [&](bool force) {
    if (force || out.size() >= 64 * 1024) {
      Write(out);
      out.clear();
    }
  };
  if (singleSection) {
    out += "0 " + std::to_string(int64_t{highest} + 1) + '\n';
    size_t k = 0;  // first entry not below i
    for (int32_t i = 0; i <= highest; ++i) {
      while (k < entries.size() && entries[k].Number < i) ++k;
      if (k < entries.size() && entries[k].Number == i) {
        inUse(entries[k]);
      } else {
        // The next number that is not written either; the chain ends in 0.
        int32_t next = i + 1;
        size_t j = k;
        while (j < entries.size() && entries[j].Number == next) {
          ++next;
          ++j;
        }
        if (next >= highest) next = 0;
        line(next, i == 0 ? 65535 : 1, 'f');
      }
      flush(false);
    }
  } else {
    size_t k = 0;
    // The first run holds the head of the free list and 1, 2, ... as long
    // as they are written.
    int32_t run = 1;
    while (k + run - 1 < entries.size() && entries[k + run - 1].Number == run) ++run;
    out += "0 " + std::to_string(run) + "\n0000000000 65535 f \n";
    for (int32_t i = 1; i < run; ++i) inUse(entries[k++]);
    while (k < entries.size()) {
      size_t end = k + 1;
      while (end < entries.size() && entries[end].Number == entries[end - 1].Number + 1) ++end;
      out += std::to_string(entries[k].Number) + ' ' + std::to_string(end - k) + '\n';
      for (; k < end; ++k) {
        inUse(entries[k]);
        flush(false);
      }
    }
  }
  out += "trailer\n";
  if (trailer) {
    if (singleSection) trailer->SetValue("Size", trailer->Owner->NewNumeric(double(highest) + 1));
    const std::string text = trailer->WriteToString();
    out += text;
    if (text.empty() || text.back() != '\n') out.push_back('\n');
  } else {
    out += "<<>>\n";
  }
  out += "startxref\n" + std::to_string(start) + "\n%%EOF\n";
  flush(true);
}

// ---------------------------------------------------------------------------
// TSmartPDFDocument

TSmartPDFDocument::TSmartPDFDocument(TSmartPDFReader& reader)
    : Reader_(&reader), Local_(std::make_unique<TPDFStructure>()) {
  reader.Structure().Precision = kSmartNumberDecimals;
  Local_->Precision = kSmartNumberDecimals;
  Local_->OnResolveReference = [this](TPDFIndRef*, int32_t number, int32_t) {
    return GetObject(number, nullptr);
  };
  if (TPDFIndRef* root = reader.TrailerReference("Root"))
    RootRef = Local_->NewIndRef(root->ObjectNumber, root->Generation);
  Root = reader.TrailerDictionary("Root");
  if (TPDFIndRef* info = reader.TrailerReference("Info"))
    InfoRef = Local_->NewIndRef(info->ObjectNumber, info->Generation);
  Info = reader.TrailerDictionary("Info");
  if (!Root) return;

  TPDFObject* pages = Root->GetValue("Pages", false);
  if (TPDFIndRef* ref = AsRef(pages)) {
    PagesRef = Local_->NewIndRef(ref->ObjectNumber, ref->Generation);
    Pages = AsDict(GetObject(ref->ObjectNumber, nullptr));
  } else {
    Pages = AsDict(pages);
  }

  TPDFObject* form = Root->GetValue("AcroForm", false);
  if (TPDFIndRef* ref = AsRef(form)) {
    AcroForm = AsDict(GetObject(ref->ObjectNumber, nullptr));
    if (AcroForm) AcroFormRef = Local_->NewIndRef(ref->ObjectNumber, ref->Generation);
  } else if (TPDFDictionary* direct = AsDict(form)) {
    // A direct form dictionary becomes an object of its own, so fields can
    // be appended to it and it can be written under a number.
    AcroForm = direct;
    TPDFIndRef* ref = NewIndirectObject(direct);
    AcroFormRef = Local_->NewIndRef(ref->ObjectNumber, ref->Generation);
    Root->SetValue("AcroForm", ref);
    if (RootRef) RecordObject(RootRef->ObjectNumber, Root);
  }
  if (AcroForm) {
    // Loading the form model also completes the dictionary with CO and DR.
    Form = std::make_unique<TPDFForm>();
    Form->OnResolve = [this](TPDFObject* reference) { return Resolve(reference); };
    Form->LoadFromDictionary(AcroForm);
  }
}

TSmartPDFDocument::~TSmartPDFDocument() = default;

TPDFObject* TSmartPDFDocument::GetObject(int32_t number, TPDFStructure* structure) {
  auto it = Replacements_.find(number);
  if (it != Replacements_.end()) return it->second;
  return Reader_->GetObject(number, structure);
}

void TSmartPDFDocument::RecordObject(int32_t number, TPDFObject* object) {
  if (number < 1 || !object) return;
  Replacements_[number] = object;
  HighestRecorded_ = std::max(HighestRecorded_, number);
}

bool TSmartPDFDocument::IsRecorded(int32_t number) const { return Replacements_.count(number) != 0; }

std::vector<int32_t> TSmartPDFDocument::RecordedNumbers() const {
  std::vector<int32_t> numbers;
  numbers.reserve(Replacements_.size());
  for (const auto& entry : Replacements_) numbers.push_back(entry.first);
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

TPDFIndRef* TSmartPDFDocument::NewIndirectObject(TPDFObject* object) {
  const int32_t number = ObjectCount() + 1;
  RecordObject(number, object);
  return object->Owner->NewIndRef(number, 0);
}

int32_t TSmartPDFDocument::ObjectCount() const {
  return std::max(Reader_->HighestObjectNumber(), HighestRecorded_);
}

TPDFObject* TSmartPDFDocument::Resolve(TPDFObject* value) {
  if (TPDFIndRef* ref = AsRef(value)) return GetObject(ref->ObjectNumber, nullptr);
  return value;
}

int32_t TSmartPDFDocument::PageCount() {
  if (!Pages) return 1;
  if (auto* count = dynamic_cast<TPDFNumeric*>(Resolve(Pages->GetValue("Count", false))))
    return count->AsInteger();
  return 1;
}

const std::vector<std::pair<int32_t, int32_t>>& TSmartPDFDocument::PageList() {
  if (PageListBuilt_) return PageList_;
  PageListBuilt_ = true;
  if (!Pages) return PageList_;
  const bool shared = ObjectCache && !SubsetBuilt_;
  if (shared && ObjectCache->PageListKnown) {
    PageList_ = ObjectCache->PageList;
    return PageList_;
  }
  // Depth-first over Kids with an explicit stack; every intermediate node is
  // entered once, so Kids that point back up the tree cannot loop.
  std::unordered_set<int32_t> visitedNodes;
  if (PagesRef) visitedNodes.insert(PagesRef->ObjectNumber);
  struct TFrame {
    TPDFArray* Kids;
    int32_t Next;
  };
  std::vector<TFrame> stack;
  if (TPDFArray* kids = AsArray(Resolve(Pages->GetValue("Kids", false)))) stack.push_back({kids, 0});
  while (!stack.empty()) {
    TFrame& top = stack.back();
    if (top.Next >= top.Kids->Count()) {
      stack.pop_back();
      continue;
    }
    TPDFIndRef* ref = AsRef(top.Kids->ItemAt(top.Next++));
    if (!ref) continue;
    TPDFDictionary* kid = AsDict(GetObject(ref->ObjectNumber, nullptr));
    if (!kid) continue;
    const std::string type = kid->TypeName();
    TPDFArray* kids = AsArray(Resolve(kid->GetValue("Kids", false)));
    const bool isNode = type == "Pages" || (type != "Page" && kids);
    if (!isNode) {
      if (PageList_.size() >= kMaxPageListEntries) break;
      PageList_.emplace_back(ref->ObjectNumber, ref->Generation);
    } else if (kids && visitedNodes.insert(ref->ObjectNumber).second) {
      stack.push_back({kids, 0});
    }
  }
  if (shared) {
    ObjectCache->PageList = PageList_;
    ObjectCache->PageListKnown = true;
  }
  return PageList_;
}

TPDFIndRef* TSmartPDFDocument::PageReference(int32_t n) {
  const auto& pages = PageList();
  if (n < 1 || n > static_cast<int32_t>(pages.size())) return nullptr;
  return Local_->NewIndRef(pages[n - 1].first, pages[n - 1].second);
}

void TSmartPDFDocument::Progress(int32_t percent) {
  if (OnProgress) OnProgress(this, percent);
}

// ---- merge operations ----

void TSmartPDFDocument::PrepareAcroForm() {
  if (AcroForm || !Root) return;
  TPDFStructure& owner = *Root->Owner;
  TPDFDictionary* form = owner.NewDictionary();
  TPDFIndRef* ref = NewIndirectObject(form);
  AcroFormRef = Local_->NewIndRef(ref->ObjectNumber, ref->Generation);
  Root->SetValue("AcroForm", ref);
  if (RootRef) RecordObject(RootRef->ObjectNumber, Root);
  form->SetValue("Fields", owner.NewArray());
  form->SetValue("CO", owner.NewArray());
  form->SetValue("NeedAppearances", owner.NewBoolean(false));
  AcroForm = form;
}

TPDFArray* TSmartPDFDocument::PagesKids() {
  if (!Pages) return nullptr;
  TPDFObject* value = Pages->GetValue("Kids", false);
  if (TPDFIndRef* ref = AsRef(value)) {
    TPDFArray* kids = AsArray(GetObject(ref->ObjectNumber, nullptr));
    if (kids) RecordObject(ref->ObjectNumber, kids);
    return kids;
  }
  if (PagesRef)
    RecordObject(PagesRef->ObjectNumber, Pages);
  else if (RootRef)
    RecordObject(RootRef->ObjectNumber, Root);
  return AsArray(value);
}

bool TSmartPDFDocument::AddPagesKid(int32_t number, int32_t generation, int32_t count) {
  TPDFArray* kids = PagesKids();
  if (!kids) return false;
  const int32_t current = PageCount();
  kids->Add(kids->Owner->NewIndRef(number, generation));
  Pages->SetValue("Count", Pages->Owner->NewNumeric(double(count) + current));
  if (PagesRef) RecordObject(PagesRef->ObjectNumber, Pages);
  PageListBuilt_ = false;
  PageList_.clear();
  return true;
}

void TSmartPDFDocument::SetPagesParent(int32_t number, int32_t generation) {
  if (!Pages) return;
  if (PagesRef) RecordObject(PagesRef->ObjectNumber, Pages);
  Pages->SetValue("Parent", Pages->Owner->NewIndRef(number, generation));
  if (Pages->TypeName() != "Pages") Pages->SetValue("Type", Pages->Owner->NewName("Pages"));
}

TPDFObject* TSmartPDFDocument::InheritedValue(TPDFDictionary* dict, std::string_view key) {
  std::unordered_set<int32_t> visited;
  TPDFDictionary* current = dict;
  while (current) {
    if (TPDFObject* value = current->GetValue(key, false)) return value;
    TPDFIndRef* parent = AsRef(current->GetValue("Parent", false));
    if (!parent || !visited.insert(parent->ObjectNumber).second) return nullptr;
    current = AsDict(GetObject(parent->ObjectNumber, nullptr));
  }
  return nullptr;
}

void TSmartPDFDocument::PushDownOnto(TPDFDictionary* page, int32_t number, bool withResources) {
  TPDFStructure& owner = *page->Owner;
  bool changed = false;
  auto store = [&](std::string_view key, TPDFObject* value) {
    if (!value) return;
    page->SetValue(key, value);
    changed = true;
  };
  auto defaultBox = [&owner] { return owner.NewIntegerArray({0, 0, 612, 792}); };

  TPDFArray* mediaBox = nullptr;
  if (page->IndexOfKey("MediaBox") >= 0) {
    mediaBox = AsArray(Resolve(page->GetValue("MediaBox", false)));
  } else {
    mediaBox = AsArray(Resolve(InheritedValue(page, "MediaBox")));
    TPDFObject* copy = mediaBox ? CopyInto(owner, mediaBox) : nullptr;
    store("MediaBox", copy ? copy : defaultBox());
    mediaBox = AsArray(page->GetValue("MediaBox", false));
  }
  if (page->IndexOfKey("CropBox") < 0) {
    TPDFArray* crop = AsArray(Resolve(InheritedValue(page, "CropBox")));
    TPDFObject* copy = CopyInto(owner, crop ? crop : mediaBox);
    store("CropBox", copy ? copy : defaultBox());
  }
  if (page->IndexOfKey("Rotate") < 0) {
    auto* rotate = dynamic_cast<TPDFNumeric*>(Resolve(InheritedValue(page, "Rotate")));
    store("Rotate", owner.NewNumeric(rotate ? rotate->Value() : 0));
  }
  if (withResources && page->IndexOfKey("Resources") < 0) {
    // A reference keeps pointing at the shared resources; a direct
    // dictionary is copied.
    TPDFObject* inherited = InheritedValue(page, "Resources");
    if (AsRef(inherited) || AsDict(inherited)) store("Resources", CopyInto(owner, inherited));
  }
  if (changed) RecordObject(number, page);
}

void TSmartPDFDocument::PushDownInheritedAttributes() {
  const auto pages = PageList();
  const int32_t count = std::min<int64_t>(PageCount(), static_cast<int64_t>(pages.size()));
  for (int32_t i = 0; i < count; ++i) {
    try {
      const int32_t number = pages[i].first;
      if (TPDFDictionary* page = AsDict(GetObject(number, nullptr))) PushDownOnto(page, number, true);
    } catch (const std::exception&) {
      // A page that cannot be handled keeps what it has.
    }
  }
}

TPDFArray* TSmartPDFDocument::FormArray(std::string_view key) {
  if (!AcroForm) return nullptr;
  TPDFObject* value = AcroForm->GetValue(key, false);
  if (!value) {
    TPDFArray* empty = AcroForm->Owner->NewArray();
    AcroForm->SetValue(key, empty);
    return empty;
  }
  return AsArray(Resolve(value));
}

bool TSmartPDFDocument::NeedAppearances() {
  if (!AcroForm) return false;
  auto* flag = dynamic_cast<TPDFBoolean*>(Resolve(AcroForm->GetValue("NeedAppearances", false)));
  return flag && flag->Value();
}

void TSmartPDFDocument::AppendFields(TPDFArray* fields, TPDFArray* co, bool needAppearances, int32_t delta) {
  if (!AcroForm) return;
  auto append = [&](std::string_view key, TPDFArray* mine, TPDFArray* theirs) {
    if (!mine || !theirs || mine == theirs) return;
    for (TPDFObject* item : theirs->Items())
      if (TPDFIndRef* ref = AsRef(item))
        mine->Add(mine->Owner->NewIndRef(ref->ObjectNumber + delta, ref->Generation));
    // An array of its own is written from the table, else the additions
    // would be lost when its number is read afresh from the input.
    if (TPDFIndRef* own = AsRef(AcroForm->GetValue(key, false))) RecordObject(own->ObjectNumber, mine);
  };
  append("Fields", FormFields(), fields);
  append("CO", FormCO(), co);
  if (needAppearances) AcroForm->SetValue("NeedAppearances", AcroForm->Owner->NewBoolean(true));
  if (AcroFormRef) RecordObject(AcroFormRef->ObjectNumber, AcroForm);
}

TPDFDictionary* TSmartPDFDocument::OutlinesDictionary() {
  if (!Root) return nullptr;
  TPDFIndRef* ref = AsRef(Root->GetValue("Outlines", false));
  return ref ? AsDict(GetObject(ref->ObjectNumber, nullptr)) : nullptr;
}

bool TSmartPDFDocument::HasOutlines() {
  TPDFDictionary* outlines = OutlinesDictionary();
  return outlines && AsRef(outlines->GetValue("First", false));
}

TPDFIndRef* TSmartPDFDocument::OutlinesReference() {
  if (!HasOutlines()) return nullptr;
  return AsRef(Root->GetValue("Outlines", false));
}

void TSmartPDFDocument::TakeOutlines(TPDFIndRef* reference, int32_t delta) {
  if (!Root || !reference) return;
  Root->SetValue("Outlines", Root->Owner->NewIndRef(reference->ObjectNumber + delta, reference->Generation));
  if (RootRef) RecordObject(RootRef->ObjectNumber, Root);
}

std::vector<std::pair<TPDFIndRef*, TPDFDictionary*>> TSmartPDFDocument::TopOutlineItems() {
  std::vector<std::pair<TPDFIndRef*, TPDFDictionary*>> items;
  TPDFDictionary* outlines = OutlinesDictionary();
  if (!outlines) return items;
  std::unordered_set<int32_t> visited;
  TPDFIndRef* ref = AsRef(outlines->GetValue("First", false));
  while (ref && visited.insert(ref->ObjectNumber).second) {
    TPDFDictionary* item = AsDict(GetObject(ref->ObjectNumber, nullptr));
    if (!item) break;
    items.emplace_back(ref, item);
    ref = AsRef(item->GetValue("Next", false));
  }
  return items;
}

void TSmartPDFDocument::AppendOutlines(TSmartPDFDocument& other, int32_t delta) {
  TPDFIndRef* ownRef = OutlinesReference();
  TPDFDictionary* own = OutlinesDictionary();
  TPDFDictionary* theirs = other.OutlinesDictionary();
  if (!ownRef || !own || !theirs) return;
  const auto theirItems = other.TopOutlineItems();
  const auto ownItems = TopOutlineItems();
  // Their numbers are raised by delta when written, so a reference into
  // this file is stored delta lower.
  for (const auto& [ref, item] : theirItems) {
    if (TPDFIndRef* parent = AsRef(item->GetValue("Parent", false))) {
      parent->ObjectNumber = ownRef->ObjectNumber - delta;
      parent->Generation = ownRef->Generation;
      other.RecordObject(ref->ObjectNumber, item);
    }
  }
  if (!ownItems.empty() && !theirItems.empty()) {
    const auto& [lastRef, last] = ownItems.back();
    const auto& [firstRef, first] = theirItems.front();
    first->SetValue("Prev", first->Owner->NewIndRef(lastRef->ObjectNumber - delta, lastRef->Generation));
    other.RecordObject(firstRef->ObjectNumber, first);
    last->SetValue("Next", last->Owner->NewIndRef(firstRef->ObjectNumber + delta, firstRef->Generation));
    RecordObject(lastRef->ObjectNumber, last);
  }
  auto* theirCount = dynamic_cast<TPDFNumeric*>(other.Resolve(theirs->GetValue("Count", false)));
  auto* ownCount = dynamic_cast<TPDFNumeric*>(Resolve(own->GetValue("Count", false)));
  const double added = theirCount ? theirCount->Value() : 0;
  own->SetValue("Count", own->Owner->NewNumeric(ownCount ? ownCount->Value() + added : added));
  TPDFIndRef* ownLast = AsRef(own->GetValue("Last", false));
  TPDFIndRef* theirLast = AsRef(theirs->GetValue("Last", false));
  if (ownLast && theirLast) {
    ownLast->ObjectNumber = theirLast->ObjectNumber + delta;
    ownLast->Generation = theirLast->Generation;
  }
  RecordObject(ownRef->ObjectNumber, own);
}

// ---------------------------------------------------------------------------

std::string SmartObjectText(TPDFObject* object) {
  if (auto* stream = dynamic_cast<TPDFStream*>(object)) {
    TPDFDictionary* dict = stream->Dictionary();
    dict->SetValue("Length", dict->Owner->NewNumeric(static_cast<double>(stream->Data.size())));
  }
  return object->WriteToString();
}

std::string SmartOutputVersion(const std::vector<std::string>& versions) {
  std::string best = "1.4";
  for (const std::string& v : versions)
    if (ValidVersionText(v) && VersionAbove(v, best)) best = v;
  return best;
}

namespace {

bool HasEncryption(TSmartPDFReader& reader) {
  if (reader.Encrypted) return true;
  for (TPDFDictionary* trailer : reader.Trailers())
    if (trailer && trailer->IndexOfKey("Encrypt") >= 0) return true;
  return false;
}

bool PDFWhite(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0'; }
bool PDFDelimiter(char c) {
  return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' ||
         c == '/' || c == '%';
}

// The object text with every indirect reference "n g R" raised by delta,
// found by scanning the tokens (strings, names and comments skipped) up to
// the stream keyword, after which the text is copied as it stands. False
// when the text does not scan cleanly; the caller then parses the object.
bool ShiftReferencesInText(std::string_view in, int32_t delta, std::string& out) {
  struct TNumber {
    size_t Start, End;
    int64_t Value;
  };
  std::vector<std::pair<TNumber, int64_t>> edits;  // number token, new value
  TNumber ints[2];
  int held = 0;  // integer tokens just before the current one
  size_t i = 0;
  const size_t n = in.size();
  while (i < n) {
    const char c = in[i];
    if (PDFWhite(c)) {
      ++i;
    } else if (c == '%') {
      while (i < n && in[i] != '\n' && in[i] != '\r') ++i;
    } else if (c == '(') {
      int depth = 0;
      for (; i < n; ++i) {
        if (in[i] == '\\') {
          ++i;
        } else if (in[i] == '(') {
          ++depth;
        } else if (in[i] == ')' && --depth == 0) {
          break;
        }
      }
      if (i >= n) return false;
      ++i;
      held = 0;
    } else if (c == '<' && i + 1 < n && in[i + 1] != '<') {
      const size_t end = in.find('>', i);
      if (end == std::string_view::npos) return false;
      i = end + 1;
      held = 0;
    } else if (c == '<' || c == '>') {
      i += (i + 1 < n && in[i + 1] == c) ? 2 : 1;
      held = 0;
    } else if (PDFDelimiter(c)) {
      // Brackets, braces and names.
      ++i;
      if (c == '/')
        while (i < n && !PDFWhite(in[i]) && !PDFDelimiter(in[i])) ++i;
      held = 0;
    } else {
      const size_t start = i;
      while (i < n && !PDFWhite(in[i]) && !PDFDelimiter(in[i])) ++i;
      const std::string_view token = in.substr(start, i - start);
      if (token == "R") {
        if (held < 2) return false;
        if (ints[0].End - ints[0].Start > 9) return false;
        edits.push_back({ints[0], ints[0].Value + delta});
        held = 0;
      } else if (token == "stream") {
        break;  // stream data follows, copied as it stands
      } else if (token.find_first_not_of("0123456789") == std::string_view::npos && token.size() <= 10) {
        int64_t value = 0;
        for (char d : token) value = value * 10 + (d - '0');
        if (held == 2) ints[0] = ints[1];
        ints[held == 2 ? 1 : held] = {start, i, value};
        if (held < 2) ++held;
      } else {
        held = 0;
      }
    }
  }
  out.clear();
  out.reserve(n + edits.size() * 2);
  size_t at = 0;
  for (const auto& [token, value] : edits) {
    if (value < 0 || value > kMaxSmartObjectNumber) return false;
    out.append(in.substr(at, token.Start - at));
    out.append(std::to_string(value));
    at = token.End;
  }
  out.append(in.substr(at));
  return true;
}

// Writes numbers 1..count of view, raised by delta, through a scratch
// structure renewed as it fills so memory follows one object at a time.
// Objects kept under their own number that nothing changed are copied as
// the file holds them. An object the table lists as in use that cannot be
// read is written as null, and its output number is added to unreadable.
void WriteAllObjects(TSmartPDFDocument& view, TSmartPDFWriter& writer, int32_t count, int32_t delta,
                     int32_t progressFrom, int32_t progressTo, const TSmartProgressEvent& progress,
                     std::vector<int32_t>& unreadable) {
  auto newScratch = [] {
    auto s = std::make_unique<TPDFStructure>();
    s->Precision = kSmartNumberDecimals;
    return s;
  };
  auto scratch = newScratch();
  int32_t lastPercent = -1;
  std::string text, raw;
  for (int32_t d = 1; d <= count; ++d) {
    // Unchanged objects are copied as the file holds them, their references
    // raised by delta when the numbers move.
    bool copied = false;
    if (!view.IsRecorded(d) && view.Reader().RawObjectText(d, delta != 0 ? raw : text))
      copied = delta == 0 || ShiftReferencesInText(raw, delta, text);
    if (!copied) {
      TPDFObject* obj = view.GetObject(d, scratch.get());
      text = "null";
      if (obj) {
        if (delta != 0) obj->RenumberRefs(delta);
        text = SmartObjectText(obj);
      } else {
        const char kind = view.Reader().Entry(d).Kind;
        if (kind == 'n' || kind == 'c') unreadable.push_back(d + delta);
      }
    }
    writer.WriteObject(d + delta, view.Generation(d), text);
    if (scratch->ObjectCount() > 100) scratch = newScratch();
    const int32_t percent = progressFrom + static_cast<int32_t>(int64_t{d} * (progressTo - progressFrom) / count);
    if (progress && percent != lastPercent) progress(nullptr, percent);
    lastPercent = percent;
  }
}

// True when an unreadable object (output numbers) hangs below A's Pages
// node once B is joined: every page of the result, and whatever a page
// refers to, is reached from there. Numbers up to q are A's, the rest B's
// raised by q. Runs only when something was unreadable, so the common case
// pays nothing for it.
bool PagesNeedUnreadable(TSmartPDFDocument& a, TSmartPDFDocument& b, int32_t q,
                         const std::vector<int32_t>& unreadable) {
  if (unreadable.empty()) return false;
  const std::unordered_set<int32_t> missing(unreadable.begin(), unreadable.end());
  std::unordered_set<int32_t> visited;
  std::vector<int32_t> stack{a.PagesRef->ObjectNumber};
  TPDFStructure temp;
  while (!stack.empty()) {
    const int32_t n = stack.back();
    stack.pop_back();
    if (n < 1 || !visited.insert(n).second) continue;
    if (missing.count(n)) return true;
    temp.Clear();
    TPDFObject* obj = n <= q ? a.GetObject(n, &temp) : b.GetObject(n - q, &temp);
    if (!obj) continue;
    // B's objects read again still carry B's numbers; its replacement
    // objects were raised when they were written.
    const int32_t raise = n > q && !b.IsRecorded(n - q) ? q : 0;
    // Containers and references: the object's own, then those of a
    // replacement object held elsewhere.
    std::vector<std::pair<const TPDFObject*, int32_t>> walk{{obj, 0}};
    std::unordered_set<const TPDFObject*> seen;
    while (!walk.empty()) {
      auto [o, depth] = walk.back();
      walk.pop_back();
      if (!o || depth > kMaxNestingDepth || !seen.insert(o).second) continue;
      if (auto* ref = dynamic_cast<const TPDFIndRef*>(o)) {
        stack.push_back(ref->ObjectNumber + raise);
      } else if (auto* dict = dynamic_cast<const TPDFDictionary*>(o)) {
        for (const TPDFDictEntry& e : dict->Entries()) walk.push_back({e.Value, depth + 1});
      } else if (auto* array = dynamic_cast<const TPDFArray*>(o)) {
        for (const TPDFObject* item : array->Items()) walk.push_back({item, depth + 1});
      } else if (auto* stream = dynamic_cast<const TPDFStream*>(o)) {
        walk.push_back({stream->Dictionary(), depth + 1});
      }
    }
  }
  return false;
}

}  // namespace

namespace {

// Copies the carried objects that this step does not replace from a, where
// the step before placed them, into writer's output.
void WriteCarriedObjects(plat::TStream& a, TSmartPDFDocument& docA, TSmartPDFWriter& writer,
                         const std::vector<TSmartPlacedObject>& carry) {
  const int64_t size = a.Size();
  std::string text;
  for (const TSmartPlacedObject& placed : carry) {
    if (docA.IsRecorded(placed.Number)) continue;
    if (placed.Offset < 0 || placed.Length < 0 || placed.Offset > size || placed.Length > size - placed.Offset)
      throw plat::EStreamError("Carried object outside its file");
    text.resize(static_cast<size_t>(placed.Length));
    a.Seek(placed.Offset, plat::soBeginning);
    a.ReadBuffer(text.data(), placed.Length);
    writer.WriteObject(placed.Number, placed.Generation, text);
  }
}

// Writes A's changed objects (the replacement table) under their numbers.
void WriteRecordedObjects(TSmartPDFDocument& docA, TSmartPDFWriter& writer) {
  for (int32_t number : docA.RecordedNumbers()) {
    TPDFObject* obj = docA.GetObject(number, nullptr);
    writer.WriteObject(number, docA.Generation(number), obj ? SmartObjectText(obj) : std::string("null"));
  }
}

// Brings step.Table up to date with what writer wrote: every object written,
// the new section and its trailer.
void DescribeOutput(TSmartMergeStep& step, const TSmartPDFWriter& writer, TPDFDictionary& trailer,
                    const std::string& version, int64_t xref, int32_t size) {
  TSmartReaderTable& table = step.Table;
  if (!step.Append) table = TSmartReaderTable{version};
  if (table.Version.empty()) return;
  for (const TSmartPDFWriter::TEntry& e : writer.Entries()) {
    if (e.Offset > std::numeric_limits<int32_t>::max()) {
      // The table keeps offsets as 32-bit values.
      table = TSmartReaderTable{};
      return;
    }
    table.Entries.push_back({e.Number, static_cast<int32_t>(e.Offset), e.Generation, 'n'});
    table.Offsets.push_back(e.Offset);
  }
  table.Offsets.push_back(xref);
  if (!std::is_sorted(table.Offsets.begin(), table.Offsets.end()))
    std::sort(table.Offsets.begin(), table.Offsets.end());
  table.Length = std::max(table.Length, size);
  table.Trailer = trailer.WriteToString();
}

int32_t MergeStreamsImpl(plat::TStream& a, plat::TStream& b, plat::TStream& out, TSmartMergeStep* step,
                         const TSmartProgressEvent& progress, const TSmartPhaseEvent& phase) {
  const bool append = step && step->Append;
  bool writing = false;
  try {
    std::unique_ptr<TSmartPDFReader> readerAOwned = step && step->TableA
                                                          ? std::make_unique<TSmartPDFReader>(a, *step->TableA)
                                                          : std::make_unique<TSmartPDFReader>(a);
    TSmartPDFReader& readerA = *readerAOwned;
    TSmartPDFInfo infoA(readerA, false, u"");
    TSmartPDFReader readerB(b);
    TSmartPDFInfo infoB(readerB, false, u"");
    if (infoA.SecurityInfo(0) != "0" || infoB.SecurityInfo(0) != "0" || HasEncryption(readerA) ||
        HasEncryption(readerB))
      return kSmartErrorEncrypted;
    if (readerA.Status != TSmartPDFReader::StatusReady || readerB.Status != TSmartPDFReader::StatusReady)
      return kSmartErrorNotPDF;
    // An incremental section continues a classic table of a file whose
    // table was read as it stands.
    if (append && (readerA.HasXRefStream || readerA.Recovered)) return kSmartErrorNotPDF;
    TSmartPDFDocument docA(readerA);
    TSmartPDFDocument docB(readerB);
    // B's page tree hangs under A's Pages node: both must exist as objects
    // and A's node needs a Kids array to take B's.
    if (!docA.RootRef || !docA.Root || !docA.PagesRef || !docA.Pages || !docB.PagesRef || !docB.Pages ||
        !docA.PagesKids())
      return kSmartErrorNotPDF;
    readerA.PrepareTrailer();
    readerB.PrepareTrailer();
    TPDFDictionary* trailer = readerA.NewestTrailer;
    if (!trailer) return kSmartErrorNotPDF;
    // Only a classic table is written, so a pointer to a stream section
    // would point into nothing.
    trailer->DetachKey("XRefStm");

    TSmartPDFWriter writer(out);
    writing = true;
    const std::string version = SmartOutputVersion({readerA.Version, readerB.Version});
    if (!append) {
      writer.WriteHeader(version);
    } else if (version != readerA.Version && VersionAbove(version, readerA.Version)) {
      // The header is already written: a newer version goes into the catalog.
      docA.Root->SetValue("Version", docA.Root->Owner->NewName(version));
      docA.RecordObject(docA.RootRef->ObjectNumber, docA.Root);
    }

    docA.PrepareAcroForm();
    const int32_t q = docA.ObjectCount();
    docB.PushDownInheritedAttributes();
    docB.SetPagesParent(docA.PagesRef->ObjectNumber - q, docA.PagesRef->Generation);
    docA.AddPagesKid(docB.PagesRef->ObjectNumber + q, docB.PagesRef->Generation, docB.PageCount());
    if (docB.HasAcroForm())
      docA.AppendFields(docB.FormFields(), docB.FormCO(), docB.NeedAppearances(), q);
    if (docB.HasOutlines()) {
      if (docA.HasOutlines())
        docA.AppendOutlines(docB, q);
      else
        docA.TakeOutlines(docB.OutlinesReference(), q);
    }

    const int32_t countA = docA.ObjectCount();
    const int32_t countB = docB.ObjectCount();
    std::vector<int32_t> unreadable;
    if (phase) phase(1);
    size_t carried = 0;  // entries written for Carry
    if (append) {
      WriteCarriedObjects(a, docA, writer, step->Carry);
      carried = writer.Entries().size();
      WriteRecordedObjects(docA, writer);
      if (progress) progress(nullptr, phase ? 100 : 75);
    } else {
      WriteAllObjects(docA, writer, countA, 0, 0, phase ? 100 : 75, progress, unreadable);
    }
    if (phase) phase(2);
    WriteAllObjects(docB, writer, countB, q, phase ? 0 : 75, 100, progress, unreadable);
    trailer->SetValue("Size", trailer->Owner->NewNumeric(double(countA) + countB + 1));
    if (append) trailer->SetValue("Prev", trailer->Owner->NewNumeric(static_cast<double>(step->OutXRef)));
    const int64_t xref = out.Position();
    writer.WriteXRefAndTrailer(trailer, 0, false);
    if (step) {
      // What this step added or changed, for the step after the next.
      step->Added.clear();
      const std::vector<int32_t> recorded = docA.RecordedNumbers();
      for (size_t i = carried; i < writer.Entries().size(); ++i) {
        const TSmartPDFWriter::TEntry& e = writer.Entries()[i];
        if (e.Number > q || std::binary_search(recorded.begin(), recorded.end(), e.Number))
          step->Added.push_back({e.Number, e.Generation, e.BodyOffset, e.BodyLength});
      }
      step->XRef = xref;
      DescribeOutput(*step, writer, *trailer, version, xref, countA + countB + 1);
    }
    if (PagesNeedUnreadable(docA, docB, q, unreadable)) return kSmartErrorCannotOpen;
    return kSmartErrorNone;
  } catch (const std::exception&) {
    return writing ? kSmartErrorWrite : kSmartErrorCannotOpen;
  }
}

}  // namespace

int32_t SmartMergeStreams(plat::TStream& a, plat::TStream& b, plat::TStream& out,
                          const TSmartProgressEvent& progress, const TSmartPhaseEvent& phase) {
  return MergeStreamsImpl(a, b, out, nullptr, progress, phase);
}

int32_t SmartMergeStreamsStep(plat::TStream& a, plat::TStream& b, plat::TStream& out, TSmartMergeStep& step,
                              const TSmartProgressEvent& progress, const TSmartPhaseEvent& phase) {
  return MergeStreamsImpl(a, b, out, &step, progress, phase);
}

namespace {

std::unique_ptr<plat::TFileStream> OpenInput(const std::u16string& name) {
  try {
    return std::make_unique<plat::TFileStream>(name, plat::fmOpenRead | plat::fmShareDenyWrite);
  } catch (const std::exception&) {
    return nullptr;
  }
}

}  // namespace

int32_t SmartPrepareOutputFile(const std::u16string& out, std::unique_ptr<plat::TFileStream>& stream) {
  // Anything standing under the output's name (a folder included) must go.
  if ((WideFileExists(out) || WideDirectoryExists(out)) && !WideDeleteFile(out)) return kSmartErrorCannotDelete;
  try {
    stream = std::make_unique<plat::TFileStream>(out, plat::fmCreate);
  } catch (const std::exception&) {
    return kSmartErrorWrite;
  }
  return kSmartErrorNone;
}

void SmartDiscardEmptyOutput(const std::u16string& out, std::unique_ptr<plat::TFileStream>& stream) {
  if (!stream) return;
  int64_t size = -1;
  try {
    size = stream->Size();
  } catch (const std::exception&) {
  }
  stream.reset();
  if (size == 0) WideDeleteFile(out);
}

std::unique_ptr<plat::TFileStream> SmartOpenInputFile(const std::u16string& name) { return OpenInput(name); }

int32_t SmartMergeFiles(const std::u16string& a, const std::u16string& b, const std::u16string& out,
                        const TSmartProgressEvent& progress) {
  auto inA = OpenInput(a);
  auto inB = OpenInput(b);
  if (!inA || !inB) return kSmartErrorCannotOpen;
  std::unique_ptr<plat::TFileStream> output;
  if (int32_t code = SmartPrepareOutputFile(out, output)) return code;
  const int32_t code = SmartMergeStreams(*inA, *inB, *output, progress);
  if (code != kSmartErrorNone) SmartDiscardEmptyOutput(out, output);
  return code;
}

}  // namespace engine
