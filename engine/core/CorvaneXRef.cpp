#include "engine/core/CorvaneXRef.h"

#include <algorithm>
#include <exception>
#include <limits>

#include "engine/core/CorvaneObjects.h"
#include "engine/core/PDFLimits.h"
#include "platform/PlatStreams.h"

namespace engine {

namespace {

// Backward search windows and their overlaps, so that a keyword split between
// two windows is still found.
constexpr int64_t kEndMarkerWindow = 1024;
constexpr int64_t kEndMarkerStep = 1020;
constexpr int64_t kStartXRefWindow = 1024;
constexpr int64_t kStartXRefStep = 1016;
// A section offset may be up to this many bytes too large.
constexpr int64_t kSectionLookBehind = 10;
constexpr int64_t kSectionWindow = 40;
constexpr int64_t kSubsectionHeaderWindow = 20;
constexpr int64_t kTableEntrySize = 20;
// Shortest table entry the reader accepts: 10 + 1 + 5 + 1 + kind.
constexpr int64_t kMinTableEntrySize = 18;
constexpr int64_t kTrailerWindow = 2048;
constexpr int64_t kXRefStreamWindowStep = 20480;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A whole field as an integer: optional leading blanks, optional sign,
// digits, nothing after. False on anything else or out of 32-bit range.
bool ParseInt32Field(std::string_view text, int32_t& value) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  if (i >= text.size()) return false;
  int64_t v = 0;
  for (; i < text.size(); ++i) {
    if (!IsDigit(text[i])) return false;
    v = v * 10 + (text[i] - '0');
    if (v > std::numeric_limits<int32_t>::max()) return false;
  }
  value = static_cast<int32_t>(negative ? -v : v);
  return true;
}

// Runs of digits in a subsection header; -1 when the run is missing or too long.
int64_t TakeDigitRun(std::string_view text, size_t& i) {
  if (i >= text.size() || !IsDigit(text[i])) return -1;
  int64_t v = 0;
  bool overflow = false;
  for (; i < text.size() && IsDigit(text[i]); ++i) {
    if (v > std::numeric_limits<int32_t>::max()) overflow = true;
    if (!overflow) v = v * 10 + (text[i] - '0');
  }
  return overflow || v > std::numeric_limits<int32_t>::max() ? -1 : v;
}

}  // namespace

int64_t TPDFStreamByteSource::Size() const { return stream_->Size(); }

std::string TPDFStreamByteSource::Read(int64_t position, int64_t count) const {
  std::string out(static_cast<size_t>(count), '\0');
  try {
    stream_->Seek(position, plat::soBeginning);
    out.resize(static_cast<size_t>(std::max<int64_t>(0, stream_->Read(out.data(), count))));
  } catch (const std::exception&) {
    out.clear();
  }
  return out;
}

std::string TPDFXRefReader::ReadAt(int64_t position, int64_t count) const {
  if (!Stream) return {};
  const int64_t size = Stream->Size();
  if (position < 0) position = 0;
  if (position >= size || count <= 0) return {};
  count = std::min(count, size - position);
  return Stream->Read(position, count);
}

namespace {

// Offset of the last needle that lies wholly before end, searching windows of
// `window` bytes that step back by `step`; -1 when none.
int64_t SearchBackward(const TPDFXRefReader& reader, int64_t end, std::string_view needle, int64_t window,
                       int64_t step) {
  int64_t windowEnd = end;
  while (windowEnd > 0) {
    const int64_t windowStart = std::max<int64_t>(0, windowEnd - window);
    const std::string text = reader.ReadAt(windowStart, windowEnd - windowStart);
    const size_t found = text.rfind(needle);
    if (found != std::string::npos) return windowStart + static_cast<int64_t>(found);
    if (windowStart == 0) break;
    windowEnd -= step;
  }
  return -1;
}

}  // namespace

