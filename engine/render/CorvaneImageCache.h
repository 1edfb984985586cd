// The renderer's cache of decoded image XObjects, keyed by the object and
// generation numbers of the image's reference. Entries are kept in order of
// use; when a new entry would take the total past the byte budget, the
// least recently used entries go first, one at a time, so a page that
// alternates between a few large images keeps the ones it is still using.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

#include "engine/render/CorvaneLruCache.h"

namespace engine {

// Value: the cached object (an image decoder). The cache holds it; so may a
// cache of pictures shared between documents (TDecodedPictureCache).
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
  Value* Add(int32_t ObjectNumber, int32_t Generation, std::shared_ptr<Value> Item, uint64_t Size) {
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
    std::shared_ptr<Value> Item;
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

class TPDFImageDecoder;

// Decoded pictures shared between the documents one facade renders, found
// by their content (TContentKey: the image's dictionary followed through
// its references, its stored bytes, the size it is shown at and what else
// decides its decoding): a picture every page of a long document shows,
// drawn from distinct copies of the file or from the one-page documents a
// split makes, is decoded once and not once per page. A decoder kept here
// holds nothing of its document (TPDFImageDecoder::ReleaseSources).
//
// A picture is kept from the second time its key is met: the pictures of
// a scan, each met once, would only fill the cache. Bounded in bytes (the
// least recently used leave first; a picture of more than a quarter of the
// budget is not kept) and in the keys remembered as met once. One facade's
// renders run on one thread at a time, so there is no lock.
class TDecodedPictureCache {
 public:
  static constexpr size_t kMaxBytes = size_t{32} << 20;
  static constexpr size_t kMaxSeenKeys = 8192;

  struct TPicture {
    std::shared_ptr<TPDFImageDecoder> Decoder;
    // What its decoding logged, for the render log of every page drawing it.
    std::string Log;
  };

  explicit TDecodedPictureCache(size_t MaxBytes = kMaxBytes) : maxBytes_(MaxBytes), pictures_(MaxBytes) {}

  // The picture kept under Key, made the most recently used; null when none.
  const TPicture* Find(const std::string& Key) { return pictures_.Find(Key); }
  // A picture decoded under Key at a cost of Bytes: kept when its key was
  // met before and it fits; else its key is remembered as met.
  void Offer(const std::string& Key, std::shared_ptr<TPDFImageDecoder> Decoder, const std::string& Log,
             size_t Bytes) {
    if (Bytes > maxBytes_ / 4) return;
    if (!seen_.Find(Key)) {
      seen_.Add(Key, [&](bool&) { return size_t{1}; });
      return;
    }
    pictures_.Add(Key, [&](TPicture& P) {
      P.Decoder = std::move(Decoder);
      P.Log = Log;
      return Bytes + Key.size() + Log.size();
    });
  }
  size_t Count() const { return pictures_.Count(); }
  size_t Bytes() const { return pictures_.Bytes(); }

 private:
  size_t maxBytes_;
  TByteBudgetCache<std::string, TPicture> pictures_;
  // Keys met once, each counted as 1 (the budget is their number).
  TByteBudgetCache<std::string, bool> seen_{kMaxSeenKeys};
};

}  // namespace engine
