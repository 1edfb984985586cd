#include "PDSerialize.h"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

#include "CryptStream.h"
#include "FilterStream.h"
#include "PDArray.h"
#include "PDBaseDoc.h"
#include "PDBoolean.h"
#include "PDDictionary.h"
#include "PDIndirectRef.h"
#include "PDInteger.h"
#include "PDName.h"
#include "PDNull.h"
#include "PDReal.h"
#include "PDStream.h"
#include "PDString.h"
#include "PDXRef.h"
#include "StreamExceptions.h"
#include "ToolkitLimits.h"
#include "engine/core/CorvaneFlate.h"
#include "znMethods.h"

namespace toolkit {

namespace {

constexpr std::string_view kEndObj = "\r\nendobj\r\n";

bool IsContainer(const TznPDBaseObject* Obj) { return Obj && (Obj->IsArray() || Obj->IsDictionary() || Obj->IsStream()); }

TznPDBaseDoc* DocumentOf(const TznPDBaseObject* Obj) {
  if (Obj->IsArray()) return static_cast<const TznPDArray*>(Obj)->GetDocument();
  if (Obj->IsDictionary()) return static_cast<const TznPDDictionary*>(Obj)->GetDocument();
  if (Obj->IsStream()) {
    const auto* s = static_cast<const TznPDStream*>(Obj);
    return s->GetDictionary() ? s->GetDictionary()->GetDocument() : s->GetDocument();
  }
  return nullptr;
}

constexpr int64_t kCopyBlock = 64 * 1024;

// Up to Count bytes of Source into Buffer; fewer only at its end. The
// end-of-data stream hands its source's bytes on through ReadByte only.
int64_t ReadBlock(TznStream& Source, uint8_t* Buffer, int64_t Count) {
  if (Source.GetStreamKind() != kStreamEOF) return Source.ReadBytes(Buffer, Count);
  int64_t n = 0;
  for (int32_t b; n < Count && (b = Source.ReadByte()) >= 0;) Buffer[n++] = static_cast<uint8_t>(b);
  return n;
}

// Every byte a stream delivers from its start (decoded, for a chain), a
// block at a time into Take(bytes, count); the count of them. The stream is
// left at its start.
template <class TTake>
int64_t ForEachBlock(TznStream* Stream, TTake Take) {
  if (!Stream) return 0;
  Stream->Reset();
  // Not cleared first: only the bytes read are ever handed on.
  const auto block = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(kCopyBlock));
  int64_t total = 0;
  for (;;) {
    const int64_t n = ReadBlock(*Stream, block.get(), kCopyBlock);
    if (n > 0) Take(block.get(), n);
    total += std::max<int64_t>(n, 0);
    if (n < kCopyBlock) break;
  }
  Stream->Reset();
  return total;
}

// Flate data as engine::FlateCompressText makes it (zlib's default level;
// deflate's output does not depend on how its input is split), from plain
// bytes handed in a block at a time: the plain data is never held whole,
// and the compressed data is kept in pieces, never copied to grow.
class TznBlockDeflater {
 public:
  TznBlockDeflater() {
    if (deflateInit(&Zs, Z_DEFAULT_COMPRESSION) != Z_OK) throw ExCompressionError("deflate failed");
  }
  ~TznBlockDeflater() { deflateEnd(&Zs); }
  // Ready for the next stream, the compressor's tables kept: a save of
  // many small streams sets them up once.
  void Reset() {
    if (deflateReset(&Zs) != Z_OK) throw ExCompressionError("deflate failed");
    Out.clear();
    Used = 0;
    Plain = 0;
    Packed = 0;
  }
  TznBlockDeflater(const TznBlockDeflater&) = delete;
  TznBlockDeflater& operator=(const TznBlockDeflater&) = delete;

  void Add(const uint8_t* Data, int64_t Count) {
    if (Count > 0) Run(Data, static_cast<size_t>(Count), Z_NO_FLUSH);
    Plain += Count;
  }
  // Ends the data; nothing at all when no byte came (as FlateCompressText).
  void Finish() {
    if (Plain > 0) Run(nullptr, 0, Z_FINISH);
    if (!Out.empty()) Out.back().resize(Used);
  }
  int64_t Size() const { return Packed; }
  // The compressed data in order, once Finish has run.
  std::vector<std::string>& Pieces() { return Out; }

