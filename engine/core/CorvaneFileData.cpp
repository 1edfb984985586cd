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

TPDFFileData::TPDFFileData() = default;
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
  blocks_.clear();
  nextBlock_ = 0;
}

int64_t TPDFFileData::size() const {
  const int64_t whole = file_ ? fileSize_ : static_cast<int64_t>(bytes_.size());
  return std::max<int64_t>(0, whole - base_);
}

void TPDFFileData::SetBase(int64_t Base) {
  const int64_t whole = file_ ? fileSize_ : static_cast<int64_t>(bytes_.size());
  base_ = std::clamp<int64_t>(Base, 0, whole);
}

void TPDFFileData::ReadFile(int64_t At, int64_t Count, std::string& Out) const {
  const size_t start = Out.size();
  Out.resize(start + static_cast<size_t>(Count));
  int64_t got = 0;
  try {
    file_->Seek(At, plat::soBeginning);
    while (got < Count) {
      const int64_t n = file_->Read(Out.data() + start + got, Count - got);
      if (n <= 0) break;
      got += n;
    }
  } catch (const std::exception&) {
  }
  Out.resize(start + static_cast<size_t>(got));
}

const std::string& TPDFFileData::Block(int64_t Index) const {
  for (const TBlock& b : blocks_)
    if (b.Index == Index) return b.Data;
  TBlock* b = nullptr;
  if (blocks_.size() < kKeptBlocks) {
    if (blocks_.empty()) blocks_.reserve(kKeptBlocks);
    b = &blocks_.emplace_back();
  } else {
    // The oldest block read goes.
    b = &blocks_[nextBlock_];
    nextBlock_ = (nextBlock_ + 1) % kKeptBlocks;
  }
  b->Index = Index;
  b->Data.clear();
  const int64_t at = Index * kBlockSize;
  ReadFile(at, std::min(kBlockSize, fileSize_ - at), b->Data);
  return b->Data;
}

std::string TPDFFileData::substr(int64_t Position, int64_t Count) const {
  const int64_t size = this->size();
  if (Position < 0 || Position >= size || Count <= 0) return {};
  Count = std::min(Count, size - Position);
  if (!file_) return bytes_.substr(static_cast<size_t>(base_ + Position), static_cast<size_t>(Count));
  std::string out;
  int64_t at = base_ + Position;
  if (Count >= kStraightRead) {
    ReadFile(at, Count, out);
    return out;
  }
  out.reserve(static_cast<size_t>(Count));
  const int64_t end = at + Count;
  while (at < end) {
    const std::string& block = Block(at / kBlockSize);
    const int64_t offset = at % kBlockSize;
    if (offset >= static_cast<int64_t>(block.size())) break;  // the file is shorter now
    const int64_t n = std::min(end - at, static_cast<int64_t>(block.size()) - offset);
    out.append(block, static_cast<size_t>(offset), static_cast<size_t>(n));
    at += n;
  }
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
