// A read-only stream over a file stream that keeps recently read blocks,
// shared by the facade's page copy and its copy session.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>

#include "platform/PlatStreams.h"

namespace engine {

// Read-only view of a file stream that keeps recently read blocks: the
// object-at-a-time reader asks for many small pieces at scattered offsets,
// and each would otherwise cost a seek and a read of the file. At most a fixed
// number of blocks (kCacheBlocks unless the maker says) are kept, so memory
// stays bounded whatever the file.
class TBlockCacheStream : public plat::TStream {
 public:
  explicit TBlockCacheStream(plat::TStream& source, int64_t blockSize = kBlockSize,
                             size_t blocks = kCacheBlocks)
      : Source_(source), Size_(source.Size()), BlockSize_(blockSize), MaxBlocks_(blocks) {}
  int64_t Read(void* buffer, int64_t count) override {
    auto* out = static_cast<char*>(buffer);
    if (count >= 4 * BlockSize_ && Position_ < Size_) {
      // A large piece (stream data) is read straight from the file.
      Source_.Seek(Position_, plat::soBeginning);
      const int64_t got = std::max<int64_t>(0, Source_.Read(out, std::min(count, Size_ - Position_)));
      Position_ += got;
      return got;
    }
    int64_t done = 0;
    while (done < count && Position_ < Size_) {
      const std::string& block = Block(Position_ / BlockSize_);
      const int64_t offset = Position_ % BlockSize_;
      const int64_t n = std::min<int64_t>(count - done, static_cast<int64_t>(block.size()) - offset);
      if (n <= 0) break;
      std::memcpy(out + done, block.data() + offset, static_cast<size_t>(n));
      done += n;
      Position_ += n;
    }
    return done;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t offset, plat::TSeekOrigin origin) override {
    const int64_t base = origin == plat::soBeginning ? 0 : origin == plat::soCurrent ? Position_ : Size_;
    if (base + offset < 0) throw plat::EStreamError("Invalid seek");
    Position_ = base + offset;
    return Position_;
  }
  int64_t Size() override { return Size_; }
  void SetSize(int64_t) override { throw plat::EStreamError("Read-only stream"); }

 private:
  static constexpr int64_t kBlockSize = 64 * 1024;
  static constexpr size_t kCacheBlocks = 256;  // 16 MB

  const std::string& Block(int64_t index) {
    auto it = Blocks_.find(index);
    if (it != Blocks_.end()) return it->second;
    if (Blocks_.size() >= MaxBlocks_) Blocks_.clear();
    std::string data(static_cast<size_t>(std::min(BlockSize_, Size_ - index * BlockSize_)), '\0');
    Source_.Seek(index * BlockSize_, plat::soBeginning);
    data.resize(static_cast<size_t>(std::max<int64_t>(0, Source_.Read(data.data(), static_cast<int64_t>(data.size())))));
    return Blocks_.emplace(index, std::move(data)).first->second;
  }

  plat::TStream& Source_;
  int64_t Size_;
  int64_t BlockSize_;
  size_t MaxBlocks_;
  int64_t Position_ = 0;
  std::unordered_map<int64_t, std::string> Blocks_;
};

}  // namespace engine
