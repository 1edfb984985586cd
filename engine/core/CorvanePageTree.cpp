#include "engine/core/CorvanePageTree.h"

#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "engine/core/CorvaneObjects.h"
#include "engine/core/CorvaneUtils.h"

namespace engine {

namespace {

TPDFObject* Resolved(TPDFObject* obj) { return PDFResolve(obj); }

// Item i of an array as a number (a reference followed once); 0 otherwise.
double NumberAt(const TPDFArray* array, int32_t i) {
  auto* n = dynamic_cast<TPDFNumeric*>(Resolved(array->ItemAt(i)));
  return n ? n->Value() : 0;
}

double Clamp01(double v) {
  if (!(v > 0)) return 0;  // NaN too
  return v > 1 ? 1 : v;
}

uint64_t RefKey(int32_t number, int32_t generation) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(number)) << 32) |
         static_cast<uint32_t>(generation);
}

// Categories whose dictionaries the adders write into; a page that takes a
// copy of inherited resources gets its own copy of these so that additions
// stay on that page.
constexpr const char* kWrittenCategories[] = {"Font", "XObject", "ExtGState", "Pattern"};

// Items from i of a Kids array as a reference that lost its "R": a
// positive whole number N and, when a generation follows, G (else 0).
// Returns how many items that takes (0 when item i is no such number).
int32_t KidNumberAt(const TPDFArray* kids, int32_t i, int32_t& number, int32_t& generation) {
  auto whole = [kids](int32_t at, double low, double high, double& value) {
    auto* n = dynamic_cast<TPDFNumeric*>(kids->ItemAt(at));
    if (!n) return false;
    value = n->Value();
    return value >= low && value <= high && value == std::floor(value);
  };
  double n = 0, g = 0;
  if (!whole(i, 1, 2147483647.0, n)) return 0;
  number = static_cast<int32_t>(n);
  generation = 0;
  if (!whole(i + 1, 0, 65535, g)) return 1;
  generation = static_cast<int32_t>(g);
  return 2;
}

// Makes a damaged Kids array hold only what PDFKidEntries reads from it, so
// that a saved tree is one other readers read the same way. The array is
// rebuilt in one sweep; the references made from numbers that lost their
// "R" are added to bare (at most one per object number). True when it
// changed.
bool RepairKids(TPDFArray* kids, std::unordered_set<const TPDFObject*>& bare) {
  const int32_t count = kids->Count();
  int32_t i = 0;
  while (i < count && (dynamic_cast<TPDFIndRef*>(kids->ItemAt(i)) || dynamic_cast<TPDFDictionary*>(kids->ItemAt(i))))
    ++i;
  if (i == count) return false;
  std::vector<TPDFObject*> items(kids->Items().begin(), kids->Items().begin() + i);
  std::unordered_set<int32_t> named;
  while (i < count) {
    TPDFObject* item = kids->ItemAt(i);
    if (dynamic_cast<TPDFIndRef*>(item) || dynamic_cast<TPDFDictionary*>(item)) {
      items.push_back(item);
      ++i;
      continue;
    }
    int32_t number = 0, generation = 0;
    if (const int32_t taken = KidNumberAt(kids, i, number, generation)) {
      // A repeat of the same numbers names a page already taken from them.
      if (named.insert(number).second) {
        TPDFIndRef* ref = kids->Owner->NewIndRef(number, generation);
        bare.insert(ref);
        items.push_back(ref);
      }
      i += taken;
      continue;
    }
    ++i;
  }
  kids->ReplaceItems(std::move(items));
  return true;
}

}  // namespace

std::vector<TPDFKidEntry> PDFKidEntries(const TPDFArray* kids, bool* damaged) {
  std::vector<TPDFKidEntry> entries;
  if (damaged) *damaged = false;
  if (!kids) return entries;
  entries.reserve(static_cast<size_t>(kids->Count()));
  std::unordered_set<int32_t> named;  // numbers read from bare pairs
  for (int32_t i = 0; i < kids->Count(); ++i) {
    TPDFObject* item = kids->ItemAt(i);
    if (auto* ref = dynamic_cast<TPDFIndRef*>(item)) {
      entries.push_back({ref, ref->ObjectNumber, ref->Generation});
      continue;
    }
    if (dynamic_cast<TPDFDictionary*>(item)) {
      entries.push_back({item, 0, 0});
      continue;
    }
    if (damaged) *damaged = true;
    int32_t number = 0, generation = 0;
    if (const int32_t taken = KidNumberAt(kids, i, number, generation)) {
      if (named.insert(number).second) entries.push_back({nullptr, number, generation});
      i += taken - 1;
    }
  }
  return entries;
}

