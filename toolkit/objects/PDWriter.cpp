#include "PDWriter.h"

#include <algorithm>
#include <set>
#include <unordered_set>
#include <vector>

#include "Encrypt.h"
#include "PDArray.h"
#include "PDBaseDoc.h"
#include "PDCollection.h"
#include "PDIndirectRef.h"
#include "PDInteger.h"
#include "PDName.h"
#include "PDReader.h"
#include "PDSerialize.h"
#include "PDString.h"
#include "StreamExceptions.h"
#include "ToolkitLimits.h"
#include "platform/PlatStreams.h"
#include "platform/PlatSystem.h"
#include "znMethods.h"

namespace toolkit {

namespace {

// Output to a platform stream through a write buffer; the position counts
// what was handed in, so offsets are right before the buffer is flushed.
class TznOutputStream : public TznStream {
 public:
  explicit TznOutputStream(plat::TStream* Target_) : Target(Target_), Base(Target_->Position()) {}
  ~TznOutputStream() override {
    try {
      Flush();
    } catch (...) {
    }
  }
  int64_t Write(const void* Buffer, int64_t Count) override {
    if (Count <= 0) return 0;
    if (Count >= kBlock) {
      // A block of stream data goes straight on.
      Flush();
      Target->WriteBuffer(Buffer, Count);
      Base += Count;
      return Count;
    }
    Pending.append(static_cast<const char*>(Buffer), static_cast<size_t>(Count));
    if (Pending.size() >= static_cast<size_t>(kBlock)) Flush();
    return Count;
  }
  int64_t WriteString(std::string_view Text) override { return Write(Text.data(), static_cast<int64_t>(Text.size())); }
  int32_t PeekByte() override { return -1; }
  int32_t ReadByte() override { return -1; }
  int64_t GetPosition() override { return Base + static_cast<int64_t>(Pending.size()); }
  TznStream* GetBaseStream() override { return this; }
  TznStream* GetRootStream() override { return this; }
  int64_t GetSize() override { return GetPosition(); }
  void Reset() override {}
  int64_t Seek(int64_t, uint16_t) override { return GetPosition(); }
  uint8_t GetStreamKind() override { return kStreamBase; }
  plat::TStream* GetStream() override { return Target; }
  void Flush() {
    if (Pending.empty()) return;
    Target->WriteBuffer(Pending);
    Base += static_cast<int64_t>(Pending.size());
    Pending.clear();
  }

