#include "engine/core/CorvaneSmartReader.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <limits>
#include <stdexcept>
#include <unordered_set>

#include "engine/core/CorvaneDocument.h"
#include "engine/core/CorvaneFilters.h"
#include "engine/core/CorvanePageTree.h"
#include "engine/core/CorvaneUtils.h"
#include "engine/core/PDFLimits.h"
#include "platform/PlatStreams.h"

namespace engine {

namespace {

constexpr int64_t kHeaderWindow = 1024;
constexpr size_t kObjectCacheSize = 100;

// The leading run of digits and points after the header's marker. The
// header is accepted as the document loader accepts it, when the run holds at
// most one point; version is the run when it reads as a number (a digit at
// least), else empty: a damaged version does not make the file unreadable.
bool VersionRun(std::string_view text, std::string& version) {
  size_t n = 0;
  int points = 0;
  int digits = 0;
  while (n < text.size() && ((text[n] >= '0' && text[n] <= '9') || text[n] == '.')) {
    if (text[n] == '.') ++points; else ++digits;
    ++n;
  }
  if (points > 1) return false;
  version = digits > 0 ? std::string(text.substr(0, n)) : std::string();
  return true;
}

// A number of the file as a whole count (a length, an offset, an object
// number): false for fractions, NaN and values beyond what 64 bits hold,
// which only a damaged or hostile file writes.
bool WholeValue(const TPDFNumeric* number, int64_t& value) {
  if (!number) return false;
  const double v = number->Value();
  constexpr double kLimit = 9007199254740992.0;  // 2^53: every whole double below is exact
  if (!(v >= -kLimit && v <= kLimit) || v != std::trunc(v)) return false;
  value = static_cast<int64_t>(v);
  return true;
}

}  // namespace

// One decoded object stream with the (number, offset) pairs of its header.
// Only the decoded bytes and the header are kept: the stream object is let
// go once read.
struct TSmartPDFReader::TDecodedObjectStream {
  int32_t Number = 0;
  std::string Data;
  int64_t First = 0;
  std::vector<std::pair<int32_t, int64_t>> Offsets;
  // Offsets' numbers, indexed on first lookup by number.
  std::unordered_map<int32_t, int64_t> ByNumber;
  // What it takes in the cache: data, header, the index by number should it
  // be built, and the bookkeeping around it.
  size_t Bytes() const { return Data.size() + Offsets.size() * (sizeof(Offsets[0]) + 32) + 128; }
};

void TSmartPDFReader::ClearDecodedStreams() {
  DecodedStreams_.clear();
  DecodedIndex_.clear();
  DecodedBytes_ = 0;
}

bool SmartOneSectionTable(plat::TStream& stream, TSmartReaderTable& table) {
  table = TSmartReaderTable{};
  try {
    const TPDFStreamByteSource source(stream);
    const int64_t size = source.Size();
    if (size < 64) return false;
    std::string version;
    const std::string head = source.Read(0, std::min<int64_t>(size, kHeaderWindow));
    const size_t pdf = head.find("%PDF-");
    if (pdf == std::string::npos || !VersionRun(std::string_view(head).substr(pdf + 5, 10), version) ||
        version.empty())
      return false;
    // startxref and its offset at the very end.
    const int64_t tailStart = std::max<int64_t>(0, size - 1024);
    const std::string tail = source.Read(tailStart, size - tailStart);
    const size_t marker = tail.rfind("startxref");
    if (marker == std::string::npos) return false;
    size_t i = marker + 9;
    while (i < tail.size() && (tail[i] == '\r' || tail[i] == '\n' || tail[i] == ' ')) ++i;
    int64_t start = 0;
    size_t digits = 0;
    for (; i < tail.size() && tail[i] >= '0' && tail[i] <= '9' && digits < 12; ++i, ++digits)
      start = start * 10 + (tail[i] - '0');
    if (digits == 0 || tail.find("%%EOF", i) == std::string::npos || start <= 0 || start >= size) return false;
    // "xref", then its subsections ("first count" and count lines each, in
    // rising order, the first from 0) up to the trailer.
    if (source.Read(start, 4) != "xref") return false;
    int64_t at = start + 4;
    {
      const std::string eolBytes = source.Read(at, 2);
      const size_t skip = eolBytes.compare(0, 2, "\r\n") == 0                                   ? 2
                          : !eolBytes.empty() && (eolBytes[0] == '\n' || eolBytes[0] == '\r') ? 1
                                                                                               : 0;
      if (skip == 0) return false;
      at += static_cast<int64_t>(skip);
    }
    constexpr int64_t kLine = 20;
    const int64_t sectionEnd = tailStart + static_cast<int64_t>(marker);
    // One buffer for every block: a long table costs no allocation per block.
    constexpr int64_t kBlockLines = 4096;
    std::string block;
    int64_t length = 0;
    for (;;) {
      const std::string sub = source.Read(at, 64);  // a subsection's first line, or the trailer
      if (sub.compare(0, 7, "trailer") == 0 && length > 0) break;
      // "first count", spaces, one end of line.
      size_t k = 0;
      int64_t first = 0, count = 0;
      size_t digits = 0;
      for (; k < sub.size() && sub[k] >= '0' && sub[k] <= '9' && digits < 11; ++k, ++digits)
        first = first * 10 + (sub[k] - '0');
      if (digits == 0 || k >= sub.size() || sub[k] != ' ') return false;
      ++k;
      digits = 0;
      for (; k < sub.size() && sub[k] >= '0' && sub[k] <= '9' && digits < 11; ++k, ++digits)
        count = count * 10 + (sub[k] - '0');
      const size_t afterCount = k;
      while (k < sub.size() && sub[k] == ' ') ++k;
      const size_t beforeEol = k;
      if (k < sub.size() && sub[k] == '\r') ++k;
      if (k < sub.size() && sub[k] == '\n') ++k;
      if (digits == 0 || k == afterCount || k == beforeEol || count < 1 || first < length ||
          (length == 0 && first != 0) || first + count > int64_t{kMaxSmartObjectNumber} + 1)
        return false;
      const int64_t entries = at + static_cast<int64_t>(k);
      at = entries + count * kLine;
      if (at >= sectionEnd) return false;
      length = first + count;
      // The lines, a block at a time: every line well formed, its kind read
      // at its place; only the in-use ones are kept.
      block.resize(static_cast<size_t>(std::min(kBlockLines, count) * kLine));
      for (int64_t done = 0; done < count; done += kBlockLines) {
        const int64_t lines = std::min(kBlockLines, count - done);
        stream.Seek(entries + done * kLine, plat::soBeginning);
        if (stream.Read(block.data(), lines * kLine) != lines * kLine) return false;
        for (int64_t n = 0; n < lines; ++n) {
          const char* line = block.data() + n * kLine;
          const bool ends = (line[18] == ' ' && (line[19] == '\n' || line[19] == '\r')) ||
                            (line[18] == '\r' && line[19] == '\n');
          if (line[10] != ' ' || line[16] != ' ' || !ends) return false;
          const int64_t number = first + done + n;
          if (line[17] == 'f') continue;
          if (line[17] != 'n' || number == 0) return false;
          int64_t offset = 0;
          int32_t generation = 0;
          for (int c = 0; c < 10; ++c) {
            if (line[c] < '0' || line[c] > '9') return false;
            offset = offset * 10 + (line[c] - '0');
          }
          for (int c = 11; c < 16; ++c) {
            if (line[c] < '0' || line[c] > '9') return false;
            generation = generation * 10 + (line[c] - '0');
          }
          if (offset <= 0 || offset >= start || offset > std::numeric_limits<int32_t>::max()) return false;
          table.Entries.push_back(TSmartXRefEntry{static_cast<int32_t>(number), static_cast<int32_t>(offset),
                                                  PDFValidGeneration(generation), 'n'});
        }
      }
    }
    // The trailer follows the last line and names no other section; the
    // table lists every number up to its Size (a larger Size is a table
    // with lines lost, which the full reader mends).
    const std::string trailer = source.Read(at, sectionEnd - at);
    TPDFStructure scratch;
    auto* dict = dynamic_cast<TPDFDictionary*>(scratch.ParseText(std::string_view(trailer).substr(7)));
    if (!dict || dict->GetValue("Prev", false) || dict->GetValue("XRefStm", false) ||
        !dynamic_cast<TPDFIndRef*>(dict->GetValue("Root", false)))
      return false;
    int64_t named = 0;
    if (dict->GetValue("Size", false) &&
        (!WholeValue(dynamic_cast<TPDFNumeric*>(dict->GetValue("Size", false)), named) || named > length))
      return false;
    // Each in-use line names the object that stands at its offset; the
    // headers are checked in file order, so each block is read once.
    std::vector<std::pair<int64_t, int32_t>> places;
    places.reserve(table.Entries.size());
    for (const TSmartXRefEntry& e : table.Entries) places.emplace_back(e.Value1, e.Number);
    std::sort(places.begin(), places.end());
    for (const auto& [offset, number] : places) {
      if (!PDFHeaderAt(source.Read(offset, 64), number)) return false;
      table.Offsets.push_back(offset);
    }
    table.Offsets.push_back(start);
    std::sort(table.Offsets.begin(), table.Offsets.end());
    table.Offsets.erase(std::unique(table.Offsets.begin(), table.Offsets.end()), table.Offsets.end());
    table.Version = version;
    table.Length = static_cast<int32_t>(length);
    table.Trailer = dict->WriteToString();
    return true;
  } catch (const std::exception&) {
    table = TSmartReaderTable{};
    return false;
  }
}

TSmartPDFReader::TSmartPDFReader(plat::TStream& stream)
    : Source_(std::make_unique<TPDFStreamByteSource>(stream)),
      Structure_(std::make_unique<TPDFStructure>()) {
  Structure_->OnResolveReference = [this](TPDFIndRef*, int32_t number, int32_t) {
    return CachedObject(FileNumber(number));
  };
  try {
    FileSize_ = std::max<int64_t>(0, Source_->Size());
  } catch (const std::exception&) {
    FileSize_ = 0;
  }
  ReadHeader();
  if (Status == StatusNoHeader) {
    if (!Headerless_) return;
    Status = StatusReady;
  }
  ReadCrossReference();
  // A file without any header marker is read as the document loader reads
  // it: only when its objects lead to pages.
  if (Headerless_ && (Status != StatusReady || !HasPages())) Status = StatusNoHeader;
  FinishTable();
}

bool TSmartPDFReader::FileNamesNoObject(int64_t number) const {
  if (number < 1 || number >= TableLength_ || FileEntry(static_cast<int32_t>(number)).Kind == 'f') return true;
  if (FileOf_.empty()) return false;
  // A number the file leaves unused that stands in for another holds no
  // object of the file; past the cap only the objects with stand-ins count.
  const auto n = static_cast<int32_t>(number);
  return FileOf_.count(n) != 0 || (n > kMaxSmartObjectNumber && StandInOf_.count(n) == 0);
}

bool TSmartPDFReader::NamesNoObject(int64_t number) {
  const int32_t file = FileNumber(number);
  if (file < 1) return true;
  if (file < TableLength_ || !FileOf_.empty()) return FileNamesNoObject(file);
  return !TakeUnlistedObjects(file);
}

int32_t TSmartPDFReader::FileNumber(int64_t number) const {
  if (number < 1 || number > std::numeric_limits<int32_t>::max()) return 0;
  const auto n = static_cast<int32_t>(number);
  if (FileOf_.empty()) return n;
  if (const auto it = FileOf_.find(n); it != FileOf_.end()) return it->second;
  // Past the highest number of the reader's numbering the file holds no
  // object (its objects past the cap all have stand-ins).
  return n > PublicHighest_ ? 0 : n;
}

int32_t TSmartPDFReader::ReaderNumber(int32_t number) const {
  if (FileOf_.empty() || number <= kMaxSmartObjectNumber) return number;
  const auto it = StandInOf_.find(number);
  return it == StandInOf_.end() ? 0 : it->second;
}

// Objects numbered past kMaxSmartObjectNumber get stand-ins: the lowest
// numbers the file leaves unused, in the order of the numbers they stand
// for. Every object read from here on, and every trailer, refers to them by
// those; the file's own numbers below the cap stay, so every copy of the
// file numbers its objects alike. Only where the file leaves no number
// below the cap unused do stand-ins pass it (a writer then refuses).
void TSmartPDFReader::AssignStandIns() {
  FileOf_.clear();
  StandInOf_.clear();
  PublicHighest_ = TableLength_ - 1;
  if (TableLength_ <= kMaxSmartObjectNumber + 1) return;
  std::vector<int32_t> used, over;
  for (const auto& [number, entry] : Table_) {
    if (number <= kMaxSmartObjectNumber) used.push_back(number);
    else if (entry.Kind == 'n' || entry.Kind == 'c') over.push_back(number);
  }
  if (over.empty()) return;
  std::sort(used.begin(), used.end());
  std::sort(over.begin(), over.end());
  PublicHighest_ = used.empty() ? 0 : used.back();
  const std::vector<int32_t> standIns = PDFStandInNumbers(used, over);
  for (size_t i = 0; i < over.size(); ++i) {
    FileOf_.emplace(standIns[i], over[i]);
    StandInOf_.emplace(over[i], standIns[i]);
    PublicHighest_ = std::max(PublicHighest_, standIns[i]);
  }
  // What was read while the table was made refers to the file's numbers.
  Cache_.clear();
  CacheIndex_.clear();
  Held_.clear();
}

TPDFObjectHeaders& TSmartPDFReader::Headers() {
  if (!Headers_) Headers_ = std::make_unique<TPDFObjectHeaders>(*Source_);
  return *Headers_;
}

bool TSmartPDFReader::TakeUnlistedObjects(int32_t number) {
  // Only once the table is read, for a file read through its own table
  // (not rebuilt, not vouched for by its caller), not encrypted, with no
  // stand-ins (they take numbers the file leaves unused), and before new
  // numbers were handed out above the table.
  if (!TableReady_ || Recovered || Encrypted || CheckedOffsetsBelow_ > 0 || !FileOf_.empty()) return false;
  if (!UnlistedTaken_ && !NumbersGiven_) {
    UnlistedTaken_ = true;
    // A table that lists no object in use is no table to complete, as the
    // document loader takes it: the file is read as its table has it.
    if (std::none_of(Table_.begin(), Table_.end(),
                     [](const auto& e) { return e.second.Kind == 'n' || e.second.Kind == 'c'; }))
      return false;
    const auto listed = [this](int32_t n) { return Table_.count(n) != 0; };
    bool added = false;
    for (const TPDFXRefTable::TItem& item : Headers().Unlisted(listed, int64_t{kMaxSmartObjectNumber} + 1)) {
      if (item.Offset > std::numeric_limits<int32_t>::max()) continue;
      Table_[item.Number] = TSmartXRefEntry{item.Number, static_cast<int32_t>(item.Offset), item.Generation, 'n'};
      TableLength_ = std::max(TableLength_, item.Number + 1);
      KnownOffsets_.push_back(item.Offset);
      added = true;
    }
    if (added) {
      std::sort(KnownOffsets_.begin(), KnownOffsets_.end());
      KnownOffsets_.erase(std::unique(KnownOffsets_.begin(), KnownOffsets_.end()), KnownOffsets_.end());
    }
  }
  return number > 0 && number < TableLength_ && Entry(number).Kind == 'n';
}

void TSmartPDFReader::FinishTable() {
  TableReady_ = true;
  AssignStandIns();
  // The Encrypt entry stays as it is: it says the file is encrypted.
  int32_t encrypt = -1;
  if (NewestTrailer)
    if (auto* ref = dynamic_cast<TPDFIndRef*>(NewestTrailer->GetValue("Encrypt", false))) encrypt = ref->ObjectNumber;
  const auto keep = [this, encrypt](TPDFIndRef& ref) {
    if (ref.ObjectNumber == encrypt) {
      if (const int32_t number = ReaderNumber(ref.ObjectNumber)) ref.ObjectNumber = number;
      return true;
    }
    return KeepReference(ref);
  };
  for (TPDFDictionary* trailer : Trailers_) PDFVisitReferences(trailer, keep);
  for (const auto& [number, obj] : Cache_) PDFVisitReferences(obj, keep);
  // A page the catalog, the tree's root or its Kids name beyond the table
  // (seen when the table was read) is taken now, with every object no entry
  // lists, before writers number their objects above the table.
  if (BeyondTable_ > 0) NamesNoObject(BeyondTable_);
}

bool TSmartPDFReader::KeepReference(TPDFIndRef& ref) {
  // Without stand-ins a number beyond the table may name an object no
  // entry lists (taken by its header).
  if (FileOf_.empty()) return !NamesNoObject(ref.ObjectNumber);
  if (FileNamesNoObject(ref.ObjectNumber)) return false;
  ref.ObjectNumber = ReaderNumber(ref.ObjectNumber);
  return true;
}

TSmartPDFReader::TSmartPDFReader(plat::TStream& stream, const TSmartReaderTable& table)
    : Source_(std::make_unique<TPDFStreamByteSource>(stream)),
      Structure_(std::make_unique<TPDFStructure>()) {
  Structure_->OnResolveReference = [this](TPDFIndRef*, int32_t number, int32_t) {
    return CachedObject(FileNumber(number));
  };
  try {
    FileSize_ = std::max<int64_t>(0, Source_->Size());
  } catch (const std::exception&) {
    FileSize_ = 0;
  }
  Status = StatusNoXRef;
  Version = table.Version;
  auto* trailer = dynamic_cast<TPDFDictionary*>(Structure_->ParseText(table.Trailer));
  if (!trailer || Version.empty()) return;
  Table_.reserve(table.Entries.size());
  // A later entry of a number wins, as a newer section's does.
  for (auto it = table.Entries.rbegin(); it != table.Entries.rend(); ++it)
    StoreEntry(it->Number, it->Value1, it->Kind, it->Value2);
  TableLength_ = std::max(TableLength_, std::min(table.Length, kMaxSmartObjectNumber + 1));
  KnownOffsets_ = table.Offsets;
  // Every offset below the table's own (the largest) had its header checked.
  if (!KnownOffsets_.empty()) CheckedOffsetsBelow_ = KnownOffsets_.back();
  Trailers_.push_back(trailer);
  NewestTrailer = trailer;
  Encrypted = ReadEncryption();
  Status = StatusReady;
  FinishTable();
}

TSmartPDFReader::~TSmartPDFReader() = default;

bool TSmartPDFReader::NamesEncryption(const TPDFDictionary* trailer) {
  const TPDFObject* value = trailer ? trailer->GetValue("Encrypt", false) : nullptr;
  return dynamic_cast<const TPDFDictionary*>(value) || dynamic_cast<const TPDFIndRef*>(value);
}

// An Encrypt entry that refers to an object the file does not hold (no
// in-use entry whose header stands at its offset, no compressed entry, no
// header anywhere) encrypts nothing: it is dropped from the trailers, and
// the file is read as a plain one, as other readers read it.
bool TSmartPDFReader::ReadEncryption() {
  auto holds = [this](int32_t number) {
    const TSmartXRefEntry entry = FileEntry(number);
    if (entry.Kind == 'c') return true;
    TPDFObjectPlace place;
    return Headers().Locate(number, entry.Kind == 'n' ? entry.Value1 : 0, place);
  };
  for (TPDFDictionary* trailer : Trailers_)
    if (auto* ref = dynamic_cast<TPDFIndRef*>(trailer->GetValue("Encrypt", false)); ref && !holds(ref->ObjectNumber))
      trailer->DetachKey("Encrypt");
  return NamesEncryption(NewestTrailer);
}

std::string TSmartPDFReader::ReadAt(int64_t position, int64_t count) const {
  if (position < 0 || count <= 0 || position >= FileSize_) return {};
  count = std::min(count, FileSize_ - position);
  return Source_->Read(position, count);
}

void TSmartPDFReader::ReadHeader() {
  const std::string head = ReadAt(0, kHeaderWindow);
  std::string version;
  bool accepted = false;
  const size_t pdf = head.find("%PDF-");
  if (pdf != std::string::npos) {
    accepted = VersionRun(std::string_view(head).substr(pdf + 5, 10), version);
  } else {
    const size_t ps = head.find("%!PS-Adobe-");
    if (ps != std::string::npos) {
      const std::string_view after = std::string_view(head).substr(ps + 11, 20);
      const size_t at = after.find("PDF-");
      if (at != std::string_view::npos) {
        const size_t start = ps + 11 + at + 4;
        accepted = VersionRun(std::string_view(head).substr(start, 10), version);
      }
    }
  }
  if (!accepted) {
    Headerless_ = pdf == std::string::npos && head.find("%!PS-Adobe-") == std::string::npos;
    Status = StatusNoHeader;
    return;
  }
  Version = version;
  Status = StatusReady;
}

void TSmartPDFReader::StoreEntry(int32_t number, int32_t value1, char kind, int32_t value2, int32_t update) {
  // Entries live in a hash table, so a high number costs what a low one
  // does; those past kMaxSmartObjectNumber get stand-ins (AssignStandIns).
  // One below the integer's end leaves room for the table's length.
  if (number < 0 || number > kMaxSmartFileNumber) return;
  // A damaged line is placed once every section is read
  // (PlacePendingDamaged), where its object stands.
  if (kind == TPDFXRefReader::kKindUnknown && number > 0) {
    if (!Table_.count(number)) PendingDamaged_.push_back(TSmartXRefEntry{number, value1, value2, kind});
    return;
  }
  if (kind != 'n' && kind != 'f' && kind != 'c') return;
  TableLength_ = std::max(TableLength_, number + 1);
  if (number == 0) return;
  // Sections arrive newest first, so the first entry for a number wins: a
  // free entry hides the older entries of its number (the object was
  // deleted), but not the in-use ones of its own update: a hybrid file
  // lists its compressed objects as free in the classic table.
  auto [it, added] = Table_.try_emplace(number);
  if (!added) {
    if (it->second.Kind != 'f' || kind == 'f') return;
    const auto freedBy = FreeUpdate_.find(number);
    if (update >= 0 && freedBy != FreeUpdate_.end() && freedBy->second >= 0 && freedBy->second != update) return;
  }
  it->second = TSmartXRefEntry{number, value1, value2, kind};
  if (kind == 'f') FreeUpdate_[number] = update;
  // Only the offsets the table takes end an object's text, as they do for
  // the document loader: an older section's offset for a number, damaged
  // or not, may point into the middle of another object.
  if (kind == 'n') KnownOffsets_.push_back(value1);
}

// A table line whose kind byte is neither "n" nor "f", or a stream entry of
// an unknown type, says nothing sure about its object: it is placed by the
// rule of the objects' headers, as the document loader places it.
bool TSmartPDFReader::PlaceDamagedEntry(int32_t number, int32_t& value1, char& kind, int32_t& value2) {
  TPDFXRefTable::TItem placed;
  if (!Headers().PlaceDamaged(number, value1, placed)) return false;
  if (placed.Compressed) {
    kind = 'c';
    value1 = placed.StreamNumber;
    value2 = placed.StreamIndex;
    return true;
  }
  if (placed.Offset > std::numeric_limits<int32_t>::max()) return false;
  kind = 'n';
  value1 = static_cast<int32_t>(placed.Offset);
  value2 = placed.Generation;
  return true;
}

void TSmartPDFReader::ReachHighestHeader(const std::vector<int64_t>& sections) {
  // In a chain of n sections n - 1 trailers name a section read as their
  // Prev; one more names a section twice: the chain loops.
  const std::unordered_set<int64_t> read(sections.begin(), sections.end());
  size_t named = 0;
  for (const TPDFDictionary* trailer : Trailers_) {
    const auto* prev = dynamic_cast<const TPDFNumeric*>(trailer->GetValue("Prev", false));
    if (prev && read.count(static_cast<int64_t>(prev->Value()))) ++named;
  }
  if (named < read.size()) return;
  const auto& items = Headers().Rebuilt().Table.Items();
  if (!items.empty())
    TableLength_ = std::max(TableLength_, std::min(items.rbegin()->first + 1, kMaxSmartObjectNumber + 1));
}

void TSmartPDFReader::ReadCrossReference() {
  TPDFXRefReader xref(*Source_);
  int64_t start = 0;
  try {
    start = xref.FindStartXRef();
  } catch (const std::exception&) {
    start = 0;
  }
  if (start < 1) {
    Recover();
    return;
  }
  std::vector<int64_t> sections;
  // The numbers the section being read lists so far; whether one is listed
  // twice is told when the section ends (a sound section lists them in
  // order, so the check is one pass).
  std::vector<int32_t> inSection;
  const auto endSection = [this, &inSection] {
    if (!std::is_sorted(inSection.begin(), inSection.end())) std::sort(inSection.begin(), inSection.end());
    if (std::adjacent_find(inSection.begin(), inSection.end()) != inSection.end()) ListedTwice_ = true;
    inSection.clear();
  };
  xref.OnSection = [this, &sections, &endSection](int64_t offset) {
    if (offset < 0) return;
    endSection();
    KnownOffsets_.push_back(offset);
    sections.push_back(offset);
  };
  xref.OnEntry = [this, &xref, &inSection](int32_t number, int32_t value1, char kind, int32_t value2) {
    if (number > 0) inSection.push_back(number);
    // A free entry whose offset field holds its object's header lists an
    // object in use.
    if (kind == TPDFXRefReader::kKindFree && number > 0 && !Table_.count(number) &&
        Headers().FreeEntryHolds(number, value1, value2))
      kind = TPDFXRefReader::kKindInUse;
    StoreEntry(number, value1, kind, value2, xref.Update());
  };
  xref.OnTrailer = [this](const std::string& text) {
    auto* dict = dynamic_cast<TPDFDictionary*>(Structure_->ParseText(text));
    if (!dict) return;
    if (dict->TypeName() == "XRef") HasXRefStream = true;
    Trailers_.push_back(dict);
  };
  bool ok = false;
  try {
    ok = xref.ReadSection(start);
  } catch (const std::exception&) {
    ok = false;
  }
  endSection();
  if (!ok || Trailers_.empty()) {
    Recover();
    return;
  }
  NewestTrailer = Trailers_.front();
  Encrypted = ReadEncryption();
  RepairShiftedTable();
  ReachHighestHeader(sections);
  // Damaged lines are placed before the table is judged, as the document
  // loader places them while it reads: a catalog or tree node such a line
  // names in an object stream is then read from there.
  PlacePendingDamaged();
  FindUnreachableObjectStreams();
  PlaceUnlistedObjects();
  PendingDamaged_.clear();
  std::sort(KnownOffsets_.begin(), KnownOffsets_.end());
  KnownOffsets_.erase(std::unique(KnownOffsets_.begin(), KnownOffsets_.end()), KnownOffsets_.end());
  if (CatalogReadable()) return;
  // The table leads to no catalog (its Root is free, missing or no
  // dictionary, as when free marks lie): a table rebuilt from the objects'
  // headers is taken when it does better, a catalog with its page tree, or
  // pages where the table's objects hold none; otherwise the table as read
  // stays, and its page objects make the page list.
  const bool tablePages = HasPages();
  auto table = std::move(Table_);
  const int32_t tableLength = TableLength_;
  auto offsets = std::move(KnownOffsets_);
  auto trailers = std::move(Trailers_);
  const bool hasXRefStream = HasXRefStream;
  if (Recover() && (CatalogReadable() || (!tablePages && HasPages()))) return;
  Cache_.clear();
  CacheIndex_.clear();
  ClearDecodedStreams();
  Table_ = std::move(table);
  TableLength_ = tableLength;
  KnownOffsets_ = std::move(offsets);
  Trailers_ = std::move(trailers);
  NewestTrailer = Trailers_.front();
  HasXRefStream = hasXRefStream;
  Encrypted = ReadEncryption();
  Recovered = false;
  Status = StatusReady;
}

// Damaged lines are read where their object stands. A number's damaged
// line is kept only when no newer section listed the number, so where it
// can be placed it wins over the older sections' entries, as the newest
// entry does for the document loader; where it cannot, they stand.
void TSmartPDFReader::PlacePendingDamaged() {
  if (PendingDamaged_.empty()) return;
  std::unordered_set<int32_t> seen;
  for (TSmartXRefEntry pending : PendingDamaged_) {
    if (!seen.insert(pending.Number).second) continue;
    if (!PlaceDamagedEntry(pending.Number, pending.Value1, pending.Kind, pending.Value2)) continue;
    TableLength_ = std::max(TableLength_, pending.Number + 1);
    Table_[pending.Number] = pending;
    if (pending.Kind == 'n') KnownOffsets_.push_back(pending.Value1);
  }
  std::sort(KnownOffsets_.begin(), KnownOffsets_.end());
  KnownOffsets_.erase(std::unique(KnownOffsets_.begin(), KnownOffsets_.end()), KnownOffsets_.end());
}

// An object stream whose own entry is free, missing, or says it lies in an
// object stream (itself, or a chain of them) is read where the scan of the
// object headers finds it, as a rebuilt table would, so that the objects
// inside it can be read.
void TSmartPDFReader::FindUnreachableObjectStreams() {
  std::set<int32_t> wanted;
  for (const auto& [number, entry] : Table_)
    if (entry.Kind == 'c' && FileEntry(entry.Value1).Kind != 'n') wanted.insert(entry.Value1);
  if (wanted.empty()) return;
  for (int32_t number : wanted) {
    TPDFObjectPlace place;
    if (number < 1 || number > kMaxSmartObjectNumber || !Headers().Locate(number, 0, place) ||
        place.Offset > std::numeric_limits<int32_t>::max())
      continue;
    TableLength_ = std::max(TableLength_, number + 1);
    Table_[number] = TSmartXRefEntry{number, static_cast<int32_t>(place.Offset), place.Generation, 'n'};
    KnownOffsets_.push_back(place.Offset);
  }
}

// Numbers the table does not list (a gap between subsections, or the
// numbers up to a trailer's Size past the table's end: lines lost, or an
// update whose Prev cannot be followed, such as an array) whose objects
// have a header in the file get entries for it, as the document loader
// reads them: every road then reads and writes them like listed objects,
// and new objects are numbered after them. A table that lists every number
// up to the Size costs no scan.
void TSmartPDFReader::PlaceUnlistedObjects() {
  if (Encrypted) return;
  int64_t size = 0;
  const bool shortOfSize = NewestTrailer &&
                           WholeValue(dynamic_cast<TPDFNumeric*>(NewestTrailer->GetValue("Size", false)), size) &&
                           size > TableLength_;
  if (!PDFTableLeavesOut(static_cast<int64_t>(Table_.size()), TableLength_, shortOfSize ? size : 0, ListedTwice_))
    return;
  // A section that lists a number twice has a subsection numbered wrong:
  // the objects it leaves out may lie beyond the table's end.
  const int64_t limit = ListedTwice_ ? int64_t{kMaxSmartObjectNumber} + 1
                        : shortOfSize ? std::min<int64_t>(size, kMaxSmartObjectNumber + 1)
                                      : TableLength_;
  // Damaged lines were placed where they could be (PlacePendingDamaged);
  // the numbers of the others are listed too, as for the document loader.
  std::unordered_set<int32_t> damaged;
  for (const TSmartXRefEntry& pending : PendingDamaged_) damaged.insert(pending.Number);
  const auto listed = [&](int32_t number) { return Table_.count(number) || damaged.count(number); };
  for (const TPDFXRefTable::TItem& item : Headers().Unlisted(listed, limit)) {
    if (item.Offset > std::numeric_limits<int32_t>::max()) continue;
    Table_[item.Number] = TSmartXRefEntry{item.Number, static_cast<int32_t>(item.Offset), item.Generation, 'n'};
    TableLength_ = std::max(TableLength_, item.Number + 1);
    KnownOffsets_.push_back(item.Offset);
  }
}

// True when the trailer's Root reads as a dictionary whose Pages reads as a
// dictionary. Objects are parsed into a scratch structure, so nothing read
// before a password is known stays cached; compressed objects of an
// encrypted file cannot be checked yet and count as readable.
bool TSmartPDFReader::CatalogReadable() {
  TPDFStructure scratch;
  auto read = [&](TPDFObject* value) -> TPDFDictionary* {
    auto* ref = dynamic_cast<TPDFIndRef*>(value);
    if (!ref) return dynamic_cast<TPDFDictionary*>(value);
    if (Encrypted && FileEntry(ref->ObjectNumber).Kind == 'c') return scratch.NewDictionary();
    return dynamic_cast<TPDFDictionary*>(ReadObject(ref->ObjectNumber, &scratch));
  };
  TPDFObject* rootValue = nullptr;
  for (TPDFDictionary* trailer : Trailers_) {
    if ((rootValue = trailer->GetValue("Root", false))) break;
  }
  BeyondTable_ = 0;
  TPDFDictionary* root = read(rootValue);
  if (!root) return false;
  if (root->Count() == 0 && Encrypted) return true;
  TPDFDictionary* pages = read(root->GetValue("Pages", false));
  if (!pages) return false;
  // A number beyond the table that the catalog, the tree's root or its
  // Kids name: FinishTable looks for what no entry lists then.
  if (!Encrypted) {
    const auto look = [this](TPDFObject* value) {
      auto* ref = dynamic_cast<TPDFIndRef*>(value);
      if (ref && ref->ObjectNumber >= TableLength_ && BeyondTable_ == 0) BeyondTable_ = ref->ObjectNumber;
    };
    for (TPDFDictionary* dict : {root, pages})
      for (int32_t i = 0; i < dict->Count(); ++i) look(dict->EntryAt(i).Value);
    TPDFObject* kids = pages->GetValue("Kids", false);
    if (auto* ref = dynamic_cast<TPDFIndRef*>(kids); ref && ref->ObjectNumber < TableLength_)
      kids = ReadObject(ref->ObjectNumber, &scratch);
    if (auto* array = dynamic_cast<TPDFArray*>(kids))
      for (int32_t i = 0; i < array->Count() && BeyondTable_ == 0; ++i) look(array->ItemAt(i));
  }
  return true;
}

// What the document loader asks of a table before it rebuilds one: a
// catalog with a page tree, or else page objects to make a page list of
// (of Type Page, or, as the loader takes them when there are none, pages
// whose Type was damaged).
bool TSmartPDFReader::HasPages() {
  if (CatalogReadable()) return true;
  TPDFStructure scratch;
  for (const auto& [number, entry] : Table_) {
    if (entry.Kind != 'n' && !(entry.Kind == 'c' && !Encrypted)) continue;
    auto* dict = dynamic_cast<TPDFDictionary*>(ReadObject(number, &scratch));
    if (dict && (dict->TypeName() == "Page" || PDFIsUntypedPage(dict))) return true;
    if (scratch.ObjectCount() > 100) scratch.Clear();
  }
  return false;
}

// Rebuilds the table from the file's bytes when its own cross-reference data
// is unreadable or leads to no catalog. Everything read so far is dropped.
// True when a table and a trailer were found.
bool TSmartPDFReader::Recover() {
  Table_.clear();
  FreeUpdate_.clear();
  TableLength_ = 0;
  KnownOffsets_.clear();
  Trailers_.clear();
  NewestTrailer = nullptr;
  HasXRefStream = false;
  Encrypted = false;
  Cache_.clear();
  CacheIndex_.clear();
  ClearDecodedStreams();
  Status = StatusNoXRef;

  TPDFRecoveredXRef recovered;
  try {
    if (!RecoverXRef(*Source_, recovered)) return false;
  } catch (const std::exception&) {
    return false;
  }
  auto* trailer = dynamic_cast<TPDFDictionary*>(Structure_->ParseText(recovered.TrailerText));
  if (!trailer) return false;
  for (const auto& [number, item] : recovered.Table.Items()) {
    // Entries keep offsets as 32-bit values.
    if (item.Compressed)
      StoreEntry(number, item.StreamNumber, 'c', item.StreamIndex);
    else if (item.Offset <= std::numeric_limits<int32_t>::max())
      StoreEntry(number, static_cast<int32_t>(item.Offset), 'n', item.Generation);
  }
  for (int64_t offset : recovered.HeaderOffsets) KnownOffsets_.push_back(offset);
  std::sort(KnownOffsets_.begin(), KnownOffsets_.end());
  KnownOffsets_.erase(std::unique(KnownOffsets_.begin(), KnownOffsets_.end()), KnownOffsets_.end());
  Trailers_.push_back(trailer);
  NewestTrailer = trailer;
  Encrypted = ReadEncryption();
  Recovered = true;
  Status = StatusReady;
  return true;
}

// A table whose first subsection starts at 1 but lists the free head entry
// first numbers every object one too high; "1 0 obj" at entry 2's offset
// shows it.
void TSmartPDFReader::RepairShiftedTable() {
  const auto one = Table_.find(1);
  const auto two = Table_.find(2);
  if (one == Table_.end() || two == Table_.end()) return;
  if (one->second.Kind != 'f' || one->second.Value1 != 0 || one->second.Value2 != 65535) return;
  if (two->second.Kind != 'n' || ReadAt(two->second.Value1, 7) != "1 0 obj") return;
  std::unordered_map<int32_t, TSmartXRefEntry> shifted;
  shifted.reserve(Table_.size());
  for (const auto& [number, entry] : Table_) {
    if (number < 2) continue;
    TSmartXRefEntry moved = entry;
    moved.Number = number - 1;
    shifted.emplace(number - 1, moved);
  }
  Table_ = std::move(shifted);
  TableLength_ = std::max(0, TableLength_ - 1);
}

TSmartXRefEntry TSmartPDFReader::FileEntry(int32_t number) const {
  const auto it = Table_.find(number);
  if (it == Table_.end()) return TSmartXRefEntry{number, 0, 0, 0};
  return it->second;
}

TSmartXRefEntry TSmartPDFReader::Entry(int32_t number) const {
  TSmartXRefEntry entry = FileEntry(FileNumber(number));
  entry.Number = number;
  if (entry.Kind == 'c') entry.Value1 = ReaderNumber(entry.Value1);
  return entry;
}

int32_t TSmartPDFReader::FileGeneration(int32_t number) const {
  if (number < 1 || number >= TableLength_) return 0;
  const TSmartXRefEntry entry = FileEntry(number);
  return entry.Kind == 'c' ? 0 : entry.Value2;
}

int32_t TSmartPDFReader::Generation(int32_t number) const { return FileGeneration(FileNumber(number)); }

// The next offset after this one where an object or a section starts. An
// entry that points into the middle of an object (damaged) does not end
// that object's text; its own object is found by the header scan. A long
// run of such entries is not walked past (the text is then cut short).
int64_t TSmartPDFReader::NextKnownOffset(int64_t offset) const {
  auto it = std::upper_bound(KnownOffsets_.begin(), KnownOffsets_.end(), offset);
  for (int32_t skipped = 0; it != KnownOffsets_.end() && skipped < kMaxSkippedObjectOffsets && !StartsObject(*it);
       ++skipped)
    ++it;
  return it == KnownOffsets_.end() ? FileSize_ : *it;
}

bool TSmartPDFReader::StartsObject(int64_t offset) const {
  if (offset <= 0 || offset >= FileSize_ || offset < CheckedOffsetsBelow_) return true;
  auto [it, added] = StartsObject_.try_emplace(offset, true);
  if (added) {
    if (!Starts_) Starts_ = std::make_unique<TPDFObjectStarts>(*Source_);
    it->second = Starts_->At(offset);
  }
  return it->second;
}

bool TSmartPDFReader::Lists(int32_t number) const {
  number = FileNumber(number);
  if (number < 1 || number >= TableLength_) return false;
  const TSmartXRefEntry entry = FileEntry(number);
  return entry.Kind == 'c' || entry.Kind == 'n';
}

bool TSmartPDFReader::FoundUnlisted(int32_t number) {
  number = FileNumber(number);
  if (number < 1 || Encrypted || FileEntry(number).Kind != 0) return false;
  TPDFObjectPlace place;
  return Headers().Locate(number, 0, place);
}

std::vector<int32_t> TSmartPDFReader::HeldNumbers(bool unlisted) {
  const int32_t highest = HighestObjectNumber();
  std::vector<int32_t> held;
  held.reserve(Table_.size());
  // Numbers of the reader's numbering up to the highest that an entry names.
  int64_t named = 0;
  for (const auto& [number, entry] : Table_) {
    const int32_t d = number < 1 ? 0 : ReaderNumber(number);
    if (d < 1 || d > highest) continue;
    ++named;
    if (entry.Kind == 'n' || entry.Kind == 'c') held.push_back(d);
  }
  // The numbers no entry names are those FoundUnlisted looks for by their
  // headers; a table that names every number has none.
  if (unlisted && named < highest && !Encrypted) {
    for (const auto& [number, offset] : Headers().Scan().Newest()) {
      if (number > highest) break;
      if (number < 1 || offset <= 0 || Table_.count(number) || FileOf_.count(number)) continue;
      held.push_back(number);
    }
  }
  std::sort(held.begin(), held.end());
  held.erase(std::unique(held.begin(), held.end()), held.end());
  return held;
}

std::vector<int32_t> TSmartPDFReader::FreeNumbers() const {
  std::vector<int32_t> numbers;
  for (const auto& [number, entry] : Table_)
    if (entry.Kind == 'f' && number > 0 && number < TableLength_)
      if (const int32_t d = ReaderNumber(number); d > 0) numbers.push_back(d);
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

std::string TSmartPDFReader::ObjectText(int32_t number) {
  const TSmartXRefEntry entry = FileEntry(number);
  if (entry.Kind != 'n') return {};
  // An offset of 0 (or below) points at no object: only the scan can find it.
  const int64_t start = entry.Value1;
  // The header is checked before the text is read: the text of an entry a
  // few bytes off runs on up to the next offset where an object starts.
  const int64_t next = start > 0 ? NextKnownOffset(start) : 0;
  std::string text;
  size_t body = std::string::npos;
  // The header's generation is the one the file's references use: a table
  // entry that says otherwise (damaged) yields to it, so that what is
  // written from this reader names the object as its references do.
  int32_t generation = start > 0 ? PDFObjectHeaderAt(ReadAt(start, std::min<int64_t>(64, next - start)), number, &body)
                                 : -1;
  if (generation >= 0) {
    text = ReadAt(start, next - start);
  } else {
    // "N G obj" is not at the table's offset (an entry a few bytes off, or
    // none at all): the object is read where its header stands, as the
    // document loader reads it.
    TPDFObjectPlace place;
    if (Headers().Locate(number, 0, place) && place.Offset != start) {
      text = ReadAt(place.Offset, place.End - place.Offset);
    } else if (start > 0) {
      // Junk before the number (an entry into a damaged run) is passed
      // over as the document loader passes it: read once for every object
      // whose text starts in the run.
      if (!LooseJunk_) LooseJunk_ = std::make_unique<TPDFRunEnds>(*Source_, PDFNotNumberByte);
      int64_t from = start;
      if (const int64_t at = LooseJunk_->End(start, next); at - start > kPDFSoundHeaderLead) from = at;
      text = ReadAt(from, next - from);
    }
  }
  if (generation < 0) {
    // The header checked in its first bytes may stand further on in the
    // whole text (a long run of zeros before its number on its line).
    generation = entry.Value2;
    body = PDFObjectBodyStart(text, number, &generation);
    if (body == std::string::npos) return {};
  }
  if (generation != entry.Value2)
    if (auto it = Table_.find(number); it != Table_.end() && it->second.Kind == 'n') it->second.Value2 = generation;
  text.erase(0, body);
  return text;
}

bool TSmartPDFReader::RawObjectText(int32_t number, std::string& text) {
  // A file with stand-in numbers refers to its objects otherwise than its
  // bytes do: its objects are parsed, which renumbers their references.
  if (!FileOf_.empty()) return false;
  if (number < 1 || number >= TableLength_ || Encrypted) return false;
  const TSmartXRefEntry entry = FileEntry(number);
  if (entry.Kind != 'n' || entry.Value1 < 1) return false;
  text = ObjectText(number);
  // One "endobj" ends the text; a second one means the text runs on into
  // another object (a damaged table without the next offset) or holds the
  // word in a string or stream: the object is parsed then.
  const size_t end = text.find("endobj");
  if (end == std::string::npos || text.find("endobj", end + 6) != std::string::npos) return false;
  text.resize(end);
  const size_t streamAt = text.find("stream");
  if (streamAt == std::string::npos) {
    // No stream: the object's text stands as it is (a dictionary, array,
    // number...); an empty body would be no object at all.
    return text.find_first_not_of(" \t\r\n\f") != std::string::npos;
  }
  // A stream, or a string that happens to hold the word: the dictionary is
  // parsed to find where the data starts and what Length says.
  TPDFStructure scratch;
  size_t consumed = 0;
  auto* dict = dynamic_cast<TPDFDictionary*>(scratch.ParseTextEx(text, consumed));
  // Stray tokens in the dictionary or on the keyword's line are left out
  // of what is written: the object is parsed then.
  if (!dict || consumed > text.size() || scratch.LastParseSkippedTokens()) return false;
  const size_t keyword = PDFStreamKeywordAfter(text, consumed);
  if (keyword == std::string::npos) return false;
  const size_t lineEnd = text.find_first_not_of(std::string_view("\0\t\f ", 4), keyword + 6);
  if (lineEnd == std::string::npos || (text[lineEnd] != '\r' && text[lineEnd] != '\n')) return false;
  const size_t dataStart = PDFStreamDataStart(text, keyword);
  int64_t declared = -1;
  // A Length that is no whole count the file can hold is damage: the object
  // is parsed instead, which finds its data by "endstream".
  if (dataStart == std::string::npos ||
      !WholeValue(dynamic_cast<TPDFNumeric*>(dict->GetValue("Length", false)), declared) || declared < 0 ||
      declared > static_cast<int64_t>(text.size()))
    return false;
  if (PDFStreamDataLength(text, dataStart, declared) != static_cast<size_t>(declared)) return false;
  const size_t endStream = PDFFindEndstream(text, dataStart + static_cast<size_t>(declared));
  if (endStream == std::string::npos) return false;
  text.resize(endStream + 9);
  return true;
}

bool TSmartPDFReader::LargeStream(int32_t number, TPDFStructure& structure, TStreamPlace& place) {
  const int32_t file = FileNumber(number);
  if (file < 1 || file >= TableLength_ || Encrypted) return false;
  const TSmartXRefEntry entry = FileEntry(file);
  if (entry.Kind != 'n' || entry.Value1 < 1) return false;
  const int64_t start = entry.Value1;
  const int64_t next = NextKnownOffset(start);
  if (next - start < kMinPassedStreamBytes) return false;
  // The header, the dictionary and the keyword's line, as ObjectText and
  // ParseObject read them from the whole text; a dictionary the window
  // cuts is read the ordinary way.
  constexpr int64_t kHead = 64 * 1024;
  const std::string head = ReadAt(start, std::min(kHead, next - start));
  size_t body = 0;
  const int32_t generation = PDFObjectHeaderAt(std::string_view(head).substr(0, 64), file, &body);
  if (generation < 0) return false;
  const std::string_view text = std::string_view(head).substr(body);
  size_t consumed = 0;
  auto* dict = dynamic_cast<TPDFDictionary*>(structure.ParseTextEx(text, consumed));
  if (!dict || consumed > text.size()) return false;
  const size_t keyword = PDFStreamKeywordAfter(text, consumed);
  if (keyword == std::string_view::npos || keyword + 64 > text.size()) return false;
  const size_t dataStart = PDFStreamDataStart(text, keyword);
  if (dataStart == std::string_view::npos || dataStart >= text.size()) return false;
  TPDFObject* lengthValue = dict->GetValue("Length", false);
  if (auto* ref = dynamic_cast<TPDFIndRef*>(lengthValue)) lengthValue = CachedObject(ref->ObjectNumber);
  auto* lengthNumber = dynamic_cast<TPDFNumeric*>(lengthValue);
  const int64_t dataAt = start + static_cast<int64_t>(body + dataStart);
  const int64_t dataLength = PDFStreamDataLengthAround(*Source_, dataAt, next, lengthNumber);
  if (dataLength < 0) return false;
  place.DataLength = dataLength;
  place.DataOffset = dataAt;
  if (generation != entry.Value2)
    if (auto it = Table_.find(file); it != Table_.end() && it->second.Kind == 'n') it->second.Value2 = generation;
  if (TableReady_) PDFVisitReferences(dict, [this](TPDFIndRef& ref) { return KeepReference(ref); });
  dict->SetIndirect(TableReady_ ? ReaderNumber(file) : file, FileGeneration(file));
  place.Dictionary = dict;
  return true;
}

void TSmartPDFReader::CopyData(int64_t offset, int64_t count, plat::TStream& out) const {
  while (count > 0) {
    const int64_t piece = std::min(count, kPassedStreamBlock);
    const std::string block = ReadAt(offset, piece);
    if (static_cast<int64_t>(block.size()) != piece) throw std::runtime_error("the file ends inside a stream's data");
    out.WriteBuffer(block);
    offset += piece;
    count -= piece;
  }
}

TSmartPDFReader::TDecodedObjectStream* TSmartPDFReader::LoadObjectStream(int32_t streamNumber) {
  if (auto known = DecodedIndex_.find(streamNumber); known != DecodedIndex_.end()) {
    if (known->second != DecodedStreams_.begin())
      DecodedStreams_.splice(DecodedStreams_.begin(), DecodedStreams_, known->second);
    return DecodedStreams_.front().get();
  }
  // An object stream held inside another one (ISO 32000-1, 7.5.7 forbids
  // it, files hold it anyway) is read from there, as the document loader
  // reads it; ReadObject's guard stops a stream held in itself, or a cycle
  // of them, at its first repeat. Only a stream of the file itself is
  // encrypted: one inside another was decrypted with its holder.
  auto decoded = std::make_unique<TDecodedObjectStream>();
  decoded->Number = streamNumber;
  TPDFStructure structure;
  structure.OnResolveReference = Structure_->OnResolveReference;
  auto* stream = dynamic_cast<TPDFStream*>(ReadObject(streamNumber, &structure));
  if (!stream) return nullptr;
  if (Encrypted && OnObjectStreamLoaded && FileEntry(streamNumber).Kind != 'c')
    OnObjectStreamLoaded(this, streamNumber, stream);
  TPDFDictionary* dict = stream->Dictionary();
  auto* n = dynamic_cast<TPDFNumeric*>(dict->GetValue("N", true));
  auto* first = dynamic_cast<TPDFNumeric*>(dict->GetValue("First", true));
  // N and First are read whatever Type says, as the document loader does.
  if (!n || !first) return nullptr;
  decoded->Data = DecodeStreamData(*stream, MaxDecodedStreamSize()).Data;
  stream->Data.clear();

  int64_t firstValue = 0;
  WholeValue(first, firstValue);
  const int64_t firstOffset = std::clamp<int64_t>(firstValue, 0, static_cast<int64_t>(decoded->Data.size()));
  decoded->First = firstOffset;
  const int64_t count = std::max<int64_t>(0, n->AsInteger());
  TPDFStructure scratch;
  auto* header = dynamic_cast<TPDFArray*>(scratch.ParseText(
      "[ " + decoded->Data.substr(0, static_cast<size_t>(firstOffset)) + " ]"));
  if (header) {
    const int64_t pairs = std::min<int64_t>(count, header->Count() / 2);
    decoded->Offsets.reserve(static_cast<size_t>(pairs));
    auto number = [header](int32_t k) -> int64_t {
      int64_t v = 0;
      WholeValue(dynamic_cast<TPDFNumeric*>(header->ItemAt(k)), v);
      return v;
    };
    for (int64_t k = 0; k < pairs; ++k) {
      decoded->Offsets.emplace_back(static_cast<int32_t>(number(static_cast<int32_t>(2 * k))),
                                    number(static_cast<int32_t>(2 * k + 1)));
    }
  }
  decoded->Data.shrink_to_fit();
  DecodedBytes_ += decoded->Bytes();
  DecodedStreams_.push_front(std::move(decoded));
  DecodedIndex_[streamNumber] = DecodedStreams_.begin();
  // Drop the least recently used streams beyond the byte budget; the one
  // just loaded always stays.
  while (DecodedStreams_.size() > 1 && DecodedBytes_ > kMaxDecodedObjectStreamBytes) {
    DecodedBytes_ -= DecodedStreams_.back()->Bytes();
    DecodedIndex_.erase(DecodedStreams_.back()->Number);
    DecodedStreams_.pop_back();
  }
  return DecodedStreams_.front().get();
}

TPDFObject* TSmartPDFReader::ParseObject(int32_t number, const std::string& text, int64_t,
                                         bool inFile, TPDFStructure* target) {
  size_t consumed = 0;
  TPDFObject* obj = target->ParseTextEx(text, consumed);
  // Null only when memory ran out: the object cannot be read.
  if (!obj) return nullptr;
  auto* dict = dynamic_cast<TPDFDictionary*>(obj);
  const size_t keyword = inFile && dict && consumed <= text.size() && text.size() - consumed > 12
                             ? PDFStreamKeywordAfter(text, consumed)
                             : std::string::npos;
  if (keyword != std::string::npos) {
    const size_t dataStart = PDFStreamDataStart(text, keyword);
    TPDFObject* lengthValue = dict->GetValue("Length", false);
    if (auto* ref = dynamic_cast<TPDFIndRef*>(lengthValue)) lengthValue = CachedObject(ref->ObjectNumber);
    if (dataStart != std::string::npos) {
      // The data the document loader takes: a damaged Length (none, short,
      // negative, past the object or beyond any range) reads up to
      // "endstream" as it reads there.
      const size_t dataLength = PDFDocumentStreamDataLength(text, dataStart, dynamic_cast<TPDFNumeric*>(lengthValue));
      if (dataLength != std::string::npos) {
        obj = target->NewStreamFromData(text.substr(dataStart, dataLength), dict);
      }
    }
  }
  if (TableReady_) PDFVisitReferences(obj, [this](TPDFIndRef& ref) { return KeepReference(ref); });
  obj->SetIndirect(TableReady_ ? ReaderNumber(number) : number, FileGeneration(number));
  return obj;
}

TPDFObject* TSmartPDFReader::ReadObject(int32_t number, TPDFStructure* target) {
  if (number < 1 || (number >= TableLength_ && !TakeUnlistedObjects(number))) return nullptr;
  const TSmartXRefEntry entry = FileEntry(number);
  if (entry.Kind == 'f') return nullptr;
  if (Reading_.size() >= kMaxObjectReadDepth || !Reading_.insert(number).second) return nullptr;
  struct TGuard {
    std::set<int32_t>& set;
    int32_t number;
    ~TGuard() { set.erase(number); }
  } guard{Reading_, number};
  // A number within the table that no line lists (a gap between
  // subsections): its object is read where its header stands, if anywhere.
  if (entry.Kind == 0) return Encrypted ? nullptr : ReadObjectByHeader(number, target);

  if (entry.Kind != 'c') {
    const std::string text = ObjectText(number);
    if (text.empty()) return nullptr;
    return ParseObject(number, text, entry.Value1, true, target);
  }

  TDecodedObjectStream* holder = LoadObjectStream(entry.Value1);
  // The entry's index, or where the head lists the object when the index
  // does not hold it (an index past N, or one naming another object).
  const int64_t index = holder ? PDFObjectStreamIndex(holder->Offsets, number, entry.Value2, holder->ByNumber) : -1;
  if (index < 0) {
    // The entry names no object stream that holds the object: it is read
    // where its own header stands, when the file has one.
    return ReadObjectByHeader(number, target);
  }
  const auto k = static_cast<size_t>(index);
  const int64_t size = static_cast<int64_t>(holder->Data.size());
  const int64_t begin = std::clamp<int64_t>(holder->First + holder->Offsets[k].second, 0, size);
  int64_t end = size;
  if (k + 1 < holder->Offsets.size()) end = std::clamp<int64_t>(holder->First + holder->Offsets[k + 1].second, begin, size);
  const std::string text = holder->Data.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin));
  // A stream stored there (an object stream among them) keeps its data, as
  // the document loader reads it.
  return ParseObject(number, text, 0, true, target);
}

