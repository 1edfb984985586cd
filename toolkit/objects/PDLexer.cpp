#include "PDLexer.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <string>
#include <system_error>

#include "PDBoolean.h"
#include "PDCommand.h"
#include "PDEOF.h"
#include "PDError.h"
#include "PDInteger.h"
#include "PDName.h"
#include "PDNull.h"
#include "PDReal.h"
#include "PDString.h"
#include "znMethods.h"

namespace toolkit {

namespace {

bool IsDigit(int32_t c) { return c >= '0' && c <= '9'; }
bool IsRegular(int32_t c) { return c >= 0 && PDFCharClass[static_cast<size_t>(c)] == 0; }
bool IsWhite(int32_t c) { return c >= 0 && PDFCharClass[static_cast<size_t>(c)] == 1; }
bool IsStrayByte(int32_t c) { return c >= 0 && (c < 0x21 || c > 0x7E); }
int32_t HexValue(int32_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Bytes of a string gathered in a small buffer and appended a block at a
// time, so that a long string costs no call per byte. Flush ends it.
class TTextGather {
 public:
  explicit TTextGather(std::string& Text_) : Text(Text_) {}
  void Put(int32_t c) {
    Buffer[Count++] = static_cast<char>(c);
    if (Count == sizeof Buffer) Flush();
  }
  void Flush() {
    Text.append(Buffer, Count);
    Count = 0;
  }

 private:
  std::string& Text;
  char Buffer[128];
  size_t Count = 0;
};

}  // namespace

TznPDLexer::~TznPDLexer() {
  if (OwnsStream) ReleaseStream(Stream);
}

void TznPDLexer::SkipLineEnd() {
  for (;;) {
    const int32_t c = Stream->ReadByte();
    if (c < 0 || c == '\n') return;
    if (c == '\r') {
      if (Stream->PeekByte() == '\n') Stream->ReadByte();
      return;
    }
  }
}

TznPDBaseObjectPtr TznPDLexer::NextToken() {
  int32_t c;
  for (;;) {
    c = Stream->ReadByte();
    if (c < 0) return TznPDEOF::Create();
    if (IsWhite(c)) continue;
    if (c == '%') {
      for (;;) {
        c = Stream->ReadByte();
        if (c < 0 || c == '\r' || c == '\n') break;
      }
      if (c < 0) return TznPDEOF::Create();
      continue;
    }
    break;
  }
  switch (c) {
    case '(':
      return ReadLiteralString();
    case ')':
    case '{':
    case '}':
      return TznPDError::Create();
    case '/':
      return ReadName();
    case '<':
      if (Stream->PeekByte() == '<') {
        Stream->ReadByte();
        return TznPDCommand::Create("<<");
      }
      return ReadHexString();
    case '>':
      if (Stream->PeekByte() == '>') {
        Stream->ReadByte();
        return TznPDCommand::Create(">>");
      }
      return TznPDError::Create();
    case '[':
      return TznPDCommand::Create("[");
    case ']':
      return TznPDCommand::Create("]");
    default:
      break;
  }
  if (c == '-' || c == '+' || c == '.' || IsDigit(c)) return ReadNumber(c);
  return ReadKeyword(c);
}

// The token's text is read exactly: a real is the double nearest to its
// digits, an integer token beyond the 32 bits of TznPDInteger a real that
// keeps its 64-bit value, and one beyond 64 bits the real of its value (as
// most readers take it). A "-" inside the fraction is skipped.
TznPDBaseObjectPtr TznPDLexer::ReadNumber(int32_t First) {
  // Any double is written in far fewer characters; more integral digits
  // than this only say the value is out of range.
  constexpr size_t kMaxText = 1024;
  std::string text;
  bool fraction = First == '.';
  bool digit = IsDigit(First);
  bool tooLong = false;
  if (First != '+') text.push_back(static_cast<char>(First));  // ISO 32000-1, 7.3.3: "+17" is 17
  auto keep = [&](int32_t c, bool integral) {
    if (text.size() < kMaxText) text.push_back(static_cast<char>(c));
    else if (integral) tooLong = true;
  };
  if (!fraction) {
    // Leading zeros say nothing of the value: a run of them (a damaged
    // file's "000...0001 0 obj") is no number out of range.
    while (IsDigit(Stream->PeekByte())) {
      const int32_t c = Stream->ReadByte();
      digit = true;
      if (text == "0" || text == "-0") text.back() = static_cast<char>(c);
      else keep(c, true);
    }
    if (Stream->PeekByte() == '.') {
      Stream->ReadByte();
      fraction = true;
      keep('.', true);
    }
  }
  if (fraction) {
    for (;;) {
      const int32_t p = Stream->PeekByte();
      if (IsDigit(p)) {
        keep(Stream->ReadByte(), false);
        digit = true;
      } else if (p == '-') {
        Stream->ReadByte();
      } else {
        break;
      }
    }
  }
  if (!digit) return fraction ? TznPDBaseObjectPtr(TznPDReal::Create(0)) : TznPDBaseObjectPtr(TznPDInteger::Create(0));
  const char* end = text.data() + text.size();
  if (!fraction && !tooLong) {
    int64_t whole = 0;
    const auto r = std::from_chars(text.data(), end, whole);
    if (r.ec == std::errc() && r.ptr == end) {
      if (whole >= std::numeric_limits<int32_t>::min() && whole <= std::numeric_limits<int32_t>::max())
        return TznPDInteger::Create(static_cast<int32_t>(whole));
      return TznPDReal::CreateWholeToken(whole);
    }
  }
  double value = 0;
  const auto r = std::from_chars(text.data(), end, value, std::chars_format::fixed);
  if (tooLong || r.ec == std::errc::result_out_of_range) {
    // Beyond what a double holds: the largest real of its sign; a fraction
    // too small to hold reads 0.
    const std::string_view integral = std::string_view(text).substr(0, text.find('.'));
    const bool large = tooLong || integral.find_first_not_of("-0") != std::string_view::npos;
    value = !large ? 0 : text[0] == '-' ? std::numeric_limits<double>::lowest() : std::numeric_limits<double>::max();
  } else if (r.ec != std::errc()) {
    value = 0;
  }
  return TznPDReal::Create(value);
}

// "#" followed by two hex digits is the byte they give (ISO 32000-1 7.3.5);
// the name keeps the decoded bytes and the writer escapes them again.
TznPDBaseObjectPtr TznPDLexer::ReadName() {
  std::string text;
  while (IsRegular(Stream->PeekByte())) {
    int32_t c = Stream->ReadByte();
    if (c == '#') {
      const int32_t h = HexValue(Stream->PeekByte());
      if (h >= 0) {
        Stream->ReadByte();
        const int32_t l = HexValue(Stream->PeekByte());
        if (l >= 0) {
          Stream->ReadByte();
          c = h * 16 + l;
        } else {
          // "#" and one digit: kept as written.
          if (text.size() < kMaxTokenBytes) text += '#';
          c = "0123456789ABCDEF"[h];
        }
      }
    }
    if (text.size() < kMaxTokenBytes) text += static_cast<char>(c);
  }
  return TznPDName::Create(std::move(text));
}

// A byte outside printable ASCII is in no keyword: a run of such bytes is a
// keyword of its own (damage the parser passes over), and it ends a keyword
// or starts the next one, so "R\xC151" reads as "R", the damage and 51.
TznPDBaseObjectPtr TznPDLexer::ReadKeyword(int32_t First) {
  std::string text(1, static_cast<char>(First));
  if (IsStrayByte(First)) {
    while (IsRegular(Stream->PeekByte()) && IsStrayByte(Stream->PeekByte())) {
      const int32_t c = Stream->ReadByte();
      if (text.size() < kMaxTokenBytes) text += static_cast<char>(c);
    }
    return TznPDCommand::Create(std::move(text));
  }
  while (IsRegular(Stream->PeekByte()) && !IsStrayByte(Stream->PeekByte())) {
    const int32_t c = Stream->ReadByte();
    if (text.size() < kMaxTokenBytes) text += static_cast<char>(c);
  }
  if (text == "true") return TznPDBoolean::Create(true);
  if (text == "false") return TznPDBoolean::Create(false);
  if (text == "null") return TznPDNull::Create();
  return TznPDCommand::Create(std::move(text));
}

TznPDBaseObjectPtr TznPDLexer::ReadHexString() {
  std::string text;
  TTextGather gather(text);
  for (;;) {
    const int32_t c = Stream->ReadByte();
    if (c < 0 || c == '>') break;
    // Only hex digits carry the string (ISO 32000-1 7.3.4.3); any other
    // byte is damage that readers pass over, so it is not kept either.
    if (HexValue(c) < 0) continue;
    gather.Put(c);
  }
  gather.Flush();
  return TznPDString::Create(std::move(text), true);
}

TznPDBaseObjectPtr TznPDLexer::ReadLiteralString() {
  std::string text;
  TTextGather gather(text);
  int32_t depth = 1;
  for (;;) {
    int32_t c = Stream->ReadByte();
    if (c < 0) break;
    if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (--depth == 0) break;
    } else if (c == '\\') {
      c = Stream->ReadByte();
      if (c < 0) break;
      switch (c) {
        case 'n': c = '\n'; break;
        case 'r': c = '\r'; break;
        case 't': c = '\t'; break;
        case 'b': c = 8; break;
        case 'f': c = 12; break;
        case '\r':
          if (Stream->PeekByte() == '\n') Stream->ReadByte();
          continue;
        case '\n':
          continue;
        default:
          if (c >= '0' && c <= '7') {
            int32_t value = c - '0';
            for (int i = 0; i < 2; ++i) {
              const int32_t p = Stream->PeekByte();
              if (p < '0' || p > '7') break;
              Stream->ReadByte();
              value = value * 8 + (p - '0');
            }
            c = value & 0xFF;
          }
          break;
      }
    }
    gather.Put(c);
  }
  gather.Flush();
  return TznPDString::Create(std::move(text), false);
}

}  // namespace toolkit
