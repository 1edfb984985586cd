#include "CorvanePageCopy.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "engine/core/CorvaneCopyNavigation.h"
#include "engine/core/CorvaneFilters.h"
#include "engine/core/CorvaneObjectCast.h"
#include "engine/core/CorvanePageLabels.h"
#include "engine/core/CorvaneUtils.h"
#include "engine/core/PDFLimits.h"
#include "platform/PlatStreams.h"

namespace engine {

namespace {

TPDFDictionary* AsDict(TPDFObject* obj) { return dynamic_cast<TPDFDictionary*>(obj); }
TPDFArray* AsArray(TPDFObject* obj) { return dynamic_cast<TPDFArray*>(obj); }
TPDFStream* AsStream(TPDFObject* obj) { return dynamic_cast<TPDFStream*>(obj); }

// The resource categories whose entries content streams call by name. Other
// entries of a page's Resources (ProcSet and unknown keys) are kept as they
// stand.
constexpr std::string_view kNamedCategories[] = {"Font",    "XObject", "ExtGState", "ColorSpace",
                                                 "Pattern", "Shading", "Properties"};

// Decoded content one page's scan reads at most; beyond it the page keeps
// all its resources.
constexpr size_t kMaxScannedContentBytes = kMaxCopyScannedContentBytes;

// A page copy takes along only the resources the page's content names, so
// a page of a document whose pages share one large resource dictionary does
// not carry every font and picture of the document. The source's
// dictionaries stay as they are: the page gets a trimmed dictionary of its
// own. Whenever the names cannot be known for sure (content that cannot be
// decoded or scanned, an inline image, a Type 3 font without resources of
// its own) the page keeps everything. What a scan of an unchanged stream
// found is kept in the copy cache, so the next copy of the input does not
// decode it again.
class TPageResourceTrim {
 public:
  explicit TPageResourceTrim(TSmartPDFDocument& view) : View_(view) {
    Temp_.Precision = kSmartNumberDecimals;
    Annots_.Precision = kSmartNumberDecimals;
    // A stream's Filter and DecodeParms may be references.
    Temp_.OnResolveReference = [this](TPDFIndRef*, int32_t number, int32_t) {
      return View_.GetObject(number, nullptr);
    };
  }

  // True when page's Resources was replaced by a trimmed copy.
  bool Trim(TPDFDictionary* page) {
    TPDFDictionary* resources = AsDict(View_.Resolve(page->GetValue("Resources", false)));
    if (!resources) return false;
    bool any = false;
    for (std::string_view category : kNamedCategories)
      any = any || AsDict(View_.Resolve(resources->GetValue(category, false)));
    if (!any) return false;

    Names_.clear();
    Unexamined_.clear();
    Scanned_ = 0;
    if (TPDFObject* contents = page->GetValue("Contents", false)) {
      bool ok = true;
      TPDFObject* loaded = Known(contents) || PastCap(contents) ? nullptr : Load(contents);
      if (TPDFArray* parts = AsArray(loaded)) {
        // The parts are one content stream cut in pieces: a name never
        // spans two of them, so each is scanned on its own.
        for (TPDFObject* part : parts->Items()) {
          ok = ScanDrawn(part, true);
          if (!ok) break;
        }
      } else {
        ok = ScanDrawn(contents, true, loaded);
      }
      Temp_.Clear();
      if (!ok) return false;
    }
    if (!ScanAnnotations(page)) return false;
    if (!ScanNamedContent(resources)) return false;
    // A page whose content uses every name keeps its resources as they
    // stand, without a copy of them made and thrown away.
    if (!LeavesOut(resources)) return false;

    TPDFStructure& owner = *page->Owner;
    TPDFDictionary* trimmed = owner.NewDictionary();
    int32_t dropped = 0;
    for (const TPDFDictEntry& e : resources->Entries()) {
      if (!e.Key || !e.Value) continue;
      const std::string& key = e.Key->Value();
      TPDFDictionary* category = IsNamedCategory(key) ? AsDict(View_.Resolve(e.Value)) : nullptr;
      if (!category) {
        if (TPDFObject* copy = SmartCopyValue(owner, e.Value)) trimmed->SetValue(key, copy);
        continue;
      }
      TPDFDictionary* kept = owner.NewDictionary();
      for (const TPDFDictEntry& item : category->Entries()) {
        if (!item.Key || !item.Value) continue;
        const std::string& name = item.Key->Value();
        // Default colour spaces replace device colour spaces without being
        // named.
        if (!Names_.count(name) && !(key == "ColorSpace" && name.rfind("Default", 0) == 0)) {
          ++dropped;
          continue;
        }
        if (TPDFObject* copy = SmartCopyValue(owner, item.Value)) kept->SetValue(name, copy);
      }
      trimmed->SetValue(key, kept);
    }
    if (dropped == 0) {
      trimmed->Release();
      return false;
    }
    page->SetValue("Resources", trimmed);
    return true;
  }

