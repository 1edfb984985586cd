#include "engine/core/CorvaneFileData.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "platform/PlatStreams.h"

namespace engine {

namespace {
// The loader reads a few bytes at each object's offset, in file order, and
// the parser an object's text at a time: blocks of this size, a few kept,
// turn those into few reads of the file.
constexpr int64_t kBlockSize = 64 * 1024;
constexpr size_t kKeptBlocks = 16;
// Pieces of this size and more (pictures, fonts) are read straight.
constexpr int64_t kStraightRead = 2 * kBlockSize;
}  // namespace

TPDFFileData::TPDFFileData() : blocks_(kBlockSize, kKeptBlocks, kStraightRead) {}
TPDFFileData::~TPDFFileData() = default;
TPDFFileData::TPDFFileData(TPDFFileData&&) noexcept = default;
TPDFFileData& TPDFFileData::operator=(TPDFFileData&&) noexcept = default;

void TPDFFileData::Assign(std::string Bytes) {
  Clear();
  bytes_ = std::move(Bytes);
}

void TPDFFileData::Assign(std::unique_ptr<plat::TStream> File) {
  Clear();
  if (!File) return;
  try {
    fileSize_ = std::max<int64_t>(0, File->Size());
  } catch (const std::exception&) {
    fileSize_ = 0;
  }
  file_ = std::move(File);
}

void TPDFFileData::Clear() {
  bytes_ = std::string();
  file_.reset();
  fileSize_ = 0;
  base_ = 0;
  blocks_.Clear();
}

int64_t TPDFFileData::size() const {
  const int64_t whole = file_ ? fileSize_ : static_cast<int64_t>(bytes_.size());
  return std::max<int64_t>(0, whole - base_);
}

void TPDFFileData::SetBase(int64_t Base) {
  const int64_t whole = file_ ? fileSize_ : static_cast<int64_t>(bytes_.size());
  base_ = std::clamp<int64_t>(Base, 0, whole);
}

std::string TPDFFileData::substr(int64_t Position, int64_t Count) const {
  const int64_t size = this->size();
  if (Position < 0 || Position >= size || Count <= 0) return {};
  Count = std::min(Count, size - Position);
  if (!file_) return bytes_.substr(static_cast<size_t>(base_ + Position), static_cast<size_t>(Count));
  std::string out;
  blocks_.Read(*file_, base_ + Position, Count, out);
  return out;
}

bool TPDFFileData::At(int64_t Position, std::string_view Text) const {
  return substr(Position, static_cast<int64_t>(Text.size())) == Text;
}

int64_t TPDFFileData::Find(std::string_view Needle, int64_t From) const {
  if (Needle.empty()) return From;
  const int64_t size = this->size();
  const int64_t overlap = static_cast<int64_t>(Needle.size()) - 1;
  constexpr int64_t kWindow = 1 << 20;
  for (int64_t at = std::max<int64_t>(0, From); at < size; at += kWindow) {
    const std::string window = substr(at, kWindow + overlap);
    const size_t found = window.find(Needle);
    if (found != std::string::npos) return at + static_cast<int64_t>(found);
  }
  return -1;
}

}  // namespace engine