namespace {

// Types of the objects a wrong Kids reference may name that are no page.
bool IsOtherKind(const std::string& type) {
  static const char* const kOtherKinds[] = {
      "Catalog", "Pages", "Font", "FontDescriptor", "XObject", "Annot", "ExtGState", "Pattern",
      "Action", "Outlines", "Encoding", "Metadata", "Sig", "Filespec", "EmbeddedFile", "ObjStm",
      "XRef", "OCG", "OCMD", "StructTreeRoot", "StructElem", "Mask", "Group"};
  for (const char* kind : kOtherKinds)
    if (type == kind) return true;
  return false;
}

}  // namespace

bool PDFIsPageKid(const TPDFDictionary* kid, const TPDFObject* kidsValue) {
  if (!kid) return false;
  const std::string type = kid->TypeName();
  return type == "Page" || (!kidsValue && !IsOtherKind(type));
}

bool PDFIsUntypedPage(const TPDFDictionary* dict) {
  if (!dict || dict->IndexOfKey("Kids") >= 0 || dict->IndexOfKey("MediaBox") < 0) return false;
  const std::string type = dict->TypeName();
  return type != "Pages" && type != "Catalog";
}

TPDFPageTree::TPDFPageTree(TPDFDictionary* root)
    : Structure_(root ? root->Owner : nullptr),
      Root_(root) {
  Annots_.OnPageNumberNeeded = [this](TPDFIndRef* ref) { return PageNumberOfReference(ref); };
  if (Root_) SelectPage(1);
}

TPDFPageTree::~TPDFPageTree() = default;

// ---- page list ----

bool TPDFPageTree::PagesStale() const {
  if (!PagesBuilt_) return true;
  if (!Root_) return false;
  auto* kids = dynamic_cast<TPDFArray*>(Root_->GetValue("Kids", true));
  return kids != BuiltKids_ || (kids ? kids->Count() : -1) != BuiltKidsCount_ ||
         Root_->GetInteger("Count", -1) != BuiltCount_;
}

void TPDFPageTree::InvalidatePages() {
  PagesBuilt_ = false;
}

