#include "engine/fonts/CorvaneFontPrograms.h"

#include <atomic>

#include "engine/core/CorvaneSecurity.h"

namespace engine {

namespace {
std::atomic<uint64_t> parsed{0};
}  // namespace

uint64_t FontProgramsParsed() { return parsed.load(std::memory_order_relaxed); }
void CountFontProgramParsed() { parsed.fetch_add(1, std::memory_order_relaxed); }

const TFontProgramCache::TProgram* TFontProgramCache::Find(const std::string& Key) {
  auto it = index_.find(Key);
  if (it == index_.end()) return nullptr;
  entries_.splice(entries_.begin(), entries_, it->second);
  return &it->second->Program;
}

void TFontProgramCache::Add(const std::string& Key, TProgram Program, size_t Bytes) {
  if (!Program.Producer || Bytes > maxBytes_ / 4) return;
  if (auto it = index_.find(Key); it != index_.end()) {
    bytes_ -= it->second->Cost;
    entries_.erase(it->second);
    index_.erase(it);
  }
  entries_.push_front(TEntry{Key, std::move(Program), Bytes});
  index_[Key] = entries_.begin();
  bytes_ += Bytes;
  Trim();
}

void TFontProgramCache::Trim() {
  std::vector<uint64_t> released;
  while ((bytes_ > maxBytes_ || entries_.size() > maxPrograms_) && entries_.size() > 1) {
    TEntry& last = entries_.back();
    if (last.Program.Producer.use_count() == 1) released.push_back(last.Program.Producer->Identity());
    bytes_ -= last.Cost;
    index_.erase(last.Key);
    entries_.pop_back();
  }
  if (!released.empty() && OnRelease) OnRelease(released);
}

std::string TFontProgramCache::ContentKey(std::string_view Kind, std::string_view Data) {
  std::string key(Kind);
  key += '\n';
  key += std::to_string(Data.size());
  key += '\n';
  key += SHA256Digest(Data);
  return key;
}

}  // namespace engine
