#include "PDBaseDoc.h"

#include <algorithm>
#include <limits>
#include <set>
#include <unordered_set>
#include <vector>

#include "CryptStream.h"
#include "PDArray.h"
#include "PDBoolean.h"
#include "PDCollection.h"
#include "PDDictionary.h"
#include "PDIndirectRef.h"
#include "PDInteger.h"
#include "PDName.h"
#include "PDReal.h"
#include "PDReader.h"
#include "PDString.h"
#include "PDWriter.h"
#include "PDXRef.h"
#include "ToolkitLimits.h"
#include "znMethods.h"

namespace toolkit {

namespace {

constexpr const char* kProducer = "Marvisto Pressane v 4.0";

int32_t IntValue(const TznPDBaseObject* Obj, int32_t Default) {
  return Obj && Obj->IsInteger() ? static_cast<const TznPDInteger*>(Obj)->GetValue() : Default;
}

std::string StringBytes(const TznPDBaseObject* Obj) {
  if (!Obj || !Obj->IsString()) return {};
  const auto* s = static_cast<const TznPDString*>(Obj);
  if (!s->IsHex()) return s->GetValue();
  const std::vector<uint8_t> b = HexToBytes(s->GetValue());
  return std::string(b.begin(), b.end());
}

// P is a 32-bit pattern (ISO 32000-1 7.6.3.2, Table 21): whether a writer
// put it signed (-4) or unsigned (4294967292), its low 32 bits count.
int32_t PermissionBits(const TznPDBaseObject* Obj) {
  if (!Obj) return 0;
  if (Obj->IsInteger()) return static_cast<const TznPDInteger*>(Obj)->GetValue();
  if (!Obj->IsReal()) return 0;
  const auto* real = static_cast<const TznPDReal*>(Obj);
  int64_t whole = 0;
  if (real->IsWholeToken()) {
    whole = real->GetWhole();
  } else {
    const double v = real->GetValue();
    if (!(v > -9.2e18 && v < 9.2e18)) return 0;
    whole = static_cast<int64_t>(v);
  }
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(whole)));
}

// An entry as the read settings carry it: "<" hex ">" or "(" bytes ")".
std::string EntryText(const TznPDBaseObject* Obj) {
  if (!Obj || !Obj->IsString()) return {};
  const auto* s = static_cast<const TznPDString*>(Obj);
  return s->IsHex() ? "<" + s->GetValue() + ">" : "(" + s->GetValue() + ")";
}

}  // namespace

TznPDBaseDoc::TznPDBaseDoc() = default;

TznPDBaseDoc::~TznPDBaseDoc() {
  try {
    Collection.reset();
  } catch (...) {
  }
  Reader.reset();
  Trailer.reset();
}

TznPDCollection* TznPDBaseDoc::GetCollection() {
  if (!Collection) Collection = std::make_unique<TznPDCollection>(this);
  return Collection.get();
}

void TznPDBaseDoc::DropObjects() {
  Catalog = nullptr;
  Info = nullptr;
  Encrypt = nullptr;
  Collection.reset();
  Aliases.clear();
}

void TznPDBaseDoc::LoadFromStream(plat::TStream* Source, const std::string& Password, bool LatestRevision) {
  DropObjects();
  Trailer.reset();
  ReadSettings.reset();
  SaveSettings.reset();
  Encrypted = false;
  OwnerAccess = false;
  InfoNum = CatalogNum = EncryptNum = -1;
  Report = TznPDReport();

  Reader = std::make_unique<TznPDReader>(this);
  Reader->Load(Source, LatestRevision);
  TznPDXRef* xref = Reader->GetXRef();
  Trailer = Reader->GetTrailer();
  if (!Trailer) throw ExImproperCrossRefTableOrStream();
  // Sections that read well but do not lead to a catalog are as damaged as
  // a broken chain: the table rebuilt from a scan of the file is taken when
  // it leads to a catalog whose tree holds pages. Otherwise, as the engine's
  // loader does, the file is read through its own table again, whose page
  // objects then make the page list (a scan misses objects whose headers
  // stand mid-line, which the table may list).
  if (!xref->WasRebuilt()) {
    const TznPDBaseObject* root = Trailer->GetRawValue("Root");
    bool ok = root && root->IsDictionary();
    if (root && root->IsIndirectRef()) {
      // Through as many references as the Root is given by.
      TznPDBaseObjectPtr obj = xref->FetchObject(root->GetObjNum());
      for (size_t step = 0; obj && obj->IsIndirectRef() && step < kMaxFetchDepth; ++step)
        obj = xref->FetchObject(obj->GetObjNum());
      ok = obj && obj->IsDictionary();
    }
    if (!ok && xref->Rebuild()) {
      Trailer = Reader->GetTrailer();
      // Only the tree's structure is looked at here, before any key is
      // known: the objects read for it are let go.
      const bool pages = PageTreeState() == TznPageTreeState::HasPages;
      DropObjects();
      CatalogNum = -1;
      if (!pages) {
        Reader = std::make_unique<TznPDReader>(this);
        Reader->Load(Source, LatestRevision);
        xref = Reader->GetXRef();
        Trailer = Reader->GetTrailer();
        if (!Trailer) throw ExImproperCrossRefTableOrStream();
      }
    }
  }
  Report.Rebuilt = xref->WasRebuilt();

  Encrypted = ReadEncryption();
  if (Encrypted) Authenticate(Password);
  // Objects are read through the key from here on: the page tree is checked
  // only now.
  RecoverPages();
}

