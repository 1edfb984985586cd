// The per-glyph tables of a font program, held compactly: a CJK font lists
// tens of thousands of glyphs (most of a subset's empty), and a page of each
// of a long document's fonts may be drawn, so a glyph must cost a few bytes,
// not an allocation or two apiece.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace engine {

// Byte strings kept end to end in one buffer, each found by where it ends.
class TPackedStrings {
 public:
  int32_t Count() const { return static_cast<int32_t>(ends_.size()); }
  // Empty for an index out of range.
  std::string_view operator[](int32_t Index) const;
  // Strings past 4 GB in all are added empty.
  void Add(std::string_view S);
  // Replaces one string (the buffer is laid out again when its size differs).
  void SetString(int32_t Index, std::string_view S);
  void Clear();
  // Takes the strings laid out end to end in Bytes, string i ending at
  // Ends[i] (rising, at most Bytes' size).
  void Assign(std::string Bytes, std::vector<uint32_t> Ends);

 private:
  size_t Start(int32_t Index) const { return Index > 0 ? ends_[static_cast<size_t>(Index) - 1] : 0; }
  std::string bytes_;
  std::vector<uint32_t> ends_;
};

// The glyph keys of a font program in glyph index order: glyph names, or,
// for a CID-keyed font, "CID:" and each glyph's CID, held as numbers. A key
// is found through an index built on the first lookup after a change.
class TGlyphKeys {
 public:
  int32_t Count() const { return cidKeyed_ ? cidCount_ : names_.Count(); }
  // The key of glyph Index; empty out of range.
  std::string operator[](int32_t Index) const;
  void Add(std::string_view Name);
  void AddCID(uint32_t CID);
  void Clear();
  // The first glyph with the key, -1 when none. A CID-keyed font's keys are
  // "CID:" and the CID in decimal, without leading zeros.
  int32_t IndexOf(std::string_view Key) const;

 private:
  // Glyphs from FirstGlyph on take CIDs from FirstCID on, one each, up to
  // the next run: a charset's ranges stay ranges.
  struct TCIDRun {
    int32_t FirstGlyph;
    uint32_t FirstCID;
  };
  uint32_t CIDOf(int32_t Glyph) const;
  void BuildIndex() const;
  TPackedStrings names_;
  std::vector<TCIDRun> runs_;
  int32_t cidCount_ = 0;
  bool cidKeyed_ = false;
  mutable bool indexed_ = false;
  mutable std::unordered_map<std::string_view, int32_t> nameIndex_;
  // Unless the runs rise in CID without overlapping (then they are searched
  // themselves): CID -> first glyph with it (-1 none) while the CIDs lie
  // close to the glyph count, else (CID, glyph) pairs sorted, first glyph
  // first.
  mutable std::vector<int32_t> cidTable_;
  mutable std::vector<std::pair<uint32_t, int32_t>> cidIndex_;
};

}  // namespace engine