// One depth-first walk over the whole tree, in document order. Count values
// are not trusted (they could claim any number of pages); the list holds the
// leaves that really exist. Every Pages node and every Kids array is entered
// once, so a Kids cycle ends the branch and shared subtrees cannot multiply
// the list beyond the entries the file actually holds.
void TPDFPageTree::BuildPages() {
  Leaves_.clear();
  Nodes_.clear();
  RefIndex_.clear();
  PagesBuilt_ = true;
  BuiltKids_ = nullptr;
  BuiltKidsCount_ = -1;
  BuiltCount_ = -1;
  if (!Root_) return;
  auto* rootKids = dynamic_cast<TPDFArray*>(Root_->GetValue("Kids", true));
  // A damaged tree is mended as it is walked (Kids that hold only what a
  // reader takes from them, a Type on pages that lost it, Counts that say
  // how many pages are below), so that a saved file holds the pages read.
  // References made from bare numbers: one that names an object the walk
  // has already reached is no new entry of the tree.
  std::unordered_set<const TPDFObject*> bare;
  std::unordered_set<int32_t> reached;
  if (rootKids) RepairKids(rootKids, bare);
  BuiltKids_ = rootKids;
  BuiltKidsCount_ = rootKids ? rootKids->Count() : -1;
  if (!rootKids) {
    BuiltCount_ = Root_->GetInteger("Count", -1);
    return;
  }

  struct TFrame {
    TPDFArray* Kids;
    int32_t Index;
    int32_t Node;
  };
  std::unordered_set<const TPDFObject*> visited{Root_, rootKids};
  std::vector<TFrame> stack{{rootKids, 0, 0}};
  // Entries that lead to no page and no node not met before (nothing, a
  // catalog, a node that loops back): dropped from their Kids once the walk
  // is done, so that a saved tree holds what was read and never loops.
  std::vector<std::pair<TPDFArray*, int32_t>> dropped;
  Nodes_.push_back({Root_, -1});
  while (!stack.empty()) {
    TFrame& frame = stack.back();
    if (frame.Index >= frame.Kids->Count()) {
      stack.pop_back();
      continue;
    }
    TPDFArray* kids = frame.Kids;
    const int32_t node = frame.Node;
    const int32_t index = frame.Index++;
    TPDFObject* item = kids->ItemAt(index);
    auto* ref = dynamic_cast<TPDFIndRef*>(item);
    auto* dict = dynamic_cast<TPDFDictionary*>(ref ? ref->Resolve() : item);
    if (!dict || (ref && bare.count(ref) && reached.count(ref->ObjectNumber))) {
      dropped.emplace_back(kids, index);
      continue;
    }
    const std::string type = dict->TypeName();
    TPDFObject* childKidsValue = dict->GetValue("Kids", true);
    auto* childKids = dynamic_cast<TPDFArray*>(childKidsValue);
    if (PDFIsPageKid(dict, childKidsValue)) {
      if (type != "Page") dict->SetValue("Type", Structure_->NewName("Page"));
      if (ref) reached.insert(ref->ObjectNumber);
      if (ref) RefIndex_.emplace(RefKey(ref->ObjectNumber, ref->Generation),
                                 static_cast<int32_t>(Leaves_.size()));
      Leaves_.push_back({dict, kids, ref, node});
    } else if ((type == "Pages" || type.empty()) && childKids && visited.insert(dict).second &&
               visited.insert(childKids).second) {
      if (ref) reached.insert(ref->ObjectNumber);
      RepairKids(childKids, bare);
      Nodes_.push_back({dict, node});
      stack.push_back({childKids, 0, static_cast<int32_t>(Nodes_.size() - 1)});
    } else {
      dropped.emplace_back(kids, index);
    }
  }
  // Each array that lost entries is rebuilt once; its entries were met in
  // order, so they stand in dropped in ascending order.
  std::unordered_map<TPDFArray*, std::vector<int32_t>> drops;
  for (const auto& [array, index] : dropped) drops[array].push_back(index);
  for (auto& [array, indexes] : drops) {
    std::vector<TPDFObject*> kept;
    kept.reserve(static_cast<size_t>(array->Count()) - indexes.size());
    size_t next = 0;
    for (int32_t i = 0; i < array->Count(); ++i) {
      if (next < indexes.size() && indexes[next] == i) {
        ++next;
        continue;
      }
      kept.push_back(array->ItemAt(i));
    }
    array->ReplaceItems(std::move(kept));
  }
  if (!dropped.empty()) BuiltKidsCount_ = rootKids->Count();
  {
    // Every node's Count says how many pages are below it, whatever the
    // file held (none, a wrong one, one lost with a damaged dictionary), so
    // that a saved tree is counted as it was read. A node stands in the
    // list after its parent: summing from the end gives every node the
    // pages of all the nodes below it.
    std::vector<int32_t> below(Nodes_.size(), 0);
    for (const TLeaf& leaf : Leaves_) ++below[static_cast<size_t>(leaf.Node)];
    for (size_t n = Nodes_.size(); n-- > 1;)
      below[static_cast<size_t>(Nodes_[n].Parent)] += below[n];
    for (size_t n = 0; n < Nodes_.size(); ++n) {
      TPDFDictionary* d = Nodes_[n].Dictionary;
      if (d->GetInteger("Count", -1) != below[n] || !dynamic_cast<TPDFNumeric*>(d->GetValue("Count", false)))
        d->SetValue("Count", Structure_->NewNumeric(below[n]));
    }
  }
  MendLoopingParents();
  BuiltCount_ = Root_->GetInteger("Count", -1);
}