void TznPDBaseDoc::Authenticate(const std::string& Password) {
  std::string password = Password;
  auto tryKeyLength = [&](int32_t KeyBytes) {
    ReadSettings->KeyLength = KeyBytes;
    ReadSettings->Level = KeyBytes == 5 ? el40Bit : el128Bit;
    std::unique_ptr<TznCryptStream> auth(
        TznCryptStream::CreateForText(std::string(), std::string(), *ReadSettings, false, 0, -1, -1));
    SaveSettings = std::make_unique<TznEncryptionSettings>();
    return auth->Authenticate(*SaveSettings, password);
  };
  const int32_t stated = ReadSettings->KeyLength;
  bool accepted = tryKeyLength(stated);
  // Revision 3 keys may be 40 to 128 bits long: a file whose Length is
  // missing, damaged or wrong opens with the key length it was made with,
  // 40 bits (the default) or 128 bits (the common one).
  if (!accepted && ReadSettings->Revision == 3) {
    for (int32_t other : {16, 5}) {
      if (other == stated) continue;
      if ((accepted = tryKeyLength(other))) break;
    }
    if (!accepted) {
      ReadSettings->KeyLength = stated;
      ReadSettings->Level = stated == 5 ? el40Bit : el128Bit;
    }
  }
  std::fill(password.begin(), password.end(), '\0');
  if (!accepted) {
    SaveSettings.reset();
    Encrypted = false;
    throw ExInvalidPassword();
  }
  OwnerAccess = SaveSettings->OwnerAccess;
  ReadSettings->FileKey = SaveSettings->FileKey;
  ReadSettings->WipePasswords();
}

TznPDBaseDoc::TznPageTreeState TznPDBaseDoc::PageTreeState() {
  TznPDDictionary* catalog = nullptr;
  try {
    catalog = GetCatalog();
  } catch (const EPressane&) {
    return TznPageTreeState::Broken;
  }
  TznPDBaseObject* root = catalog->GetValue("Pages");
  if (!root || !root->IsDictionary()) return TznPageTreeState::Broken;
  TznPDBaseObject* rootKids = static_cast<TznPDDictionary*>(root)->GetValue("Kids");
  if (rootKids && rootKids->IsArray() && static_cast<TznPDArray*>(rootKids)->GetCount() == 0)
    return TznPageTreeState::Empty;
  // Depth first to the first page, each node once, with an explicit stack.
  std::set<const TznPDBaseObject*> visited{root};
  std::vector<std::pair<TznPDArray*, int32_t>> stack;
  if (rootKids && rootKids->IsArray()) {
    RepairKidNumbers(*static_cast<TznPDArray*>(rootKids));
    stack.emplace_back(static_cast<TznPDArray*>(rootKids), 0);
  }
  int32_t visits = 0;
  while (!stack.empty() && ++visits <= kMaxPageTreeVisits) {
    auto& [kids, next] = stack.back();
    if (next >= kids->GetCount()) {
      stack.pop_back();
      continue;
    }
    TznPDBaseObject* kid = kids->GetItem(next++);
    if (!kid || !kid->IsDictionary() || !visited.insert(kid).second) continue;
    auto* d = static_cast<TznPDDictionary*>(kid);
    TznPDBaseObject* grand = d->GetValue("Kids");
    if (d->IsType("Pages") || (!d->IsType("Page") && grand)) {
      if (grand && grand->IsArray()) {
        RepairKidNumbers(*static_cast<TznPDArray*>(grand));
        stack.emplace_back(static_cast<TznPDArray*>(grand), 0);
      }
    } else if (IsPageLeaf(*d, this)) {
      return TznPageTreeState::HasPages;
    }
  }
  return TznPageTreeState::Broken;
}