 private:
  // Pieces start small and double up to 1 MiB, so that a small stream
  // sets up (and clears) no more room than its data needs.
  static constexpr size_t kFirstPiece = size_t{4} << 10;
  static constexpr size_t kPiece = size_t{1} << 20;
  void Run(const uint8_t* Data, size_t Count, int Flush) {
    Zs.next_in = const_cast<Bytef*>(Data);
    Zs.avail_in = static_cast<uInt>(Count);
    for (;;) {
      if (Out.empty() || Used == Out.back().size()) {
        const size_t size = Out.empty() ? kFirstPiece : std::min(kPiece, Out.back().size() * 2);
        Out.emplace_back(size, '\0');
        Used = 0;
      }
      std::string& piece = Out.back();
      Zs.next_out = reinterpret_cast<Bytef*>(piece.data() + Used);
      Zs.avail_out = static_cast<uInt>(piece.size() - Used);
      const int rc = deflate(&Zs, Flush);
      const size_t made = piece.size() - Used - Zs.avail_out;
      Used += made;
      Packed += static_cast<int64_t>(made);
      if (rc == Z_STREAM_END) return;
      if (rc != Z_OK && rc != Z_BUF_ERROR) throw ExCompressionError("deflate failed");
      // More input to take, or the end still to write out.
      if (Zs.avail_in == 0 && Zs.avail_out > 0 && Flush == Z_NO_FLUSH) return;
    }
  }

  z_stream Zs{};
  std::vector<std::string> Out;
  size_t Used = 0;  // bytes written into the last piece
  int64_t Plain = 0;
  int64_t Packed = 0;
};

// A stream's Length as the toolkit's integers hold it.
int32_t StreamLength(int64_t Bytes) {
  if (Bytes > std::numeric_limits<int32_t>::max())
    throw ExSaveRefused("a stream longer than a PDF integer of the toolkit can give");
  return static_cast<int32_t>(Bytes);
}

// Converts a text string of the Info dictionary to UTF-16BE with its byte
// order mark, unless it already is UTF-16. Other bytes are PDFDocEncoding,
// so every character keeps its meaning.
std::string InfoTextAsUTF16(const TznPDString& S, std::string Bytes) {
  if (Bytes.size() >= 2 && static_cast<uint8_t>(Bytes[0]) == 0xFE && static_cast<uint8_t>(Bytes[1]) == 0xFF)
    return Bytes;
  (void)S;
  return "\xFE\xFF" + TznPDDictionary::EncodeUTF16BE(PDFDocToWide(Bytes));
}

// A chain whose data this writer passes on in its stored form, filters and
// all: the outermost filter is one the writer never re-encodes (picture
// codecs and the text encodings), or some stage is a picture codec the
// toolkit does not decode at all, whose decoded bytes would be empty.
bool KeepsEncodedForm(TznStream* Chain) {
  auto kept = [](uint8_t Kind) {
    switch (Kind) {
      case kStreamDCT:
      case kStreamCCITT:
      case kStreamJPX:
      case kStreamJBIG2:
      case kStreamASCIIHex:
      case kStreamASCII85:
      case kStreamRunLength:
      case kStreamLZW: return true;
      default: return false;
    }
  };
  if (kept(Chain->GetStreamKind())) return true;
  for (TznStream* s = Chain; s && s->GetStreamKind() != kStreamCrypt;) {
    const uint8_t kind = s->GetStreamKind();
    if (kind == kStreamDCT || kind == kStreamJPX || kind == kStreamJBIG2) return true;
    auto* filter = dynamic_cast<TznFilterStream*>(s);
    s = filter ? filter->GetSource() : nullptr;
  }
  return false;
}

class TznWriteWalk {
 public:
  TznWriteWalk(TznStream& Out_, bool OnlyModified_, TznPDXRef* XRef_)
      : Out(Out_), OnlyModified(OnlyModified_), XRef(XRef_) {}

  int32_t Run(TznPDBaseObject& Root);

  // Run writes what Root refers to but not Root's own text.
  bool SkipRoot = false;

