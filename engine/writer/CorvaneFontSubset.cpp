#include "engine/writer/CorvaneFontSubset.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

namespace engine {

namespace {

uint16_t Get16(std::string_view d, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(d[at]) << 8 | static_cast<uint8_t>(d[at + 1]));
}

uint32_t Get32(std::string_view d, size_t at) {
  return uint32_t{Get16(d, at)} << 16 | Get16(d, at + 2);
}

void Put16(std::string& d, size_t at, uint32_t v) {
  d[at] = static_cast<char>(v >> 8);
  d[at + 1] = static_cast<char>(v);
}

void Put32(std::string& d, size_t at, uint32_t v) {
  Put16(d, at, v >> 16);
  Put16(d, at + 2, v & 0xFFFF);
}

void Append16(std::string& d, uint32_t v) {
  d.push_back(static_cast<char>(v >> 8));
  d.push_back(static_cast<char>(v));
}

void Append32(std::string& d, uint32_t v) {
  Append16(d, v >> 16);
  Append16(d, v & 0xFFFF);
}

// ---------------------------------------------------------------------------
// TrueType

constexpr uint32_t Tag(const char (&t)[5]) {
  return uint32_t{static_cast<uint8_t>(t[0])} << 24 | uint32_t{static_cast<uint8_t>(t[1])} << 16 |
         uint32_t{static_cast<uint8_t>(t[2])} << 8 | static_cast<uint8_t>(t[3]);
}

// The tables a PDF reader draws a TrueType font with; the others are left
// out of a subset.
constexpr uint32_t kKeptTables[] = {Tag("cmap"), Tag("cvt "), Tag("fpgm"), Tag("gasp"), Tag("glyf"),
                                    Tag("head"), Tag("hhea"), Tag("hmtx"), Tag("loca"), Tag("maxp"),
                                    Tag("name"), Tag("OS/2"), Tag("post"), Tag("prep")};

uint32_t TableChecksum(std::string_view d) {
  uint32_t sum = 0;
  for (size_t i = 0; i < d.size(); i += 4) {
    uint32_t word = 0;
    for (size_t k = 0; k < 4; ++k) word = word << 8 | (i + k < d.size() ? static_cast<uint8_t>(d[i + k]) : 0);
    sum += word;
  }
  return sum;
}

// The glyphs a composite glyph is made of; none for a simple glyph.
void ComponentsOf(std::string_view glyph, std::vector<uint16_t>& out) {
  if (glyph.size() < 10 || static_cast<int16_t>(Get16(glyph, 0)) >= 0) return;
  // Composite flags (ISO/IEC 14496-22, 5.3.4): words for the arguments, a
  // scale, an x and y scale, a 2 x 2 matrix, and more components after.
  constexpr uint16_t kArgsAreWords = 0x0001, kScale = 0x0008, kMore = 0x0020, kXYScale = 0x0040,
                     kTwoByTwo = 0x0080;
  size_t at = 10;
  for (;;) {
    if (at + 4 > glyph.size()) return;
    const uint16_t flags = Get16(glyph, at);
    out.push_back(Get16(glyph, at + 2));
    at += 4 + ((flags & kArgsAreWords) ? 4 : 2);
    if (flags & kScale) at += 2;
    else if (flags & kXYScale) at += 4;
    else if (flags & kTwoByTwo) at += 8;
    if (!(flags & kMore)) return;
  }
}

// A character map of one Windows Unicode subtable (format 4) holding
// Characters, one segment each, and the closing segment.
std::string UnicodeCmap(const std::map<char16_t, uint16_t>& Characters) {
  std::vector<std::pair<uint16_t, uint16_t>> pairs;
  for (const auto& [c, g] : Characters)
    if (c != 0xFFFF) pairs.emplace_back(c, g);
  const size_t segments = pairs.size() + 1;
  std::string sub;
  Append16(sub, 4);
  Append16(sub, static_cast<uint32_t>(16 + 8 * segments));
  Append16(sub, 0);  // language
  Append16(sub, static_cast<uint32_t>(2 * segments));
  uint16_t power = 1, log2 = 0;
  while (power * 2 <= segments) {
    power *= 2;
    ++log2;
  }
  Append16(sub, 2 * power);
  Append16(sub, log2);
  Append16(sub, static_cast<uint32_t>(2 * segments - 2 * power));
  for (const auto& [c, g] : pairs) Append16(sub, c);  // end codes
  Append16(sub, 0xFFFF);
  Append16(sub, 0);  // reserved
  for (const auto& [c, g] : pairs) Append16(sub, c);  // start codes
  Append16(sub, 0xFFFF);
  for (const auto& [c, g] : pairs) Append16(sub, static_cast<uint16_t>(g - c));  // deltas
  Append16(sub, 1);
  for (size_t i = 0; i < segments; ++i) Append16(sub, 0);  // range offsets
  std::string cmap;
  Append16(cmap, 0);
  Append16(cmap, 1);
  Append16(cmap, 3);  // Windows
  Append16(cmap, 1);  // Unicode BMP
  Append32(cmap, 12);
  return cmap + sub;
}

}  // namespace

