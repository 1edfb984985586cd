// Locale-independent number text for PDF syntax: every number written into
// or read from PDF text goes through these routines.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace engine {

// Formats value with at most `decimals` fraction digits, rounding the last
// kept digit half away from zero on the value's shortest decimal digits.
// Trailing fraction zeros and a bare "." are dropped; "-" appears only when
// the rounded value is not zero. Large magnitudes are written as plain
// digits (PDF has no exponent form); a whole result beyond the 32-bit
// integer range keeps a point ("3000000000.0"), so a reader takes it for the
// real it is and not for an integer it cannot hold. NaN and infinities give
// "0".
std::string FloatToPDFNumber(double value, int32_t decimals);

// Decimals with which FloatToPDFNumber writes every one of a double's
// shortest round-trip digits, whatever its magnitude (the smallest double
// has 324 zeros after the point, then at most 17 digits).
inline constexpr int32_t kRoundTripDecimals = 400;

// Reads a PDF number token exactly: the nearest double to the decimal text,
// every fraction digit counted. Tokens are digits with at most one "." and
// an optional leading "-" (".5", "5." and "-.5" included); anything else
// gives 0. Never throws.
double PDFTokenToFloat(std::string_view token);

// Reads a PDF number text ("-12", "3.14", ".5"). Blanks and control
// characters around it are ignored; any other invalid text gives 0.
// At most nine fraction digits are read. Never throws.
double PDFTextToFloat(std::string_view text);

// True when the trimmed text holds only digits, at most one "." and at most
// one leading "-". An empty text passes.
bool IsPDFNumberText(std::string_view text);

// Decimal digits padded with zeros on the left to at least `width`
// characters; a negative number gives `width` zeros (cross-reference
// entries).
std::string ZeroPaddedText(int64_t number, int32_t width);

}  // namespace engine