void TPDFPageTree::MendLoopingParents() {
  // Each chain is judged as the file has it, before anything is mended.
  std::unordered_map<TPDFDictionary*, bool> known;
  auto parentOf = [](TPDFDictionary* d) { return dynamic_cast<TPDFDictionary*>(d->GetValue("Parent", true)); };
  auto loops = [&](TPDFDictionary* d) {
    return PDFParentChainLoops<TPDFDictionary*>(d, Root_, nullptr, parentOf, known);
  };
  std::vector<std::pair<TPDFDictionary*, TPDFDictionary*>> mend;  // (dictionary, the node it was reached under)
  for (size_t n = 1; n < Nodes_.size(); ++n)
    if (loops(Nodes_[n].Dictionary))
      mend.emplace_back(Nodes_[n].Dictionary, Nodes_[static_cast<size_t>(Nodes_[n].Parent)].Dictionary);
  for (const TLeaf& leaf : Leaves_)
    if (loops(leaf.Page)) mend.emplace_back(leaf.Page, Nodes_[static_cast<size_t>(leaf.Node)].Dictionary);
  // A node held directly in a Kids array has no number to name it by: its
  // pages keep their Parent.
  for (const auto& [dict, holder] : mend)
    if (holder->IsIndirect) dict->SetValue("Parent", Structure_->NewIndRef(holder->ObjectNumber, holder->Generation));
}

int32_t TPDFPageTree::PageCount() {
  if (PagesStale()) BuildPages();
  return static_cast<int32_t>(Leaves_.size());
}

TPDFDictionary* TPDFPageTree::GetPage(int32_t n) {
  const int32_t count = PageCount();
  LastKids = nullptr;
  LastReference = nullptr;
  LastObjectNumber = 0;
  LastGeneration = 0;
  LastParent = nullptr;
  if (n < 1 || n > count) return nullptr;
  const TLeaf& leaf = Leaves_[static_cast<size_t>(n - 1)];
  LastKids = leaf.Kids;
  LastReference = leaf.Reference;
  if (leaf.Reference) {
    LastObjectNumber = leaf.Reference->ObjectNumber;
    LastGeneration = leaf.Reference->Generation;
  }
  LastParent = Nodes_[static_cast<size_t>(leaf.Node)].Dictionary;
  return leaf.Page;
}

int32_t TPDFPageTree::PageNumberOfReference(const TPDFIndRef* reference) {
  if (!reference) return 0;
  PageCount();
  auto it = RefIndex_.find(RefKey(reference->ObjectNumber, reference->Generation));
  if (it != RefIndex_.end()) return it->second + 1;
  return OnPageNumberNeeded ? OnPageNumberNeeded(reference) : 0;
}

TPDFIndRef* TPDFPageTree::PageReference(int32_t n) {
  const int32_t kept = CurrentNumber_;
  GetPage(n);
  TPDFIndRef* result = LastReference;
  GetPage(kept);
  return result;
}

// ---- current page and content ----

TPDFIndRef* TPDFPageTree::MakeIndirect(TPDFObject* object) {
  if (!Structure_ || !Structure_->OnNewIndirectObject) return nullptr;
  int32_t number = 0;
  int32_t generation = 0;
  Structure_->OnNewIndirectObject(this, number, generation, object);
  return Structure_->NewIndRef(number, generation);
}

TPDFStream* TPDFPageTree::NewMarkedStream() {
  TPDFStream* stream = Structure_->NewStream("", false);
  stream->Dictionary()->SetValue(kContentMarkKey, Structure_->NewName(kContentMarkValue));
  return stream;
}

bool TPDFPageTree::IsAppendable(TPDFStream* stream) const {
  if (!stream || stream->Data.size() > kMaxAppendableContentBytes) return false;
  auto* mark = dynamic_cast<TPDFName*>(stream->Dictionary()->GetValue(kContentMarkKey, true));
  return mark && mark->Value() == kContentMarkValue;
}

