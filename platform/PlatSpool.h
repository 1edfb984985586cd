// Output written a block at a time: a buffer in front of a stream, so that
// many small pieces (a statement, a line, a record) cost one write per
// block; and a spool, which gathers output that can only go out once a
// part before it is complete, without holding it whole in memory.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/PlatStreams.h"

namespace plat {

// Writes to Target through a buffer of Block bytes. Flush hands on what is
// held; destruction flushes too (a failing write is then dropped: call
// Flush to see it). Once a write to Target failed, every later Flush
// raises EWriteError, so a failure met while the output was made (and
// perhaps caught there) is still told at the end. Discard drops what is
// held. Position and Size count what was handed in. Other seeks and
// reading are refused (EStreamError). Target is not owned and must outlive
// the buffer.
class TBufferedWriter final : public TStream {
 public:
  explicit TBufferedWriter(TStream& Target, int64_t Block = int64_t{1} << 16);
  ~TBufferedWriter() override;
  TBufferedWriter(const TBufferedWriter&) = delete;
  TBufferedWriter& operator=(const TBufferedWriter&) = delete;

  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t Size() override { return Position(); }
  void SetSize(int64_t NewSize) override;
  void Flush();
  void Discard() { pending_.clear(); }

 private:
  TStream& target_;
  int64_t block_;
  int64_t base_;  // Target's position when the held bytes begin
  std::string pending_;
  bool failed_ = false;
};

// A stream passed on to a writer that does not report failures: every
// call goes to Target, and a write that Target takes short (or refuses by
// raising) is noted in Failed, for the caller to tell afterwards. Target is
// not owned.
class TWriteWatch final : public TStream {
 public:
  explicit TWriteWatch(TStream& Target) : target_(Target) {}
  int64_t Read(void* Buffer, int64_t Count) override { return target_.Read(Buffer, Count); }
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override { return target_.Seek(Offset, Origin); }
  int64_t Size() override { return target_.Size(); }
  void SetSize(int64_t NewSize) override { target_.SetSize(NewSize); }
  bool Failed() const { return failed_; }

 private:
  TStream& target_;
  bool failed_ = false;
};

// Bytes written in order and read back once, from the start: held in
// memory up to MemoryLimit bytes, beyond that in an unnamed file of the
// temporary folder, removed with the spool. Where no such file can be made
// the bytes stay in memory.
class TSpoolStream final : public TStream {
 public:
  explicit TSpoolStream(int64_t MemoryLimit = int64_t{4} << 20);
  ~TSpoolStream() override;
  TSpoolStream(const TSpoolStream&) = delete;
  TSpoolStream& operator=(const TSpoolStream&) = delete;

  // Reading is CopyTo's; Read itself gives nothing.
  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  // Only the position (the count written) is known; other seeks raise
  // EStreamError.
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t Size() override { return size_; }
  // 0 empties the spool; other sizes raise EStreamError.
  void SetSize(int64_t NewSize) override;
  // Writes every byte written so far, in order, to Target.
  void CopyTo(TStream& Target);
  // The bytes as one text (tests and small outputs).
  std::string Text();
  bool InFile() const { return fd_ >= 0; }

 private:
  void ToFile();
  void FlushFile();

  int64_t limit_;
  int64_t size_ = 0;
  std::string memory_;  // all the bytes, or (in a file) those not yet written to it
  int fd_ = -1;
};

}  // namespace plat