std::string SubsetTrueType(const std::string& Program, const std::set<uint16_t>& Glyphs,
                           const std::map<char16_t, uint16_t>* Characters) {
  const std::string_view p(Program);
  if (p.size() < 12) return {};
  const uint32_t version = Get32(p, 0);
  if (version != 0x00010000 && version != Tag("true")) return {};
  const size_t count = Get16(p, 4);
  if (12 + 16 * count > p.size()) return {};
  std::map<uint32_t, std::string_view> tables;
  for (size_t i = 0; i < count; ++i) {
    const size_t rec = 12 + 16 * i;
    const uint32_t tag = Get32(p, rec), offset = Get32(p, rec + 8), length = Get32(p, rec + 12);
    if (offset > p.size() || length > p.size() - offset) return {};
    tables[tag] = p.substr(offset, length);
  }
  for (uint32_t need : {Tag("head"), Tag("maxp"), Tag("loca"), Tag("glyf")})
    if (!tables.count(need)) return {};
  const std::string_view head = tables[Tag("head")], maxp = tables[Tag("maxp")];
  const std::string_view loca = tables[Tag("loca")], glyf = tables[Tag("glyf")];
  if (head.size() < 54 || maxp.size() < 6) return {};
  const size_t glyphs = Get16(maxp, 4);
  const bool longOffsets = Get16(head, 50) != 0;
  if (loca.size() < (glyphs + 1) * (longOffsets ? 4 : 2)) return {};
  // The data of glyph g; empty where its entries make no sense.
  auto glyph = [&](size_t g) -> std::string_view {
    const size_t a = longOffsets ? Get32(loca, 4 * g) : size_t{Get16(loca, 2 * g)} * 2;
    const size_t b = longOffsets ? Get32(loca, 4 * (g + 1)) : size_t{Get16(loca, 2 * (g + 1))} * 2;
    if (a >= b || b > glyf.size()) return {};
    return glyf.substr(a, b - a);
  };

  // Glyph 0, the glyphs asked for and, glyph by glyph, what composites use.
  std::vector<bool> kept(glyphs, false);
  std::vector<uint16_t> work;
  if (glyphs > 0) work.push_back(0);
  for (uint16_t g : Glyphs)
    if (g < glyphs) work.push_back(g);
  while (!work.empty()) {
    const uint16_t g = work.back();
    work.pop_back();
    if (g >= glyphs || kept[g]) continue;
    kept[g] = true;
    ComponentsOf(glyph(g), work);
  }

  std::string newGlyf, newLoca;
  newLoca.reserve(4 * (glyphs + 1));
  for (size_t g = 0; g < glyphs; ++g) {
    Append32(newLoca, static_cast<uint32_t>(newGlyf.size()));
    if (!kept[g]) continue;
    newGlyf += glyph(g);
    newGlyf.resize((newGlyf.size() + 3) & ~size_t{3}, '\0');
  }
  Append32(newLoca, static_cast<uint32_t>(newGlyf.size()));

  std::map<uint32_t, std::string> out;
  for (uint32_t tag : kKeptTables) {
    auto it = tables.find(tag);
    if (it != tables.end()) out[tag] = std::string(it->second);
  }
  if (Characters) out[Tag("cmap")] = UnicodeCmap(*Characters);
  out[Tag("glyf")] = std::move(newGlyf);
  out[Tag("loca")] = std::move(newLoca);
  std::string& newHead = out[Tag("head")];
  Put16(newHead, 50, 1);    // long loca offsets
  Put32(newHead, 8, 0);     // checksum adjustment, set below
  if (auto post = out.find(Tag("post")); post != out.end()) {
    if (post->second.size() >= 32) {
      post->second.resize(32);
      Put32(post->second, 0, 0x00030000);  // no glyph names
    } else {
      out.erase(post);
    }
  }

  // The offset table, the table records in the order of their tags, and the
  // tables, each on a four-byte boundary.
  const uint16_t n = static_cast<uint16_t>(out.size());
  uint16_t power = 1, log2 = 0;
  while (power * 2 <= n) {
    power *= 2;
    ++log2;
  }
  std::string font;
  Append32(font, 0x00010000);
  Append16(font, n);
  Append16(font, power * 16);
  Append16(font, log2);
  Append16(font, n * 16 - power * 16);
  size_t offset = 12 + 16 * size_t{n};
  for (const auto& [tag, data] : out) {
    Append32(font, tag);
    Append32(font, TableChecksum(data));
    Append32(font, static_cast<uint32_t>(offset));
    Append32(font, static_cast<uint32_t>(data.size()));
    offset += (data.size() + 3) & ~size_t{3};
  }
  size_t headAt = 0;
  for (const auto& [tag, data] : out) {
    if (tag == Tag("head")) headAt = font.size();
    font += data;
    font.resize((font.size() + 3) & ~size_t{3}, '\0');
  }
  Put32(font, headAt + 8, 0xB1B0AFBAu - TableChecksum(font));
  return font;
}