// The page's content streams as they stand, in order; entries that are no
// stream are left out. Reads only: nothing on the page changes. Returns
// what the last entry of Contents names (a stream or not).
TPDFObject* TPDFPageTree::FindContentStreams() {
  Contents_.clear();
  TPDFObject* target = Resolved(CurrentPage_->GetValue("Contents", false));
  if (auto* array = dynamic_cast<TPDFArray*>(target)) {
    for (int32_t i = 0; i < array->Count(); ++i)
      if (auto* stream = dynamic_cast<TPDFStream*>(Resolved(array->ItemAt(i))))
        Contents_.push_back(stream);
    return Resolved(array->ItemAt(array->Count() - 1));
  }
  if (auto* stream = dynamic_cast<TPDFStream*>(target)) Contents_.push_back(stream);
  return target;
}

void TPDFPageTree::SelectPage(int32_t n) {
  WidthValid_ = false;
  HeightValid_ = false;
  if (n < 1 || n > PageCount()) n = CurrentNumber_;
  ContentReady_ = false;
  ContentWritable_ = false;
  Contents_.clear();
  TPDFDictionary* page = GetPage(n);
  if (!page) {
    CurrentPage_ = nullptr;
    Annots_.Clear();
    return;
  }
  CurrentNumber_ = n;
  CurrentPage_ = page;
  if (auto* annots = dynamic_cast<TPDFArray*>(page->GetValue("Annots", true)))
    Annots_.SetList(annots);
  else
    Annots_.Clear();

  // Without a way to number new streams the page cannot get a stream of
  // its own; the painter then has nothing to write into.
  if (Structure_ && Structure_->OnNewIndirectObject) {
    // The page is not touched until something is drawn: a page that is
    // only looked at (or saved) keeps its Contents exactly as they were.
    FindContentStreams();
    ContentReady_ = true;
  }
  PreparePainter();
}

void TPDFPageTree::PreparePainter() {
  if (!Painter_) return;
  Painter_->SetFlushHandler(nullptr);
  Painter_->Clear();
  Painter_->SetFlushHandler([this] { StoreContent(); });
  Painter_->Precision = Structure_ ? Structure_->Precision : 4;
  if (!ContentReady_ || ContentWritable_) return;
  // Drawing continues the page's last stream when the engine made it.
  auto* last = dynamic_cast<TPDFStream*>(FindContentStreams());
  if (IsAppendable(last)) Painter_->SetContent(last->DecodedData());
}

// First write to the current page: Contents becomes an array of indirect
// streams ending in one the engine may append to.
void TPDFPageTree::MakeContentWritable() {
  TPDFDictionary* page = CurrentPage_;
  TPDFArray* contents = nullptr;
  TPDFObject* raw = page->GetValue("Contents", false);
  if (!raw) {
    contents = Structure_->NewArray();
    page->SetValue("Contents", contents);
  } else if (auto* ref = dynamic_cast<TPDFIndRef*>(raw)) {
    contents = dynamic_cast<TPDFArray*>(ref->Resolve());
    if (!contents) {
      page->DetachKey("Contents");
      contents = Structure_->NewArrayOf({ref});
      page->SetValue("Contents", contents);
    }
  } else if (auto* array = dynamic_cast<TPDFArray*>(raw)) {
    contents = array;
  } else {
    // A stream held directly (content must be indirect) is numbered and
    // kept; anything else is no content and is dropped.
    page->DetachKey("Contents");
    contents = Structure_->NewArray();
    if (auto* stream = dynamic_cast<TPDFStream*>(raw)) contents->Add(MakeIndirect(stream));
    page->SetValue("Contents", contents);
  }

  auto* last = dynamic_cast<TPDFStream*>(Resolved(contents->ItemAt(contents->Count() - 1)));
  if (!IsAppendable(last)) {
    // The page's own content may leave the graphics state changed (a "cm"
    // never undone, a clip, a colour): it is put between "q" and "Q", so
    // what the engine draws after it starts from the page's initial state.
    if (contents->Count() > 0) {
      TPDFArray* wrapped = Structure_->NewArray();
      wrapped->Add(MakeIndirect(Structure_->NewStream("q\n", false)));
      for (TPDFObject* item : contents->Items()) {
        auto* ref = dynamic_cast<TPDFIndRef*>(item);
        if (ref) wrapped->Add(Structure_->NewIndRef(ref->ObjectNumber, ref->Generation));
        else if (item) wrapped->Add(item);
      }
      wrapped->Add(MakeIndirect(Structure_->NewStream("Q\n", false)));
      page->DetachKey("Contents");
      page->SetValue("Contents", wrapped);
      contents = wrapped;
    }
    contents->Add(MakeIndirect(NewMarkedStream()));
  }

  // Entries that are no stream are pointed at one new empty stream: every
  // entry then names content, and a long array of junk costs one stream.
  TPDFStream* empty = nullptr;
  TPDFIndRef* emptyRef = nullptr;
  Contents_.clear();
  for (int32_t i = 0; i < contents->Count(); ++i) {
    auto* stream = dynamic_cast<TPDFStream*>(Resolved(contents->ItemAt(i)));
    if (!stream) {
      if (!empty) {
        empty = Structure_->NewStream("", false);
        emptyRef = MakeIndirect(empty);
      }
      stream = empty;
      contents->ReplaceAt(i, Structure_->NewIndRef(emptyRef->ObjectNumber, emptyRef->Generation));
    }
    Contents_.push_back(stream);
  }
  ContentWritable_ = true;
}

