#include "CorvaneParser.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <unordered_map>

#include "CorvaneNumbers.h"
#include "CorvaneObjects.h"
#include "CorvaneUtils.h"
#include "CorvaneXRef.h"
#include "PDFLimits.h"

namespace engine {

namespace {

// ISO 32000-1, 7.2.2: white space and delimiters. The closing brace is an
// ordinary character here; VT is not white space.
constexpr bool IsWhite(char c) {
  return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32;
}
constexpr bool IsDelimiter(char c) {
  switch (c) {
    case '(': case ')': case '<': case '>': case '[': case ']': case '/': case '%': case '{':
      return true;
    default:
      return false;
  }
}
constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

int32_t SaturateToInt32(double v) {
  if (std::isnan(v)) return 0;
  v = std::trunc(v);
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

// Dictionaries with more entries than this get a key index while parsing,
// so that repeated-key checks stay linear.
constexpr size_t kDictIndexThreshold = 32;

class Parser {
 public:
  Parser(TPDFStructure& s, std::string_view text) : s_(s), t_(text), n_(text.size()) {}

  size_t pos = 0;
  // Set when a token that belongs to no object was passed over.
  bool skipped = false;

  // Skips white space and comments; the last character is never skipped.
  void Skip() {
    while (pos + 1 < n_ && (IsWhite(t_[pos]) || t_[pos] == '%')) {
      while (pos + 1 < n_ && IsWhite(t_[pos])) ++pos;
      while (pos + 1 < n_ && t_[pos] == '%') {
        while (pos + 1 < n_ && t_[pos] != '\n' && t_[pos] != '\r') ++pos;
      }
    }
  }

  TPDFObject* Scan(int32_t depth) {
    if (pos >= n_) return nullptr;
    size_t remain = n_ - pos;
    char c = t_[pos];
    if (remain >= 4 && c == '<' && t_[pos + 1] == '<') return ScanDictionary(depth);
    if (remain >= 2 && c == '[') return ScanArray(depth);
    if (c == 't' && Keyword("true")) return s_.NewBoolean(true);
    if (c == 'f' && Keyword("false")) return s_.NewBoolean(false);
    if (c == 'n' && Keyword("null")) return s_.NewNull();
    if (c == '-' || c == '+' || c == '.' || IsDigit(c)) return ScanNumberOrRef();
    if (remain >= 2 && c == '(') return ScanLiteral();
    if (remain >= 2 && c == '<') return ScanHex();
    if (remain >= 2 && c == '/') return ScanName();
    return nullptr;
  }

 private:
  bool Keyword(std::string_view word) {
    size_t remain = n_ - pos;
    if (remain < word.size() || t_.substr(pos, word.size()) != word) return false;
    if (remain > word.size()) {
      char next = t_[pos + word.size()];
      if (!IsWhite(next) && !IsDelimiter(next)) return false;
    }
    pos += word.size();
    return true;
  }

  TPDFObject* ScanDictionary(int32_t depth) {
    // Too deep: the nested dictionary is not read and ends its container.
    if (depth >= kMaxNestingDepth) return nullptr;
    pos += 2;
    TPDFDictionary* dict = s_.NewDictionary();
    std::unordered_map<std::string_view, int32_t> index;
    // Every stray token is passed over, however many there are: each costs
    // the bytes it spans, and the dictionary goes on to its ">>".
    for (;;) {
      Skip();
      TPDFObject* key = Scan(depth + 1);
      auto* name = dynamic_cast<TPDFName*>(key);
      if (!name) {
        // A key that is no name is dropped; a bare word there is skipped.
        if (key || SkipStrayBytes() || SkipBareWord(true) || SkipLoneClose(true)) {
          skipped = true;
          continue;
        }
        break;
      }
      Skip();
      TPDFObject* value = Scan(depth + 1);
      if (!value) {
        // "/Type XObject": the pair is dropped and the rest of the
        // dictionary still read, as other readers do.
        if (SkipStrayBytes() || SkipBareWord(true) || SkipLoneClose(true)) {
          skipped = true;
          continue;
        }
        break;
      }
      if (dict->Count() < static_cast<int32_t>(kDictIndexThreshold)) {
        dict->PutPair(name, value);  // a repeated key replaces the earlier value
        continue;
      }
      if (index.empty())
        for (int32_t i = 0; i < dict->Count(); ++i) index.emplace(dict->EntryAt(i).Key->Value(), i);
      auto it = index.find(name->Value());
      if (it != index.end()) {
        // Repeated key: replace in place and key the index by the new name.
        int32_t at = it->second;
        index.erase(it);
        dict->ReplacePairAt(at, name, value);
        index.emplace(name->Value(), at);
      } else {
        index.emplace(name->Value(), dict->Count());
        dict->AppendPair(name, value);
      }
    }
    if (pos + 1 < n_ && t_[pos] == '>' && t_[pos + 1] == '>') pos += 2;
    return dict;
  }

  // Skips a run of regular characters that is no object ("XObject", "R").
  // Keywords that end an object's text are left in place, so a dictionary
  // missing its ">>" never reads into the next object. "obj" is such a
  // keyword only as the end of an object header ("12 0 obj"); elsewhere
  // ("[3 0 R obj 4 0 R]") it is a stray word like any other. The other
  // keywords are stray too where the container closes before the next
  // object header ("[3 0 R endobj 5 0 R]"), except a "stream" after ">>" or
  // before an end of line, which starts stream data.
  bool SkipBareWord(bool inDictionary) {
    size_t end = pos;
    while (end < n_ && !IsWhite(t_[end]) && !IsDelimiter(t_[end]) && t_[end] != '}') ++end;
    if (end == pos) return false;
    std::string_view word = t_.substr(pos, end - pos);
    const bool header = word == "obj" && FollowsTwoNumbers();
    if (header || word == "endobj" || word == "stream" || word == "endstream" || word == "xref" ||
        word == "trailer" || word == "startxref") {
      if (word == "stream" && FollowsDictionaryClose() && SkipDirectStreamData(end, inDictionary)) return true;
      if (header || (word == "stream" && (FollowsDictionaryClose() || (end < n_ && (t_[end] == '\r' || t_[end] == '\n')))))
        return false;
      if (!ClosesBeforeNextObject(end, inDictionary)) return false;
    }
    pos = end;
    return true;
  }

  // A stream written as a direct value inside a container ("/Contents <<
  // /Length 47 >> stream ... endstream /Parent 2 0 R"): streams can only be
  // indirect objects (ISO 32000-1, 7.3.8), so its data is passed over and
  // the container read on, its value the stream's dictionary. Only where
  // the container goes on after "endstream" (a key or ">>" in a
  // dictionary, anything but "endobj" in an array); otherwise the stream
  // is the object's own, its container lacking a close.
  bool SkipDirectStreamData(size_t from, bool inDictionary) {
    const size_t end = PDFFindEndstream(t_, from);
    if (end == std::string_view::npos) return false;
    size_t next = end + 9;
    while (next < n_ && IsWhite(t_[next])) ++next;
    if (next >= n_) return false;
    const bool goesOn = inDictionary ? t_[next] == '/' || t_.compare(next, 2, ">>") == 0
                                     : t_.compare(next, 6, "endobj") != 0;
    if (!goesOn) return false;
    pos = next;
    return true;
  }

  // Whether the text before pos (blanks left out) ends with ">>".
  bool FollowsDictionaryClose() const {
    size_t i = pos;
    while (i > 0 && IsWhite(t_[i - 1])) --i;
    return i >= 2 && t_[i - 1] == '>' && t_[i - 2] == '>';
  }

  // Whether the container being read closes ("]", or ">>" for a
  // dictionary) at or after from before an object header ("N G obj"), a
  // cross-reference table or a trailer. Each answer holds for the whole
  // stretch it looked at, so a run of stray keywords costs one look ahead.
  bool ClosesBeforeNextObject(size_t from, bool inDictionary) {
    Lookahead& cache = inDictionary ? dictLookahead_ : arrayLookahead_;
    if (from >= cache.From && from < cache.Until) return cache.Closes;
    size_t i = from;
    bool closes = false;
    for (; i < n_; ++i) {
      const char c = t_[i];
      if (inDictionary ? c == '>' && i + 1 < n_ && t_[i + 1] == '>' : c == ']') {
        closes = true;
        break;
      }
      if ((c == 'o' && t_.compare(i, 3, "obj") == 0 && TwoNumbersBefore(i)) ||
          (c == 'x' && AtLineStart(i) && t_.compare(i, 4, "xref") == 0 && Followed(i + 4, "0123456789")) ||
          (c == 't' && AtLineStart(i) && t_.compare(i, 7, "trailer") == 0 && Followed(i + 7, "<")))
        break;
    }
    cache = {from, i, closes};
    return closes;
  }

  // Whether the first byte after white space from i is one of chars: a
  // table's "xref" starts a line and goes on with a subsection, a
  // "trailer" with "<<".
  bool Followed(size_t i, std::string_view chars) const {
    while (i < n_ && IsWhite(t_[i])) ++i;
    return i < n_ && chars.find(t_[i]) != std::string_view::npos;
  }
  bool AtLineStart(size_t i) const { return i == 0 || t_[i - 1] == '\n' || t_[i - 1] == '\r'; }

  // Whether the text before pos ends with two whole numbers, each after
  // white space or a delimiter: the start of an object header.
  bool FollowsTwoNumbers() const { return TwoNumbersBefore(pos); }
  bool TwoNumbersBefore(size_t i) const {
    for (int number = 0; number < 2; ++number) {
      const size_t blankEnd = i;
      while (i > 0 && IsWhite(t_[i - 1])) --i;
      if (i == blankEnd) return false;
      const size_t digitsEnd = i;
      while (i > 0 && IsDigit(t_[i - 1])) --i;
      if (i == digitsEnd) return false;
    }
    return i == 0 || IsWhite(t_[i - 1]) || IsDelimiter(t_[i - 1]);
  }

  TPDFObject* ScanArray(int32_t depth) {
    if (depth >= kMaxNestingDepth) return nullptr;
    ++pos;
    TPDFArray* arr = s_.NewArray();
    bool first = true;
    // The last item was a number and only blanks have followed it.
    bool afterNumberItem = false;
    for (;;) {
      Skip();
      TPDFObject* item = Scan(depth + 1);
      if (!item) {
        // Stray bytes or a word that is no object ("4 0 \xF6 5 0 R") are
        // passed over, however many, and the rest of the array still read
        // to its "]"; a keyword that ends the object's text ends the array
        // here.
        const bool afterNumber = afterNumberItem;
        afterNumberItem = false;
        if (SkipStrayBytes() || SkipLoneClose(false)) {
          skipped = true;
          continue;
        }
        // "5 obj" with one number is no header: the number goes with it.
        const size_t word = pos;
        if (SkipBareWord(false)) {
          skipped = true;
          if (afterNumber && pos - word == 3 && t_.compare(word, 3, "obj") == 0 && arr->Count() > 0)
            arr->Delete(arr->Count() - 1);
          continue;
        }
        break;
      }
      arr->Add(item);
      afterNumberItem = dynamic_cast<TPDFNumeric*>(item) && pos < n_ && (IsWhite(t_[pos]) || t_[pos] == '%');
      if (first && dynamic_cast<TPDFIndRef*>(item) && pos + 1 < n_ && t_[pos] != ']')
        ReserveForReferences(arr);
      first = false;
    }
    if (pos < n_ && t_[pos] == ']') ++pos;
    return arr;
  }

  // A closing token that closes nothing here: a ">" that is not half of
  // ">>" (the rest of a "<<" damaged into a hex string), a ")" or "}", and
  // inside an array a ">>" (only "]" ends an array); and a "{", which opens
  // nothing outside a content stream ("<< {junk} /Length 5 >>"). No object,
  // and the container goes on after it, as other readers read it.
  bool SkipLoneClose(bool inDictionary) {
    if (pos >= n_) return false;
    const char c = t_[pos];
    if (c == '>' && pos + 1 < n_ && t_[pos + 1] == '>') {
      if (inDictionary) return false;
      pos += 2;
      return true;
    }
    if (c != '>' && c != ')' && c != '}' && c != '{') return false;
    ++pos;
    return true;
  }

  // Bytes that no token holds (above 0x7F, or control characters other
  // than white space) before anything else: "R\xF623 0 R" keeps 23 0 R.
  bool SkipStrayBytes() {
    auto stray = [](char c) {
      const auto u = static_cast<unsigned char>(c);
      return u >= 0x80 || (u < 0x20 && !IsWhite(c));
    };
    size_t end = pos;
    while (end < n_ && stray(t_[end])) ++end;
    if (end == pos) return false;
    pos = end;
    return true;
  }

  // Arrays of references (Kids, Annots) can be long: count the "R"s up to
  // the closing bracket and allocate the item list once. The scan is
  // bounded per array and per parse, since the count is only a hint.
  void ReserveForReferences(TPDFArray* arr) {
    size_t budgetLimit = 4 * n_ + kMaxArrayReserveScan;
    if (scanned_ >= budgetLimit) return;
    size_t end = std::min(n_, pos + 1 + std::min(kMaxArrayReserveScan, budgetLimit - scanned_));
    int32_t count = 0;
    size_t i = pos + 1;
    for (; i < end; ++i) {
      char c = t_[i];
      if (c == 'R') ++count;
      if (c == ']') {
        ++i;
        break;
      }
    }
    scanned_ += i - pos;
    arr->Reserve(std::min(count, kMaxArrayReserve));
  }

  // Reads a number token at pos and advances past it. Sets hasDot; an
  // integer token that fits 64 bits also sets isWhole and whole, its exact
  // value (a double holds only 53 bits of it).
  double NumberToken(bool& hasDot, bool& isWhole, int64_t& whole) {
    size_t start = pos;
    hasDot = t_[pos] == '.';
    isWhole = false;
    ++pos;
    while (pos < n_) {
      char c = t_[pos];
      if (IsDigit(c)) {
        ++pos;
      } else if (c == '.' && !hasDot) {
        hasDot = true;
        ++pos;
      } else {
        break;
      }
    }
    std::string_view tok = t_.substr(start, pos - start);
    if (tok[0] == '+') tok.remove_prefix(1);  // ISO 32000-1, 7.3.3: "+17" is 17
    if (!hasDot && tok.size() < 9) {
      int32_t v = 0;
      std::from_chars(tok.data(), tok.data() + tok.size(), v);  // "-" alone reads 0
      isWhole = true;
      whole = v;
      return v;
    }
    if (!hasDot) {
      auto [end, ec] = std::from_chars(tok.data(), tok.data() + tok.size(), whole);
      if (ec == std::errc() && end == tok.data() + tok.size()) {
        isWhole = true;
        return static_cast<double>(whole);
      }
      // Beyond 64 bits no integer holds it: it reads as the real of its
      // value, as most readers take it.
    }
    // Every fraction digit counts: a number read here is written back with
    // the value it had, so truncating it would move what it positions.
    return PDFTokenToFloat(tok);
  }

  TPDFObject* ScanNumberOrRef() {
    bool dot1 = false, whole1 = false;
    int64_t exact1 = 0;
    double v1 = NumberToken(dot1, whole1, exact1);
    size_t end1 = pos;
    if (!dot1) {
      Skip();
      if (pos < n_ && IsDigit(t_[pos])) {
        bool dot2 = false, whole2 = false;
        int64_t exact2 = 0;
        double v2 = NumberToken(dot2, whole2, exact2);
        Skip();
        if (pos < n_ && t_[pos] == 'R') {
          ++pos;
          return s_.NewIndRef(SaturateToInt32(v1), PDFValidGeneration(static_cast<int64_t>(std::min(v2, 1e18))));
        }
      }
    }
    pos = end1;
    TPDFNumeric* number = s_.NewNumeric(v1);
    if (whole1) {
      number->MarkIntegerToken(exact1);
    } else {
      number->MarkFromText();
    }
    return number;
  }

  TPDFObject* ScanLiteral() {
    size_t j = pos + 1;
    int depth = 1;
    while (j < n_ && depth > 0) {
      char c = t_[j];
      if (c == '(') {
        ++depth;
      } else if (c == ')') {
        --depth;
      } else if (c == '\\' && j + 2 < n_) {
        char nx = t_[j + 1];
        if (nx == '(' || nx == ')' || nx == '\\') ++j;
      }
      ++j;
    }
    if (depth != 0) return nullptr;
    std::string_view content = t_.substr(pos + 1, j - 1 - (pos + 1));
    pos = j;
    return s_.NewString(UnescapeLiteralContent(content), 0);
  }

  TPDFObject* ScanHex() {
    size_t close = t_.find('>', pos + 1);
    std::string_view content;
    if (close == std::string_view::npos) {
      content = t_.substr(pos + 1, n_ - 1 - (pos + 1));
      pos = n_;
    } else {
      content = t_.substr(pos + 1, close - (pos + 1));
      pos = close + 1;
    }
    std::string bytes;
    bytes.reserve(content.size() / 2 + 1);
    int high = -1;
    for (char c : content) {
      int v = HexValue(c);
      if (v < 0) continue;
      if (high < 0) {
        high = v;
      } else {
        bytes.push_back(static_cast<char>(high * 16 + v));
        high = -1;
      }
    }
    if (high >= 0) bytes.push_back(static_cast<char>(high * 16));
    return s_.NewString(bytes, 1);
  }

  TPDFObject* ScanName() {
    size_t start = ++pos;
    while (pos < n_ && !IsWhite(t_[pos]) && !IsDelimiter(t_[pos])) ++pos;
    std::string_view raw = t_.substr(start, pos - start);
    if (raw.find('#') == std::string_view::npos) return s_.NewName(raw);
    std::string value;
    value.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '#' && i + 2 < raw.size() && HexValue(raw[i + 1]) >= 0 &&
          HexValue(raw[i + 2]) >= 0) {
        value.push_back(static_cast<char>(HexValue(raw[i + 1]) * 16 + HexValue(raw[i + 2])));
        i += 2;
      } else {
        value.push_back(raw[i]);
      }
    }
    return s_.NewName(value);
  }