 private:
  static constexpr int64_t kBlock = int64_t{1} << 16;
  plat::TStream* Target;
  int64_t Base;
  std::string Pending;
};

std::string RandomIDHex() {
  uint8_t bytes[16];
  plat::OutputRandomBytes(bytes, sizeof bytes);
  return BufferToHex(bytes, sizeof bytes);
}

std::string BytesOfString(const TznPDBaseObject* Obj) {
  if (!Obj || !Obj->IsString()) return {};
  const auto* s = static_cast<const TznPDString*>(Obj);
  if (!s->IsHex()) return s->GetValue();
  const std::vector<uint8_t> b = HexToBytes(s->GetValue());
  return std::string(b.begin(), b.end());
}

}  // namespace

TznPDWriter::~TznPDWriter() {
  Out.reset();
  XRef.reset();
}

// The file ID: the loaded file's first identifier stays (its key depends on
// it), the second is new; a file without one gets two new random ones.
void TznPDWriter::PrepareFileID() {
  TznPDDictionary* trailer = Document->GetTrailer();
  const TznPDBaseObject* id = trailer->GetValue("ID");
  const TznPDBaseObject* first = id && id->IsArray() ? static_cast<const TznPDArray*>(id)->GetItem(0) : nullptr;
  std::string id1;
  const TznEncryptionSettings* s = Document->GetEncryptionSettings();
  if (KeepsFileEncryption) id1 = BytesToHexStr(s->FileIDBytes);
  else if (first && first->IsString()) id1 = BytesToHexStr(BytesOfString(first));
  else id1 = RandomIDHex();
  Document->SetFileID(id1, RandomIDHex());
}

void TznPDWriter::PrepareEncryption(bool Incremental) {
  TznEncryptionSettings* s = Document->GetEncryptionSettings();
  const bool wasEncrypted = Document->IsEncrypted();
  const bool userOnly = wasEncrypted && !Document->HasOwnerAccess();
  const TznEncryptionSettings* read = Document->GetReadSettings();
  KeepsFileEncryption = wasEncrypted && s && s->Enabled && s->HasKey() && read && s->FileKey == read->FileKey;
  if (!s || !s->Enabled) {
    if (userOnly)
      throw ExSaveRefused("the document was opened with the user password: its encryption cannot be removed");
    if (Incremental && wasEncrypted) throw ExSaveRefused("an incremental save keeps the file's encryption");
    return;
  }
  if (KeepsFileEncryption) return;
  if (userOnly)
    throw ExSaveRefused("the document was opened with the user password: its encryption cannot be changed");
  if (Incremental) throw ExSaveRefused("an incremental save keeps the file's encryption");
  // New entries for a new first file ID.
  TznPDDictionary* trailer = Document->GetTrailer();
  const TznPDBaseObject* id = trailer->GetValue("ID");
  const TznPDBaseObject* first = id && id->IsArray() ? static_cast<const TznPDArray*>(id)->GetItem(0) : nullptr;
  std::string idBytes = BytesOfString(first);
  if (idBytes.empty()) {
    idBytes.resize(16);
    plat::OutputRandomBytes(idBytes.data(), idBytes.size());
  }
  s->ClearKey();
  TznEncrypt::ComputeEntries(*s, idBytes);
  Document->SetFileID(BytesToHexStr(idBytes), RandomIDHex());
}

TznPDDictionary* TznPDWriter::PrepareEncryptDictionary() {
  if (!SaveEncrypts(Document)) return nullptr;
  TznPDDictionary* existing = Document->GetEncrypt();
  const TznEncryptionSettings& s = *Document->GetEncryptionSettings();
  if (KeepsFileEncryption && existing) {
    // A revision 3 Length that is missing, damaged or wrong for the key is
    // written as the key is: readers differ on what a missing one means,
    // and none finds a key of another length than the one stated.
    if (s.RevisionOf() == 3) {
      const TznPDBaseObject* length = existing->GetValue("Length");
      if (!length || !length->IsInteger() || static_cast<const TznPDInteger*>(length)->GetValue() != s.KeyBytes() * 8)
        existing->SetValue("Length", TznPDInteger::Create(s.KeyBytes() * 8));
    }
    return existing;
  }
  const bool r3 = s.RevisionOf() >= 3;
  auto fill = [&](TznPDDictionary& d) {
    d.SetValue("Filter", TznPDName::Create("Standard"));
    d.SetValue("V", TznPDInteger::Create(r3 ? 2 : 1));
    d.SetValue("R", TznPDInteger::Create(r3 ? 3 : 2));
    d.SetValue("Length", TznPDInteger::Create(s.KeyBytes() * 8));
    d.SetValue("P", TznPDInteger::Create(s.PValue));
    d.SetValue("O", TznPDString::Create(BytesToHexStr(s.OEntry), true));
    d.SetValue("U", TznPDString::Create(BytesToHexStr(s.UEntry), true));
  };
  if (existing) {
    fill(*existing);
    return existing;
  }
  const int32_t num = Document->NewObjectNumber();
  auto dict = TznPDDictionary::CreateIndirect(num, 0, Document);
  fill(*dict);
  TznPDDictionary* result = dict.get();
  Document->AddObject(std::move(dict));
  Document->SetEncrypt(result, num);
  return result;
}

// A catalog whose page tree cannot be read would be written with /Pages null,
// which no reader accepts: it gets an empty page tree instead, so that the
// rest of what can be reached is still a valid file.
void TznPDWriter::EnsurePageTree() {
  TznPDDictionary* catalog = Document->GetCatalog();
  const TznPDBaseObject* pages = catalog->GetValue("Pages");
  if (pages && pages->IsDictionary()) return;
  const int32_t num = Document->NewObjectNumber();
  if (num < 0) return;
  auto tree = TznPDDictionary::CreateIndirect(num, 0, Document);
  tree->Add("Type", TznPDName::Create("Pages"));
  tree->Add("Kids", TznPDArray::Create(Document));
  tree->Add("Count", TznPDInteger::Create(0));
  Document->AddObject(std::move(tree));
  catalog->Add("Pages", TznPDIndirectRef::Create(num, 0));
}

// A page's Contents array, also one held by its own object, lists streams
// only: what is none (null, a dictionary, a stream that could not be read)
// is left out, a lost stream reported.
void TznPDWriter::RepairContents(TznPDDictionary& Page) {
  TznPDBaseObject* contents = Page.GetValue("Contents");
  if (!contents || !contents->IsArray()) return;
  auto* list = static_cast<TznPDArray*>(contents);
  for (int32_t i = list->GetCount(); i-- > 0;) {
    TznPDBaseObject* item = list->GetItem(i);
    if (item && item->IsStream()) continue;
    TznPDBaseObject* entry = list->GetRawItem(i);
    if (!item && entry && entry->IsIndirectRef()) Document->GetReport().MissingReferences.push_back(entry->GetObjNum());
    list->Delete(i);
  }
}

// The page tree is written as other readers walk it, and as the toolkit
// reads it: a kid with Kids of its own (or typed Pages) is a node, listed
// once; a leaf taken for a page is typed Page; every other entry of a Kids
// array (null, a lost object, a node listed again, a dictionary of another
// kind) is left out, numbers that lost their R become references again;
// each node's Count is the number of pages under it.
void TznPDWriter::RepairPageTree() {
  TznPDBaseObject* rootObj = Document->GetCatalog()->GetValue("Pages");
  if (!rootObj || !rootObj->IsDictionary()) return;
  auto* root = static_cast<TznPDDictionary*>(rootObj);
  auto kidsOf = [](TznPDDictionary* Node) -> TznPDArray* {
    TznPDBaseObject* k = Node->GetValue("Kids");
    return k && k->IsArray() ? static_cast<TznPDArray*>(k) : nullptr;
  };
  struct Frame {
    TznPDDictionary* Node;
    TznPDArray* Kids;
    int32_t Next = 0;
    int32_t Leaves = 0;
    std::vector<bool> Dropped;  // sized on the first entry left out
  };
  // Each Kids array is walked once, so that the entries a frame leaves out
  // are removed in one pass when it is done; a node whose Kids array was
  // walked already (an array two nodes share) is a node listed again.
  std::unordered_set<const TznArray*> walked;
  // Objects the walk has reached: numbers that lost their R and name one of
  // them list no page again.
  std::unordered_set<int32_t> reached;
  auto push = [&walked, &reached](std::vector<Frame>& Stack, TznPDDictionary* Node, TznPDArray* Kids) {
    walked.insert(Kids->GetStore().get());
    RepairKidNumbers(*Kids, &reached);
    Stack.push_back({Node, Kids});
  };
  std::set<const TznPDBaseObject*> entered{root};
  std::vector<Frame> stack;
  if (!kidsOf(root) && !root->IsType("Page")) {
    // A root that lost its Kids lists no page: it says so.
    root->SetValue("Kids", TznPDArray::Create(Document));
    root->SetValue("Count", TznPDInteger::Create(0));
  }
  if (TznPDArray* kids = kidsOf(root)) push(stack, root, kids);
  int32_t visits = 0;
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.Next < f.Kids->GetCount() && ++visits <= kMaxPageTreeVisits) {
      const int32_t i = f.Next++;
      if (const TznPDBaseObject* raw = f.Kids->GetRawItem(i); raw && raw->IsIndirectRef()) reached.insert(raw->GetObjNum());
      TznPDBaseObject* kid = f.Kids->GetItem(i);
      auto* d = kid && kid->IsDictionary() ? static_cast<TznPDDictionary*>(kid) : nullptr;
      TznPDArray* kids = d ? kidsOf(d) : nullptr;
      const bool node = d && (d->IsType("Pages") || (!d->IsType("Page") && kids));
      if (node && kids && !walked.count(kids->GetStore().get()) && entered.insert(d).second) {
        push(stack, d, kids);
        continue;
      }
      if (d && !node && IsPageLeaf(*d, Document)) {
        if (!d->IsType("Page")) d->SetValue("Type", TznPDName::Create("Page"));
        RepairContents(*d);
        ++f.Leaves;
        continue;
      }
      if (!kid) {
        TznPDBaseObject* raw = f.Kids->GetRawItem(i);
        if (raw && raw->IsIndirectRef()) Document->GetReport().MissingReferences.push_back(raw->GetObjNum());
      }
      if (f.Dropped.empty()) f.Dropped.resize(static_cast<size_t>(f.Kids->GetCount()));
      f.Dropped[static_cast<size_t>(i)] = true;
      continue;
    }
    const Frame done = std::move(f);
    stack.pop_back();
    if (!done.Dropped.empty()) {
      std::vector<TznPDBaseObjectPtr> items = done.Kids->TakeItems();
      std::vector<TznPDBaseObjectPtr> kept;
      kept.reserve(items.size());
      for (size_t i = 0; i < items.size(); ++i)
        if (!done.Dropped[i]) kept.push_back(std::move(items[i]));
      done.Kids->SetItems(std::move(kept));
    }
    const TznPDBaseObject* count = done.Node->GetValue("Count");
    if (!count || !count->IsInteger() || static_cast<const TznPDInteger*>(count)->GetValue() != done.Leaves)
      done.Node->SetValue("Count", TznPDInteger::Create(done.Leaves));
    if (!stack.empty()) stack.back().Leaves += done.Leaves;
  }
}

