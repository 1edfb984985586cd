// Soft masks and mask images, decoded once per document for every picture
// that carries the same mask. Writers often store one mask's data again
// under each picture that uses it (every picture of a slide with the same
// rounded corners or shadow), and decoding a mask inflates all of its
// samples however small it is shown. A mask is found by everything its
// decoding reads: its dictionary's entries (each resolved one step, Length
// aside), its stored data and the size it is shown at. Bounded in bytes;
// the least recently used masks leave first.
#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "platform/PlatBitmap.h"

namespace engine {

class TDecodedMaskCache {
 public:
  // A mask's decoded alpha, its Decode text and what its decoding logged.
  struct TMask {
    plat::TBitmap Alpha;
    std::string Decode;
    std::string Log;
  };
  // Stored data longer than this is not kept in a key: such a mask is
  // decoded for each picture.
  static constexpr size_t kMaxKeyedData = 1u << 20;

  explicit TDecodedMaskCache(size_t MaxBytes = 16u << 20) : maxBytes_(MaxBytes) {}

  // The mask kept under Key, made most recently used; null when absent.
  const TMask* Find(const std::string& Key) {
    auto it = index_.find(Key);
    if (it == index_.end()) return nullptr;
    entries_.splice(entries_.begin(), entries_, it->second);
    return &it->second->second;
  }
  // Keeps Mask under Key (a copy of its pixels), dropping the least
  // recently used masks past the budget.
  void Add(const std::string& Key, const plat::TBitmap& Alpha, const std::string& Decode, const std::string& Log) {
    if (index_.count(Key)) return;
    entries_.emplace_front(std::piecewise_construct, std::forward_as_tuple(Key), std::forward_as_tuple());
    TMask& m = entries_.front().second;
    m.Alpha.Assign(Alpha);
    m.Decode = Decode;
    m.Log = Log;
    index_[Key] = entries_.begin();
    bytes_ += Cost(entries_.front());
    while (bytes_ > maxBytes_ && entries_.size() > 1) {
      auto last = std::prev(entries_.end());
      bytes_ -= Cost(*last);
      index_.erase(last->first);
      entries_.erase(last);
    }
  }
  size_t Count() const { return entries_.size(); }

 private:
  using TEntry = std::pair<std::string, TMask>;
  static size_t Cost(const TEntry& E) {
    return E.first.size() + static_cast<size_t>(E.second.Alpha.Stride()) * E.second.Alpha.Height() + 64;
  }
  size_t maxBytes_;
  size_t bytes_ = 0;
  std::list<TEntry> entries_;  // most recently used first
  std::unordered_map<std::string, std::list<TEntry>::iterator> index_;
};

}  // namespace engine