  TPDFStructure& s_;
  std::string_view t_;
  size_t n_;
  size_t scanned_ = 0;
  struct Lookahead {
    size_t From = 0;
    size_t Until = 0;  // the answer holds for keywords in [From, Until)
    bool Closes = false;
  };
  Lookahead arrayLookahead_;
  Lookahead dictLookahead_;
};

bool IsOctal(char c) { return c >= '0' && c <= '7'; }

// Shared escape decoding. With lineEnds, a bare CR or CR LF reads as LF.
std::string Unescape(std::string_view c, bool lineEnds, bool keepTrailingBackslash) {
  std::string out;
  out.reserve(c.size());
  const size_t n = c.size();
  for (size_t k = 0; k < n; ++k) {
    char ch = c[k];
    if (ch == '\\') {
      if (k + 1 >= n) {
        if (keepTrailingBackslash) out.push_back('\\');
        break;
      }
      char nx = c[++k];
      if (IsOctal(nx)) {
        int v = nx - '0';
        for (int d = 0; d < 2 && k + 1 < n && IsOctal(c[k + 1]); ++d) v = v * 8 + (c[++k] - '0');
        out.push_back(static_cast<char>(v & 0xFF));
        continue;
      }
      switch (nx) {
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case '\n': break;  // line continuation
        case '\r':
          if (k + 1 < n && c[k + 1] == '\n') ++k;
          break;
        default: out.push_back(nx); break;  // "(", ")", "\" and unknown escapes
      }
      continue;
    }
    if (lineEnds && ch == '\r') {
      out.push_back('\n');
      if (k + 1 < n && c[k + 1] == '\n') ++k;
      continue;
    }
    out.push_back(ch);
  }
  return out;
}

}  // namespace