 private:
  using TContent = TSmartObjectCache::TContent;

  // Whether some entry of a category of resources is named by nothing the
  // page draws.
  bool LeavesOut(TPDFDictionary* resources) {
    for (const TPDFDictEntry& e : resources->Entries()) {
      if (!e.Key || !e.Value) continue;
      const std::string& key = e.Key->Value();
      TPDFDictionary* category = IsNamedCategory(key) ? AsDict(View_.Resolve(e.Value)) : nullptr;
      if (!category) continue;
      for (const TPDFDictEntry& item : category->Entries())
        if (item.Key && item.Value && !Names_.count(item.Key->Value()) &&
            !(key == "ColorSpace" && item.Key->Value().rfind("Default", 0) == 0))
          return true;
    }
    return false;
  }

  static bool IsNamedCategory(std::string_view key) {
    for (std::string_view category : kNamedCategories)
      if (key == category) return true;
    return false;
  }

  // The value, a reference resolved through the view into the scratch
  // structure, so that large streams do not stay in the reader's cache.
  TPDFObject* Load(TPDFObject* value) {
    if (auto* ref = dynamic_cast<TPDFIndRef*>(value)) return View_.GetObject(ref->ObjectNumber, &Temp_);
    return value;
  }

  // The dictionary of the stream value names, parsed alone, when value is
  // a reference to an unchanged stream whose stored data is past the cap
  // (stored gets its size); nullptr otherwise. Such data is never decoded,
  // so it is not read either.
  TPDFDictionary* PastCap(TPDFObject* value, int64_t& stored) {
    auto* ref = dynamic_cast<TPDFIndRef*>(value);
    TSmartPDFReader::TStreamPlace place;
    if (!ref || View_.IsRecorded(ref->ObjectNumber) || !View_.Reader().LargeStream(ref->ObjectNumber, Temp_, place) ||
        place.DataLength <= static_cast<int64_t>(kMaxScannedContentBytes))
      return nullptr;
    stored = place.DataLength;
    return place.Dictionary;
  }
  bool PastCap(TPDFObject* value) {
    int64_t stored = 0;
    return PastCap(value, stored) != nullptr;
  }

  // What the copy cache knows of the stream value names; nullptr when it
  // is no reference to an unchanged object or was never read.
  const TContent* Known(TPDFObject* value) const {
    auto* ref = dynamic_cast<TPDFIndRef*>(value);
    if (!ref || !View_.ObjectCache || View_.IsRecorded(ref->ObjectNumber)) return nullptr;
    return View_.ObjectCache->FindContent(ref->ObjectNumber);
  }

