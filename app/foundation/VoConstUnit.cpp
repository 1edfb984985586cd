/*
 * Counts page bytes held across the program against a fixed budget and deletes streams when their
 * reference count runs out. A successful Take owns its charge until destruction or assignment
 * returns it; moving empties the source, so bytes are given back once.
 */
#include "app/foundation/VoConstUnit.h"

#include <atomic>

namespace app {

namespace {
std::atomic<int64_t> PageBytesHeld{0};
}  // namespace

int64_t TPageMemory::Held() { return PageBytesHeld.load(); }

TPageMemory TPageMemory::Take(int64_t Bytes) {
  TPageMemory charge;
  if (Bytes < 0) return charge;
  // Adding before testing keeps two threads from both claiming the same remaining room.
  if (PageBytesHeld.fetch_add(Bytes) + Bytes > Budget) {
    PageBytesHeld.fetch_sub(Bytes);
    return charge;
  }
  charge.bytes_ = Bytes;
  charge.taken_ = true;
  return charge;
}

TPageMemory::~TPageMemory() {
  if (taken_) PageBytesHeld.fetch_sub(bytes_);
}

TPageMemory::TPageMemory(TPageMemory&& Other) noexcept : bytes_(Other.bytes_), taken_(Other.taken_) {
  Other.bytes_ = 0;
  Other.taken_ = false;
}

TPageMemory& TPageMemory::operator=(TPageMemory&& Other) noexcept {
  if (this != &Other) {
    if (taken_) PageBytesHeld.fetch_sub(bytes_);
    bytes_ = Other.bytes_;
    taken_ = Other.taken_;
    Other.bytes_ = 0;
    Other.taken_ = false;
  }
  return *this;
}

void TVoMemoryStream::Release(TVoMemoryStream* Stream) {
  if (!Stream) return;
  if (--Stream->RefCount < 1) delete Stream;
}

}  // namespace app
