// Free helpers of the toolkit: locale-independent numbers, hex and octal
// digits, PDF string escapes and text strings, PDF dates, and the character
// classes of PDF syntax. Texts are byte strings unless a UTF-16 text is named;
// the 8-bit code page is Windows-1252.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace toolkit {

// Character classes of PDF syntax (ISO 32000-1 7.2.2): 1 white space,
// 2 delimiter, 0 regular.
extern const std::array<uint8_t, 256> PDFCharClass;

// A date. The zone is minutes east of UTC (ISO 32000-1 7.9.4); a date read
// without a zone keeps the previous value.
struct TznPDFDate {
  uint16_t Year = 0;
  uint16_t Month = 0;
  uint16_t Day = 0;
  uint16_t Hour = 0;
  uint16_t Minute = 0;
  uint16_t Second = 0;
  uint16_t Reserved = 0;
  int16_t ZoneMinutes = 0;
};

// Float formats of FloatToPDFStrF.
enum class TznFloatFormat { General, Exponent, Fixed, Number, Currency };

std::string IntToStrSafe(int32_t Value);
// Decimal, or hexadecimal after "$" (or "0x"); 0 for anything else.
int32_t StrToIntSafe(std::string_view Text);
// At most 15 significant digits below 10^15 (above, the shortest digits
// that read back to the same double), no trailing zeros, "." as separator,
// in plain decimals whatever the magnitude (0.000001, 1000000000000000.0):
// PDF has no exponent form. A whole value beyond the 32-bit integer range
// keeps a point (3000000000.0), so it is read as the real it is. Magnitudes
// below the smallest normal 32-bit real give 0.
std::string FloatToPDFStr(double Value);
// Four decimals: 12.5 gives 12.5000.
std::string FloatToFixedPDFStr(double Value);
// General: Precision significant digits; Exponent: Precision digits and an
// exponent of at least Digits digits; Fixed, Number, Currency: Digits
// decimals (no grouping and no currency sign: the text is PDF syntax).
std::string FloatToPDFStrF(double Value, TznFloatFormat Format, int32_t Precision, int32_t Digits);
// "$"+HexText as a number divided by 255, with four decimals.
std::string HexToColorComponentStr(std::string_view HexText);
// "r g b" of the three components, each through HexToColorComponentStr.
std::string RGBToPDFColorStr(uint8_t R, uint8_t G, uint8_t B);

std::string BytesToHexStr(std::string_view Bytes);
std::string BufferToHex(const void* Buffer, size_t Count);
std::string TextToHex(std::string_view Text);
// "FEFF" and four hex digits per byte, each byte taken as one UTF-16 unit.
std::string TextToUnicodeHex(std::string_view Text);
// "FEFF" and four hex digits per UTF-16 unit.
std::string WideToUnicodeHex(std::u16string_view Text);
bool IsHexText(std::string_view Text);
// 0 and the value (low 8 bits); non-zero and 0 when Text is not hex.
int32_t HexTextToByte(std::string_view Text, uint8_t& Value);
// Pairs of hex digits, other characters between them skipped; a final
// unpaired digit is ignored.
std::vector<uint8_t> HexToBytes(std::string_view Text);
// The same pairs as bytes; "FEFF" texts are read as UTF-16 and converted to
// the 8-bit code page.
std::string HexDigitsToAnsiStr(std::string_view Text);
// "FEFF" texts as HexDigitsToAnsiStr; others pair by pair (an odd count gets
// a leading "0", a pair that is not hex gives 0).
std::string HexToAnsiStr(std::string_view Text);
// "FEFF" texts as UTF-16 units (at most 999 digits are read; "." is kept, a
// repeated "FEFF" skipped, a final group of fewer than four digits dropped);
// others as the bytes of HexDigitsToAnsiStr read as PDFDocEncoding.
std::u16string HexToWideStr(std::string_view Text);
// Octal digits are "0" to "7" (ISO 32000-1 7.3.4.2).
bool IsOctalText(std::string_view Text);
void OctalTextToByte(std::string_view Text, uint8_t& Value);
// Resolves the escapes of a literal string body.
std::string UnescapePDFString(std::string_view Text);
// A PDF string, with or without its delimiters, as UTF-16 text.
std::u16string PDFStringToWide(std::string_view Text);
// The bytes of a text string that is not UTF-16 (ISO 32000-1, 7.9.2.2):
// PDFDocEncoding, whose codes 0x18-0x1F, 0x80-0x9E and 0xA0 differ from the
// 8-bit code page's (0x80 is a bullet, not the euro sign). The table is the
// engine's text-string table, so both engines read such text alike.
std::u16string PDFDocToWide(std::string_view Bytes);

bool IsWhiteSpaceCode(int32_t Code);
// The token from position From (1-based) after NUL, TAB, LF, CR and spaces,
// up to the next NUL, TAB, LF or CR.
std::string ReadTokenFrom(std::string_view Text, int32_t From);
// Every occurrence of Pattern replaced, case-sensitively.
std::string ReplaceAllText(std::string_view Text, std::string_view Pattern, std::string_view Replacement);

// Reads "D:YYYYMMDDHHmmSSOHH'mm'"; fields not present keep their values,
// out-of-range fields are corrected (month, day to 1; hour, minute, second
// to 0). Text without "D:" changes nothing.
void ParsePDFDate(std::string_view Text, TznPDFDate& Date);
// "D:YYYYMMDDHHmmSS" and the zone: "Z" for UTC, else +HH'mm' or -HH'mm'.
std::string FormatPDFDate(const TznPDFDate& Date);

}  // namespace toolkit