  // Adds the names of content drawn with the page's resources. value is a
  // stream or a reference to one (loaded: the object it names, when the
  // caller read it already). contents: the page's own content, which must
  // be a stream and is read whatever its dictionary says; other streams
  // (forms, patterns, groups, appearances) are read only when they draw
  // with the page's resources, and pictures never. False when the names
  // cannot be known.
  bool ScanDrawn(TPDFObject* value, bool contents, TPDFObject* loaded = nullptr) {
    auto* ref = dynamic_cast<TPDFIndRef*>(value);
    const bool cacheable = ref && View_.ObjectCache && !View_.IsRecorded(ref->ObjectNumber);
    auto drawsHere = [contents](const TContent& c) { return contents || (!c.OwnResources && !c.Picture); };
    const TContent* known = cacheable ? View_.ObjectCache->FindContent(ref->ObjectNumber) : nullptr;
    TContent fresh;
    TPDFDictionary* pastCap = nullptr;
    int64_t stored = 0;
    if ((!known || (drawsHere(*known) && !known->Scanned)) && !loaded) pastCap = PastCap(value, stored);
    if (pastCap) {
      // Stored data past the cap is never decoded: what its dictionary
      // says is all there is to learn, without reading the data.
      fresh.OwnResources = pastCap->IndexOfKey("Resources") >= 0;
      auto* subtype = dynamic_cast<TPDFName*>(View_.Resolve(pastCap->GetValue("Subtype", false)));
      fresh.Picture = subtype && subtype->Value() == "Image";
      if (drawsHere(fresh)) {
        fresh.Scanned = true;
        fresh.Bytes = static_cast<size_t>(stored);
        fresh.Readable = false;
      }
      if (cacheable) known = View_.ObjectCache->StoreContent(ref->ObjectNumber, std::move(fresh));
      if (!known) known = &fresh;
    }
    if (!known || (drawsHere(*known) && !known->Scanned)) {
      if (!loaded) loaded = Load(value);
      TPDFStream* stream = AsStream(loaded);
      // Not a stream: nothing that draws (a missing page content is read
      // as nothing by no reader, so its page keeps everything).
      if (!stream) return !contents;
      const TPDFDictionary* dict = stream->Dictionary();
      fresh.OwnResources = dict && dict->IndexOfKey("Resources") >= 0;
      auto* subtype = dict ? dynamic_cast<TPDFName*>(View_.Resolve(dict->GetValue("Subtype", false))) : nullptr;
      fresh.Picture = subtype && subtype->Value() == "Image";
      if (drawsHere(fresh)) {
        if (Scanned_ >= kMaxScannedContentBytes) return false;
        // Scanned against the whole cap when the result is kept, so that it
        // holds for any page; else against what this page has left.
        const size_t cap = cacheable ? kMaxScannedContentBytes : kMaxScannedContentBytes - Scanned_;
        fresh.Scanned = true;
        // Data larger than the cap as it stands is not decoded at all:
        // keeping every resource is right whatever it holds.
        if (stream->Data.size() <= cap) {
          const TPDFDecodeResult decoded = DecodeStreamData(*stream, cap);
          fresh.Bytes = decoded.Data.size();
          fresh.Readable = decoded.Status == TPDFDecodeStatus::kOk && ScanNames(decoded.Data, fresh.Names);
        } else {
          fresh.Bytes = stream->Data.size();
          fresh.Readable = false;
        }
      }
      if (cacheable) known = View_.ObjectCache->StoreContent(ref->ObjectNumber, std::move(fresh));
      if (!known) known = &fresh;
    }
    if (!drawsHere(*known)) return true;
    if (!known->Readable || Scanned_ >= kMaxScannedContentBytes || known->Bytes > kMaxScannedContentBytes - Scanned_)
      return false;
    Scanned_ += known->Bytes;
    for (const std::string& name : known->Names)
      if (Names_.insert(name).second) Unexamined_.push_back(name);
    return true;
  }

  // The distinct names of content text in the order first met; false when
  // its names cannot be known.
  static bool ScanNames(std::string_view text, std::vector<std::string>& names) {
    std::unordered_set<std::string> seen;
    size_t pos = 0;
    for (;;) {
      const TPDFTextToken t = NextPDFToken(text, pos);
      if (t.Kind == TPDFTextToken::kEnd) return true;
      if (t.Kind == TPDFTextToken::kBroken) return false;
      if (t.Kind == TPDFTextToken::kName) {
        std::string name = PDFNameValue(text.substr(t.Start, t.End - t.Start));
        if (seen.insert(name).second) names.push_back(std::move(name));
      } else if (t.Kind == TPDFTextToken::kRegular && text.substr(t.Start, t.End - t.Start) == "BI") {
        // An inline image may name a colour space, and its data is no PDF
        // text.
        return false;
      }
    }
  }

  // Appearance streams without resources of their own are scanned like the
  // page's content.
  bool ScanAnnotations(TPDFDictionary* page) {
    // The page's annotations are read into a structure of their own, let
    // go after the scan: held by the reader, every annotation of a long
    // document would stay there.
    struct TLetGo {
      TPDFStructure& S;
      ~TLetGo() { S.Clear(); }
    } letGo{Annots_};
    auto load = [this](TPDFObject* value) {
      auto* ref = dynamic_cast<TPDFIndRef*>(value);
      return ref ? View_.GetObject(ref->ObjectNumber, &Annots_) : value;
    };
    TPDFArray* annots = AsArray(load(page->GetValue("Annots", false)));
    if (!annots) return true;
    for (TPDFObject* item : annots->Items()) {
      TPDFDictionary* annot = AsDict(load(item));
      TPDFDictionary* ap = annot ? AsDict(load(annot->GetValue("AP", false))) : nullptr;
      if (!ap) continue;
      for (std::string_view kind : {"N", "R", "D"}) {
        TPDFObject* value = ap->GetValue(kind, false);
        if (!value) continue;
        bool ok = true;
        if (Known(value) || PastCap(value)) {
          ok = ScanDrawn(value, false);
        } else {
          // One appearance, or a dictionary of them by state.
          TPDFObject* loaded = Load(value);
          if (TPDFDictionary* states = AsDict(loaded)) {
            for (const TPDFDictEntry& e : states->Entries()) {
              ok = ScanDrawn(e.Value, false);
              if (!ok) break;
            }
          } else {
            ok = ScanDrawn(value, false, loaded);
          }
        }
        Temp_.Clear();
        if (!ok) return false;
      }
    }
    return true;
  }