TPDFObject* TSmartPDFReader::ReadObjectByHeader(int32_t number, TPDFStructure* target) {
  TPDFObjectPlace place;
  if (!Headers().Locate(number, 0, place)) return nullptr;
  std::string text = ReadAt(place.Offset, place.End - place.Offset);
  const size_t body = PDFObjectBodyStart(text, number);
  if (body == std::string::npos) return nullptr;
  text.erase(0, body);
  return ParseObject(number, text, place.Offset, true, target);
}

TPDFObject* TSmartPDFReader::CachedObject(int32_t number) {
  const auto found = CacheIndex_.find(number);
  if (found != CacheIndex_.end()) return found->second;
  const auto held = Held_.find(number);
  if (held != Held_.end()) return held->second;
  TPDFObject* obj = ReadObject(number, Structure_.get());
  if (!obj) return nullptr;
  // A nested read (a Length through the cache) may have cached it meanwhile.
  const auto again = CacheIndex_.find(number);
  if (again != CacheIndex_.end()) return again->second;
  Cache_.emplace_back(number, obj);
  CacheIndex_[number] = obj;
  if (Cache_.size() > kObjectCacheSize) {
    CacheIndex_.erase(Cache_.front().first);
    Cache_.pop_front();
  }
  return obj;
}

void TSmartPDFReader::ForgetCachedObject(int32_t number) {
  number = FileNumber(number);
  Held_.erase(number);
  if (CacheIndex_.erase(number) == 0) return;
  Cache_.remove_if([number](const std::pair<int32_t, TPDFObject*>& e) { return e.first == number; });
}

