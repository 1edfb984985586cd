// Conversions between UTF-16 user text and the byte forms PDF stores text
// in: UTF-8, PDF text strings (PDFDocEncoding or UTF-16BE with a byte-order
// mark) and plain ASCII. None of these functions throws.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace engine {

// UTF-16 formats for the conversion core.
enum : int32_t {
  kUtf16LE = 1,  // UTF-16 with surrogate pairs, little-endian units
  kUtf16BE = 2,  // UTF-16 with surrogate pairs, byte-swapped units
  kUcs2LE = 3,   // UCS-2: surrogates are errors
  kUcs2BE = 4,
};

// Error rules: what an invalid code point does.
enum : int32_t {
  kErrStopEmpty = 0,  // stop, false, output emptied (a written mark stays)
  kErrStopKeep = 1,   // stop, false, output keeps what was converted
  kErrSkip = 2,       // leave the code point out
  kErrReplace = 3,    // write U+FFFD
  // any other value: write the value unchanged
};

// Byte-order-mark rules.
enum : int32_t {
  kBomNone = 0,
  kBomDrop = 1,   // drop U+FEFF as first output character
  kBomWrite = 2,  // write a mark first
};

bool Utf8ToUtf16(std::string_view src, std::u16string& out, int32_t errorRule,
                 int32_t bomRule, int32_t targetFormat);
bool Utf16ToUtf16(std::u16string_view src, std::u16string& out, int32_t sourceFormat,
                  int32_t errorRule, int32_t bomRule, int32_t targetFormat);
bool Utf16ToUtf8(std::u16string_view src, std::string& out, int32_t sourceFormat,
                 int32_t errorRule, int32_t bomRule);

// UTF-8 to UTF-16; malformed input becomes U+FFFD, a leading mark is dropped.
std::u16string Utf8ToWide(std::string_view bytes);
// UTF-16 (optionally length-prefixed) to UTF-8; malformed units become U+FFFD.
std::string WideToUtf8(std::u16string_view text);
// A text whose first two units carry the high bytes E7 and F8 holds its
// length in their low bytes; returns the units after them, at most that
// many. Other texts are returned unchanged.
std::u16string_view StripWideLengthPrefix(std::u16string_view text);

// PDFDocEncoding code of a character, or -1.
int32_t PDFDocCodeOf(char16_t ch);
// The UTF-16 unit of a PDFDocEncoding code.
char16_t PDFDocToUnicode(uint8_t code);
// PDFDocEncoding when every character has a code, else FE FF + UTF-16BE.
std::string TextToPDFString(std::u16string_view text);
// Reads UTF-16BE (FE FF), UTF-16LE (FF FE) or PDFDocEncoding bytes.
std::u16string PDFStringToText(std::string_view bytes);
// Bytes up to 126 as themselves, others as U+FFFD.
std::u16string AsciiToWide(std::string_view bytes);

}  // namespace engine