void TPDFPageTree::StoreContent() {
  if (!ContentReady_ || !Painter_) return;
  const std::string content = Painter_->GetContent();
  if (!ContentWritable_) {
    // Nothing drawn yet: the page keeps its content as it is.
    if (content.find_first_not_of(" \t\r\n") == std::string::npos) return;
    MakeContentWritable();
  }
  TPDFStream* stream = Contents_.back();
  stream->SetData(content, false);
  // Without a filter the parameters mean nothing and would mislead readers.
  stream->Dictionary()->DeleteKey("DecodeParms");
}

// ---- boxes ----

TPDFObject* TPDFPageTree::InheritedValue(TPDFDictionary* page, std::string_view key) const {
  std::unordered_set<const TPDFDictionary*> visited;
  for (TPDFDictionary* node = page; node && visited.insert(node).second;
       node = dynamic_cast<TPDFDictionary*>(node->GetValue("Parent", true))) {
    // A null value, or one that names no object, is as good as absent.
    if (TPDFObject* value = node->GetValue(key, true); value && !dynamic_cast<TPDFNull*>(value)) return value;
  }
  return nullptr;
}

double TPDFPageTree::MediaSize(bool width) {
  if (width ? WidthValid_ : HeightValid_) return width ? Width_ : Height_;
  TPDFArray* box = nullptr;
  std::unordered_set<const TPDFDictionary*> visited;
  for (TPDFDictionary* node = CurrentPage_; node && visited.insert(node).second;
       node = dynamic_cast<TPDFDictionary*>(node->GetValue("Parent", true))) {
    box = dynamic_cast<TPDFArray*>(node->GetValue("MediaBox", true));
    if (box) break;
  }
  if (box) {
    Width_ = std::fabs(NumberAt(box, 2) - NumberAt(box, 0));
    Height_ = std::fabs(NumberAt(box, 3) - NumberAt(box, 1));
    // A media box without width or height gives no page size: the page
    // shows as the default page, as other readers show it. The box itself
    // stays as the file has it.
    if (Width_ == 0 || Height_ == 0) {
      Width_ = DefaultWidth;
      Height_ = DefaultHeight;
    }
  } else {
    Width_ = DefaultWidth;
    Height_ = DefaultHeight;
    if (Root_) {
      if (auto* rootBox = dynamic_cast<TPDFArray*>(Root_->GetValue("MediaBox", true))) {
        Width_ = std::fabs(NumberAt(rootBox, 2) - NumberAt(rootBox, 0));
        Height_ = std::fabs(NumberAt(rootBox, 3) - NumberAt(rootBox, 1));
      }
    }
    if (CurrentPage_) {
      CurrentPage_->DeleteKey("MediaBox");
      CurrentPage_->SetValue("MediaBox", Structure_->NewRealArray({0, 0, Width_, Height_}));
    }
  }
  WidthValid_ = true;
  HeightValid_ = true;
  return width ? Width_ : Height_;
}

