#include "PDDocument.h"

#include <unordered_set>

#include "PD8bitFont.h"
#include "PDInheritedProperty.h"
#include "PDModelException.h"
#include "PDPage.h"
#include "PDPageStamp.h"
#include "PDPlacedFields.h"
#include "platform/PlatStreams.h"
#include "toolkit/objects/ToolkitLimits.h"

namespace toolkit {

namespace {

constexpr const char* kLayouts[] = {"", "SinglePage", "OneColumn", "TwoColumnLeft", "TwoColumnRight", "TwoPageLeft",
                                    "TwoPageRight"};

}  // namespace

const char* const kProducerText = "Marvisto Pressane v 4.0";

std::string HeaderText(uint8_t Version) {
  if (Version <= 7) return std::string("%PDF-1.") + static_cast<char>('0' + Version) + "\r\n";
  return "%PDF-1.";
}

// ---------------------------------------------------------------------------
// Page tree

TznPDPageTree::TznPDPageTree(TznPDDocument* Document_, TznPDDictionary* Pages, TznPDElement* Parent_)
    : TznPDElement(Document_, Pages, Parent_) {}

TznPDPageTree::~TznPDPageTree() = default;

int32_t TznPDPageTree::GetCount() {
  if (Built) return static_cast<int32_t>(Pages.size());
  // The walk decides: a Count that disagrees with the Kids is not trusted.
  BuildPages();
  return static_cast<int32_t>(Pages.size());
}

void TznPDPageTree::BuildPages() {
  if (Built) return;
  Built = true;
  if (!Dictionary) return;
  // Every object number is checked: a set of those seen, whatever their size.
  std::unordered_set<int32_t> visited;
  if (Dictionary->GetObjNum() > 0) visited.insert(Dictionary->GetObjNum());
  std::unordered_set<const TznPDDictionary*> directNodes;
  struct Frame {
    TznPDDictionary* Node;
    std::shared_ptr<TznPDInheritedProperty> Property;
    int32_t Next;
  };
  std::vector<Frame> stack;
  auto push = [&](TznPDDictionary* node, std::shared_ptr<TznPDInheritedProperty> parent) {
    stack.push_back({node, TznPDInheritedProperty::Create(Document, node, std::move(parent)), 0});
  };
  push(Dictionary, nullptr);
  // Trees are followed however deep they nest; the number of visits is what
  // is bounded.
  int32_t visits = 0;
  while (!stack.empty()) {
    if (++visits > kMaxPageTreeVisits) {
      Truncated = true;
      return;
    }
    Frame& f = stack.back();
    TznPDBaseObject* kids = f.Node->GetValue("Kids");
    // A node without a Kids array lists no page; the walk goes on with its
    // siblings, so that a save keeps the pages after it.
    if (!kids || !kids->IsArray()) {
      stack.pop_back();
      continue;
    }
    auto* a = static_cast<TznPDArray*>(kids);
    if (f.Next == 0 && RepairKidNumbers(*a, &visited)) Modified = true;
    if (f.Next >= a->GetCount()) {
      stack.pop_back();
      continue;
    }
    const int32_t i = f.Next++;
    TznPDBaseObject* raw = a->GetRawItem(i);
    int32_t num = -1, gen = 0;
    if (raw && raw->IsIndirectRef()) {
      num = raw->GetObjNum();
      gen = raw->GetGenNum();
      if (num < 1) continue;
    }
    TznPDBaseObject* kid = a->GetItem(i);
    if (!kid || !kid->IsDictionary()) continue;
    auto* d = static_cast<TznPDDictionary*>(kid);
    // A kid named through references to references is the object they lead
    // to, whichever way it is named.
    if (num < 0 || (d->GetObjNum() >= 1 && d->GetObjNum() != num)) {
      num = d->GetObjNum();
      gen = std::max(d->GetGenNum(), 0);
    }
    const bool node = d->IsType("Pages") || (!d->IsType("Page") && d->GetValue("Kids"));
    // Direct nodes are told apart by where they are.
    const bool first = num >= 1 ? visited.insert(num).second : node && directNodes.insert(d).second;
    if (node) {
      // A node is entered once: a second visit is a cycle.
      if (first) push(d, f.Property);
    } else if (IsPageLeaf(*d, Document->GetBaseDoc())) {
      // A leaf without a Type, or with a damaged one, is a page as other
      // readers take it.
      // A page written inside the Kids array, or listed a second time, is
      // a page of its own: it becomes a new object, as a flat tree lists
      // every page by reference and the Kids array is written anew.
      if (!first) {
        TznPDDictionary* copy = CreateIndirectDictionary(*Document->GetBaseDoc());
        for (int32_t k = 0; k < d->GetCount(); ++k)
          if (TznPDBaseObject* v = d->GetRawValueByIndex(k)) copy->Add(d->GetKey(k), v->Clone());
        copy->SetModified(true);
        d = copy;
        num = copy->GetObjNum();
        gen = 0;
        visited.insert(num);
        Modified = true;
      }
      auto page = std::make_unique<TznPDPage>(Document, d, this);
      page->SetInherited(TznPDInheritedProperty::Create(Document, d, f.Property));
      ++NextPageId;
      Pages.push_back(std::move(page));
      PageRefs.emplace_back(num, gen);
    }
  }
}

TznPDPage* TznPDPageTree::GetPage(int32_t N) {
  BuildPages();
  if (N < 1 || N > static_cast<int32_t>(Pages.size())) return nullptr;
  return Pages[static_cast<size_t>(N - 1)].get();
}

TznPDPage* TznPDPageTree::GetPageByObjNum(int32_t Num) {
  BuildPages();
  // A number whose object is a reference to the page names that page.
  if (const TznPDBaseObject* target = Document->GetBaseDoc()->GetObject(Num); target && target->GetObjNum() >= 1)
    Num = target->GetObjNum();
  for (size_t i = 0; i < Pages.size(); ++i)
    if (PageRefs[i].first == Num) return Pages[i].get();
  return nullptr;
}

TznPDPage* TznPDPageTree::InsertPage(int32_t Position, double Left, double Bottom, double Right, double Top) {
  BuildPages();
  if (Position < 1 || Position > static_cast<int32_t>(Pages.size()) + 1) return nullptr;
  TznPDBaseDoc& base = *Document->GetBaseDoc();
  TznPDDictionary* d = CreateIndirectDictionary(base);
  d->Add("Type", TznPDName::Create("Page"));
  d->Add("Parent", TznPDIndirectRef::Create(Dictionary->GetObjNum(), std::max(Dictionary->GetGenNum(), 0)));
  d->SetModified(true);
  auto page = std::make_unique<TznPDPage>(Document, d, this);
  page->SetMediaBox(Left, Bottom, Right, Top);
  TznPDPage* raw = page.get();
  Pages.insert(Pages.begin() + (Position - 1), std::move(page));
  PageRefs.insert(PageRefs.begin() + (Position - 1), {d->GetObjNum(), 0});
  Modified = true;
  Document->MarkChanged();
  return raw;
}

void TznPDPageTree::DeletePage(int32_t N) {
  BuildPages();
  if (N < 1 || N > static_cast<int32_t>(Pages.size())) return;
  Pages.erase(Pages.begin() + (N - 1));
  PageRefs.erase(PageRefs.begin() + (N - 1));
  Modified = true;
  Document->MarkChanged();
}

void TznPDPageTree::Update() {
  BuildPages();
  for (auto& p : Pages) {
    // Pages become direct kids of the root node: what they inherited from
    // the nodes between goes into each page first.
    p->MaterializeInherited();
    p->Update();
    // A leaf the walk took for a page without its Type is written as one,
    // so that other readers find it too.
    if (TznPDDictionary* d = p->GetDictionary(); d && !d->IsType("Page")) d->SetValue("Type", TznPDName::Create("Page"));
  }
  // A root that lost its Type is still the node the walk read its pages
  // from: it is written as one, with the pages the walk found.
  if (!Dictionary || Dictionary->IsType("Page")) return;
  if (!Dictionary->IsType("Pages")) Dictionary->SetValue("Type", TznPDName::Create("Pages"));
  auto kids = TznPDArray::Create(Document->GetBaseDoc());
  for (const auto& r : PageRefs) kids->Add(TznPDIndirectRef::Create(r.first, r.second));
  Dictionary->SetValue("Kids", std::move(kids));
  Dictionary->SetValue("Count", TznPDInteger::Create(static_cast<int32_t>(Pages.size())));
  // Attributes now stand on every page; the root keeps none of its own so
  // that nothing is inherited twice.
  Dictionary->Remove("Parent");
  Dictionary->SetModified(true);
  Dictionary->SetWritten(false);
}

// ---------------------------------------------------------------------------
// Viewer preferences and catalog

void TznPDViewerPref::Write(int32_t Index, std::string_view Key, bool Value) {
  if (!Dictionary) return;
  Dictionary->SetValue(std::string(Key), TznPDBoolean::Create(Value));
  Dictionary->SetModified(true);
  // The dictionary is direct inside the catalog: the catalog is what changes.
  if (Parent && Parent->GetDictionary()) Parent->GetDictionary()->SetModified(true);
  if (Document) Document->MarkChanged();
  Answers[Index] = Value ? 1 : 0;
}

bool TznPDViewerPref::Read(int32_t Index, std::string_view Key) {
  int8_t& a = Answers[Index];
  if (a < 0) {
    TznPDBaseObject* v = Dictionary ? Dictionary->GetValue(Key) : nullptr;
    a = v && v->IsBoolean() && static_cast<TznPDBoolean*>(v)->GetValue() ? 1 : 0;
  }
  return a == 1;
}

TznPDCatalog::TznPDCatalog(TznPDDocument* Document_, TznPDDictionary* Root)
    : TznPDElement(Document_, Root, nullptr) {}

TznPDCatalog::~TznPDCatalog() = default;

TznPDPageTree* TznPDCatalog::GetPageTree() {
  if (!PageTree) {
    TznPDBaseObject* p = Dictionary ? Dictionary->GetValue("Pages") : nullptr;
    PageTree = std::make_unique<TznPDPageTree>(
        Document, p && p->IsDictionary() ? static_cast<TznPDDictionary*>(p) : nullptr, this);
  }
  return PageTree.get();
}

TznPDDictionary* TznPDCatalog::GetAcroForm() {
  TznPDBaseObject* a = Dictionary ? Dictionary->GetValue("AcroForm") : nullptr;
  return a && a->IsDictionary() ? static_cast<TznPDDictionary*>(a) : nullptr;
}

uint8_t TznPDCatalog::GetPageLayout() {
  if (PageLayoutCode == 0 && Dictionary) {
    TznPDBaseObject* v = Dictionary->GetValue("PageLayout");
    if (v && v->IsName())
      for (uint8_t c = 1; c <= 6; ++c)
        if (v->IsNameEqual(kLayouts[c])) PageLayoutCode = c;
  }
  return PageLayoutCode;
}

void TznPDCatalog::SetPageLayout(uint8_t Code) {
  if (!Dictionary) return;
  PageLayoutCode = Code;
  Dictionary->SetValue("PageLayout", TznPDName::Create(Code >= 1 && Code <= 6 ? kLayouts[Code] : ""));
  Document->MarkChanged();
}

TznPDViewerPref* TznPDCatalog::GetViewerPref() {
  if (!ViewerPref) {
    TznPDBaseObject* v = Dictionary ? Dictionary->GetValue("ViewerPreferences") : nullptr;
    if (Dictionary && (!v || !v->IsDictionary())) {
      Dictionary->SetValue("ViewerPreferences", TznPDDictionary::Create(Document->GetBaseDoc()));
      v = Dictionary->GetValue("ViewerPreferences");
    }
    ViewerPref = std::make_unique<TznPDViewerPref>(
        Document, v && v->IsDictionary() ? static_cast<TznPDDictionary*>(v) : nullptr, this);
  }
  return ViewerPref.get();
}

void TznPDCatalog::Update() {
  GetPageTree()->Update();
  if (ViewerPref) ViewerPref->Update();
}

// ---------------------------------------------------------------------------
// Information

TznPDDocInfo::TznPDDocInfo(TznPDDocument* Document_, TznPDCatalog* Catalog_)
    : Document(Document_), Catalog(Catalog_) {}

TznPDDictionary* TznPDDocInfo::Info(bool Make) {
  TznPDBaseDoc* base = Document->GetBaseDoc();
  return Make ? base->GetInfo() : base->FindInfo();
}

std::u16string TznPDDocInfo::GetWide(std::string_view Key) {
  TznPDDictionary* info = Info(false);
  TznPDBaseObject* v = info ? info->GetValue(Key) : nullptr;
  if (!v || !v->IsString()) return {};
  return static_cast<TznPDString*>(v)->GetWideText();
}

std::string TznPDDocInfo::Text(int32_t Index, std::string_view Key) {
  if (Cache[Index].empty()) {
    TznPDDictionary* info = Info(false);
    TznPDBaseObject* v = info ? info->GetValue(Key) : nullptr;
    if (v && v->IsString()) Cache[Index] = static_cast<TznPDString*>(v)->GetText();
  }
  return Cache[Index];
}

std::string TznPDDocInfo::Date(int32_t Index, std::string_view Key) {
  const std::string raw = Text(Index, Key);
  if (raw.empty()) return {};
  TznPDFDate d;
  ParsePDFDate(raw, d);
  return std::to_string(d.Day) + "/" + std::to_string(d.Month) + "/" + std::to_string(d.Year) + "/ " +
         std::to_string(d.Hour) + ":" + std::to_string(d.Minute) + ":" + std::to_string(d.Second);
}

void TznPDDocInfo::Set(std::string_view Key, const std::string& V) {
  TznPDDictionary* info = Info(true);
  if (!info) return;
  TznPDBaseObject* v = info->GetValue(Key);
  if (v && v->IsString()) {
    auto* s = static_cast<TznPDString*>(v);
    if (s->IsHex()) s->SetText(V);
    else s->SetValue(V);
    info->SetModified(true);
  } else {
    info->SetValue(Key, TznPDString::Create(V, false));
  }
  if (Key != "Producer") Document->MarkChanged();
}

void TznPDDocInfo::SetWide(std::string_view Key, const std::u16string& V) {
  TznPDDictionary* info = Info(true);
  if (!info) return;
  info->SetValue(Key, TznPDString::CreateUnicode(V));
  Document->MarkChanged();
}

// ---------------------------------------------------------------------------
// Document

TznPDDocument::TznPDDocument() : BaseDoc(std::make_unique<TznPDBaseDoc>()) {}

TznPDDocument::~TznPDDocument() {
  // Elements point into the base document's objects: they go first.
  DocInfo.reset();
  Catalog.reset();
  SharedFonts.clear();
}

std::shared_ptr<TznPD8bitFont> TznPDDocument::GetSharedFont(const std::string& Key) const {
  const auto it = SharedFonts.find(Key);
  return it == SharedFonts.end() ? nullptr : it->second;
}

void TznPDDocument::KeepSharedFont(const std::string& Key, std::shared_ptr<TznPD8bitFont> Font) {
  if (Font) SharedFonts[Key] = std::move(Font);
}

void TznPDDocument::LoadFromStream(plat::TStream* Source, const std::string& Password_, bool ReadNewest) {
  DocInfo.reset();
  Catalog.reset();
  SharedFonts.clear();
  auto fresh = std::make_unique<TznPDBaseDoc>();
  try {
    fresh->LoadFromStream(Source, Password_, ReadNewest);
  } catch (const ExInvalidPassword&) {
    BaseDoc = std::make_unique<TznPDBaseDoc>();
    throw ExPasswordRequired();
  }
  BaseDoc = std::move(fresh);
  Password = Password_;
  Changed = false;
  Encrypted = BaseDoc->IsEncrypted();
  Permissions = TznPDSecurity();
  if (Encrypted) {
    const TznEncryptionSettings* s = BaseDoc->GetReadSettings();
    const int32_t p = s ? s->PValue : 0;
    Permissions.Copy = p & 16;
    Permissions.Modify = p & 8;
    Permissions.Print = p & 4;
    Permissions.Annotations = p & 32;
    Permissions.FormFill = p & 256;
    Permissions.Accessibility = p & 512;
    Permissions.Assembly = p & 1024;
    Permissions.HighResPrint = p & 2048;
  }
  Catalog = std::make_unique<TznPDCatalog>(this, BaseDoc->GetCatalog());
  // The header's minor version digit, from the first token of the file.
  Version = 0;
  Source->SetPosition(0);
  char head[1024];
  const int64_t got = Source->Read(head, sizeof head);
  std::string token;
  for (int64_t i = 0; i < got; ++i) {
    const char c = head[i];
    if (c == 0 || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '(' || c == ')' || c == '/' || c == '<' ||
        c == '>' || c == '[' || c == ']')
      break;
    token += c;
  }
  const size_t at = token.find("%PDF-1.");
  if (at != std::string::npos && at + 7 < token.size() && token[at + 7] >= '0' && token[at + 7] <= '7')
    Version = static_cast<uint8_t>(token[at + 7] - '0');
}

void TznPDDocument::SetSecurity(const TznPDSecurity& Record, const std::string& Password_) {
  Password = Password_;
  if (!Record.Enabled) return;
  auto s = std::make_unique<TznEncryptionSettings>();
  s->Enabled = true;
  s->OwnerPassword = Record.OwnerPassword;
  s->UserPassword = Record.UserPassword;
  if (Record.Level == 0) s->Level = el40Bit;
  else if (Record.Level == 1) s->Level = el128Bit;
  uint8_t bits = 0;
  if (Record.Print) bits |= 4;
  if (Record.Modify) bits |= 2;
  if (Record.Copy) bits |= 1;
  if (Record.Annotations) bits |= 8;
  if (Record.FormFill) bits |= 16;
  if (Record.Accessibility) bits |= 32;
  if (Record.Assembly) bits |= 64;
  if (Record.HighResPrint) bits |= 128;
  s->UserPermissions = bits;
  SaveSecurity = std::move(s);
}

void TznPDDocument::SaveToStream(plat::TStream* Target, bool Incremental) {
  if (!BaseDoc || !Catalog) return;
  // The tree is written flat from the pages the walk found: a save never
  // drops the pages it could not list, nor writes a document without pages.
  if (GetPageCount() == 0) throw ExPagesNotSaved("The document has no pages: it is not saved");
  if (Catalog->GetPageTree()->IsTruncated())
    throw ExPagesNotSaved("The page tree has more nodes than can be read: saving it would lose pages");
  TznPDSaveOptions o = BaseDoc->GetSaveOptions();
  o.Header = HeaderText(Version);
  o.Incremental = Incremental;
  o.FullRewrite = !Incremental;
  BaseDoc->SetSaveOptions(o);
  if (GetPageCount() > 0 && Catalog->GetPageTree()->IsModified()) Changed = true;
  Catalog->Update();
  // Only a document this program changed is marked as produced by it.
  if (Changed) GetDocInfo()->SetProducer(kProducerText);
  if (SaveSecurity) BaseDoc->SetEncryptionSettings(std::make_unique<TznEncryptionSettings>(*SaveSecurity));
  // The writer drops the objects the elements point at.
  DocInfo.reset();
  Catalog.reset();
  SharedFonts.clear();
  BaseDoc->SaveToStream(Target);
}

TznPDPage* TznPDDocument::GetPage(int32_t N) { return Catalog ? Catalog->GetPageTree()->GetPage(N) : nullptr; }
TznPDPage* TznPDDocument::GetPageByRef(int32_t ObjNum) {
  return Catalog ? Catalog->GetPageTree()->GetPageByObjNum(ObjNum) : nullptr;
}
int32_t TznPDDocument::GetPageCount() { return Catalog ? Catalog->GetPageTree()->GetCount() : 0; }
TznPDPage* TznPDDocument::InsertPage(int32_t Position, double Left, double Bottom, double Right, double Top) {
  return Catalog ? Catalog->GetPageTree()->InsertPage(Position, Left, Bottom, Right, Top) : nullptr;
}
void TznPDDocument::DeletePage(int32_t N) {
  if (Catalog) Catalog->GetPageTree()->DeletePage(N);
}
TznPDDictionary* TznPDDocument::AddFormField(TznPlacedField& Field, int32_t PageNo) {
  TznPDPage* page = GetPage(PageNo);
  if (!page) return nullptr;
  if (Field.Kind == TznPDFieldKind::Signature && !Field.Signature.CertificateFile.empty())
    BaseDoc->SignOnSave = true;
  if (Field.Kind != TznPDFieldKind::Text) return AddPlacedField(*this, *page, Field);
  TznPlacedTextField t;
  t.FieldName = Field.FieldName;
  t.ToolTip = Field.ToolTip;
  t.Value = Field.Value;
  t.DefaultValue = Field.DefaultValue;
  t.Quadding = Field.Quadding;
  t.Rect = Field.Rect;
  t.Rotation = Field.Rotation;
  for (int i = 0; i < 3; ++i) t.BackgroundColor[i] = Field.BackgroundColor[i], t.BorderColor[i] = Field.BorderColor[i];
  t.BorderWidth = Field.BorderWidth;
  t.BorderStyle = Field.BorderStyle;
  t.Font = Field.Font;
  t.AnnotFlags = Field.AnnotFlags;
  t.FieldFlags = Field.FieldFlags;
  t.MaxLen = Field.MaxLen;
  return AddTextField(*this, *page, t);
}

uint8_t TznPDDocument::GetPageLayout() { return Catalog ? Catalog->GetPageLayout() : 0; }
void TznPDDocument::SetPageLayout(uint8_t Code) {
  if (Catalog) Catalog->SetPageLayout(Code);
}
TznPDDocInfo* TznPDDocument::GetDocInfo() {
  if (!DocInfo && Catalog) DocInfo = std::make_unique<TznPDDocInfo>(this, Catalog.get());
  return DocInfo.get();
}
TznPDViewerPref* TznPDDocument::GetViewerPref() { return Catalog ? Catalog->GetViewerPref() : nullptr; }
int32_t TznPDDocument::GetLastObjNum() const {
  TznPDReader* r = BaseDoc ? BaseDoc->GetReader() : nullptr;
  return r && r->GetXRef() ? r->GetXRef()->GetLastObjNum() : 0;
}

}  // namespace toolkit