// ---------------------------------------------------------------------------
// CFF (Adobe Technical Note #5176)

namespace {

// An INDEX: where it starts and ends, and where each element lies.
struct TIndex {
  size_t Start = 0, End = 0;
  std::vector<std::pair<size_t, size_t>> Items;  // offset and length of each element
};

std::optional<TIndex> ReadIndex(std::string_view d, size_t at) {
  TIndex x;
  x.Start = at;
  if (at + 2 > d.size()) return std::nullopt;
  const size_t count = Get16(d, at);
  if (count == 0) {
    x.End = at + 2;
    return x;
  }
  if (at + 3 > d.size()) return std::nullopt;
  const size_t offSize = static_cast<uint8_t>(d[at + 2]);
  if (offSize < 1 || offSize > 4) return std::nullopt;
  const size_t offsets = at + 3;
  if (offsets + (count + 1) * offSize > d.size()) return std::nullopt;
  const size_t base = offsets + (count + 1) * offSize - 1;
  auto offsetAt = [&](size_t i) {
    size_t v = 0;
    for (size_t k = 0; k < offSize; ++k) v = v << 8 | static_cast<uint8_t>(d[offsets + i * offSize + k]);
    return v;
  };
  size_t previous = offsetAt(0);
  if (previous != 1) return std::nullopt;
  x.Items.reserve(count);
  for (size_t i = 1; i <= count; ++i) {
    const size_t next = offsetAt(i);
    if (next < previous || base + next > d.size()) return std::nullopt;
    x.Items.emplace_back(base + previous, next - previous);
    previous = next;
  }
  x.End = base + previous;
  return x;
}

std::string WriteIndex(const std::vector<std::string_view>& Items) {
  std::string out;
  Append16(out, static_cast<uint32_t>(Items.size()));
  if (Items.empty()) return out;
  size_t total = 1;
  for (std::string_view i : Items) total += i.size();
  const size_t offSize = total <= 0xFF ? 1 : total <= 0xFFFF ? 2 : total <= 0xFFFFFF ? 3 : 4;
  out.push_back(static_cast<char>(offSize));
  size_t offset = 1;
  auto put = [&](size_t v) {
    for (size_t k = offSize; k-- > 0;) out.push_back(static_cast<char>(v >> (8 * k)));
  };
  put(offset);
  for (std::string_view i : Items) put(offset += i.size());
  for (std::string_view i : Items) out += i;
  return out;
}

// One DICT entry: the operator (12 x as 1200 + x), its operands as they are
// written, and their integer values (0 for reals).
struct TDictEntry {
  int32_t Op = 0;
  std::vector<std::string> Raw;
  std::vector<int64_t> Values;
};

std::optional<std::vector<TDictEntry>> ReadDict(std::string_view d) {
  std::vector<TDictEntry> out;
  TDictEntry e;
  size_t i = 0;
  while (i < d.size()) {
    const uint8_t b = static_cast<uint8_t>(d[i]);
    size_t n = 0;
    int64_t v = 0;
    if (b <= 21) {
      if (b == 12) {
        if (i + 1 >= d.size()) return std::nullopt;
        e.Op = 1200 + static_cast<uint8_t>(d[i + 1]);
        i += 2;
      } else {
        e.Op = b;
        ++i;
      }
      out.push_back(std::move(e));
      e = TDictEntry{};
      continue;
    }
    if (b >= 32 && b <= 246) {
      n = 1;
      v = b - 139;
    } else if (b >= 247 && b <= 250) {
      n = 2;
      if (i + 1 >= d.size()) return std::nullopt;
      v = (b - 247) * 256 + static_cast<uint8_t>(d[i + 1]) + 108;
    } else if (b >= 251 && b <= 254) {
      n = 2;
      if (i + 1 >= d.size()) return std::nullopt;
      v = -(b - 251) * 256 - static_cast<uint8_t>(d[i + 1]) - 108;
    } else if (b == 28) {
      n = 3;
      if (i + 2 >= d.size()) return std::nullopt;
      v = static_cast<int16_t>(Get16(d, i + 1));
    } else if (b == 29) {
      n = 5;
      if (i + 4 >= d.size()) return std::nullopt;
      v = static_cast<int32_t>(Get32(d, i + 1));
    } else if (b == 30) {
      // A real: nibbles up to one of 0xF.
      n = 1;
      for (;;) {
        if (i + n >= d.size()) return std::nullopt;
        const uint8_t x = static_cast<uint8_t>(d[i + n++]);
        if ((x & 0x0F) == 0x0F || (x >> 4) == 0x0F) break;
      }
    } else {
      return std::nullopt;
    }
    e.Raw.emplace_back(d.substr(i, n));
    e.Values.push_back(v);
    i += n;
  }
  return out;
}

// An integer written in five bytes whatever its value, so that a DICT's
// length is known before the offsets it holds.
std::string Fixed(int64_t v) {
  std::string s(1, '\x1D');
  Append32(s, static_cast<uint32_t>(v));
  return s;
}

std::string WriteDict(const std::vector<TDictEntry>& Entries) {
  std::string out;
  for (const TDictEntry& e : Entries) {
    for (const std::string& r : e.Raw) out += r;
    if (e.Op >= 1200) {
      out.push_back('\x0C');
      out.push_back(static_cast<char>(e.Op - 1200));
    } else {
      out.push_back(static_cast<char>(e.Op));
    }
  }
  return out;
}

TDictEntry* Find(std::vector<TDictEntry>& Dict, int32_t Op) {
  for (TDictEntry& e : Dict)
    if (e.Op == Op) return &e;
  return nullptr;
}

// The length of a charset, an encoding and an FDSelect at At; 0 when it
// runs past the data.
size_t CharsetLength(std::string_view d, size_t at, size_t glyphs) {
  if (at >= d.size()) return 0;
  const uint8_t format = static_cast<uint8_t>(d[at]);
  const size_t names = glyphs > 0 ? glyphs - 1 : 0;
  size_t end = at + 1;
  if (format == 0) {
    end += 2 * names;
  } else if (format == 1 || format == 2) {
    for (size_t covered = 0; covered < names;) {
      const size_t step = format == 1 ? 3 : 4;
      if (end + step > d.size()) return 0;
      covered += 1 + (format == 1 ? static_cast<uint8_t>(d[end + 2]) : Get16(d, end + 2));
      end += step;
    }
  } else {
    return 0;
  }
  return end <= d.size() ? end - at : 0;
}

size_t EncodingLength(std::string_view d, size_t at) {
  if (at + 2 > d.size()) return 0;
  const uint8_t format = static_cast<uint8_t>(d[at]);
  size_t end = at + 2;
  if ((format & 0x7F) == 0) end += static_cast<uint8_t>(d[at + 1]);
  else if ((format & 0x7F) == 1) end += 2 * size_t{static_cast<uint8_t>(d[at + 1])};
  else return 0;
  if (format & 0x80) {
    if (end >= d.size()) return 0;
    end += 1 + 3 * size_t{static_cast<uint8_t>(d[end])};
  }
  return end <= d.size() ? end - at : 0;
}

size_t FDSelectLength(std::string_view d, size_t at, size_t glyphs) {
  if (at >= d.size()) return 0;
  const uint8_t format = static_cast<uint8_t>(d[at]);
  size_t end = 0;
  if (format == 0) {
    end = at + 1 + glyphs;
  } else if (format == 3) {
    if (at + 3 > d.size()) return 0;
    end = at + 3 + 3 * size_t{Get16(d, at + 1)} + 2;
  } else {
    return 0;
  }
  return end <= d.size() ? end - at : 0;
}

// A Private DICT and the local subroutines after it.
struct TPrivate {
  std::vector<TDictEntry> Dict;
  std::string_view Subrs;  // the whole INDEX, empty when there is none
};

std::optional<TPrivate> ReadPrivate(std::string_view d, const TDictEntry& Private) {
  if (Private.Values.size() != 2 || Private.Values[0] < 0 || Private.Values[1] < 0) return std::nullopt;
  const size_t size = static_cast<size_t>(Private.Values[0]), at = static_cast<size_t>(Private.Values[1]);
  if (at > d.size() || size > d.size() - at) return std::nullopt;
  auto dict = ReadDict(d.substr(at, size));
  if (!dict) return std::nullopt;
  TPrivate p;
  p.Dict = std::move(*dict);
  if (TDictEntry* subrs = Find(p.Dict, 19)) {
    if (subrs->Values.size() != 1 || subrs->Values[0] < 0) return std::nullopt;
    auto index = ReadIndex(d, at + static_cast<size_t>(subrs->Values[0]));
    if (!index) return std::nullopt;
    p.Subrs = d.substr(index->Start, index->End - index->Start);
  }
  return p;
}

// Which subroutines the charstrings of the kept glyphs call, found by
// reading the Type 2 charstrings (Adobe Technical Note #5177) as far as
// that takes: numbers, stem hints (they decide the length of a hint mask)
// and subroutine calls. A charstring that computes its subroutine numbers,
// or anything else unexpected, gives up, and every subroutine then stays.
class TSubrWalk {
 public:
  struct TSubrs {
    std::vector<std::string_view> Items;
    std::vector<bool> Used;
    int32_t Bias = 0;
    void Set(std::vector<std::string_view> items) {
      Items = std::move(items);
      Used.assign(Items.size(), false);
      Bias = Items.size() < 1240 ? 107 : Items.size() < 33900 ? 1131 : 32768;
    }
  };
  TSubrs Global;