TznPDDictionary* TznPDBaseDoc::CatalogForRecovery() {
  try {
    return GetCatalog();
  } catch (const ExNoPageTreeObj&) {
    // A Root dictionary without Pages (a catalog that lost it, or another
    // dictionary the trailer names) takes the new root node, as the
    // engine's loader gives it one.
    TznPDBaseObject* root = Trailer ? Trailer->GetRawValue("Root") : nullptr;
    if (root && root->IsIndirectRef()) root = GetObject(root->GetObjNum());
    if (root && root->IsDictionary()) return static_cast<TznPDDictionary*>(root);
  } catch (const EPressane&) {
  }
  return nullptr;
}

std::vector<TznPDDictionary*> TznPDBaseDoc::PageObjects(const TznPDDictionary* Catalog_) {
  // Every page object the table lists, in the order they stand in the
  // file. Where no object is of Type Page (their Type was damaged), the
  // pages are the dictionaries with a MediaBox and no Kids that are no node
  // or catalog, which get their Type back.
  std::vector<TznPDDictionary*> pages;
  std::vector<std::pair<TznPDDictionary*, TznPDBaseObjectPtr>> untyped;
  const int32_t catalogNum = Catalog_ ? Catalog_->GetObjNum() : -1;
  for (const int32_t n : Reader->GetXRef()->NumbersInFileOrder()) {
    if (static_cast<int32_t>(pages.size()) >= kMaxPageTreeVisits) break;
    // Only the pages are kept: the other objects are read and let go.
    TznPDBaseObject* obj = GetCollection()->GetItem(n);
    TznPDBaseObjectPtr fetched;
    if (!obj) {
      fetched = Reader->GetObject(n);
      obj = fetched.get();
    }
    if (!obj || !obj->IsDictionary()) continue;
    auto* d = static_cast<TznPDDictionary*>(obj);
    if (d->IsType("Page")) {
      if (fetched) AddObject(std::move(fetched));
      pages.push_back(d);
    } else if (pages.empty() && d->GetRawValue("MediaBox") && !d->GetRawValue("Kids") && !d->IsType("Pages") &&
               !d->IsType("Catalog") && n != catalogNum && static_cast<int32_t>(untyped.size()) < kMaxPageTreeVisits) {
      untyped.emplace_back(d, std::move(fetched));
    }
  }
  if (pages.empty()) {
    for (auto& [d, fetched] : untyped) {
      if (fetched) AddObject(std::move(fetched));
      d->SetValue("Type", TznPDName::Create("Page"));
      pages.push_back(d);
    }
  }
  return pages;
}