void TSmartPDFReader::ReleaseBlocks() const { Source_->ReleaseBlocks(); }

size_t TSmartPDFReader::KeptBlockBytes() const { return Source_->KeptBytes(); }

void TSmartPDFReader::HoldCachedObject(int32_t number) {
  number = FileNumber(number);
  if (Held_.count(number)) return;
  if (TPDFObject* obj = CachedObject(number)) Held_.emplace(number, obj);
}

void TSmartPDFReader::DropParsedObjects() {
  auto fresh = std::make_unique<TPDFStructure>();
  fresh->OnResolveReference = Structure_->OnResolveReference;
  fresh->OnNewIndirectObject = Structure_->OnNewIndirectObject;
  fresh->Precision = Structure_->Precision;
  // The trailers pass as their text: they hold direct values and references
  // already in the reader's numbering.
  std::vector<TPDFDictionary*> trailers;
  TPDFDictionary* newest = nullptr;
  for (TPDFDictionary* trailer : Trailers_) {
    auto* copy = dynamic_cast<TPDFDictionary*>(fresh->ParseText(trailer->WriteToString()));
    if (!copy) copy = fresh->NewDictionary();
    if (trailer == NewestTrailer) newest = copy;
    trailers.push_back(copy);
  }
  Cache_.clear();
  CacheIndex_.clear();
  Held_.clear();
  Trailers_ = std::move(trailers);
  NewestTrailer = newest;
  Structure_ = std::move(fresh);
}