 private:
  struct Frame {
    TznPDBaseObject* Obj;
    TznPDBaseDoc* Doc;
    int32_t OldNum;
    int32_t OldGen;
    int32_t NewNum;
    TznPDBaseObjects Refs;
    size_t Next = 0;
    TznPDBaseObject* Child = nullptr;
    int64_t TextBytes = 0;
  };

  void Begin(TznPDBaseObject& Obj);
  void Finish(Frame& F);
  void WriteLeaf(TznPDBaseObject& Obj, TznPDBaseDoc* Doc);
  int32_t Allocate(TznPDBaseObject& Obj);
  void Record(int32_t Num);
  void Emit(std::string_view Text) { Out.WriteString(Text); }
  void WriteValue(TznPDBaseObject* Value, TznPDBaseObject& Container, TznPDBaseDoc* Doc, int32_t KeyNum,
                  int32_t KeyGen, std::string_view Key, bool Exempt, int32_t Depth);
  void WriteString(const TznPDString& S, TznPDBaseDoc* Doc, int32_t KeyNum, int32_t KeyGen, std::string_view Key,
                   bool Exempt);
  void WriteStreamBody(TznPDStream& S, TznPDBaseDoc* Doc, int32_t KeyNum);
  bool IsExemptContainer(const TznPDBaseObject& Obj, TznPDBaseDoc* Doc) const;