void TznPDWriter::WriteToStream(plat::TStream* Target) {
  if (!Target || !Document || !Document->GetReader()) throw ExInvalidStream();
  TznPDXRef* source = Document->GetReader()->GetXRef();
  const TznPDSaveOptions options = Document->GetSaveOptions();
  const bool incremental = options.Incremental;
  if (incremental && source->WasRebuilt())
    throw ExSaveRefused("the source's cross-reference data was damaged and rebuilt: save it in full");
  // An update keeps the file's numbers and numbers its own objects after
  // them. A Size near the highest number a file may use (or past it) may
  // leave too few numbers for the update, which writes at most the objects
  // held in memory: it is then numbered after the highest number the file
  // really uses, which the table and the object headers show. A file that
  // uses that highest number itself leaves none: only a full save, which
  // numbers every object afresh, can write it.
  int64_t last = 0;
  if (incremental) {
    last = source->GetLastObjNum();
    if (const TznPDBaseObject* size = Document->GetTrailer()->GetValue("Size"); size && size->IsInteger())
      last = std::max<int64_t>(last, int64_t{static_cast<const TznPDInteger*>(size)->GetValue()} - 1);
    const int64_t written = static_cast<int64_t>(Document->GetCollection()->GetCount()) + 3;
    if (last + written > kMaxObjectNumber) last = std::min<int64_t>(last, source->HighestNumberInFile());
    if (last >= kMaxObjectNumber)
      throw ExSaveRefused("the file numbers its objects up to " + std::to_string(last) +
                          ", and an incremental save numbers its own after them, past the highest number a PDF "
                          "file may use (" + std::to_string(kMaxObjectNumber) + "): save it in full");
  }

  PrepareEncryption(incremental);
  if (!incremental) PrepareFileID();

  Out = std::make_unique<TznOutputStream>(Target);
  XRef = std::make_unique<TznPDXRef>(Document, nullptr);
  XRef->Grow(source->GetEntryCount());
  TznPDDictionary* trailer = Document->GetTrailer();
  int64_t sourceSize = 0;
  if (incremental) {
    plat::TStream* src = Document->GetReader()->GetSourceStream();
    sourceSize = src->Size();
    src->Seek(0, plat::soBeginning);
    static_cast<TznOutputStream*>(Out.get())->Flush();
    Target->CopyFrom(*src, sourceSize);
    Out = std::make_unique<TznOutputStream>(Target);
    Out->WriteString("\r\n");
    XRef->SetFirstObjNum(static_cast<int32_t>(last) + 1);
    XRef->SetLastObjNum(static_cast<int32_t>(last));
  } else if (options.FullRewrite) {
    Out->WriteString(options.Header);
    XRef->SetFirstObjNum(0);
  }

  if (!incremental) {
    EnsurePageTree();
    RepairPageTree();
  }
  Document->GetCatalog()->Write(*Out, incremental, XRef.get());
  // An indirect Info is written with the other objects; a direct one goes
  // with the trailer.
  TznPDDictionary* info = Document->FindInfo();
  if (info && info->IsIndirect()) info->Write(*Out, incremental, XRef.get());
  if (TznPDDictionary* encrypt = PrepareEncryptDictionary()) {
    // An Encrypt dictionary written in the trailer itself stays there: it is
    // owned by the trailer, so replacing the entry would free it, and it is
    // written with the new trailer's copy of the entry.
    if (encrypt->IsIndirect()) {
      const TznPDBaseObject* raw = trailer->GetRawValue("Encrypt");
      if (!KeepsFileEncryption || !raw || !raw->IsIndirectRef())
        trailer->Add("Encrypt", TznPDIndirectRef::Create(encrypt->GetObjNum(), 0));
      encrypt->Write(*Out, incremental, XRef.get());
    }
  } else {
    trailer->Remove("Encrypt");
  }

  // The new trailer, and ahead of the table whatever it refers to that is
  // not written yet, so that no object lands after the table.
  auto newTrailer = TznPDDictionary::Create(Document);
  newTrailer->Add("Size", TznPDInteger::Create(0));
  if (incremental) newTrailer->Add("Prev", TznPDInteger::Create(static_cast<int32_t>(source->GetStartXRefValue())));
  for (const char* key : {"Root", "Info", "Encrypt"}) {
    const TznPDBaseObject* v = trailer->GetRawValue(key);
    if (!v || v->IsNull()) continue;
    // An Info that is no dictionary (a damaged file) is dropped.
    if (std::string_view(key) == "Info" && !info) continue;
    newTrailer->Add(key, v->Clone());
  }
  if (const TznPDBaseObject* id = trailer->GetRawValue("ID")) newTrailer->Add("ID", id->Clone());
  WriteReferencedObjects(*newTrailer, *Out, incremental, XRef.get());

  if (incremental && !XRef->HasAnyEntries()) {
    // Nothing changed: the source stays as it was.
    static_cast<TznOutputStream*>(Out.get())->Flush();
    Target->SetSize(sourceSize);
    Target->Seek(sourceSize, plat::soBeginning);
    Document->GetReport().NothingChanged = true;
    return;
  }

  XRef->WriteTable(*Out);
  Out->WriteString("trailer\r\n");
  newTrailer->SetValue("Size", TznPDInteger::Create(XRef->GetLastObjNum() + 1));
  newTrailer->Write(*Out, incremental, XRef.get());
  Out->WriteString("\r\nstartxref\r\n" + std::to_string(XRef->GetStartXRefValue()) + "\r\n%%EOF");
  static_cast<TznOutputStream*>(Out.get())->Flush();
  if (Document->SignOnSave) {
    // The file is complete: the signature is made over it in place.
    const TznEncryptionSettings* read = Document->GetReadSettings();
    SignDocumentOnSave(*Document, *Target, read ? read->UserPassword : std::string());
  }
}

}  // namespace toolkit