int64_t TPDFXRefReader::FindStartXRef() const {
  if (!Stream) return 0;
  const int64_t size = Stream->Size();
  int64_t endPosition = -1;

  // A file cut inside its end marker: the end is just before the last "%%E".
  const int64_t tailStart = std::max<int64_t>(0, size - 10);
  const std::string tail = ReadAt(tailStart, 10);
  const size_t firstE = tail.find("%%E");
  if (firstE != std::string::npos && ReadAt(tailStart + static_cast<int64_t>(firstE), 5) != "%%EOF") {
    endPosition = tailStart + static_cast<int64_t>(tail.rfind("%%E")) - 1;
  } else {
    endPosition = SearchBackward(*this, size, "%%EOF", kEndMarkerWindow, kEndMarkerStep);
    if (endPosition < 0) return 0;
  }
  if (endPosition <= 0) return 0;

  const int64_t keyword = SearchBackward(*this, endPosition, "startxref", kStartXRefWindow, kStartXRefStep);
  if (keyword < 0) return 0;
  const int64_t valueStart = keyword + 9;
  return ParseStartXRefValue(ReadAt(valueStart, endPosition - valueStart));
}

int64_t TPDFXRefReader::ParseStartXRefValue(std::string_view text) {
  int64_t result = 0;
  size_t i = 0;
  while (i <= text.size()) {
    size_t end = i;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n' && text[end] != '\0') ++end;
    std::string_view line = text.substr(i, end - i);
    const size_t comment = line.find('%');
    if (comment != std::string_view::npos) line = line.substr(0, comment);
    while (!line.empty() && static_cast<unsigned char>(line.front()) <= ' ') line.remove_prefix(1);
    while (!line.empty() && static_cast<unsigned char>(line.back()) <= ' ') line.remove_suffix(1);
    // Offsets may exceed 32 bits in principle; keep to 18 digits to avoid overflow.
    if (!line.empty() && line.size() <= 18 &&
        std::all_of(line.begin(), line.end(), [](char c) { return IsDigit(c); })) {
      int64_t v = 0;
      for (char c : line) v = v * 10 + (c - '0');
      if (v > 0) result = v;
    }
    if (end >= text.size()) break;
    // CR LF counts as one break.
    i = (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? end + 2 : end + 1;
  }
  return result;
}

bool TPDFXRefReader::HasIndexBeforeStream(std::string_view text) {
  const size_t open = text.find("<<");
  const size_t index = text.find("/Index");
  if (open == std::string_view::npos || index == std::string_view::npos || open >= index) return false;
  const size_t bracket = text.find('[', index);
  const size_t close = text.find(']', index);
  if (bracket == std::string_view::npos || close == std::string_view::npos || bracket >= close) return false;
  const size_t keyword = text.find("stream");
  return keyword != std::string_view::npos && keyword > close;
}

int64_t TPDFXRefReader::FindForward(int64_t position, std::string_view needle) const {
  constexpr int64_t kChunk = 4096;
  const int64_t size = Stream ? Stream->Size() : 0;
  const int64_t overlap = static_cast<int64_t>(needle.size()) - 1;
  for (int64_t start = std::max<int64_t>(0, position); start < size; start += kChunk - overlap) {
    const std::string text = ReadAt(start, kChunk);
    const size_t found = text.find(needle);
    if (found != std::string::npos) return start + static_cast<int64_t>(found);
    if (start + static_cast<int64_t>(text.size()) >= size) break;
  }
  return -1;
}

bool TPDFXRefReader::ReadSection(int64_t offset) {
  visited_.clear();
  sectionsRead_ = 0;
  return ReadChain(offset, 0);
}

// Walks one Prev chain newest first. Each section reports its offset before it
// is read; when any link fails, every section of the chain reports its negated
// offset, innermost first, and the chain fails.
bool TPDFXRefReader::ReadChain(int64_t offset, int depth) {
  std::vector<int64_t> chain;
  bool ok = true;
  int64_t current = offset;
  for (;;) {
    // A repeated offset closes a Prev cycle; its entries were already reported.
    if (!visited_.insert(current).second) break;
    // A negative offset names no section: the link that gave it is broken.
    if (current < 0) {
      ok = false;
      break;
    }
    Section(current);
    chain.push_back(current);
    if (++sectionsRead_ > kMaxXRefSections) {
      ok = false;
      break;
    }
    TSectionResult result;
    try {
      result = ReadOneSection(current, depth);
    } catch (const std::exception&) {
      // A dictionary that cannot be written back or memory running out: the
      // section cannot be read.
      result = {};
    }
    if (!result.ok) {
      ok = false;
      break;
    }
    if (!result.hasPrev) break;
    current = result.prev;
  }
  if (!ok) {
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) Section(-*it);
  }
  return ok;
}

