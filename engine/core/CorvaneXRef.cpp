#include "engine/core/CorvaneXRef.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <limits>

#include "engine/core/CorvaneFilters.h"
#include "engine/core/CorvaneObjects.h"
#include "engine/core/CorvaneUtils.h"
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
// Longest usual table line: the 18 bytes and a blank with CR LF. Longer
// runs of line-end bytes are read too, the window grown as they need.
constexpr int64_t kLongTableEntrySize = 21;
// Shortest table entry the reader accepts: 10 + 1 + 5 + 1 + kind.
constexpr int64_t kMinTableEntrySize = 18;
constexpr int64_t kTrailerWindow = 2048;
constexpr int64_t kXRefStreamWindowStep = 20480;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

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

// "dddddddddd ddddd n" or "... f": a table entry's fields.
bool IsEntryLine(std::string_view text) {
  if (text.size() < 18 || text[10] != ' ' || text[16] != ' ' || (text[17] != 'n' && text[17] != 'f')) return false;
  for (size_t k = 0; k < 16; ++k)
    if (k != 10 && !IsDigit(text[k])) return false;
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

TPDFStreamByteSource::TPDFStreamByteSource(plat::TStream& stream) : stream_(&stream) {
  try {
    size_ = std::max<int64_t>(0, stream.Size());
  } catch (const std::exception&) {
    size_ = 0;
  }
}

void TPDFKeptBlocks::ReadStraight(plat::TStream& stream, int64_t position, int64_t count, std::string& out) {
  const size_t start = out.size();
  out.resize(start + static_cast<size_t>(count));
  int64_t got = 0;
  try {
    stream.Seek(position, plat::soBeginning);
    while (got < count) {
      const int64_t n = stream.Read(out.data() + start + got, count - got);
      if (n <= 0) break;
      got += n;
    }
  } catch (const std::exception&) {
  }
  out.resize(start + static_cast<size_t>(got));
}

const std::string* TPDFKeptBlocks::Block(plat::TStream& stream, int64_t index) const {
  for (const TBlock& b : blocks_)
    if (b.Index == index) return &b.Data;
  std::string data;
  data.reserve(static_cast<size_t>(blockSize_));
  ReadStraight(stream, index * blockSize_, blockSize_, data);
  if (data.empty()) return nullptr;
  // The file's last block takes the room of its bytes only.
  if (data.size() < data.capacity()) data.shrink_to_fit();
  TBlock* b = nullptr;
  if (blocks_.size() < kept_) {
    if (blocks_.empty()) blocks_.reserve(kept_);
    b = &blocks_.emplace_back();
  } else {
    b = &blocks_[next_];
    next_ = (next_ + 1) % kept_;
  }
  b->Index = index;
  b->Data = std::move(data);
  return &b->Data;
}

void TPDFKeptBlocks::Read(plat::TStream& stream, int64_t position, int64_t count, std::string& out) const {
  if (position < 0 || count <= 0) return;
  if (count >= straight_) {
    ReadStraight(stream, position, count, out);
    return;
  }
  out.reserve(out.size() + static_cast<size_t>(count));
  const int64_t end = position + count;
  for (int64_t at = position; at < end;) {
    const std::string* block = Block(stream, at / blockSize_);
    const int64_t offset = at % blockSize_;
    // A stream shorter now than when its size was taken gives what it has.
    if (!block || offset >= static_cast<int64_t>(block->size())) break;
    const int64_t n = std::min(end - at, static_cast<int64_t>(block->size()) - offset);
    out.append(*block, static_cast<size_t>(offset), static_cast<size_t>(n));
    at += n;
  }
}

void TPDFKeptBlocks::Clear() const {
  std::vector<TBlock>().swap(blocks_);
  next_ = 0;
}

size_t TPDFKeptBlocks::KeptBytes() const {
  size_t n = 0;
  for (const TBlock& b : blocks_) n += b.Data.capacity();
  return n;
}

std::string TPDFStreamByteSource::Read(int64_t position, int64_t count) const {
  std::string out;
  if (position < 0 || count <= 0 || position >= size_) return out;
  blocks_.Read(*stream_, position, std::min(count, size_ - position), out);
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

int64_t TPDFXRefReader::XRefStreamDataLength(int64_t dataStart, int64_t length) const {
  auto isSpace = [](char c) { return c == '\0' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; };
  if (length >= 0) {
    const std::string tail = ReadAt(dataStart + length, 64);
    size_t i = 0;
    while (i < tail.size() && isSpace(tail[i])) ++i;
    if (i == tail.size() || PDFFindEndstream(tail, i) == i) return length;
  }
  // A Length that ends inside the data (or none, or a negative one): the
  // data runs to the line end before "endstream", as for any stream. One
  // that runs past "endstream" is kept: the filter stops at the data's end.
  // "endstream" is the keyword only where white space, a delimiter or the
  // end of the data follows it.
  auto keyword = [&](int64_t at) {
    return at == dataStart ? PDFFindDataEndstream(ReadAt(at, 10), 0) == 0 : PDFFindDataEndstream(ReadAt(at - 1, 11), 0) == 1;
  };
  int64_t found = FindForward(dataStart, "endstream");
  while (found >= 0 && !keyword(found)) found = FindForward(found + 1, "endstream");
  if (found < 0 || (length >= 0 && found < dataStart + length)) return length;
  int64_t end = found;
  const std::string eol = ReadAt(std::max(dataStart, end - 2), std::min<int64_t>(2, end - dataStart));
  if (!eol.empty() && eol.back() == '\n') {
    --end;
    if (eol.size() == 2 && eol[0] == '\r') --end;
  } else if (!eol.empty() && eol.back() == '\r') {
    --end;
  }
  return end - dataStart;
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
  update_ = -1;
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
    // Sections behind an XRefStm belong to the update that named them.
    if (depth == 0) ++update_;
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
  // The number after the last subsection's entries; -1 before the first.
  int64_t nextNumber = -1;
  for (;;) {
    const std::string header = ReadAt(position, kSubsectionHeaderWindow);
    if (header.substr(0, 3).find('%') != std::string::npos || header.find("trailer") != std::string::npos) break;
    int64_t first = 0, count = 0, entriesStart = position;
    if (nextNumber >= 0 && IsEntryLine(header)) {
      // A line shaped like an entry where a subsection header should be:
      // the count before was short. The line is the next number's, as a
      // rebuilt table would find that object.
      first = nextNumber;
      count = 1;
    } else {
      size_t i = 0;
      while (i < header.size() && !IsDigit(header[i])) ++i;
      first = TakeDigitRun(header, i);
      while (i < header.size() && !IsDigit(header[i])) ++i;
      count = TakeDigitRun(header, i);
      if (count < 0) count = 0;
      if (first < 0 || count <= 0) break;
      // At least one byte after the count, then on to the first entry's digits.
      ++i;
      while (i < header.size() && !IsDigit(header[i])) ++i;
      entriesStart = position + static_cast<int64_t>(std::min(i, header.size()));
    }

    // The count comes from the file: no more entries than the rest of the data
    // can hold, and no object number beyond the 32-bit range.
    count = std::min(count, (size - entriesStart) / kMinTableEntrySize + 1);
    count = std::min(count, int64_t{std::numeric_limits<int32_t>::max()} - first + 1);
    // Lines may end in one byte (19 in all), two (20) or three (" \r\n",
    // 21): the window holds the longest, and grows when lines run longer
    // still, so no line past the first ones is cut off.
    std::string entries = ReadAt(entriesStart, count * kLongTableEntrySize);
    auto reach = [&](size_t need) {
      while (entries.size() < need) {
        const int64_t from = entriesStart + static_cast<int64_t>(entries.size());
        if (from >= size) return;
        const std::string more = ReadAt(from, std::max<int64_t>(static_cast<int64_t>(need - entries.size()), 4096));
        if (more.empty()) return;
        entries += more;
      }
    };

    size_t at = 0;
    for (int64_t k = 0; k < count; ++k) {
      reach(at + kLongTableEntrySize + 1);
      if (at + kMinTableEntrySize > entries.size()) break;
      // A count larger than the entries written runs into the trailer.
      if (entries.compare(at, 7, "trailer") == 0) break;
      int32_t offset = 0;
      int32_t generation = 0;
      if (!ParseInt32Field(std::string_view(entries).substr(at, 10), offset)) offset = 0;
      if (!ParseInt32Field(std::string_view(entries).substr(at + 11, 5), generation)) generation = 0;
      // A kind byte other than "n" or "f" is damage; passed on as it
      // stands, a "c" would read as an object stream entry.
      char kind = entries[at + 17];
      if (kind != kKindInUse && kind != kKindFree) kind = kKindUnknown;
      if (kind == kKindInUse) generation = PDFValidGeneration(generation);
      Entry(static_cast<int32_t>(first + k), offset, kind, generation);
      const size_t entryStart = at;
      at += kMinTableEntrySize;
      // The two end-of-line bytes of an entry may be damaged (a flipped bit
      // makes a space 0xA0): a byte there that is neither digit nor letter
      // is passed over, or every later entry would be read out of step.
      while (at < entries.size() && at < entryStart + kTableEntrySize && !IsDigit(entries[at]) &&
             !IsAsciiLetter(entries[at]))
        ++at;
      for (;;) {
        while (at < entries.size() && (entries[at] == '\r' || entries[at] == '\n' || entries[at] == ' ')) ++at;
        if (at < entries.size() || k + 1 >= count) break;
        const size_t had = entries.size();
        reach(had + 1);
        if (entries.size() == had) break;
      }
    }
    if (at == 0) {
      position = entriesStart;
      break;
    }
    position = entriesStart + static_cast<int64_t>(at);
    nextNumber = first + count;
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
  TPDFObject* lengthValue = dict->GetValue("Length", false);
  auto* length = dynamic_cast<TPDFNumeric*>(lengthValue);
  const size_t keyword = window.find("stream", std::min(consumed, window.size()));
  // An indirect Length is not resolved here; every other one is checked
  // against "endstream" below.
  if (hasW && keyword != std::string::npos && !dynamic_cast<TPDFIndRef*>(lengthValue)) {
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
      const int64_t dataStart = position + static_cast<int64_t>(at);
      std::string data = ReadAt(dataStart, XRefStreamDataLength(dataStart, length ? length->AsInteger() : -1));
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
        case 1: onEntry(n, static_cast<int32_t>(f2), kKindInUse, widths[2] == 0 ? 0 : PDFValidGeneration(f3)); break;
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

// ---------------------------------------------------------------------------
// Stream data bounds, shared by the loaders

namespace {

bool IsStreamBlank(char c) { return c == '\0' || c == '\t' || c == '\f' || c == ' '; }

bool IsTextSpace(char c) { return IsStreamBlank(c) || c == '\r' || c == '\n'; }

// Where the next object header ("N G obj") at or after from starts in text;
// npos when none follows.
size_t NextHeaderIn(std::string_view text, size_t from) {
  for (size_t at = text.find("obj", from); at != std::string_view::npos; at = text.find("obj", at + 3)) {
    if (at + 3 < text.size() && std::isalnum(static_cast<unsigned char>(text[at + 3]))) continue;
    size_t i = at;
    auto run = [&](auto pred) {
      const size_t end = i;
      while (i > from && pred(text[i - 1])) --i;
      return i < end;
    };
    if (!run(IsTextSpace) || !run(IsDigit) || !run(IsTextSpace) || !run(IsDigit)) continue;
    if (i == 0 || IsTextSpace(text[i - 1])) return i;
  }
  return std::string_view::npos;
}

}  // namespace

int64_t PDFObjectStreamIndex(const std::vector<std::pair<int32_t, int64_t>>& pairs, int32_t number, int64_t index,
                             std::unordered_map<int32_t, int64_t>& byNumber) {
  if (index >= 0 && index < static_cast<int64_t>(pairs.size()) && pairs[static_cast<size_t>(index)].first == number)
    return index;
  if (byNumber.empty())
    for (size_t k = 0; k < pairs.size(); ++k) byNumber.emplace(pairs[k].first, static_cast<int64_t>(k));
  const auto found = byNumber.find(number);
  return found == byNumber.end() ? -1 : found->second;
}

size_t PDFStreamDataStart(std::string_view text, size_t from) {
  const size_t keyword = text.find("stream", from);
  if (keyword == std::string_view::npos) return std::string_view::npos;
  size_t at = keyword + 6;
  while (at < text.size() && IsStreamBlank(text[at])) ++at;
  if (at < text.size() && text[at] == '\r') {
    ++at;
    if (at < text.size() && text[at] == '\n') ++at;
    return at;
  }
  if (at < text.size() && text[at] == '\n') return at + 1;
  // Stray tokens after the keyword on its line ("stream junk"): the data
  // starts on the next line, as other readers take it. A line that holds
  // "endstream" too has no data line.
  const size_t eol = text.find_first_of("\r\n", at);
  if (eol == std::string_view::npos) return std::string_view::npos;
  const size_t end = PDFFindEndstream(text, at);
  if (end != std::string_view::npos && end < eol) return std::string_view::npos;
  at = eol + 1;
  if (text[eol] == '\r' && at < text.size() && text[at] == '\n') ++at;
  return at;
}

size_t PDFStreamDataLength(std::string_view text, size_t dataStart, int64_t length) {
  if (dataStart > text.size()) return std::string_view::npos;
  const int64_t available = static_cast<int64_t>(text.size() - dataStart);
  if (length >= 0 && length <= available) {
    const size_t end = dataStart + static_cast<size_t>(length);
    size_t at = end;
    if (at < text.size() && IsStreamBlank(text[at])) ++at;
    if (at < text.size() && text[at] == 'n' && at > dataStart) --at;
    if (at < text.size() && text[at] == '\r') ++at;
    if (at < text.size() && text[at] == '\n') ++at;
    const size_t later = PDFFindDataEndstream(text, at);
    // A Length that runs into or past "endstream" is read like a missing one.
    if (later == std::string_view::npos || later < end) {
      const size_t bounded = PDFStreamDataLength(text, dataStart, -1);
      // Neither "endstream" nor "endobj" follows (both misspelt): the
      // Length is all there is to go by.
      return bounded == std::string_view::npos ? static_cast<size_t>(length) : bounded;
    }
    // A short one is stretched to the keyword: every byte before it is
    // data (a blank where the Length ended too).
    return later == at ? static_cast<size_t>(length) : later - dataStart;
  }
  // No Length, or one beyond the object's text (or negative), cannot be
  // right: take the data up to the line end before "endstream", or, when
  // the keyword is missing or misspelt, before the object's "endobj".
  // The object's own "endobj" is the last one before the next object's
  // header: the data may say the word too.
  size_t end = PDFFindDataEndstream(text, dataStart);
  if (end == std::string_view::npos) {
    // The word stands alone (white space before it, none of its letters
    // glued after it), so "(endobj is text)" in the data is no end.
    const std::string_view object = text.substr(0, NextHeaderIn(text, dataStart));
    end = object.rfind("endobj");
    while (end != std::string_view::npos && end >= dataStart &&
           !((end == dataStart || PDFIsWhite(object[end - 1])) &&
             (end + 6 >= object.size() || PDFIsWhite(object[end + 6]) || PDFIsDelimiter(object[end + 6]))))
      end = end == 0 ? std::string_view::npos : object.rfind("endobj", end - 1);
    if (end != std::string_view::npos && end < dataStart) end = std::string_view::npos;
  }
  if (end == std::string_view::npos) return std::string_view::npos;
  if (end > dataStart && text[end - 1] == '\n') --end;
  if (end > dataStart && text[end - 1] == '\r') --end;
  return end - dataStart;
}

// ---------------------------------------------------------------------------
// Rebuilding damaged cross-reference data

namespace {

// The scan reads the data in chunks that overlap by more than a "trailer"
// keyword; a header that runs on past its chunk is read on from the source.
constexpr int64_t kScanChunk = int64_t{1} << 20;
constexpr int64_t kScanOverlap = 64;
// The bytes read at an offset to tell whether a header stands there, and
// the blocks a long run of zeros before a header's number is read in.
constexpr int64_t kZeroWindow = 64;
constexpr int64_t kZeroBlock = 64 * 1024;
// Blanks allowed before a header and between its parts.
constexpr size_t kMaxHeaderBlanks = 8;
// How much of an object's text is looked at to tell catalogs, object streams
// and cross-reference streams apart, and how much of a trailer is read.
constexpr int64_t kProbeWindow = 4096;
constexpr int64_t kRecoveredTrailerWindow = 16384;
// "trailer" keywords remembered, newest kept.
constexpr size_t kMaxTrailerKeywords = 16;

struct THeader {
  int32_t Number;
  int32_t Generation;
  int64_t Offset;
};

bool IsHeaderBlank(char c) { return c == ' ' || c == '\t' || c == '\0' || c == '\f'; }
bool IsHeaderSpace(char c) { return IsHeaderBlank(c) || c == '\r' || c == '\n'; }

bool IsKeywordEnd(std::string_view text, size_t at) {
  return at >= text.size() || IsHeaderSpace(text[at]) || text[at] == '<';
}

// Bytes of a text held whole.
struct TTextBytes {
  std::string_view Text;
  bool Has(size_t i) const { return i < Text.size(); }
  char operator[](size_t i) const { return Text[i]; }
};

// Bytes of a source from a position on, read a block at a time as they are
// asked for, so that a header whose run of digits is longer than any
// window (a line end damaged into thousands of zeros) is read whole.
class TSourceBytes {
 public:
  TSourceBytes(const TPDFByteSource& source, int64_t from) : source_(&source), from_(from), size_(source.Size()) {}
  bool Has(size_t i) const { return from_ + static_cast<int64_t>(i) < size_; }
  char operator[](size_t i) const {
    const int64_t at = from_ + static_cast<int64_t>(i);
    if (at < blockStart_ || at >= blockStart_ + static_cast<int64_t>(block_.size())) {
      // Most headers are short: the blocks start small and grow.
      blockStart_ = at;
      block_ = source_->Read(at, std::min(want_, size_ - at));
      want_ = std::min(2 * want_, kBlock);
      if (block_.empty()) return '\0';
    }
    return block_[static_cast<size_t>(at - blockStart_)];
  }

 private:
  static constexpr int64_t kFirstBlock = 128;
  static constexpr int64_t kBlock = 64 * 1024;
  const TPDFByteSource* source_;
  int64_t from_;
  int64_t size_;
  mutable int64_t blockStart_ = 0;
  mutable std::string block_;
  mutable int64_t want_ = kFirstBlock;
};

// Reads "N G obj" at text[i] (blanks before it allowed); true with its parts.
// numberAt gets where the number's digits start past its leading zeros.
// cut is set when the bytes ran out before the header was settled (a header
// that may go on past the end of a window).
template <class Bytes>
bool ReadHeaderIn(const Bytes& text, size_t i, int32_t& number, int32_t& generation, size_t* end = nullptr,
                  size_t* numberAt = nullptr, bool* cut = nullptr) {
  auto ranOut = [&](size_t at) {
    if (cut && !text.Has(at)) *cut = true;
    return false;
  };
  size_t blanks = 0;
  while (text.Has(i) && IsHeaderBlank(text[i]) && blanks++ < kMaxHeaderBlanks) ++i;
  auto digits = [&](int64_t maxValue, int64_t& value, size_t* significant) {
    value = 0;
    const size_t begin = i;
    while (text.Has(i) && IsDigit(text[i])) {
      // Leading zeros (of any length) leave the value and where it starts.
      if (significant && *significant == std::string::npos &&
          (text[i] != '0' || !text.Has(i + 1) || !IsDigit(text[i + 1])))
        *significant = i;
      value = value * 10 + (text[i] - '0');
      if (value > maxValue) return false;
      ++i;
    }
    return i > begin;
  };
  auto spaces = [&]() {
    const size_t begin = i;
    while (text.Has(i) && IsHeaderSpace(text[i]) && i - begin < kMaxHeaderBlanks) ++i;
    return i > begin;
  };
  int64_t n = 0;
  int64_t g = 0;
  size_t significant = std::string::npos;
  if (!digits(kMaxRecoveredObjectNumber, n, &significant)) return ranOut(i);
  if (!spaces()) return ranOut(i);
  if (!digits(std::numeric_limits<int32_t>::max(), g, nullptr)) return ranOut(i);
  if (!spaces()) return ranOut(i);
  for (size_t k = 0; k < 3; ++k)
    if (!text.Has(i + k) || text[i + k] != "obj"[k]) return ranOut(i + k);
  i += 3;
  if (cut && !text.Has(i)) *cut = true;  // the byte after "obj" is not known yet
  if (text.Has(i) && !IsHeaderSpace(text[i]) && std::string_view("<[(/%").find(text[i]) == std::string_view::npos)
    return false;
  if (n < 1) return false;
  number = static_cast<int32_t>(n);
  generation = PDFValidGeneration(g);
  if (end) *end = i;
  if (numberAt) *numberAt = significant;
  return true;
}

bool ReadHeader(std::string_view text, size_t i, int32_t& number, int32_t& generation, size_t* end = nullptr) {
  return ReadHeaderIn(TTextBytes{text}, i, number, generation, end);
}

// Every header "N G obj" at a line start, in file order; with trailers, the
// offsets of the newest "trailer" keywords too.
void ScanHeaders(const TPDFXRefReader& reader, int64_t size, std::vector<THeader>& headers,
                 std::vector<int64_t>* trailers) {
  char before = '\n';  // the first byte starts a line
  const int64_t step = kScanChunk - kScanOverlap;
  for (int64_t start = 0; start < size && headers.size() < kMaxRecoveredObjects; start += step) {
    const std::string text = reader.ReadAt(start, kScanChunk);
    if (text.empty()) break;
    const bool last = start + static_cast<int64_t>(text.size()) >= size;
    const size_t limit = last ? text.size() : std::min(text.size(), static_cast<size_t>(step));
    for (size_t i = 0; i < limit; ++i) {
      const char previous = i == 0 ? before : text[i - 1];
      const char c = text[i];
      if ((previous == '\n' || previous == '\r') && (IsDigit(c) || IsHeaderBlank(c))) {
        int32_t number = 0;
        int32_t generation = 0;
        // Leading zeros of the number (a line end damaged into a run of
        // zeros) are not the header: it stands where its digits do, as a
        // table that was right before the damage gives it.
        size_t at = 0;
        bool cut = false;
        bool found = ReadHeaderIn(TTextBytes{text}, i, number, generation, nullptr, &at, last ? nullptr : &cut);
        int64_t where = start + static_cast<int64_t>(at);
        if (cut) {
          // The header runs on past this chunk (a run of digits longer
          // than the overlap): it is read on from the source itself.
          const int64_t lineStart = start + static_cast<int64_t>(i);
          found = ReadHeaderIn(TSourceBytes(*reader.Stream, lineStart), 0, number, generation, nullptr, &at);
          where = lineStart + static_cast<int64_t>(at);
        }
        if (found) {
          headers.push_back({number, generation, where});
          if (headers.size() >= kMaxRecoveredObjects) break;
        }
      } else if (trailers && c == 't' && text.compare(i, 7, "trailer") == 0 && IsKeywordEnd(text, i + 7) &&
                 (i == 0 ? IsHeaderSpace(before) || before == '>' : IsHeaderSpace(previous) || previous == '>')) {
        trailers->push_back(start + static_cast<int64_t>(i));
        if (trailers->size() > kMaxTrailerKeywords) trailers->erase(trailers->begin());
      }
    }
    if (limit > 0) before = text[limit - 1];
    if (last) break;
  }
}


// A name token in text (followed by a delimiter), e.g. "/XRef".
bool HasName(std::string_view text, std::string_view name) {
  for (size_t at = text.find(name); at != std::string_view::npos; at = text.find(name, at + 1)) {
    const size_t end = at + name.size();
    if (end >= text.size() || IsHeaderSpace(text[end]) || std::string_view("/<>[]()%").find(text[end]) != std::string_view::npos)
      return true;
  }
  return false;
}

// The dictionary after "obj" in an object's text, parsed into structure;
// nullptr when the object is no dictionary. consumed gets where it ends in
// the text.
TPDFDictionary* ObjectDictionary(TPDFStructure& structure, std::string_view text, size_t& consumed) {
  const size_t obj = text.find("obj");
  if (obj == std::string_view::npos) return nullptr;
  size_t used = 0;
  auto* dict = dynamic_cast<TPDFDictionary*>(structure.ParseTextEx(text.substr(obj + 3), used));
  consumed = obj + 3 + used;
  return dict;
}

}  // namespace

bool RecoverXRef(const TPDFByteSource& source, TPDFRecoveredXRef& result) {
  result = TPDFRecoveredXRef();
  const TPDFXRefReader reader(source);
  const int64_t size = source.Size();

  // 1. One pass over the bytes: headers at line starts and "trailer" keywords.
  std::vector<THeader> headers;
  std::vector<int64_t> trailers;
  ScanHeaders(reader, size, headers, &trailers);
  if (headers.empty()) return false;

  // 2. The later header of a number wins.
  for (const THeader& h : headers) result.HeaderOffsets.push_back(h.Offset);
  std::sort(result.HeaderOffsets.begin(), result.HeaderOffsets.end());
  std::map<int32_t, THeader> winners;
  for (const THeader& h : headers) {
    auto [it, added] = winners.emplace(h.Number, h);
    if (!added && h.Offset > it->second.Offset) it->second = h;
  }
  headers.clear();
  headers.shrink_to_fit();
  auto nextHeader = [&result, size](int64_t offset) {
    const auto it = std::upper_bound(result.HeaderOffsets.begin(), result.HeaderOffsets.end(), offset);
    return it == result.HeaderOffsets.end() ? size : *it;
  };

  // 3. Catalogs, object streams and cross-reference streams among them. The
  // probed texts lie between consecutive headers, so together they read the
  // data at most once.
  std::vector<THeader> byOffset;
  byOffset.reserve(winners.size());
  for (const auto& [number, h] : winners) byOffset.push_back(h);
  std::sort(byOffset.begin(), byOffset.end(), [](const THeader& a, const THeader& b) { return a.Offset < b.Offset; });
  const THeader* catalog = nullptr;
  const THeader* xrefStream = nullptr;
  std::vector<const THeader*> objectStreams;
  for (const THeader& h : byOffset) {
    const std::string text = reader.ReadAt(h.Offset, std::min(kProbeWindow, nextHeader(h.Offset) - h.Offset));
    const bool maybeCatalog = HasName(text, "/Catalog");
    const bool maybeXRef = HasName(text, "/XRef");
    const bool maybeObjStm = HasName(text, "/ObjStm");
    if (!maybeCatalog && !maybeXRef && !maybeObjStm) continue;
    TPDFStructure structure;
    size_t consumed = 0;
    TPDFDictionary* dict = nullptr;
    try {
      dict = ObjectDictionary(structure, text, consumed);
    } catch (const std::exception&) {
      dict = nullptr;
    }
    if (!dict) continue;
    const std::string type = dict->TypeName();
    if (type == "Catalog") catalog = &h;
    if (type == "XRef") xrefStream = &h;
    if (type == "ObjStm" && objectStreams.size() < kMaxRecoveredObjectStreams) objectStreams.push_back(&h);
  }

  // 4. The trailer: the newest "trailer" keyword's dictionary that names a
  // Root, else the newest one at all; else the newest cross-reference
  // stream's dictionary; else a new one for the catalog.
  TPDFStructure structure;
  TPDFDictionary* trailer = nullptr;
  for (auto it = trailers.rbegin(); it != trailers.rend(); ++it) {
    const std::string text = reader.ReadAt(*it + 7, kRecoveredTrailerWindow);
    TPDFDictionary* dict = nullptr;
    try {
      dict = dynamic_cast<TPDFDictionary*>(structure.ParseText(text));
    } catch (const std::exception&) {
      dict = nullptr;
    }
    if (!dict) continue;
    if (!trailer) trailer = dict;
    if (dict->GetValue("Root", false)) {
      trailer = dict;
      break;
    }
  }
  result.FromTrailerKeyword = trailer != nullptr;
  if (!trailer && xrefStream) {
    const std::string text =
        reader.ReadAt(xrefStream->Offset, std::min(kProbeWindow, nextHeader(xrefStream->Offset) - xrefStream->Offset));
    size_t consumed = 0;
    try {
      trailer = ObjectDictionary(structure, text, consumed);
    } catch (const std::exception&) {
      trailer = nullptr;
    }
    if (trailer) {
      for (const char* key : {"Prev", "Type", "W", "Index", "Length", "Filter", "DecodeParms", "XRefStm"})
        trailer->DeleteKey(key);
    }
  }
  if (!trailer && catalog) trailer = structure.NewDictionary();
  if (!trailer) return false;

  // A Root that names no object found points at the newest catalog instead.
  auto* root = dynamic_cast<TPDFIndRef*>(trailer->GetValue("Root", false));
  const bool rootFound = root && winners.count(root->ObjectNumber) != 0;
  if (!rootFound && !dynamic_cast<TPDFDictionary*>(trailer->GetValue("Root", false)) && catalog)
    trailer->SetValue("Root", structure.NewIndRef(catalog->Number, catalog->Generation));
  if (!trailer->GetValue("Root", false)) return false;

  for (const auto& [number, h] : winners) result.Table.AddInUse(number, h.Offset, h.Generation);

  // 5. Objects inside object streams, for numbers without a header. Encrypted
  // streams cannot be decoded before a password is known, so they are left.
  int32_t highest = winners.rbegin()->first;
  if (!trailer->GetValue("Encrypt", false)) {
    size_t decodedBytes = 0;
    for (const THeader* h : objectStreams) {
      if (decodedBytes >= kMaxRecoveredObjectStreamBytes) break;
      try {
        const std::string text = reader.ReadAt(h->Offset, nextHeader(h->Offset) - h->Offset);
        TPDFStructure scratch;
        size_t consumed = 0;
        TPDFDictionary* dict = ObjectDictionary(scratch, text, consumed);
        if (!dict) continue;
        const size_t dataStart = PDFStreamDataStart(text, consumed);
        if (dataStart == std::string::npos) continue;
        int64_t length = -1;
        TPDFObject* lengthValue = dict->GetValue("Length", false);
        if (auto* ref = dynamic_cast<TPDFIndRef*>(lengthValue)) {
          lengthValue = nullptr;
          const auto found = winners.find(ref->ObjectNumber);
          if (found != winners.end()) {
            const std::string lengthText = reader.ReadAt(
                found->second.Offset, std::min<int64_t>(64, nextHeader(found->second.Offset) - found->second.Offset));
            const size_t obj = lengthText.find("obj");
            if (obj != std::string::npos) lengthValue = scratch.ParseText(std::string_view(lengthText).substr(obj + 3));
          }
        }
        if (auto* n = dynamic_cast<TPDFNumeric*>(lengthValue)) length = n->AsInteger();
        const size_t dataLength = PDFStreamDataLength(text, dataStart, length);
        if (dataLength == std::string::npos) continue;
        TPDFStream* stream = scratch.NewStreamFromData(text.substr(dataStart, dataLength), dict);
        const std::string data = DecodeStreamData(*stream, MaxDecodedStreamSize()).Data;
        decodedBytes += data.size();
        const int64_t first = dict->GetInteger("First", -1);
        const int64_t count = dict->GetInteger("N", 0);
        if (first <= 0 || first > static_cast<int64_t>(data.size()) || count <= 0) continue;
        auto* pairs = dynamic_cast<TPDFArray*>(scratch.ParseText("[ " + data.substr(0, static_cast<size_t>(first)) + " ]"));
        if (!pairs) continue;
        const int64_t listed = std::min<int64_t>(count, pairs->Count() / 2);
        for (int64_t k = 0; k < listed; ++k) {
          auto* n = dynamic_cast<TPDFNumeric*>(pairs->ItemAt(static_cast<int32_t>(2 * k)));
          if (!n || n->AsInteger() < 1 || n->AsInteger() > kMaxRecoveredObjectNumber) continue;
          if (result.Table.AddCompressed(n->AsInteger(), h->Number, static_cast<int32_t>(k)))
            highest = std::max(highest, n->AsInteger());
        }
      } catch (const std::exception&) {
        // An object stream that cannot be read lists nothing.
      }
    }
  }

  trailer->SetValue("Size", structure.NewNumeric(static_cast<double>(highest) + 1));
  try {
    result.TrailerText = trailer->WriteToString();
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

}  // namespace engine

namespace engine {

int32_t PDFValidGeneration(int64_t generation) {
  // ISO 32000-1, 7.5.4: generations run from 0 to 65535. A larger one is
  // damage; it reads as 0 so that written headers and references agree.
  return generation < 0 || generation > 65535 ? 0 : static_cast<int32_t>(generation);
}

bool PDFHeaderAt(std::string_view text, int32_t number) { return PDFObjectHeaderAt(text, number) >= 0; }

int32_t PDFObjectHeaderAt(std::string_view text, int32_t number, size_t* bodyStart) {
  size_t i = 0;
  while (i < text.size() && i < kMaxHeaderBlanks && IsHeaderSpace(text[i])) ++i;
  int32_t n = 0;
  int32_t g = 0;
  return ReadHeader(text, i, n, g, bodyStart) && n == number ? g : -1;
}

bool PDFSomeObjectAt(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && i < kMaxHeaderBlanks && IsHeaderSpace(text[i])) ++i;
  int32_t n = 0;
  int32_t g = 0;
  return ReadHeader(text, i, n, g) || text.compare(i, 4, "xref") == 0;
}

bool TPDFObjectStarts::At(int64_t offset) {
  const int64_t size = source_->Size();
  if (offset < 0 || offset >= size) return false;
  auto known = runs_.upper_bound(offset);
  if (known != runs_.begin() && offset < std::prev(known)->second.End) return std::prev(known)->second.Header;
  const std::string head = source_->Read(offset, std::min<int64_t>(kZeroWindow, size - offset));
  if (PDFSomeObjectAt(head)) return true;
  // Only a number whose leading zeros fill the window read can still turn
  // out a header: the blanks allowed before it, then zeros to the end.
  size_t i = 0;
  while (i < head.size() && i < kMaxHeaderBlanks && IsHeaderSpace(head[i])) ++i;
  for (size_t blanks = 0; i < head.size() && blanks < kMaxHeaderBlanks && IsHeaderBlank(head[i]); ++blanks) ++i;
  if (head.size() < static_cast<size_t>(kZeroWindow) || i == head.size() ||
      head.find_first_not_of('0', i) != std::string::npos)
    return false;
  const int64_t zeros = offset + static_cast<int64_t>(i);
  const int64_t end = ZeroRunEnd(zeros);
  bool header = false;
  if (end < size) {
    // The run read as the one zero it is worth.
    int32_t number = 0, generation = 0;
    header = ReadHeaderIn(TSourceBytes(*source_, end - 1), 0, number, generation);
  }
  runs_[zeros] = {end, header};
  return header;
}

int64_t TPDFObjectStarts::ZeroRunEnd(int64_t offset) {
  const int64_t size = source_->Size();
  // A run read before from further on joins this one where this one
  // reaches its start: its bytes are not read again.
  auto later = runs_.upper_bound(offset);
  int64_t at = offset;
  // Runs are mostly short: the blocks start small and grow.
  int64_t block = kZeroWindow;
  while (at < size) {
    const int64_t stop = later == runs_.end() ? size : std::min(size, later->first);
    if (at == stop) {
      const int64_t end = later->second.End;
      runs_.erase(later);
      return end;
    }
    const std::string bytes = source_->Read(at, std::min(block, stop - at));
    block = std::min(2 * block, kZeroBlock);
    if (bytes.empty()) break;
    const size_t other = bytes.find_first_not_of('0');
    if (other != std::string::npos) return at + static_cast<int64_t>(other);
    at += static_cast<int64_t>(bytes.size());
  }
  return std::min(at, size);
}

TPDFRunEnds::TPDFRunEnds(const TPDFByteSource& source, const std::function<bool(uint8_t)>& skip) : source_(&source) {
  for (int c = 0; c < 256; ++c) skip_[c] = skip(static_cast<uint8_t>(c));
}

int64_t TPDFRunEnds::End(int64_t offset, int64_t limit) {
  limit = std::min(limit, source_->Size());
  if (offset >= limit) return limit;
  // The span read now, from offset to the first byte not of the kind (or
  // to where reading stopped); spans read before are jumped over and
  // joined into it.
  const int64_t from = offset;
  int64_t at = offset;
  bool stops = false;
  int64_t block = kZeroWindow;
  while (at < limit) {
    auto next = spans_.upper_bound(at);
    if (next != spans_.begin() && std::prev(next)->second.End > at) {
      const TSpan& known = std::prev(next)->second;
      at = known.End;
      if (known.Stops) {
        stops = true;
        break;
      }
      continue;
    }
    const int64_t stop = next == spans_.end() ? limit : std::min(limit, next->first);
    // Runs are mostly short: the blocks start small and grow.
    const std::string bytes = source_->Read(at, std::min(block, stop - at));
    block = std::min(2 * block, kZeroBlock);
    if (bytes.empty()) break;
    size_t i = 0;
    while (i < bytes.size() && skip_[static_cast<uint8_t>(bytes[i])]) ++i;
    at += static_cast<int64_t>(i);
    if (i < bytes.size()) {
      stops = true;
      break;
    }
  }
  if (at > from) {
    // Keep [from, at): join the spans it meets or touches; the joined span
    // stops where the one reaching furthest stops.
    TSpan joined{at, stops};
    int64_t first = from;
    auto it = spans_.upper_bound(from);
    if (it != spans_.begin() && std::prev(it)->second.End >= from) --it;
    while (it != spans_.end() && it->first <= joined.End) {
      first = std::min(first, it->first);
      if (it->second.End > joined.End) joined = it->second;
      else if (it->second.End == joined.End) joined.Stops = joined.Stops || it->second.Stops;
      it = spans_.erase(it);
    }
    spans_.emplace(first, joined);
  }
  return stops && at < limit ? at : limit;
}

static_assert(kPDFSoundHeaderLead == 2 * static_cast<int64_t>(kMaxHeaderBlanks));

bool PDFNotNumberByte(uint8_t c) { return !IsDigit(static_cast<char>(c)) && c != '.'; }

TPDFHeaderScan::TPDFHeaderScan(const TPDFByteSource& source) : size_(source.Size()) {
  const TPDFXRefReader reader(source);
  std::vector<THeader> headers;
  try {
    ScanHeaders(reader, size_, headers, nullptr);
  } catch (const std::exception&) {
    headers.clear();
  }
  offsets_.reserve(headers.size());
  for (const THeader& h : headers) {
    offsets_.push_back(h.Offset);
    newest_[h.Number] = h.Offset;  // file order: a later copy replaces an earlier one
  }
  std::sort(offsets_.begin(), offsets_.end());
}

bool TPDFHeaderScan::Find(int32_t number, int64_t& offset, int64_t& end) const {
  const auto it = newest_.find(number);
  if (it == newest_.end()) return false;
  offset = it->second;
  const auto next = std::upper_bound(offsets_.begin(), offsets_.end(), offset);
  end = next == offsets_.end() ? size_ : *next;
  return true;
}


TPDFObjectHeaders::TPDFObjectHeaders(const TPDFByteSource& source) : source_(&source) {}

TPDFObjectHeaders::~TPDFObjectHeaders() = default;

int32_t TPDFObjectHeaders::GenerationAt(int64_t offset, int32_t number) const {
  const int64_t size = source_->Size();
  if (offset <= 0 || offset >= size || number < 1) return -1;
  return PDFObjectHeaderAt(source_->Read(offset, std::min<int64_t>(64, size - offset)), number);
}

const TPDFHeaderScan& TPDFObjectHeaders::Scan() {
  if (!scan_) scan_ = std::make_unique<TPDFHeaderScan>(*source_);
  return *scan_;
}

const TPDFRecoveredXRef& TPDFObjectHeaders::Rebuilt() {
  if (!rebuilt_) {
    rebuilt_ = std::make_unique<TPDFRecoveredXRef>();
    try {
      if (!RecoverXRef(*source_, *rebuilt_)) *rebuilt_ = TPDFRecoveredXRef();
    } catch (const std::exception&) {
      *rebuilt_ = TPDFRecoveredXRef();
    }
  }
  return *rebuilt_;
}

bool TPDFObjectHeaders::Locate(int32_t number, int64_t offset, TPDFObjectPlace& place) {
  if (number < 1) return false;
  const int32_t here = GenerationAt(offset, number);
  if (here >= 0) {
    place = {offset, -1, here};
    return true;
  }
  int64_t found = 0, end = 0;
  if (!Scan().Find(number, found, end) || found <= 0) return false;
  place = {found, end, GenerationAt(found, number)};
  if (place.Generation < 0) place.Generation = 0;
  return true;
}

bool TPDFObjectHeaders::FreeEntryHolds(int32_t number, int64_t offset, int32_t generation) const {
  return number > 0 && offset > 0 && GenerationAt(offset, number) == generation;
}

bool TPDFObjectHeaders::PlaceDamaged(int32_t number, int64_t hint, TPDFXRefTable::TItem& item) {
  item = TPDFXRefTable::TItem();
  item.Number = number;
  TPDFObjectPlace place;
  if (Locate(number, hint, place)) {
    item.Offset = place.Offset;
    item.Generation = place.Generation;
    return true;
  }
  const TPDFXRefTable::TItem* found = Rebuilt().Table.Find(number);
  if (!found || !found->Compressed) return false;
  item = *found;
  return true;
}

std::vector<TPDFXRefTable::TItem> TPDFObjectHeaders::Unlisted(const std::function<bool(int32_t)>& listed,
                                                              int64_t limit) {
  std::vector<TPDFXRefTable::TItem> out;
  const int64_t size = source_->Size();
  for (const auto& [number, offset] : Scan().Newest()) {
    if (number >= limit) break;
    if (number < 1 || offset <= 0 || offset >= size || listed(number)) continue;
    TPDFXRefTable::TItem item;
    item.Number = number;
    item.Offset = offset;
    item.Generation = std::max(0, GenerationAt(offset, number));
    out.push_back(item);
  }
  return out;
}

int32_t TPDFObjectHeaders::HighestNumber() {
  const auto& newest = Scan().Newest();
  return newest.empty() ? 0 : newest.rbegin()->first;
}

bool PDFTableLeavesOut(int64_t listed, int64_t tableLength, int64_t trailerSize, bool listedTwice) {
  return listed + 1 < tableLength || trailerSize > tableLength || listedTwice;
}

}  // namespace engine