std::string UnescapeLiteralContent(std::string_view content) {
  return Unescape(content, true, true);
}

std::string UnescapeLiteralString(std::string_view text) {
  if (text.size() < 2) return {};
  return Unescape(text.substr(1, text.size() - 2), false, false);
}

std::string HexStringToBytes(std::string_view text) {
  if (text.size() < 2 || text.front() != '<' || text.back() != '>') return {};
  std::string digits;
  digits.reserve(text.size());
  for (char c : text.substr(1, text.size() - 2)) {
    bool alnum = IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (alnum) digits.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c);
  }
  if (digits.size() % 2) digits.push_back('0');
  std::string out;
  out.reserve(digits.size() / 2);
  for (size_t i = 0; i < digits.size(); i += 2) {
    int hi = HexValue(digits[i]), lo = HexValue(digits[i + 1]);
    out.push_back(hi < 0 || lo < 0 ? '\0' : static_cast<char>(hi * 16 + lo));
  }
  return out;
}

TPDFObject* TPDFStructure::ParseText(std::string_view text) {
  size_t consumed = 0;
  return ParseTextEx(text, consumed);
}

TPDFObject* TPDFStructure::ParseTextEx(std::string_view text, size_t& consumed) {
  consumed = 0;
  LastParseSkipped_ = false;
  try {
    Parser p(*this, text);
    p.Skip();
    size_t skipped = p.pos;
    TPDFObject* obj = p.Scan(0);
    LastParseSkipped_ = p.skipped;
    if (!obj) {
      consumed = skipped;
      return NewNull();
    }
    consumed = p.pos;
    return obj;
  } catch (...) {
    // Failures are results here: the caller gets a null object.
  }
  consumed = 0;
  try {
    return NewNull();
  } catch (...) {
    return nullptr;
  }
}

}  // namespace engine