TPDFXRefReader::TSectionResult TPDFXRefReader::ReadOneSection(int64_t offset, int depth) {
  const int64_t windowStart = std::max<int64_t>(0, offset - kSectionLookBehind);
  const std::string window = ReadAt(windowStart, kSectionWindow);
  const size_t tail = window.find("txref");
  size_t xref = window.find("xref");
  if (xref != std::string::npos && tail != std::string::npos && xref == tail + 1) xref = window.find("xref", xref + 1);
  const size_t obj = window.find(" obj");
  if (xref == std::string::npos) {
    if (obj != std::string::npos) return ReadXRefStream(windowStart + static_cast<int64_t>(obj) + 4);
    return {};
  }
  if (obj != std::string::npos && obj < xref) return {};
  return ReadClassicTable(windowStart + static_cast<int64_t>(xref) + 4, depth);
}

TPDFXRefReader::TSectionResult TPDFXRefReader::ReadClassicTable(int64_t position, int depth) {
  const int64_t size = Stream->Size();
  for (;;) {
    const std::string header = ReadAt(position, kSubsectionHeaderWindow);
    if (header.substr(0, 3).find('%') != std::string::npos || header.find("trailer") != std::string::npos) break;
    size_t i = 0;
    while (i < header.size() && !IsDigit(header[i])) ++i;
    const int64_t first = TakeDigitRun(header, i);
    while (i < header.size() && !IsDigit(header[i])) ++i;
    int64_t count = TakeDigitRun(header, i);
    if (count < 0) count = 0;
    if (first < 0 || count <= 0) break;
    // At least one byte after the count, then on to the first entry's digits.
    ++i;
    while (i < header.size() && !IsDigit(header[i])) ++i;
    const int64_t entriesStart = position + static_cast<int64_t>(std::min(i, header.size()));

    // The count comes from the file: no more entries than the rest of the data
    // can hold, and no object number beyond the 32-bit range.
    count = std::min(count, (size - entriesStart) / kMinTableEntrySize + 1);
    count = std::min(count, int64_t{std::numeric_limits<int32_t>::max()} - first + 1);
    const std::string entries = ReadAt(entriesStart, count * kTableEntrySize);

    size_t at = 0;
    for (int64_t k = 0; k < count; ++k) {
      if (at + kMinTableEntrySize > entries.size()) break;
      // A count larger than the entries written runs into the trailer.
      if (entries.compare(at, 7, "trailer") == 0) break;
      int32_t offset = 0;
      int32_t generation = 0;
      if (!ParseInt32Field(std::string_view(entries).substr(at, 10), offset)) offset = 0;
      if (!ParseInt32Field(std::string_view(entries).substr(at + 11, 5), generation)) generation = 0;
      Entry(static_cast<int32_t>(first + k), offset, entries[at + 17], generation);
      at += kMinTableEntrySize;
      while (at < entries.size() && (entries[at] == '\r' || entries[at] == '\n' || entries[at] == ' ')) ++at;
    }
    if (at == 0) {
      position = entriesStart;
      break;
    }
    position = entriesStart + static_cast<int64_t>(at);
  }

  const int64_t trailer = FindForward(position, "trailer");
  if (trailer < 0) return {};
  return ReadTrailer(trailer, depth);
}

