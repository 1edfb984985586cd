// Locale-independent number text for the painter.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

namespace engine {

// Plain decimal text with at most precision decimals, no trailing zeros and
// no trailing point; non-finite values give "0".
inline std::string PainterNumber(int32_t precision, double value) {
  if (!std::isfinite(value)) return "0";
  if (precision < 0) precision = 0;
  if (precision > 17) precision = 17;
  char buf[400];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed,
                                 precision);
  if (ec != std::errc()) return "0";
  std::string out(buf, end);
  if (out.find('.') != std::string::npos) {
    while (out.back() == '0') out.pop_back();
    if (out.back() == '.') out.pop_back();
  }
  if (out == "-0") out = "0";
  return out;
}

// Reads a number written by PainterNumber; 0 for a text that is no number.
inline double PainterTextToFloat(std::string_view text) {
  double value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || !std::isfinite(value)) return 0;
  return value;
}

}  // namespace engine