double TPDFPageTree::PageWidth() { return MediaSize(true); }
double TPDFPageTree::PageHeight() { return MediaSize(false); }

double TPDFPageTree::PageBoxValue(std::string_view boxName, int32_t item) {
  if (!CurrentPage_) return 0;
  TPDFObject* value = nullptr;
  if (boxName != "MediaBox") {
    if (boxName != "CropBox") value = InheritedValue(CurrentPage_, boxName);
    if (!value) value = InheritedValue(CurrentPage_, "CropBox");
  }
  if (!value) value = InheritedValue(CurrentPage_, "MediaBox");
  auto* array = dynamic_cast<TPDFArray*>(value);
  if (!array) return 0;
  const TPDFRectangle box(array);
  if (box.IsValid() && (box.Width() == 0 || box.Height() == 0)) {
    // A box without width or height shows nothing: the media box stands
    // for it, and for an empty media box the default page (as other readers
    // show such a page).
    auto* media = dynamic_cast<TPDFArray*>(InheritedValue(CurrentPage_, "MediaBox"));
    const TPDFRectangle mediaBox(media);
    if (media != array && mediaBox.IsValid() && mediaBox.Width() != 0 && mediaBox.Height() != 0)
      return mediaBox.Item(item);
    const double fallback[6] = {0, DefaultHeight, DefaultWidth, DefaultHeight, DefaultWidth, 0};
    return item >= 0 && item < 6 ? fallback[item] : 0;
  }
  return box.Item(item);
}

// ---- resources ----

// Resources of the Pages nodes above the current page's holding node, as
// the walk met them, nearest first; then through Parent links, for pages
// whose Parent chain leads elsewhere.
TPDFDictionary* TPDFPageTree::InheritedResources(int32_t leafIndex) const {
  if (leafIndex >= 0 && leafIndex < static_cast<int32_t>(Leaves_.size())) {
    int32_t node = Leaves_[static_cast<size_t>(leafIndex)].Node;
    if (node >= 0) node = Nodes_[static_cast<size_t>(node)].Parent;
    for (; node >= 0; node = Nodes_[static_cast<size_t>(node)].Parent) {
      TPDFDictionary* dict = Nodes_[static_cast<size_t>(node)].Dictionary;
      if (auto* res = dynamic_cast<TPDFDictionary*>(dict->GetValue("Resources", true)))
        return res;
    }
  }
  return dynamic_cast<TPDFDictionary*>(InheritedValue(CurrentPage_, "Resources"));
}

TPDFDictionary* TPDFPageTree::CopyResourcesDown(TPDFDictionary* inherited) {
  TPDFDictionary* copy = Structure_->NewDictionary();
  copy->AssignFrom(inherited);
  for (const char* category : kWrittenCategories) {
    auto* shared = dynamic_cast<TPDFDictionary*>(copy->GetValue(category, true));
    if (!shared) continue;
    TPDFDictionary* own = Structure_->NewDictionary();
    own->AssignFrom(shared);
    copy->SetValue(category, own);
  }
  return copy;
}

TPDFDictionary* TPDFPageTree::PageResources() {
  if (!CurrentPage_ || !Structure_) return nullptr;
  if (TPDFObject* own = CurrentPage_->GetValue("Resources", false)) {
    if (auto* dict = dynamic_cast<TPDFDictionary*>(Resolved(own))) return dict;
    CurrentPage_->DetachKey("Resources");
    TPDFDictionary* fresh = Structure_->NewDictionary();
    CurrentPage_->SetValue("Resources", fresh);
    return fresh;
  }
  // The holding node's resources are shared with its other pages.
  GetPage(CurrentNumber_);
  if (LastParent) {
    if (auto* res = dynamic_cast<TPDFDictionary*>(LastParent->GetValue("Resources", true)))
      return res;
  }
  // Resources from higher up: the page takes a copy, so that it keeps
  // seeing what it inherited once it has a dictionary of its own.
  TPDFDictionary* inherited = InheritedResources(CurrentNumber_ - 1);
  TPDFDictionary* result = inherited ? CopyResourcesDown(inherited) : Structure_->NewDictionary();
  CurrentPage_->SetValue("Resources", result);
  return result;
}

