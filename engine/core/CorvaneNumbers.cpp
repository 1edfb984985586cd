#include "CorvaneNumbers.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace engine {

namespace {

std::string_view TrimBlanks(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

bool ReadInt64(std::string_view s, int64_t& out) {
  if (s.empty()) return false;
  const char* first = s.data();
  const char* last = s.data() + s.size();
  auto [ptr, ec] = std::from_chars(first, last, out);
  return ec == std::errc() && ptr == last;
}

}  // namespace

std::string FloatToPDFNumber(double value, int32_t decimals) {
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

double PDFTextToFloat(std::string_view text) {
  if (!IsPDFNumberText(text)) return 0;
  std::string_view t = TrimBlanks(text);
  size_t dot = t.find('.');
  if (dot == std::string_view::npos) {
    int64_t v = 0;
    return ReadInt64(t, v) ? static_cast<double>(v) : 0.0;
  }
  bool negative = !t.empty() && t[0] == '-';
  std::string_view ip = t.substr(0, dot);
  if (negative) ip.remove_prefix(1);
  int64_t iv = 0;
  if (!ReadInt64(ip, iv)) iv = 0;
  std::string_view fp = t.substr(dot + 1, 9);
  int64_t fv = 0;
  double frac = 0;
  if (ReadInt64(fp, fv)) frac = static_cast<double>(fv) / std::pow(10.0, static_cast<double>(fp.size()));
  double r = static_cast<double>(iv) + frac;
  return negative ? -r : r;
}

double PDFTokenToFloat(std::string_view token) {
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
