/*
 * Turns character codes from PDF-style CMaps into CIDs and Unicode text. Mappings come from two
 * sources: compact binary resources, inflated and decoded into sections of sorted codes with
 * fixed-width values, and CMap text files installed on disk, parsed into lists of ranges. Both are
 * loaded on first use and cached for the process, the resources behind a once flag per slot and
 * the files in a name table under one mutex. The conversion functions choose a source by CMap
 * name, usually going from code to CID and then from CID to text through the character collection.
 * Lookups that find nothing yield zero, an empty string or false, so callers need no error path.
 */
#include "CorvaneCMap.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

#include "engine/core/CorvaneFlate.h"
#include "resources/CorvaneResources.h"

namespace engine {
namespace {

// Limits of a section header in the resource format.
constexpr int32_t kMaxCodeLength = 4;
// These limits are checked before a section's buffers are allocated, so a bad header can ask for
// at most 65535 * 64 bytes of values.
constexpr int32_t kMaxValueLength = 64;
constexpr int32_t kMaxSectionCount = 65535;

// A short read counts as failure, and a zero count succeeds without touching the stream, which
// lets empty arrays through.
bool ReadExact(plat::TStream& stream, void* buffer, size_t count) {
  return count == 0 || stream.Read(buffer, static_cast<int64_t>(count)) == static_cast<int64_t>(count);
}

// Little-endian in the stream whatever the host order, unlike the values of a section, which are
// big-endian. On failure the output is left as it was.
bool ReadInt32(plat::TStream& stream, int32_t& value) {
  uint8_t b[4];
  if (!ReadExact(stream, b, 4)) return false;
  value = static_cast<int32_t>(uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24);
  return true;
}

// A single byte is one character; longer values are big-endian UTF-16 units, so the bytes 30 42
// become U+3042. An odd last byte is ignored and a length of zero gives empty text.
std::u16string TextOf(const uint8_t* value, uint32_t length) {
  std::u16string text;
  if (length == 1) {
    text.push_back(value[0]);
  } else {
    for (uint32_t i = 0; i + 1 < length; i += 2) text.push_back(static_cast<char16_t>(value[i] << 8 | value[i + 1]));
  }
  return text;
}

// Codes above 0xFFFF become a surrogate pair: 0x1F600 less 0x10000 is 0xF600, whose upper bits
// give 0xD83D and lower ten bits 0xDE00.
void AppendCodePoint(uint32_t code, std::u16string& out) {
  if (code >= 0x10000 && code <= 0x10FFFF) {
    code -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
  } else {
    out.push_back(static_cast<char16_t>(code));
  }
}

constexpr int32_t kFirstPredefined = kResJapan1Unicode;
// Relies on the resource ids running without a gap from kResJapan1Unicode to kResGBKUnicode. An id
// outside that span is treated as an empty map.
constexpr int32_t kPredefinedCount = kResGBKUnicode - kResJapan1Unicode + 1;

// The 64K table of a predefined map: entry c from Lookup(length, c) for each
// listed (length, first, last) code range.
struct TCodeSpan {
  // Length is the code's byte count for Lookup, and both ends are included. Last must stay below
  // 0x10000, because the table has exactly 65536 two-byte entries.
  uint32_t Length, First, Last;
};

// Entry c sits at bytes 2c and 2c + 1, high byte first, so code 0x8140 starts at offset 0x10280.
// Codes outside the spans, or without a mapping, stay zero. One- and two-byte codes share the same
// index, so spans that overlap would overwrite each other.
std::string BuildTable(int32_t resourceId, std::initializer_list<TCodeSpan> spans) {
  std::string table(131072, '\0');
  const TCorvaneCMap& map = PredefinedCMap(resourceId);
  for (const TCodeSpan& span : spans)
    for (uint32_t c = span.First; c <= span.Last; ++c) {
      const uint16_t v = map.Lookup(span.Length, c);
      table[2 * c] = static_cast<char>(v >> 8);
      table[2 * c + 1] = static_cast<char>(v & 0xFF);
    }
  return table;
}

}  // namespace

// ---- TCorvaneCMapSection ----

int64_t TCorvaneCMapSection::Find(uint32_t Code) const {
  // Binary search is valid only while the codes never decrease; a loaded section whose sum wrapped
  // is searched linearly. Both ways return the first of several equal codes.
  if (ascending_) {
    auto it = std::lower_bound(Codes.begin(), Codes.end(), Code);
    return (it != Codes.end() && *it == Code) ? it - Codes.begin() : -1;
  }
  auto it = std::find(Codes.begin(), Codes.end(), Code);
  return it != Codes.end() ? it - Codes.begin() : -1;
}

// The new entry goes after equal codes, so the mapping added first keeps winning in Find. The
// value is cut or zero-padded to ValueLength, because Values is one flat array in which entry i
// starts at i * ValueLength.
void TCorvaneCMapSection::Insert(uint32_t Code, const TVRXByteArray& ValueBytes) {
  auto it = ascending_ ? std::upper_bound(Codes.begin(), Codes.end(), Code)
                       : std::find_if(Codes.begin(), Codes.end(), [&](uint32_t c) { return c > Code; });
  // Taken before the insertion below, which invalidates the iterator. The same index then places
  // the value, keeping Codes and Values in step.
  const size_t index = static_cast<size_t>(it - Codes.begin());
  Codes.insert(it, Code);
  TVRXByteArray value = ValueBytes;
  value.resize(ValueLength, 0);
  Values.insert(Values.begin() + static_cast<ptrdiff_t>(index * ValueLength), value.begin(), value.end());
}

// An empty result means either that the code is absent or that the section's values have no bytes;
// use Contains to tell these apart.
TVRXByteArray TCorvaneCMapSection::ValueBytes(uint32_t Code) const {
  const int64_t i = Find(Code);
  if (i < 0) return {};
  const auto first = Values.begin() + static_cast<ptrdiff_t>(static_cast<size_t>(i) * ValueLength);
  return TVRXByteArray(first, first + ValueLength);
}

std::u16string TCorvaneCMapSection::ValueText(uint32_t Code) const {
  const int64_t i = Find(Code);
  if (i < 0 || ValueLength == 0) return {};
  return TextOf(Values.data() + static_cast<size_t>(i) * ValueLength, ValueLength);
}

// Only one- and two-byte values are numbers here. Longer ones give 0, the same as a missing code,
// so a caller for whom 0 is meaningful must ask Contains as well.
uint16_t TCorvaneCMapSection::Value16(uint32_t Code) const {
  const int64_t i = Find(Code);
  if (i < 0) return 0;
  const uint8_t* v = Values.data() + static_cast<size_t>(i) * ValueLength;
  if (ValueLength == 1) return v[0];
  if (ValueLength == 2) return static_cast<uint16_t>(v[0] << 8 | v[1]);
  return 0;
}

// Reads a 12-byte header, then the code deltas in one block, then the values in another. False is
// returned only when the stream runs short, and the section is then left empty.
bool TCorvaneCMapSection::LoadFromStream(plat::TStream& Stream) {
  Codes.clear();
  Values.clear();
  ascending_ = true;
  int32_t codeLength = 0, valueLength = 0, count = 0;
  if (!ReadInt32(Stream, codeLength) || !ReadInt32(Stream, valueLength) || !ReadInt32(Stream, count)) return false;
  // A header outside the limits yields an empty section and still reports success, so the map's
  // loader keeps it and carries on from the byte right after this header.
  if (codeLength < 0 || codeLength > kMaxCodeLength || valueLength < 0 || valueLength > kMaxValueLength ||
      count < 0 || count > kMaxSectionCount)
    return true;
  // Code lengths 0, 3 and 4 all store their deltas in four bytes.
  const uint32_t width = codeLength == 1 ? 1 : codeLength == 2 ? 2 : 4;
  std::vector<uint8_t> deltas(static_cast<size_t>(count) * width);
  TVRXByteArray values(static_cast<size_t>(count) * static_cast<size_t>(valueLength));
  // Both blocks are read into locals first, so a truncated stream never leaves codes without their
  // values.
  if (!ReadExact(Stream, deltas.data(), deltas.size()) || !ReadExact(Stream, values.data(), values.size())) return false;
  Codes.resize(static_cast<size_t>(count));
  uint32_t code = 0;
  for (size_t i = 0; i < Codes.size(); ++i) {
    uint32_t delta = 0;
    // Deltas are little-endian and add up: 5, 1, 3 stand for the codes 5, 6, 9. A zero delta
    // repeats a code and keeps the order, while a sum that wraps past 2^32 comes out smaller and
    // switches Find to its linear search.
    for (uint32_t b = 0; b < width; ++b) delta |= uint32_t{deltas[i * width + b]} << (8 * b);
    const uint32_t next = code + delta;  // wraps modulo 2^32 like the format's sum
    if (i > 0 && next < code) ascending_ = false;
    code = next;
    Codes[i] = code;
  }
  Values = std::move(values);
  CodeLength = static_cast<uint32_t>(codeLength);
  ValueLength = static_cast<uint32_t>(valueLength);
  return true;
}

// ---- TCorvaneCMap ----

void TCorvaneCMap::Clear() {
  Sections.clear();
  Ranges.clear();
}

// Mappings are grouped by code length and value size, since a section can hold only one width of
// each. A new section is given its ValueLength before Insert, which sizes the stored value by it.
void TCorvaneCMap::AddMapping(uint32_t CodeLength, uint32_t Code, const TVRXByteArray& ValueBytes) {
  TCorvaneCMapSection* target = nullptr;
  for (const auto& s : Sections)
    if (s->CodeLength == CodeLength && s->ValueLength == ValueBytes.size()) {
      target = s.get();
      break;
    }
  if (!target) {
    Sections.push_back(std::make_unique<TCorvaneCMapSection>());
    target = Sections.back().get();
    target->CodeLength = CodeLength;
    target->ValueLength = static_cast<uint32_t>(ValueBytes.size());
  }
  target->Insert(Code, ValueBytes);
}

// A CodeLength of 0 matches sections of any length, for callers that no longer know how many bytes
// the code had. Sections are tried in order, so an earlier one hides later ones holding the same
// code.
const TCorvaneCMapSection* TCorvaneCMap::FirstHolding(uint32_t CodeLength, uint32_t Code) const {
  for (const auto& s : Sections)
    if ((CodeLength == 0 || s->CodeLength == CodeLength) && s->Contains(Code)) return s.get();
  return nullptr;
}

// Zero is no wildcard here, unlike in FirstHolding: the length must match exactly.
bool TCorvaneCMap::Contains(uint32_t CodeLength, uint32_t Code) const {
  for (const auto& s : Sections)
    if (s->CodeLength == CodeLength && s->Contains(Code)) return true;
  return false;
}

// The first section holding the code decides, even if its values are too wide for Value16 and the
// result is 0.
uint16_t TCorvaneCMap::Lookup(uint32_t CodeLength, uint32_t Code) const {
  const TCorvaneCMapSection* s = FirstHolding(CodeLength, Code);
  return s ? s->Value16(Code) : 0;
}

std::u16string TCorvaneCMap::LookupText(uint32_t CodeLength, uint32_t Code) const {
  const TCorvaneCMapSection* s = FirstHolding(CodeLength, Code);
  return s ? s->ValueText(Code) : std::u16string();
}

// The return value tells a code mapped to no bytes from one that is not mapped, which the emptied
// output alone could not.
bool TCorvaneCMap::LookupBytes(uint32_t CodeLength, uint32_t Code, TVRXByteArray& Bytes) const {
  Bytes.clear();
  for (const auto& s : Sections)
    if (s->CodeLength == CodeLength && s->Contains(Code)) {
      Bytes = s->ValueBytes(Code);
      return true;
    }
  return false;
}

void TCorvaneCMap::AddRange(uint32_t First, uint32_t Last, uint32_t ByteCount) {
  Ranges.push_back({First, Last, ByteCount});
}

// Earlier contents, ranges included, are dropped first. If a section is cut short, the complete
// ones before it are kept.
void TCorvaneCMap::LoadFromStream(plat::TStream& Stream) {
  Clear();
  int32_t count = 0;
  if (!ReadInt32(Stream, count)) return;
  // Every section takes at least its 12-byte header, so the stream's end
  // bounds the loop whatever the count says.
  for (int32_t i = 0; i < count; ++i) {
    auto section = std::make_unique<TCorvaneCMapSection>();
    if (!section->LoadFromStream(Stream)) return;
    Sections.push_back(std::move(section));
  }
}

// ---- predefined maps ----

std::unique_ptr<TCorvaneCMap> LoadPredefinedCMap(int32_t ResourceId) {
  auto map = std::make_unique<TCorvaneCMap>();
  if (ResourceId < kFirstPredefined || ResourceId >= kFirstPredefined + kPredefinedCount) return map;
  const std::string inflated = FlateDecompressText(FindResourceData(ResourceId));
  if (inflated.empty()) return map;
  plat::TMemoryStream stream;
  stream.SetBytes(inflated);
  map->LoadFromStream(stream);
  return map;
}

// Each map is loaded once, on its first request, even when threads ask together. The reference
// stays valid for the life of the process, so callers may keep it.
const TCorvaneCMap& PredefinedCMap(int32_t ResourceId) {
  static std::array<std::once_flag, kPredefinedCount> once;
  static std::array<std::unique_ptr<TCorvaneCMap>, kPredefinedCount> maps;
  static const TCorvaneCMap empty;
  const int32_t slot = ResourceId - kFirstPredefined;
  if (slot < 0 || slot >= kPredefinedCount) return empty;
  std::call_once(once[slot], [&] { maps[slot] = LoadPredefinedCMap(ResourceId); });
  return *maps[slot];
}

// The closing dash matters: the ordering must carry a supplement part, so "Adobe-Japan1-6" matches
// and "Adobe-Japan1" does not.
bool IsCJKCollection(std::string_view Ordering) {
  for (std::string_view c : {"Adobe-GB1-", "Adobe-CNS1-", "Adobe-Japan1-", "Adobe-Korea1-", "Adobe-KR-"})
    if (Ordering.starts_with(c)) return true;
  return false;
}

bool IsBuiltInCMapName(std::string_view CMapName) {
  for (std::string_view n : {"Identity-H", "Identity-V", "UniJIS-UCS2-H", "UniGB-UCS2-H", "UniCNS-UCS2-H",
                             "90msp-RKSJ-H", "90ms-RKSJ-H", "GBK-EUC-H"})
    if (CMapName == n) return true;
  return false;
}

// Splits a string into codes. The result does not record how many bytes each code had, so later
// lookups use a wildcard length or judge by size. False means the name is not handled here, and
// Codes is then left untouched.
bool PredefinedBytesToCodes(std::string_view CMapName, std::string_view Bytes, TCorvaneCodeList& Codes) {
  auto byte = [&](size_t i) { return static_cast<uint8_t>(Bytes[i]); };
  if (CMapName == "Identity-H" || CMapName == "Identity-V" || CMapName == "UniJIS-UCS2-H" ||
      CMapName == "UniGB-UCS2-H" || CMapName == "UniCNS-UCS2-H") {
    Codes.clear();
    Codes.reserve(Bytes.size() / 2);
    // Fixed two-byte codes, high byte first: 30 42 gives 0x3042. An odd byte at the end is
    // ignored.
    for (size_t p = 0; p + 1 < Bytes.size(); p += 2) Codes.push_back(uint32_t{byte(p)} << 8 | byte(p + 1));
    return true;
  }
  int32_t id = 0;
  if (CMapName == "90msp-RKSJ-H") id = kRes90mspRKSJH;
  else if (CMapName == "90ms-RKSJ-H") id = kRes90msRKSJH;
  else if (CMapName == "GBK-EUC-H") id = kResGBKUnicode;
  else return false;
  const TCorvaneCMap& map = PredefinedCMap(id);
  Codes.clear();
  size_t p = 0;
  while (p < Bytes.size()) {
    // The one-byte reading is tried first, so a byte mapped on its own is never taken as the lead
    // of a pair. Membership is asked of the map rather than derived from a lookup, because a
    // mapped value of 0 would look like no mapping.
    if (map.Contains(1, byte(p))) {
      Codes.push_back(byte(p));
      p += 1;
    } else if (p + 1 < Bytes.size() && map.Contains(2, uint32_t{byte(p)} << 8 | byte(p + 1))) {
      Codes.push_back(uint32_t{byte(p)} << 8 | byte(p + 1));
      p += 2;
    } else {
      // Neither a one-byte code nor the start of a pair: drop this byte
      // only, so the next character is still found.
      p += 1;
    }
  }
  return true;
}

// The form must be followed by another dash: "UniJIS-UTF16-H" is UTF16, while a name that ends in
// "-UTF16" is None.
TUnicodeCMapForm UnicodeCMapForm(std::string_view CMapName) {
  if (!CMapName.starts_with("Uni")) return TUnicodeCMapForm::None;
  auto has = [&](std::string_view Form) {
    const size_t at = CMapName.find(Form);
    return at != std::string_view::npos && at + Form.size() < CMapName.size() && CMapName[at + Form.size()] == '-';
  };
  if (has("-UCS2")) return TUnicodeCMapForm::UCS2;
  if (has("-UTF16")) return TUnicodeCMapForm::UTF16;
  if (has("-UTF32")) return TUnicodeCMapForm::UTF32;
  if (has("-UTF8")) return TUnicodeCMapForm::UTF8;
  return TUnicodeCMapForm::None;
}

// Decodes the code directly, without a mapping table. False covers both a name that is no Unicode
// CMap and a code that is malformed in its encoding; Text is empty in either case.
bool UnicodeCMapText(std::string_view CMapName, uint32_t Code, std::u16string& Text) {
  Text.clear();
  uint32_t c = Code;
  switch (UnicodeCMapForm(CMapName)) {
    case TUnicodeCMapForm::None:
      return false;
    case TUnicodeCMapForm::UCS2:
      if (c > 0xFFFF) return false;
      break;
    case TUnicodeCMapForm::UTF16:
      if (c > 0xFFFF) {
        // A surrogate pair, high unit first.
        const uint32_t hi = c >> 16, lo = c & 0xFFFF;
        if (hi < 0xD800 || hi > 0xDBFF || lo < 0xDC00 || lo > 0xDFFF) return false;
        // For 0xD83DDE00 this is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        c = 0x10000 + ((hi - 0xD800) << 10) + (lo - 0xDC00);
      }
      break;
    case TUnicodeCMapForm::UTF32:
      break;
    case TUnicodeCMapForm::UTF8: {
      // The code's bytes, big-endian, are one UTF-8 sequence.
      const int n = c > 0xFFFFFF ? 4 : c > 0xFFFF ? 3 : c > 0xFF ? 2 : 1;
      static constexpr uint32_t kLead[5] = {0, 0x00, 0xC0, 0xE0, 0xF0};
      static constexpr uint32_t kLeadMask[5] = {0, 0x80, 0xE0, 0xF0, 0xF8};
      const uint32_t lead = c >> (8 * (n - 1));
      if ((lead & kLeadMask[n]) != kLead[n]) return false;
      uint32_t v = lead & (0x7F >> (n == 1 ? 0 : n));
      for (int i = n - 2; i >= 0; --i) {
        const uint32_t b = (c >> (8 * i)) & 0xFF;
        if ((b & 0xC0) != 0x80) return false;
        v = v << 6 | (b & 0x3F);
      }
      // A sequence longer than its value needs (an overlong form) is no
      // character either.
      static constexpr uint32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
      // For instance 0xC080 decodes to 0, below the 0x80 that two bytes are meant for, and is
      // refused.
      if (v < kLeast[n]) return false;
      c = v;
      break;
    }
  }
  if (!IsTextCodePoint(c)) return false;
  AppendCodePoint(c, Text);
  return true;
}

// UCS2 and None give an empty list. In UTF16 the surrogates are left out of the two-byte ranges,
// since they occur only as halves of a four-byte code. The UTF8 ranges bound the codes only by
// their first and last values; UnicodeCMapText does the exact check.
std::vector<TCorvaneCMapRange> UnicodeCMapCodeSpace(TUnicodeCMapForm Form) {
  switch (Form) {
    case TUnicodeCMapForm::UTF16:
      return {{0x0000, 0xD7FF, 2}, {0xD800DC00, 0xDBFFDFFF, 4}, {0xE000, 0xFFFF, 2}};
    case TUnicodeCMapForm::UTF32:
      return {{0x00000000, 0x0010FFFF, 4}};
    case TUnicodeCMapForm::UTF8:
      return {{0x00, 0x7F, 1}, {0xC080, 0xDFBF, 2}, {0xE08080, 0xEFBFBF, 3}, {0xF0808080, 0xF7BFBFBF, 4}};
    default:
      return {};
  }
}

// Tries the sources in a fixed order: Unicode CMaps decode themselves, GBK-EUC-H has its own path,
// and the rest go from code to CID and then to text by the ordering. Empty text means that no
// source knew the code.
std::u16string PredefinedCodeToUnicode(std::string_view CMapName, std::string_view Ordering, uint32_t Code) {
  uint32_t cid = 0;
  // The codes of a Unicode CMap are the text.
  if (std::u16string text; UnicodeCMapText(CMapName, Code, text)) return text;
  // A Unicode CMap whose code failed to decode ends here, so the bad code is not reinterpreted as
  // a CID below.
  if (UnicodeCMapForm(CMapName) != TUnicodeCMapForm::None) return {};
  if (CMapName == "GBK-EUC-H") {
    // The code's CID by the installed CMap file, then the text of that CID
    // in the character collection; without the files, the character the
    // GBK code stands for.
    const TPredefinedCMapFile* file = FindPredefinedCMapFile(CMapName);
    if (file && file->CID(Code, cid)) {
      std::u16string text =
          CollectionCIDToUnicode(IsCJKCollection(Ordering) ? Ordering : std::string_view(file->Collection), cid);
      if (!text.empty()) return text;
    }
    const TCorvaneCMap& gbk = PredefinedCMap(kResGBKUnicode);
    // The byte count is inferred from the value: above 0xFF the code must have been a pair.
    return gbk.LookupText(Code > 0xFF ? 2 : 1, Code);
  }
  if (CMapName == "Identity-H" || CMapName == "Identity-V") {
    cid = Code;
  } else if (CMapName == "90msp-RKSJ-H") {
    // Length 0 searches the one- and two-byte sections alike, as only the value of the code is
    // known here. An unmapped code gives CID 0.
    cid = PredefinedCMap(kRes90mspRKSJH).Lookup(0, Code);
  } else if (CMapName == "90ms-RKSJ-H") {
    cid = PredefinedCMap(kRes90msRKSJH).Lookup(0, Code);
  } else if (const TPredefinedCMapFile* file =
                 IsBuiltInCMapName(CMapName) ? nullptr : FindPredefinedCMapFile(CMapName)) {
    // Any other predefined CMap: its CID, then the collection's text.
    if (!file->CID(Code, cid)) return {};
    return CollectionCIDToUnicode(Ordering.empty() ? std::string_view(file->Collection) : Ordering, cid);
  } else {
    return {};
  }
  if (Ordering.starts_with("Adobe-Japan1-")) return PredefinedCMap(kResJapan1Unicode).LookupText(2, cid);
  // With this ordering the code itself is taken as the code point and the CID is not used.
  if (Ordering.starts_with("Adobe-Identity-")) {
    std::u16string text;
    if (IsTextCodePoint(Code)) AppendCodePoint(Code, text);
    return text;
  }
  // The other CJK collections: the CID's text from the collection's map.
  if (IsCJKCollection(Ordering)) return CollectionCIDToUnicode(Ordering, cid);
  return {};
}

const std::string& BuildJapan1UnicodeTable() {
  // Every CID the resource can hold.
  static const std::string table = BuildTable(kResJapan1Unicode, {{2, 0, 0xFFFF}});
  return table;
}

const std::string& BuildRKSJUnicodeTable() {
  // Built once and shared. The one-byte spans end below 0x100 and the pairs start at 0x8140, so
  // they cannot collide in the common index.
  static const std::string table =
      BuildTable(kResRKSJUnicode, {{1, 32, 128}, {1, 160, 223}, {2, 0x8140, 0x9FFC}, {2, 0xE040, 0xFCFC}});
  return table;
}

const std::string& BuildGBKUnicodeTable() {
  static const std::string table = BuildTable(kResGBKUnicode, {{1, 0, 128}, {1, 255, 255}, {2, 0x8140, 0xFEFE}});
  return table;
}

}  // namespace engine