TPDFObject* TSmartPDFReader::GetObject(int32_t number, TPDFStructure* structure) {
  number = FileNumber(number);
  if (structure) return ReadObject(number, structure);
  return CachedObject(number);
}

TPDFDictionary* TSmartPDFReader::TrailerDictionary(std::string_view key) {
  for (TPDFDictionary* trailer : Trailers_) {
    TPDFObject* value = trailer->GetValue(key, false);
    if (!value) continue;
    if (auto* ref = dynamic_cast<TPDFIndRef*>(value)) value = CachedObject(FileNumber(ref->ObjectNumber));
    return dynamic_cast<TPDFDictionary*>(value);
  }
  return nullptr;
}

TPDFIndRef* TSmartPDFReader::TrailerReference(std::string_view key) {
  for (TPDFDictionary* trailer : Trailers_) {
    TPDFObject* value = trailer->GetValue(key, false);
    if (value) return dynamic_cast<TPDFIndRef*>(value);
  }
  return nullptr;
}

void TSmartPDFReader::PrepareTrailer() {
  if (!NewestTrailer) return;
  TPDFStructure& s = *Structure_;
  NewestTrailer->SetValue("Size", s.NewNumeric(HighestObjectNumber() + 1));
  for (const char* key : {"Info", "Root"}) {
    if (NewestTrailer->GetValue(key, false)) continue;
    if (TPDFIndRef* older = TrailerReference(key))
      NewestTrailer->SetValue(key, s.NewIndRef(older->ObjectNumber, older->Generation));
  }

  const std::string newID = MD5Digest(UniqueTag());
  TPDFObject* id = NewestTrailer->GetValue("ID", false);
  if (auto* ref = dynamic_cast<TPDFIndRef*>(id)) id = CachedObject(FileNumber(ref->ObjectNumber));
  if (!NewestTrailer->GetValue("ID", false)) {
    NewestTrailer->SetValue("ID", s.NewArrayOf({s.NewString(newID, 1), s.NewString(newID, 1)}));
    if (OnDocumentIDCreated) OnDocumentIDCreated(this);
  } else if (auto* array = dynamic_cast<TPDFArray*>(id); array && array->Count() > 1) {
    if (auto* second = dynamic_cast<TPDFString*>(array->ItemAt(1))) {
      second->SetValue(newID);
      second->Mode = 1;
    }
  }
  for (const char* key : {"Prev", "DecodeParms", "Filter", "Length", "Type", "W", "Index"})
    NewestTrailer->DeleteKey(key);
}