TPDFXRefReader::TSectionResult TPDFXRefReader::ReadTrailer(int64_t position, int depth) {
  std::string text = ReadAt(position, kTrailerWindow);
  const size_t keyword = text.find("trailer");
  if (keyword == std::string::npos) return {};
  text.erase(0, keyword + 7);
  if (text.find("<<") == std::string::npos || text.find(">>") == std::string::npos) return {};
  TPDFStructure structure;
  auto* dict = dynamic_cast<TPDFDictionary*>(structure.ParseText(text));
  if (!dict) return {};
  if (OnTrailer) OnTrailer(dict->WriteToString());
  if (auto* xrefStm = dynamic_cast<TPDFNumeric*>(dict->GetValue("XRefStm", false))) {
    if (depth < kMaxXRefStmDepth) ReadChain(xrefStm->AsInteger(), depth + 1);
  }
  TSectionResult result;
  result.ok = true;
  if (auto* prev = dynamic_cast<TPDFNumeric*>(dict->GetValue("Prev", false))) {
    result.hasPrev = true;
    result.prev = prev->AsInteger();
  }
  return result;
}

TPDFXRefReader::TSectionResult TPDFXRefReader::ReadXRefStream(int64_t position) {
  const int64_t dataSize = Stream->Size();
  // The window grows until it holds the dictionary up to its Index array, or
  // reaches the end of the data. It doubles, so a dictionary without Index
  // costs one pass over the rest of the data rather than one per step.
  int64_t windowSize = kXRefStreamWindowStep;
  std::string window;
  for (;;) {
    window = ReadAt(position, windowSize);
    if (HasIndexBeforeStream(window) || position + static_cast<int64_t>(window.size()) >= dataSize) break;
    windowSize *= 2;
  }

  TPDFStructure structure;
  size_t consumed = 0;
  auto* dict = dynamic_cast<TPDFDictionary*>(structure.ParseTextEx(window, consumed));
  if (!dict || dict->TypeName() != "XRef" || !dynamic_cast<TPDFNumeric*>(dict->GetValue("Size", false))) return {};
  const int64_t size = static_cast<TPDFNumeric*>(dict->GetValue("Size", false))->AsInteger();

  std::vector<std::pair<int64_t, int64_t>> subsections;
  if (auto* index = dynamic_cast<TPDFArray*>(dict->GetValue("Index", false))) {
    auto item = [index](int32_t k) -> int64_t {
      auto* n = dynamic_cast<TPDFNumeric*>(index->ItemAt(k));
      return n ? n->AsInteger() : 0;
    };
    for (int32_t k = 0; k + 1 < index->Count(); k += 2) subsections.emplace_back(item(k), item(k + 1));
  } else {
    subsections.emplace_back(0, size);
  }
  bool hasW = false;
  int64_t widths[3] = {0, 0, 0};
  if (auto* w = dynamic_cast<TPDFArray*>(dict->GetValue("W", false)); w && w->Count() > 2) {
    hasW = true;
    for (int32_t k = 0; k < 3; ++k) {
      auto* n = dynamic_cast<TPDFNumeric*>(w->ItemAt(k));
      widths[k] = n ? n->AsInteger() : 0;
    }
  }

  // The data starts after the first "stream" behind the parsed dictionary,
  // and only a direct Length says how long it is.
  std::string decoded;
  bool haveData = false;
  auto* length = dynamic_cast<TPDFNumeric*>(dict->GetValue("Length", false));
  const size_t keyword = window.find("stream", std::min(consumed, window.size()));
  if (hasW && keyword != std::string::npos && length && length->AsInteger() >= 0) {
    size_t at = keyword + 6;
    while (at < window.size() && (window[at] == '\0' || window[at] == '\t' || window[at] == '\f' || window[at] == ' '))
      ++at;
    bool eol = false;
    if (at < window.size() && window[at] == '\r') {
      eol = true;
      ++at;
      if (at < window.size() && window[at] == '\n') ++at;
    } else if (at < window.size() && window[at] == '\n') {
      eol = true;
      ++at;
    }
    if (eol) {
      std::string data = ReadAt(position + static_cast<int64_t>(at), length->AsInteger());
      decoded = structure.NewStreamFromData(std::move(data), dict)->DecodedData();
      haveData = true;
    }
  }

  if (haveData) ReadStreamEntries(decoded, subsections, widths, OnEntry);
  if (OnTrailer) OnTrailer(dict->WriteToString());
  TSectionResult result;
  result.ok = true;
  // An XRefStm inside a stream dictionary is not followed.
  if (auto* prev = dynamic_cast<TPDFNumeric*>(dict->GetValue("Prev", false)); prev && prev->AsInteger() >= 1) {
    result.hasPrev = true;
    result.prev = prev->AsInteger();
  }
  return result;
}