  // Form XObjects, tiling patterns and soft-mask groups without resources
  // of their own draw with the page's: the names in their content count as
  // the page's, again for what they name in turn. False when such content cannot be scanned
  // or a named Type 3 font has no resources of its own. Each name is looked
  // up in each category once, when it is first found, so the work grows
  // with the names and not with passes over the categories (a chain of
  // forms each drawing the one before would take a pass per link).
  bool ScanNamedContent(TPDFDictionary* resources) {
    constexpr std::string_view kCategories[] = {"XObject", "Pattern", "Font", "ExtGState"};
    TPDFDictionary* dicts[std::size(kCategories)];
    for (size_t c = 0; c < std::size(kCategories); ++c)
      dicts[c] = AsDict(View_.Resolve(resources->GetValue(kCategories[c], false)));
    while (!Unexamined_.empty()) {
      const std::string name = std::move(Unexamined_.back());
      Unexamined_.pop_back();
      for (size_t c = 0; c < std::size(kCategories); ++c) {
        const std::string_view category = kCategories[c];
        TPDFObject* entry = dicts[c] ? dicts[c]->GetValue(name, false) : nullptr;
        if (!entry) continue;
        bool ok = true;
        // What a font or graphics state object is, learnt once: many names
        // may stand for one object.
        auto* ref = dynamic_cast<TPDFIndRef*>(entry);
        const int32_t number = ref && !View_.IsRecorded(ref->ObjectNumber) ? ref->ObjectNumber : 0;
        if (category == "Font") {
          if (auto known = number ? PlainFonts_.find(number) : PlainFonts_.end(); known != PlainFonts_.end()) {
            ok = known->second;
          } else {
            TPDFDictionary* font = AsDict(Load(entry));
            auto* subtype = font ? dynamic_cast<TPDFName*>(View_.Resolve(font->GetValue("Subtype", false))) : nullptr;
            ok = !(subtype && subtype->Value() == "Type3" && font->IndexOfKey("Resources") < 0);
            if (number) PlainFonts_.emplace(number, ok);
          }
        } else if (category == "ExtGState") {
          // A soft mask's group is drawn like a form.
          if (!number || !MasklessStates_.count(number)) {
            TPDFDictionary* state = AsDict(Load(entry));
            TPDFDictionary* mask = state ? AsDict(View_.Resolve(state->GetValue("SMask", false))) : nullptr;
            if (TPDFObject* group = mask ? mask->GetValue("G", false) : nullptr) ok = ScanDrawn(group, false);
            else if (number) MasklessStates_.insert(number);
          }
        } else {
          ok = ScanDrawn(entry, false);
        }
        Temp_.Clear();
        if (!ok) return false;
      }
    }
    return true;
  }