TPDFDictionary* TPDFPageTree::CategoryDictionary(std::string_view category) {
  TPDFDictionary* resources = PageResources();
  if (!resources) return nullptr;
  if (auto* dict = dynamic_cast<TPDFDictionary*>(resources->GetValue(category, true)))
    return dict;
  resources->DetachKey(category);
  TPDFDictionary* fresh = Structure_->NewDictionary();
  resources->SetValue(category, fresh);
  return fresh;
}

void TPDFPageTree::AddResource(std::string_view category, std::string_view name,
                               const TPDFIndRef* reference) {
  if (!reference || name.empty()) return;
  TPDFDictionary* dict = CategoryDictionary(category);
  if (!dict) return;
  TPDFObject* existing = dict->GetValue(name, false);
  if (existing) {
    auto* ref = dynamic_cast<TPDFIndRef*>(existing);
    if (!ref || (ref->ObjectNumber == reference->ObjectNumber &&
                 ref->Generation == reference->Generation))
      return;
  }
  dict->SetValue(name, Structure_->NewIndRef(reference->ObjectNumber, reference->Generation));
}

void TPDFPageTree::AddExtGStateResource(std::string_view name, const TPDFIndRef* reference) {
  AddResource("ExtGState", name, reference);
}

void TPDFPageTree::AddPatternResource(std::string_view name, const TPDFIndRef* reference) {
  AddResource("Pattern", name, reference);
}

// ---- annotations ----

void TPDFPageTree::AddNoteAnnotation(int32_t icon, const std::u16string& title, double noteX,
                                     double noteY, double popupX, double popupY,
                                     double popupWidth, double popupHeight,
                                     const std::u16string& contents, double red, double green,
                                     double blue, bool open) {
  if (!CurrentPage_ || !Structure_ || !Structure_->OnNewIndirectObject) return;
  TPDFStructure& s = *Structure_;
  auto* annots = dynamic_cast<TPDFArray*>(CurrentPage_->GetValue("Annots", true));
  if (!annots) {
    CurrentPage_->DeleteKey("Annots");
    annots = s.NewArray();
    CurrentPage_->SetValue("Annots", annots);
  }

  bool withDate = true;
  if (icon >= 100) {
    icon -= 100;
    withDate = false;
  }
  if (icon < 0 || icon > 6) icon = 0;
  const TNoteIcon& kind = kNoteIcons[icon];

  TPDFDictionary* note = s.NewDictionary();
  note->SetValue("Type", s.NewName("Annot"));
  note->SetValue("Subtype", s.NewName("Text"));
  if (withDate) note->SetValue("M", s.NewString(CurrentPDFDate(), 0));
  note->SetValue("Name", s.NewName(kind.Name));
  note->SetValue("Rect", s.NewRealArray({noteX, noteY - kind.Height, noteX + kind.Width, noteY}));
  note->SetValue("C", s.NewRealArray({Clamp01(red), Clamp01(green), Clamp01(blue)}));
  note->SetValue("T", s.NewTextString(title));
  note->SetValue("Contents", s.NewTextString(contents));
  note->SetValue("F", s.NewNumeric(28));
  TPDFIndRef* noteRef = MakeIndirect(note);

  TPDFDictionary* popup = s.NewDictionary();
  popup->SetValue("Type", s.NewName("Annot"));
  popup->SetValue("Subtype", s.NewName("Popup"));
  popup->SetValue("Parent", s.NewIndRef(noteRef->ObjectNumber, noteRef->Generation));
  popup->SetValue("Rect", s.NewRealArray({popupX, popupY - popupHeight, popupX + popupWidth,
                                          popupY}));
  popup->SetValue("F", s.NewNumeric(25));
  popup->SetValue("Open", s.NewBoolean(open));
  TPDFIndRef* popupRef = MakeIndirect(popup);
  note->SetValue("Popup", s.NewIndRef(popupRef->ObjectNumber, popupRef->Generation));

  annots->Add(noteRef);
  annots->Add(popupRef);
  Annots_.SetList(annots);
}

}  // namespace engine