// ---------------------------------------------------------------------------

void TSmartPDFCrypt::Setup(bool hasEncrypt, const TPDFDictionary* encrypt, std::string_view firstID,
                           int32_t encryptObjectNumber) {
  Handler.Setup(hasEncrypt, TPDFSecurityHandler::ReadParams(encrypt), firstID, encryptObjectNumber);
  Encryption = TSmartPDFEncryption();
  if (!hasEncrypt) {
    State = 0;
  } else {
    const TPDFObject* v = encrypt ? encrypt->GetValue("V", false) : nullptr;
    const auto* number = dynamic_cast<const TPDFNumeric*>(v);
    State = number && number->AsInteger() != 0 ? 1 : 2;
  }
  if (Handler.HandlerVersion != 0) {
    Encryption.Length = Handler.AESKind == TPDFSecurityHandler::Aes256 ? 32 : Handler.KeyLength;
    Encryption.R = Handler.Revision;
    Encryption.V = Handler.HandlerVersion;
    Encryption.O = Handler.OValue;
    Encryption.U = Handler.UValue;
    Encryption.P = static_cast<uint32_t>(Handler.Permissions);
    Encryption.Algorithm = Handler.AESKind == TPDFSecurityHandler::AesNone ? 0 : 1;
    Encryption.OE = Handler.OEValue;
    Encryption.UE = Handler.UEValue;
    Encryption.Perms = Handler.PermsValue;
    Encryption.EncryptMetadata = Handler.EncryptMetadata;
  }
  switch (Handler.CryptMethod) {
    case TPDFSecurityHandler::CryptRC4_40: Strength = StrengthRC4_40; break;
    case TPDFSecurityHandler::CryptRC4Length: Strength = StrengthRC4Other; break;
    case TPDFSecurityHandler::CryptAES128: Strength = StrengthAES128; break;
    case TPDFSecurityHandler::CryptAES256: Strength = StrengthAES256; break;
    default: Strength = StrengthRC4_128; break;
  }
}