  TznStream& Out;
  bool OnlyModified;
  TznPDXRef* XRef;
  std::vector<Frame> Stack;
  std::unique_ptr<TznBlockDeflater> Deflater;  // made at the first stream to compress
};

int32_t TznWriteWalk::Allocate(TznPDBaseObject& Obj) {
  // Numbers past the cap are handed out only to objects that give them back
  // unwritten (Record refuses the others); the walk holds at most one per
  // object, far below the integer's end.
  if (XRef->GetLastObjNum() == std::numeric_limits<int32_t>::max())
    throw ExSaveRefused("more objects than a PDF file can number");
  XRef->SetLastObjNum(XRef->GetLastObjNum() + 1);
  Obj.SetObjNum(XRef->GetLastObjNum());
  Obj.SetGenNum(0);
  return Obj.GetObjNum();
}

void TznWriteWalk::Record(int32_t Num) {
  // A number past the highest a file may hold would be left out of the
  // table, and the object with it.
  if (Num > kMaxObjectNumber) throw ExSaveRefused("more objects than a PDF file can number");
  TznPDXRefEntry entry;
  entry.SetOffset(Out.GetPosition());
  entry.SetGenNum(0);
  entry.SetKind(TznPDXRefEntry::kInUse);
  XRef->SetEntry(Num, entry);
  Emit(IntToStrSafe(Num) + " 0 obj\r\n");
}

bool TznWriteWalk::IsExemptContainer(const TznPDBaseObject& Obj, TznPDBaseDoc* Doc) const {
  return Doc && static_cast<const TznPDBaseObject*>(Doc->GetEncrypt()) == &Obj;
}

void TznWriteWalk::Begin(TznPDBaseObject& Obj) {
  Frame f;
  f.Obj = &Obj;
  f.Doc = DocumentOf(&Obj);
  f.OldNum = Obj.GetObjNum();
  f.OldGen = Obj.GetGenNum();
  f.NewNum = -1;
  if (Obj.IsIndirect() && XRef) f.NewNum = Allocate(Obj);
  Obj.SetWritten(true);
  if (Obj.IsArray()) static_cast<TznPDArray&>(Obj).CollectReferences(f.Refs);
  else if (Obj.IsDictionary()) static_cast<TznPDDictionary&>(Obj).CollectReferences(f.Refs);
  else if (auto* s = static_cast<TznPDStream*>(&Obj); Obj.IsStream() && s->GetDictionary()) {
    s->GetDictionary()->CollectReferences(f.Refs);
    // The Length is written as a direct number, so its object is not needed.
    if (TznPDBaseObject* length = s->GetDictionary()->GetRawValue("Length"); length && length->IsIndirectRef())
      std::erase(f.Refs, length);
  }
  Stack.push_back(std::move(f));
}

void TznWriteWalk::WriteLeaf(TznPDBaseObject& Obj, TznPDBaseDoc* Doc) {
  if (OnlyModified && !Obj.GetModified()) return;
  const bool indirect = Obj.IsIndirect() && XRef;
  if (indirect) Record(Allocate(Obj));
  Obj.SetWritten(true);
  if (Obj.IsString()) WriteString(static_cast<const TznPDString&>(Obj), Doc, Obj.GetObjNum(), 0, {}, false);
  else WriteValue(&Obj, Obj, nullptr, -1, -1, {}, true, 0);
  if (indirect) Emit(kEndObj);
}

void TznWriteWalk::Finish(Frame& F) {
  TznPDBaseObject& obj = *F.Obj;
  if (obj.IsStream()) {
    auto& s = static_cast<TznPDStream&>(obj);
    if (s.GetDictionary() && s.GetDictionary()->GetModified()) s.SetModified(true);
  }
  if (OnlyModified && !obj.GetModified()) {
    if (F.NewNum >= 0) {
      obj.SetObjNum(F.OldNum);
      obj.SetGenNum(F.OldGen);
      if (XRef->GetLastObjNum() == F.NewNum) XRef->SetLastObjNum(F.NewNum - 1);
    }
    return;
  }
  const int64_t start = Out.GetPosition();
  if (F.NewNum >= 0) Record(F.NewNum);
  const int32_t keyNum = F.NewNum >= 0 ? F.NewNum : -1;
  const int32_t keyGen = F.NewNum >= 0 ? 0 : -1;
  const bool exempt = IsExemptContainer(obj, F.Doc);
  if (obj.IsStream()) {
    WriteStreamBody(static_cast<TznPDStream&>(obj), F.Doc, keyNum);
  } else {
    WriteValue(&obj, obj, F.Doc, keyNum, keyGen, {}, exempt, 0);
    if (F.NewNum >= 0) Emit(kEndObj);
  }
  F.TextBytes = Out.GetPosition() - start;
}

int32_t TznWriteWalk::Run(TznPDBaseObject& Root) {
  if (!IsContainer(&Root)) {
    const int64_t start = Out.GetPosition();
    WriteLeaf(Root, nullptr);
    return static_cast<int32_t>(Out.GetPosition() - start);
  }
  Begin(Root);
  int64_t rootBytes = 0;
  while (!Stack.empty()) {
    Frame& f = Stack.back();
    if (f.Child) {
      if (f.Child->GetModified()) f.Obj->SetModified(true);
      f.Child = nullptr;
    }
    if (f.Next < f.Refs.size()) {
      TznPDBaseObject* ref = f.Refs[f.Next++];
      if (!f.Doc) continue;
      const int32_t num = ref->GetObjNum();
      if (f.Doc->IsObjectWritten(num)) {
        // Written earlier in this save under a new number: a changed target
        // makes its holder change too, so the holder's reference follows.
        TznPDBaseObject* target = f.Doc->GetObject(num);
        if (target && target->GetModified() && target != f.Obj) f.Obj->SetModified(true);
        continue;
      }
      TznPDBaseObject* target = f.Doc->GetObject(num);
      if (!target) continue;
      if (IsContainer(target)) {
        f.Child = target;
        Begin(*target);  // invalidates f
        continue;
      }
      WriteLeaf(*target, f.Doc);
      if (target->GetModified()) f.Obj->SetModified(true);
      continue;
    }
    if (Stack.size() == 1 && SkipRoot) {
      Stack.pop_back();
      break;
    }
    Finish(f);
    if (Stack.size() == 1) rootBytes = f.TextBytes;
    Stack.pop_back();
  }
  return static_cast<int32_t>(rootBytes);
}

void TznWriteWalk::WriteString(const TznPDString& S, TznPDBaseDoc* Doc, int32_t KeyNum, int32_t KeyGen,
                               std::string_view Key, bool Exempt) {
  if (Exempt || !SaveEncrypts(Doc)) {
    Emit(S.IsHex() ? "<" + S.GetValue() + ">" : EscapeLiteral(S.GetValue()));
    return;
  }
  std::string bytes;
  if (S.IsHex()) {
    const std::vector<uint8_t> b = HexToBytes(S.GetValue());
    bytes.assign(b.begin(), b.end());
  } else {
    bytes = S.GetValue();
  }
  if (Key == "Author" || Key == "Title" || Key == "Keywords" || Key == "Producer" || Key == "Creator" ||
      Key == "Subject")
    bytes = InfoTextAsUTF16(S, std::move(bytes));
  if (bytes.empty()) {
    Emit("<>");
    return;
  }
  const std::string encrypted = CryptObjectData(*Doc->GetEncryptionSettings(), KeyNum, KeyGen < 0 ? 0 : KeyGen, bytes);
  Emit("<" + BytesToHexStr(encrypted) + ">");
}

void TznWriteWalk::WriteValue(TznPDBaseObject* Value, TznPDBaseObject& Container, TznPDBaseDoc* Doc, int32_t KeyNum,
                              int32_t KeyGen, std::string_view Key, bool Exempt, int32_t Depth) {
  // Keywords and error tokens of a damaged file hold no value.
  if (!Value || Value->IsCommand() || Value->IsError() || Value->IsEOF()) return;
  if (Depth > kMaxNestingDepth) {
    Emit("null");
    return;
  }
  if (Value != &Container && Container.GetModified()) Value->SetModified(true);
  if (Value->IsIndirectRef()) {
    if (!Doc) {
      Emit(IntToStrSafe(Value->GetObjNum()) + " " + IntToStrSafe(Value->GetGenNum()) + " R");
      return;
    }
    const int32_t num = Value->GetObjNum();
    if (Doc->IsObjectWritten(num)) {
      TznPDBaseObject* target = Doc->GetObject(num);
      // A new number has generation 0; an object visited and left as it
      // was (incremental save) keeps its own generation.
      Value->SetObjNum(target->GetObjNum());
      Value->SetGenNum(std::max(target->GetGenNum(), 0));
      Emit(IntToStrSafe(Value->GetObjNum()) + " " + IntToStrSafe(Value->GetGenNum()) + " R");
    } else if (!OnlyModified) {
      // A full save numbers everything afresh: a reference to an object
      // that could not be had would name another object.
      Doc->GetReport().MissingReferences.push_back(num);
      Emit("null");
    } else {
      Emit(IntToStrSafe(num) + " " + IntToStrSafe(std::max(Value->GetGenNum(), 0)) + " R");
    }
    return;
  }
  if (Value->IsString()) {
    WriteString(static_cast<const TznPDString&>(*Value), Doc, KeyNum, KeyGen, Key,
                Exempt || Key == "U" || Key == "O" || Key == "ID");
    Value->SetWritten(true);
    return;
  }
  if (Value->IsArray()) {
    auto* a = static_cast<TznPDArray*>(Value);
    // Kids and Contents list objects: an entry that names none (an object
    // that could not be read, a null, a stray number) is left out, as other
    // readers reject it there; a lost object is still reported.
    const bool objectList = Key == "Kids" || Key == "Contents";
    Emit("[ ");
    for (int32_t i = 0; i < a->GetCount(); ++i) {
      TznPDBaseObject* item = a->GetRawItem(i);
      if (!item || item->IsCommand() || item->IsError() || item->IsEOF()) continue;
      if (objectList && !item->IsDictionary() && !item->IsStream()) {
        if (!item->IsIndirectRef()) continue;
        if (Doc && !OnlyModified && !Doc->IsObjectWritten(item->GetObjNum())) {
          Doc->GetReport().MissingReferences.push_back(item->GetObjNum());
          continue;
        }
        // A kid is a dictionary and a content list holds streams: a
        // reference to anything else is left out too.
        if (Doc) {
          const TznPDBaseObject* target = Doc->GetObject(item->GetObjNum());
          if (target && !(Key == "Kids" ? target->IsDictionary() : target->IsStream())) continue;
        }
      }
      WriteValue(item, *a, Doc, KeyNum, KeyGen, Key == "ID" ? "ID" : std::string_view(), Exempt, Depth + 1);
      Emit(" ");
    }
    Emit("]");
    Value->SetWritten(true);
    return;
  }
  if (Value->IsDictionary()) {
    auto* d = static_cast<TznPDDictionary*>(Value);
    Emit("<<");
    for (int32_t i = 0; i < d->GetCount(); ++i) {
      TznPDBaseObject* v = d->GetRawValueByIndex(i);
      if (!v || v->IsCommand() || v->IsError() || v->IsEOF()) continue;
      const std::string key = d->GetKey(i);
      Emit(EscapeName(key) + " ");
      // A signature's Contents is written in clear.
      const bool clear = Exempt || (v->IsString() && static_cast<const TznPDString*>(v)->IsStoredInClear()) ||
                         (key == "Contents" && v->IsString() && d->GetRawValue("Type") && IsSignatureDictionary(*d));
      WriteValue(v, *d, Doc, KeyNum, KeyGen, key, clear, Depth + 1);
      Emit(" ");
    }
    Emit(">>");
    Value->SetWritten(true);
    return;
  }
  if (Value->IsStream()) {
    // A stream is only ever indirect in a valid file; written in place it
    // gets no end keywords.
    auto* s = static_cast<TznPDStream*>(Value);
    if (s->GetDictionary()) WriteValue(s->GetDictionary(), *s, Doc, KeyNum, KeyGen, {}, Exempt, Depth + 1);
    Emit("\r\nstream\r\n");
    ForEachBlock(s->GetStream(), [&](uint8_t* Bytes, int64_t Count) { Out.Write(Bytes, Count); });
    return;
  }
  if (Value->IsInteger()) Emit(IntToStrSafe(static_cast<const TznPDInteger*>(Value)->GetValue()));
  else if (Value->IsReal()) {
    const auto* real = static_cast<const TznPDReal*>(Value);
    Emit(real->IsWholeToken() ? std::to_string(real->GetWhole()) : FloatToPDFStr(real->GetValue()));
  }
  else if (Value->IsBoolean()) Emit(static_cast<const TznPDBoolean*>(Value)->GetValue() ? "true" : "false");
  else if (Value->IsName()) Emit(EscapeName(static_cast<const TznPDName*>(Value)->GetValue()));
  else if (Value->IsNull()) Emit("null");
  else return;
  Value->SetWritten(true);
}

void TznWriteWalk::WriteStreamBody(TznPDStream& S, TznPDBaseDoc* Doc, int32_t KeyNum) {
  TznPDDictionary* dict = S.GetDictionary();
  std::unique_ptr<TznPDDictionary> own;
  if (!dict) {
    own = TznPDDictionary::Create(Doc);
    dict = own.get();
  }
  const TznPDBaseObject* filter = dict->GetValue("Filter");
  const bool hasFilter = filter && !filter->IsNull();
  TznStream* chain = S.GetStream();
  const bool decodable = chain && chain->GetStreamKind() != kStreamCrypt && dynamic_cast<TznFilterStream*>(chain) &&
                         !KeepsEncodedForm(chain);
  const bool encrypt = SaveEncrypts(Doc) && !IsExemptContainer(S, Doc) &&
                       !StreamStoredInClear(*dict, *Doc->GetEncryptionSettings());
  // The data goes out a block at a time; RC4 runs on across the blocks.
  std::unique_ptr<TznRC4> cipher;
  auto startCipher = [&](int64_t Length) {
    if (encrypt && Length > 0) cipher = std::make_unique<TznRC4>(ObjectKey(Doc->GetEncryptionSettings()->FileKey, KeyNum, 0));
  };
  auto put = [&](uint8_t* Bytes, int64_t Count) {
    if (cipher) cipher->Apply(Bytes, static_cast<size_t>(Count));
    Out.Write(Bytes, Count);
  };
  TznStream* raw = RawStreamSource(&S);
  if (hasFilter && (!S.GetModified() || !decodable)) {
    // The stored bytes as they are (decrypted when the source was), passed
    // from the source to the output: counted first, for the Length that
    // comes before them, then copied.
    TznStream* counted = raw;
    if (raw && raw->GetStreamKind() == kStreamCrypt) counted = static_cast<TznFilterStream*>(raw)->GetSource();
    const int64_t length = ForEachBlock(counted, [](uint8_t*, int64_t) {});
    dict->SetValue("Length", TznPDInteger::Create(StreamLength(length)));
    WriteValue(dict, *dict, Doc, KeyNum, 0, {}, false, 0);
    Emit("\r\nstream\r\n");
    startCipher(length);
    const int64_t copied = ForEachBlock(raw, put);
    // The source changed under the save: its Length would be wrong.
    if (copied != length) throw ExInvalidStream();
  } else {
    // Changed data through its chain, or unfiltered data as stored,
    // compressed as it is read.
    if (Deflater) Deflater->Reset();
    else Deflater = std::make_unique<TznBlockDeflater>();
    TznBlockDeflater& deflater = *Deflater;
    ForEachBlock(hasFilter ? chain : raw, [&](uint8_t* Bytes, int64_t Count) { deflater.Add(Bytes, Count); });
    deflater.Finish();
    if (deflater.Size() > 0) {
      dict->SetValue("Filter", TznPDName::Create("FlateDecode"));
      dict->Remove("DecodeParms");
    }
    dict->SetValue("Length", TznPDInteger::Create(StreamLength(deflater.Size())));
    WriteValue(dict, *dict, Doc, KeyNum, 0, {}, false, 0);
    Emit("\r\nstream\r\n");
    startCipher(deflater.Size());
    for (std::string& piece : deflater.Pieces()) {
      put(reinterpret_cast<uint8_t*>(piece.data()), static_cast<int64_t>(piece.size()));
      std::string().swap(piece);
    }
  }
  if (S.IsIndirect()) Emit("\r\nendstream\r\nendobj\r\n");
  S.SetWritten(true);
}

}  // namespace

