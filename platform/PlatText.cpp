/*
 * Converts text between UTF-16, UTF-8 and two single-byte code pages, and prepares strings with
 * ICU's SASLprep profile. UTF-16 is the hub: AnsiToUtf8 and Utf8ToAnsi chain two conversions
 * through it. Bytes are widened by indexing the tables below and narrowed by searching the same
 * tables, so both directions stay in step. The string conversions report no errors: malformed
 * input turns into U+FFFD and unmappable characters into the caller's replacement. WideCharToAnsi
 * and SaslPrep instead return false, and no function keeps state between calls.
 */
#include "platform/PlatText.h"

#include <algorithm>
#include <array>
#include <climits>

#include <unicode/usprep.h>

namespace plat {

namespace {

constexpr char16_t kReplacementChar = 0xFFFD;

// Picks the shortest form by range and puts six bits in each continuation byte: 0x20AC gives E2 82
// AC. It does not check cp, so callers must have replaced surrogates beforehand.
void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Windows-1252 0x80..0x9F; the undefined bytes keep their C1 value.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Code page 437, 0x80..0xFF (0x00..0x7F are ASCII).
constexpr std::array<char16_t, 128> kCp437High = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

}  // namespace

std::string Utf16ToUtf8(std::u16string_view Text) {
  std::string out;
  out.reserve(Text.size());
  for (size_t i = 0; i < Text.size(); ++i) {
    uint32_t c = Text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < Text.size() && Text[i + 1] >= 0xDC00 &&
        Text[i + 1] <= 0xDFFF) {
      // Each half carries ten bits above 0x10000: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
      // 0x1F600. The extra increment keeps the low half from being read again as an unpaired
      // surrogate.
      c = 0x10000 + ((c - 0xD800) << 10) + (Text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = kReplacementChar;
    }
    AppendUtf8(out, c);
  }
  return out;
}

std::u16string Utf8ToUtf16(std::string_view Text) {
  std::u16string out;
  // Enough for the whole result, since no sequence yields more UTF-16 units than it has bytes;
  // four bytes give two units.
  out.reserve(Text.size());
  size_t i = 0;
  const size_t n = Text.size();
  // Checks the bound before reading, so a sequence cut off by the end of the text fails the test
  // instead of reading past it.
  auto cont = [&](size_t k) {
    return k < n && (static_cast<uint8_t>(Text[k]) & 0xC0) == 0x80;
  };
  while (i < n) {
    const uint8_t b = static_cast<uint8_t>(Text[i]);
    uint32_t cp;
    size_t len;
    if (b < 0x80) {
      cp = b;
      len = 1;
    } else if (b >= 0xC2 && b <= 0xDF && cont(i + 1)) {
      // The mask also drops the sign bits that a negative char brings along when it is promoted to
      // int. Lead bytes 0xC0 and 0xC1 are excluded above because they could only encode values
      // below 0x80.
      cp = ((b & 0x1Fu) << 6) | (Text[i + 1] & 0x3F);
      len = 2;
    } else if (b >= 0xE0 && b <= 0xEF && cont(i + 1) && cont(i + 2)) {
      cp = ((b & 0x0Fu) << 12) | ((Text[i + 1] & 0x3Fu) << 6) | (Text[i + 2] & 0x3F);
      len = 3;
      // The lead byte alone does not rule out overlong forms or surrogates, so the decoded value
      // is tested. All three bytes are consumed: E0 80 80 gives one U+FFFD.
      if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacementChar;
    } else if (b >= 0xF0 && b <= 0xF4 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
      cp = ((b & 0x07u) << 18) | ((Text[i + 1] & 0x3Fu) << 12) | ((Text[i + 2] & 0x3Fu) << 6) |
           (Text[i + 3] & 0x3F);
      len = 4;
      if (cp < 0x10000 || cp > 0x10FFFF) cp = kReplacementChar;
    } else {
      // A stray or truncated sequence: replace the lead byte and resynchronise
      // on the next byte.
      cp = kReplacementChar;
      len = 1;
    }
    if (cp >= 0x10000) {
      // Splits the value into two ten-bit halves: 0x1F600 leaves 0xF600, which gives D83D and
      // DE00.
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
    i += len;
  }
  return out;
}

char16_t AnsiCharToWide(uint8_t Byte) {
  if (Byte >= 0x80 && Byte <= 0x9F) return kCp1252High[Byte - 0x80];
  return Byte;
}

// Outside 0x80..0x9F byte and unit are equal; the rest is found by position in the table, so
// 0x20AC at index 0 gives 0x80. A C1 control passes only where the table holds it: 0x81 does, 0x85
// does not. Byte is left unset on false.
bool WideCharToAnsi(char16_t Ch, uint8_t& Byte) {
  if (Ch < 0x80 || (Ch >= 0xA0 && Ch <= 0xFF)) {
    Byte = static_cast<uint8_t>(Ch);
    return true;
  }
  for (size_t k = 0; k < kCp1252High.size(); ++k) {
    if (kCp1252High[k] == Ch) {
      Byte = static_cast<uint8_t>(0x80 + k);
      return true;
    }
  }
  return false;
}

std::u16string AnsiToWide(std::string_view Bytes) {
  std::u16string out;
  out.reserve(Bytes.size());
  for (char c : Bytes) out += AnsiCharToWide(static_cast<uint8_t>(c));
  return out;
}

std::string WideToAnsi(std::u16string_view Text, char Replacement) {
  std::string out;
  out.reserve(Text.size());
  // Works on single units, so each half of a surrogate pair yields its own replacement; Utf8ToAnsi
  // merges the two.
  for (char16_t c : Text) {
    uint8_t b;
    out += WideCharToAnsi(c, b) ? static_cast<char>(b) : Replacement;
  }
  return out;
}

std::string AnsiToUtf8(std::string_view Bytes) { return Utf16ToUtf8(AnsiToWide(Bytes)); }

std::string Utf8ToAnsi(std::string_view Text, char Replacement) {
  // Malformed UTF-8 arrives here as U+FFFD, which the code page lacks, and so comes out as
  // Replacement.
  const std::u16string wide = Utf8ToUtf16(Text);
  std::string out;
  out.reserve(wide.size());
  for (size_t i = 0; i < wide.size(); ++i) {
    uint8_t b;
    if (WideCharToAnsi(wide[i], b)) {
      out += static_cast<char>(b);
      continue;
    }
    out += Replacement;
    // A character beyond the basic plane is one character, not two.
    if (wide[i] >= 0xD800 && wide[i] < 0xDC00 && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] < 0xE000)
      ++i;
  }
  return out;
}

std::u16string OemToWide(std::string_view Bytes) {
  std::u16string out;
  out.reserve(Bytes.size());
  for (char c : Bytes) {
    const uint8_t b = static_cast<uint8_t>(c);
    out += b < 0x80 ? static_cast<char16_t>(b) : kCp437High[b - 0x80];
  }
  return out;
}

std::string WideToOem(std::u16string_view Text, char Replacement) {
  std::string out;
  out.reserve(Text.size());
  for (char16_t c : Text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
      continue;
    }
    // The position in the table is the byte less 0x80: 0x00E9 stands at index 2 and gives 0x82.
    const auto it = std::find(kCp437High.begin(), kCp437High.end(), c);
    out += it == kCp437High.end() ? Replacement
                                  : static_cast<char>(0x80 + (it - kCp437High.begin()));
  }
  return out;
}

}  // namespace plat

