/*
 * Converts text between UTF-8, UTF-16 and UCS-2, and between wide text and PDF strings. In the
 * main converters a decoder reads one code point and reports whether it was well formed, that
 * verdict is merged with a test for the target, and the sink applies the error and mark rules
 * before an emit function appends the result. Writing a PDF string tries a 256-entry single-byte
 * table first and falls back to big-endian UTF-16 with a mark; reading picks the form from the
 * first two bytes. The table is built once and then only read, and no other state outlives a call.
 */
#include "CorvaneUnicode.h"

#include <array>

namespace engine {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsValidCodePoint(char32_t cp, char32_t largest) {
  if (cp > largest) return false;
  if (cp >= 0xD800 && cp <= 0xDFFF) return false;
  if ((cp & 0xFFFE) == 0xFFFE) return false;  // U+xxFFFE and U+xxFFFF
  if (cp >= 0xFDD0 && cp <= 0xFDEF) return false;
  // A U+FFFD already present in the source counts as an error too, so the error rule decides
  // whether it stops the conversion, is skipped or is written.
  if (cp == kReplacement) return false;
  return true;
}

// The shift is done in int, and the cast drops the bits above 16: 0xFEFF becomes 0xFFFE.
char16_t Swap(char16_t u) { return static_cast<char16_t>((u >> 8) | (u << 8)); }

// Writes code points into an output of units of type Out, applying the
// error and mark rules. Returns false when an error rule stops it.
template <class OutString>
class Sink {
 public:
  Sink(OutString& out, int32_t errorRule, int32_t bomRule)
      : out_(out), errorRule_(errorRule), bomRule_(bomRule) {}

  // Handles one decoded code point; `valid` is the decoder's verdict merged
  // with the target's code point test. Returns false to stop.
  template <class Emit>
  bool Put(char32_t cp, bool valid, Emit emit) {
    if (!valid) {
      // Rule 0 discards the converted text and stops, 1 stops but keeps it, 2 skips the code point
      // and 3 substitutes U+FFFD. Any other value writes what the decoder returned, which for
      // malformed UTF-8 is already U+FFFD.
      switch (errorRule_) {
        case 0:
          out_.resize(markSize_);
          return false;
        case 1:
          return false;
        case 2:
          return true;
        case 3:
          cp = kReplacement;
          break;
        default:
          break;
      }
    }
    // Testing the output rather than the source position drops U+FEFF until something has been
    // written; a later one is kept as text.
    if (cp == 0xFEFF && bomRule_ == 1 && out_.empty()) return true;
    emit(cp);
    return true;
  }
  void MarkWritten() { markSize_ = out_.size(); }