bool SaveEncrypts(const TznPDBaseDoc* Document) {
  const TznEncryptionSettings* s = Document ? Document->GetEncryptionSettings() : nullptr;
  return s && s->Enabled && s->HasKey();
}

std::string EscapeName(std::string_view Name) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out = "/";
  for (unsigned char c : Name) {
    if (c < 0x21 || c > 0x7E || c == '#' || PDFCharClass[c] != 0) {
      out += '#';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string EscapeLiteral(std::string_view Text) {
  std::string out = "(";
  for (char c : Text) {
    switch (c) {
      case 8: out += "\\b"; break;
      case 9: out += "\\t"; break;
      case 10: out += "\\n"; break;
      case 12: out += "\\f"; break;
      case 13: out += "\\r"; break;
      case '(': out += "\\("; break;
      case ')': out += "\\)"; break;
      case '\\': out += "\\\\"; break;
      default: out += c;
    }
  }
  return out + ")";
}

int32_t WriteObjectTree(TznPDBaseObject& Root, TznStream& Stream, bool OnlyModified, TznPDXRef* XRef) {
  TznWriteWalk walk(Stream, OnlyModified, XRef);
  return walk.Run(Root);
}

void WriteReferencedObjects(TznPDBaseObject& Root, TznStream& Stream, bool OnlyModified, TznPDXRef* XRef) {
  if (!IsContainer(&Root)) return;
  TznWriteWalk walk(Stream, OnlyModified, XRef);
  walk.SkipRoot = true;
  walk.Run(Root);
}

// Each class writes through the walk.
int32_t TznPDInteger::Write(TznStream& S, bool M, TznPDXRef* X) { return WriteObjectTree(*this, S, M, X); }
int32_t TznPDReal::Write(TznStream& S, bool M, TznPDXRef* X) { return WriteObjectTree(*this, S, M, X); }
int32_t TznPDBoolean::Write(TznStream& S, bool M, TznPDXRef* X) { return WriteObjectTree(*this, S, M, X); }
int32_t TznPDName::Write(TznStream& S, bool M, TznPDXRef* X) { return WriteObjectTree(*this, S, M, X); }
int32_t TznPDNull::Write(TznStream& S, bool M, TznPDXRef* X) { return WriteObjectTree(*this, S, M, X); }
int32_t TznPDString::Write(TznStream& S, bool M, TznPDXRef* X) { return WriteObjectTree(*this, S, M, X); }
int32_t TznPDArray::Write(TznStream& S, bool M, TznPDXRef* X) { return WriteObjectTree(*this, S, M, X); }
int32_t TznPDDictionary::Write(TznStream& S, bool M, TznPDXRef* X) { return WriteObjectTree(*this, S, M, X); }
int32_t TznPDStream::Write(TznStream& S, bool M, TznPDXRef* X) { return WriteObjectTree(*this, S, M, X); }

}  // namespace toolkit
