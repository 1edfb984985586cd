// Builds sfnt font bytes from hand-written tables, for tests that need a
// table the font tools would refuse to write.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace fonttest {

// Big-endian byte writer.
struct Be {
  std::string b;
  Be& u8(uint32_t v) {
    b += static_cast<char>(v & 0xFF);
    return *this;
  }
  Be& u16(uint32_t v) { return u8(v >> 8).u8(v); }
  Be& s16(int32_t v) { return u16(static_cast<uint16_t>(v)); }
  Be& u32(uint32_t v) { return u16(v >> 16).u16(v); }
  Be& raw(const std::string& s) {
    b += s;
    return *this;
  }
  Be& pstr(const std::string& s) { return u8(static_cast<uint32_t>(s.size())).raw(s); }
};

// An sfnt with the given (tag, bytes) tables in order, each 4-byte aligned.
inline std::string BuildSfnt(const std::vector<std::pair<std::string, std::string>>& tables,
                             uint32_t version = 0x00010000) {
  Be out;
  out.u32(version).u16(static_cast<uint32_t>(tables.size())).u16(0).u16(0).u16(0);
  uint32_t offset = 12 + 16 * static_cast<uint32_t>(tables.size());
  std::string body;
  for (const auto& [tag, bytes] : tables) {
    out.raw(tag).u32(0).u32(offset + static_cast<uint32_t>(body.size())).u32(static_cast<uint32_t>(bytes.size()));
    body += bytes;
    while (body.size() % 4) body += '\0';
  }
  return out.b + body;
}

// A head table: units per em and the loca format.
inline std::string Head(uint32_t unitsPerEm, int32_t locFormat) {
  Be h;
  h.u32(0x00010000).u32(0x00010000).u32(0).u32(0x5F0F3CF5).u16(0).u16(unitsPerEm);
  h.u32(0).u32(1).u32(0).u32(2);  // created, modified
  h.s16(-10).s16(-20).s16(900).s16(800).u16(0).u16(8).s16(2).s16(locFormat).s16(0);
  return h.b;
}

inline std::string Maxp(uint32_t numGlyphs) { return Be().u32(0x00005000).u16(numGlyphs).b; }

// A cmap with one subtable per (platform, encoding, subtable bytes).
inline std::string Cmap(const std::vector<std::tuple<uint16_t, uint16_t, std::string>>& subtables) {
  Be c;
  c.u16(0).u16(static_cast<uint32_t>(subtables.size()));
  uint32_t offset = 4 + 8 * static_cast<uint32_t>(subtables.size());
  std::string body;
  for (const auto& [platform, encoding, bytes] : subtables) {
    c.u16(platform).u16(encoding).u32(offset + static_cast<uint32_t>(body.size()));
    body += bytes;
  }
  return c.b + body;
}

struct Segment {
  uint16_t start, end;
  int16_t delta;
  uint16_t rangeOffset;
};

// A format 4 subtable; glyphIds follow the segment arrays.
inline std::string Format4(const std::vector<Segment>& segs, const std::vector<uint16_t>& glyphIds = {}) {
  const uint32_t n = static_cast<uint32_t>(segs.size());
  Be s;
  s.u16(4).u16(16 + 8 * n + 2 * static_cast<uint32_t>(glyphIds.size())).u16(0);
  s.u16(2 * n).u16(0).u16(0).u16(0);
  for (const auto& g : segs) s.u16(g.end);
  s.u16(0);
  for (const auto& g : segs) s.u16(g.start);
  for (const auto& g : segs) s.s16(g.delta);
  for (const auto& g : segs) s.u16(g.rangeOffset);
  for (uint16_t id : glyphIds) s.u16(id);
  return s.b;
}

}  // namespace fonttest