  TSmartPDFDocument& View_;
  TPDFStructure Temp_;
  TPDFStructure Annots_;
  std::unordered_set<std::string> Names_;
  // Names found and not yet looked up in the categories whose content
  // draws with the page's resources.
  std::vector<std::string> Unexamined_;
  size_t Scanned_ = 0;
  // Font objects by number: whether their names can be known (no Type 3
  // font without resources of its own); graphics states without a soft
  // mask's group.
  std::unordered_map<int32_t, bool> PlainFonts_;
  std::unordered_set<int32_t> MasklessStates_;
};

}  // namespace

// A trailer whose Root reads as no dictionary gets a new, empty catalog, as
// the document loader gives it; a direct one becomes an object of its own.
void SmartGiveCatalog(TSmartPDFDocument& view, TPDFDictionary* trailer) {
  if (view.Root && view.RootRef) return;
  TPDFStructure& local = view.LocalStructure();
  TPDFDictionary* root = view.Root ? AsDict(SmartCopyValue(local, view.Root)) : nullptr;
  if (!root) {
    root = local.NewDictionary();
    root->SetValue("Type", local.NewName("Catalog"));
    view.Pages = nullptr;
    view.PagesRef = nullptr;
  }
  TPDFIndRef* ref = view.NewIndirectObject(root);
  trailer->SetValue("Root", trailer->Owner->NewIndRef(ref->ObjectNumber, ref->Generation));
  view.Root = root;
  view.RootRef = local.NewIndRef(ref->ObjectNumber, ref->Generation);
}

// A catalog whose Pages is missing or no dictionary gets a new, empty root
// node (its pages are then the file's page objects, as the loader finds
// them); a direct one becomes an object of its own, so the chosen pages have
// a node to refer to as their parent.
void SmartGivePagesNode(TSmartPDFDocument& view) {
  if (view.Pages && view.PagesRef) return;
  TPDFStructure& local = view.LocalStructure();
  // A direct node is copied out of the catalog, which then refers to it.
  TPDFDictionary* node = view.Pages ? AsDict(SmartCopyValue(local, view.Pages)) : nullptr;
  if (!node) {
    node = local.NewDictionary();
    node->SetValue("Type", local.NewName("Pages"));
    node->SetValue("Kids", local.NewArray());
    node->SetValue("Count", local.NewNumeric(0));
  }
  TPDFIndRef* ref = view.NewIndirectObject(node);
  view.Root->SetValue("Pages", view.Root->Owner->NewIndRef(ref->ObjectNumber, ref->Generation));
  view.RecordObject(view.RootRef->ObjectNumber, view.Root);
  view.Pages = node;
  view.PagesRef = local.NewIndRef(ref->ObjectNumber, ref->Generation);
}

bool SmartKeepCopyOutput(int32_t code, bool existed) {
  return code == kSmartErrorNone || (code == kSmartErrorEmptyRange && !existed);
}

bool TSmartPDFDocument::BuildPageSubset(const std::vector<int32_t>& pages) {
  if (!Root || !RootRef || !Pages || !PagesRef) return false;
  const auto& tree = PageList();
  for (int32_t p : pages)
    if (p < 1 || p > static_cast<int32_t>(tree.size())) return false;
  const int32_t n = static_cast<int32_t>(pages.size());

  RecordObject(RootRef->ObjectNumber, Root);
  SmartLabelPageSubset(*this, pages);
  // The root node is written as a new dictionary: the input's stays as it
  // is for later copies from the same reader.
  TPDFStructure& owner = *Pages->Owner;
  TPDFDictionary* node = owner.NewDictionary();
  // A root node that is itself one of the pages (a catalog whose Pages
  // names a page) cannot be their parent: the new node gets a number of its
  // own and the page keeps what it holds.
  const bool rootIsPage = std::any_of(tree.begin(), tree.end(), [this](const std::pair<int32_t, int32_t>& page) {
    return page.first == PagesRef->ObjectNumber;
  });
  if (rootIsPage) {
    node->SetValue("Type", owner.NewName("Pages"));
    TPDFIndRef* ref = NewIndirectObject(node);
    Root->SetValue("Pages", Root->Owner->NewIndRef(ref->ObjectNumber, ref->Generation));
    PagesRef = Local_->NewIndRef(ref->ObjectNumber, ref->Generation);
  } else {
    for (const TPDFDictEntry& e : Pages->Entries())
      if (e.Key && e.Value && e.Key->Value() != "Kids" && e.Key->Value() != "Count")
        if (TPDFObject* copy = SmartCopyValue(owner, e.Value)) node->SetValue(e.Key->Value(), copy);
  }
  node->SetValue("Count", owner.NewNumeric(n));

  TPDFArray* kids = owner.NewArray();
  Chosen_.clear();
  // The object number of each chosen page. A page held directly in a Kids
  // array is copied into an object of its own, once however often chosen.
  std::vector<int32_t> numbers(static_cast<size_t>(n));
  std::unordered_map<size_t, int32_t> directNumbers;
  for (int32_t i = 0; i < n; ++i) {
    Progress(static_cast<int32_t>(int64_t{i} * 33 / std::max(n, 1)));
    const size_t at = static_cast<size_t>(pages[i] - 1);
    auto [number, generation] = tree[at];
    if (number < 1) {
      auto [known, added] = directNumbers.try_emplace(at, 0);
      if (added) {
        auto direct = DirectPages_.find(at);
        TPDFObject* copy = direct == DirectPages_.end() ? nullptr : SmartCopyValue(*Local_, direct->second);
        if (!copy) copy = Local_->NewDictionary();
        known->second = NewIndirectObject(copy)->ObjectNumber;
      }
      number = known->second;
      generation = 0;
    }
    numbers[static_cast<size_t>(i)] = number;
    kids->Add(owner.NewIndRef(number, generation));
    Chosen_.insert(number);
  }
  Progress(33);
  std::unordered_set<int32_t> done;
  // Whether every chosen page holds its Resources itself once the inherited
  // ones moved onto it; then the node's own are needed by no page.
  bool ownResources = true;
  for (int32_t b = 0; b < n; ++b) {
    Progress(33 + static_cast<int32_t>(int64_t{b} * 33 / std::max(n, 1)));
    const int32_t number = numbers[static_cast<size_t>(b)];
    if (!done.insert(number).second) continue;
    TPDFDictionary* page = dynamic_cast<TPDFDictionary*>(GetObject(number, nullptr));
    if (!page) {
      ownResources = false;
      continue;
    }
    // The chosen pages hang directly under the root node; what they
    // inherited from the nodes in between has to move onto them first.
    try {
      PushDownOnto(page, number, true);
    } catch (const std::exception&) {
    }
    try {
      TPageResourceTrim(*this).Trim(page);
    } catch (const std::exception&) {
      // The page keeps what it has.
    }
    page->SetValue("Parent", page->Owner->NewIndRef(PagesRef->ObjectNumber, PagesRef->Generation));
    // A page that lost its Type gets it back.
    if (page->TypeName() != "Page") page->SetValue("Type", page->Owner->NewName("Page"));
    RecordObject(number, page);
    ownResources = ownResources && page->IndexOfKey("Resources") >= 0;
  }
  // A content stream that cannot be read is written as an empty one (after
  // the trim, which keeps every resource of a page whose content is lost).
  SmartNoteMendedContents(MendPageContents(numbers), false);
  node->SetValue("Kids", kids);
  if (ownResources) node->DeleteKey("Resources");
  Pages = node;
  RecordObject(PagesRef->ObjectNumber, node);
  // A copy of some of the pages carries the navigation that leads to them;
  // one of every page carries all of it.
  const bool everyPage = std::unordered_set<int32_t>(pages.begin(), pages.end()).size() == tree.size();
  SubsetBuilt_ = true;
  PageListBuilt_ = false;
  PageList_.clear();
  if (!WholeNavigation && !everyPage) {
    try {
      SmartTrimNavigation(*this, Chosen_);
    } catch (const std::exception&) {
      // The copy keeps the file's navigation as it stands.
    }
  }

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

    // Emptied only when the last object was parsed into it (most come from
    // the cache).
    if (temp.ObjectCount() > 0) temp.Clear();
    TPDFObject* obj = nullptr;
    auto it = Replacements_.find(current);
    if (it != Replacements_.end()) {
      if (auto* dict = dynamic_cast<TPDFDictionary*>(it->second);
          dict && dict->TypeName() == "Page" && !Chosen_.count(current))
        continue;
      std::string text;
      try {
        text = it->second->WriteToString();
      } catch (const EPDFWriteError&) {
        continue;
      }
      // The references come from the text in the order a parse would make
      // them, and the text is what the writing pass writes (a stream's is
      // made there, its Length following its data): a page of a hundred
      // thousand resources is not parsed again.
      if (!dynamic_cast<TPDFStream*>(it->second) && SmartReferencesInText(text, refs)) {
        for (auto r = refs.rbegin(); r != refs.rend(); ++r)
          if (!NeededSet_.count(*r)) stack.push_back(*r);
        if (NeededTextBytes_ < kMaxNeededTextBytes) {
          NeededTextBytes_ += text.size();
          NeededText_.emplace(current, std::move(text));
        }
        continue;
      }
      obj = temp.ParseText(text);
    } else {
      // An unchanged object: its text and references, from the cache or
      // from one parse.
      const TSmartObjectCache::TEntry* known = ObjectCache ? ObjectCache->Find(current) : nullptr;
      TSmartObjectCache::TEntry fresh;
      if (!known) {
        // A large stream's references are all in its dictionary: its data
        // is not read.
        TSmartPDFReader::TStreamPlace place;
        obj = Reader_->LargeStream(current, temp, place) ? place.Dictionary : Reader_->GetObject(current, &temp);
        if (!obj) continue;
        auto* dict = dynamic_cast<TPDFDictionary*>(obj);
        fresh.Page = dict && dict->TypeName() == "Page";
        // Streams, which may be large, are read again when written.
        if (!dynamic_cast<TPDFStream*>(obj) && obj != place.Dictionary) {
          try {
            fresh.Text = SmartObjectText(obj);
            fresh.HasText = true;
          } catch (const EPDFWriteError&) {
          }
        }
        for (const auto& o : temp.Objects())
          if (auto* ref = PDFExactCast<TPDFIndRef>(o.get())) fresh.Refs.push_back(ref->ObjectNumber);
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
      if (auto* ref = PDFExactCast<TPDFIndRef>(o.get())) refs.push_back(ref->ObjectNumber);
    for (auto r = refs.rbegin(); r != refs.rend(); ++r)
      if (!NeededSet_.count(*r)) stack.push_back(*r);
  }
}

const TSmartObjectCache::TEntry* TSmartObjectCache::Find(int32_t number) const {
  auto it = Entries_.find(number);
  return it == Entries_.end() ? nullptr : &it->second;
}

bool TSmartObjectCache::Admits(int32_t number) {
  if (Keep == TKeep::All) return true;
  if (Keep == TKeep::None) return false;
  // Numbers past every table the readers take are kept as before.
  if (number < 1 || number > kMaxSmartObjectNumber) return true;
  const size_t at = static_cast<size_t>(number);
  if (at >= Met_.size()) Met_.resize(at + 1);
  if (Met_[at]) return true;
  Met_[at] = true;
  return false;
}

const TSmartObjectCache::TEntry* TSmartObjectCache::Store(int32_t number, TEntry&& entry) {
  if (!Admits(number)) return nullptr;
  const size_t size = entry.Text.size() + entry.Refs.size() * sizeof(int32_t) + sizeof(TEntry);
  if (Bytes_ + size > MaxBytes_) return nullptr;
  auto [it, added] = Entries_.insert_or_assign(number, std::move(entry));
  if (added) Bytes_ += size;
  return &it->second;
}

const TSmartObjectCache::TContent* TSmartObjectCache::FindContent(int32_t number) const {
  auto it = Contents_.find(number);
  return it == Contents_.end() ? nullptr : &it->second;
}

const TSmartObjectCache::TContent* TSmartObjectCache::StoreContent(int32_t number, TContent&& content) {
  auto bytes = [](const TContent& c) {
    size_t size = sizeof(TContent) + c.Names.size() * sizeof(std::string);
    for (const std::string& name : c.Names) size += name.size();
    return size;
  };
  // A stream first read only for its dictionary may come back scanned.
  if (auto it = Contents_.find(number); it != Contents_.end()) {
    Bytes_ -= bytes(it->second);
    Contents_.erase(it);
  } else if (!Admits(number)) {
    return nullptr;
  }
  const size_t size = bytes(content);
  if (Bytes_ + size > MaxBytes_) return nullptr;
  Bytes_ += size;
  return &Contents_.emplace(number, std::move(content)).first->second;
}

void TSmartObjectCache::Clear() {
  Contents_.clear();
  Entries_.clear();
  Met_.clear();
  Bytes_ = 0;
  PageListKnown = false;
  PageList.clear();
  ParentMends.clear();
  Navigation.reset();
  Labels.reset();
}

int32_t SmartCopyPagesToStream(plat::TStream& in, plat::TStream& out, std::string_view range,
                               const TSmartProgressEvent& progress, const TSmartPhaseEvent& phase,
                               TSmartObjectCache* cache, bool wholeNavigation) {
  try {
    TSmartPDFReader reader(in);
    return SmartCopyPagesFromReader(reader, out, range, progress, phase, cache, wholeNavigation);
  } catch (const std::exception&) {
    return kSmartErrorCannotOpen;
  }
}

int32_t SmartCopyPagesFromReader(TSmartPDFReader& reader, plat::TStream& out, std::string_view range,
                                 const TSmartProgressEvent& progress, const TSmartPhaseEvent& phase,
                                 TSmartObjectCache* cache, bool wholeNavigation, bool leaveDocumentToRow) {
  SmartNoteMendedContents(0, true);
  bool writing = false;
  try {
    if (reader.Status != TSmartPDFReader::StatusReady || !reader.NewestTrailer) return kSmartErrorNotPDF;
    // The objects would be copied still encrypted while the Encrypt
    // dictionary, reachable only from the trailer, would not be: refuse.
    if (reader.Encrypted) return kSmartErrorEncrypted;
    for (TPDFDictionary* trailer : reader.Trailers())
      if (TSmartPDFReader::NamesEncryption(trailer)) return kSmartErrorEncrypted;

    reader.PrepareTrailer();
    TPDFDictionary* trailer = reader.NewestTrailer;
    trailer->DetachKey("Prev");
    trailer->DetachKey("XRefStm");
    // An Encrypt entry that names no dictionary encrypts nothing; left in,
    // it would make the copy look encrypted to the next reader.
    trailer->DetachKey("Encrypt");
    TSmartPDFDocument view(reader);
    view.NewNumbersBelowCap = true;
    view.ObjectCache = cache;
    view.WholeNavigation = wholeNavigation;
    view.LeaveOutAttachments = leaveDocumentToRow && !wholeNavigation;
    view.FlatOutline = leaveDocumentToRow && !wholeNavigation;
    view.DetachCatalog();
    // Runs before the view goes: what it changed leaves the reader's cache.
    // The input's root node of the page tree is not changed (the copy
    // writes a new one under its number) unless it is also the catalog or
    // a chosen page: it is held instead, so that later copies do not parse
    // its Kids again, which may list every page of the file.
    struct TForgetChanged {
      TSmartPDFDocument& View;
      int32_t KeepPages = 0;
      ~TForgetChanged() {
        TSmartPDFReader& r = View.Reader();
        const bool keep = KeepPages > 0 && !View.IsChosenPage(KeepPages) &&
                          !(View.RootRef && View.RootRef->ObjectNumber == KeepPages) &&
                          !(View.AcroFormRef && View.AcroFormRef->ObjectNumber == KeepPages);
        // The form dictionary of the file is changed only by completing it
        // with CO and DR, which the next copy would do again; a copy that
        // trims the form writes a new dictionary. So it is held too: a
        // long form's Fields list every field of the file.
        const int32_t form = View.AcroFormRef ? View.AcroFormRef->ObjectNumber : 0;
        const bool holdForm = form > 0 && r.Lists(form) && !View.IsChosenPage(form) &&
                              !(View.RootRef && View.RootRef->ObjectNumber == form) && form != KeepPages;
        // A detached catalog left the reader's as the file has it: held, it
        // is parsed once for every copy (with labels for every page, it is
        // as long as the file).
        int32_t catalog = View.CatalogDetached() && View.RootRef ? View.RootRef->ObjectNumber : 0;
        if (catalog == KeepPages || catalog == form || View.IsChosenPage(catalog)) catalog = 0;
        for (int32_t number : View.RecordedNumbers())
          if ((!keep || number != KeepPages) && !(holdForm && number == form) && number != catalog)
            r.ForgetCachedObject(number);
        if (catalog > 0) r.HoldCachedObject(catalog);
        if (form > 0 && !holdForm) r.ForgetCachedObject(form);
        if (keep) r.HoldCachedObject(KeepPages);
        if (holdForm) r.HoldCachedObject(form);
      }
    } forget{view};
    if (view.Pages && view.PagesRef && view.Pages->TypeName() == "Pages")
      forget.KeepPages = view.PagesRef->ObjectNumber;
    SmartGiveCatalog(view, trailer);
    SmartGivePagesNode(view);
    // The pages are those the document loader finds: the leaves the tree
    // really holds, or the file's page objects when it leads to none. A
    // Count that promises more is not trusted.
    const int32_t found = view.FoundPageCount();
    // A document without pages has nothing to copy: no stub is written.
    if (found < 1) return kSmartErrorNotPDF;
    const TCorvanePageList pages = ParsePageRange(range, 1, found, false, false, false, true, false);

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
        // A large stream copied unchanged passes from the file to the
        // output a block at a time.
        if (!view.IsRecorded(g) && writer.PassStream(reader, g, g, view.Generation(g))) {
          if (progress) progress(nullptr, writeBase + static_cast<int32_t>(int64_t{d} * 100 / half / count));
          continue;
        }
        // An object that cannot be read is null, as it is to the document
        // loader, which shows the file that way.
        TPDFObject* obj = view.GetObject(g, scratch.get());
        text = obj ? SmartObjectText(obj) : std::string("null");
      }
      writer.WriteObject(g, view.Generation(g), text);
      if (scratch->ObjectCount() > 100) scratch = newScratch();
      if (progress) progress(nullptr, writeBase + static_cast<int32_t>(int64_t{d} * 100 / half / count));
    }
    if (progress) progress(nullptr, 100);
    // The copy keeps the file's numbers, so its objects are a few numbers
    // spread over the file's whole range: the table lists only the runs of
    // numbers it writes, never free lines for the numbers between them
    // (every page's document of a long file would otherwise list every
    // number of the file, and each reader of it pay for them all).
    if (trailer) trailer->SetValue("Size", trailer->Owner->NewNumeric(double(writer.HighestWritten()) + 1));
    writer.WriteXRefAndTrailer(trailer, 0, false);
    return kSmartErrorNone;
  } catch (const ESmartNumberCap&) {
    return kSmartErrorNumberCap;
  } catch (const std::exception&) {
    return writing ? kSmartErrorWrite : kSmartErrorCannotOpen;
  }
}

int32_t SmartCopyPagesToFile(const std::u16string& in, const std::u16string& out, std::string_view range,
                             const TSmartProgressEvent& progress) {
  auto input = SmartOpenInputFile(in);
  if (!input) return kSmartErrorCannotOpen;
  const bool existed = WideFileExists(out);
  std::unique_ptr<plat::TFileStream> output;
  if (int32_t code = SmartPrepareOutputFile(out, output)) return code;
  const int32_t code = SmartCopyPagesToStream(*input, *output, range, progress);
  if (!SmartKeepCopyOutput(code, existed)) SmartDiscardEmptyOutput(out, output);
  return code;
}

}  // namespace engine
