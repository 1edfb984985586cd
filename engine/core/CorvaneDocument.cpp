#include "engine/core/CorvaneDocument.h"

#include <algorithm>
#include <cmath>
#include <charconv>
#include <cstring>
#include <exception>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "engine/core/CorvaneFilters.h"
#include "engine/core/CorvanePageTree.h"
#include "engine/core/CorvaneUtils.h"
#include "engine/core/CorvaneXRef.h"
#include "engine/core/PDFLimits.h"

namespace engine {

namespace {

constexpr std::string_view kVersionChars = "0123456789.";

bool IsBlank(char c) {
  return c == '\0' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

// The run of version characters right after pos (at most 10), when it is a
// number text: digits with at most one point. Empty runs pass.
bool ReadVersionAt(const TPDFFileData& data, int64_t pos, std::string& version) {
  const std::string piece = data.substr(pos, 10);
  size_t end = 0;
  while (end < piece.size() && kVersionChars.find(piece[end]) != std::string_view::npos) ++end;
  std::string run = piece.substr(0, end);
  if (std::count(run.begin(), run.end(), '.') > 1) return false;
  version = run;
  return true;
}

// Reads a run of digits and points starting at or after pos, never taking
// the text's last character; pos moves past the run.
bool ReadNumberRun(std::string_view text, size_t& pos, int64_t& value) {
  const size_t limit = text.empty() ? 0 : text.size() - 1;
  while (pos < limit && kVersionChars.find(text[pos]) == std::string_view::npos) ++pos;
  size_t start = pos;
  while (pos < limit && kVersionChars.find(text[pos]) != std::string_view::npos) ++pos;
  if (pos == start) return false;
  std::string_view run = text.substr(start, pos - start);
  if (run.find('.') != std::string_view::npos || run.size() > 10) return false;
  auto res = std::from_chars(run.data(), run.data() + run.size(), value);
  return res.ec == std::errc() && res.ptr == run.data() + run.size();
}

std::string NameValue(TPDFObject* obj) {
  if (auto* n = dynamic_cast<TPDFName*>(obj)) return n->Value();
  return {};
}

// Tracks how deeply object parses nest (a stream's Length or its object
// stream is fetched while its own text is being parsed).
struct DepthGuard {
  int32_t& depth;
  explicit DepthGuard(int32_t& d) : depth(d) { ++depth; }
  ~DepthGuard() { --depth; }
};

}  // namespace

// ---------------------------------------------------------------------------

TPDFDocument::TPDFDocument() : Structure(std::make_unique<TPDFStructure>()) {
  Structure->OnResolveReference = [this](TPDFIndRef*, int32_t number, int32_t) -> TPDFObject* {
    return ObjectByNumber(number);
  };
  Structure->OnUnreadStreamDictionary = [this](int32_t number) { return UnreadStreamDictionary(number); };
  Structure->OnNewIndirectObject = [this](void*, int32_t& number, int32_t& generation,
                                          TPDFObject* obj) {
    TPDFIndObj* io = NewIndirect(obj);
    number = io->Number;
    generation = io->Generation;
  };
  Clear();
}

TPDFDocument::~TPDFDocument() {
  // The page tree, fonts and images refer to objects of the structure, so
  // they go first.
  PageTree.reset();
  Images.clear();
  Fonts.clear();
  ObjectStreams.clear();
  IndirectObjects.clear();
}

void TPDFDocument::Clear() {
  PageTree.reset();
  Images.clear();
  Fonts.clear();
  ObjectStreams.clear();
  IndirectObjects.clear();
  IndexNumbers.clear();
  IndexPositions.clear();
  ObjectNumbers.clear();
  XRefItems.clear();
  SectionOffsets.clear();
  Headers_.reset();  // offsets of the bytes loaded before
  LooseJunk_.reset();
  UnreadDictionaries_.clear();
  UnreadHeads_.reset();
  CatalogLost_ = false;
  ListedWithoutObject_.clear();
  UnlistedTaken_ = false;
  FileData.Clear();
  Version.clear();
  Linearized = false;
  Recovered = false;
  Structure->Clear();
  Trailer = Structure->NewDictionary();
  Security.Clear();
  PageTree = std::make_unique<TPDFPageTree>(nullptr);
}

// ---------------------------------------------------------------------------
// Loading

int32_t TPDFDocument::LoadFromStream(plat::TStream& Stream, const std::u16string& Password) {
  std::string bytes;
  try {
    const int64_t pos = Stream.Position();
    const int64_t size = Stream.Size();
    if (size > pos) {
      bytes.resize(static_cast<size_t>(size - pos));
      Stream.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    }
  } catch (const std::exception&) {
    Clear();
    return LoadNotPDF;
  }
  return LoadFromBytes(std::move(bytes), Password);
}

int32_t TPDFDocument::LoadFromBytes(std::string Bytes, const std::u16string& Password) {
  TPDFFileData data;
  data.Assign(std::move(Bytes));
  return LoadFileData(std::move(data), Password);
}

int32_t TPDFDocument::LoadFromFile(std::unique_ptr<plat::TStream> File, const std::u16string& Password) {
  TPDFFileData data;
  data.Assign(std::move(File));
  return LoadFileData(std::move(data), Password);
}

int32_t TPDFDocument::LoadFileData(TPDFFileData Data, const std::u16string& Password) {
  int32_t result = LoadNotPDF;
  // Clear() empties the file data too: what is loaded again keeps it.
  auto clearKeepingData = [this](int64_t Base) {
    TPDFFileData kept = std::move(FileData);
    Clear();
    FileData = std::move(kept);
    FileData.SetBase(Base);
  };
  try {
    Clear();
    FileData = std::move(Data);
    result = Load(Password, false);
    if (result != LoadOK) {
      // Junk in front of the header: cut it and try once more. Offsets then
      // count from the header, so objects (an Encrypt dictionary too) that
      // could not be read before may be found now.
      const int64_t at = FileData.Find("%PDF-", 1);
      if (at > 0) {
        clearKeepingData(at);
        // A "%PDF-" inside the data (an embedded file) must not turn a
        // wrong password into "not a PDF": the better result counts.
        result = std::min(result, Load(Password, false));
      }
    }
    if (result == LoadNotPDF) {
      // The cross-reference data is unusable: rebuild it from the object
      // headers of the whole file.
      clearKeepingData(0);
      result = Load(Password, true);
    } else if (result == LoadOK && CatalogLost_) {
      // The table leads to no catalog (its Root is free, missing or no
      // dictionary, as when free marks lie): a table rebuilt from the
      // objects' headers is taken when it does better, a catalog with its
      // page tree, or pages where the table's objects hold none; otherwise
      // the file is read through its table again, its page objects making
      // the page list.
      const int32_t tablePages = PageTree ? PageTree->PageCount() : 0;
      const int64_t base = FileData.Base();
      clearKeepingData(0);
      const int32_t rebuilt = Load(Password, true);
      const int32_t rebuiltPages = rebuilt == LoadOK && PageTree ? PageTree->PageCount() : 0;
      if (rebuilt != LoadOK || rebuiltPages == 0 || (CatalogLost_ && tablePages > 0)) {
        clearKeepingData(base);
        result = Load(Password, false);
      }
    }
  } catch (const std::exception&) {
    result = LoadNotPDF;
  }
  if (result != LoadOK) Clear();
  return result;
}

TPDFObjectHeaders& TPDFDocument::Headers() {
  if (!Headers_) Headers_ = std::make_unique<TPDFObjectHeaders>(FileData);
  return *Headers_;
}

// A table line whose kind byte is neither "n" nor "f", or a stream entry of
// an unknown type, says nothing sure about its object: it is placed by the
// rule of the objects' headers.
bool TPDFDocument::PlaceDamagedEntry(int32_t Number, int32_t Hint, TPDFXRefItem& Item) {
  TPDFXRefTable::TItem placed;
  if (!Headers().PlaceDamaged(Number, Hint, placed)) return false;
  Item = TPDFXRefItem();
  Item.Number = Number;
  Item.InUse = true;
  Item.Offset = placed.Offset;
  Item.Generation = placed.Generation;
  Item.Compressed = placed.Compressed;
  Item.StreamNumber = placed.StreamNumber;
  Item.StreamIndex = placed.StreamIndex;
  return true;
}

bool TPDFDocument::HoldsObject(int32_t Number) {
  for (const TPDFXRefItem& item : XRefItems) {
    if (item.Number != Number || !item.InUse) continue;
    if (item.Compressed || Headers().GenerationAt(item.Offset, Number) >= 0) return true;
  }
  TPDFObjectPlace place;
  return Headers().Locate(Number, 0, place);
}

void TPDFDocument::FindUnreachableObjectStreams() {
  std::unordered_set<int32_t> plain, wanted;
  for (const TPDFXRefItem& item : XRefItems)
    if (item.InUse && !item.Compressed) plain.insert(item.Number);
  for (const TPDFXRefItem& item : XRefItems)
    if (item.InUse && item.Compressed && !plain.count(item.StreamNumber)) wanted.insert(item.StreamNumber);
  if (wanted.empty()) return;
  // An object stream whose own entry is free, missing, or says it lies in
  // an object stream (itself, or a chain of them): it is read where its
  // header stands, as a rebuilt table would.
  std::unordered_map<int32_t, size_t> at;
  for (size_t i = 0; i < XRefItems.size(); ++i) at.emplace(XRefItems[i].Number, i);
  for (int32_t number : wanted) {
    TPDFObjectPlace place;
    if (!Headers().Locate(number, 0, place)) continue;
    auto found = at.find(number);
    if (found == at.end()) {
      ObjectNumbers.insert(number);
      found = at.emplace(number, XRefItems.size()).first;
      XRefItems.emplace_back();
      XRefItems.back().Number = number;
    }
    TPDFXRefItem* it = &XRefItems[found->second];
    it->InUse = true;
    it->Compressed = false;
    it->Offset = place.Offset;
    it->Generation = place.Generation;
    it->StreamNumber = 0;
    it->StreamIndex = 0;
  }
}

int32_t TPDFDocument::Load(const std::u16string& Password, bool Rebuild) {
  // 1. Header.
  const std::string head = FileData.substr(0, 1024);
  bool haveVersion = false;
  std::string version;
  size_t at = head.find("%PDF-");
  if (at != std::string::npos) {
    haveVersion = ReadVersionAt(FileData, at + 5, version);
  } else if ((at = head.find("%!PS-Adobe-")) != std::string::npos) {
    const std::string probe = FileData.substr(at + 11, 20);
    const size_t pdf = probe.find("PDF-");
    if (pdf != std::string::npos) haveVersion = ReadVersionAt(FileData, at + 11 + pdf + 4, version);
  }
  // A file without any header marker is read for what its objects hold,
  // without a version, as other readers do; a marker with a malformed
  // version is refused.
  const bool noMarker = head.find("%PDF-") == std::string::npos && head.find("%!PS-Adobe-") == std::string::npos;
  if (!haveVersion && !noMarker) return LoadNotPDF;
  Version = version;

  // 2. Cross-reference sections, newest first.
  const TPDFByteSource& source = FileData;
  TPDFXRefReader reader(source);
  bool haveTrailer = false;
  // Numbers an update marks free, with that update: older entries of the
  // number are dropped (the object was deleted), the entries of the same
  // update are not (a hybrid file's table lists its compressed objects as
  // free, its XRefStm section as compressed).
  std::unordered_map<int32_t, int32_t> freed;
  // Every number an entry names (free and damaged ones too), and one above
  // the highest of them.
  std::unordered_set<int32_t> listed;
  int64_t tableLength = 0;
  // The numbers of the section being read; whether one is listed twice is
  // told when the section ends.
  std::vector<int32_t> inSection;
  bool listedTwice = false;
  const auto endSection = [&inSection, &listedTwice] {
    if (!std::is_sorted(inSection.begin(), inSection.end())) std::sort(inSection.begin(), inSection.end());
    if (std::adjacent_find(inSection.begin(), inSection.end()) != inSection.end()) listedTwice = true;
    inSection.clear();
  };
  reader.OnEntry = [this, &reader, &freed, &listed, &tableLength, &inSection](int32_t number, int32_t value1,
                                                                             char kind, int32_t value2) {
    if (number < 0) return;
    if (number > 0) {
      listed.insert(number);
      inSection.push_back(number);
    }
    tableLength = std::max<int64_t>(tableLength, int64_t{number} + 1);
    // A free entry whose offset field holds its object's header lists an
    // object in use.
    if (kind == TPDFXRefReader::kKindFree && number > 0 && !ObjectNumbers.count(number) &&
        Headers().FreeEntryHolds(number, value1, value2))
      kind = TPDFXRefReader::kKindInUse;
    if (kind == TPDFXRefReader::kKindFree) {
      if (number > 0 && !ObjectNumbers.count(number)) freed.emplace(number, reader.Update());
      return;
    }
    if (const auto it = freed.find(number); it != freed.end() && it->second != reader.Update()) return;
    if (kind == TPDFXRefReader::kKindUnknown) {
      TPDFXRefItem item;
      if (number > 0 && !ObjectNumbers.count(number) && PlaceDamagedEntry(number, value1, item)) {
        ObjectNumbers.insert(number);
        XRefItems.push_back(item);
      }
    } else if (kind == TPDFXRefReader::kKindInUse) {
      if (!ObjectNumbers.insert(number).second) return;
      TPDFXRefItem item;
      item.Number = number;
      item.Generation = value2;
      item.Offset = value1;
      item.InUse = true;
      XRefItems.push_back(item);
    } else if (kind == TPDFXRefReader::kKindCompressed) {
      if (!ObjectNumbers.insert(number).second) return;
      TPDFXRefItem item;
      item.Number = number;
      item.InUse = true;
      item.Compressed = true;
      item.StreamNumber = value1;
      item.StreamIndex = value2;
      XRefItems.push_back(item);
    }
  };
  // The Encrypt entry of the newest older trailer that has one.
  TPDFObject* olderEncrypt = nullptr;
  reader.OnTrailer = [this, &haveTrailer, &olderEncrypt](const std::string& text) {
    if (haveTrailer) {
      if (olderEncrypt) return;
      if (auto* older = dynamic_cast<TPDFDictionary*>(Structure->ParseText(text))) {
        TPDFObject* value = older->GetValue("Encrypt", false);
        if (dynamic_cast<TPDFDictionary*>(value) || dynamic_cast<TPDFIndRef*>(value)) olderEncrypt = value;
      }
      return;
    }
    haveTrailer = true;
    auto* dict = dynamic_cast<TPDFDictionary*>(Structure->ParseText(text));
    if (!dict) return;
    // A cross-reference stream's dictionary becomes a plain trailer.
    for (const char* key : {"Prev", "Type", "W", "Index", "Length", "Filter", "DecodeParms"})
      dict->DetachKey(key);
    Trailer = dict;
  };
  reader.OnSection = [this, &endSection](int64_t offset) {
    endSection();
    if (offset > 0) {
      SectionOffsets.push_back(offset);
    } else if (offset < 0) {
      for (auto& o : SectionOffsets)
        if (o == -offset) o = 0;
    }
  };
  if (Rebuild) {
    if (!LoadRecoveredXRef(source)) return LoadNotPDF;
  } else if (!reader.ReadSection(reader.FindStartXRef())) {
    return LoadNotPDF;
  }
  endSection();

  // 3. A table numbered from 1 instead of 0.
  if (!Rebuild && !XRefItems.empty() && XRefItems[0].Number == 2 &&
      Trailer->GetInteger("Size", -1) == static_cast<int32_t>(XRefItems.size()) + 1 &&
      XRefItems[0].Offset >= 0 && FileData.At(XRefItems[0].Offset, "1 0 obj")) {
    for (auto& item : XRefItems) --item.Number;
  }

  // An Encrypt entry that refers to an object the file does not hold
  // encrypts nothing: the file is read as a plain one, as other readers
  // read it (a missing object is null).
  auto namesNothing = [this](TPDFObject* value) {
    auto* ref = dynamic_cast<TPDFIndRef*>(value);
    return ref && !HoldsObject(ref->ObjectNumber);
  };
  if (namesNothing(Trailer->GetValue("Encrypt", false))) Trailer->DetachKey("Encrypt");
  if (namesNothing(olderEncrypt)) olderEncrypt = nullptr;

  // 4. Object table.
  if (!Rebuild) {
    PlaceUnlistedObjects(listed, tableLength, listedTwice);
    FindUnreachableObjectStreams();
  }
  ReadObjectTable();
  // What entries name without an object of the document: a reference to
  // one of those names nothing, while one to a number no entry names is
  // looked for by its header.
  if (!Rebuild)
    for (int32_t number : listed)
      if (!FindIndObj(number)) ListedWithoutObject_.insert(number);
  // The entries live on in the object table; a long file's would otherwise
  // stay as a second copy for the life of the document.
  std::vector<TPDFXRefItem>().swap(XRefItems);
  std::unordered_set<int32_t>().swap(ObjectNumbers);

  // 5. Encryption. A newest trailer whose Encrypt is missing or damaged
  // does not make the objects of an encrypted file plain: an older
  // trailer's Encrypt then counts, as it does to the streaming reader.
  TPDFObject* encrypt = Trailer->GetValue("Encrypt", false);
  if (!dynamic_cast<TPDFDictionary*>(encrypt) && !dynamic_cast<TPDFIndRef*>(encrypt) && olderEncrypt) {
    Trailer->SetValue("Encrypt", olderEncrypt);
    encrypt = olderEncrypt;
  }
  if (dynamic_cast<TPDFDictionary*>(encrypt) || dynamic_cast<TPDFIndRef*>(encrypt)) {
    Security.SetupFromTrailer(Trailer);
    Security.EmptyPasswordOpens = Security.TryPassword(std::u16string());
    if (!Security.TryPassword(Password)) return LoadBadPassword;
  }

  NullDanglingReferences(Trailer);

  // 6, 7. Pages. A page tree that leads to no page is rebuilt from the page
  // objects the file holds.
  CatalogLost_ = !Pages();
  if (CatalogLost_ && !RecoverPageTree()) return LoadNotPDF;
  MakePageTree();
  if (PageTree->PageCount() == 0 && RecoverPageTree()) MakePageTree();

  // 8. Linearization.
  ReadLinearization();
  return LoadOK;
}

// A table whose shape says it leaves objects out (PDFTableLeavesOut), or
// whose entries name objects that do not stand at their offsets, is
// damaged: the objects with a header in the file that no entry names get
// entries where their headers stand, as a rebuilt table would list them.
// Numbers an entry names, free ones too, keep what the table says. An
// encrypted file is left as its table has it.
void TPDFDocument::PlaceUnlistedObjects(const std::unordered_set<int32_t>& Listed, int64_t TableLength,
                                        bool ListedTwice) {
  if (Trailer->GetValue("Encrypt", false)) return;
  bool damaged = PDFTableLeavesOut(static_cast<int64_t>(Listed.size()), TableLength,
                                   Trailer->GetInteger("Size", 0), ListedTwice);
  if (!damaged) {
    // The headers are checked in file order: a file read in place then
    // reads each of its blocks once, whatever order the table lists them.
    std::vector<std::pair<int64_t, int32_t>> places;
    places.reserve(XRefItems.size());
    for (const TPDFXRefItem& item : XRefItems)
      if (item.InUse && !item.Compressed) places.emplace_back(item.Offset, item.Number);
    std::sort(places.begin(), places.end());
    for (size_t i = 0; !damaged && i < places.size(); ++i)
      damaged = Headers().GenerationAt(places[i].first, places[i].second) < 0;
  }
  if (!damaged) return;
  const auto listed = [&](int32_t number) { return Listed.count(number) || ObjectNumbers.count(number); };
  for (const TPDFXRefTable::TItem& found : Headers().Unlisted(listed)) {
    ObjectNumbers.insert(found.Number);
    TPDFXRefItem item;
    item.Number = found.Number;
    item.InUse = true;
    item.Offset = found.Offset;
    item.Generation = found.Generation;
    XRefItems.push_back(item);
  }
}

bool TPDFDocument::LoadRecoveredXRef(const TPDFByteSource& Source) {
  TPDFRecoveredXRef recovered;
  if (!RecoverXRef(Source, recovered)) return false;
  auto* trailer = dynamic_cast<TPDFDictionary*>(Structure->ParseText(recovered.TrailerText));
  if (!trailer) return false;
  Trailer = trailer;
  for (const auto& [number, entry] : recovered.Table.Items()) {
    if (!ObjectNumbers.insert(number).second) continue;
    TPDFXRefItem item;
    item.Number = number;
    item.InUse = true;
    item.Generation = entry.Generation;
    item.Offset = entry.Offset;
    item.Compressed = entry.Compressed;
    item.StreamNumber = entry.StreamNumber;
    item.StreamIndex = entry.StreamIndex;
    XRefItems.push_back(item);
  }
  // Headers of replaced copies still end the text of the object before them.
  for (int64_t offset : recovered.HeaderOffsets) SectionOffsets.push_back(offset);
  Recovered = true;
  return true;
}

void TPDFDocument::ReadObjectTable() {
  struct Boundary {
    int64_t Offset;
    int32_t Record;  // -1 for a section start
  };
  std::vector<Boundary> bounds;
  bounds.reserve(XRefItems.size() + SectionOffsets.size());
  for (int64_t s : SectionOffsets) bounds.push_back({s, -1});
  for (size_t i = 0; i < XRefItems.size(); ++i)
    if (XRefItems[i].InUse) bounds.push_back({XRefItems[i].Compressed ? 0 : XRefItems[i].Offset,
                                              static_cast<int32_t>(i)});
  std::sort(bounds.begin(), bounds.end(), [this](const Boundary& a, const Boundary& b) {
    if (a.Offset != b.Offset) return a.Offset < b.Offset;
    if ((a.Record < 0) != (b.Record < 0)) return a.Record < 0;  // sections first
    if (a.Record < 0) return false;
    return XRefItems[static_cast<size_t>(a.Record)].Number < XRefItems[static_cast<size_t>(b.Record)].Number;
  });

  const int64_t size = FileData.size();
  // Only offsets where an object (or a section) starts end the text of the
  // object before them: an entry that points into the middle of another
  // object (damaged) would otherwise cut that object short. Such an entry's
  // own object is found by its header when it is parsed. A startxref or
  // Prev a few bytes off, which the table is still found from, may point
  // into the stream data before it: it ends nothing either, as for the
  // streaming reader. An offset into the run of zeros before a header's
  // number (a line end damaged into zeros) starts that object, however
  // long the run: else every object's text would run on to the end of the
  // data, and reading each one would cost the whole file.
  std::vector<int64_t> ends;
  ends.reserve(bounds.size());
  TPDFObjectStarts starts(FileData);
  for (const Boundary& b : bounds) {
    const bool compressed = b.Record >= 0 && XRefItems[static_cast<size_t>(b.Record)].Compressed;
    if (!compressed && b.Offset > 0 && b.Offset < size && !starts.At(b.Offset)) continue;
    ends.push_back(b.Offset);
  }
  IndirectObjects.reserve(XRefItems.size());
  for (size_t b = 0; b < bounds.size(); ++b) {
    if (bounds[b].Record < 0) continue;
    // Records that share an offset share the extent up to the next larger
    // offset; the header check then tells which one really lives there.
    const auto nextEnd = std::upper_bound(ends.begin(), ends.end(), bounds[b].Offset);
    const TPDFXRefItem& item = XRefItems[static_cast<size_t>(bounds[b].Record)];
    if (!item.InUse || item.Generation < 0 || item.Number <= 0) continue;
    auto io = std::make_unique<TPDFIndObj>();
    io->Document = this;
    io->Number = item.Number;
    io->Generation = item.Generation;
    io->Compressed = item.Compressed;
    io->StreamNumber = item.StreamNumber;
    io->StreamIndex = item.StreamIndex;
    if (!item.Compressed && item.Offset > 0 && item.Offset < size) {
      const int64_t next = nextEnd != ends.end() ? *nextEnd : size;
      io->TextStart = item.Offset;
      // Offsets come from the file: the extent never reaches past the data.
      io->TextLength = std::clamp<int64_t>(next - item.Offset, 0, size - item.Offset);
    }
    IndirectObjects.push_back(std::move(io));
  }
  RebuildIndex();
}

void TPDFDocument::RebuildIndex() {
  std::vector<std::pair<int32_t, int32_t>> order;
  order.reserve(IndirectObjects.size());
  for (size_t i = 0; i < IndirectObjects.size(); ++i)
    order.emplace_back(IndirectObjects[i]->Number, static_cast<int32_t>(i));
  std::stable_sort(order.begin(), order.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  IndexNumbers.resize(order.size());
  IndexPositions.resize(order.size());
  for (size_t i = 0; i < order.size(); ++i) {
    IndexNumbers[i] = order[i].first;
    IndexPositions[i] = order[i].second;
  }
}

TPDFIndObj* TPDFDocument::FindIndObj(int32_t Number) const {
  auto it = std::lower_bound(IndexNumbers.begin(), IndexNumbers.end(), Number);
  if (it == IndexNumbers.end() || *it != Number) return nullptr;
  return IndirectObjects[static_cast<size_t>(IndexPositions[static_cast<size_t>(it - IndexNumbers.begin())])].get();
}

TPDFObject* TPDFDocument::ObjectByNumber(int32_t Number) {
  TPDFIndObj* io = FindIndObj(Number);
  return io ? GetObject(io) : nullptr;
}

TPDFObject* TPDFDocument::GetObject(TPDFIndObj* IndObj) {
  if (!IndObj) return nullptr;
  if (!IndObj->Parsed) {
    // A chain of streams whose Lengths (or object streams) lead from one
    // object to the next would otherwise recurse once per link.
    if (ResolveDepth_ >= kMaxObjectResolveDepth) return nullptr;
    DepthGuard guard(ResolveDepth_);
    ParseIndObj(IndObj);
  }
  if (!IndObj->Plain && IndObj->Value && !IndObj->Resolving && Security.CanDecrypt()) {
    IndObj->Plain = true;
    Security.DecryptIndirectObject(IndObj->Number, IndObj->Generation, IndObj->Value);
  }
  return IndObj->Value;
}

std::string TPDFDocument::ObjectText(TPDFIndObj* IndObj) {
  if (IndObj->Compressed) {
    IndObj->Plain = true;  // its object stream was decrypted as a whole
    return CompressedObjectText(IndObj);
  }
  if (IndObj->TextStart <= 0 || IndObj->TextStart >= FileData.size()) return {};
  return FileData.substr(IndObj->TextStart, IndObj->TextLength);
}

void TPDFDocument::ParseIndObj(TPDFIndObj* IndObj) {
  IndObj->Parsed = true;
  IndObj->Resolving = true;
  struct Done {
    TPDFIndObj* io;
    ~Done() { io->Resolving = false; }
  } done{IndObj};

  // "N G obj" not at its offset (an entry a few bytes off): the object is
  // looked up where a scan of the file finds its header. The header is
  // checked in place: such an entry's extent can run far past its object.
  if (!IndObj->Compressed) {
    // A header fits in its first 64 bytes.
    const bool inFile = IndObj->TextStart > 0 && IndObj->TextStart < FileData.size();
    if (!inFile ||
        !PDFHeaderAt(FileData.substr(IndObj->TextStart, std::min<int64_t>(IndObj->TextLength, 64)), IndObj->Number))
      RelocateIndObj(IndObj);
  }
  // A long stream: its dictionary from the first bytes and its data read
  // once where it lies, not cut again out of a copy of the whole object.
  {
    TPDFDictionary* dict = nullptr;
    int64_t at = 0, length = 0;
    if (LargeStreamHead(IndObj, *Structure, dict, at, length)) {
      TPDFObject* value = Structure->NewStreamFromData(FileData.substr(at, length), dict);
      NullDanglingReferences(value);
      value->SetIndirect(IndObj->Number, IndObj->Generation);
      IndObj->Value = value;
      return;
    }
  }
  std::string text;
  if (IndObj->Compressed || IndObj->TextStart <= 0 || IndObj->TextStart >= FileData.size()) {
    text = ObjectText(IndObj);
  } else {
    // A text that does not open with a header (an entry into a damaged
    // run of zeros or noise) is read from where a loose header could
    // start, the junk before it passed over: every object whose text
    // starts in one run shares one reading of it.
    int64_t start = IndObj->TextStart;
    const int64_t end = start + IndObj->TextLength;
    if (!LooseJunk_) LooseJunk_ = std::make_unique<TPDFRunEnds>(FileData, PDFNotNumberByte);
    if (const int64_t number = LooseJunk_->End(start, end); number - start > kPDFSoundHeaderLead) start = number;
    text = FileData.substr(start, end - start);
  }
  TPDFObject* value = nullptr;
  // The header's generation is the object's, whatever the entry says: the
  // file's references use it. A sound header is read at once; a damaged
  // one (junk before or between its numbers) loosely.
  int32_t generation = IndObj->Generation;
  const size_t pos = PDFObjectBodyStart(text, IndObj->Number, &generation);
  if (pos != std::string::npos) {
    IndObj->Generation = generation;
    size_t consumed = 0;
    value = Structure->ParseTextEx(std::string_view(text).substr(pos), consumed);
    if (auto* dict = dynamic_cast<TPDFDictionary*>(value)) {
      std::string data;
      if (FindStreamData(text, pos + consumed, dict, data)) {
        const size_t length = data.size();
        auto* stream = Structure->NewStreamFromData(std::move(data), dict);
        stream->Dictionary()->SetValue("Length", Structure->NewNumeric(static_cast<double>(length)));
        value = stream;
      }
    }
  }
  if (!value) {
    IndObj->Unreadable = true;
    value = Structure->NewNull();
  }
  NullDanglingReferences(value);
  value->SetIndirect(IndObj->Number, IndObj->Generation);
  IndObj->Value = value;
}

TPDFDictionary* TPDFDocument::UnreadStreamDictionary(int32_t Number) {
  TPDFIndObj* io = FindIndObj(Number);
  if (!io || io->Parsed) return nullptr;
  if (auto it = UnreadDictionaries_.find(io); it != UnreadDictionaries_.end()) return it->second;
  if (!UnreadHeads_) {
    UnreadHeads_ = std::make_unique<TPDFStructure>();
    UnreadHeads_->OnResolveReference = [this](TPDFIndRef*, int32_t number, int32_t) -> TPDFObject* {
      return ObjectByNumber(number);
    };
  }
  TPDFDictionary* dict = nullptr;
  int64_t at = 0, length = 0;
  if (!LargeStreamPlace(io, *UnreadHeads_, dict, at, length)) dict = nullptr;
  UnreadDictionaries_[io] = dict;
  return dict;
}

bool TPDFDocument::LargeStreamPlace(TPDFIndObj* IndObj, TPDFStructure& Scratch, TPDFDictionary*& Dict,
                                    int64_t& DataAt, int64_t& DataLength) {
  return !IndObj->Parsed && LargeStreamHead(IndObj, Scratch, Dict, DataAt, DataLength);
}

bool TPDFDocument::LargeStreamHead(TPDFIndObj* IndObj, TPDFStructure& Scratch, TPDFDictionary*& Dict,
                                   int64_t& DataAt, int64_t& DataLength) {
  if (IndObj->Compressed || IndObj->TextLength < kMinPassedStreamBytes) return false;
  if (IndObj->TextStart <= 0 || IndObj->TextStart + IndObj->TextLength > FileData.size()) return false;
  // The object where its entry says, as ParseIndObj takes it (else it is
  // relocated there), with its dictionary and keyword in the first bytes.
  constexpr int64_t kHead = 64 * 1024;
  const std::string head = FileData.substr(IndObj->TextStart, std::min(kHead, IndObj->TextLength));
  if (!PDFHeaderAt(std::string_view(head).substr(0, 64), IndObj->Number)) return false;
  int32_t generation = IndObj->Generation;
  const size_t pos = PDFObjectBodyStart(head, IndObj->Number, &generation);
  if (pos == std::string::npos) return false;
  size_t consumed = 0;
  TPDFObject* parsed = Scratch.ParseTextEx(std::string_view(head).substr(pos), consumed);
  if (!parsed) return false;
  // What was parsed goes again unless it becomes the stream's dictionary.
  struct TDrop {
    TPDFObject* Object;
    ~TDrop() {
      if (Object) Object->Release();
    }
  } drop{parsed};
  auto* dict = dynamic_cast<TPDFDictionary*>(parsed);
  if (!dict) return false;
  const size_t dictEnd = pos + consumed;
  const size_t keyword = dictEnd <= head.size() ? PDFStreamKeywordAfter(head, dictEnd) : std::string::npos;
  if (keyword == std::string::npos || keyword + 64 > head.size()) return false;
  const size_t start = PDFStreamDataStart(head, keyword);
  if (start == std::string::npos || start >= head.size()) return false;
  TPDFObject* lengthObj = dict->GetValue("Length", false);
  if (auto* ref = dynamic_cast<TPDFIndRef*>(lengthObj)) lengthObj = ObjectByNumber(ref->ObjectNumber);
  const int64_t at = IndObj->TextStart + static_cast<int64_t>(start);
  const int64_t length = PDFStreamDataLengthAround(FileData, at, IndObj->TextStart + IndObj->TextLength,
                                                   dynamic_cast<TPDFNumeric*>(lengthObj));
  if (length < 0) return false;
  drop.Object = nullptr;
  IndObj->Generation = generation;
  dict->SetValue("Length", Scratch.NewNumeric(static_cast<double>(length)));
  NullDanglingReferences(dict);
  Dict = dict;
  DataAt = at;
  DataLength = length;
  return true;
}

bool TPDFDocument::NamesFileObject(const TPDFIndRef* Ref) const {
  const TPDFIndObj* io = FindIndObj(Ref->ObjectNumber);
  return io && !io->Added;
}

// References to objects the file does not hold read as null (an object
// added later under that number never takes their place). A reference to
// a number no entry names is no proof of that: the object is looked for
// by its header first.
void TPDFDocument::NullDanglingReferences(TPDFObject* Root) {
  PDFNullReferences(Root, [this](const TPDFIndRef& ref) {
    return !NamesFileObject(&ref) && !TakeUnlistedObjects(ref.ObjectNumber);
  });
}

bool TPDFDocument::TakeUnlistedObjects(int32_t Number) {
  // Only once the object table is made (the numbers entries name are known
  // then), for a file read through its own table, and not for an encrypted
  // file (left as its table has it).
  if (Number < 1 || Recovered || IndexNumbers.empty() || ListedWithoutObject_.count(Number) ||
      Trailer->GetValue("Encrypt", false))
    return false;
  if (!UnlistedTaken_) {
    UnlistedTaken_ = true;
    // Every such object at once: the file is scanned once, and later new
    // objects are numbered after them.
    const auto listed = [this](int32_t n) { return FindIndObj(n) != nullptr || ListedWithoutObject_.count(n) != 0; };
    const std::vector<TPDFXRefTable::TItem> found = Headers().Unlisted(listed);
    for (const TPDFXRefTable::TItem& item : found) {
      TPDFObjectPlace place;
      if (!Headers().Locate(item.Number, 0, place)) continue;
      auto io = std::make_unique<TPDFIndObj>();
      io->Document = this;
      io->Number = item.Number;
      io->Generation = place.Generation;
      io->TextStart = place.Offset;
      io->TextLength = std::max<int64_t>(0, place.End - place.Offset);
      IndirectObjects.push_back(std::move(io));
    }
    if (!found.empty()) RebuildIndex();
  }
  const TPDFIndObj* io = FindIndObj(Number);
  return io && !io->Added;
}

bool TPDFDocument::RelocateIndObj(TPDFIndObj* IndObj) {
  TPDFObjectPlace place;
  if (!Headers().Locate(IndObj->Number, 0, place) || place.Offset == IndObj->TextStart) return false;
  IndObj->TextStart = place.Offset;
  IndObj->TextLength = place.End - place.Offset;
  return true;
}

bool TPDFDocument::FindStreamData(const std::string& Text, size_t DictEnd, TPDFDictionary* Dict,
                                  std::string& Data) {
  if (DictEnd > Text.size() || Text.size() - DictEnd <= 12) return false;
  const size_t keyword = PDFStreamKeywordAfter(Text, DictEnd);
  if (keyword == std::string::npos) return false;
  const size_t start = PDFStreamDataStart(Text, keyword);
  if (start == std::string::npos) return false;

  TPDFObject* lengthObj = Dict->GetValue("Length", false);
  if (auto* ref = dynamic_cast<TPDFIndRef*>(lengthObj)) lengthObj = ObjectByNumber(ref->ObjectNumber);
  const size_t length = PDFDocumentStreamDataLength(Text, start, dynamic_cast<TPDFNumeric*>(lengthObj));
  if (length == std::string::npos) return false;
  Data = Text.substr(start, length);
  return true;
}

size_t PDFStreamKeywordAfter(std::string_view Text, size_t DictEnd) {
  size_t p = DictEnd;
  while (p < Text.size()) {
    if (IsBlank(Text[p])) {
      ++p;
    } else if (Text[p] == '%') {
      while (p < Text.size() && Text[p] != '\n' && Text[p] != '\r') ++p;
    } else {
      break;
    }
  }
  return Text.compare(p, 6, "stream") == 0 ? p : std::string::npos;
}

size_t PDFLooseObjectHeader(std::string_view Text, int32_t Number, int32_t* Generation) {
  size_t pos = 0;
  int64_t number = -1, generation = -1;
  if (!ReadNumberRun(Text, pos, number) || !ReadNumberRun(Text, pos, generation) || number != Number)
    return std::string::npos;
  if (Generation) *Generation = PDFValidGeneration(generation);
  while (pos < Text.size() && IsBlank(Text[pos])) ++pos;
  if (Text.compare(pos, 3, "obj") != 0) return std::string::npos;
  pos += 3;
  if (pos < Text.size() && !IsBlank(Text[pos]) && std::strchr("(<[/", Text[pos]) == nullptr) return std::string::npos;
  return pos;
}

size_t PDFObjectBodyStart(std::string_view Text, int32_t Number, int32_t* Generation) {
  size_t pos = std::string::npos;
  const int32_t generation = PDFObjectHeaderAt(Text, Number, &pos);
  if (generation >= 0) {
    if (Generation) *Generation = generation;
    return pos;
  }
  return PDFLooseObjectHeader(Text, Number, Generation);
}

namespace {

// A Length as a count of bytes: rounded, 0 when negative, and kept whole
// beyond 32 bits (a stream of 2 GiB or more); past 2^53 it can only be
// wrong, and reads as a count beyond any file.
int64_t StreamLengthValue(const TPDFNumeric& Length) {
  constexpr double kLimit = 9007199254740992.0;
  const double v = std::nearbyint(Length.Value());
  if (!(v > 0)) return 0;
  return v >= kLimit ? static_cast<int64_t>(kLimit) : static_cast<int64_t>(v);
}

}  // namespace

size_t PDFDocumentStreamDataLength(std::string_view Text, size_t start, const TPDFNumeric* lengthNum) {
  if (start > Text.size()) return std::string_view::npos;
  // No usable Length: the data runs up to "endstream".
  if (!lengthNum) return PDFStreamDataLength(Text, start, -1);
  const int64_t length = StreamLengthValue(*lengthNum);

  const int64_t end = static_cast<int64_t>(start) + length;
  if (end > static_cast<int64_t>(Text.size())) {
    // Length reaches past the object: the data ends before the last
    // "endstream" close to the end of the object's text.
    const size_t lowest = Text.size() > 20 ? Text.size() - 20 : 0;
    for (size_t q = Text.size(); q-- > std::max(lowest, start);)
      if (Text.compare(q, 9, "endstream") == 0 && PDFFindEndstream(Text, q) == q) return q - start;
    return PDFStreamDataLength(Text, start, -1);
  }
  size_t e = static_cast<size_t>(end);
  if (e < Text.size() && (Text[e] == '\0' || Text[e] == '\t' || Text[e] == '\f' || Text[e] == ' ')) ++e;
  if (e < Text.size() && Text[e] == 'n' && e > start) --e;
  if (e < Text.size() && Text[e] == '\r') ++e;
  if (e < Text.size() && Text[e] == '\n') ++e;
  const size_t found = PDFFindDataEndstream(Text, e);
  // A Length that runs into or past "endstream": the data ends at the line
  // end before it. Where neither "endstream" nor "endobj" follows (both
  // misspelt), the Length is all there is to go by.
  if (found == std::string_view::npos || found < static_cast<size_t>(end)) {
    const size_t bounded = PDFStreamDataLength(Text, start, -1);
    return bounded == std::string_view::npos ? static_cast<size_t>(length) : bounded;
  }
  // A Length that is too short grows to reach "endstream".
  const size_t extra = found == e ? 0 : found - static_cast<size_t>(end);
  return static_cast<size_t>(length) + extra;
}

int64_t PDFStreamDataLengthAround(const TPDFByteSource& source, int64_t dataAt, int64_t textEnd,
                                  const TPDFNumeric* lengthNum) {
  if (!lengthNum || dataAt < 0 || textEnd > source.Size()) return -1;
  const int64_t length = StreamLengthValue(*lengthNum);
  const int64_t end = dataAt + length;
  if (end > textEnd) return -1;
  // The steps of PDFDocumentStreamDataLength from its end on, over the
  // bytes from one before the end.
  const int64_t from = length > 0 ? end - 1 : end;
  const std::string around = source.Read(from, std::min<int64_t>(256, textEnd - from));
  const bool toTextEnd = from + static_cast<int64_t>(around.size()) >= textEnd;
  size_t e = static_cast<size_t>(end - from);
  if (e < around.size() && (around[e] == '\0' || around[e] == '\t' || around[e] == '\f' || around[e] == ' ')) ++e;
  if (e < around.size() && around[e] == 'n' && from + static_cast<int64_t>(e) > dataAt) --e;
  if (e < around.size() && around[e] == '\r') ++e;
  if (e < around.size() && around[e] == '\n') ++e;
  const size_t found = PDFFindDataEndstream(around, e);
  // Past these bytes, or at their end where what follows the keyword is
  // not known here.
  if (found == std::string::npos || (found + 10 > around.size() && !toTextEnd)) return -1;
  if (from + static_cast<int64_t>(found) < end) return -1;
  return found == e ? length : from + static_cast<int64_t>(found) - dataAt;
}

std::string TPDFDocument::CompressedObjectText(TPDFIndObj* IndObj) {
  const std::string prefix =
      std::to_string(IndObj->Number) + " " + std::to_string(IndObj->Generation) + " obj\r";
  const std::string fallback = prefix + "null\rendobj";
  // The entry names no object stream that holds the object: it is read
  // where its own header stands, when the file has one (decrypted as any
  // object of the file).
  auto byHeader = [&]() -> std::string {
    TPDFObjectPlace place;
    if (!Headers().Locate(IndObj->Number, 0, place) || place.Offset >= FileData.size()) return fallback;
    IndObj->Plain = false;
    return FileData.substr(place.Offset, place.End - place.Offset);
  };
  TPDFIndObj* container = FindIndObj(IndObj->StreamNumber);
  if (!container || container == IndObj) return byHeader();
  auto* stream = dynamic_cast<TPDFStream*>(GetObject(container));
  // The table says the stream holds objects: its N and First are read
  // whatever its Type says (a damaged Type does not lose its objects).
  if (!stream) return byHeader();
  TPDFObjectStream* cache = ObjectStreamCache(stream, container->Number);
  if (cache->First <= 0 || cache->N <= 0) return byHeader();
  // The entry's index, or where the head lists the object when the index
  // does not hold it (an index past N, or one naming another object).
  const int64_t index = PDFObjectStreamIndex(cache->Pairs, IndObj->Number, IndObj->StreamIndex, cache->ByNumber);
  if (index < 0) return byHeader();
  // Offsets come from the stream's head: clamp the slice to the data.
  const auto k = static_cast<size_t>(index);
  const int64_t size = static_cast<int64_t>(cache->Data.size());
  const int64_t start = cache->First + cache->Pairs[k].second;
  if (start < 0 || start > size) return byHeader();
  int64_t end = size;
  if (k + 1 < cache->Pairs.size()) end = cache->First + cache->Pairs[k + 1].second;
  end = std::clamp<int64_t>(end, start, size);
  return prefix + cache->Data.substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
}

TPDFObjectStream* TPDFDocument::ObjectStreamCache(TPDFStream* Stream, int32_t Number) {
  auto it = ObjectStreams.find(Number);
  if (it != ObjectStreams.end() && it->second->Stream == Stream) return it->second.get();
  auto cache = std::make_unique<TPDFObjectStream>();
  cache->Stream = Stream;
  TPDFDictionary* dict = Stream->Dictionary();
  if (dynamic_cast<TPDFNumeric*>(dict->GetValue("First", true))) cache->First = dict->GetInteger("First", 0);
  if (dynamic_cast<TPDFNumeric*>(dict->GetValue("N", true))) cache->N = dict->GetInteger("N", 0);
  cache->Data = Stream->DecodedData();
  // The head: N pairs of integers (object number, offset) before First.
  const std::string_view head =
      std::string_view(cache->Data).substr(0, static_cast<size_t>(std::max<int32_t>(0, cache->First)));
  size_t p = 0;
  std::vector<int64_t> numbers;
  while (p < head.size() && (cache->N <= 0 || numbers.size() < 2 * static_cast<size_t>(cache->N))) {
    while (p < head.size() && IsBlank(head[p])) ++p;
    const size_t start = p;
    while (p < head.size() && head[p] >= '0' && head[p] <= '9') ++p;
    if (p == start) break;
    int64_t v = 0;
    if (std::from_chars(head.data() + start, head.data() + p, v).ec != std::errc() || v > INT32_MAX) break;
    numbers.push_back(v);
  }
  for (size_t i = 0; i + 1 < numbers.size(); i += 2)
    cache->Pairs.emplace_back(static_cast<int32_t>(numbers[i]), numbers[i + 1]);
  TPDFObjectStream* raw = cache.get();
  ObjectStreams[Number] = std::move(cache);
  return raw;
}

void TPDFDocument::ReadLinearization() {
  const std::string head = FileData.substr(0, 1024);
  if (head.find("/Linearized") == std::string::npos) return;
  size_t p = head.find(" obj");
  if (p == std::string::npos) return;
  auto isDigit = [&](size_t i) { return head[i] >= '0' && head[i] <= '9'; };
  // Back over non-digits, the generation, non-digits, to the number's start.
  while (p > 0 && !isDigit(p - 1)) --p;
  while (p > 0 && isDigit(p - 1)) --p;
  while (p > 0 && !isDigit(p - 1)) --p;
  size_t end = p;
  while (p > 0 && isDigit(p - 1)) --p;
  if (p == end) return;
  int64_t number = 0;
  if (std::from_chars(head.data() + p, head.data() + end, number).ec != std::errc() || number > INT32_MAX)
    return;
  auto* dict = dynamic_cast<TPDFDictionary*>(ObjectByNumber(static_cast<int32_t>(number)));
  if (dict && dict->IndexOfKey("Linearized") >= 0) {
    Linearized = true;
    dict->Clear();
  }
}

bool TPDFDocument::RecoverPageTree() {
  if (Security.Encrypted && !Security.CanDecrypt()) return false;
  std::vector<TPDFIndObj*> pages;
  // The pages are listed in the order they stand in the file: an object
  // stream's members where the stream stands, by their index in it.
  std::vector<std::pair<std::pair<int64_t, int32_t>, TPDFIndObj*>> order;
  order.reserve(IndexPositions.size());
  for (int32_t position : IndexPositions) {
    TPDFIndObj* io = IndirectObjects[static_cast<size_t>(position)].get();
    std::pair<int64_t, int32_t> at{io->TextStart, -1};
    if (io->Compressed) {
      const TPDFIndObj* stream = FindIndObj(io->StreamNumber);
      at = {stream && !stream->Compressed ? stream->TextStart : std::numeric_limits<int64_t>::max(), io->StreamIndex};
    }
    order.push_back({at, io});
  }
  std::stable_sort(order.begin(), order.end(),
                   [](const auto& x, const auto& y) { return x.first < y.first; });
  for (const auto& entry : order) {
    TPDFIndObj* io = entry.second;
    auto* dict = dynamic_cast<TPDFDictionary*>(GetObject(io));
    if (dict && dict->TypeName() == "Page") pages.push_back(io);
    if (pages.size() >= kMaxPageListEntries) break;
  }
  // No page of Type Page: pages whose Type was damaged, which get it back.
  for (size_t i = 0; pages.empty() && i < order.size(); ++i) {
    auto* dict = dynamic_cast<TPDFDictionary*>(GetObject(order[i].second));
    if (!PDFIsUntypedPage(dict)) continue;
    for (size_t j = i; j < order.size() && pages.size() < kMaxPageListEntries; ++j) {
      auto* page = dynamic_cast<TPDFDictionary*>(GetObject(order[j].second));
      if (!PDFIsUntypedPage(page)) continue;
      page->SetValue("Type", Structure->NewName("Page"));
      pages.push_back(order[j].second);
    }
  }
  if (pages.empty()) return false;
  TPDFDictionary* node = Structure->NewDictionary();
  node->SetValue("Type", Structure->NewName("Pages"));
  TPDFIndRef* nodeRef = NewIndirectRef(node);
  TPDFArray* kids = Structure->NewArray();
  for (TPDFIndObj* io : pages) {
    kids->Add(Structure->NewIndRef(io->Number, io->Generation));
    auto* page = static_cast<TPDFDictionary*>(io->Value);
    // What the page inherited through its old ancestors stays its own once
    // the new node is its parent.
    for (const char* key : {"Resources", "MediaBox", "CropBox", "Rotate"}) {
      if (page->IndexOfKey(key) >= 0) continue;
      std::unordered_set<const TPDFDictionary*> visited{page};
      for (auto* node = dynamic_cast<TPDFDictionary*>(page->GetValue("Parent", true));
           node && visited.insert(node).second; node = dynamic_cast<TPDFDictionary*>(node->GetValue("Parent", true))) {
        if (TPDFObject* value = node->GetValue(key, false)) {
          page->SetValue(key, value);
          break;
        }
      }
    }
    page->SetValue("Parent", Structure->NewIndRef(nodeRef->ObjectNumber, 0));
  }
  node->SetValue("Kids", kids);
  node->SetValue("Count", Structure->NewNumeric(static_cast<double>(pages.size())));
  Root()->SetValue("Pages", nodeRef);
  return true;
}

void TPDFDocument::MakePageTree() {
  PageTree = std::make_unique<TPDFPageTree>(Pages());
  PageTree->OnPageNumberNeeded = [this](const TPDFIndRef* ref) { return PageNumberOf(ref); };
}

// ---------------------------------------------------------------------------
// New objects and accessors

TPDFIndObj* TPDFDocument::NewIndirect(TPDFObject* Obj) {
  if (!dynamic_cast<TPDFNumeric*>(Trailer->GetValue("Size", false)))
    Trailer->SetValue("Size", Structure->NewNumeric(1));
  // Numbers of headers the file holds are left to its objects, should a
  // reference to one that no entry names still come.
  int32_t highest = IndexNumbers.empty() ? 0 : IndexNumbers.back();
  if (Headers_ && Headers_->Scanned() && !Recovered) highest = std::max(highest, Headers_->HighestNumber());
  int32_t number = highest == 0 ? 1 : highest + (highest < INT32_MAX ? 1 : 0);
  bool append = IndexNumbers.empty() || number > IndexNumbers.back();
  if (!append) {
    // The highest possible number is taken (a hostile file): use the first gap.
    number = 1;
    for (int32_t n : IndexNumbers) {
      if (n > number) break;
      if (n == number) ++number;
    }
  }
  auto io = std::make_unique<TPDFIndObj>();
  io->Document = this;
  io->Number = number;
  io->Generation = 0;
  io->Parsed = true;
  io->Plain = true;
  io->Value = Obj;
  io->Added = true;
  Obj->SetIndirect(number, 0);
  TPDFIndObj* raw = io.get();
  IndirectObjects.push_back(std::move(io));
  if (append) {
    IndexNumbers.push_back(number);
    IndexPositions.push_back(static_cast<int32_t>(IndirectObjects.size() - 1));
  } else {
    RebuildIndex();
  }
  if (auto* size = dynamic_cast<TPDFNumeric*>(Trailer->GetValue("Size", false)))
    size->SetValue(static_cast<double>(number) + 1);
  return raw;
}

TPDFIndRef* TPDFDocument::NewIndirectRef(TPDFObject* Obj) {
  TPDFIndObj* io = NewIndirect(Obj);
  return Structure->NewIndRef(io->Number, io->Generation);
}

TPDFDictionary* TPDFDocument::Root() {
  if (auto* root = dynamic_cast<TPDFDictionary*>(Trailer->GetValue("Root", true))) return root;
  auto* root = Structure->NewDictionary();
  Trailer->SetValue("Root", NewIndirectRef(root));
  return root;
}

TPDFDictionary* TPDFDocument::Pages() {
  return dynamic_cast<TPDFDictionary*>(Root()->GetValue("Pages", true));
}

TPDFDictionary* TPDFDocument::Info() {
  if (auto* info = dynamic_cast<TPDFDictionary*>(Trailer->GetValue("Info", true))) return info;
  auto* info = Structure->NewDictionary();
  Trailer->SetValue("Info", NewIndirectRef(info));
  return info;
}

int32_t TPDFDocument::PageNumberOf(const TPDFIndRef* PageRef) {
  if (!PageRef || !PageTree) return 0;
  const int32_t count = PageTree->PageCount();
  for (int32_t n = 1; n <= count; ++n) {
    TPDFIndRef* ref = PageTree->PageReference(n);
    if (ref && ref->ObjectNumber == PageRef->ObjectNumber && ref->Generation == PageRef->Generation) return n;
  }
  return 0;
}

TPDFObject* TPDFDocument::InheritedValue(TPDFDictionary* Dict, std::string_view Key) {
  std::unordered_set<const TPDFDictionary*> visited;
  while (Dict && visited.insert(Dict).second) {
    // A null value, or one that names no object, is as good as absent.
    if (TPDFObject* v = Dict->GetValue(Key, true); v && !dynamic_cast<TPDFNull*>(v)) return v;
    Dict = dynamic_cast<TPDFDictionary*>(Dict->GetValue("Parent", true));
  }
  return nullptr;
}

TPDFDictionary* TPDFDocument::CurrentPage() {
  return PageTree ? PageTree->CurrentPage() : nullptr;
}

int32_t TPDFDocument::CurrentPageRotation() {
  auto* n = dynamic_cast<TPDFNumeric*>(InheritedValue(CurrentPage(), "Rotate"));
  if (!n) return 0;
  int32_t r = n->AsInteger() % 360;
  if (r < 0) r += 360;
  return r % 90 == 0 ? r : 0;
}

int32_t TPDFDocument::SetCurrentPageRotation(int32_t Angle) {
  TPDFDictionary* page = CurrentPage();
  if (!page || Angle % 90 != 0) return 0;
  int32_t r = Angle % 360;
  if (r < 0) r += 360;
  page->SetValue("Rotate", Structure->NewNumeric(r));
  return 1;
}

// ---------------------------------------------------------------------------
// Optional content

namespace {
TPDFArray* OCGsArray(TPDFDocument& doc) {
  auto* props = dynamic_cast<TPDFDictionary*>(doc.Root()->GetValue("OCProperties", true));
  return props ? dynamic_cast<TPDFArray*>(props->GetValue("OCGs", true)) : nullptr;
}
}  // namespace

int32_t TPDFDocument::OCGroupCount() {
  TPDFArray* ocgs = OCGsArray(*this);
  return ocgs ? ocgs->Count() : 0;
}

TPDFIndRef* TPDFDocument::OCGroup(int32_t Index) {
  TPDFArray* ocgs = OCGsArray(*this);
  return ocgs ? dynamic_cast<TPDFIndRef*>(ocgs->ItemAt(Index - 1)) : nullptr;
}

bool TPDFDocument::OCGroupState(const TPDFIndRef* Group) {
  // ISO 32000-1, 8.11.4.3: every group starts ON, and only the default
  // configuration D turns groups off. Without D (or without OCProperties)
  // no configuration does, and every group is shown, as other readers show
  // it.
  auto* props = dynamic_cast<TPDFDictionary*>(Root()->GetValue("OCProperties", true));
  if (!props || !Group) return true;
  auto* d = dynamic_cast<TPDFDictionary*>(props->GetValue("D", true));
  if (!d) return true;
  const std::string text = Group->WriteToString();
  if (NameValue(d->GetValue("BaseState", true)) != "OFF") {
    auto* off = dynamic_cast<TPDFArray*>(d->GetValue("OFF", true));
    return !(off && off->ContainsText(text));
  }
  auto* on = dynamic_cast<TPDFArray*>(d->GetValue("ON", true));
  return on && on->ContainsText(text);
}

TVRXOCGStateList TPDFDocument::OCGroupStates() {
  TVRXOCGStateList list;
  const int32_t count = OCGroupCount();
  for (int32_t i = 1; i <= count; ++i) {
    TPDFIndRef* ref = OCGroup(i);
    TVRXOCGState state;
    if (ref) {
      state.ObjectNumber = ref->ObjectNumber;
      state.Generation = ref->Generation;
    }
    state.Visible = OCGroupState(ref);
    list.push_back(state);
  }
  return list;
}

std::string TPDFDocument::XMPText() {
  auto* meta = dynamic_cast<TPDFStream*>(Root()->GetValue("Metadata", true));
  if (!meta) return {};
  TPDFDictionary* d = meta->Dictionary();
  std::string subtype = NameValue(d->GetValue("Subtype", true));
  if (subtype.empty()) subtype = NameValue(d->GetValue("SubType", true));
  if (d->TypeName() != "Metadata" || subtype != "XML") return {};
  return meta->DecodedData();
}

}  // namespace engine
