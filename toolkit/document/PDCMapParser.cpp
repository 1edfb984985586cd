/*
 * Splits CMap text into tokens and gathers its ranges and single codes into vectors that the
 * lookups scan from front to back. Bytes pass from the stream through Fill, Peek and Read into
 * NextToken; the parser's constructor reacts to a few keywords, skips other tokens and stops at
 * "endcmap" or the end of the stream. The stream is read only during construction, so lookups
 * depend on nothing but the vectors.
 */
#include "PDCMapParser.h"

#include <charconv>

#include "platform/PlatExceptions.h"

namespace toolkit {

namespace {

bool IsWhite(int32_t c) { return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }
bool IsDelimiter(int32_t c) {
  return c == '%' || c == '(' || c == ')' || c == '/' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
         c == '}';
}

}  // namespace

bool TznPSTokenizer::Fill() {
  if (Ended || !Source) return false;
  FilledAt += static_cast<int64_t>(Length);
  Length = 0;
  Position = 0;
  while (Length < kBufferSize) {
    const int32_t b = Source->ReadByte();
    if (b < 0) {
      // Once set, the source is not read again, but the bytes gathered so far are still handed
      // out: 1500 bytes come as fills of 1024 and 476, then false.
      Ended = true;
      break;
    }
    Buffer[Length++] = static_cast<uint8_t>(b);
  }
  return Length > 0;
}

int32_t TznPSTokenizer::Peek() {
  if (Position >= Length && !Fill()) return -1;
  return Buffer[Position];
}

int32_t TznPSTokenizer::Read() {
  const int32_t c = Peek();
  if (c >= 0) ++Position;
  return c;
}

bool TznPSTokenizer::NextToken(std::string& Token) {
  Token.clear();
  int32_t c = Read();
  // Loops because a comment may be followed by white space and another comment. The line end that
  // closes a comment is itself white and is skipped on the next pass.
  for (;;) {
    while (c >= 0 && IsWhite(c)) c = Read();
    if (c != '%') break;
    while (c >= 0 && c != 10 && c != 13) c = Read();
  }
  if (c < 0) return false;
  auto put = [&](int32_t b) {
    // Bytes beyond the limit are dropped but still consumed, so an overlong token is cut short and
    // the next one starts in the right place.
    if (Token.size() < kMaxToken) Token.push_back(static_cast<char>(b));
  };
  put(c);
  if (c == '(') {
    for (;;) {
      c = Read();
      if (c < 0) break;
      put(c);
      // The byte after a backslash is taken unseen, so "\)" does not end the string; the backslash
      // stays in the token.
      if (c == '\\') {
        c = Read();
        if (c < 0) break;
        put(c);
      } else if (c == ')') {
        break;
      }
    }
  } else if (c == '[' || c == ']') {
    // one byte
  } else if ((c == '<' || c == '>') && Peek() == c) {
    // "<<" and ">>" open and close a dictionary; read as a hexadecimal
    // string, "<<" would swell up to the dictionary's first ">" and take the
    // Registry and Ordering with it.
    put(Read());
  } else if (c == '<') {
    for (;;) {
      c = Read();
      if (c < 0) break;
      if (IsWhite(c)) continue;
      put(c);
      if (c == '>') break;
    }
  } else {
    for (;;) {
      // Peeks so that a delimiter is left for the next token: "/Registry(Adobe)" splits into
      // "/Registry" and "(Adobe)".
      c = Peek();
      if (c < 0 || IsWhite(c) || IsDelimiter(c)) break;
      put(Read());
    }
  }
  return true;
}

int32_t CMapOperand(const std::string& Token, bool FourDigits) {
  if (Token.find('<') != std::string::npos) {
    std::string digits;
    for (char ch : Token)
      if (ch != '<' && ch != '>') digits.push_back(ch);
    if (FourDigits && digits.size() > 4) digits.resize(4);
    if (digits.empty()) throw plat::EConvertError("'" + Token + "' is not a valid integer value");
    uint32_t value = 0;
    for (char ch : digits) {
      int d;
      if (ch >= '0' && ch <= '9')
        d = ch - '0';
      else if (ch >= 'a' && ch <= 'f')
        d = ch - 'a' + 10;
      else if (ch >= 'A' && ch <= 'F')
        d = ch - 'A' + 10;
      else
        throw plat::EConvertError("'" + Token + "' is not a valid integer value");
      // Unsigned, so digits beyond eight push the leading ones out without overflow; "<FFFFFFFF>"
      // comes back as -1.
      value = (value << 4) | static_cast<uint32_t>(d);
    }
    return static_cast<int32_t>(value);
  }
  int32_t value = 0;
  const char* first = Token.data();
  const char* last = first + Token.size();
  // std::from_chars accepts a minus sign but no plus.
  if (first != last && *first == '+') ++first;
  const auto [end, ec] = std::from_chars(first, last, value);
  if (ec != std::errc() || end != last || first == last)
    throw plat::EConvertError("'" + Token + "' is not a valid integer value");
  return value;
}

TznPDCMapParser::TznPDCMapParser(TznStream* Stream) {
  TznPSTokenizer tokens(Stream);
  std::string t;
  auto next = [&] { return tokens.NextToken(t); };
  while (next() && t != "endcmap") {
    if (t == "/Registry") {
      if (next()) Registry = t;
    } else if (t == "/Ordering") {
      if (next()) Ordering = t;
    } else if (t == "/Supplement") {
      if (next()) Supplement = t;
    } else if (t == "/WMode") {
      if (next()) WMode = CMapOperand(t, false);
    } else if (t == "begincidrange" || t == "beginbfrange") {
      // Entries come in threes. "<20> <22> <41>" stores one range, while "<20> <22> [<41> <50>
      // <52>]" stores three ranges of one code each, counted up from low.
      for (;;) {
        if (!next() || t == "endcidrange" || t == "endbfrange") break;
        const int32_t low = CMapOperand(t, false);
        if (!next()) break;
        const int32_t high = CMapOperand(t, false);
        if (!next()) break;
        if (t == "[") {
          int32_t code = low;
          while (next() && t != "]") {
            const int32_t value = CMapOperand(t, false);
            Ranges.push_back(std::make_unique<TznCIDRange>(code, code, value));
            ++code;
          }
        } else {
          Ranges.push_back(std::make_unique<TznCIDRange>(low, high, CMapOperand(t, false)));
        }
      }
    } else if (t == "begincidchar" || t == "beginbfchar") {
      for (;;) {
        if (!next() || t == "endcidchar" || t == "endbfchar") break;
        const int32_t code = CMapOperand(t, true);
        if (!next()) break;
        // The constructor takes the destination first, although the text gives the code first.
        Codes.push_back(std::make_unique<TznCIDCode>(CMapOperand(t, true), code));
      }
    }
  }
  // The tokenizer keeps a string's parentheses; CreateCMap needs the bare text to build a file
  // name.
  auto strip = [](std::string& s) {
    std::string out;
    for (char ch : s)
      if (ch != '(' && ch != ')') out.push_back(ch);
    s = out;
  };
  strip(Registry);
  strip(Ordering);
}

// Keeps the offset within the range: with 32..126 going to 1, code 65 gives 65 + 1 - 32 = 34. The
// sum is made in 64 bits so that the addition cannot overflow before Low is taken off.
int32_t TznPDCMapParser::LookupRange(int32_t Code) const {
  int32_t result = -1;
  for (const auto& r : Ranges)
    if (r->Low <= Code && r->High >= Code)
      result = static_cast<int32_t>(int64_t{Code} + r->Destination - r->Low);
  return result;
}

int32_t TznPDCMapParser::Lookup(int32_t Code) const {
  int32_t result = -1;
  // Kept apart from result because a decimal operand may store -1 as a real destination.
  bool found = false;
  for (const auto& c : Codes)
    if (c->Code == Code) {
      result = c->Destination;
      found = true;
    }
  return found ? result : LookupRange(Code);
}

}  // namespace toolkit
