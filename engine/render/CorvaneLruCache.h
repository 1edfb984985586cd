// A cache bounded in bytes: entries kept in order of use, the least
// recently used leaving first when an addition takes the total past the
// budget (never the entry just added, so one larger than the whole budget
// is still kept, alone).
#pragma once

#include <cstddef>
#include <functional>
#include <iterator>
#include <list>
#include <tuple>
#include <unordered_map>
#include <utility>

namespace engine {

template <class Key, class Value, class Hash = std::hash<Key>>
class TByteBudgetCache {
 public:
  explicit TByteBudgetCache(size_t MaxBytes) : maxBytes_(MaxBytes) {}

  // The value kept under K, made the most recently used; null when absent.
  Value* Find(const Key& K) {
    auto it = index_.find(K);
    if (it == index_.end()) return nullptr;
    entries_.splice(entries_.begin(), entries_, it->second);
    return &it->second->Item;
  }

  // Keeps a value made from Args under K (replacing one kept there), at a
  // cost of Fill's answer in bytes; Fill may finish the value first.
  template <class FillFn, class... Args>
  Value& Add(const Key& K, FillFn Fill, Args&&... A) {
    auto it = index_.find(K);
    if (it != index_.end()) {
      bytes_ -= it->second->Cost;
      entries_.erase(it->second);
      index_.erase(it);
    }
    entries_.emplace_front(K, std::forward<Args>(A)...);
    TEntry& e = entries_.front();
    e.Cost = Fill(e.Item);
    index_[K] = entries_.begin();
    bytes_ += e.Cost;
    while (bytes_ > maxBytes_ && entries_.size() > 1) {
      auto last = std::prev(entries_.end());
      bytes_ -= last->Cost;
      index_.erase(last->K);
      entries_.erase(last);
    }
    return e.Item;
  }

  void Clear() {
    index_.clear();
    entries_.clear();
    bytes_ = 0;
  }

  // Drops every value whose key Drop answers true for.
  template <class DropFn>
  void EraseIf(DropFn Drop) {
    for (auto it = entries_.begin(); it != entries_.end();) {
      if (Drop(it->K)) {
        bytes_ -= it->Cost;
        index_.erase(it->K);
        it = entries_.erase(it);
      } else {
        ++it;
      }
    }
  }

  size_t Bytes() const { return bytes_; }
  size_t Count() const { return entries_.size(); }

 private:
  struct TEntry {
    template <class... Args>
    explicit TEntry(const Key& AK, Args&&... A) : K(AK), Item(std::forward<Args>(A)...) {}
    Key K;
    Value Item;
    size_t Cost = 0;
  };
  size_t maxBytes_;
  size_t bytes_ = 0;
  std::list<TEntry> entries_;  // most recently used first
  std::unordered_map<Key, typename std::list<TEntry>::iterator, Hash> index_;
};

}  // namespace engine