bool TSmartPDFCrypt::TryPassword(const std::u16string& password) {
  AcceptedPassword.clear();
  AcceptedAsUser = AcceptedAsOwner = false;
  if (Handler.EncryptionStatus() != 1) return false;
  Handler.TryPasswordBytes("");
  EmptyOpensAsUser = Handler.UserOK;
  EmptyOpensAsOwner = Handler.OwnerOK || Handler.OwnerPasswordMatches("");
  if (!Handler.TryPassword(password)) return false;
  AcceptedAsUser = Handler.UserOK;
  AcceptedAsOwner = Handler.OwnerOK;
  AcceptedPassword = "!" + PasswordBytesUtf8(password);
  if (Handler.PermsValid) Encryption.P = static_cast<uint32_t>(Handler.PermsPermissions);
  return true;
}

void TSmartPDFCrypt::SetDocumentID(std::string_view firstID) { Handler.DocumentID = std::string(firstID); }

void TSmartPDFCrypt::DecryptObjectStream(int32_t streamNumber, TPDFStream* stream) const {
  if (!stream || !Handler.CanDecrypt()) return;
  Handler.DecryptObject(Handler.ObjectKey(streamNumber, 0), stream);
}

int32_t TSmartPDFCrypt::SecurityInfo(int32_t item) const {
  if (State == 0) {
    if (item == 0) return 0;
    if (item == 1 || item == 2) return 2;
    if (item == 3) return 4;
    if (item >= 4 && item <= 9) return 6;
    return 11;
  }
  if (State == 2) return 9;
  const uint32_t p = Encryption.P;
  const bool strongRC4orAES = Strength == StrengthRC4_128 || Strength == StrengthAES128;
  const bool oddLength = Encryption.Length >= 41 && Encryption.Length <= 127;
  auto bit = [p](uint32_t mask) { return (p & mask) != 0; };
  switch (item) {
    case 0: return 1;
    case 1: return EmptyOpensAsUser ? 2 : 3;
    case 2: return (EmptyOpensAsOwner || AcceptedAsOwner) ? 2 : 3;
    case 3:
      if (!bit(4)) return 5;
      return (Strength == StrengthRC4_40 || bit(0x800)) ? 4 : 10;
    case 4: return bit(8) ? 6 : 5;
    case 5: return bit(0x10) ? 6 : 5;
    case 6: return bit(0x20) ? 6 : 5;
    case 7: return strongRC4orAES && bit(0x100) ? 6 : 5;
    case 8: return strongRC4orAES && bit(0x200) ? 6 : 5;
    case 9: return strongRC4orAES && bit(0x400) ? 6 : 5;
    case 10:
      if (oddLength) return 14;
      switch (Strength) {
        case StrengthRC4_40: return 7;
        case StrengthRC4_128: return 8;
        case StrengthAES128: return 12;
        case StrengthAES256: return 13;
        default: return 14;
      }
    case 11: return AcceptedAsUser ? 3 : 2;
    case 12: return AcceptedAsOwner ? 3 : 2;
    case 13: return oddLength ? Encryption.Length : 0;
    default: return 11;
  }
}

