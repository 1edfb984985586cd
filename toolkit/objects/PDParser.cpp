#include "PDParser.h"

#include <algorithm>

#include "BaseStream.h"
#include "CryptStream.h"
#include "PDArray.h"
#include "PDBaseDoc.h"
#include "PDCommand.h"
#include "PDDictionary.h"
#include "PDError.h"
#include "PDIndirectRef.h"
#include "PDInteger.h"
#include "PDName.h"
#include "PDNull.h"
#include "PDStream.h"
#include "PDString.h"
#include "PDXRef.h"
#include "ToolkitLimits.h"
#include "platform/PlatStreams.h"
#include "znMethods.h"

#if __has_include("PDFilterManager.h")
#include "PDFilterManager.h"
#define TOOLKIT_HAVE_FILTER_MANAGER 1
#endif

namespace toolkit {

namespace {

bool IsKeyword(const TznPDBaseObject* Obj, std::string_view Text) { return Obj && Obj->IsCommandEqual(Text); }

bool IsEnd(const TznPDBaseObject* Obj) { return !Obj || Obj->IsEOF(); }

// The lexer gives a run of bytes outside printable ASCII as a keyword of
// its own: damage, never a PDF keyword.
bool IsStray(const TznPDBaseObject* Obj) {
  if (!Obj || !Obj->IsCommand()) return false;
  const std::string& text = static_cast<const TznPDCommand*>(Obj)->GetKeyword();
  const auto c = static_cast<unsigned char>(text.empty() ? 'x' : text[0]);
  return c < 0x21 || c > 0x7E;
}


// Bytes of the platform stream under Base from Position; fewer at the end.
std::string ReadAt(TznStream& Base, int64_t Position, int64_t Count) {
  plat::TStream* ps = Base.GetStream();
  if (!ps || Position < 0 || Count <= 0) return {};
  const int64_t size = ps->Size();
  if (Position >= size) return {};
  Count = std::min(Count, size - Position);
  std::string out(static_cast<size_t>(Count), '\0');
  ps->Seek(Position, plat::soBeginning);
  const int64_t n = ps->Read(out.data(), Count);
  out.resize(static_cast<size_t>(std::max<int64_t>(n, 0)));
  return out;
}

// A stream object over Data: through the filter chain the dictionary names
// when the filter layer can build it, else over the raw data.
std::unique_ptr<TznPDStream> MakeStreamObject(std::unique_ptr<TznPDDictionary> Dictionary, TznStream* Data) {
#ifdef TOOLKIT_HAVE_FILTER_MANAGER
  if (auto built = TznPDFilterManager::BuildStream(Dictionary, Data)) return built;
#endif
  return TznPDStream::Create(Data, std::move(Dictionary));
}

// The position of the first Keyword at or after Start that ends a token:
// no regular byte follows it, and no byte that opens a token ("(", "<",
// "[", "{", "/", "%") after white space or a delimiter precedes it, so
// data glued to "endstream" ("re fendstream", binary data ending in any
// byte) ends there while "endstream." and "(endstream is text)" in stream
// data are no keyword; -1 when there is none. The search reads blocks that overlap by the keyword's length and
// the bytes either side of it.
int64_t SearchForward(TznStream& Base, int64_t Start, int64_t Size, std::string_view Keyword, TznKeywordSearch& Cache) {
  if (Start >= Cache.NoneFrom) return -1;
  if (Start >= Cache.From && Start <= Cache.At) return Cache.At;
  constexpr int64_t kBlock = 1 << 16;
  const auto k = static_cast<int64_t>(Keyword.size());
  for (int64_t at = Start; at < Size; at += kBlock) {
    // Two bytes before the block and one after the keyword.
    const int64_t back = std::min<int64_t>(at, 2);
    const std::string block = ReadAt(Base, at - back, back + kBlock + k + 1);
    for (size_t hit = block.find(Keyword, static_cast<size_t>(back));
         hit != std::string::npos && static_cast<int64_t>(hit) < back + kBlock; hit = block.find(Keyword, hit + 1)) {
      const size_t after = hit + Keyword.size();
      if (after < block.size() && PDFCharClass[static_cast<uint8_t>(block[after])] == 0) continue;
      const auto position = at - back + static_cast<int64_t>(hit);
      const char b = hit > 0 ? block[hit - 1] : ' ';
      // An opening byte after white space or a delimiter starts a token
      // ("(endstream is text)"); after a regular byte it ends binary data.
      const bool opens = b == '(' || b == '<' || b == '[' || b == '{' || b == '/' || b == '%';
      if (opens && (hit < 2 || PDFCharClass[static_cast<uint8_t>(block[hit - 2])] != 0)) continue;
      Cache.From = Start;
      Cache.At = position;
      return Cache.At;
    }
    if (static_cast<int64_t>(block.size()) <= back + kBlock) break;
  }
  Cache.NoneFrom = std::min(Cache.NoneFrom, Start);
  return -1;
}

// The position of the last Keyword that starts at or after Start and ends
// by End, as a word of its own: white space (or Start) before it, no
// regular byte after it, so "(endobj is text)" in the data is no keyword.
// -1 when there is none; one pass over the bytes.
int64_t SearchLastKeywordBefore(TznStream& Base, int64_t Start, int64_t End, std::string_view Keyword) {
  constexpr int64_t kBlock = 1 << 16;
  const auto k = static_cast<int64_t>(Keyword.size());
  int64_t last = -1;
  for (int64_t at = Start; at + k <= End; at += kBlock) {
    // One byte before the block and one after the keyword, for the checks.
    const int64_t back = at > Start ? 1 : 0;
    const int64_t want = std::min(kBlock + k, End + 1 - at) + back;
    const std::string block = ReadAt(Base, at - back, want);
    for (size_t hit = block.find(Keyword, static_cast<size_t>(back)); hit != std::string::npos;
         hit = block.find(Keyword, hit + 1)) {
      const auto offset = static_cast<int64_t>(hit) - back;
      if (offset >= kBlock || at + offset + k > End) break;
      const bool before = hit == 0 || PDFCharClass[static_cast<uint8_t>(block[hit - 1])] == 1;
      const bool after = hit + Keyword.size() >= block.size() ||
                         PDFCharClass[static_cast<uint8_t>(block[hit + Keyword.size()])] != 0;
      if (before && after) last = at + offset;
    }
    if (static_cast<int64_t>(block.size()) < want) break;
  }
  return last;
}

// Whether the "obj" at Text[At] ends an object header "N G obj": two whole
// numbers before it, the first after white space, a delimiter or the start
// of Text, and no regular byte after it.
bool IsHeaderKeyword(std::string_view Text, size_t At) {
  if (At + 3 < Text.size() && PDFCharClass[static_cast<uint8_t>(Text[At + 3])] == 0) return false;
  size_t i = At;
  auto blanks = [&]() {
    const size_t end = i;
    while (i > 0 && PDFCharClass[static_cast<uint8_t>(Text[i - 1])] == 1) --i;
    return i < end;
  };
  auto digits = [&]() {
    const size_t end = i;
    while (i > 0 && Text[i - 1] >= '0' && Text[i - 1] <= '9') --i;
    return i < end;
  };
  if (!blanks() || !digits() || !blanks() || !digits()) return false;
  return i == 0 || PDFCharClass[static_cast<uint8_t>(Text[i - 1])] != 0;
}

// The position of the "obj" of the first object header whose keyword
// starts at or after Start, or -1; the search reads blocks that carry the
// bytes before them which a header needs.
int64_t SearchHeaderForward(TznStream& Base, int64_t Start, int64_t Size) {
  constexpr int64_t kBlock = 1 << 16;
  constexpr int64_t kBack = 40;
  for (int64_t at = Start; at < Size; at += kBlock) {
    const int64_t back = std::min(kBack, at);
    const std::string block = ReadAt(Base, at - back, back + kBlock + 3);
    for (size_t hit = block.find("obj", static_cast<size_t>(back)); hit != std::string::npos;
         hit = block.find("obj", hit + 1)) {
      if (hit >= static_cast<size_t>(back + kBlock)) break;
      if (IsHeaderKeyword(block, hit)) return at - back + static_cast<int64_t>(hit);
    }
    if (static_cast<int64_t>(block.size()) < back + kBlock + 3) break;
  }
  return -1;
}

}  // namespace

int64_t FindStreamBodyLength(TznStream& Base, int64_t Start, int64_t Length, TznEndstreamCache* Cache) {
  plat::TStream* ps = Base.GetStream();
  if (!ps) return std::max<int64_t>(Length, 0);
  const int64_t size = ps->Size();
  if (Start >= size) return 0;
  TznKeywordSearch none1, none2;
  TznKeywordSearch& endstreamSearch = Cache ? Cache->Endstream : none1;
  TznKeywordSearch& headerSearch = Cache ? Cache->Header : none2;
  // Where the next object starts at or after From: the line of the next
  // "N G obj" header; -1 when none follows. An "endobj" is no bound here:
  // a stream's data may say it (as text), the header of the object after
  // it cannot be part of it.
  auto nextObject = [&](int64_t From) -> int64_t {
    if (From >= headerSearch.NoneFrom) return -1;
    int64_t obj = -1;
    if (From >= headerSearch.From && From <= headerSearch.At) {
      obj = headerSearch.At;
    } else {
      obj = SearchHeaderForward(Base, From, size);
      if (obj < 0) {
        headerSearch.NoneFrom = std::min(headerSearch.NoneFrom, From);
        return -1;
      }
      headerSearch.From = From;
      headerSearch.At = obj;
    }
    const int64_t from = std::max(From, obj - 40);
    const std::string before = ReadAt(Base, from, obj - from);
    const size_t eol = before.find_last_of("\r\n");
    return eol == std::string::npos ? from : from + static_cast<int64_t>(eol) + 1;
  };
  // The body ends before the line end that precedes the keyword at Found.
  auto bodyBefore = [&](int64_t Found) {
    int64_t n = Found - Start;
    const std::string eol = ReadAt(Base, Start + std::max<int64_t>(n - 2, 0), std::min<int64_t>(n, 2));
    if (!eol.empty() && eol.back() == '\n') {
      --n;
      if (eol.size() == 2 && eol[0] == '\r') --n;
    } else if (!eol.empty() && eol.back() == '\r') {
      --n;
    }
    return n;
  };
  if (Length >= 0 && Length <= size - Start) {
    const std::string tail = ReadAt(Base, Start + Length, 64);
    size_t i = 0;
    while (i < tail.size() && PDFCharClass[static_cast<uint8_t>(tail[i])] == 1) ++i;
    if (tail.compare(i, 9, "endstream") == 0 && (i + 9 >= tail.size() || PDFCharClass[static_cast<uint8_t>(tail[i + 9])] != 0))
      return Length;
    // A Length that ends inside the body: the body runs on to the
    // "endstream" after that point when it comes before the next object,
    // as the engine reads it (a "endstream" written inside the body, before
    // the Length's end, does not cut it short). A Length that runs past
    // the next object's header is read like a missing one.
    const int64_t endstream = SearchForward(Base, Start + Length, size, "endstream", endstreamSearch);
    if (endstream >= 0) {
      const int64_t next = nextObject(Start);
      if (next < 0 || endstream <= next) return bodyBefore(endstream);
    }
  }
  // The Length is wrong: the body runs to the first "endstream" of the
  // object, else (the keyword missing or misspelt) to the object's own
  // "endobj": the last one before the next object, as a word of its own,
  // since the data may say it too. So a missing keyword cannot give a
  // stream the rest of the file.
  const int64_t next = nextObject(Start);
  const int64_t endstream = SearchForward(Base, Start, size, "endstream", endstreamSearch);
  if (endstream >= 0 && (next < 0 || endstream < next)) return bodyBefore(endstream);
  const int64_t endobj = SearchLastKeywordBefore(Base, Start, next < 0 ? size : next, "endobj");
  if (endobj >= 0) return bodyBefore(endobj);
  if (next >= 0) return Length >= 0 && Length <= next - Start ? Length : bodyBefore(next);
  return Length >= 0 ? std::min(Length, size - Start) : size - Start;
}

TznPDParser::TznPDParser(TznPDXRef* XRef_, TznPDLexer* Lexer_, bool ParseStreams_)
    : XRef(XRef_), Lexer(Lexer_), ParseStreams(ParseStreams_) {
  Lexer->GetStream()->Reset();
  Current = Lexer->NextToken();
  Next = Lexer->NextToken();
}

TznPDParser::~TznPDParser() = default;

const TznEncryptionSettings* TznPDParser::ReadSettings() {
  TznPDBaseDoc* doc = XRef ? XRef->GetDocument() : nullptr;
  return doc && doc->IsEncrypted() ? doc->GetReadSettings() : nullptr;
}

// A reference to a number above every number the file holds reads as null.
TznPDBaseObjectPtr TznPDParser::Reference(int32_t Num, int32_t Gen) const {
  if (XRef && XRef->NamesNoFileObject(Num)) {
    XRef->NoteNullReference(Num);
    return TznPDNull::Create();
  }
  return TznPDIndirectRef::Create(Num, Gen);
}

bool TznPDParser::NamesObject(int32_t Num, int32_t Gen) const {
  if (Num < 1 || Gen < 0 || Gen > 65535) return false;
  // Without a table there is nothing to ask: the pair is taken as it reads.
  if (!XRef) return true;
  const TznPDXRefEntry* entry = XRef->GetEntry(Num);
  return entry && entry->GetKind() != TznPDXRefEntry::kFree;
}

void TznPDParser::Advance() {
  if (InlineState <= 0 && IsKeyword(Next.get(), "ID")) {
    Lexer->SkipByte();
    InlineState = 1;
  } else if (InlineState > 0) {
    InlineState = InlineState > 1 ? 0 : InlineState + 1;
  }
  Current = std::move(Next);
  if (InlineState <= 0) Next = Lexer->NextToken();
  else Next = TznPDNull::Create();
}

TznPDBaseObjectPtr TznPDParser::ParseObject(const std::string& DecryptKey, bool Flag, int32_t Reserved,
                                            int32_t ObjNum, int32_t GenNum) {
  AtHeader = false;
  OpenDictionaries = 0;
  return Parse(DecryptKey, Flag, Reserved, ObjNum, GenNum, 0);
}

TznPDBaseObjectPtr TznPDParser::Parse(const std::string& Key, bool Flag, int32_t Reserved, int32_t ObjNum,
                                      int32_t GenNum, int32_t Depth) {
  if (InlineState == 2) {
    Current = Lexer->NextToken();
    Next = Lexer->NextToken();
    InlineState = 0;
  }
  // A stray byte is no object: the object is what follows it.
  while (IsStray(Current.get())) Advance();
  if (IsKeyword(Current.get(), "[") || IsKeyword(Current.get(), "<<")) {
    if (Depth >= kMaxNestingDepth) {
      Advance();
      return TznPDError::Create();
    }
    return IsKeyword(Current.get(), "[") ? ParseArray(Key, Flag, Reserved, ObjNum, GenNum, Depth + 1)
                                         : ParseDictionary(Key, Flag, Reserved, ObjNum, GenNum, Depth + 1);
  }
  if (Current && Current->IsInteger()) {
    const int32_t value = static_cast<const TznPDInteger*>(Current.get())->GetValue();
    Advance();
    // A stray byte between the two numbers of a reference ("3 \x9E0 R") is
    // passed over; one in the place of the generation ("9 \xB8 R") leaves
    // the reference to the object the table lists under that number.
    while (IsStray(Current.get()) && Next && Next->IsInteger()) Advance();
    // Inside an array or dictionary, two numbers and "obj" are the header
    // of the next object: the one being read lacks its end and ends here.
    if (Depth > 0 && Current && Current->IsInteger() && IsKeyword(Next.get(), "obj")) {
      AtHeader = true;
      return nullptr;
    }
    if (IsStray(Current.get()) && IsKeyword(Next.get(), "R") && NamesObject(value, 0)) {
      const TznPDXRefEntry* entry = XRef ? XRef->GetEntry(value) : nullptr;
      const int32_t gen =
          entry && entry->GetKind() == TznPDXRefEntry::kInUse ? std::clamp(entry->GetGenNum(), 0, 65535) : 0;
      Advance();
      Advance();
      return Reference(value, gen);
    }
    if (Current && Current->IsInteger()) {
      const int32_t gen = static_cast<const TznPDInteger*>(Current.get())->GetValue();
      if (IsKeyword(Next.get(), "R")) {
        Advance();
        Advance();
        return Reference(value, gen);
      }
      // A stray byte after the two numbers stands before their R
      // ("3 0\xA0R") or in its place ("4 0 \xF6 5 0 R"): a reference when the
      // pair names an object of the file.
      if (IsStray(Next.get()) && NamesObject(value, gen)) {
        Advance();
        Advance();
        if (IsKeyword(Current.get(), "R")) Advance();
        return Reference(value, gen);
      }
    }
    return TznPDInteger::Create(value);
  }
  if (Current && Current->IsString() && !Key.empty()) return DecryptString(ObjNum, GenNum);
  // The token itself is the object (a long string is not copied).
  TznPDBaseObjectPtr result = Current ? std::move(Current) : TznPDError::Create();
  Advance();
  return result;
}

TznPDBaseObjectPtr TznPDParser::ParseArray(const std::string& Key, bool Flag, int32_t Reserved, int32_t ObjNum,
                                           int32_t GenNum, int32_t Depth) {
  Advance();
  auto array = TznPDArray::Create(XRef ? XRef->GetDocument() : nullptr);
  // Only "]" ends an array; it also ends at its object's "endobj" or the
  // next object's header. A ">>" there closes the dictionary around an
  // array that lacks its "]" when what follows can only come after a
  // dictionary (a key, "endobj", "stream", or another ">>" while a second
  // dictionary is open to take it); it is left for that dictionary. Any
  // other ">>" (so a run of them inside one dictionary's array, decided at
  // its last), stray bytes, bare words and the closing bytes of nothing
  // (")", "}") are passed over: no items.
  while (!AtHeader && !IsEnd(Current.get()) && !IsKeyword(Current.get(), "]")) {
    // An "endobj" before the array's "]" (ahead of the next object) is a
    // stray word; otherwise it ends the object and the array with it.
    if (IsKeyword(Current.get(), "endobj")) {
      if (!ClosesBeforeNextObject(false)) break;
      Advance();
      continue;
    }
    if (IsKeyword(Current.get(), ">>")) {
      const TznPDBaseObject* next = Next.get();
      if (OpenDictionaries > 0 && (IsEnd(next) || next->IsName() || IsKeyword(next, "endobj") ||
                                   IsKeyword(next, "stream") || (IsKeyword(next, ">>") && OpenDictionaries > 1)))
        break;
      Advance();
      continue;
    }
    const bool container = IsKeyword(Current.get(), "[") || IsKeyword(Current.get(), "<<");
    if (IsStray(Current.get()) || Current->IsError() || (Current->IsCommand() && !container)) {
      Advance();
      continue;
    }
    // Null where the next object's header begins; a container cut there
    // keeps what it holds.
    if (TznPDBaseObjectPtr item = Parse(Key, Flag, Reserved, ObjNum, GenNum, Depth)) {
      // One number and "obj" ("[3 0 R 5 obj 5 0 R]") is no header: both
      // are stray.
      if (item->IsInteger() && IsKeyword(Current.get(), "obj")) {
        Advance();
        continue;
      }
      array->Add(std::move(item));
    }
  }
  if (IsKeyword(Current.get(), "]")) Advance();
  array->SetModified(false);
  return array;
}

TznPDBaseObjectPtr TznPDParser::ParseDictionary(const std::string& Key, bool Flag, int32_t Reserved,
                                                int32_t ObjNum, int32_t GenNum, int32_t Depth) {
  Advance();
  auto dict = TznPDDictionary::Create(XRef ? XRef->GetDocument() : nullptr);
  ++OpenDictionaries;
  // An unclosed dictionary ends at its object's "endobj" or the next
  // object's header, never in the next object of the file.
  while (!AtHeader && !IsEnd(Current.get()) && !IsKeyword(Current.get(), ">>")) {
    if (IsKeyword(Current.get(), "endobj")) {
      if (!ClosesBeforeNextObject(true)) break;
      Advance();
      continue;
    }
    if (!Current->IsName()) {
      // A stray word is skipped; an array or dictionary in a key's place
      // is skipped whole, so that its closing ">>" does not end this one,
      // and a number is read as one, to see whether it starts a header.
      if (IsKeyword(Current.get(), "<<") || IsKeyword(Current.get(), "[") || Current->IsInteger())
        Parse(Key, Flag, Reserved, ObjNum, GenNum, Depth);
      else
        Advance();
      continue;
    }
    const std::string name = static_cast<const TznPDName*>(Current.get())->GetValue();
    Advance();
    while (IsStray(Current.get()) || (IsKeyword(Current.get(), "endobj") && ClosesBeforeNextObject(true))) Advance();
    if (IsEnd(Current.get()) || Current->IsError()) break;
    // A key without a value before the end of the dictionary is dropped.
    if (IsKeyword(Current.get(), ">>") || IsKeyword(Current.get(), "endobj")) break;
    if (TznPDBaseObjectPtr value = Parse(Key, Flag, Reserved, ObjNum, GenNum, Depth)) dict->Add(name, std::move(value));
  }
  --OpenDictionaries;
  // A signature's Contents stored in clear keeps the bytes the file holds:
  // the decryption its string went through is undone (RC4, the handler's
  // only cipher, is its own inverse), and it is marked to be written so.
  TznPDBaseObject* contents = dict->GetRawValue("Contents");
  if (contents && contents->IsString() && IsSignatureDictionary(*dict)) {
    auto* s = static_cast<TznPDString*>(contents);
    const TznEncryptionSettings* settings = Key.empty() ? nullptr : ReadSettings();
    std::string stored;
    if (settings) {
      stored = CryptObjectData(*settings, ObjNum, GenNum, s->GetValue());
    } else if (s->IsHex()) {
      const std::vector<uint8_t> b = HexToBytes(s->GetValue());
      stored.assign(b.begin(), b.end());
    } else {
      stored = s->GetValue();
    }
    if (SignatureStoredInClear(*dict, stored)) {
      if (settings) {
        dict->Add("Contents", TznPDString::Create(BytesToHexStr(stored), true));
        s = static_cast<TznPDString*>(dict->GetRawValue("Contents"));
      }
      s->SetStoredInClear(true);
    }
  }
  dict->SetModified(false);
  if (ParseStreams && IsKeyword(Current.get(), ">>") && IsKeyword(Next.get(), "stream")) {
    TznPDBaseObjectPtr stream = ReadStreamBody(std::move(dict), ObjNum, GenNum);
    return Depth > 1 && stream->IsStream() ? OwnObject(std::move(stream)) : std::move(stream);
  }
  if (IsKeyword(Current.get(), ">>")) Advance();
  return dict;
}

// A stream written inside a container (a page's Contents in place) can only
// be an indirect object: it becomes one of the document under a new number,
// and the container refers to it, so that it is written as one.
TznPDBaseObjectPtr TznPDParser::OwnObject(TznPDBaseObjectPtr Stream) {
  TznPDBaseDoc* doc = XRef ? XRef->GetDocument() : nullptr;
  const int32_t num = doc ? doc->NewObjectNumber() : -1;
  if (num < 0) return Stream;
  Stream->SetObjNum(num);
  Stream->SetGenNum(0);
  Stream->SetWritten(false);
  doc->AddObject(std::move(Stream));
  return TznPDIndirectRef::Create(num, 0);
}

TznPDBaseObjectPtr TznPDParser::ReadStreamBody(std::unique_ptr<TznPDDictionary> Dictionary, int32_t ObjNum,
                                               int32_t GenNum) {
  TznStream* lexStream = Lexer->GetStream();
  Lexer->SkipLineEnd();
  const int64_t start = lexStream->GetPosition();
  auto* base = dynamic_cast<TznBaseStream*>(lexStream->GetBaseStream());
  if (!base) return TznPDError::Create();
  int64_t length = -1;
  if (TznPDBaseObject* value = Dictionary->GetValue("Length"); value && value->IsInteger())
    length = static_cast<const TznPDInteger*>(value)->GetValue();
  const int64_t body = FindStreamBodyLength(*base, start, length, XRef ? XRef->GetEndstreamCache() : nullptr);
  lexStream->Seek(start + body, 0);
  Advance();
  Advance();
  if (IsKeyword(Current.get(), "endstream")) Advance();

  TznStream* data = base->CreateSubStream(start, body, true);
  if (!data) return TznPDError::Create();
  if (const TznEncryptionSettings* settings = ReadSettings(); settings && !StreamStoredInClear(*Dictionary, *settings))
    data = new TznCryptStream(data, std::string(), *settings, false, 0, ObjNum, GenNum);
  auto stream = MakeStreamObject(std::move(Dictionary), data);
  stream->GetDictionary()->SetModified(false);
  return stream;
}

bool TznPDParser::ClosesBeforeNextObject(bool InDictionary) {
  const char* closer = InDictionary ? ">>" : "]";
  if (IsKeyword(Next.get(), closer)) return true;
  if (IsKeyword(Next.get(), "xref") || IsKeyword(Next.get(), "trailer")) return false;
  TznStream* lexStream = Lexer->GetStream();
  auto* base = lexStream ? dynamic_cast<TznBaseStream*>(lexStream->GetBaseStream()) : nullptr;
  plat::TStream* ps = base ? base->GetStream() : nullptr;
  if (!ps) return false;
  const int64_t from = lexStream->GetPosition();
  TLookahead& cache = InDictionary ? DictionaryLookahead : ArrayLookahead;
  if (from >= cache.From && from < cache.Until) return cache.Closes;
  const bool nextIsNumber = Next && Next->IsInteger();
  const int64_t saved = ps->Position();
  const int64_t size = ps->Size();
  constexpr int64_t kBlock = 1 << 16;
  constexpr int64_t kKeep = 64;  // bytes carried over, for keywords and numbers across blocks
  int64_t at = from;
  bool closes = false;
  bool stopped = false;
  std::string text;  // the bytes from textStart on
  int64_t textStart = from;
  // Whether "obj" at i of text follows two whole numbers. At the start of
  // the text stands the end of the Next token, a number or none.
  auto header = [&](size_t i) {
    auto blanks = [&]() {
      const size_t b = i;
      while (i > 0 && PDFCharClass[static_cast<uint8_t>(text[i - 1])] == 1) --i;
      return i < b;
    };
    auto digits = [&]() {
      const size_t b = i;
      while (i > 0 && text[i - 1] >= '0' && text[i - 1] <= '9') --i;
      return i < b;
    };
    if (!blanks() || i == 0 || !digits() || i == 0 || !blanks()) return false;
    if (i == 0) return textStart == from && nextIsNumber;
    if (!digits()) return false;
    return i == 0 || PDFCharClass[static_cast<uint8_t>(text[i - 1])] != 0;
  };
  while (!stopped && at < size) {
    const std::string block = ReadAt(*base, at, kBlock);
    if (block.empty()) break;
    // The last bytes looked at are looked at again: a keyword may run on.
    const size_t scanFrom = text.size() > 7 ? text.size() - 7 : 0;
    text += block;
    for (size_t i = scanFrom; i < text.size(); ++i) {
      const char c = text[i];
      if (InDictionary ? c == '>' && i + 1 < text.size() && text[i + 1] == '>' : c == ']') {
        closes = true;
        stopped = true;
        at = textStart + static_cast<int64_t>(i);
        break;
      }
      // A table's "xref" starts a line and goes on with a subsection, a
      // "trailer" with "<<".
      auto followed = [&text](size_t at, std::string_view chars) {
        while (at < text.size() && PDFCharClass[static_cast<uint8_t>(text[at])] == 1) ++at;
        return at < text.size() && chars.find(text[at]) != std::string_view::npos;
      };
      const bool lineStart = i > 0 && (text[i - 1] == '\n' || text[i - 1] == '\r');
      if ((c == 'o' && text.compare(i, 3, "obj") == 0 && header(i)) ||
          (c == 'x' && lineStart && text.compare(i, 4, "xref") == 0 && followed(i + 4, "0123456789")) ||
          (c == 't' && lineStart && text.compare(i, 7, "trailer") == 0 && followed(i + 7, "<"))) {
        stopped = true;
        at = textStart + static_cast<int64_t>(i);
        break;
      }
    }
    if (stopped) break;
    at += static_cast<int64_t>(block.size());
    // Keep a short tail so that a keyword split between blocks is still seen.
    if (text.size() > static_cast<size_t>(kKeep)) {
      const size_t drop = text.size() - static_cast<size_t>(kKeep);
      text.erase(0, drop);
      textStart += static_cast<int64_t>(drop);
    }
  }
  ps->Seek(saved, plat::soBeginning);
  cache = {from, std::max(at, from + 1), closes};
  return closes;
}

TznPDBaseObjectPtr TznPDParser::DecryptString(int32_t ObjNum, int32_t GenNum) {
  const auto* s = static_cast<const TznPDString*>(Current.get());
  TznPDBaseObjectPtr result;
  if (const TznEncryptionSettings* settings = ReadSettings()) {
    std::string bytes;
    if (s->IsHex()) {
      const std::vector<uint8_t> b = HexToBytes(s->GetValue());
      bytes.assign(b.begin(), b.end());
    } else {
      bytes = s->GetValue();
    }
    result = TznPDString::Create(CryptObjectData(*settings, ObjNum, GenNum, bytes), false);
  } else {
    result = std::move(Current);
  }
  Advance();
  return result;
}

}  // namespace toolkit
