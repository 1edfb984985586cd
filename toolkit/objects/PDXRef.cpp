#include "PDXRef.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "CryptStream.h"
#include "FilterStream.h"
#include "MemoryStream.h"
#include "PDArray.h"
#include "PDBaseDoc.h"
#include "PDError.h"
#include "PDFilterManager.h"
#include "PDInteger.h"
#include "PDName.h"
#include "PDNull.h"
#include "PDParser.h"
#include "PDStream.h"
#include "StreamExceptions.h"
#include "ToolkitLimits.h"
#include "engine/core/CorvaneFilters.h"
#include "engine/core/CorvaneFlate.h"
#include "engine/core/CorvaneXRef.h"
#include "engine/core/PDFLimits.h"
#include "platform/PlatStreams.h"
#include "znMethods.h"

namespace toolkit {

namespace {

// Parses one object from PDF text (a trailer written back by the engine's
// section reader) into a dictionary bound to Document.
std::unique_ptr<TznPDDictionary> ParseDictionaryText(TznPDXRef* XRef, const std::string& Text) {
  auto* platform = new plat::TMemoryStream();
  platform->SetBytes(Text);
  auto* window = new TznMemoryStream(platform, 0, static_cast<int64_t>(Text.size()), true, true);
  TznPDParser parser(XRef, new TznPDLexer(window, true), false);
  TznPDBaseObjectPtr obj = parser.ParseObject(std::string(), false, 0, -1, -1);
  if (!obj || !obj->IsDictionary()) return nullptr;
  return std::unique_ptr<TznPDDictionary>(static_cast<TznPDDictionary*>(obj.release()));
}

int32_t IntValue(const TznPDBaseObject* Obj, int32_t Default) {
  return Obj && Obj->IsInteger() ? static_cast<const TznPDInteger*>(Obj)->GetValue() : Default;
}

bool IsWordByte(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

// Last whole-word, case-blind "startxref" in Text: an updated file has one
// per revision, and the newest comes last.
size_t FindStartXRefWordIn(const std::string& Text) {
  constexpr std::string_view kWord = "startxref";
  if (Text.size() < kWord.size()) return std::string::npos;
  for (size_t i = Text.size() - kWord.size() + 1; i-- > 0;) {
    bool match = true;
    for (size_t k = 0; k < kWord.size() && match; ++k)
      match = std::tolower(static_cast<unsigned char>(Text[i + k])) == kWord[k];
    if (!match) continue;
    if (i > 0 && IsWordByte(Text[i - 1])) continue;
    if (i + kWord.size() < Text.size() && IsWordByte(Text[i + kWord.size()])) continue;
    return i;
  }
  return std::string::npos;
}

std::string ReadSource(plat::TStream& Source, int64_t Position, int64_t Count) {
  const int64_t size = Source.Size();
  if (Position < 0 || Position >= size || Count <= 0) return {};
  Count = std::min(Count, size - Position);
  std::string out(static_cast<size_t>(Count), '\0');
  Source.Seek(Position, plat::soBeginning);
  const int64_t n = Source.Read(out.data(), Count);
  out.resize(static_cast<size_t>(std::max<int64_t>(n, 0)));
  return out;
}

std::string StripLineEnds(std::string Text) {
  Text.erase(std::remove_if(Text.begin(), Text.end(), [](char c) { return c == '\r' || c == '\n'; }), Text.end());
  const size_t b = Text.find_first_not_of(" \t");
  const size_t e = Text.find_last_not_of(" \t");
  return b == std::string::npos ? std::string() : Text.substr(b, e - b + 1);
}

std::string Trim(const std::string& Text) {
  const size_t b = Text.find_first_not_of(" \t\r\n");
  const size_t e = Text.find_last_not_of(" \t\r\n");
  return b == std::string::npos ? std::string() : Text.substr(b, e - b + 1);
}

}  // namespace

TznStream* RawStreamSource(TznPDBaseObject* Obj) {
  auto* stream = dynamic_cast<TznPDStream*>(Obj);
  if (!stream || !stream->GetStream()) return nullptr;
  // Down the filter chain to the decrypted (or stored) bytes.
  TznStream* s = stream->GetStream();
  while (s->GetStreamKind() != kStreamCrypt) {
    auto* filter = dynamic_cast<TznFilterStream*>(s);
    if (!filter || !filter->GetSource()) break;
    s = filter->GetSource();
  }
  return s;
}

std::string RawStreamBytes(TznPDBaseObject* Obj) {
  TznStream* s = RawStreamSource(Obj);
  if (!s) return {};
  s->Reset();
  std::string out;
  uint8_t buffer[64 * 1024];
  for (;;) {
    int64_t n = 0;
    if (s->GetStreamKind() == kStreamEOF) {
      for (int32_t b; n < static_cast<int64_t>(sizeof buffer) && (b = s->ReadByte()) >= 0;)
        buffer[n++] = static_cast<uint8_t>(b);
    } else {
      n = s->ReadBytes(buffer, sizeof buffer);
    }
    if (n > 0) out.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(n));
    if (n < static_cast<int64_t>(sizeof buffer)) break;
  }
  s->Reset();
  return out;
}

bool DecodeStreamBytes(TznPDBaseObject* Obj, std::string& Out, int64_t MaxBytes) {
  auto* stream = dynamic_cast<TznPDStream*>(Obj);
  if (!stream || !stream->GetDictionary()) return false;
  Out = RawStreamBytes(stream);
  const TznPDDictionary* dict = stream->GetDictionary();
  std::vector<std::string> filters;
  std::vector<const TznPDBaseObject*> parms;
  const TznPDBaseObject* filter = dict->GetValue("Filter");
  const TznPDBaseObject* parm = dict->GetValue("DecodeParms");
  if (filter && filter->IsName()) {
    filters.push_back(static_cast<const TznPDName*>(filter)->GetValue());
    parms.push_back(parm);
  } else if (filter && filter->IsArray()) {
    const auto* a = static_cast<const TznPDArray*>(filter);
    for (int32_t i = 0; i < a->GetCount(); ++i) {
      const TznPDBaseObject* item = a->GetItem(i);
      if (!item || !item->IsName()) return false;
      filters.push_back(static_cast<const TznPDName*>(item)->GetValue());
      const TznPDBaseObject* p = parm && parm->IsArray() ? static_cast<const TznPDArray*>(parm)->GetItem(i) : nullptr;
      parms.push_back(p);
    }
  } else if (filter && !filter->IsNull()) {
    return false;
  }
  if (filters.size() > kMaxFiltersPerStream) return false;
  const size_t cap = static_cast<size_t>(MaxBytes);
  for (size_t i = 0; i < filters.size(); ++i) {
    const std::string& f = filters[i];
    engine::TPDFFlateParms fp;
    if (parms[i] && parms[i]->IsDictionary()) {
      const auto* d = static_cast<const TznPDDictionary*>(parms[i]);
      fp.Predictor = IntValue(d->GetValue("Predictor"), 1);
      fp.Colors = IntValue(d->GetValue("Colors"), 1);
      fp.BitsPerComponent = IntValue(d->GetValue("BitsPerComponent"), 8);
      fp.Columns = IntValue(d->GetValue("Columns"), 1);
    }
    if (f == "FlateDecode" || f == "Fl") {
      Out = engine::UndoPredictor(engine::FlateDecompressText(Out, cap), fp);
    } else if (f == "ASCIIHexDecode" || f == "AHx") {
      Out = engine::ASCIIHexDecodeText(Out);
    } else if (f == "ASCII85Decode" || f == "A85") {
      Out = engine::ASCII85DecodeText(Out);
    } else if (f == "RunLengthDecode" || f == "RL") {
      Out = engine::RunLengthDecodeText(Out, cap);
    } else if (f == "LZWDecode" || f == "LZW") {
      engine::TPDFLZWDecompressor lzw;
      lzw.MaxOutput = cap;
      const TznPDBaseObject* early =
          parms[i] && parms[i]->IsDictionary() ? static_cast<const TznPDDictionary*>(parms[i])->GetValue("EarlyChange")
                                               : nullptr;
      lzw.EarlyChange = IntValue(early, 1) != 0;
      Out = lzw.Decode(Out, fp);
    } else {
      return false;
    }
    if (Out.size() > cap) Out.resize(cap);
  }
  return true;
}

// ---------------------------------------------------------------------------

namespace {

// A stream stored inside an object stream (ISO 32000-1, 7.5.7 forbids it;
// files hold it anyway, an object stream among them), read from Text, the
// object's bytes there. Its data is copied into a stream of its own, so the
// object outlives the object stream; it is not decrypted again, since the
// object stream was decrypted as a whole. nullptr when Text holds no stream.
TznPDBaseObjectPtr StoredStream(const std::string& Text) {
  std::string raw;
  std::unique_ptr<TznPDDictionary> dict;
  {
    plat::TMemoryStream bytes;
    bytes.SetBytes(Text);
    TznPDParser parser(nullptr, new TznPDLexer(new TznMemoryStream(&bytes, 0, bytes.Size(), true, false), true), true);
    TznPDBaseObjectPtr obj = parser.ParseObject(std::string(), false, 0, -1, -1);
    auto* stream = dynamic_cast<TznPDStream*>(obj.get());
    if (!stream || !stream->GetDictionary()) return nullptr;
    raw = RawStreamBytes(stream);
    dict.reset(static_cast<TznPDDictionary*>(stream->GetDictionary()->Clone().release()));
  }
  auto* own = new plat::TMemoryStream();
  own->SetBytes(raw);
  auto* data = new TznMemoryStream(own, 0, own->Size(), true, true);
  if (auto built = TznPDFilterManager::BuildStream(dict, data)) return built;
  return TznPDStream::Create(data, std::move(dict));
}

}  // namespace

TznObjectStream::TznObjectStream(TznPDXRef* XRef_, int32_t Number_) : XRef(XRef_), Number(Number_) {
  TznPDBaseObjectPtr obj = XRef->FetchObject(Number);
  // An object stream whose own entry is free, missing, or names an object
  // stream that does not hold it, is read where its header stands. The
  // fetch's guard stops one held in itself, or a cycle of them.
  if (!obj || !obj->IsStream()) obj = XRef->FetchObjectByHeader(Number);
  if (!obj || !obj->IsStream()) return;
  Read = true;
  const TznPDDictionary* dict = static_cast<TznPDStream*>(obj.get())->GetDictionary();
  const int32_t n = IntValue(dict->GetValue("N"), -1);
  const int32_t first = IntValue(dict->GetValue("First"), -1);
  if (n <= 0 || first < 0) return;
  std::string data;
  if (!DecodeStreamBytes(obj.get(), data, kMaxObjectStreamBytes)) return;
  obj.reset();
  // Each object needs at least a number, a blank and an offset in the header.
  int32_t count = static_cast<int32_t>(std::min<int64_t>(n, static_cast<int64_t>(first) / 2 + 1));
  Count = count;
  ObjNums.assign(static_cast<size_t>(count), -1);

  Data = std::make_unique<plat::TMemoryStream>();
  Data->SetBytes(std::move(data));
  const int64_t size = Data->Size();
  DataSize = size;
  // The header pairs: object number and offset relative to First.
  std::vector<int64_t> offsets;
  offsets.reserve(static_cast<size_t>(count));
  {
    TznPDParser header(XRef, new TznPDLexer(new TznMemoryStream(Data.get(), 0, std::min<int64_t>(first, size), true, false), true),
                       false);
    int64_t previous = 0;
    for (int32_t j = 0; j < count; ++j) {
      TznPDBaseObjectPtr num = header.ParseObject(std::string(), false, 0, -1, -1);
      TznPDBaseObjectPtr off = header.ParseObject(std::string(), false, 0, -1, -1);
      if (!num->IsInteger() || !off->IsInteger()) break;
      const int32_t objNum = static_cast<TznPDInteger*>(num.get())->GetValue();
      const int32_t offset = static_cast<TznPDInteger*>(off.get())->GetValue();
      if (objNum < 0 || offset < previous) break;
      previous = offset;
      ObjNums[static_cast<size_t>(j)] = objNum;
      offsets.push_back(offset);
    }
  }
  // A header with fewer pairs than N says (or damaged part way): the pairs
  // read are the objects there are.
  if (static_cast<int32_t>(offsets.size()) != count) {
    count = static_cast<int32_t>(offsets.size());
    Count = count;
    ObjNums.resize(static_cast<size_t>(count));
  }
  Starts.resize(static_cast<size_t>(count));
  Ends.resize(static_cast<size_t>(count));
  for (int32_t j = 0; j < count; ++j) {
    const auto k = static_cast<size_t>(j);
    Starts[k] = std::min<int64_t>(static_cast<int64_t>(first) + offsets[k], size);
    Ends[k] = std::min<int64_t>(j + 1 < count ? static_cast<int64_t>(first) + offsets[k + 1] : size, size);
  }
}

TznObjectStream::~TznObjectStream() = default;

int32_t TznObjectStream::IndexOf(int32_t Index, int32_t ObjNum) const {
  if (Index >= 0 && Index < Count && ObjNums[static_cast<size_t>(Index)] == ObjNum) return Index;
  if (ByNumber.empty())
    for (int32_t j = 0; j < Count; ++j) ByNumber.emplace(ObjNums[static_cast<size_t>(j)], j);
  const auto found = ByNumber.find(ObjNum);
  return found == ByNumber.end() ? -1 : found->second;
}

TznPDBaseObjectPtr TznObjectStream::GetObject(int32_t Index, int32_t ObjNum) const {
  // The entry's index, or where the header lists the object when the index
  // does not hold it (an index past N, or one naming another object).
  const int32_t at = Data ? IndexOf(Index, ObjNum) : -1;
  if (at < 0) return TznPDError::Create();
  const auto k = static_cast<size_t>(at);
  if (Starts[k] >= DataSize) return TznPDError::Create();
  auto* window = new TznMemoryStream(Data.get(), Starts[k], Ends[k] - Starts[k], true, false);
  TznPDParser parser(XRef, new TznPDLexer(window, true), false);
  TznPDBaseObjectPtr item = parser.ParseObject(std::string(), false, 0, -1, -1);
  if (!item || item->IsError() || item->IsEOF() || item->IsCommand()) return TznPDError::Create();
  if (item->IsDictionary() && parser.GetCurrent() && parser.GetCurrent()->IsCommandEqual("stream")) {
    std::string text(static_cast<size_t>(Ends[k] - Starts[k]), '\0');
    Data->Seek(Starts[k], plat::soBeginning);
    text.resize(static_cast<size_t>(std::max<int64_t>(Data->Read(text.data(), Ends[k] - Starts[k]), 0)));
    if (TznPDBaseObjectPtr stream = StoredStream(text)) return stream;
  }
  return item;
}

// ---------------------------------------------------------------------------

TznPDXRef::TznPDXRef(TznPDBaseDoc* Document_, TznFileStream* Stream_) : Document(Document_), Stream(Stream_) {}

TznPDXRef::~TznPDXRef() = default;

engine::TPDFStreamByteSource& TznPDXRef::SourceBytes() {
  if (!Bytes) Bytes = std::make_unique<engine::TPDFStreamByteSource>(*Stream->GetStream());
  return *Bytes;
}

engine::TPDFObjectHeaders& TznPDXRef::HeaderRule() {
  if (!Headers) Headers = std::make_unique<engine::TPDFObjectHeaders>(SourceBytes());
  return *Headers;
}

bool TznPDXRef::NamesNoFileObject(int32_t ObjNum) {
  if (!Complete) return false;
  if (FileLastObjNum >= 0) return ObjNum > FileLastObjNum;
  // A number above the table's: its object may stand in the data under its
  // header (a table that lists none of the pages). Looked for once, before
  // any object is added; an encrypted file is left as its table has it.
  if (ObjNum > LastObjNum && !UnlistedTaken && !Rebuilt && Stream && Stream->GetStream() &&
      !(Trailer && Trailer->GetRawValue("Encrypt"))) {
    UnlistedTaken = true;
    LastObjNum = std::max(LastObjNum, HighestNumberInFile());
  }
  return ObjNum > LastObjNum;
}

const TznPDXRefEntry* TznPDXRef::GetEntry(int32_t Index) const {
  auto it = Entries.find(Index);
  return it == Entries.end() ? nullptr : &it->second;
}

void TznPDXRef::Grow(int32_t Count) { EntryCount = std::max(EntryCount, std::min(Count, kMaxReadObjectNumber + 1)); }

void TznPDXRef::SetEntry(int32_t Index, const TznPDXRefEntry& Entry) {
  if (Index < 0 || Index > kMaxObjectNumber) return;
  TznPDXRefEntry& e = Entries[Index];
  KnownOffsetsStale = true;
  e.SetOffset(Entry.GetOffset());
  e.SetGenNum(Entry.GetGenNum());
  e.SetKind(Entry.GetKind());
  Grow(Index + 1);
  HasEntries = true;
}

void TznPDXRef::Define(int32_t Number, int64_t Offset, int32_t GenNum, uint8_t Kind) {
  if (Number < 0 || Number > kMaxReadObjectNumber || Entries.count(Number)) return;
  TznPDXRefEntry e;
  e.SetOffset(Offset);
  e.SetGenNum(GenNum);
  e.SetKind(Kind);
  Entries.emplace(Number, e);
  KnownOffsetsStale = true;
  Grow(Number + 1);
  if (Kind != TznPDXRefEntry::kFree) LastObjNum = std::max(LastObjNum, Number);
}

void TznPDXRef::TakeTrailerText(const std::string& Text) {
  if (Trailer) return;
  auto dict = ParseDictionaryText(this, Text);
  if (!dict) return;
  // A cross-reference stream's dictionary becomes a plain trailer.
  for (const char* key : {"Type", "W", "Index", "Length", "Filter", "DecodeParms", "XRefStm"}) dict->Remove(key);
  dict->SetModified(false);
  Trailer = std::move(dict);
}

int64_t TznPDXRef::FindStartXRefWord() {
  plat::TStream* source = Stream->GetStream();
  const int64_t size = source->Size();
  const int64_t tailStart = std::max<int64_t>(0, size - 1024);
  std::string text = ReadSource(*source, tailStart, size - tailStart);
  size_t at = FindStartXRefWordIn(text);
  int64_t base = tailStart;
  if (at == std::string::npos && tailStart > 0) {
    text = ReadSource(*source, 0, size);
    at = FindStartXRefWordIn(text);
    base = 0;
  }
  if (at == std::string::npos) return 0;
  (void)base;
  return StrToIntSafe(Trim(ReadTokenFrom(text, static_cast<int32_t>(at + 9 + 1))));
}

int64_t TznPDXRef::RevisionBeforeSignature(int64_t Start) {
  plat::TStream* source = Stream->GetStream();
  int64_t result = Start;
  int64_t x = Start;
  int64_t end = source->Size();
  std::set<int64_t> seen;
  while (seen.insert(x).second) {
    if (x < 0 || x >= end) break;
    const std::string region = ReadSource(*source, x, end - x);
    if (static_cast<int64_t>(region.size()) != end - x) throw ExStartXrefNotFound("Invalid Stream");
    const size_t open = region.find("<<");
    if (open == std::string::npos) break;
    const size_t close = region.find(">>", open);
    const std::string dict = StripLineEnds(region.substr(open, close == std::string::npos ? std::string::npos : close - open));
    const size_t prevAt = dict.find("/Prev");
    if (prevAt == std::string::npos) break;
    const size_t slash = dict.find('/', prevAt + 5);
    const int64_t p = StrToIntSafe(Trim(dict.substr(prevAt + 5, slash == std::string::npos ? std::string::npos : slash - prevAt - 5)));
    if (p <= 0 || p >= end) break;
    const std::string older = ReadSource(*source, p, end - p);
    const size_t eof = older.find("%%EOF");
    if (eof == std::string::npos) break;
    const std::string body = StripLineEnds(older.substr(eof + 5));
    end = p + static_cast<int64_t>(eof) + 5;
    // Top-level dictionaries of the newer update; one of type Sig marks it.
    int depth = 0;
    size_t from = 0;
    for (size_t i = 0; i + 1 < body.size(); ++i) {
      if (body.compare(i, 2, "<<") == 0) {
        if (depth++ == 0) from = i;
        ++i;
      } else if (body.compare(i, 2, ">>") == 0 && depth > 0) {
        ++i;
        if (--depth == 0) {
          const std::string d = body.substr(from, i + 1 - from);
          const size_t t = d.find("/Type");
          if (t == std::string::npos) continue;
          const size_t s = d.find('/', t + 5);
          if (s == std::string::npos) continue;
          size_t e = s + 1;
          while (e < d.size() && d[e] != '/' && d[e] != '>' && d[e] != ' ') ++e;
          if (Trim(d.substr(s + 1, e - s - 1)) == "Sig") result = p;
        }
      }
    }
    x = p;
  }
  return result;
}

int64_t TznPDXRef::GetStartXRef(bool LatestRevision) {
  if (!Stream || !Stream->GetStream()) throw ExInvalidStream();
  plat::TStream* source = Stream->GetStream();
  if (source->Size() == 0) throw ExInvalidPDFFile();
  if (StartXRef == 0) StartXRef = FindStartXRefWord();
  if (StartXRef <= 0) throw ExStartXrefNotFound();
  if (LatestRevision) return StartXRef;
  const int64_t position = source->Position();
  const int64_t result = RevisionBeforeSignature(StartXRef);
  source->Seek(position, plat::soBeginning);
  return result;
}

bool TznPDXRef::Rebuild() {
  if (!Stream || !Stream->GetStream()) return false;
  engine::TPDFRecoveredXRef recovered;
  if (!engine::RecoverXRef(SourceBytes(), recovered)) return false;
  // References read while the table is rebuilt are kept as they stand.
  const bool wasComplete = Complete;
  Complete = false;
  std::unique_ptr<TznPDDictionary> oldTrailer = std::move(Trailer);
  Entries.clear();
  KnownOffsetsStale = true;
  EntryCount = 0;
  LastObjNum = 0;
  ObjectStreams.clear();
  ObjectStreamOrder.clear();
  ObjectStreamBytes = 0;
  UnkeptObjectStream.reset();
  for (const auto& [number, item] : recovered.Table.Items()) {
    if (item.Compressed) Define(number, item.StreamNumber, item.StreamIndex, TznPDXRefEntry::kCompressed);
    else Define(number, item.Offset, item.Generation, TznPDXRefEntry::kInUse);
  }
  TakeTrailerText(recovered.TrailerText);
  if (!Trailer) Trailer = std::move(oldTrailer);
  // What the damaged trailer knew and the rebuilt one lacks stays.
  if (Trailer && oldTrailer) {
    for (const char* key : {"Encrypt", "ID", "Info"})
      if (!Trailer->GetRawValue(key) && oldTrailer->GetRawValue(key))
        Trailer->Add(key, oldTrailer->GetRawValue(key)->Clone());
    Trailer->SetModified(false);
  }
  Rebuilt = true;
  Valid = false;
  if (wasComplete) FinishLoad();
  return Trailer != nullptr;
}

int32_t TznPDXRef::NewObjectNumber() {
  if (FileLastObjNum < 0) FileLastObjNum = LastObjNum;
  // A file that uses the highest numbers leaves none above them.
  if (LastObjNum == std::numeric_limits<int32_t>::max())
    throw EPressane("the file numbers its objects up to the highest number there is: no number is left for a new one");
  return ++LastObjNum;
}

std::vector<int32_t> TznPDXRef::NumbersInFileOrder() const {
  struct Place {
    int64_t Offset;
    int64_t Index;
    int32_t Number;
  };
  std::vector<Place> places;
  places.reserve(Entries.size());
  // An offset outside the data counts as the file's start.
  const int64_t size = Stream ? Stream->GetSize() : 0;
  const auto inside = [size](int64_t Offset) { return Offset > 0 && Offset < size ? Offset : 0; };
  for (const auto& [number, entry] : Entries) {
    if (number <= 0 || entry.GetKind() == TznPDXRefEntry::kFree) continue;
    if (entry.GetKind() == TznPDXRefEntry::kInUse) {
      places.push_back({inside(entry.GetOffset()), -1, number});
      continue;
    }
    // A member of an object stream stands where the stream does; one whose
    // stream is no plain object comes last.
    const TznPDXRefEntry* stream = entry.GetOffset() >= 0 && entry.GetOffset() <= kMaxReadObjectNumber
                                       ? GetEntry(static_cast<int32_t>(entry.GetOffset()))
                                       : nullptr;
    const int64_t at = stream && stream->GetKind() == TznPDXRefEntry::kInUse ? inside(stream->GetOffset())
                                                                             : std::numeric_limits<int64_t>::max();
    places.push_back({at, entry.GetGenNum(), number});
  }
  std::sort(places.begin(), places.end(), [](const Place& a, const Place& b) {
    if (a.Offset != b.Offset) return a.Offset < b.Offset;
    if (a.Index != b.Index) return a.Index < b.Index;
    return a.Number < b.Number;
  });
  std::vector<int32_t> numbers;
  numbers.reserve(places.size());
  for (const Place& p : places) numbers.push_back(p.Number);
  return numbers;
}

int32_t TznPDXRef::HighestNumberInFile() {
  int32_t highest = 0;
  for (const auto& [number, entry] : Entries)
    if (entry.GetKind() != TznPDXRefEntry::kFree) highest = std::max(highest, number);
  if (Stream && Stream->GetStream()) highest = std::max(highest, HeaderRule().HighestNumber());
  return highest;
}

// References of the trailer to numbers the file does not hold read as null,
// as those of the objects do once the table is read.
void TznPDXRef::FinishLoad() {
  Complete = true;
  if (!Trailer) return;
  for (int32_t i = 0; i < Trailer->GetCount(); ++i) {
    const TznPDBaseObject* value = Trailer->GetRawValueByIndex(i);
    if (value && value->IsIndirectRef() && NamesNoFileObject(value->GetObjNum())) {
      NoteNullReference(value->GetObjNum());
      Trailer->Add(Trailer->GetKey(i), TznPDNull::Create());
    }
  }
  Trailer->SetModified(false);
}

bool TznPDXRef::Load(bool LatestRevision) {
  struct Done {
    TznPDXRef* XRef;
    ~Done() { XRef->FinishLoad(); }
  } done{this};
  Complete = false;
  int64_t start = 0;
  try {
    start = GetStartXRef(LatestRevision);
  } catch (const ExStartXrefNotFound&) {
    if (!Rebuild()) throw;
    return false;
  }
  engine::TPDFStreamByteSource& bytes = SourceBytes();
  engine::TPDFXRefReader reader(bytes);
  std::vector<int32_t> damaged;
  // Numbers marked free, with the update that marked them: a later entry of
  // the same update fills them (a hybrid file's table lists its compressed
  // objects as free, its XRefStm section as compressed); older ones do not.
  std::unordered_map<int32_t, int32_t> freed;
  reader.OnEntry = [this, &damaged, &freed, &reader](int32_t number, int32_t value1, char kind, int32_t value2) {
    // A free entry whose offset field holds its object's header lists an
    // object in use (the engine's readers take it so too).
    if (kind == engine::TPDFXRefReader::kKindFree && number > 0 && !Entries.count(number) &&
        HeaderRule().FreeEntryHolds(number, value1, value2))
      kind = engine::TPDFXRefReader::kKindInUse;
    if (kind == engine::TPDFXRefReader::kKindFree) {
      if (number > 0 && !Entries.count(number)) freed.emplace(number, reader.Update());
    } else if (const auto it = freed.find(number); it != freed.end() && it->second == reader.Update()) {
      Entries.erase(number);
      KnownOffsetsStale = true;
      freed.erase(it);
    }
    if (kind == engine::TPDFXRefReader::kKindUnknown && number > 0 && !Entries.count(number))
      damaged.push_back(number);
    if (kind == engine::TPDFXRefReader::kKindInUse) Define(number, value1, value2, TznPDXRefEntry::kInUse);
    else if (kind == engine::TPDFXRefReader::kKindCompressed) Define(number, value1, value2, TznPDXRefEntry::kCompressed);
    else if (kind == engine::TPDFXRefReader::kKindFree) Define(number, value1, value2, TznPDXRefEntry::kFree);
    // A damaged entry (a table line's kind byte neither n nor f, a stream
    // entry of an unknown type): taken as in use with any generation, since
    // a fetch reads the object at its offset only when its header names it,
    // else where the scan of the headers finds it.
    else if (number > 0) Define(number, std::max(value1, 0), -1, TznPDXRefEntry::kInUse);
  };
  // A Prev that names a section this walk already read closes a loop: the
  // sections the chain should have led to may never be reached.
  std::set<int64_t> sections;
  bool looped = false;
  reader.OnSection = [&sections](int64_t offset) {
    if (offset > 0) sections.insert(offset);
  };
  reader.OnTrailer = [this, &sections, &looped](const std::string& text) {
    TakeTrailerText(text);
    if (auto dict = ParseDictionaryText(this, text)) {
      const TznPDBaseObject* prev = dict->GetValue("Prev");
      if (prev && prev->IsInteger() && sections.count(static_cast<const TznPDInteger*>(prev)->GetValue())) looped = true;
    }
  };
  Valid = reader.ReadSection(start) && !looped;
  if (RepairShiftedTable(bytes))
    for (int32_t& number : damaged) --number;
  if (!damaged.empty()) PlaceDamagedEntries(damaged);
  PlaceUnlistedObjects();
  if (Trailer) {
    const int32_t size = IntValue(Trailer->GetValue("Size"), 0);
    if (size > 0) LastObjNum = std::max(LastObjNum, std::min(size, kMaxObjectNumber + 1) - 1);
  }
  // A broken chain, or no trailer that names a catalog: rebuild.
  if (!Valid || !Trailer || !Trailer->GetRawValue("Root")) {
    if (!Rebuild()) {
      if (!Trailer) throw ExImproperCrossRefTableOrStream();
    }
  }
  return Valid;
}

// A table whose subsection starts at 1 but lists the free head entry first
// ("xref", "1 N", "0000000000 65535 f") numbers every object one too high:
// the header "1 G obj" at entry 2's offset shows it, and every entry moves
// down by one, as the engine's readers take such a table.
bool TznPDXRef::RepairShiftedTable(const engine::TPDFByteSource& Bytes) {
  const TznPDXRefEntry* one = GetEntry(1);
  const TznPDXRefEntry* two = GetEntry(2);
  if (!one || !two || one->GetKind() != TznPDXRefEntry::kFree || one->GetOffset() != 0 || one->GetGenNum() != 65535)
    return false;
  if (two->GetKind() != TznPDXRefEntry::kInUse || two->GetOffset() <= 0 || two->GetOffset() >= Bytes.Size())
    return false;
  if (!engine::PDFHeaderAt(Bytes.Read(two->GetOffset(), std::min<int64_t>(64, Bytes.Size() - two->GetOffset())), 1))
    return false;
  std::unordered_map<int32_t, TznPDXRefEntry> shifted;
  shifted.reserve(Entries.size());
  LastObjNum = 0;
  for (const auto& [number, entry] : Entries) {
    if (number < 1) continue;
    shifted.emplace(number - 1, entry);
    if (entry.GetKind() != TznPDXRefEntry::kFree) LastObjNum = std::max(LastObjNum, number - 1);
  }
  Entries = std::move(shifted);
  return true;
}

// A damaged entry whose object has no header in the file may stand in an
// object stream: it becomes the entry a rebuilt table gives it.
void TznPDXRef::PlaceDamagedEntries(const std::vector<int32_t>& Numbers) {
  for (int32_t number : Numbers) {
    auto entry = Entries.find(number);
    // In use with any generation: a fetch reads the object at its offset or
    // by its header; only an object in an object stream needs its entry.
    if (entry == Entries.end() || entry->second.GetGenNum() >= 0) continue;
    engine::TPDFXRefTable::TItem placed;
    if (!HeaderRule().PlaceDamaged(number, entry->second.GetOffset(), placed) || !placed.Compressed) continue;
    entry->second.SetKind(TznPDXRefEntry::kCompressed);
    entry->second.SetOffset(placed.StreamNumber);
    entry->second.SetGenNum(placed.StreamIndex);
  }
}

// A table that leaves numbers out below its highest one (a subsection
// numbered wrong, lines lost), or whose entries name objects that do not
// stand at their offsets, is damaged: the objects with a header in the file
// that no entry names get entries where their headers stand, as a rebuilt
// table would list them, as the engine's readers take such a table. Numbers
// an entry names, free ones too, keep what the table says. An encrypted
// file is left as its table has it.
void TznPDXRef::PlaceUnlistedObjects() {
  if (Trailer && Trailer->GetRawValue("Encrypt")) return;
  int32_t highest = 0, listed = 0;
  for (const auto& [number, entry] : Entries) {
    if (number <= 0) continue;
    ++listed;
    highest = std::max(highest, number);
  }
  bool damaged = engine::PDFTableLeavesOut(listed, int64_t{highest} + 1, 0, false);
  if (!damaged) {
    // The headers are checked in file order, so each block of the source
    // is read once whatever order the entries are kept in.
    std::vector<std::pair<int64_t, int32_t>> places;
    places.reserve(Entries.size());
    for (const auto& [number, entry] : Entries)
      if (number > 0 && entry.GetKind() == TznPDXRefEntry::kInUse) places.emplace_back(entry.GetOffset(), number);
    std::sort(places.begin(), places.end());
    for (size_t i = 0; !damaged && i < places.size(); ++i)
      damaged = HeaderRule().GenerationAt(places[i].first, places[i].second) < 0;
  }
  if (!damaged) return;
  for (const engine::TPDFXRefTable::TItem& item :
       HeaderRule().Unlisted([this](int32_t number) { return Entries.count(number) != 0; }))
    Define(item.Number, item.Offset, -1, TznPDXRefEntry::kInUse);
}

int64_t TznPDXRef::ObjectTextEnd(int64_t Offset) {
  const int64_t size = Stream->GetSize();
  if (KnownOffsetsStale) {
    KnownOffsets.clear();
    for (const auto& [number, entry] : Entries)
      if (number > 0 && entry.GetKind() == TznPDXRefEntry::kInUse && entry.GetOffset() > 0)
        KnownOffsets.push_back(entry.GetOffset());
    std::sort(KnownOffsets.begin(), KnownOffsets.end());
    KnownOffsets.erase(std::unique(KnownOffsets.begin(), KnownOffsets.end()), KnownOffsets.end());
    KnownOffsetsStale = false;
  }
  auto starts = [&](int64_t At) {
    if (At >= size) return true;
    auto [it, added] = StartsObject.try_emplace(At, true);
    if (added) it->second = engine::PDFSomeObjectAt(SourceBytes().Read(At, std::min<int64_t>(64, size - At)));
    return it->second;
  };
  auto it = std::upper_bound(KnownOffsets.begin(), KnownOffsets.end(), Offset);
  for (int32_t skipped = 0; it != KnownOffsets.end() && skipped < engine::kMaxSkippedObjectOffsets && !starts(*it);
       ++skipped)
    ++it;
  return it == KnownOffsets.end() ? size : std::min(*it, size);
}

TznPDBaseObjectPtr TznPDXRef::ParseObjectAt(int64_t Offset, int32_t ObjNum, int32_t GenNum, int32_t* FoundGen) {
  const int64_t end = ObjectTextEnd(Offset);
  // The lexer would pass over the white space before the header itself;
  // passed over here, a run that many entries point into (a damaged part
  // of the file set to zeros) is read once for all of them.
  if (!WhiteRuns)
    WhiteRuns = std::make_unique<engine::TPDFRunEnds>(SourceBytes(), [](uint8_t c) { return PDFCharClass[c] == 1; });
  const int64_t from = end > Offset ? WhiteRuns->End(Offset, end) : Offset;
  if (from >= end && end > Offset) return nullptr;
  TznPDParser parser(this, new TznPDLexer(Stream->CreateSubStream(from, std::max<int64_t>(end - from, 1), true), true),
                     true);
  // The header is checked token by token: text that is no header is not
  // read on.
  TznPDBaseObjectPtr num = parser.ParseObject(std::string(), false, 0, -1, -1);
  if (!num->IsInteger() || static_cast<TznPDInteger*>(num.get())->GetValue() != ObjNum) return nullptr;
  TznPDBaseObjectPtr gen = parser.ParseObject(std::string(), false, 0, -1, -1);
  if (!gen->IsInteger()) return nullptr;
  TznPDBaseObjectPtr obj = parser.ParseObject(std::string(), false, 0, -1, -1);
  if (!obj->IsCommandEqual("obj")) return nullptr;
  const int32_t g = static_cast<TznPDInteger*>(gen.get())->GetValue();
  if (GenNum >= 0 ? g != GenNum : g < 0) return nullptr;
  if (FoundGen) *FoundGen = g;
  const bool decrypt = Document && Document->IsEncrypted() && Document->GetEncryptNum() != ObjNum;
  TznPDBaseObjectPtr result = parser.ParseObject(decrypt ? "Crpt" : std::string(), false, 0, ObjNum, g);
  if (!result || result->IsError() || result->IsEOF() || result->IsCommand()) return nullptr;
  return result;
}

TznPDBaseObjectPtr TznPDXRef::FetchObject(int32_t ObjNum) {
  if (!Stream) throw ExInvalidStream();
  const TznPDXRefEntry* entry = GetEntry(ObjNum);
  // A number no line lists: its object is read where its header stands, if
  // anywhere (the table was cut short).
  if (!entry) {
    // Numbers past the highest the file names are left to new objects.
    TznPDBaseObjectPtr found = ObjNum > 0 && ObjNum <= LastObjNum ? FetchObjectByHeader(ObjNum) : nullptr;
    if (!found || found->IsError() || found->IsEOF() || found->IsCommand()) return TznPDError::Create();
    found->SetWritten(false);
    found->SetModified(false);
    return found;
  }
  if (entry->GetKind() == TznPDXRefEntry::kFree) return TznPDError::Create();
  if (InProgress.count(ObjNum) || InProgress.size() >= kMaxFetchDepth) return TznPDError::Create();
  InProgress.insert(ObjNum);
  struct Guard {
    std::set<int32_t>& set;
    int32_t n;
    ~Guard() { set.erase(n); }
  } guard{InProgress, ObjNum};

  const int32_t genNum = entry->GetGenNum();
  TznPDBaseObjectPtr result;
  int32_t foundGen = genNum;
  if (entry->GetKind() == TznPDXRefEntry::kInUse) {
    const int64_t offset = entry->GetOffset();
    // Offset 0 is the file header: the reader gives it for an offset too
    // large to read, so it counts as outside the data.
    const bool inside = offset > 0 && offset < Stream->GetSize();
    // The header's generation is the object's, whatever the entry says:
    // the file's references use it.
    result = inside ? ParseObjectAt(offset, ObjNum, -1, &foundGen) : nullptr;
    if (!result) {
      // "N G obj" is not at the table's offset (an entry a few bytes off, or
      // one past the end of the data): the object is read where its header
      // stands.
      engine::TPDFObjectPlace place;
      if (!HeaderRule().Locate(ObjNum, 0, place) || place.Offset == offset) return TznPDError::Create();
      result = ParseObjectAt(place.Offset, ObjNum, -1, &foundGen);
      if (!result) return TznPDError::Create();
    }
  } else {
    const int32_t streamNum = static_cast<int32_t>(std::clamp<int64_t>(entry->GetOffset(), -1, kMaxReadObjectNumber));
    result = FindObjectStream(streamNum)->GetObject(genNum, ObjNum);
    foundGen = 0;
    // The entry names no object stream that holds the object: it is read
    // where its own header stands, when the file has one.
    if (!result || result->IsError()) {
      InProgress.erase(ObjNum);
      TznPDBaseObjectPtr found = FetchObjectByHeader(ObjNum);
      InProgress.insert(ObjNum);
      if (found) {
        result = std::move(found);
        foundGen = result->GetGenNum();
      }
    }
  }
  if (!result || result->IsError() || result->IsEOF() || result->IsCommand()) return TznPDError::Create();
  // An object whose value is a reference keeps the numbers of the object it
  // names: the document follows it there.
  if (!result->IsIndirectRef()) {
    result->SetObjNum(ObjNum);
    // An object from an object stream has generation 0 (its entry's second
    // field is its index in the stream).
    result->SetGenNum(foundGen);
  }
  result->SetWritten(false);
  result->SetModified(false);
  if (auto* s = dynamic_cast<TznPDStream*>(result.get()); s && s->GetDictionary()) {
    s->GetDictionary()->SetWritten(false);
    s->GetDictionary()->SetModified(false);
  }
  return result;
}

TznObjectStream* TznPDXRef::FindObjectStream(int32_t Number) {
  if (auto it = ObjectStreams.find(Number); it != ObjectStreams.end()) return it->second.get();
  // Built before it is stored: building may fetch objects, and so read
  // other object streams.
  auto built = std::make_unique<TznObjectStream>(this, Number);
  if (auto it = ObjectStreams.find(Number); it != ObjectStreams.end()) return it->second.get();
  if (!built->WasRead()) {
    UnkeptObjectStream = std::move(built);
    return UnkeptObjectStream.get();
  }
  ObjectStreamBytes += built->GetDataSize();
  // The oldest streams are let go while the data kept passes the cap; the
  // newest always stays.
  size_t dropped = 0;
  while (ObjectStreamBytes > kMaxCachedObjectStreamBytes && dropped < ObjectStreamOrder.size()) {
    auto old = ObjectStreams.find(ObjectStreamOrder[dropped++]);
    if (old == ObjectStreams.end()) continue;
    ObjectStreamBytes -= old->second->GetDataSize();
    ObjectStreams.erase(old);
  }
  ObjectStreamOrder.erase(ObjectStreamOrder.begin(), ObjectStreamOrder.begin() + static_cast<std::ptrdiff_t>(dropped));
  ObjectStreamOrder.push_back(Number);
  return ObjectStreams.emplace(Number, std::move(built)).first->second.get();
}

TznPDBaseObjectPtr TznPDXRef::FetchObjectByHeader(int32_t ObjNum) {
  if (!Stream || ObjNum < 1 || InProgress.count(ObjNum) || InProgress.size() >= kMaxFetchDepth) return nullptr;
  engine::TPDFObjectPlace place;
  if (!HeaderRule().Locate(ObjNum, 0, place)) return nullptr;
  const int64_t found = place.Offset;
  InProgress.insert(ObjNum);
  struct Guard {
    std::set<int32_t>& set;
    int32_t n;
    ~Guard() { set.erase(n); }
  } guard{InProgress, ObjNum};
  int32_t foundGen = 0;
  TznPDBaseObjectPtr result = ParseObjectAt(found, ObjNum, -1, &foundGen);
  if (!result) return nullptr;
  if (!result->IsIndirectRef()) {
    result->SetObjNum(ObjNum);
    result->SetGenNum(foundGen);
  }
  return result;
}

void TznPDXRef::WriteTable(TznStream& Target) {
  if (!HasEntries) return;
  StartXRef = Target.GetPosition();
  std::string text = "xref\r\n";
  TznPDXRefEntry zero;
  zero.SetOffset(0);
  zero.SetGenNum(65535);
  zero.SetKind(TznPDXRefEntry::kFree);
  Entries[0] = zero;
  text += std::to_string(FirstObjNum) + " " + std::to_string(LastObjNum - FirstObjNum + 1) + "\r\n";
  char line[48];
  for (int32_t n = FirstObjNum; n <= LastObjNum; ++n) {
    const TznPDXRefEntry* e = GetEntry(n);
    const bool inUse = e && e->GetKind() == TznPDXRefEntry::kInUse;
    const long long offset = e && e->GetOffset() >= 0 ? std::min<int64_t>(e->GetOffset(), 9999999999) : 0;
    const int gen = e && e->GetGenNum() >= 0 ? std::min(e->GetGenNum(), 65535) : (inUse ? 0 : 65535);
    std::snprintf(line, sizeof line, "%010lld %05d %c\r\n", offset, gen, inUse ? 'n' : 'f');
    text += line;
    if (text.size() >= (1 << 16)) {
      Target.WriteString(text);
      text.clear();
    }
  }
  Target.WriteString(text);
}

}  // namespace toolkit