void TznPDBaseDoc::RecoverPages() {
  const TznPageTreeState state = PageTreeState();
  if (state == TznPageTreeState::HasPages) return;
  // A tree that lists no page, or leads nowhere, takes the page objects of
  // the file as its table gives them, as the engine's loader does. Where
  // the table holds none and the tree leads nowhere, the objects as a scan
  // of the file finds them (the chain may have missed the sections that
  // hold the tree), and the tree they give, come first.
  TznPDDictionary* catalog = CatalogForRecovery();
  std::vector<TznPDDictionary*> pages = PageObjects(catalog);
  TznPDXRef* xref = Reader->GetXRef();
  if (pages.empty() && state == TznPageTreeState::Broken && !xref->WasRebuilt() && xref->Rebuild()) {
    Trailer = Reader->GetTrailer();
    DropObjects();
    Report.Rebuilt = true;
    if (PageTreeState() == TznPageTreeState::HasPages) return;
    catalog = CatalogForRecovery();
    pages = PageObjects(catalog);
  }
  if (pages.empty()) return;
  // A file whose trailer leads to no catalog gets a new one, as the
  // engine's loader gives it, so that its pages are read and saved.
  if (!catalog) {
    const int32_t num = NewObjectNumber();
    auto made = TznPDDictionary::CreateIndirect(num, 0, this);
    made->Add("Type", TznPDName::Create("Catalog"));
    made->SetModified(true);
    catalog = made.get();
    AddObject(std::move(made));
    if (Trailer) Trailer->SetValue("Root", TznPDIndirectRef::Create(num, 0));
  }
  const int32_t num = NewObjectNumber();
  auto node = TznPDDictionary::CreateIndirect(num, 0, this);
  auto kids = TznPDArray::Create(this);
  for (TznPDDictionary* page : pages) {
    kids->Add(TznPDIndirectRef::Create(page->GetObjNum(), std::max(page->GetGenNum(), 0)));
    // What the page inherited from its old ancestors stays on the page.
    for (const char* key : {"MediaBox", "CropBox", "Resources", "Rotate"}) {
      if (page->GetRawValue(key)) continue;
      std::set<const TznPDBaseObject*> seen{page};
      TznPDBaseObject* node = page->GetValue("Parent");
      for (int32_t visits = 0; node && node->IsDictionary() && seen.insert(node).second && visits < kMaxPageTreeVisits;
           ++visits) {
        if (TznPDBaseObject* value = static_cast<TznPDDictionary*>(node)->GetRawValue(key)) {
          page->SetValue(key, value->Clone());
          break;
        }
        node = static_cast<TznPDDictionary*>(node)->GetValue("Parent");
      }
    }
    page->SetValue("Parent", TznPDIndirectRef::Create(num, 0));
    page->SetModified(true);
  }
  node->Add("Type", TznPDName::Create("Pages"));
  node->Add("Kids", std::move(kids));
  node->Add("Count", TznPDInteger::Create(static_cast<int32_t>(pages.size())));
  node->SetModified(true);
  AddObject(std::move(node));
  catalog->SetValue("Pages", TznPDIndirectRef::Create(num, 0));
  catalog->SetModified(true);
  Catalog = nullptr;  // found again, now with its Pages
}