// ---- predefined CMaps from the installed CMap files ----

namespace engine {
namespace {

// Depth counts from 0 for the map asked for, so a chain may hold five maps.
constexpr int32_t kMaxUseCMapDepth = 4;
// Larger files, above 8 MiB, are passed over without being read.
constexpr uintmax_t kMaxCMapFileBytes = 8u << 20;

std::string& CMapFolderSetting() {
  static std::string folder = "/usr/share/poppler/cMap";
  return folder;
}

// Recursive because parsing happens under the lock and a usecmap loads another file on the same
// thread, which a plain mutex would deadlock.
std::recursive_mutex& CMapFilesMutex() {
  static std::recursive_mutex m;
  return m;
}

// Owns the parsed files. A null entry records a name that was searched for and not found, and the
// transparent comparison allows a find by string_view without building a string.
std::map<std::string, std::unique_ptr<TPredefinedCMapFile>, std::less<>>& CMapFiles() {
  static std::map<std::string, std::unique_ptr<TPredefinedCMapFile>, std::less<>> files;
  return files;
}

// A CMap name as a file name: letters, digits and "-_.+", not starting with
// a dot, so that a name from a document never leaves the collection folder.
bool PlainCMapName(std::string_view Name) {
  if (Name.empty() || Name.size() > 64 || Name[0] == '.') return false;
  for (char c : Name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.' && c != '+') return false;
  return true;
}

// The tokens of CMap file text: <hex>, /name, (string), [ ], numbers and
// words; comments are skipped.
class TCMapTokens {
 public:
  enum TKind { tkEnd, tkHex, tkName, tkString, tkOpen, tkClose, tkWord };
  explicit TCMapTokens(std::string_view Text) : t_(Text) {}

  // Value receives the token without its delimiters, and for hex without inner whitespace, so "<81
  // 40>" gives "8140". The tokenizer only views the text, which must outlive it.
  TKind Next(std::string& Value) {
    Value.clear();
    for (;;) {
      while (p_ < t_.size() && std::isspace(static_cast<unsigned char>(t_[p_]))) ++p_;
      if (p_ >= t_.size()) return tkEnd;
      if (t_[p_] != '%') break;
      while (p_ < t_.size() && t_[p_] != '\n' && t_[p_] != '\r') ++p_;
    }
    const char c = t_[p_];
    if (c == '<') {
      const size_t end = t_.find('>', p_);
      if (end == std::string_view::npos) return Fail();
      for (char h : t_.substr(p_ + 1, end - p_ - 1))
        if (!std::isspace(static_cast<unsigned char>(h))) Value += h;
      p_ = end + 1;
      return tkHex;
    }
    if (c == '(') {
      const size_t end = t_.find(')', p_);
      if (end == std::string_view::npos) return Fail();
      Value.assign(t_.substr(p_ + 1, end - p_ - 1));
      p_ = end + 1;
      return tkString;
    }
    if (c == '[' || c == ']') {
      ++p_;
      return c == '[' ? tkOpen : tkClose;
    }
    const bool name = c == '/';
    if (name) ++p_;
    while (p_ < t_.size() && !std::isspace(static_cast<unsigned char>(t_[p_])) &&
           std::string_view("<>()[]/%").find(t_[p_]) == std::string_view::npos)
      Value += t_[p_++];
    // Only a lone ">" or ")" gets here with nothing collected. It has to be stepped over, or the
    // same position would be read again without end.
    if (!name && Value.empty()) {
      ++p_;  // a stray delimiter
      return Next(Value);
    }
    return name ? tkName : tkWord;
  }

 private:
  // An unclosed "<" or "(" ends the whole text: moving to the end makes later calls return tkEnd
  // too.
  TKind Fail() {
    p_ = t_.size();
    return tkEnd;
  }
  std::string_view t_;
  size_t p_ = 0;
};

// Accepts one to four whole bytes and reports how many, since "41" and "0041" have the same value
// but differ as codes.
bool HexCode(const std::string& Hex, uint32_t& Code, uint32_t& Bytes) {
  if (Hex.empty() || Hex.size() > 8 || Hex.size() % 2 != 0) return false;
  Code = 0;
  for (char h : Hex) {
    const int d = std::isdigit(static_cast<unsigned char>(h)) ? h - '0'
                  : (h >= 'a' && h <= 'f')                     ? h - 'a' + 10
                  : (h >= 'A' && h <= 'F')                     ? h - 'A' + 10
                                                               : -1;
    if (d < 0) return false;
    Code = Code << 4 | static_cast<uint32_t>(d);
  }
  Bytes = static_cast<uint32_t>(Hex.size() / 2);
  return true;
}

// Each four digits are one UTF-16 unit, so "D83DDE00" gives a surrogate pair. Fewer than four
// digits left over are ignored, and one invalid group empties the whole result.
std::u16string HexText(const std::string& Hex) {
  std::u16string text;
  for (size_t i = 0; i + 4 <= Hex.size(); i += 4) {
    uint32_t unit = 0, bytes = 0;
    if (!HexCode(Hex.substr(i, 4), unit, bytes)) return {};
    text.push_back(static_cast<char16_t>(unit));
  }
  return text;
}

bool Number(const std::string& Word, uint32_t& Value) {
  // Nine digits reach at most 999999999, so the sum below cannot overflow 32 bits.
  if (Word.empty() || Word.size() > 9) return false;
  Value = 0;
  for (char c : Word) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    Value = Value * 10 + static_cast<uint32_t>(c - '0');
  }
  return true;
}

// The range of a sorted list holding Code: the last one starting at or before
// it, or one of the few before that where ranges overlap.
const TPredefinedCMapFile::TRange* FindRange(const std::vector<TPredefinedCMapFile::TRange>& Ranges, uint32_t Code) {
  auto it = std::upper_bound(Ranges.begin(), Ranges.end(), Code,
                             [](uint32_t c, const TPredefinedCMapFile::TRange& r) { return c < r.First; });
  for (int back = 0; back < 8 && it != Ranges.begin(); ++back) {
    --it;
    if (Code >= it->First && Code <= it->Last) return &*it;
  }
  return nullptr;
}

void SortRanges(std::vector<TPredefinedCMapFile::TRange>& Ranges) {
  // Stability matters for ranges with the same start: FindRange walks backwards, so the one listed
  // later in the file is met first and wins.
  std::stable_sort(Ranges.begin(), Ranges.end(),
                   [](const TPredefinedCMapFile::TRange& a, const TPredefinedCMapFile::TRange& b) {
                     return a.First < b.First;
                   });
}

// Returns the cached file or searches the collection folders and parses the first match. The
// pointer belongs to the file table, and null means a refused name, too deep a chain or no such
// file.
const TPredefinedCMapFile* LoadCMapFile(std::string_view Name, int32_t Depth) {
  if (!PlainCMapName(Name) || Depth > kMaxUseCMapDepth) return nullptr;
  std::lock_guard<std::recursive_mutex> lock(CMapFilesMutex());
  auto& files = CMapFiles();
  if (auto it = files.find(Name); it != files.end()) return it->second.get();
  std::unique_ptr<TPredefinedCMapFile> file;
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path folder = PredefinedCMapFolder();
  std::vector<fs::path> collections;
  if (!folder.empty() && fs::is_directory(folder, ec))
    for (const auto& entry : fs::directory_iterator(folder, ec))
      if (entry.is_directory(ec)) collections.push_back(entry.path());
  // Directory iteration has no defined order; sorting makes the same collection win each time when
  // two of them hold a file of this name.
  std::sort(collections.begin(), collections.end());
  for (const fs::path& collection : collections) {
    const fs::path path = collection / std::string(Name);
    // If the size cannot be read, file_size returns the largest possible value, so such a file is
    // skipped by the same test.
    if (!fs::is_regular_file(path, ec) || fs::file_size(path, ec) > kMaxCMapFileBytes) continue;
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    file = std::make_unique<TPredefinedCMapFile>();
    file->Name = std::string(Name);
    file->Collection = collection.filename().string();
    // Entered before parsing, so a usecmap that names this map finds it.
    auto* raw = file.get();
    files.emplace(std::string(Name), std::move(file));
    raw->Parse(text, Depth);
    return raw;
  }
  // The miss is remembered, so repeated requests do not scan the disk again. A file installed
  // later is noticed only after SetPredefinedCMapFolder has emptied the table.
  files.emplace(std::string(Name), nullptr);
  return nullptr;
}

}  // namespace

// Works from the operator words and does not execute the PostScript around them. The last name
// seen is kept in previous, because names precede the words that use them, as in "/WMode 1 def" or
// "/Other usecmap". Malformed entries are skipped, and a block ends at the first token that does
// not fit, normally its end word.
void TPredefinedCMapFile::Parse(std::string_view Text, int32_t Depth) {
  TCMapTokens tokens(Text);
  std::string value, previous, a, b;
  TCMapTokens::TKind kind;
  // Reads the next token, which must be of the given kind.
  auto expect = [&](TCMapTokens::TKind want, std::string& out) { return tokens.Next(out) == want; };
  while ((kind = tokens.Next(value)) != TCMapTokens::tkEnd) {
    if (kind != TCMapTokens::tkWord) {
      if (kind == TCMapTokens::tkName) previous = value;
      continue;
    }
    if (previous == "WMode" && (value == "0" || value == "1")) {
      WMode = value == "1" ? 1 : 0;
      // Forgotten at once, so that a later bare 0 or 1 is not taken for the writing mode.
      previous.clear();
    } else if (value == "usecmap") {
      // Only the first usecmap that loads takes effect, and a map naming itself is ignored. Base
      // is not owned here; it points into the file table.
      if (!Base && previous != Name) {
        Base = LoadCMapFile(previous, Depth + 1);
        if (Base) CodeSpace.insert(CodeSpace.end(), Base->CodeSpace.begin(), Base->CodeSpace.end());
      }
    } else if (value == "begincodespacerange") {
      for (;;) {
        if (!expect(TCMapTokens::tkHex, a) || !expect(TCMapTokens::tkHex, b)) break;
        uint32_t first, last, n1, n2;
        if (HexCode(a, first, n1) && HexCode(b, last, n2) && n1 == n2 && first <= last)
          CodeSpace.push_back({first, last, n1});
      }
    } else if (value == "begincidrange" || value == "beginnotdefrange" || value == "begincidchar") {
      const bool single = value == "begincidchar";
      auto& list = value == "beginnotdefrange" ? NotdefRanges : CIDRanges;
      for (;;) {
        if (!expect(TCMapTokens::tkHex, a)) break;
        if (!single && !expect(TCMapTokens::tkHex, b)) break;
        std::string cid;
        if (tokens.Next(cid) != TCMapTokens::tkWord) break;
        uint32_t first, last, n1, n2, v;
        if (!HexCode(a, first, n1) || !HexCode(single ? a : b, last, n2) || !Number(cid, v) || first > last) continue;
        // "<8140> <817E> 633" maps 0x8140 to CID 633 and the following codes to the following
        // CIDs. A cidchar entry is stored as a range of one code.
        list.push_back({first, last, v, {}});
      }
    } else if (value == "beginbfchar" || value == "beginbfrange") {
      const bool single = value == "beginbfchar";
      for (;;) {
        if (!expect(TCMapTokens::tkHex, a)) break;
        if (!single && !expect(TCMapTokens::tkHex, b)) break;
        uint32_t first, last, n1, n2;
        const bool codes = HexCode(a, first, n1) && HexCode(single ? a : b, last, n2) && first <= last;
        std::string dst;
        const TCMapTokens::TKind k = tokens.Next(dst);
        if (k == TCMapTokens::tkHex) {
          // The text belongs to the first code; Text() derives the others from it by adding the
          // offset.
          if (codes) TextRanges.push_back({first, last, 0, HexText(dst)});
        } else if (k == TCMapTokens::tkOpen) {
          uint32_t code = first;
          // An array lists one text per code: <10> <12> [<0041> <0042> <0043>] makes three
          // single-code ranges. Texts beyond the last code are read but not stored, and the
          // closing bracket ends the loop.
          while (tokens.Next(dst) == TCMapTokens::tkHex) {
            if (codes && code <= last) TextRanges.push_back({code, code, 0, HexText(dst)});
            ++code;
          }
        } else if (k != TCMapTokens::tkName) {
          break;
        }
      }
    }
  }
  // FindRange requires sorted lists, so this must follow the last insertion.
  SortRanges(CIDRanges);
  SortRanges(NotdefRanges);
  SortRanges(TextRanges);
}

// A negative WMode means the file did not state one, which passes the question on to its base map.
// If none in the chain states it, the writing is horizontal.
bool TPredefinedCMapFile::Vertical() const {
  int32_t depth = 0;
  for (const TPredefinedCMapFile* f = this; f && depth <= kMaxUseCMapDepth; f = f->Base, ++depth)
    if (f->WMode >= 0) return f->WMode == 1;
  return false;
}

// The whole usecmap chain is searched for a real mapping before notdef ranges are considered, so a
// base map's CID beats a notdef range in the derived map. With 0x8140-0x817E starting at CID 633,
// code 0x8150 gives 633 + 16 = 649.
bool TPredefinedCMapFile::CID(uint32_t Code, uint32_t& Cid) const {
  for (const TPredefinedCMapFile* f = this; f; f = f->Base)
    if (const TRange* r = FindRange(f->CIDRanges, Code)) {
      Cid = r->Value + (Code - r->First);
      return true;
    }
  for (const TPredefinedCMapFile* f = this; f; f = f->Base)
    if (const TRange* r = FindRange(f->NotdefRanges, Code)) {
      // The codes of a notdef range share one CID, so no offset is added.
      Cid = r->Value;
      return true;
    }
  return false;
}

std::u16string TPredefinedCMapFile::Text(uint32_t Code) const {
  for (const TPredefinedCMapFile* f = this; f; f = f->Base)
    if (const TRange* r = FindRange(f->TextRanges, Code)) {
      std::u16string text = r->Text;
      // Only the last unit advances: with 10-12 mapped to U+0041, code 12 gives U+0043.
      if (!text.empty()) text.back() = static_cast<char16_t>(text.back() + (Code - r->First));
      return text;
    }
  return {};
}

const std::string& PredefinedCMapFolder() { return CMapFolderSetting(); }

// Emptying the table destroys the parsed files, so pointers obtained earlier from
// FindPredefinedCMapFile must not be used after this call. The next request searches the new
// folder.
void SetPredefinedCMapFolder(std::string Folder) {
  std::lock_guard<std::recursive_mutex> lock(CMapFilesMutex());
  CMapFolderSetting() = std::move(Folder);
  CMapFiles().clear();
}

const TPredefinedCMapFile* FindPredefinedCMapFile(std::string_view Name) { return LoadCMapFile(Name, 0); }

// For names that are not built in, an installed file decides through its WMode; otherwise the "V"
// or "-V" ending of the name does.
bool PredefinedCMapIsVertical(std::string_view CMapName) {
  if (CMapName == "Identity-V") return true;
  if (!IsBuiltInCMapName(CMapName))
    if (const TPredefinedCMapFile* file = FindPredefinedCMapFile(CMapName)) return file->Vertical();
  return CMapName == "V" || CMapName.ends_with("-V");
}

// Gives "Foo-H" for "/CMapName /Foo-H def". Only the first occurrence of the key is looked at, and
// the result is empty if no name follows it.
std::string CMapTextName(std::string_view Text) {
  const size_t at = Text.find("/CMapName");
  if (at == std::string_view::npos) return {};
  size_t p = at + 9;
  while (p < Text.size() && std::isspace(static_cast<unsigned char>(Text[p]))) ++p;
  if (p >= Text.size() || Text[p] != '/') return {};
  const size_t from = ++p;
  while (p < Text.size() && !std::isspace(static_cast<unsigned char>(Text[p])) &&
         std::string_view("/[]<>(){}%").find(Text[p]) == std::string_view::npos)
    ++p;
  return std::string(Text.substr(from, p - from));
}

int32_t CMapTextWMode(std::string_view Text) {
  const size_t at = Text.find("/WMode");
  if (at == std::string_view::npos) return -1;
  size_t p = at + 6;
  while (p < Text.size() && std::isspace(static_cast<unsigned char>(Text[p]))) ++p;
  // The digit must stand alone, so "/WMode 10" gives -1, the same as a missing key, and is not
  // read as 1.
  if (p < Text.size() && (Text[p] == '0' || Text[p] == '1') &&
      (p + 1 == Text.size() || !std::isdigit(static_cast<unsigned char>(Text[p + 1]))))
    return Text[p] - '0';
  return -1;
}

// Cid is written only when the result is true. That keeps a code mapped to CID 0 apart from one
// without a mapping.
bool PredefinedCodeToCID(std::string_view CMapName, uint32_t Code, uint32_t& Cid) {
  if (CMapName == "Identity-H" || CMapName == "Identity-V") {
    Cid = Code;
    return true;
  }
  if (CMapName == "90msp-RKSJ-H" || CMapName == "90ms-RKSJ-H") {
    const TCorvaneCMap& map = PredefinedCMap(CMapName == "90msp-RKSJ-H" ? kRes90mspRKSJH : kRes90msRKSJH);
    // A code the resource lacks is not refused yet; it falls through to the installed file of the
    // same name.
    if (map.Contains(1, Code) || map.Contains(2, Code)) {
      Cid = map.Lookup(0, Code);
      return true;
    }
  }
  if (const TPredefinedCMapFile* file = FindPredefinedCMapFile(CMapName)) return file->CID(Code, Cid);
  return false;
}

// "Adobe-Japan1-6" is cut to "Adobe-Japan1" and looked up in the file "Adobe-Japan1-UCS2", whose
// source codes are CIDs. If that gives no text, only Japan1 has a built-in resource to fall back
// on; other collections yield empty text.
std::u16string CollectionCIDToUnicode(std::string_view Ordering, uint32_t Cid) {
  // "Registry-Ordering-Supplement": the collection is the first two parts.
  const size_t dash = Ordering.find('-');
  const size_t second = dash == std::string_view::npos ? dash : Ordering.find('-', dash + 1);
  const std::string_view collection = Ordering.substr(0, second);
  if (const TPredefinedCMapFile* map = FindPredefinedCMapFile(std::string(collection) + "-UCS2")) {
    std::u16string text = map->Text(Cid);
    if (!text.empty()) return text;
  }
  if (collection == "Adobe-Japan1") return PredefinedCMap(kResJapan1Unicode).LookupText(2, Cid);
  return {};
}

}  // namespace engine