namespace plat {

bool SaslPrep(std::u16string_view Text, std::u16string& Out) {
  // Cleared first, so every refusal below leaves Out empty; an empty text is accepted without
  // opening the profile.
  Out.clear();
  if (Text.empty()) return true;
  if (Text.size() > static_cast<size_t>(INT32_MAX / 4)) return false;
  UErrorCode status = U_ZERO_ERROR;
  UStringPrepProfile* profile = usprep_openByType(USPREP_RFC4013_SASLPREP, &status);
  if (U_FAILURE(status) || !profile) return false;
  // Mapping and NFKC can lengthen the text; retry once with the size asked.
  int32_t capacity = static_cast<int32_t>(Text.size()) * 4 + 16;
  std::u16string buf;
  int32_t length = 0;
  for (int attempt = 0; attempt < 2; ++attempt) {
    // ICU calls return at once when status already holds a failure, so it must be reset before the
    // second attempt.
    status = U_ZERO_ERROR;
    buf.assign(static_cast<size_t>(capacity), u'\0');
    length = usprep_prepare(profile, Text.data(), static_cast<int32_t>(Text.size()),
                            buf.data(), capacity, USPREP_ALLOW_UNASSIGNED, nullptr, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR) break;
    // On overflow ICU returns the length it needs; the extra unit leaves room for a terminator. A
    // second overflow stays in status and is refused below.
    capacity = length + 1;
  }
  // Closed before the result is examined, so that both returns below release the profile.
  usprep_close(profile);
  if (U_FAILURE(status) || length < 0) return false;
  buf.resize(static_cast<size_t>(length));
  Out = std::move(buf);
  return true;
}

}  // namespace plat
