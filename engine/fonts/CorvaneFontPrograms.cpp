/*
 * Recognises font programs by their leading bytes, counts parses and decodes, and keeps parsed
 * programs in a least-recently-used cache. The cache pairs a list, most recent first, with an
 * index from key to list position; an entry also records its own keys, so dropping it can clear
 * them from the index. Find moves a hit to the front, and Add evicts from the back through Trim.
 */
#include "engine/fonts/CorvaneFontPrograms.h"

#include <algorithm>
#include <atomic>
#include <iterator>

#include "engine/core/CorvaneSecurity.h"

namespace engine {

namespace {
std::atomic<uint64_t> parsed{0};
std::atomic<uint64_t> decoded{0};
}  // namespace

bool IsSfntHeader(std::string_view Data) {
  if (Data.size() < 12) return false;
  const std::string_view tag = Data.substr(0, 4);
  // The first tag needs its length given: as a plain literal it would end at its leading zero
  // byte.
  return tag == std::string_view("\0\1\0\0", 4) || tag == "true" || tag == "OTTO" || tag == "ttcf";
}

TFontProgramBytes SniffFontProgram(std::string_view Data) {
  auto byte = [&](size_t i) { return static_cast<uint8_t>(Data[i]); };
  if (IsSfntHeader(Data)) {
    if (Data.compare(0, 4, "ttcf") == 0) return TFontProgramBytes::SfntGlyf;  // its fonts are read as TrueType
    // The table directory: a CFF table makes it CFF outlines, whatever the
    // version tag says; else glyf, or without either the tag, decides.
    const size_t tables = static_cast<size_t>(byte(4)) << 8 | byte(5);
    bool glyf = false;
    // The table count comes from the data, so the second test stops at the last whole tag: record
    // 1 has its tag at offset 28 and needs 32 bytes.
    for (size_t i = 0; i < tables && 12 + 16 * i + 4 <= Data.size(); ++i) {
      const std::string_view tag = Data.substr(12 + 16 * i, 4);
      if (tag == "CFF ") return TFontProgramBytes::SfntCFF;
      glyf = glyf || tag == "glyf";
    }
    return !glyf && Data.compare(0, 4, "OTTO") == 0 ? TFontProgramBytes::SfntCFF : TFontProgramBytes::SfntGlyf;
  }
  if (Data.size() >= 2 && byte(0) == 0x80 && byte(1) == 1) return TFontProgramBytes::Type1;
  if (Data.size() >= 2 && Data.compare(0, 2, "%!") == 0) return TFontProgramBytes::Type1;
  // A CFF header: major version 1, a header size of at least 4 and an
  // offset size of 1 to 4.
  if (Data.size() >= 4 && byte(0) == 1 && byte(2) >= 4 && byte(3) >= 1 && byte(3) <= 4)
    return TFontProgramBytes::BareCFF;
  return TFontProgramBytes::Unknown;
}

uint64_t FontProgramsParsed() { return parsed.load(std::memory_order_relaxed); }
void CountFontProgramParsed() { parsed.fetch_add(1, std::memory_order_relaxed); }
uint64_t FontFilesDecoded() { return decoded.load(std::memory_order_relaxed); }
void CountFontFileDecoded() { decoded.fetch_add(1, std::memory_order_relaxed); }

const TFontProgramCache::TProgram* TFontProgramCache::Find(const std::string& Key) {
  auto it = index_.find(Key);
  if (it == index_.end()) return nullptr;
  // Moving the node keeps its iterator valid, so index_ needs no update.
  entries_.splice(entries_.begin(), entries_, it->second);
  return &it->second->Program;
}

void TFontProgramCache::Add(const std::string& Key, TProgram Program, size_t Bytes) {
  if (!Program.Producer || Bytes > maxBytes_ / 4) return;
  if (auto it = index_.find(Key); it != index_.end()) Erase(it->second);
  entries_.push_front(TEntry{{Key}, std::move(Program), Bytes});
  index_[Key] = entries_.begin();
  bytes_ += Bytes;
  Trim();
}

void TFontProgramCache::AddKey(const std::string& Key, const std::string& Other) {
  auto it = index_.find(Key);
  if (it == index_.end() || Other.empty()) return;
  auto entry = it->second;
  if (auto old = index_.find(Other); old != index_.end()) {
    if (old->second == entry) return;
    // Another program held the key: it is this one's now.
    auto& keys = old->second->Keys;
    // Without this, erasing the old entry later would also remove Other from the index, though it
    // now finds another program.
    keys.erase(std::find(keys.begin(), keys.end(), Other));
    index_.erase(old);
  }
  // At nine keys the back one makes way, so the front key is kept.
  if (entry->Keys.size() > kMaxKeysPerProgram) {
    index_.erase(entry->Keys.back());
    entry->Keys.pop_back();
  }
  entry->Keys.push_back(Other);
  index_[Other] = entry;
}

void TFontProgramCache::Erase(std::list<TEntry>::iterator Entry) {
  bytes_ -= Entry->Cost;
  for (const std::string& k : Entry->Keys) index_.erase(k);
  entries_.erase(Entry);
}

void TFontProgramCache::Trim() {
  std::vector<uint64_t> released;
  while ((bytes_ > maxBytes_ || entries_.size() > maxPrograms_) && entries_.size() > 1) {
    TEntry& last = entries_.back();
    // A count of one means the cache is the last holder, so Erase frees the producer; its identity
    // must be read first.
    if (last.Program.Producer.use_count() == 1) released.push_back(last.Program.Producer->Identity());
    Erase(std::prev(entries_.end()));
  }
  if (!released.empty() && OnRelease) OnRelease(released);
}

// Kind "CFF" with 1200 bytes gives "CFF", "1200" and the digest, split by newlines.
std::string TFontProgramCache::ContentKey(std::string_view Kind, std::string_view Data) {
  std::string key(Kind);
  key += '\n';
  key += std::to_string(Data.size());
  key += '\n';
  key += SHA256Digest(Data);
  return key;
}

}  // namespace engine
