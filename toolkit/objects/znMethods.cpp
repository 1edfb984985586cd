/*
 * Converts between program values and the text forms of PDF syntax: numbers, colours, hex and
 * octal digits, strings, tokens and dates. For general and exponent forms, Digits splits a value
 * into significant digits and a decimal exponent, which GeneralText or ExponentText lays out;
 * fixed decimals go through FixedText. PDFStringToWide resolves escapes first, then drops
 * delimiters and a byte order mark, and only then picks a decoding. HexToWideStr and
 * HexDigitsToAnsiStr call each other, and the FEFF test at the top of both is what ends the
 * recursion. The functions keep no mutable state, only constant tables.
 */
#include "znMethods.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "engine/core/CorvaneUnicode.h"
#include "platform/PlatText.h"

namespace toolkit {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// The smallest normal single-precision magnitude.
constexpr double kSmallestPDFReal = 1.175494e-38;

constexpr std::array<uint8_t, 256> MakeCharClass() {
  std::array<uint8_t, 256> t{};
  for (int c : {0, 9, 10, 12, 13, 32}) t[static_cast<size_t>(c)] = 1;
  for (char c : {'%', '(', ')', '/', '<', '>', '[', ']', '{', '}'}) t[static_cast<uint8_t>(c)] = 2;
  return t;
}

// The -1 for a non-digit is a signal the callers treat differently: HexToBytes skips the
// character, HexToAnsiStr zeroes the pair, StrToIntSafe gives up with 0.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool IsOctalDigit(char c) { return c >= '0' && c <= '7'; }

void AppendHexByte(std::string& out, uint8_t b) {
  out += kHexDigits[b >> 4];
  out += kHexDigits[b & 15];
}

// Splits a finite non-zero value into its significant digits (trailing zeros
// dropped) and its decimal exponent, rounded to Precision digits.
// A Precision of 0 gives the shortest digits that read back to Value.
void Digits(double Value, int Precision, std::string& digits, int& exponent, bool& negative) {
  // Callers cap Precision at 17, so the longest scientific text (digits, point and a three-digit
  // exponent) fits easily.
  char buf[64];
  // Scientific format counts the digits after the point, hence Precision - 1. Rounding carries
  // into the exponent here: 9.99 at Precision 2 prints as 1.0e+01, giving digits "1" and exponent
  // 1.
  const auto r = Precision > 0 ? std::to_chars(buf, buf + sizeof buf, std::fabs(Value), std::chars_format::scientific, Precision - 1)
                               : std::to_chars(buf, buf + sizeof buf, std::fabs(Value), std::chars_format::scientific);
  const std::string_view s(buf, static_cast<size_t>(r.ptr - buf));
  const size_t e = s.find('e');
  // The exponent text carries its sign, as in "+05", which atoi accepts; the copy into a string
  // supplies the terminating NUL that a view lacks.
  exponent = std::atoi(std::string(s.substr(e + 1)).c_str());
  digits.clear();
  for (char c : s.substr(0, e))
    if (c != '.') digits += c;
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  negative = Value < 0;
}

std::string FixedText(double Value, int Decimals) {
  if (!std::isfinite(Value)) Value = 0;
  Decimals = std::clamp(Decimals, 0, 18);
  // The largest double has 309 integral digits; with a sign, a point and the 18 decimals allowed
  // above, that stays under 400.
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, Value, std::chars_format::fixed, Decimals);
  std::string out(buf, r.ptr);
  if (out.find_first_not_of("-0.") == std::string::npos && out[0] == '-') out.erase(0, 1);  // no "-0.0000"
  return out;
}

