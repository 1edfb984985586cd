#include "CorvaneNumbers.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>

namespace engine {

namespace {

std::string_view TrimBlanks(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

// Digits of a whole number text ("-" allowed) beyond the 32-bit range that
// every reader holds an integer in (ISO 32000-1, Annex C).
bool BeyondInt32(std::string_view text) {
  if (!text.empty() && text.front() == '-') text.remove_prefix(1);
  return text.size() > 10 || (text.size() == 10 && text > "2147483647");
}

// A number text without a point beyond the 32-bit range would be read as an
// integer no reader can hold (or not at all): it keeps a point, as the real
// it is.
std::string KeepReal(std::string text) {
  if (text.find('.') == std::string::npos && BeyondInt32(text)) text += ".0";
  return text;
}

std::string FormatNumber(double value, int32_t decimals);

}  // namespace

std::string FloatToPDFNumber(double value, int32_t decimals) {
  return KeepReal(FormatNumber(value, decimals));
}

namespace {

std::string FormatNumber(double value, int32_t decimals) {
  if (!std::isfinite(value)) return "0";
  // Whole numbers, the most common by far, need no rounding.
  if (std::fabs(value) < 1e15 && value == std::trunc(value)) {
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, static_cast<int64_t>(value));
    return std::string(buf, static_cast<size_t>(res.ptr - buf));
  }
  if (decimals < 0) decimals = 0;
  // A double has at most 17 significant digits and no value below 1e-324,
  // so more decimals change nothing; capping keeps `keep` below overflow.
  if (decimals > 400) decimals = 400;
  // Shortest round-trip digits, so 1.005 rounds as the decimal 1.005 and
  // not as its binary neighbour 1.00499999...
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value),
                           std::chars_format::scientific);
  std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));
  size_t epos = sci.find('e');
  std::string digits;
  for (size_t i = 0; i < epos; ++i)
    if (sci[i] != '.') digits.push_back(sci[i]);
  int exp10 = 0;
  std::from_chars(sci.data() + epos + 1 + (sci[epos + 1] == '+' ? 1 : 0),
                  sci.data() + sci.size(), exp10);
  if (digits == "0") return "0";

  // digits d0 d1 d2 ... stand for d0.d1d2... x 10^exp10. Index of the first
  // fraction digit within `digits` is exp10 + 1.
  int intCount = exp10 + 1;  // digits before the decimal point (may be <= 0)
  int keep = intCount + decimals;  // digits kept after rounding
  bool roundUp = false;
  if (keep < static_cast<int>(digits.size())) {
    if (keep < 0) {
      digits.clear();
    } else {
      roundUp = digits[static_cast<size_t>(keep)] >= '5';
      digits.resize(static_cast<size_t>(keep));
    }
  }
  if (roundUp) {
    int i = static_cast<int>(digits.size()) - 1;
    while (i >= 0 && digits[static_cast<size_t>(i)] == '9') {
      digits[static_cast<size_t>(i)] = '0';
      --i;
    }
    if (i >= 0) {
      ++digits[static_cast<size_t>(i)];
    } else {
      digits.insert(digits.begin(), '1');
      ++intCount;
    }
  }
  if (digits.empty()) return "0";  // rounded away entirely

  std::string intPart, fracPart;
  if (intCount <= 0) {
    intPart = "0";
    fracPart.assign(static_cast<size_t>(-intCount), '0');
    fracPart += digits;
  } else if (intCount >= static_cast<int>(digits.size())) {
    intPart = digits;
    intPart.append(static_cast<size_t>(intCount) - digits.size(), '0');
  } else {
    intPart = digits.substr(0, static_cast<size_t>(intCount));
    fracPart = digits.substr(static_cast<size_t>(intCount));
  }
  while (!fracPart.empty() && fracPart.back() == '0') fracPart.pop_back();
  bool zero = fracPart.empty() && intPart.find_first_not_of('0') == std::string::npos;
  if (zero) return "0";
  std::string out;
  if (value < 0) out.push_back('-');
  out += intPart;
  if (!fracPart.empty()) {
    out.push_back('.');
    out += fracPart;
  }
  return out;
}

}  // namespace