bool TznPDBaseDoc::ReadEncryption() {
  TznPDBaseObject* raw = Trailer->GetRawValue("Encrypt");
  if (!raw || raw->IsNull()) return false;
  TznPDBaseObject* obj = raw;
  if (raw->IsIndirectRef()) {
    EncryptNum = raw->GetObjNum();
    obj = GetObject(EncryptNum);
    // Given through more references, it is the object they lead to that is
    // read in clear.
    if (obj) EncryptNum = obj->GetObjNum();
  }
  if (!obj || !obj->IsDictionary()) throw ExUnsupportedEncryption("the Encrypt entry is not a dictionary");
  Encrypt = static_cast<TznPDDictionary*>(obj);
  const TznPDBaseObject* filter = Encrypt->GetValue("Filter");
  const std::string handler = filter && filter->IsName() ? static_cast<const TznPDName*>(filter)->GetValue() : "";
  if (handler != "Standard") throw ExUnsupportedEncryption("security handler \"" + handler + "\"");
  const int32_t v = IntValue(Encrypt->GetValue("V"), 0);
  const int32_t r = IntValue(Encrypt->GetValue("R"), 0);
  const std::string vr = "V " + std::to_string(v) + ", R " + std::to_string(r);
  if (v >= 5 || r >= 5) throw ExUnsupportedEncryption("AES (" + vr + ")");
  if (v < 0 || v == 3 || r < 2 || (v == 4) != (r == 4)) throw ExUnsupportedEncryption(vr);
  int32_t bits = 40;
  bool encryptMetadata = true;
  if (v == 4) {
    // Crypt filters: only the standard one with RC4 for both strings and
    // streams is supported.
    const TznPDBaseObject* cf = Encrypt->GetValue("CF");
    const TznPDBaseObject* stdcf = cf && cf->IsDictionary() ? static_cast<const TznPDDictionary*>(cf)->GetValue("StdCF") : nullptr;
    const TznPDBaseObject* cfm = stdcf && stdcf->IsDictionary() ? static_cast<const TznPDDictionary*>(stdcf)->GetValue("CFM") : nullptr;
    const std::string method = cfm && cfm->IsName() ? static_cast<const TznPDName*>(cfm)->GetValue() : "";
    if (method.rfind("AESV", 0) == 0) throw ExUnsupportedEncryption("AES (" + vr + ")");
    for (const char* key : {"StmF", "StrF"}) {
      const TznPDBaseObject* f = Encrypt->GetValue(key);
      if (!f || !f->IsNameEqual("StdCF")) throw ExUnsupportedEncryption(std::string("crypt filter ") + key + " (" + vr + ")");
    }
    if (method != "V2") throw ExUnsupportedEncryption("crypt filter method \"" + method + "\" (" + vr + ")");
    int32_t length = IntValue(static_cast<const TznPDDictionary*>(stdcf)->GetValue("Length"), 16);
    bits = length <= 16 ? length * 8 : length;
    const TznPDBaseObject* meta = Encrypt->GetValue("EncryptMetadata");
    encryptMetadata = !(meta && meta->IsBoolean() && !static_cast<const TznPDBoolean*>(meta)->GetValue());
  } else if (r == 3) {
    // A Length that is missing or names no RC4 key length is taken as the
    // default; the password check then also tries the other length.
    bits = IntValue(Encrypt->GetValue("Length"), 40);
    if (bits < 40 || bits > 128 || bits % 8 != 0) bits = 40;
  }
  if (bits < 40 || bits > 128 || bits % 8 != 0) throw ExUnsupportedEncryption("key length " + std::to_string(bits));
  ReadSettings = std::make_unique<TznEncryptionSettings>();
  ReadSettings->Revision = r;
  ReadSettings->EncryptMetadata = encryptMetadata;
  ReadSettings->KeyLength = bits / 8;
  ReadSettings->Level = bits == 40 ? el40Bit : el128Bit;
  ReadSettings->PValue = PermissionBits(Encrypt->GetValue("P"));
  ReadSettings->OwnerPassword = EntryText(Encrypt->GetValue("O"));
  ReadSettings->UserPassword = EntryText(Encrypt->GetValue("U"));
  ReadSettings->OEntry = StringBytes(Encrypt->GetValue("O"));
  ReadSettings->UEntry = StringBytes(Encrypt->GetValue("U"));
  if (const TznPDBaseObject* id = Trailer->GetValue("ID"); id && id->IsArray()) {
    const TznPDBaseObject* first = static_cast<const TznPDArray*>(id)->GetItem(0);
    if (first && first->IsString()) ReadSettings->FileID = static_cast<const TznPDString*>(first)->GetValue();
    ReadSettings->FileIDBytes = StringBytes(first);
  }
  return true;
}

void TznPDBaseDoc::SaveToStream(plat::TStream* Target) {
  Report.MissingReferences.clear();
  Report.NothingChanged = false;
  {
    TznPDWriter writer(this);
    writer.WriteToStream(Target);
  }
  // References to numbers the file does not hold were read as null.
  if (TznPDXRef* xref = Reader ? Reader->GetXRef() : nullptr)
    for (int32_t num : xref->GetNullReferences())
      if (std::find(Report.MissingReferences.begin(), Report.MissingReferences.end(), num) ==
          Report.MissingReferences.end())
        Report.MissingReferences.push_back(num);
  DropObjects();
}

TznPDBaseObject* TznPDBaseDoc::GetObject(int32_t ObjNum) {
  std::vector<int32_t> following;
  return Resolve(ObjNum, following);
}

TznPDBaseObject* TznPDBaseDoc::Resolve(int32_t ObjNum, std::vector<int32_t>& Following) {
  if (TznPDBaseObject* held = GetCollection()->GetItem(ObjNum)) return held;
  // A value given by reference is read where the chain of references ends;
  // a chain that comes back to a number it passed is a loop: null.
  if (std::find(Following.begin(), Following.end(), ObjNum) != Following.end() ||
      Following.size() >= kMaxFetchDepth)
    return nullptr;
  if (const auto alias = Aliases.find(ObjNum); alias != Aliases.end()) {
    Following.push_back(ObjNum);
    return Resolve(alias->second, Following);
  }
  if (!Reader) return nullptr;
  TznPDBaseObjectPtr obj = Reader->GetObject(ObjNum);
  if (!obj) return nullptr;
  // A fetch may have fetched this number itself on the way.
  if (TznPDBaseObject* held = GetCollection()->GetItem(ObjNum)) return held;
  if (obj->IsIndirectRef()) {
    const int32_t target = obj->GetObjNum();
    Following.push_back(ObjNum);
    TznPDBaseObject* found = Resolve(target, Following);
    // Kept only when it leads to an object: a chain through a number that is
    // missing now may lead somewhere once that number is given an object.
    if (found) Aliases.emplace(ObjNum, target);
    return found;
  }
  TznPDBaseObject* result = obj.get();
  Collection->Add(std::move(obj));
  return result;
}

