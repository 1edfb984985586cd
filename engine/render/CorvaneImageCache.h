// The renderer's cache of decoded image XObjects, keyed by the object and
// generation numbers of the image's reference. Entries are kept in order of
// use; when a new entry would take the total past the byte budget, the
// least recently used entries go first, one at a time, so a page that
// alternates between a few large images keeps the ones it is still using.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <unordered_map>
#include <utility>

namespace engine {

// Value: the cached object (an image decoder). The cache owns it.
template <class Value>
class TImageCacheT {
 public:
  explicit TImageCacheT(uint64_t Budget) : Budget_(Budget) {}

  static uint64_t Key(int32_t ObjectNumber, int32_t Generation) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(ObjectNumber)) << 32) | static_cast<uint32_t>(Generation);
  }

  // The cached value, marked as the most recently used; nullptr when absent.
  Value* Find(int32_t ObjectNumber, int32_t Generation) {
    auto it = Index_.find(Key(ObjectNumber, Generation));
    if (it == Index_.end()) return nullptr;
    Order_.splice(Order_.begin(), Order_, it->second);
    return it->second->Item.get();
  }

  // Makes room for Size bytes by evicting the least recently used entries,
  // then adds the value as the most recently used. A value larger than the
  // whole budget is still kept (alone): the page may place it again.
  // Replaces an entry of the same key. Gives the stored value.
  Value* Add(int32_t ObjectNumber, int32_t Generation, std::unique_ptr<Value> Item, uint64_t Size) {
    const uint64_t key = Key(ObjectNumber, Generation);
    Remove(key);
    while (!Order_.empty() && Total_ + Size > Budget_) EvictOldest();
    Order_.push_front(Entry{key, std::move(Item), Size});
    Index_[key] = Order_.begin();
    Total_ += Size;
    return Order_.front().Item.get();
  }

  void Clear() {
    Index_.clear();
    Order_.clear();
    Total_ = 0;
  }

  uint64_t TotalSize() const { return Total_; }
  uint64_t Budget() const { return Budget_; }
  size_t Count() const { return Order_.size(); }
  bool Contains(int32_t ObjectNumber, int32_t Generation) const {
    return Index_.count(Key(ObjectNumber, Generation)) != 0;
  }

 private:
  struct Entry {
    uint64_t Key;
    std::unique_ptr<Value> Item;
    uint64_t Size;
  };

  void EvictOldest() {
    Entry& e = Order_.back();
    Total_ -= e.Size;
    Index_.erase(e.Key);
    Order_.pop_back();
  }

  void Remove(uint64_t Key) {
    auto it = Index_.find(Key);
    if (it == Index_.end()) return;
    Total_ -= it->second->Size;
    Order_.erase(it->second);
    Index_.erase(it);
  }

  uint64_t Budget_;
  uint64_t Total_ = 0;
  std::list<Entry> Order_;  // most recently used first
  std::unordered_map<uint64_t, typename std::list<Entry>::iterator> Index_;
};

}  // namespace engine