void TPDFXRefReader::ReadStreamEntries(std::string_view data,
                                       const std::vector<std::pair<int64_t, int64_t>>& subsections,
                                       const int64_t widths[3], const TEntryEvent& onEntry) {
  int64_t entryWidth = 0;
  for (int k = 0; k < 3; ++k) {
    // Fields wider than 8 bytes are not valid data; nothing is read.
    if (widths[k] < 0 || widths[k] > kMaxXRefStreamFieldWidth) return;
    entryWidth += widths[k];
  }
  // Entries of width 0 would loop over Index ranges without reading a byte.
  if (entryWidth == 0) return;

  size_t at = 0;
  auto field = [&](int64_t width) {
    uint32_t v = 0;  // wider fields keep their low 32 bits
    for (int64_t b = 0; b < width; ++b) v = (v << 8) | static_cast<uint8_t>(data[at++]);
    return v;
  };
  for (const auto& [first, count] : subsections) {
    if (first < 0 || count <= 0) continue;
    // Index ranges come from the file: the data bounds how many entries exist.
    const int64_t last = std::min<int64_t>(first + std::min<int64_t>(count, static_cast<int64_t>(data.size())) - 1,
                                           std::numeric_limits<int32_t>::max());
    for (int64_t number = first; number <= last; ++number) {
      if (at + static_cast<size_t>(entryWidth) > data.size()) return;
      const uint32_t type = widths[0] == 0 ? 1 : field(widths[0]);
      const uint32_t f2 = field(widths[1]);
      const uint32_t f3 = field(widths[2]);
      if (!onEntry) continue;
      const auto n = static_cast<int32_t>(number);
      switch (type) {
        case 0: onEntry(n, static_cast<int32_t>(f2), kKindFree, static_cast<int32_t>(f3)); break;
        case 1: onEntry(n, static_cast<int32_t>(f2), kKindInUse, widths[2] == 0 ? 0 : static_cast<int32_t>(f3)); break;
        case 2: onEntry(n, static_cast<int32_t>(f2), kKindCompressed, static_cast<int32_t>(f3)); break;
        default: onEntry(n, 0, kKindUnknown, 0); break;
      }
    }
  }
}

bool TPDFXRefTable::AddInUse(int32_t number, int64_t offset, int32_t generation) {
  TItem item;
  item.Number = number;
  item.Offset = offset;
  item.Generation = generation;
  return items_.emplace(number, item).second;
}

bool TPDFXRefTable::AddCompressed(int32_t number, int32_t streamNumber, int32_t streamIndex) {
  TItem item;
  item.Number = number;
  item.Compressed = true;
  item.StreamNumber = streamNumber;
  item.StreamIndex = streamIndex;
  return items_.emplace(number, item).second;
}

bool TPDFXRefTable::Add(int32_t number, int32_t value1, char kind, int32_t value2) {
  if (kind == TPDFXRefReader::kKindInUse) return AddInUse(number, value1, value2);
  if (kind == TPDFXRefReader::kKindCompressed) return AddCompressed(number, value1, value2);
  return false;
}

const TPDFXRefTable::TItem* TPDFXRefTable::Find(int32_t number) const {
  const auto it = items_.find(number);
  return it == items_.end() ? nullptr : &it->second;
}

}  // namespace engine
