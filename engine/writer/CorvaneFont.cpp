#include "engine/writer/CorvaneFont.h"

#include <algorithm>
#include <numeric>
#include <utility>

namespace engine {

namespace {

// WinAnsiEncoding codes 128..159 (ISO 32000-1, Annex D); 0 where the code is
// unused. Codes 32..126 and 160..255 carry the character of the same value.
constexpr char16_t kWinAnsiHigh[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

}  // namespace

void TCorvaneWidthLookup::Add(char16_t value, int32_t width) {
  Codes.push_back(value);
  Widths.push_back(width);
  Sorted = false;
}

void TCorvaneWidthLookup::Sort() {
  std::vector<size_t> order(Codes.size());
  std::iota(order.begin(), order.end(), size_t{0});
  // Stable, so the first width added for a value is the one found.
  std::stable_sort(order.begin(), order.end(),
                   [this](size_t a, size_t b) { return Codes[a] < Codes[b]; });
  std::vector<char16_t> codes;
  std::vector<int32_t> widths;
  codes.reserve(order.size());
  widths.reserve(order.size());
  for (size_t i : order) {
    codes.push_back(Codes[i]);
    widths.push_back(Widths[i]);
  }
  Codes = std::move(codes);
  Widths = std::move(widths);
  Sorted = true;
}

int32_t TCorvaneWidthLookup::Lookup(char16_t value) {
  if (!Sorted) Sort();
  auto it = std::lower_bound(Codes.begin(), Codes.end(), value);
  if (it == Codes.end() || *it != value) return 0;
  return Widths[static_cast<size_t>(it - Codes.begin())];
}

TPDFFont::TPDFFont(TPDFStructure* owner, std::string resourceName)
    : Owner(owner), ResourceName(std::move(resourceName)) {}

TPDFFont::~TPDFFont() = default;

void TPDFFont::SetEncoding(const std::string& /*encodingName*/) {
  CodeMap.clear();
  for (int code = 32; code <= 255; ++code) {
    char16_t value = 0;
    if (code < 127 || code >= 160)
      value = static_cast<char16_t>(code);
    else if (code >= 128)
      value = kWinAnsiHigh[code - 128];
    if (value != 0) MapCharacter(value, static_cast<uint8_t>(code));
  }
}

void TPDFFont::MapCharacter(char16_t value, uint8_t code) {
  CodeMap.emplace(value, code);
}

bool TPDFFont::CanEncode(char16_t value) const {
  return CodeMap.count(value) != 0;
}

std::u16string TPDFFont::FilterEncodableText(const std::u16string& text) const {
  std::u16string out;
  out.reserve(text.size());
  for (char16_t c : text)
    if (CanEncode(c)) out.push_back(c);
  return out;
}

std::string TPDFFont::TextToCodes(const std::u16string& text) const {
  std::string out;
  out.reserve(text.size());
  auto space = CodeMap.find(u' ');
  for (char16_t c : text) {
    auto it = CodeMap.find(c);
    if (it != CodeMap.end())
      out.push_back(static_cast<char>(it->second));
    else if (space != CodeMap.end())
      out.push_back(static_cast<char>(space->second));
  }
  return out;
}

int32_t TPDFFont::WidthOfCode(int32_t code) const {
  if (code < FirstChar || code > LastChar) return 0;
  size_t index = static_cast<size_t>(code - FirstChar);
  return index < Widths.size() ? Widths[index] : 0;
}

int32_t TPDFFont::GetCharWidth(char16_t value) {
  if (WidthLookup.Count() > 0) return WidthLookup.Lookup(value);
  if (Kind == KindType3) return WidthOfCode(value);
  auto it = CodeMap.find(value);
  if (it == CodeMap.end()) return 0;
  return WidthOfCode(it->second);
}

int32_t TPDFFont::GetKerning(char16_t first, char16_t second) const {
  // Computed unsigned: a first character above 0x7FFF overflows a signed key.
  int32_t key = static_cast<int32_t>((static_cast<uint32_t>(first) << 16) | second);
  for (const auto& pair : KerningPairs)
    if (pair.Key == key) return pair.Amount;
  return 0;
}

}  // namespace engine