  // Reads one glyph's charstring with Local as its subroutines (may be
  // nullptr); false when the walk gave up.
  bool Glyph(std::string_view Charstring, TSubrs* Local) {
    stack_.clear();
    stems_ = 0;
    ended_ = false;
    return Run(Charstring, Local, 0);
  }

 private:
  bool Run(std::string_view c, TSubrs* Local, int Depth) {
    // The nesting limit of Type 2 subroutine calls.
    if (Depth > 10) return false;
    size_t i = 0;
    while (i < c.size() && !ended_) {
      // Subroutines calling subroutines could make the walk long: past a
      // budget of bytes read, every subroutine stays.
      if (++steps_ > kMaxSteps) return false;
      const uint8_t b = static_cast<uint8_t>(c[i]);
      if (b == 28) {
        if (i + 3 > c.size()) return false;
        stack_.push_back(static_cast<int16_t>(Get16(c, i + 1)));
        i += 3;
      } else if (b >= 32 && b <= 246) {
        stack_.push_back(b - 139);
        ++i;
      } else if (b >= 247 && b <= 254) {
        if (i + 2 > c.size()) return false;
        const int32_t w = static_cast<uint8_t>(c[i + 1]);
        stack_.push_back(b <= 250 ? (b - 247) * 256 + w + 108 : -(b - 251) * 256 - w - 108);
        i += 2;
      } else if (b == 255) {
        if (i + 5 > c.size()) return false;
        stack_.push_back(static_cast<int32_t>(Get32(c, i + 1)) >> 16);
        i += 5;
      } else if (b == 12) {
        if (i + 2 > c.size()) return false;
        const uint8_t x = static_cast<uint8_t>(c[i + 1]);
        // Only the flex operators; the arithmetic and storage ones may make
        // a subroutine number.
        if (x < 34 || x > 37) return false;
        stack_.clear();
        i += 2;
      } else {
        ++i;
        switch (b) {
          case 1:   // hstem
          case 3:   // vstem
          case 18:  // hstemhm
          case 23:  // vstemhm
            stems_ += static_cast<int32_t>(stack_.size() / 2);
            stack_.clear();
            break;
          case 19:  // hintmask
          case 20:  // cntrmask: an implied vstemhm first, then the mask
            stems_ += static_cast<int32_t>(stack_.size() / 2);
            stack_.clear();
            i += static_cast<size_t>((stems_ + 7) / 8);
            break;
          case 10:  // callsubr
          case 29: {  // callgsubr
            TSubrs* subrs = b == 10 ? Local : &Global;
            if (!subrs || stack_.empty()) return false;
            const int64_t n = int64_t{stack_.back()} + subrs->Bias;
            stack_.pop_back();
            if (n < 0 || n >= static_cast<int64_t>(subrs->Items.size())) return false;
            subrs->Used[static_cast<size_t>(n)] = true;
            if (!Run(subrs->Items[static_cast<size_t>(n)], Local, Depth + 1)) return false;
            break;
          }
          case 11:  // return
            return true;
          case 14:  // endchar
            ended_ = true;
            return true;
          default:
            stack_.clear();
            break;
        }
      }
    }
    return true;
  }