 private:
  OutString& out_;
  int32_t errorRule_;
  int32_t bomRule_;
  // Length of the mark at the start of the output, which rule 0 keeps when it truncates. It stays
  // 0 unless MarkWritten is called right after the mark is appended.
  size_t markSize_ = 0;
};

void EmitUtf16(std::u16string& out, char32_t cp, bool swap) {
  auto put = [&](char16_t u) { out.push_back(swap ? Swap(u) : u); };
  if (cp < 0x10000) {
    put(static_cast<char16_t>(cp));
  } else {
    // Splits the 20 bits left after the subtraction. U+1F600 leaves 0xF600, whose top ten bits
    // 0x3D give 0xD83D and low ten bits 0x200 give 0xDE00.
    cp -= 0x10000;
    put(static_cast<char16_t>(0xD800 + (cp >> 10)));
    put(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

void EmitUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    // Values above U+10FFFF only reach here under the copy-unchanged rule;
    // they are clipped to 21 bits.
    cp &= 0x1FFFFF;
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool IsCont(uint8_t b) { return (b & 0xC0) == 0x80; }

// Decodes one UTF-8 sequence at p; sets consumed and returns the code point
// (valid=false for a malformed sequence).
char32_t DecodeUtf8(std::string_view s, size_t p, size_t& consumed, bool& valid) {
  const auto at = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
  uint8_t b = at(p);
  // Bytes left after the lead byte. p must be inside s, or this unsigned subtraction wraps.
  size_t r = s.size() - p - 1;
  valid = false;
  // At least one byte is consumed even on failure, so the calling loop always advances.
  consumed = 1;
  if (b < 0x80) {
    valid = true;
    return b;
  }
  // 0x80 to 0xBF are continuation bytes, 0xC0 and 0xC1 could only start overlong forms of ASCII,
  // and leads above 0xF4 would pass U+10FFFF.
  if (b < 0xC2 || b > 0xF4) return kReplacement;
  if (b <= 0xDF) {
    if (r < 1) return kReplacement;
    consumed = 2;
    if (!IsCont(at(p + 1))) return kReplacement;
    valid = true;
    return (char32_t(b & 0x1F) << 6) | (at(p + 1) & 0x3F);
  }
  if (b <= 0xEF) {
    if (r < 2) return kReplacement;
    uint8_t b1 = at(p + 1);
    consumed = 2;
    uint8_t lo = 0x80, hi = 0xBF;
    // After 0xE0 a second byte below 0xA0 would be an overlong form of a value under U+0800; after
    // 0xED one above 0x9F would encode a surrogate.
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;
    if (b1 < lo || b1 > hi) return kReplacement;
    consumed = 3;
    if (!IsCont(at(p + 2))) return kReplacement;
    valid = true;
    // E2 82 AC gives 0x2000 | 0x80 | 0x2C, which is U+20AC.
    return (char32_t(b & 0x0F) << 12) | (char32_t(b1 & 0x3F) << 6) | (at(p + 2) & 0x3F);
  }
  // 0xF0..0xF4
  if (r < 2) return kReplacement;
  consumed = 2;
  if (r == 2) return kReplacement;
  uint8_t b1 = at(p + 1);
  uint8_t lo = 0x80, hi = 0xBF;
  // The same narrowing for four bytes: 0xF0 must reach at least U+10000, and 0xF4 must not pass
  // U+10FFFF.
  if (b == 0xF0) lo = 0x90;
  if (b == 0xF4) hi = 0x8F;
  if (b1 < lo || b1 > hi) return kReplacement;
  consumed = 3;
  if (!IsCont(at(p + 2))) return kReplacement;
  consumed = 4;
  if (!IsCont(at(p + 3))) return kReplacement;
  valid = true;
  return (char32_t(b & 0x07) << 18) | (char32_t(b1 & 0x3F) << 12) |
         (char32_t(at(p + 2) & 0x3F) << 6) | (at(p + 3) & 0x3F);
}

// Decodes one code point from UTF-16 units of the given format.
char32_t DecodeUtf16(std::u16string_view s, size_t p, int32_t format, size_t& consumed,
                     bool& valid) {
  bool swap = format == kUtf16BE || format == kUcs2BE;
  auto unit = [&](size_t i) { return swap ? Swap(s[i]) : s[i]; };
  char16_t u = unit(p);
  consumed = 1;
  valid = true;
  if (u < 0xD800 || u > 0xDFFF) return u;
  valid = false;
  // UCS-2 has no pairs, so each surrogate unit is an error by itself.
  if (format == kUcs2LE || format == kUcs2BE) return u;
  if (u >= 0xDC00) return u;
  if (p + 1 >= s.size()) return u;
  char16_t lo = unit(p + 1);
  consumed = 2;
  if (lo < 0xDC00 || lo > 0xDFFF) return u;
  valid = true;
  return 0x10000 + (char32_t(u - 0xD800) << 10) + (lo - 0xDC00);
}

char32_t LargestOf(int32_t format) {
  return (format == kUcs2LE || format == kUcs2BE) ? 0xFFFF : 0x10FFFF;
}

const std::array<char16_t, 256>& PDFDocTable() {
  // Starts as the identity mapping and then overrides the codes that differ from Latin-1. Codes
  // set to 0xFFFD have no character.
  static const std::array<char16_t, 256> table = [] {
    std::array<char16_t, 256> t{};
    for (int i = 0; i < 256; ++i) t[i] = static_cast<char16_t>(i);
    t[0x16] = 0x0017;
    const char16_t low[8] = {0x02D8, 0x02C7, 0x02C6, 0x02D9, 0x02DD, 0x02DB, 0x02DA, 0x02DC};
    for (int i = 0; i < 8; ++i) t[0x18 + i] = low[i];
    const char16_t high[31] = {0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044,
                               0x2039, 0x203A, 0x2212, 0x2030, 0x201E, 0x201C, 0x201D, 0x2018,
                               0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141, 0x0152, 0x0160,
                               0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E};
    // Fills 0x80 to 0x9E; 0x9F is set separately below.
    for (int i = 0; i < 31; ++i) t[0x80 + i] = high[i];
    t[0xA0] = 0x20AC;
    t[0x7F] = 0xFFFD;
    t[0x9F] = 0xFFFD;
    t[0xAD] = 0xFFFD;
    return t;
  }();
  return table;
}

}  // namespace

namespace {

// Shared loop of the conversions into UTF-16: `decode` reads one code point
// at a position and reports how many source units it used and whether they
// were well-formed.
template <typename Decode>
bool ConvertToUtf16(size_t srcSize, std::u16string& out, int32_t errorRule, int32_t bomRule,
                    int32_t targetFormat, Decode decode) {
  // The output is cleared before the source is read, so the source view must not point into it.
  out.clear();
  out.reserve(srcSize + srcSize / 10 + 40);
  bool swap = targetFormat == kUtf16BE || targetFormat == kUcs2BE;
  char32_t largest = LargestOf(targetFormat);
  Sink<std::u16string> sink(out, errorRule, bomRule);
  // The mark is written straight to the output, not through the sink, so neither rule can alter
  // it.
  if (bomRule == kBomWrite) {
    EmitUtf16(out, 0xFEFF, swap);
    sink.MarkWritten();
  }
  for (size_t p = 0; p < srcSize;) {
    size_t used;
    bool valid;
    char32_t cp = decode(p, used, valid);
    p += used;
    // The target's limit applies here: a code point above U+FFFF is an error when the target is
    // UCS-2.
    valid = valid && IsValidCodePoint(cp, largest);
    if (!sink.Put(cp, valid, [&](char32_t c) { EmitUtf16(out, c, swap); })) return false;
  }
  return true;
}

}  // namespace

bool Utf8ToUtf16(std::string_view src, std::u16string& out, int32_t errorRule,
                 int32_t bomRule, int32_t targetFormat) {
  if (!ConvertToUtf16(src.size(), out, errorRule, bomRule, targetFormat,
                      [&](size_t p, size_t& used, bool& valid) {
                        return DecodeUtf8(src, p, used, valid);
                      }))
    return false;
  // The reservation counts source bytes, but a three-byte sequence yields a single unit, so spare
  // capacity can be large.
  out.shrink_to_fit();
  return true;
}

bool Utf16ToUtf16(std::u16string_view src, std::u16string& out, int32_t sourceFormat,
                  int32_t errorRule, int32_t bomRule, int32_t targetFormat) {
  return ConvertToUtf16(src.size(), out, errorRule, bomRule, targetFormat,
                        [&](size_t p, size_t& used, bool& valid) {
                          return DecodeUtf16(src, p, sourceFormat, used, valid);
                        });
}

bool Utf16ToUtf8(std::u16string_view src, std::string& out, int32_t sourceFormat,
                 int32_t errorRule, int32_t bomRule) {
  out.clear();
  // Only a starting size: one unit can need three bytes, and the string grows as required.
  out.reserve(src.size() + src.size() / 10 + 40);
  Sink<std::string> sink(out, errorRule, bomRule);
  if (bomRule == kBomWrite) {
    out.append("\xEF\xBB\xBF");
    sink.MarkWritten();
  }
  for (size_t p = 0; p < src.size();) {
    size_t used;
    bool valid;
    char32_t cp = DecodeUtf16(src, p, sourceFormat, used, valid);
    p += used;
    valid = valid && IsValidCodePoint(cp, 0x10FFFF);
    if (!sink.Put(cp, valid, [&](char32_t c) { EmitUtf8(out, c); })) return false;
  }
  return true;
}

std::u16string Utf8ToWide(std::string_view bytes) {
  std::u16string out;
  Utf8ToUtf16(bytes, out, kErrReplace, kBomDrop, kUtf16LE);
  return out;
}

std::string WideToUtf8(std::u16string_view text) {
  std::string out;
  Utf16ToUtf8(StripWideLengthPrefix(text), out, kUtf16LE, kErrReplace, kBomDrop);
  return out;
}

// Recognises a two-unit header whose high bytes are 0xE7 and 0xF8 and whose low bytes hold the
// length, low part first: 0xE705 0xF801 means 261 units. substr clips a length that runs past the
// end. The result views the caller's storage, which must stay alive.
std::u16string_view StripWideLengthPrefix(std::u16string_view text) {
  if (text.size() >= 2 && (text[0] >> 8) == 0xE7 && (text[1] >> 8) == 0xF8) {
    size_t len = (text[0] & 0xFF) | ((text[1] & 0xFF) << 8);
    return text.substr(2, len);
  }
  return text;
}

char16_t PDFDocToUnicode(uint8_t code) { return PDFDocTable()[code]; }

int32_t PDFDocCodeOf(char16_t ch) {
  const auto& t = PDFDocTable();
  // Most characters sit at their own low byte, so this avoids the scan. U+20AC fails here, as slot
  // 0xAC holds U+00AC, and the scan finds it at 0xA0.
  if (t[ch & 0xFF] == ch) return ch & 0xFF;
  for (int32_t i = 0; i < 256; ++i)
    if (t[static_cast<size_t>(i)] == ch) return i;
  return -1;
}

std::string TextToPDFString(std::u16string_view text) {
  text = StripWideLengthPrefix(text);
  std::string out;
  if (text.empty()) return out;
  out.reserve(text.size());
  bool allDoc = true;
  for (char16_t ch : text) {
    int32_t code = PDFDocCodeOf(ch);
    if (code < 0) {
      allDoc = false;
      break;
    }
    out.push_back(static_cast<char>(code));
  }
  // One character outside the table abandons the single-byte form for the whole string, since the
  // two forms cannot be mixed.
  if (allDoc) return out;
  std::u16string be;
  Utf16ToUtf16(text, be, kUtf16LE, kErrReplace, kBomWrite, kUtf16BE);
  out.clear();
  out.reserve(be.size() * 2);
  // `be` holds byte-swapped units: the first byte in memory order is the
  // high byte of the original unit.
  for (char16_t u : be) {
    // U+0416 is held as 0x1604, so 04 goes out before 16 on any host. The mark comes out as FE FF,
    // which PDFStringToText looks for.
    out.push_back(static_cast<char>(u & 0xFF));
    out.push_back(static_cast<char>(u >> 8));
  }
  return out;
}

std::u16string PDFStringToText(std::string_view bytes) {
  const auto b = [&](size_t i) { return static_cast<uint8_t>(bytes[i]); };
  std::u16string out;
  if (bytes.size() >= 2 && b(0) == 0xFE && b(1) == 0xFF) {
    // Units in memory order as format 2 (swapped) expects them.
    std::u16string units;
    units.reserve(bytes.size() / 2 + 1);
    // Starts at the mark itself and leaves its removal to kBomDrop.
    for (size_t i = 0; i < bytes.size(); i += 2) {
      uint8_t hi = b(i);
      // An odd last byte becomes the high half of a unit with a zero low half.
      uint8_t lo = i + 1 < bytes.size() ? b(i + 1) : 0;
      units.push_back(static_cast<char16_t>(hi | (lo << 8)));
    }
    Utf16ToUtf16(units, out, kUtf16BE, kErrReplace, kBomDrop, kUtf16LE);
    return out;
  }
  if (bytes.size() >= 2 && b(0) == 0xFF && b(1) == 0xFE) {
    out.reserve(bytes.size() / 2);
    // Skips the mark and copies units unchecked, so unpaired surrogates pass through; an odd last
    // byte is ignored.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
      out.push_back(static_cast<char16_t>(b(i) | (b(i + 1) << 8)));
    return out;
  }
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) out.push_back(PDFDocToUnicode(b(i)));
  return out;
}

std::u16string AsciiToWide(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    // Where char is signed, bytes from 0x80 up would be negative and pass the test below without
    // this cast.
    uint8_t v = static_cast<uint8_t>(c);
    out.push_back(v <= 126 ? static_cast<char16_t>(v) : char16_t{0xFFFD});
  }
  return out;
}

}  // namespace engine