// Precision significant digits. With Exponent, magnitudes below 0.00001 or
// of more than Precision integral digits take the exponent form (1E-6);
// without it every value is written in plain decimals, as PDF numbers must
// be (ISO 32000-1, 7.3.3, has no exponent form).
std::string GeneralText(double Value, int Precision, bool Exponent) {
  if (!std::isfinite(Value) || Value == 0) return "0";
  // Closer to zero than the smallest normal single-precision real, a value
  // reads as 0 in a conforming reader (ISO 32000-1, Annex C.2); writing it
  // as 0 keeps the token short enough for every reader.
  if (!Exponent && std::fabs(Value) < kSmallestPDFReal) return "0";
  // Zero survives only in plain form, where it asks Digits for the shortest text that reads back;
  // otherwise at least one digit is kept, and 17 are enough to identify a double.
  Precision = Precision == 0 && !Exponent ? 0 : std::clamp(Precision, 1, 17);
  std::string digits;
  int exp = 0;
  bool negative = false;
  Digits(Value, Precision, digits, exp, negative);
  std::string out = negative ? "-" : "";
  // 0.00001 has exponent -5 and stays plain, while 0.000001 becomes 1E-6. At Precision 3, 1234 has
  // exponent 3 and becomes 1.23E3.
  if (Exponent && (exp < -5 || exp >= Precision)) {
    out += digits[0];
    if (digits.size() > 1) out += "." + digits.substr(1);
    out += 'E';
    if (exp < 0) out += '-';
    out += std::to_string(std::abs(exp));
  } else if (exp < 0) {
    // Digits "25" with exponent -3 need two zeros after the point: 0.0025.
    out += "0." + std::string(static_cast<size_t>(-exp - 1), '0') + digits;
  } else if (digits.size() <= static_cast<size_t>(exp) + 1) {
    // No fraction is left, so zeros fill up to the units place: digits "12" with exponent 3 give
    // 1200.
    out += digits + std::string(static_cast<size_t>(exp) + 1 - digits.size(), '0');
  } else {
    // The point goes after exp + 1 digits: "125" with exponent 1 gives 12.5.
    out += digits.substr(0, static_cast<size_t>(exp) + 1) + "." + digits.substr(static_cast<size_t>(exp) + 1);
  }
  return out;
}

std::string ExponentText(double Value, int Precision, int ExpDigits) {
  if (!std::isfinite(Value)) Value = 0;
  Precision = std::clamp(Precision, 1, 17);
  std::string digits = "0";
  int exp = 0;
  bool negative = false;
  if (Value != 0) Digits(Value, Precision, digits, exp, negative);
  // Digits dropped the trailing zeros; they return here so the width is constant. 1500 with
  // Precision 4 and ExpDigits 2 gives 1.500E+03.
  digits.resize(static_cast<size_t>(Precision), '0');
  std::string out = negative ? "-" : "";
  out += digits[0];
  if (digits.size() > 1) out += "." + digits.substr(1);
  out += exp < 0 ? "E-" : "E+";
  std::string e = std::to_string(std::abs(exp));
  // A double's exponent has at most three digits, so the cap of 4 is still larger than e.size()
  // and the unsigned subtraction cannot wrap.
  if (static_cast<int>(e.size()) < ExpDigits) e.insert(0, static_cast<size_t>(std::min(ExpDigits, 4)) - e.size(), '0');
  return out + e;
}

