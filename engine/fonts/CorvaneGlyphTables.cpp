/*
 * Packs many strings into one byte buffer with a list of end offsets, and keeps glyph keys in
 * glyph order, either as such packed names or as runs of consecutive CIDs. Keys stay in runs while
 * only CIDs are added; a plain name turns them all into text. Adding or clearing marks the lookup
 * index stale, and the next IndexOf rebuilds it, so that lookup writes to the object although it
 * is const. BuildIndex picks the form of the index, and IndexOf tells the forms apart by which
 * container is filled.
 */
#include "engine/fonts/CorvaneGlyphTables.h"

#include <algorithm>
#include <limits>

namespace engine {

// ---- TPackedStrings ----

std::string_view TPackedStrings::operator[](int32_t Index) const {
  if (Index < 0 || Index >= Count()) return {};
  const size_t start = Start(Index);
  return std::string_view(bytes_).substr(start, ends_[static_cast<size_t>(Index)] - start);
}

// Text past what the 32-bit ends can address is dropped, but an end is still added, so that string
// reads as empty and later indexes keep their place.
void TPackedStrings::Add(std::string_view S) {
  if (bytes_.size() + S.size() <= std::numeric_limits<uint32_t>::max()) bytes_.append(S);
  ends_.push_back(static_cast<uint32_t>(bytes_.size()));
}

void TPackedStrings::SetString(int32_t Index, std::string_view S) {
  if (Index < 0 || Index >= Count()) return;
  const size_t start = Start(Index), end = ends_[static_cast<size_t>(Index)];
  if (end - start == S.size()) {
    std::copy(S.begin(), S.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(start));
    return;
  }
  if (bytes_.size() - (end - start) + S.size() > std::numeric_limits<uint32_t>::max()) return;
  const std::string copy(S);  // S may lie in the buffer
  bytes_.replace(start, end - start, copy);
  // Later strings keep their contents while their ends move: "ab" and "cde" have ends 2 and 5, and
  // making the first "abcd" gives 4 and 7.
  const int64_t shift = static_cast<int64_t>(copy.size()) - static_cast<int64_t>(end - start);
  for (size_t i = static_cast<size_t>(Index); i < ends_.size(); ++i)
    ends_[i] = static_cast<uint32_t>(static_cast<int64_t>(ends_[i]) + shift);
}

void TPackedStrings::Clear() {
  std::string().swap(bytes_);
  std::vector<uint32_t>().swap(ends_);
}

void TPackedStrings::Assign(std::string Bytes, std::vector<uint32_t> Ends) {
  uint32_t last = 0;
  for (uint32_t& e : Ends) {
    // Keeps the ends from falling or running past the bytes, since string lengths are differences
    // of ends: 3, 2, 9 over 5 bytes become 3, 3, 5.
    e = std::clamp<uint32_t>(e, last, static_cast<uint32_t>(std::min<size_t>(Bytes.size(), UINT32_MAX)));
    last = e;
  }
  bytes_ = std::move(Bytes);
  ends_ = std::move(Ends);
  bytes_.shrink_to_fit();
  ends_.shrink_to_fit();
}

// ---- TGlyphKeys ----

namespace {
constexpr std::string_view kCIDPrefix = "CID:";

// "CID:" and a CID in decimal without leading zeros.
bool ParseCIDKey(std::string_view Key, uint32_t& CID) {
  if (Key.substr(0, 4) != kCIDPrefix) return false;
  std::string_view digits = Key.substr(4);
  // A leading zero is refused because the keys are written without one: "CID:007" matches nothing.
  if (digits.empty() || digits.size() > 10 || (digits.size() > 1 && digits[0] == '0')) return false;
  uint64_t v = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  if (v > std::numeric_limits<uint32_t>::max()) return false;
  CID = static_cast<uint32_t>(v);
  return true;
}
}  // namespace

std::string TGlyphKeys::operator[](int32_t Index) const {
  if (Index < 0 || Index >= Count()) return {};
  if (cidKeyed_) return std::string(kCIDPrefix) + std::to_string(CIDOf(Index));
  return std::string(names_[Index]);
}

// The last run starting at or before the glyph holds it: with runs at glyph 0 from CID 10 and at
// glyph 3 from CID 50, glyph 4 is CID 51. Glyph must lie between 0 and cidCount_ - 1.
uint32_t TGlyphKeys::CIDOf(int32_t Glyph) const {
  const auto it = std::upper_bound(runs_.begin(), runs_.end(), Glyph,
                                   [](int32_t g, const TCIDRun& r) { return g < r.FirstGlyph; });
  const TCIDRun& run = *std::prev(it);
  return run.FirstCID + static_cast<uint32_t>(Glyph - run.FirstGlyph);
}

void TGlyphKeys::Add(std::string_view Name) {
  if (cidKeyed_) {
    // A name among CIDs: every key becomes a name.
    const int32_t count = cidCount_;
    for (int32_t g = 0; g < count; ++g) names_.Add(std::string(kCIDPrefix) + std::to_string(CIDOf(g)));
    std::vector<TCIDRun>().swap(runs_);
    cidCount_ = 0;
    cidKeyed_ = false;
  }
  names_.Add(Name);
  indexed_ = false;
}

void TGlyphKeys::AddCID(uint32_t CID) {
  indexed_ = false;
  if (!cidKeyed_ && names_.Count() > 0) {
    names_.Add(std::string(kCIDPrefix) + std::to_string(CID));
    return;
  }
  cidKeyed_ = true;
  // Only the next CID in line extends the last run: three glyphs from CID 10 take 13, while 20
  // opens a new run.
  const bool continues = !runs_.empty() && CID > runs_.back().FirstCID &&
                         CID - runs_.back().FirstCID == static_cast<uint32_t>(cidCount_ - runs_.back().FirstGlyph);
  if (!continues) runs_.push_back({cidCount_, CID});
  ++cidCount_;
}

void TGlyphKeys::Clear() {
  names_.Clear();
  std::vector<TCIDRun>().swap(runs_);
  cidCount_ = 0;
  cidKeyed_ = false;
  indexed_ = false;
  nameIndex_.clear();
  std::vector<int32_t>().swap(cidTable_);
  std::vector<std::pair<uint32_t, int32_t>>().swap(cidIndex_);
}

void TGlyphKeys::BuildIndex() const {
  nameIndex_.clear();
  std::vector<int32_t>().swap(cidTable_);
  std::vector<std::pair<uint32_t, int32_t>>().swap(cidIndex_);
  indexed_ = true;
  if (!cidKeyed_) {
    nameIndex_.reserve(static_cast<size_t>(names_.Count()));
    for (int32_t i = 0; i < names_.Count(); ++i) nameIndex_.emplace(names_[i], i);
    return;
  }
  // Runs that rise in CID, each past the one before, are their own index.
  bool rising = true;
  uint64_t largest = 0;
  for (size_t i = 0; i < runs_.size(); ++i) {
    const int32_t next = i + 1 < runs_.size() ? runs_[i + 1].FirstGlyph : cidCount_;
    const uint64_t end = uint64_t{runs_[i].FirstCID} + static_cast<uint64_t>(next - runs_[i].FirstGlyph);
    if (i + 1 < runs_.size() && end > runs_[i + 1].FirstCID) rising = false;
    largest = std::max(largest, end - 1);
  }
  if (rising) return;
  // A table indexed by CID is used only while it stays small against the glyph count: 5000 glyphs
  // allow CIDs up to 11023.
  if (largest < 2 * static_cast<uint64_t>(cidCount_) + 1024) {
    cidTable_.assign(static_cast<size_t>(largest) + 1, -1);
    // Counting down lets the lowest glyph win when a CID occurs twice, as the stable sort does in
    // the other branch.
    for (int32_t g = cidCount_; g-- > 0;) cidTable_[CIDOf(g)] = g;
  } else {
    cidIndex_.reserve(static_cast<size_t>(cidCount_));
    for (int32_t g = 0; g < cidCount_; ++g) cidIndex_.emplace_back(CIDOf(g), g);
    std::stable_sort(cidIndex_.begin(), cidIndex_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
  }
}

int32_t TGlyphKeys::IndexOf(std::string_view Key) const {
  if (!indexed_) BuildIndex();
  if (!cidKeyed_) {
    const auto it = nameIndex_.find(Key);
    return it == nameIndex_.end() ? -1 : it->second;
  }
  uint32_t cid;
  if (!ParseCIDKey(Key, cid)) return -1;
  if (!cidTable_.empty()) return cid < cidTable_.size() ? cidTable_[cid] : -1;
  if (!cidIndex_.empty()) {
    const auto it = std::lower_bound(cidIndex_.begin(), cidIndex_.end(), cid,
                                     [](const auto& e, uint32_t c) { return e.first < c; });
    return it != cidIndex_.end() && it->first == cid ? it->second : -1;
  }
  const auto it = std::upper_bound(runs_.begin(), runs_.end(), cid,
                                   [](uint32_t c, const TCIDRun& r) { return c < r.FirstCID; });
  if (it == runs_.begin()) return -1;
  const TCIDRun& run = *std::prev(it);
  const int32_t next = it != runs_.end() ? it->FirstGlyph : cidCount_;
  const uint64_t offset = cid - run.FirstCID;
  // The CID may lie in the gap after the run: with three glyphs from CID 10, 12 finds the third
  // and 13 gives -1.
  return offset < static_cast<uint64_t>(next - run.FirstGlyph) ? run.FirstGlyph + static_cast<int32_t>(offset) : -1;
}

}  // namespace engine
