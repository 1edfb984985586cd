// Type 1 font programs: splitting into clear-text, private and trailer
// parts, the PostScript tokenizer, eexec decryption, the clear text as a
// dictionary, and the subroutines and charstrings of the private part.
#include "engine/fonts/CorvaneType1Decoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/CorvaneNumbers.h"
#include "engine/fonts/CorvaneGlyphNames.h"

namespace engine {

namespace {

// Null counts as white space here, so a stray zero byte separates tokens instead of ending the
// text.
bool IsWhite(uint8_t c) { return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }
// strchr also finds the terminating null of its search string, so without the c != 0 test a zero
// byte would count as a delimiter.
bool IsDelimiter(uint8_t c) { return c != 0 && std::strchr("%()/<>[]{}", c) != nullptr; }
bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(uint8_t c) {
  return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
int HexValue(uint8_t c) {
  if (IsDigit(c)) return c - '0';
  // Setting bit 0x20 folds upper case to lower: 'A' (65) becomes 97, which gives 10. The caller
  // must have checked IsHexDigit first.
  return (c | 0x20) - 'a' + 10;
}

// A token that is an integer in decimal (optional "-"); false otherwise.
bool TokenToInt(std::string_view Token, int32_t& Value) {
  size_t i = 0;
  bool negative = false;
  if (i < Token.size() && Token[i] == '-') {
    negative = true;
    ++i;
  }
  if (i == Token.size()) return false;
  int64_t v = 0;
  for (; i < Token.size(); ++i) {
    if (!IsDigit(static_cast<uint8_t>(Token[i]))) return false;
    v = v * 10 + (Token[i] - '0');
    // Checking after each digit keeps the 64-bit sum from overflowing on long digit runs. The test
    // runs before the sign is applied, so -2147483648 is refused too. On failure Value is left as
    // it was.
    if (v > INT32_MAX) return false;
  }
  Value = static_cast<int32_t>(negative ? -v : v);
  return true;
}

int32_t TokenIntOr(std::string_view Token, int32_t Default) {
  int32_t v;
  return TokenToInt(Token, v) ? v : Default;
}

// The same operator can arrive in several spellings: bare when the tokenizer matched it as a
// configured name, with "/ps:" when it was read as an ordinary word, or under the name the font
// itself defined.
bool IsRDToken(std::string_view T, const std::string& RD) {
  return T == "-|" || T == "/-|" || T == "RD" || T == "/RD" || T == "/ps:RD" || T == RD;
}
bool IsNDToken(std::string_view T, const std::string& ND) {
  return T == "|-" || T == "/|-" || T == "ND" || T == "/ND" || T == "/ps:ND" || T == ND;
}

// The PostScript tokenizer: one token per call, "" at the end.
class TPSTokenizer {
 public:
  // Text is held as a view, so the caller's buffer must outlive the tokenizer and the views that
  // TakeBytes returns.
  TPSTokenizer(std::string_view Text, const std::string& RD, const std::string& ND, const std::string& NP)
      : text_(Text), names_{RD, ND, NP} {}

  // The first character decides the token's form. Literal names keep their slash and executable
  // words gain the prefix "/ps:", so "/def" and the operator def ("/ps:def") stay distinct. An
  // empty result means the end to Tokenize, and a character that starts no known token gives one
  // as well.
  std::string NextToken() {
    for (;;) {
      while (pos_ < text_.size() && IsWhite(At(pos_))) ++pos_;
      if (pos_ < text_.size() && At(pos_) == '%') {
        while (pos_ < text_.size() && At(pos_) != 13 && At(pos_) != 10) ++pos_;
        if (pos_ < text_.size() && At(pos_) == 13) ++pos_;
        if (pos_ < text_.size() && At(pos_) == 10) ++pos_;
        continue;
      }
      break;
    }
    if (pos_ >= text_.size()) return {};
    uint8_t c = At(pos_);
    if (c == '[' || c == ']' || c == '{' || c == '}') return std::string(text_.substr(pos_++, 1));
    for (const std::string& name : names_) {
      if (name.empty() || text_.compare(pos_, name.size(), name) != 0) continue;
      size_t end = pos_ + name.size();
      // The name must end at a separator; otherwise a procedure called "|" would match the front
      // of "|-".
      if (end == text_.size() || IsWhite(At(end)) || IsDelimiter(At(end))) {
        pos_ = end;
        return name;
      }
    }
    if (c == '-' || c == '.' || IsDigit(c)) {
      size_t start = pos_++;
      bool dot = c == '.';
      while (pos_ < text_.size()) {
        uint8_t d = At(pos_);
        if (IsDigit(d)) {
          ++pos_;
        } else if (d == '.' && !dot) {
          dot = true;
          ++pos_;
        } else {
          break;
        }
      }
      return std::string(text_.substr(start, pos_ - start));
    }
    if (c == '(') {
      size_t start = pos_++;
      int depth = 1;
      while (pos_ < text_.size()) {
        uint8_t d = At(pos_);
        if (d == '\\') {
          // An escaped character is stepped over unseen, so "\)" does not close the string. This
          // may run past the end of the text, which the reset after the loop corrects.
          pos_ += 2;
          continue;
        }
        ++pos_;
        if (d == '(') ++depth;
        // Nested parentheses are balanced and the outer pair is kept, so the token is still a
        // string literal when ParseClearText hands it to the object parser.
        if (d == ')' && --depth == 0) return std::string(text_.substr(start, pos_ - start));
      }
      pos_ = text_.size();
      return {};
    }
    if (c == '<' && pos_ + 2 < text_.size()) {
      size_t start = pos_ + 1;
      size_t end = text_.find('>', start);
      if (end == std::string_view::npos) end = text_.size();
      pos_ = end < text_.size() ? end + 1 : end;
      return std::string(text_.substr(start, end - start));
    }
    if (c == '/') {
      size_t start = pos_++;
      while (pos_ < text_.size() && !IsWhite(At(pos_)) && !IsDelimiter(At(pos_))) ++pos_;
      return std::string(text_.substr(start, pos_ - start));
    }
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
      size_t start = pos_;
      while (pos_ < text_.size() && !IsWhite(At(pos_)) && !IsDelimiter(At(pos_))) ++pos_;
      return "/ps:" + std::string(text_.substr(start, pos_ - start));
    }
    return {};
  }

  // The Count bytes after the single separator that follows an RD token.
  std::string_view TakeBytes(int32_t Count) {
    // Exactly one byte is skipped, because the binary data starts right after the separator and
    // may itself begin with a byte that looks like white space.
    if (pos_ < text_.size()) ++pos_;
    size_t n = Count > 0 ? static_cast<size_t>(Count) : 0;
    // A count larger than the remaining text yields just what is left, and a negative one yields
    // nothing.
    n = std::min(n, text_.size() - pos_);
    std::string_view bytes = text_.substr(pos_, n);
    pos_ += n;
    return bytes;
  }

  void SetNames(const std::string& RD, const std::string& ND, const std::string& NP) {
    names_[0] = RD;
    names_[1] = ND;
    names_[2] = NP;
  }

 private:
  uint8_t At(size_t i) const { return static_cast<uint8_t>(text_[i]); }

  std::string_view text_;
  size_t pos_ = 0;
  std::string names_[3];
};

// The number itself travels in the pointer-sized object slot. It is not an address and must not be
// dereferenced; RebuildSubrIndex casts it back.
void* SubrNumberObject(int32_t Number) {
  return reinterpret_cast<void*>(static_cast<intptr_t>(Number));
}

}  // namespace

std::string StandardEncodingGlyphName(int32_t Code) {
  // The table is built on the first call and shared by later ones.
  static const TGlyphNames names = [] {
    TGlyphNames n;
    BuildEncodingGlyphNames(kStandardEncoding, n);
    return n;
  }();
  if (Code < 0 || Code > 255 || names[static_cast<size_t>(Code)] == ".notdef") return {};
  return names[static_cast<size_t>(Code)];
}

TPDFType1Decoder::TPDFType1Decoder() {
  FontDict = Structure.NewDictionary();
}

TPDFType1Decoder::~TPDFType1Decoder() = default;

double TPDFType1Decoder::GetFontMatrixScale() { return MatrixScale; }

void TPDFType1Decoder::GetEncoding(TType1EncodingNames& Names) const { Names = Encoding; }

// ---- loading ----

bool TPDFType1Decoder::LoadFontFile(TPDFStream* FontFile) {
  if (!FontFile || !FontFile->Dictionary()) return false;
  auto length = [&](const char* key) -> int64_t {
    // The lengths may be indirect references, hence ResolveObject. A missing or non-numeric length
    // reads as 0, which is fatal for Length1 and Length2 but harmless for Length3.
    TPDFObject* v = ResolveObject(FontFile->Dictionary()->GetValue(key, false));
    auto* n = dynamic_cast<TPDFNumeric*>(v);
    return n ? n->AsInteger() : 0;
  };
  const int64_t l1 = length("Length1"), l2 = length("Length2"), l3 = length("Length3");
  if (l1 <= 0 || l2 <= 0) return false;
  return LoadFontFileParts(FontFile->DecodedData(), l1, l2, l3);
}

bool TPDFType1Decoder::LoadFontFileParts(std::string_view Data, int64_t Length1, int64_t Length2, int64_t Length3) {
  const int64_t l1 = Length1, l2 = Length2, l3 = std::max<int64_t>(Length3, 0);
  if (l1 <= 0 || l2 <= 0) return false;
  // Lengths past the data (however large) cut the parts short.
  const int64_t size = static_cast<int64_t>(Data.size());
  // Comparing len with size - start avoids adding two large declared lengths. With 250 bytes and
  // lengths 100, 200 and 50, the parts hold 100, 150 and 0 bytes, and the result is false with
  // those parts kept.
  auto part = [&](int64_t start, int64_t len) {
    if (start >= size) return std::string();
    return std::string(Data.substr(static_cast<size_t>(start), static_cast<size_t>(std::min(len, size - start))));
  };
  ClearText = part(0, l1);
  PrivateText = part(std::min(l1, size), l2);
  TrailerText = part(std::min(l1, size) + std::min(l2, size), l3);
  return static_cast<int64_t>(ClearText.size()) == l1 && static_cast<int64_t>(PrivateText.size()) == l2 &&
         static_cast<int64_t>(TrailerText.size()) == l3;
}

bool TPDFType1Decoder::LoadPFB(std::string_view Data) {
  if (Data.empty()) return false;
  plat::TMemoryStream stream;
  stream.SetBytes(std::string(Data));
  return ReadPFBSegments(stream);
}

bool TPDFType1Decoder::ReadPFBSegments(plat::TStream& Stream) {
  for (int32_t segment = 0;; ++segment) {
    uint8_t head[2];
    // Each segment opens with the byte 128 and a type byte. Type 3 ends the file and has no length
    // field, so it is tested before the length is read.
    if (Stream.Read(head, 2) != 2 || head[0] != 128) return false;
    if (head[1] == 3) return true;
    uint8_t len[4];
    if (Stream.Read(len, 4) != 4) return false;
    // The length is little-endian: bytes 0, 16, 0, 0 give 16 * 256 = 4096. The last byte is
    // widened to unsigned first, since shifting a value of 128 or more by 24 would not fit a
    // signed int.
    uint32_t size = len[0] | (len[1] << 8) | (len[2] << 16) | (static_cast<uint32_t>(len[3]) << 24);
    // The declared length is trusted only as far as the stream reaches.
    int64_t left = Stream.Size() - Stream.Position();
    std::string bytes(static_cast<size_t>(std::min<int64_t>(size, std::max<int64_t>(left, 0))), '\0');
    int64_t got = bytes.empty() ? 0 : Stream.Read(bytes.data(), static_cast<int64_t>(bytes.size()));
    bytes.resize(static_cast<size_t>(std::max<int64_t>(got, 0)));
    // The position of the segment picks the part. Storing happens before the length check, so a
    // cut-off file returns false but keeps the bytes it had.
    if (segment == 0) ClearText = bytes;
    if (segment == 1) PrivateText = bytes;
    if (segment == 2) TrailerText = bytes;
    if (bytes.size() != size) return false;
  }
}

bool TPDFType1Decoder::LoadType1File(std::string_view Data) {
  if (!Data.empty() && static_cast<uint8_t>(Data[0]) == 128) return LoadPFB(Data);
  size_t at = Data.find("eexec");
  if (at == std::string_view::npos) {
    // Without "eexec" there is nothing to split: all the data becomes clear text and the false
    // result reports that no private part was found.
    ClearText = std::string(Data);
    return false;
  }
  size_t start = at + 5;
  // The clear text keeps the word "eexec" itself; the encrypted part begins after the white space
  // that follows it.
  ClearText = std::string(Data.substr(0, start));
  while (start < Data.size() && (Data[start] == ' ' || Data[start] == '\t' || Data[start] == '\r' ||
                                 Data[start] == '\n'))
    ++start;
  // The encrypted part ends where the closing zeros before "cleartomark"
  // begin.
  size_t end = Data.size();
  size_t mark = Data.rfind("cleartomark");
  if (mark != std::string_view::npos && mark > start) {
    // Walking back from the mark over zeros and white space puts the whole block of closing zeros
    // into TrailerText along with "cleartomark".
    end = mark;
    while (end > start && (Data[end - 1] == '0' || IsWhite(static_cast<uint8_t>(Data[end - 1])))) --end;
  }
  PrivateText = std::string(Data.substr(start, end - start));
  TrailerText = std::string(Data.substr(end));
  return true;
}

// ---- decryption ----

std::string TPDFType1Decoder::Decrypt(uint16_t Key, uint16_t Skip, std::string_view Data) {
  std::string out;
  if (Data.size() > Skip) out.reserve(Data.size() - Skip);
  uint16_t r = Key;
  size_t seen = 0;
  for (char ch : Data) {
    uint8_t c = static_cast<uint8_t>(ch);
    // The high byte of the running key decodes each byte: with key 55665 the first one is XORed
    // with 217 (55665 >> 8). Data no longer than Skip gives an empty result.
    if (seen++ >= Skip) out.push_back(static_cast<char>(c ^ (r >> 8)));
    // The next key depends on the encrypted byte, not the plain one, and is kept modulo 65536. The
    // skipped bytes must therefore pass through this step too, or everything after them would
    // decode wrongly.
    r = static_cast<uint16_t>((c + r) * 52845u + 22719u);
  }
  return out;
}

std::string TPDFType1Decoder::DecryptPrivatePart(std::string_view Data) {
  size_t start = 0;
  // A part cut too early can still hold the end of the clear text: look
  // for "eexec" only in the printable run at its start, never inside the
  // encrypted bytes.
  size_t clear = 0;
  while (clear < Data.size()) {
    uint8_t c = static_cast<uint8_t>(Data[clear]);
    if (!(IsWhite(c) || (c >= 32 && c < 127))) break;
    ++clear;
  }
  size_t at = Data.substr(0, clear).find("eexec");
  if (at != std::string_view::npos) {
    start = at + 5;
    // At most one line end or blank is consumed (CR, LF, or CR LF), because further bytes may
    // already be encrypted data.
    if (start < Data.size() && Data[start] == '\r') ++start;
    if (start < Data.size() && (Data[start] == '\n' || Data[start] == ' ' || Data[start] == '\t')) ++start;
  }
  std::string_view rest = Data.substr(std::min(start, Data.size()));
  // Hexadecimal eexec data: the first four characters after any line
  // breaks are hex digits. Binary data is taken from its first byte.
  size_t digits = 0;
  while (digits < rest.size() && IsWhite(static_cast<uint8_t>(rest[digits]))) ++digits;
  // All four characters must be hex digits; a shorter remainder is treated as binary. The white
  // space counted here is skipped just for this test, so binary data still goes to Decrypt from
  // its first byte.
  bool hex = rest.size() >= digits + 4;
  for (size_t i = digits; i < digits + 4 && hex; ++i) hex = IsHexDigit(static_cast<uint8_t>(rest[i]));
  if (!hex) return Decrypt(55665, 4, rest);
  std::string bytes;
  bytes.reserve(rest.size() / 2);
  int high = -1;
  for (char ch : rest) {
    uint8_t c = static_cast<uint8_t>(ch);
    if (IsWhite(c)) continue;
    // The first character that is neither white space nor a hex digit ends the data. An unpaired
    // last digit is dropped: "41 4" gives the single byte 65.
    if (!IsHexDigit(c)) break;
    if (high < 0) {
      high = HexValue(c);
    } else {
      bytes.push_back(static_cast<char>(high * 16 + HexValue(c)));
      high = -1;
    }
  }
  return Decrypt(55665, 4, bytes);
}

std::string TPDFType1Decoder::DecryptCharstring(std::string_view Data) const {
  if (LenIV < 0) return std::string(Data);
  // LenIV is the number of leading filler bytes: with the default of 4, a 10-byte entry yields 6
  // bytes of charstring.
  return Decrypt(4330, static_cast<uint16_t>(LenIV), Data);
}

// ---- tokenizing ----

void TPDFType1Decoder::Tokenize(std::string_view Text, TCorvaneStringList& List) {
  // List is emptied here but Subrs is appended to, so ParsePrivate clears Subrs before it calls
  // this.
  List.Clear();
  std::string rd = "RD", nd = "ND", np = "NP";
  TPSTokenizer tok(Text, rd, nd, np);
  bool privateMode = false, inProcedure = false;
  bool subrMode = false, charstringMode = false;
  std::string lastLiteral;
  // The byte count is the token just before RD, hence the last item of List. In "dup 5 12 RD" the
  // 5 is taken aside as the subroutine number and 12 is the count.
  auto lastTokenInt = [&]() { return List.Count() ? TokenIntOr(List[List.Count() - 1], 0) : 0; };
  int32_t subrNumber = -1;
  bool subrNumberValid = false;

  for (;;) {
    std::string t = tok.NextToken();
    if (t.empty()) break;

    if (t == "/Private") privateMode = true;
    if (privateMode) {
      if (t == "{") {
        // Names are learned just from words inside braces. The def that closes a definition stands
        // outside them, so it is not mistaken for the body of an ND procedure.
        inProcedure = true;
      } else if (t == "}") {
        inProcedure = false;
      } else if (t[0] == '/' && t.compare(0, 4, "/ps:") != 0) {
        lastLiteral = t.substr(1);
      } else if (inProcedure && !lastLiteral.empty()) {
        bool changed = true;
        if (t == "/ps:readstring") {
          // The procedure containing readstring is the font's RD operator: "/-| {string
          // currentfile exch readstring pop}" makes rd "-|". In the same way def marks ND and put
          // marks NP, and finding NP ends the search.
          rd = lastLiteral;
        } else if (t == "/ps:def") {
          nd = lastLiteral;
        } else if (t == "/ps:put") {
          np = lastLiteral;
          privateMode = false;
        } else {
          changed = false;
        }
        // The tokenizer must learn a new name at once. Unless configured, "-|" would split into
        // "-" and then an empty token, which would end this loop early.
        if (changed) tok.SetNames(rd, nd, np);
      }
    }

    if (t == "/Subrs") {
      // The declared count is not trusted: entries are read while they
      // follow, so a count that is too small loses nothing.
      tok.NextToken();
      subrMode = true;
      charstringMode = false;
      continue;
    }
    if (t == "/CharStrings") {
      subrMode = false;
      charstringMode = true;
      // "/CharStrings" stays in List as the landmark ParsePrivate searches for, while "/Subrs" and
      // its count are left out.
      List.Add(t);
      continue;
    }
    if (subrMode) {
      if (t == "/ps:dup") {
        std::string n = tok.NextToken();
        subrNumberValid = TokenToInt(n, subrNumber);
        List.Add(t);
        continue;
      }
      if (IsRDToken(t, rd)) {
        int32_t count = lastTokenInt();
        std::string_view bytes = tok.TakeBytes(count);
        // An entry whose number could not be read, or that had no dup, takes its position as its
        // number: the fourth entry becomes subroutine 3.
        int32_t number = subrNumberValid ? subrNumber : Subrs.Count();
        // The bytes are stored still encrypted, because LenIV is not settled until ParsePrivate
        // has the finished list.
        Subrs.AddObject(bytes, SubrNumberObject(number));
        subrNumberValid = false;
        continue;
      }
      // ND closes the whole array, whereas single entries end with NP, which leaves this mode on.
      if (IsNDToken(t, nd)) subrMode = false;
    } else if (charstringMode) {
      if (IsRDToken(t, rd)) {
        int32_t count = lastTokenInt();
        List.Add(t);
        // The charstring follows its RD token as one item, giving the run name, count, RD, bytes
        // that ParsePrivate picks apart.
        List.Add(tok.TakeBytes(count));
        continue;
      }
      // The decrypted part runs on into the zeros of the trailer; nothing
      // after closefile belongs to the font.
      if (t == "/ps:closefile") break;
    }
    List.Add(t);
  }
  // ParsePrivate tests list items against these names after the call, so they must be those this
  // text defined.
  RDName = rd;
  NDName = nd;
  NPName = np;
}

// ---- clear text ----

bool TPDFType1Decoder::ParseClearText() {
  // Standard names are the starting point. They stay in force when the font says StandardEncoding
  // or gives no encoding array.
  for (int32_t code = 0; code < 256; ++code) {
    std::string name = StandardEncodingGlyphName(code);
    Encoding[code] = name.empty() ? ".notdef" : name;
  }
  TCorvaneStringList list;
  Tokenize(ClearText, list);
  std::vector<std::string> t(static_cast<size_t>(list.Count()));
  for (int32_t i = 0; i < list.Count(); ++i) t[i] = list[i];
  const size_t n = t.size();

  // Tokens are rewritten in place and emptied ones are dropped when the text is joined. "12 dict
  // begin /PaintType 0 def end" becomes "<< /PaintType 0 >>", and "{0 0 9 9} readonly def" becomes
  // "[ 0 0 9 9 ]".
  for (size_t i = 0; i < n; ++i) {
    std::string& tk = t[i];
    if (tk == "/ps:FontDirectory") {
      // Everything before the first dict is dropped, but dict itself is left for its own branch,
      // which opens the dictionary.
      size_t j = i;
      while (j < n && t[j] != "/ps:dict") t[j++].clear();
    } else if (tk == "/ps:readonly" || tk == "/ps:def" || tk == "/ps:currentdict" || tk == "/ps:currentfile") {
      tk.clear();
    } else if (tk == "/ps:end") {
      tk = ">>";
    } else if (tk == "{") {
      tk = "[";
    } else if (tk == "}") {
      tk = "]";
    } else if (tk == "/ps:dict") {
      tk.clear();
      // The token before dict is its capacity, which has no place in PDF syntax.
      if (i > 0) t[i - 1].clear();
      // The matching begin need not be the next token: in "9 dict dup begin" a dup stands between,
      // and it is emptied later by the main loop.
      for (size_t j = i + 1; j < n; ++j) {
        if (t[j] == "/ps:begin") {
          t[j] = "<<";
          break;
        }
      }
    } else if (tk == "/Encoding" && i + 2 < n && t[i + 1] == "/ps:StandardEncoding") {
      t[i + 1] = "/StandardEncoding";
    } else if (tk == "/Encoding" && i + 2 < n && t[i + 2] == "/ps:array") {
      // The array size becomes the opening bracket, and the filler loop up to the first dup is
      // cleared. The main loop then removes each dup and put, so "dup 65 /A put dup 66 /B put
      // readonly def" ends as "[ 65 /A 66 /B ]".
      t[i + 1] = "[";
      size_t j = i + 2;
      while (j < n && t[j] != "/ps:dup") t[j++].clear();
      for (++j; j + 1 < n; ++j) {
        if (t[j] == "/ps:def" || t[j] == "/ps:readonly") {
          t[j] = "]";
          break;
        }
      }
    } else if (tk == "/ps:dup" || tk == "/ps:put") {
      tk.clear();
    }
  }

  std::string text;
  for (const std::string& tk : t) {
    if (tk.empty()) continue;
    text += tk;
    text += ' ';
  }
  auto* dict = dynamic_cast<TPDFDictionary*>(Structure.ParseText(text));
  // On a failed parse the previous FontDict and FontBBox stay, though Encoding has already been
  // reset to the standard names.
  if (!dict) return false;
  if (FontDict) Structure.ReleaseObject(FontDict);
  FontDict = dict;
  // FontBBox is taken from the new FontDict, so it must be set again whenever that dictionary is
  // replaced; it is null when the entry is no array.
  FontBBox = dynamic_cast<TPDFArray*>(dict->GetValue("FontBBox", false));

  if (auto* enc = dynamic_cast<TPDFArray*>(dict->GetValue("Encoding", false))) {
    // The font's own array names only the codes it lists.
    Encoding.fill(".notdef");
    // A number sets the code for the name after it, so "65 /A" stores "A" at 65. The code does not
    // advance by itself, and names for codes outside 0 to 255 are ignored.
    int32_t code = 0;
    for (TPDFObject* item : enc->Items()) {
      if (auto* num = dynamic_cast<TPDFNumeric*>(item)) {
        code = num->AsInteger();
      } else if (auto* name = dynamic_cast<TPDFName*>(item)) {
        if (code >= 0 && code < 256) Encoding[code] = name->Value();
      }
    }
  }
  // The font's own matrix maps glyph space to text space, as for CFF fonts.
  SetGlyphMatrixFrom(dict->GetValue("FontMatrix", false));
  return true;
}

bool TPDFType1Decoder::GlyphMatrixFrom(TPDFObject* Matrix, TPDFMatrix& Out) {
  auto* arr = dynamic_cast<TPDFArray*>(Matrix);
  if (!arr) return false;
  double v[6] = {0, 0, 0, 0, 0, 0};
  int32_t n = 0;
  while (n < 6 && n < arr->Count()) {
    auto* num = dynamic_cast<TPDFNumeric*>(arr->ItemAt(n));
    if (!num) break;
    // Scaling by 1000 turns the usual 0.001 into 1, and 0.0005 into 0.5.
    v[n++] = num->Value() * 1000;
  }
  if (n == 0) return false;
  // Fewer than six numbers: the first one scales both axes.
  TPDFMatrix m = n == 6 ? TPDFMatrix{v[0], v[1], v[2], v[3], v[4], v[5]} : TPDFMatrix{v[0], 0, 0, v[0], 0, 0};
  const double det = m.a * m.d - m.b * m.c;
  bool usable = std::isfinite(det) && det != 0;
  for (double x : {m.a, m.b, m.c, m.d, m.e, m.f}) usable = usable && std::isfinite(x);
  // A zero determinant or a value that is not finite would collapse or corrupt the outlines, so
  // the identity replaces the matrix. The result is still true, because the array did hold a
  // number.
  Out = usable ? m : TPDFMatrix{};
  return true;
}

void TPDFType1Decoder::SetGlyphMatrixFrom(TPDFObject* Matrix) {
  if (!GlyphMatrixFrom(Matrix, FontGlyphMatrix)) return;
  // A matrix that turns glyphs by 90 degrees has 0 as its first value; 1.0 stands in so that the
  // scale is not zero.
  MatrixScale = FontGlyphMatrix.a != 0 ? FontGlyphMatrix.a : 1.0;
}

TPDFMatrix TPDFType1Decoder::GlyphMatrix(int32_t FD) const {
  // An index outside the table, including the default -1, falls back to the matrix of the whole
  // font.
  if (FD >= 0 && static_cast<size_t>(FD) < FDGlyphMatrices.size()) return FDGlyphMatrices[static_cast<size_t>(FD)];
  return FontGlyphMatrix;
}

// ---- private part ----

bool TPDFType1Decoder::ParsePrivate() {
  std::string plain = DecryptPrivatePart(PrivateText);
  Subrs.Clear();
  TCorvaneStringList list;
  Tokenize(plain, list);
  const int32_t n = list.Count();

  // The default is restored first, so a value from a previously loaded font cannot carry over.
  LenIV = 4;
  int32_t lenIV = list.IndexOf("/lenIV");
  if (lenIV >= 0 && lenIV + 1 < n) LenIV = TokenIntOr(list[lenIV + 1], 4);

  // The index is built before the early return below, so a font without charstrings still has its
  // subroutines indexed.
  RebuildSubrIndex();

  int32_t k = list.IndexOf("/CharStrings");
  // Besides the missing case (-1) this excludes 0, because the loop reads list[k - 1].
  if (k <= 0) return true;
  GlyphNames.Clear();
  Charstrings.Clear();
  // Every entry of the form /name count RD bytes is taken, however many the
  // dictionary declared.
  for (; k + 2 < n; ++k) {
    // k stands on the count: the name is at k - 1, RD at k + 1 and the bytes at k + 2.
    if (!IsRDToken(list[k + 1], RDName)) continue;
    const std::string& name = list[k - 1];
    if (name.size() < 2 || name[0] != '/' || name.compare(0, 4, "/ps:") == 0) continue;
    // Name and charstring are added together, which keeps both lists in step under one glyph
    // index.
    GlyphNames.Add(std::string_view(name).substr(1));
    Charstrings.Add(list[k + 2]);
    // With the loop's own increment, this moves on to the token after the charstring bytes.
    k += 2;
  }
  return true;
}

void TPDFType1Decoder::RebuildSubrIndex() {
  subrIndex_.clear();
  // emplace ignores a number that is already present, so with entries numbered 0, 1, 1 the number
  // 1 leads to position 1, not 2.
  for (int32_t i = 0; i < Subrs.Count(); ++i)
    subrIndex_.emplace(static_cast<int32_t>(reinterpret_cast<intptr_t>(Subrs.GetObject(i))), i);
  subrIndexCount_ = Subrs.Count();
}

}  // namespace engine