void TznPDBaseDoc::AddObject(TznPDBaseObjectPtr Obj) { GetCollection()->Add(std::move(Obj)); }

int32_t TznPDBaseDoc::NewObjectNumber() {
  TznPDXRef* xref = Reader ? Reader->GetXRef() : nullptr;
  return xref ? xref->NewObjectNumber() : -1;
}

bool TznPDBaseDoc::IsObjectWritten(int32_t ObjNum) {
  const TznPDBaseObject* obj = Collection ? Collection->GetItem(ObjNum) : nullptr;
  // A reference to an object whose value is a reference is written as one
  // to the object the chain leads to.
  for (size_t step = 0; !obj && step < kMaxFetchDepth && Collection; ++step) {
    const auto alias = Aliases.find(ObjNum);
    if (alias == Aliases.end()) break;
    ObjNum = alias->second;
    obj = Collection->GetItem(ObjNum);
  }
  return obj && obj->GetWritten();
}

TznPDDictionary* TznPDBaseDoc::GetCatalog() {
  if (Catalog) return Catalog;
  TznPDBaseObject* root = Trailer ? Trailer->GetRawValue("Root") : nullptr;
  TznPDBaseObject* obj = root;
  int32_t num = -1;
  if (root && root->IsIndirectRef()) {
    num = root->GetObjNum();
    obj = GetObject(num);
  }
  if (!obj || !obj->IsDictionary()) throw ExBadRootObj();
  auto* dict = static_cast<TznPDDictionary*>(obj);
  if (!dict->GetRawValue("Pages")) throw ExNoPageTreeObj();
  CatalogNum = num >= 0 ? dict->GetObjNum() : num;
  Catalog = dict;
  return Catalog;
}

TznPDDictionary* TznPDBaseDoc::FindInfo() {
  if (Info) return Info;
  TznPDBaseObject* raw = Trailer ? Trailer->GetRawValue("Info") : nullptr;
  if (!raw) return nullptr;
  TznPDBaseObject* obj = raw;
  int32_t num = -1;
  if (raw->IsIndirectRef()) {
    num = raw->GetObjNum();
    obj = GetObject(num);
  }
  if (!obj || !obj->IsDictionary()) return nullptr;
  InfoNum = num >= 0 ? obj->GetObjNum() : num;
  Info = static_cast<TznPDDictionary*>(obj);
  return Info;
}

TznPDDictionary* TznPDBaseDoc::GetInfo() {
  if (TznPDDictionary* found = FindInfo()) return found;
  if (!Trailer) return nullptr;
  const int32_t num = NewObjectNumber();
  auto dict = TznPDDictionary::CreateIndirect(num, 0, this);
  dict->Add("Producer", TznPDString::Create(kProducer, false));
  Trailer->Add("Info", TznPDIndirectRef::Create(num, 0));
  Info = dict.get();
  InfoNum = num;
  AddObject(std::move(dict));
  return Info;
}

TznPDDictionary* TznPDBaseDoc::GetEncrypt() {
  if (Encrypt) return Encrypt;
  TznPDBaseObject* raw = Trailer ? Trailer->GetRawValue("Encrypt") : nullptr;
  if (!raw || raw->IsNull()) return nullptr;
  TznPDBaseObject* obj = raw;
  if (raw->IsIndirectRef()) {
    EncryptNum = raw->GetObjNum();
    obj = GetObject(EncryptNum);
    // Given through more references, it is the object they lead to that is
    // read in clear.
    if (obj) EncryptNum = obj->GetObjNum();
  }
  if (!obj || !obj->IsDictionary()) return nullptr;
  Encrypt = static_cast<TznPDDictionary*>(obj);
  return Encrypt;
}

void TznPDBaseDoc::SetEncrypt(TznPDDictionary* Dictionary, int32_t Num) {
  Encrypt = Dictionary;
  EncryptNum = Num;
}