// ---------------------------------------------------------------------------

namespace {

// First string of the newest trailer's ID (an indirect array is resolved).
std::string FirstFileID(TSmartPDFReader& reader) {
  if (!reader.NewestTrailer) return {};
  TPDFObject* id = reader.NewestTrailer->GetValue("ID", false);
  if (auto* ref = dynamic_cast<TPDFIndRef*>(id)) id = reader.GetObject(ref->ObjectNumber, nullptr);
  auto* array = dynamic_cast<TPDFArray*>(id);
  auto* first = array ? dynamic_cast<TPDFString*>(array->ItemAt(0)) : nullptr;
  return first ? first->Value() : std::string();
}

}  // namespace

TSmartPDFInfo::TSmartPDFInfo(TSmartPDFReader& reader, bool readFacts, const std::u16string& password)
    : Reader(&reader), Version(reader.Version), Crypt(std::make_unique<TSmartPDFCrypt>()) {
  TSmartPDFCrypt* crypt = Crypt.get();
  reader.OnDocumentIDCreated = [crypt](TSmartPDFReader* sender) { crypt->SetDocumentID(FirstFileID(*sender)); };
  reader.OnObjectStreamLoaded = [crypt](TSmartPDFReader*, int32_t number, TPDFStream* stream) {
    crypt->DecryptObjectStream(number, stream);
  };

  bool hasEncrypt = false;
  for (TPDFDictionary* trailer : reader.Trailers()) {
    if (trailer->GetValue("Encrypt", false)) {
      hasEncrypt = true;
      break;
    }
  }
  EncryptDictionary = reader.TrailerDictionary("Encrypt");
  TPDFIndRef* encryptRef = reader.TrailerReference("Encrypt");
  crypt->Setup(hasEncrypt, EncryptDictionary, FirstFileID(reader), encryptRef ? encryptRef->ObjectNumber : 0);
  EncryptionState = crypt->State;
  const bool accepted = crypt->TryPassword(password);
  Encryption = crypt->Encryption;
  if (readFacts && (EncryptionState == 0 || accepted)) ReadFacts();
}

TSmartPDFInfo::~TSmartPDFInfo() {
  Reader->OnDocumentIDCreated = nullptr;
  Reader->OnObjectStreamLoaded = nullptr;
}

std::string TSmartPDFInfo::SecurityInfo(int32_t item) const { return std::to_string(Crypt->SecurityInfo(item)); }

void TSmartPDFInfo::ReadFacts() {
  Root = Reader->TrailerDictionary("Root");
  RootRef = Reader->TrailerReference("Root");
  Info = Reader->TrailerDictionary("Info");
  InfoRef = Reader->TrailerReference("Info");
  if (!Root) return;
  Pages = dynamic_cast<TPDFDictionary*>(Root->GetValue("Pages", true));
  PagesRef = dynamic_cast<TPDFIndRef*>(Root->GetValue("Pages", false));
  if (Pages) PageCount = Pages->GetInteger("Count", 0);
  AcroForm = dynamic_cast<TPDFDictionary*>(Root->GetValue("AcroForm", true));
  if (AcroForm) {
    if (auto* fields = dynamic_cast<TPDFArray*>(AcroForm->GetValue("Fields", true))) FieldCount = fields->Count();
  }
}

}  // namespace engine