  // Far more than the charstrings of any real font take to read.
  static constexpr int64_t kMaxSteps = int64_t{1} << 26;
  std::vector<int32_t> stack_;
  int32_t stems_ = 0;
  bool ended_ = false;
  int64_t steps_ = 0;
};

// An INDEX of Subrs in which the subroutines not used are a lone return.
std::string PrunedSubrs(const TSubrWalk::TSubrs& Subrs) {
  static constexpr char kReturn[] = "\x0B";
  std::vector<std::string_view> items;
  items.reserve(Subrs.Items.size());
  for (size_t i = 0; i < Subrs.Items.size(); ++i)
    items.push_back(Subrs.Used[i] ? Subrs.Items[i] : std::string_view(kReturn, 1));
  return WriteIndex(items);
}

// The Private DICTs one after another from Start, then their subroutines,
// each INDEX once however many DICTs share it (as Pruned has it, when it
// has it). Sizes and Offsets get where
// each DICT lies and how long it is; the block's length does not depend on
// Start.
std::string WritePrivates(std::vector<TPrivate> Privates, size_t Start, std::vector<size_t>& Sizes,
                          std::vector<size_t>& Offsets, const std::map<const char*, std::string>& Pruned) {
  Sizes.clear();
  Offsets.clear();
  for (TPrivate& p : Privates) {
    if (TDictEntry* subrs = Find(p.Dict, 19)) subrs->Raw = {Fixed(0)};
    Sizes.push_back(WriteDict(p.Dict).size());
  }
  size_t at = Start;
  for (size_t size : Sizes) {
    Offsets.push_back(at);
    at += size;
  }
  // Subroutine INDEXes by where they lie in the source.
  std::map<const char*, size_t> placed;
  std::string subrs;
  std::string out;
  for (size_t i = 0; i < Privates.size(); ++i) {
    TPrivate& p = Privates[i];
    if (TDictEntry* entry = Find(p.Dict, 19)) {
      auto [it, fresh] = placed.try_emplace(p.Subrs.data(), at + subrs.size());
      if (fresh) {
        const auto pruned = Pruned.find(p.Subrs.data());
        subrs += pruned != Pruned.end() ? std::string_view(pruned->second) : p.Subrs;
      }
      entry->Raw = {Fixed(static_cast<int64_t>(it->second - Offsets[i]))};
    }
    out += WriteDict(p.Dict);
  }
  return out + subrs;
}

}  // namespace