// Reads Count decimal digits at Pos; false when they are not all there.
bool ReadDigits(std::string_view S, size_t Pos, size_t Count, int32_t& Value) {
  if (Pos + Count > S.size()) return false;
  int32_t v = 0;
  for (size_t i = 0; i < Count; ++i) {
    const char c = S[Pos + i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  // Assigned only once the whole group has proved to be digits, so a failed read leaves the
  // caller's value alone.
  Value = v;
  return true;
}

std::string TwoDigits(int32_t v) {
  std::string s = std::to_string(v);
  // Pads but does not cut: a value of 100 or more would come out wider and shift the fields after
  // it in a date.
  return s.size() < 2 ? "0" + s : s;
}

}  // namespace

// The initializer is a constant expression, so the table is filled before dynamic initialization
// starts and static objects elsewhere can rely on it.
const std::array<uint8_t, 256> PDFCharClass = MakeCharClass();

std::string IntToStrSafe(int32_t Value) { return std::to_string(Value); }

// Leading spaces and one sign may precede the prefix, so "-$10" gives -16. A single bad character,
// even a trailing space, makes the whole result 0.
int32_t StrToIntSafe(std::string_view Text) {
  size_t i = 0;
  while (i < Text.size() && Text[i] == ' ') ++i;
  bool negative = false;
  if (i < Text.size() && (Text[i] == '-' || Text[i] == '+')) negative = Text[i++] == '-';
  int base = 10;
  if (i < Text.size() && Text[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < Text.size() && Text[i] == '0' && (Text[i + 1] == 'x' || Text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i >= Text.size()) return 0;
  int64_t v = 0;
  for (; i < Text.size(); ++i) {
    const int d = base == 16 ? HexValue(Text[i]) : (Text[i] >= '0' && Text[i] <= '9' ? Text[i] - '0' : -1);
    if (d < 0) return 0;
    // The limit below is tested after every digit, so v never grows far enough to overflow 64
    // bits. For decimals the limit is one higher after a minus, which admits -2147483648.
    v = v * base + d;
    // Hexadecimal reads the full 32 bits (as a bit pattern); decimal must fit.
    if (v > (base == 16 ? int64_t{0xFFFFFFFF} : int64_t{std::numeric_limits<int32_t>::max()} + negative)) return 0;
  }
  // Reinterprets the 32 bits as signed: "$FFFFFFFF" gives -1.
  if (base == 16) v = static_cast<int32_t>(static_cast<uint32_t>(v));
  return static_cast<int32_t>(negative ? -v : v);
}

std::string FloatToPDFStr(double Value) {
  // Fifteen digits hold every value below 10^15 as meant; above, the
  // integral digits alone can need seventeen, so the shortest digits that
  // read back to the same double are written.
  std::string out = GeneralText(Value, std::fabs(Value) < 1e15 ? 15 : 0, false);
  // Without a point, a whole value beyond the 32-bit range would be read as
  // an integer no reader can hold (ISO 32000-1, Annex C): it stays a real.
  std::string_view digits(out);
  // The sign must go before the length and text comparison below. Among ten-digit texts, character
  // order equals numeric order, so 2147483647 stays an integer and 2147483648 gains ".0".
  if (!digits.empty() && digits.front() == '-') digits.remove_prefix(1);
  if (digits.find('.') == std::string_view::npos &&
      (digits.size() > 10 || (digits.size() == 10 && digits > "2147483647")))
    out += ".0";
  return out;
}

std::string FloatToFixedPDFStr(double Value) { return FixedText(Value, 4); }

std::string FloatToPDFStrF(double Value, TznFloatFormat Format, int32_t Precision, int32_t Digits) {
  switch (Format) {
    case TznFloatFormat::General:
      return GeneralText(Value, Precision, true);
    case TznFloatFormat::Exponent:
      return ExponentText(Value, Precision, Digits);
    default:
      return FixedText(Value, Digits);
  }
}

std::string HexToColorComponentStr(std::string_view HexText) {
  // "80" reads as 128 and gives 0.5020; text that is not hex reads as 0 and gives 0.0000. The
  // result stays within 0 to 1 only for values up to FF.
  const int32_t v = StrToIntSafe("$" + std::string(HexText));
  return FixedText(static_cast<double>(v) / 255.0, 4);
}

std::string RGBToPDFColorStr(uint8_t R, uint8_t G, uint8_t B) {
  auto component = [](uint8_t c) {
    // The leading zeros do not change the value; with the component's two digits the text has
    // eight, which still fits the 32 bits StrToIntSafe reads.
    std::string hex = "000000";
    AppendHexByte(hex, c);
    return HexToColorComponentStr(hex);
  };
  return component(R) + " " + component(G) + " " + component(B);
}

std::string BytesToHexStr(std::string_view Bytes) { return BufferToHex(Bytes.data(), Bytes.size()); }

std::string BufferToHex(const void* Buffer, size_t Count) {
  std::string out;
  out.reserve(Count * 2);
  const auto* p = static_cast<const uint8_t*>(Buffer);
  for (size_t i = 0; i < Count; ++i) AppendHexByte(out, p[i]);
  return out;
}

std::string TextToHex(std::string_view Text) { return BytesToHexStr(Text); }

std::string TextToUnicodeHex(std::string_view Text) {
  std::string out = "FEFF";
  // Bytes are widened, not converted through the code page: "A" gives FEFF0041, and byte 0x80
  // gives 0080 rather than the euro sign's 20AC.
  for (char c : Text) {
    out += "00";
    AppendHexByte(out, static_cast<uint8_t>(c));
  }
  return out;
}

std::string WideToUnicodeHex(std::u16string_view Text) {
  std::string out = "FEFF";
  for (char16_t c : Text) {
    // High byte first, as the FEFF mark announces; a surrogate pair is simply written as its two
    // units.
    AppendHexByte(out, static_cast<uint8_t>(c >> 8));
    AppendHexByte(out, static_cast<uint8_t>(c & 0xFF));
  }
  return out;
}

// Empty text counts as hex, so HexTextToByte reports success with value 0 for it.
bool IsHexText(std::string_view Text) {
  for (char c : Text)
    if (HexValue(c) < 0) return false;
  return true;
}

int32_t HexTextToByte(std::string_view Text, uint8_t& Value) {
  Value = 0;
  if (!IsHexText(Text)) return 1;
  uint8_t v = 0;
  // The cast keeps the low 8 bits at each step: "1FF" gives 0xFF.
  for (char c : Text) v = static_cast<uint8_t>(v * 16 + HexValue(c));
  Value = v;
  return 0;
}

std::vector<uint8_t> HexToBytes(std::string_view Text) {
  std::vector<uint8_t> out;
  // Holds the first digit of a pair, or -1 between pairs. Skipped characters may fall inside a
  // pair: "4 1 4" gives the single byte 0x41 and the last 4 is dropped.
  int high = -1;
  for (char c : Text) {
    const int d = HexValue(c);
    if (d < 0) continue;
    if (high < 0) {
      high = d;
    } else {
      out.push_back(static_cast<uint8_t>(high * 16 + d));
      high = -1;
    }
  }
  return out;
}

namespace {
// Tests for the four characters F, E, F, F in either case, not for the raw bytes 0xFE 0xFF, which
// PDFStringToWide checks itself.
bool StartsWithBOMDigits(std::string_view Text) {
  if (Text.size() < 4) return false;
  for (size_t i = 0; i < 4; ++i)
    if (std::toupper(static_cast<unsigned char>(Text[i])) != "FEFF"[i]) return false;
  return true;
}
}  // namespace

std::string HexDigitsToAnsiStr(std::string_view Text) {
  if (StartsWithBOMDigits(Text)) return plat::WideToAnsi(HexToWideStr(Text));
  const std::vector<uint8_t> bytes = HexToBytes(Text);
  return std::string(bytes.begin(), bytes.end());
}

std::string HexToAnsiStr(std::string_view Text) {
  if (StartsWithBOMDigits(Text)) return HexDigitsToAnsiStr(Text);
  std::string digits(Text);
  // Makes the length even, so the loop can read digits[i + 1] unchecked: "F41" becomes "0F41".
  // Pairs sit at fixed positions here, so "4G41" gives a NUL byte and "A", whereas HexToBytes
  // would skip the G and pair 4 with 4.
  if (digits.size() % 2 != 0) digits.insert(0, 1, '0');
  std::string out;
  out.reserve(digits.size() / 2);
  for (size_t i = 0; i < digits.size(); i += 2) {
    const int hi = HexValue(digits[i]);
    const int lo = HexValue(digits[i + 1]);
    out += static_cast<char>(hi < 0 || lo < 0 ? 0 : hi * 16 + lo);
  }
  return out;
}

std::u16string HexToWideStr(std::string_view Text) {
  if (!StartsWithBOMDigits(Text)) return PDFDocToWide(HexDigitsToAnsiStr(Text));
  const std::string_view s = Text.substr(4, 999);
  std::u16string out;
  size_t i = 0;
  while (i < s.size()) {
    // A point is recognised only where a group would start: "FEFF0041.0042" reads as "A.B". Inside
    // a group it counts as digit 0, like other characters that are not hex.
    if (s[i] == '.') {
      out += u'.';
      ++i;
      continue;
    }
    if (i + 4 > s.size()) break;  // a final group of fewer than four digits
    const std::string_view group = s.substr(i, 4);
    if (StartsWithBOMDigits(group)) {
      i += 4;
      continue;
    }
    uint16_t unit = 0;
    for (char c : group) unit = static_cast<uint16_t>(unit * 16 + std::max(HexValue(c), 0));
    out += static_cast<char16_t>(unit);
    i += 4;
  }
  return out;
}

bool IsOctalText(std::string_view Text) {
  for (char c : Text)
    if (!IsOctalDigit(c)) return false;
  return true;
}

void OctalTextToByte(std::string_view Text, uint8_t& Value) {
  Value = 0;
  if (!IsOctalText(Text)) return;
  uint8_t v = 0;
  // Three octal digits can exceed a byte; the high bits fall away, so "400" (256) gives 0.
  for (char c : Text) v = static_cast<uint8_t>(v * 8 + (c - '0'));
  Value = v;
}

std::string UnescapePDFString(std::string_view Text) {
  std::string out;
  out.reserve(Text.size());
  size_t i = 0;
  while (i < Text.size()) {
    const char c = Text[i];
    // A backslash with nothing after it is copied as it is, which also makes reading Text[i + 1]
    // below valid.
    if (c != '\\' || i + 1 >= Text.size()) {
      out += c;
      ++i;
      continue;
    }
    const char n = Text[i + 1];
    switch (n) {
      case '(': case ')': case '\\': out += n; i += 2; continue;
      case 'b': out += '\b'; i += 2; continue;
      case 'f': out += '\f'; i += 2; continue;
      case 'n': out += '\n'; i += 2; continue;
      case 'r': out += '\r'; i += 2; continue;
      case 't': out += '\t'; i += 2; continue;
      default: break;
    }
    if (IsOctalDigit(n)) {
      // Takes at most three digits: \1012 is octal 101, the letter A, followed by a plain 2.
      size_t j = i + 1;
      while (j < Text.size() && j < i + 4 && IsOctalDigit(Text[j])) ++j;
      uint8_t v = 0;
      OctalTextToByte(Text.substr(i + 1, j - i - 1), v);
      out += static_cast<char>(v);
      i = j;
      continue;
    }
    out += c;  // an unknown escape keeps its backslash
    // Steps over the backslash alone; the next round copies the character after it.
    ++i;
  }
  return out;
}

std::u16string PDFStringToWide(std::string_view Text) {
  // Repeated after each removal, because stripping delimiters or the mark can leave nothing, and
  // s[0] is read further down.
  auto empty = [](std::string_view t) { return t.empty() || t == "()" || t == "<>"; };
  if (empty(Text)) return {};
  std::string s = UnescapePDFString(Text);
  // Drops the first and last characters without looking at the last; a lone opening delimiter
  // becomes empty.
  if (!s.empty() && (s[0] == '(' || s[0] == '<')) s = s.size() >= 2 ? s.substr(1, s.size() - 2) : std::string();
  if (empty(s)) return {};
  bool hadBOM = false;
  if (s.size() >= 2 && static_cast<uint8_t>(s[0]) == 0xFE && static_cast<uint8_t>(s[1]) == 0xFF) {
    s.erase(0, 2);
    hadBOM = true;
  }
  if (empty(s)) return {};
  // Reached by hex strings such as <FEFF0041>, whose content is still digits at this point.
  if (StartsWithBOMDigits(s)) return HexToWideStr(s);
  // A first byte of 32 or less is taken as the high half of a big-endian UTF-16 unit even without
  // a mark: bytes 00 41 give "A". A final unpaired byte is dropped.
  if (static_cast<uint8_t>(s[0]) <= 32 || hadBOM) {
    std::u16string out;
    size_t i = 0;
    while (i + 1 < s.size()) {
      if (s[i] == '.') {
        ++i;
        continue;
      }
      out += static_cast<char16_t>((static_cast<uint8_t>(s[i]) << 8) | static_cast<uint8_t>(s[i + 1]));
      i += 2;
    }
    return out;
  }
  return PDFDocToWide(s);
}

std::u16string PDFDocToWide(std::string_view Bytes) {
  std::u16string out;
  out.reserve(Bytes.size());
  for (char c : Bytes) out += engine::PDFDocToUnicode(static_cast<uint8_t>(c));
  return out;
}

// The range test comes first because Code indexes the table; a value such as -1 is simply not
// white space.
bool IsWhiteSpaceCode(int32_t Code) { return Code >= 0 && Code <= 255 && PDFCharClass[static_cast<size_t>(Code)] == 1; }

std::string ReadTokenFrom(std::string_view Text, int32_t From) {
  auto isSkip = [](char c) { return c == 0 || c == 9 || c == 10 || c == 13 || c == ' '; };
  // A space is skipped before the token but does not end it: "  12 0 R" up to a line feed gives
  // "12 0 R".
  auto isEnd = [](char c) { return c == 0 || c == 9 || c == 10 || c == 13; };
  size_t i = From > 1 ? static_cast<size_t>(From - 1) : 0;
  while (i < Text.size() && isSkip(Text[i])) ++i;
  size_t j = i;
  while (j < Text.size() && !isEnd(Text[j])) ++j;
  // From may lie past the end, where substr would throw; the min turns that into an empty result.
  return std::string(Text.substr(std::min(i, Text.size()), j - std::min(i, Text.size())));
}

std::string ReplaceAllText(std::string_view Text, std::string_view Pattern, std::string_view Replacement) {
  // An empty Pattern matches everywhere without advancing, so the loop below would never finish.
  if (Pattern.empty()) return std::string(Text);
  std::string out;
  size_t from = 0;
  // The search resumes after the match in the source, so inserted text is not searched again:
  // replacing "a" with "aa" ends, and "aaa" with "aa" replaced by "b" gives "ba".
  for (size_t at; (at = Text.find(Pattern, from)) != std::string_view::npos; from = at + Pattern.size()) {
    out.append(Text.substr(from, at - from));
    out.append(Replacement);
  }
  out.append(Text.substr(from));
  return out;
}

void ParsePDFDate(std::string_view Text, TznPDFDate& Date) {
  const size_t d = Text.find("D:");
  if (d == std::string_view::npos) return;
  const std::string_view s = Text.substr(d + 2);
  // Fields in order; reading stops at the first that is not all digits.
  uint16_t* fields[] = {&Date.Year, &Date.Month, &Date.Day, &Date.Hour, &Date.Minute, &Date.Second};
  size_t pos = 0;
  for (size_t f = 0; f < 6; ++f) {
    const size_t width = f == 0 ? 4 : 2;
    int32_t v = 0;
    if (!ReadDigits(s, pos, width, v)) break;
    *fields[f] = static_cast<uint16_t>(v);
    pos += width;
  }
  // These corrections also cover fields that were not read: "D:2024" into a fresh date gives month
  // 1 and day 1. The day is not checked against the month's length.
  if (Date.Month == 0 || Date.Month > 12) Date.Month = 1;
  if (Date.Day == 0 || Date.Day > 31) Date.Day = 1;
  if (Date.Hour > 23) Date.Hour = 0;
  if (Date.Minute > 59) Date.Minute = 0;
  if (Date.Second > 59) Date.Second = 0;
  // The zone follows the last field read: Z, or +/- HH, then ' mm '.
  if (pos < s.size() && (s[pos] == 'Z' || s[pos] == '+' || s[pos] == '-')) {
    const char sign = s[pos++];
    int32_t hours = 0, minutes = 0;
    if (sign != 'Z' && ReadDigits(s, pos, 2, hours)) {
      pos += 2;
      // The apostrophe is optional, so +05'30' and +0530 both give 330 minutes.
      if (pos < s.size() && s[pos] == '\'') ++pos;
      if (ReadDigits(s, pos, 2, minutes)) pos += 2;
    }
    // With these caps the zone is at most 1439 minutes either way, which fits the 16-bit field.
    hours = std::min(hours, 23);
    minutes = std::min(minutes, 59);
    const int32_t zone = hours * 60 + minutes;
    Date.ZoneMinutes = static_cast<int16_t>(sign == '-' ? -zone : zone);
  }
}

std::string FormatPDFDate(const TznPDFDate& Date) {
  std::string year = std::to_string(Date.Year);
  if (year.size() < 4) year.insert(0, 4 - year.size(), '0');
  std::string out = "D:" + year + TwoDigits(Date.Month) + TwoDigits(Date.Day) + TwoDigits(Date.Hour) +
                    TwoDigits(Date.Minute) + TwoDigits(Date.Second);
  if (Date.ZoneMinutes == 0) return out + "Z";
  // The sign is taken off before dividing, so -90 splits into 1 and 30 and prints as -01'30'.
  const int32_t zone = std::abs(static_cast<int32_t>(Date.ZoneMinutes));
  return out + (Date.ZoneMinutes < 0 ? "-" : "+") + TwoDigits(zone / 60) + "'" + TwoDigits(zone % 60) + "'";
}

}  // namespace toolkit
