/*
 * Puts memory between many small writes and their destination. TBufferedWriter appends to a string
 * and hands it on when a block is full, keeping base_ in step so that the position can be told
 * without asking the target. TWriteWatch adds no buffer and only remembers that a write went
 * wrong. TSpoolStream starts in memory and changes to a file once its limit is passed; from then
 * on its memory is just the tail not yet written, which CopyTo flushes before it reads the file
 * back.
 */
#include "platform/PlatSpool.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/PlatSystem.h"
#include "platform/PlatText.h"

namespace plat {

// ---- TBufferedWriter ----

TBufferedWriter::TBufferedWriter(TStream& Target, int64_t Block)
    : target_(Target), block_(std::max<int64_t>(Block, 1)), base_(Target.Position()) {
  pending_.reserve(static_cast<size_t>(block_));
}

TBufferedWriter::~TBufferedWriter() {
  // An exception that left a destructor would end the program.
  try {
    Flush();
  } catch (...) {
  }
}

int64_t TBufferedWriter::Read(void*, int64_t) { throw EStreamError("A write buffer is not read"); }

int64_t TBufferedWriter::Write(const void* Buffer, int64_t Count) {
  if (Count <= 0) return 0;
  // With a block of 65536, 10 bytes held and a piece of 70000, Flush moves base_ on by 10, the
  // direct write by 70000, and the order of the bytes is kept.
  if (Count >= block_) {
    // A large piece goes straight on, after what is held.
    Flush();
    try {
      target_.WriteBuffer(Buffer, Count);
    } catch (...) {
      failed_ = true;
      throw;
    }
    base_ += Count;
    return Count;
  }
  pending_.append(static_cast<const char*>(Buffer), static_cast<size_t>(Count));
  if (static_cast<int64_t>(pending_.size()) >= block_) Flush();
  return Count;
}

int64_t TBufferedWriter::Seek(int64_t Offset, TSeekOrigin Origin) {
  // The held bytes count as written: with base_ 100 and 20 bytes pending the position is 120.
  const int64_t here = base_ + static_cast<int64_t>(pending_.size());
  if ((Origin == soCurrent && Offset == 0) || (Origin == soBeginning && Offset == here) ||
      (Origin == soEnd && Offset == 0))
    return here;
  throw EStreamError("A write buffer only tells its position");
}

void TBufferedWriter::SetSize(int64_t) { throw EStreamError("A write buffer cannot be resized"); }

void TBufferedWriter::Flush() {
  // Small pieces are still accepted after a failure; they are dropped here, and the caller learns
  // of it by the exception.
  if (failed_) {
    pending_.clear();
    throw EWriteError("The output could not be written");
  }
  if (pending_.empty()) return;
  try {
    target_.WriteBuffer(pending_);
  } catch (...) {
    failed_ = true;
    pending_.clear();
    throw;
  }
  base_ += static_cast<int64_t>(pending_.size());
  pending_.clear();
}

// ---- TWriteWatch ----

int64_t TWriteWatch::Write(const void* Buffer, int64_t Count) {
  try {
    const int64_t n = target_.Write(Buffer, Count);
    // The short count is passed on unchanged. Nothing in this class resets the mark, so it covers
    // all writes since construction.
    if (n != Count) failed_ = true;
    return n;
  } catch (...) {
    failed_ = true;
    throw;
  }
}

// ---- TSpoolStream ----

namespace {
constexpr size_t kFileBlock = size_t{1} << 16;
}

TSpoolStream::TSpoolStream(int64_t MemoryLimit) : limit_(std::max<int64_t>(MemoryLimit, 0)) {}

TSpoolStream::~TSpoolStream() {
  if (fd_ >= 0) ::close(fd_);
}

int64_t TSpoolStream::Read(void*, int64_t) { return 0; }

void TSpoolStream::ToFile() {
  const std::string dir = Utf16ToUtf8(GetTempPath());
  int fd = -1;
#ifdef O_TMPFILE
  // O_TMPFILE makes a file without a name. Where the folder's file system does not support it, the
  // open fails and the mkstemp way is tried.
  fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
#endif
  if (fd < 0) {
    std::string path = dir + "corvane-spool-XXXXXX";
    fd = ::mkstemp(path.data());
    // Once unlinked, the file lives on only through its descriptor, and its space is freed when
    // that is closed.
    if (fd >= 0) ::unlink(path.c_str());
  }
  if (fd < 0) {
    // No file to be had: the bytes stay in memory.
    limit_ = INT64_MAX;
    return;
  }
  fd_ = fd;
  FlushFile();
}

void TSpoolStream::FlushFile() {
  // write may take fewer bytes than offered, so the loop goes on from where it stopped.
  size_t done = 0;
  while (done < memory_.size()) {
    const ssize_t n = ::write(fd_, memory_.data() + done, memory_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw EWriteError("Spool file cannot be written: " + std::string(std::strerror(errno)));
    done += static_cast<size_t>(n);
  }
  memory_.clear();
}

int64_t TSpoolStream::Write(const void* Buffer, int64_t Count) {
  if (Count <= 0) return 0;
  memory_.append(static_cast<const char*>(Buffer), static_cast<size_t>(Count));
  size_ += Count;
  if (fd_ >= 0) {
    if (memory_.size() >= kFileBlock) FlushFile();
  } else if (size_ > limit_) {
    ToFile();
  }
  return Count;
}

int64_t TSpoolStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  if ((Origin == soCurrent && Offset == 0) || (Origin == soBeginning && Offset == size_) ||
      (Origin == soEnd && Offset == 0))
    return size_;
  throw EStreamError("A spool only tells its position");
}

void TSpoolStream::SetSize(int64_t NewSize) {
  if (NewSize != 0) throw EStreamError("A spool can only be emptied");
  if (fd_ >= 0) ::close(fd_);
  // Without a descriptor the next bytes gather in memory again, and a new file is made if they
  // pass the limit.
  fd_ = -1;
  memory_.clear();
  std::string().swap(memory_);
  size_ = 0;
}

void TSpoolStream::CopyTo(TStream& Target) {
  if (fd_ < 0) {
    Target.WriteBuffer(memory_);
    return;
  }
  FlushFile();
  std::vector<char> block(kFileBlock * 16);
  off_t at = 0;
  for (;;) {
    // pread works at its own offset and leaves the descriptor's at the end, so more can be written
    // after a copy, and a second copy starts at the first byte again.
    const ssize_t n = ::pread(fd_, block.data(), block.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw EReadError("Spool file cannot be read: " + std::string(std::strerror(errno)));
    if (n == 0) break;
    Target.WriteBuffer(block.data(), n);
    at += n;
  }
}

std::string TSpoolStream::Text() {
  TMemoryStream out;
  CopyTo(out);
  return out.Bytes();
}

}  // namespace plat