TznPDDictionary* TznPDBaseDoc::GetTrailer() {
  if (Trailer && SaveOptions.FullRewrite) Trailer->Remove("Prev");
  return Trailer.get();
}

void TznPDBaseDoc::GetFileID(std::string& ID1, std::string& ID2) {
  const TznPDBaseObject* id = Trailer ? Trailer->GetValue("ID") : nullptr;
  if (!id || !id->IsArray()) return;
  const auto* a = static_cast<const TznPDArray*>(id);
  if (const TznPDBaseObject* s = a->GetItem(0); s && s->IsString()) ID1 = static_cast<const TznPDString*>(s)->GetValue();
  if (const TznPDBaseObject* s = a->GetItem(1); s && s->IsString()) ID2 = static_cast<const TznPDString*>(s)->GetValue();
}

void TznPDBaseDoc::SetFileID(const std::string& ID1, const std::string& ID2) {
  if (!Trailer) return;
  auto a = TznPDArray::Create(this);
  a->Add(TznPDString::Create(ID1, true));
  a->Add(TznPDString::Create(ID2, true));
  Trailer->Add("ID", std::move(a));
}

void TznPDBaseDoc::SetEncryptionSettings(std::unique_ptr<TznEncryptionSettings> Settings) {
  if (Settings) SaveSettings = std::move(Settings);
}

bool IsPageLeaf(const TznPDDictionary& Leaf, const TznPDBaseDoc* Doc) {
  if (Doc && Leaf.GetObjNum() > 0 && Leaf.GetObjNum() == Doc->GetCatalogNum()) return false;
  const TznPDBaseObject* type = Leaf.GetRawValue("Type");
  if (!type || !type->IsName() || type->IsNameEqual("Page")) return true;
  static constexpr std::string_view kOtherKinds[] = {
      "Catalog", "Pages",  "Font",     "FontDescriptor", "XObject",      "Annot",    "ExtGState",
      "Pattern", "Action", "Outlines", "Encoding",       "Metadata",     "Sig",      "Filespec",
      "EmbeddedFile", "ObjStm", "XRef", "OCG", "OCMD", "StructTreeRoot", "StructElem", "Mask", "Group"};
  for (std::string_view kind : kOtherKinds)
    if (type->IsNameEqual(kind)) return false;
  return true;
}

bool RepairKidNumbers(TznPDArray& Kids, const std::unordered_set<int32_t>* Reached) {
  auto whole = [](const TznPDBaseObject* Item, int32_t Low, int32_t High, int32_t& Value) {
    if (!Item || !Item->IsInteger()) return false;
    Value = static_cast<const TznPDInteger*>(Item)->GetValue();
    return Value >= Low && Value <= High;
  };
  // One pass to find whether there is anything to mend and which objects
  // the array names by real references, one to build the mended list.
  std::unordered_set<int32_t> named;
  bool numbers = false;
  for (int32_t i = 0; i < Kids.GetCount(); ++i) {
    const TznPDBaseObject* item = Kids.GetRawItem(i);
    int32_t number = 0;
    if (item && item->IsIndirectRef()) named.insert(item->GetObjNum());
    else if (whole(item, 1, std::numeric_limits<int32_t>::max(), number)) numbers = true;
  }
  if (!numbers) return false;
  // A lost R gives one pair per kid: a pair that names an object the array
  // already lists (by a reference or an earlier pair) is no second kid.
  std::vector<TznPDBaseObjectPtr> items = Kids.TakeItems();
  std::vector<TznPDBaseObjectPtr> mended;
  mended.reserve(items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    int32_t number = 0, generation = 0;
    if (!whole(items[i].get(), 1, std::numeric_limits<int32_t>::max(), number)) {
      mended.push_back(std::move(items[i]));
      continue;
    }
    if (i + 1 < items.size() && whole(items[i + 1].get(), 0, 65535, generation)) ++i;
    else generation = 0;
    // A page the walk reached before, through another node, is not listed
    // again through numbers that only a lost R would make a reference.
    if (named.insert(number).second && !(Reached && Reached->count(number)))
      mended.push_back(TznPDIndirectRef::Create(number, generation));
  }
  Kids.SetItems(std::move(mended));
  return true;
}

}  // namespace toolkit