std::string SubsetCFF(const std::string& Program, const std::set<uint16_t>& Glyphs) {
  const std::string_view d(Program);
  if (d.size() < 4 || d[0] != 1) return {};
  const size_t headerSize = static_cast<uint8_t>(d[2]);
  if (headerSize < 4 || headerSize > d.size()) return {};
  const auto names = ReadIndex(d, headerSize);
  if (!names) return {};
  const auto tops = ReadIndex(d, names->End);
  if (!tops || tops->Items.size() != 1) return {};
  const auto strings = ReadIndex(d, tops->End);
  if (!strings) return {};
  const auto globals = ReadIndex(d, strings->End);
  if (!globals) return {};
  auto top = ReadDict(d.substr(tops->Items[0].first, tops->Items[0].second));
  if (!top) return {};
  // The offsets the Top DICT holds; each must be one integer.
  auto offsetOf = [&](int32_t op) -> std::optional<size_t> {
    TDictEntry* e = Find(*top, op);
    if (!e) return std::nullopt;
    if (e->Values.size() != 1 || e->Values[0] < 0 || static_cast<size_t>(e->Values[0]) > d.size()) return 0;
    return static_cast<size_t>(e->Values[0]);
  };
  const auto charStringsAt = offsetOf(17);
  if (!charStringsAt || *charStringsAt == 0) return {};
  const auto charStrings = ReadIndex(d, *charStringsAt);
  if (!charStrings || charStrings->Items.empty()) return {};
  const size_t glyphs = charStrings->Items.size();
  if (TDictEntry* type = Find(*top, 1206); type && (type->Values.size() != 1 || type->Values[0] != 2)) return {};

  // Parts copied as they are: charset, encoding and FDSelect (offsets 0 to
  // 2 name predefined ones, which stay).
  const auto charsetAt = offsetOf(15), encodingAt = offsetOf(16), fdSelectAt = offsetOf(1237);
  std::string_view charset, encoding, fdSelect;
  if (charsetAt && *charsetAt > 2) {
    const size_t n = CharsetLength(d, *charsetAt, glyphs);
    if (n == 0) return {};
    charset = d.substr(*charsetAt, n);
  }
  if (encodingAt && *encodingAt > 1) {
    const size_t n = EncodingLength(d, *encodingAt);
    if (n == 0) return {};
    encoding = d.substr(*encodingAt, n);
  }
  if (fdSelectAt) {
    const size_t n = FDSelectLength(d, *fdSelectAt, glyphs);
    if (n == 0) return {};
    fdSelect = d.substr(*fdSelectAt, n);
  }
  // The private parts: one Private DICT, or one per Font DICT of FDArray.
  std::vector<TPrivate> privates;
  std::vector<std::vector<TDictEntry>> fonts;
  if (const auto fdArrayAt = offsetOf(1236)) {
    const auto fdArray = ReadIndex(d, *fdArrayAt);
    if (!fdArray || *fdArrayAt == 0) return {};
    for (const auto& [at, length] : fdArray->Items) {
      auto font = ReadDict(d.substr(at, length));
      if (!font) return {};
      TDictEntry* priv = Find(*font, 18);
      if (!priv) return {};
      auto p = ReadPrivate(d, *priv);
      if (!p) return {};
      privates.push_back(std::move(*p));
      fonts.push_back(std::move(*font));
    }
  } else if (TDictEntry* priv = Find(*top, 18)) {
    auto p = ReadPrivate(d, *priv);
    if (!p) return {};
    privates.push_back(std::move(*p));
  }

  // The charstrings: those kept as they are, the others a lone endchar.
  static constexpr char kEndChar[] = "\x0E";
  std::vector<std::string_view> strokes;
  strokes.reserve(glyphs);
  for (size_t g = 0; g < glyphs; ++g) {
    const auto& [at, length] = charStrings->Items[g];
    strokes.push_back(g == 0 || Glyphs.count(static_cast<uint16_t>(g)) ? d.substr(at, length)
                                                                        : std::string_view(kEndChar, 1));
  }
  const std::string newCharStrings = WriteIndex(strokes);

  // The subroutines only other glyphs call become a lone return: a large
  // font's subroutines are most of what its glyphs left.
  TSubrWalk walk;
  std::string newGlobals(d.substr(globals->Start, globals->End - globals->Start));
  std::map<const char*, std::string> prunedLocals;
  {
    auto itemsOf = [&](const TIndex& x) {
      std::vector<std::string_view> items;
      for (const auto& [at, length] : x.Items) items.push_back(d.substr(at, length));
      return items;
    };
    walk.Global.Set(itemsOf(*globals));
    std::map<const char*, TSubrWalk::TSubrs> locals;
    for (const TPrivate& p : privates) {
      if (p.Subrs.empty() || locals.count(p.Subrs.data())) continue;
      const auto x = ReadIndex(d, static_cast<size_t>(p.Subrs.data() - d.data()));
      if (!x) return {};
      locals[p.Subrs.data()].Set(itemsOf(*x));
    }
    // The Font DICT of each glyph (FDSelect formats 0 and 3), else the one
    // Private DICT.
    auto fdOf = [&](size_t g) -> size_t {
      if (fdSelect.empty()) return 0;
      if (fdSelect[0] == 0) return g + 1 < fdSelect.size() ? static_cast<uint8_t>(fdSelect[g + 1]) : 0;
      const size_t ranges = Get16(fdSelect, 1);
      size_t fd = 0;
      for (size_t r = 0; r < ranges; ++r) {
        if (Get16(fdSelect, 3 + 3 * r) > g) break;
        fd = static_cast<uint8_t>(fdSelect[3 + 3 * r + 2]);
      }
      return fd;
    };
    bool whole = true;
    for (size_t g = 0; g < glyphs && whole; ++g) {
      if (g != 0 && !Glyphs.count(static_cast<uint16_t>(g))) continue;
      const size_t fd = fdOf(g);
      TSubrWalk::TSubrs* local = nullptr;
      if (fd < privates.size() && !privates[fd].Subrs.empty()) local = &locals[privates[fd].Subrs.data()];
      whole = walk.Glyph(strokes[g], local);
    }
    if (whole) {
      newGlobals = PrunedSubrs(walk.Global);
      for (const auto& [at, subrs] : locals) prunedLocals[at] = PrunedSubrs(subrs);
    }
  }
  std::vector<size_t> privateSizes, privateOffsets;
  const size_t privatesLength = WritePrivates(privates, 0, privateSizes, privateOffsets, prunedLocals).size();

  // Every offset the new Top DICT and Font DICTs hold is written in five
  // bytes, so their lengths are known before the layout they point into.
  auto fix = [&](std::vector<TDictEntry>& dict, int32_t op, std::vector<int64_t> values) {
    if (TDictEntry* e = Find(dict, op)) {
      e->Raw.clear();
      for (int64_t v : values) e->Raw.push_back(Fixed(v));
    }
  };
  auto layoutTop = [&](const std::vector<size_t>& at) {
    // at: charset, encoding, FDSelect, CharStrings, Private or FDArray.
    if (!charset.empty()) fix(*top, 15, {static_cast<int64_t>(at[0])});
    if (!encoding.empty()) fix(*top, 16, {static_cast<int64_t>(at[1])});
    if (!fdSelect.empty()) fix(*top, 1237, {static_cast<int64_t>(at[2])});
    fix(*top, 17, {static_cast<int64_t>(at[3])});
    if (fonts.empty() && !privates.empty())
      fix(*top, 18, {static_cast<int64_t>(privateSizes[0]), static_cast<int64_t>(privateOffsets[0])});
    if (!fonts.empty()) fix(*top, 1236, {static_cast<int64_t>(at[4])});
    return WriteIndex({WriteDict(*top)});
  };
  auto layoutFonts = [&] {
    std::vector<std::string> dicts;
    for (size_t i = 0; i < fonts.size(); ++i) {
      fix(fonts[i], 18, {static_cast<int64_t>(privateSizes[i]), static_cast<int64_t>(privateOffsets[i])});
      dicts.push_back(WriteDict(fonts[i]));
    }
    return WriteIndex(std::vector<std::string_view>(dicts.begin(), dicts.end()));
  };

  const std::string_view header = d.substr(0, headerSize);
  const std::string_view nameIndex = d.substr(names->Start, names->End - names->Start);
  const std::string_view stringIndex = d.substr(strings->Start, strings->End - strings->Start);
  const std::string_view globalIndex = newGlobals;
  // Lengths first (with every offset 0), then the offsets themselves.
  const size_t topLength = layoutTop({0, 0, 0, 0, 0}).size();
  const size_t fontsLength = fonts.empty() ? 0 : layoutFonts().size();
  std::vector<size_t> at(5);
  size_t pos = header.size() + nameIndex.size() + topLength + stringIndex.size() + globalIndex.size();
  at[0] = pos;
  pos += charset.size();
  at[1] = pos;
  pos += encoding.size();
  at[2] = pos;
  pos += fdSelect.size();
  at[3] = pos;
  pos += newCharStrings.size();
  at[4] = pos;
  // The Private DICTs follow FDArray (or the charstrings).
  const std::string privateBlock =
      WritePrivates(privates, pos + fontsLength, privateSizes, privateOffsets, prunedLocals);
  const std::string topIndex = layoutTop(at);
  const std::string fontIndex = fonts.empty() ? std::string() : layoutFonts();
  if (topIndex.size() != topLength || fontIndex.size() != fontsLength || privateBlock.size() != privatesLength)
    return {};

  std::string out;
  out.reserve(pos + fontsLength + privatesLength);
  out += header;
  out += nameIndex;
  out += topIndex;
  out += stringIndex;
  out += globalIndex;
  out += charset;
  out += encoding;
  out += fdSelect;
  out += newCharStrings;
  out += fontIndex;
  out += privateBlock;
  return out;
}

std::string SubsetTag(const std::string& Seed) {
  std::string tag;
  for (char c : Seed) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) continue;
    const int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::toupper(c) - 'A' + 10;
    tag.push_back(static_cast<char>('A' + v));
    if (tag.size() == 6) break;
  }
  while (tag.size() < 6) tag.push_back('A');
  return tag + "+";
}

}  // namespace engine
