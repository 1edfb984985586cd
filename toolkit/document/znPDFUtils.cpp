/*
 * Converts between the text, number and unit forms that document code works with. The routines
 * keep no state and can be called in any order. Two private helpers carry the character rules:
 * Upper folds case for the replacement, and HexValue reads digits for both forms of hex text.
 * Malformed input leads to a false result or a shortened text.
 */
#include "znPDFUtils.h"

#include <charconv>
#include <cmath>

#include "FontProcessor.h"
#include "platform/PlatText.h"

namespace toolkit {

// Used for a polygon's circumradius: with six sides, X is pi/6 and the result 2, so half the side
// length times 2 is the side length itself.
double Cosecant(double X) { return 1.0 / std::sin(X); }

// Value is written only on success, so a caller can preset a default. Outer spaces are dropped and
// the rest must be one whole number: " 42 " gives 42, while "42pt" and "3000000000" give false.
bool TryTextToInt(const std::string& Text, int32_t& Value) {
  std::string t = Text;
  while (!t.empty() && (t.front() == ' ')) t.erase(0, 1);
  while (!t.empty() && (t.back() == ' ')) t.pop_back();
  if (t.empty()) return false;
  const char* b = t.data();
  // std::from_chars accepts a minus sign but no plus sign.
  if (*b == '+') ++b;
  int32_t v = 0;
  auto r = std::from_chars(b, t.data() + t.size(), v);
  if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return false;
  Value = v;
  return true;
}

namespace {
// Folds a to z only; accented and other letters must match exactly.
char16_t Upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }
}  // namespace

std::u16string WideReplaceAllText(const std::u16string& Text, const std::u16string& Old, const std::u16string& New) {
  // An empty Old would match everywhere without moving i, and the loop below would not end.
  if (Text.empty() || Old.empty()) return Text;
  std::u16string out;
  size_t i = 0;
  while (i < Text.size()) {
    bool match = i + Old.size() <= Text.size();
    for (size_t k = 0; match && k < Old.size(); ++k) match = Upper(Text[i + k]) == Upper(Old[k]);
    if (match) {
      out += New;
      // Continues after the match in Text, so New is not searched again: "a" to "aa" turns "Aba"
      // into "aabaa".
      i += Old.size();
    } else {
      out += Text[i++];
    }
  }
  return out;
}

void GetTextExtent(const std::u16string& Text, const plat::TFont& Font, double& Width, double& Height) {
  MeasureTextPixels(Font, Text, Width, Height);
}

std::u16string WideLeftStr(const std::u16string& Text, size_t N) { return Text.substr(0, std::min(N, Text.size())); }
std::u16string WideRightStr(const std::u16string& Text, size_t N) {
  // The test keeps the subtraction from wrapping below zero when N exceeds the length.
  return N >= Text.size() ? Text : Text.substr(Text.size() - N);
}

// 12 points are 16 pixels: 12 * 96 / 72.
double PointsToPixels(double X) { return X * kScreenPixelsPerInch / 72.0; }
double PixelsToPoints(double X) { return X / kScreenPixelsPerInch * 72.0; }

namespace {
int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}
}  // namespace

// Both "48 69" and "FEFF00480069" give "Hi". The first form skips characters that are not hex
// between pairs; the second wants four digits per unit and copies a "." as it stands.
std::u16string HexTextToWideStr(const std::string& Text) {
  std::string upper;
  for (char c : Text) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (upper.rfind("FEFF", 0) != 0) {
    std::string bytes;
    int hi = -1;
    for (char c : Text) {
      const int v = HexValue(static_cast<char16_t>(static_cast<unsigned char>(c)));
      if (v < 0) {
        if (hi >= 0) break;  // a pair that is not hex ends the text
        continue;
      }
      if (hi < 0) {
        hi = v;
      } else {
        bytes += static_cast<char>(hi << 4 | v);
        hi = -1;
      }
    }
    return plat::AnsiToWide(bytes);
  }
  std::u16string out;
  size_t i = 4;
  while (i < upper.size()) {
    if (upper[i] == '.') {
      out += u'.';
      ++i;
      continue;
    }
    // A further mark between units is skipped, so joined pieces that each begin with FEFF read as
    // one text.
    if (upper.compare(i, 4, "FEFF") == 0) {
      i += 4;
      continue;
    }
    // Fewer than four digits left make no unit and are dropped.
    if (i + 4 > upper.size()) break;
    int v = 0;
    bool ok = true;
    for (size_t k = 0; k < 4; ++k) {
      const int h = HexValue(static_cast<char16_t>(upper[i + k]));
      if (h < 0) ok = false;
      v = v << 4 | std::max(h, 0);
    }
    if (!ok) break;
    out += static_cast<char16_t>(v);
    i += 4;
  }
  return out;
}

std::string FloatToDotStr(double X) {
  // The shortest form of a double takes at most 24 characters, so the buffer cannot run out.
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, X);
  return std::string(buf, r.ptr);
}

}  // namespace toolkit
