// Soft masks and mask images, decoded once for every picture that carries
// the same mask. Writers often store one mask's data again under each
// picture that uses it (every picture of a slide with the same rounded
// corners or shadow), and decoding a mask inflates all of its samples
// however small it is shown. A mask is found by everything its decoding
// reads: its dictionary followed through its references, its stored bytes
// and the size it is shown at (TContentKey), so the documents one facade
// renders share it too (the pages of a long document split into one-page
// documents, distinct copies of one file). Bounded in bytes; the least
// recently used masks leave first.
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

  explicit TDecodedMaskCache(size_t MaxBytes = 16u << 20) : cache_(MaxBytes) {}

  // The mask kept under Key, made most recently used; null when absent.
  const TMask* Find(const std::string& Key) { return cache_.Find(Key); }
  // Keeps a copy of the mask under Key.
  void Add(const std::string& Key, const plat::TBitmap& Alpha, const std::string& Decode, const std::string& Log) {
    const size_t bytes = Key.size() + static_cast<size_t>(Alpha.Stride()) * Alpha.Height() + 64;
    cache_.Add(Key, [&](TMask& M) {
      M.Alpha.Assign(Alpha);
      M.Decode = Decode;
      M.Log = Log;
      return bytes;
    });
  }
  size_t Count() const { return cache_.Count(); }

 private:
  TByteBudgetCache<std::string, TMask> cache_;
};

}  // namespace engine
