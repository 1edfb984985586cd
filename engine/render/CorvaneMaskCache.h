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
#include <string>

#include "engine/render/CorvaneLruCache.h"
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

  explicit TDecodedMaskCache(size_t MaxBytes = 16u << 20) : cache_(MaxBytes) {}

  // The mask kept under Key, made most recently used; null when absent.
  const TMask* Find(const std::string& Key) { return cache_.Find(Key); }
  // Keeps a copy of the mask under Key.
  void Add(const std::string& Key, const plat::TBitmap& Alpha, const std::string& Decode, const std::string& Log) {
    cache_.Add(Key, [&](TMask& M) {
      M.Alpha.Assign(Alpha);
      M.Decode = Decode;
      M.Log = Log;
      return Key.size() + static_cast<size_t>(M.Alpha.Stride()) * M.Alpha.Height() + 64;
    });
  }
  size_t Count() const { return cache_.Count(); }

 private:
  TByteBudgetCache<std::string, TMask> cache_;
};

}  // namespace engine