bool IsPDFNumberText(std::string_view text) {
  std::string_view t = TrimBlanks(text);
  bool dot = false;
  for (size_t i = 0; i < t.size(); ++i) {
    char c = t[i];
    if (c >= '0' && c <= '9') continue;
    if (c == '.') {
      if (dot) return false;
      dot = true;
      continue;
    }
    if (c == '-' && i == 0) continue;
    return false;
  }
  return true;
}

// Exact powers of ten up to the nine fraction digits read.
constexpr double kTextPow10[10] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};

double PDFTextToFloat(std::string_view text) {
  // One pass: the checks of IsPDFNumberText while the digits are summed.
  const std::string_view t = TrimBlanks(text);
  size_t i = 0;
  // ISO 32000-1, 7.3.3: a number may carry a sign, "+" as well as "-".
  const bool negative = !t.empty() && t[0] == '-';
  if (negative || (!t.empty() && t[0] == '+')) i = 1;
  // The whole part's magnitude; past 2^63 it does not read (and counts 0).
  uint64_t whole = 0;
  bool wholeDigits = false, wholeFits = true;
  bool dot = false;
  int64_t frac = 0;
  size_t fracDigits = 0;
  for (; i < t.size(); ++i) {
    const char c = t[i];
    if (c >= '0' && c <= '9') {
      const unsigned d = static_cast<unsigned>(c - '0');
      if (!dot) {
        wholeDigits = true;
        if (wholeFits) {
          if (whole > (uint64_t{1} << 63) / 10 || (whole == (uint64_t{1} << 63) / 10 && d > 8)) wholeFits = false;
          else whole = whole * 10 + d;
        }
      } else if (fracDigits < 9) {
        frac = frac * 10 + d;
        ++fracDigits;
      }
      continue;
    }
    if (c == '.' && !dot) {
      dot = true;
      continue;
    }
    return 0;
  }
  constexpr uint64_t kMaxPositive = (uint64_t{1} << 63) - 1;
  if (!dot) {
    // Signed 64-bit range: -2^63 reads, 2^63 does not.
    if (!wholeDigits || !wholeFits || whole > kMaxPositive + (negative ? 1 : 0)) return 0;
    const int64_t v = negative ? static_cast<int64_t>(0 - whole) : static_cast<int64_t>(whole);
    return static_cast<double>(v);
  }
  const int64_t iv = wholeDigits && wholeFits && whole <= kMaxPositive ? static_cast<int64_t>(whole) : 0;
  const double fraction = fracDigits > 0 ? static_cast<double>(frac) / kTextPow10[fracDigits] : 0.0;
  const double r = static_cast<double>(iv) + fraction;
  return negative ? -r : r;
}

double PDFTokenToFloat(std::string_view token) {
  if (!token.empty() && token.front() == '+') {  // from_chars reads no "+"
    token.remove_prefix(1);
    if (!token.empty() && token.front() == '-') return 0;
  }
  std::string_view t = token;
  if (!t.empty() && t.front() == '-') t.remove_prefix(1);
  bool dot = false, digit = false;
  for (char c : t) {
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c == '.' && !dot) {
      dot = true;
    } else {
      return 0;
    }
  }
  if (!digit) return 0;
  double value = 0;
  auto [ptr, ec] = std::from_chars(token.data(), token.data() + token.size(), value,
                                   std::chars_format::fixed);
  if (ec != std::errc() || ptr != token.data() + token.size()) return 0;
  return value;
}

std::string ZeroPaddedText(int64_t number, int32_t width) {
  if (width < 0) width = 0;
  if (number < 0) return std::string(static_cast<size_t>(width), '0');
  std::string d = std::to_string(number);
  if (d.size() < static_cast<size_t>(width))
    d.insert(0, static_cast<size_t>(width) - d.size(), '0');
  return d;
}

}  // namespace engine
