// Byte streams: the abstract TStream, an in-memory stream and a file stream
// opened by a UTF-16 name. Positions and sizes are 64-bit throughout.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>
#include <string_view>

#include "platform/PlatExceptions.h"

namespace plat {

class EStreamError : public Exception {
 public:
  using Exception::Exception;
};
class EFCreateError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
class EFOpenError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
class EReadError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
class EWriteError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};

enum TSeekOrigin : int32_t { soBeginning = 0, soCurrent = 1, soEnd = 2 };

// File open modes: the low nibble is the access, the next one the sharing.
constexpr uint16_t fmCreate = 0xFF00;
constexpr uint16_t fmOpenRead = 0x0000;
constexpr uint16_t fmOpenWrite = 0x0001;
constexpr uint16_t fmOpenReadWrite = 0x0002;
// Sharing flags are accepted for compatibility and are advisory only: POSIX
// has no mandatory share locks, so other openers are never refused.
constexpr uint16_t fmShareCompat = 0x0000;
constexpr uint16_t fmShareExclusive = 0x0010;
constexpr uint16_t fmShareDenyWrite = 0x0020;
constexpr uint16_t fmShareDenyRead = 0x0030;
constexpr uint16_t fmShareDenyNone = 0x0040;

class TStream {
 public:
  virtual ~TStream() = default;
  TStream() = default;
  TStream(const TStream&) = delete;
  TStream& operator=(const TStream&) = delete;

  // Transfers up to Count bytes and returns how many moved (0 at the end or
  // on failure; a negative Count moves nothing).
  virtual int64_t Read(void* Buffer, int64_t Count) = 0;
  virtual int64_t Write(const void* Buffer, int64_t Count) = 0;
  // Returns the new position; raises EStreamError when the move is invalid.
  virtual int64_t Seek(int64_t Offset, TSeekOrigin Origin) = 0;

  int64_t Position() { return Seek(0, soCurrent); }
  void SetPosition(int64_t Pos) { Seek(Pos, soBeginning); }
  virtual int64_t Size();
  // Sets the end of the stream; the position is kept unless it lay beyond.
  virtual void SetSize(int64_t NewSize) = 0;

  // Like Read/Write but raise EReadError/EWriteError on a short transfer.
  void ReadBuffer(void* Buffer, int64_t Count);
  void WriteBuffer(const void* Buffer, int64_t Count);
  void WriteBuffer(std::string_view Bytes) { WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size())); }

  // Copies Count bytes from Source's position; Count 0 copies the whole of
  // Source from its start. Returns the bytes copied.
  int64_t CopyFrom(TStream& Source, int64_t Count);
};

// Bytes kept out of the way while they are not used: deflated in memory, or
// in a file of their own (as they are or deflated), which goes when they
// go. Reading them back is safe from several threads at once.
class TKeptBytes {
 public:
  TKeptBytes() = default;
  ~TKeptBytes();
  TKeptBytes(TKeptBytes&& Other) noexcept;
  TKeptBytes& operator=(TKeptBytes&& Other) noexcept;
  TKeptBytes(const TKeptBytes&) = delete;
  TKeptBytes& operator=(const TKeptBytes&) = delete;

  // Deflated in memory when that saves a fair share (PackBytes); false
  // (nothing kept) otherwise. Sample as PackBytes takes it.
  bool Pack(std::string_view Bytes, bool Sample = true);
  // Written to a new file in Folder (a folder path ending in "/"),
  // deflated first when Deflate and packing pays; false (nothing kept)
  // when the file cannot be written.
  bool Store(std::string_view Bytes, const std::string& Folder, bool Deflate);
  // Moves the deflated bytes held in memory to a new file in Folder;
  // false when they stay (no file could be written).
  bool MoveToFile(const std::string& Folder);
  // Takes the file at Path, written whole (its bytes as they are), as its
  // own: it goes when they go. False (nothing kept) when it is no regular
  // file.
  bool Adopt(const std::string& Path);
  // Takes bytes deflated by PackBytes, whose own size is Size. Blocks, when
  // given, are where each kPackBlock bytes of them begin in Packed, each
  // deflated on its own after a full flush (TDeflateStream): a part of
  // them can then be read without inflating the rest.
  void SetPacked(std::string Packed, int64_t Size, std::vector<int64_t> Blocks = {});
  static constexpr int64_t kPackBlock = int64_t{64} << 10;
  bool Empty() const { return size_ < 0; }
  // The count of the bytes themselves.
  int64_t Size() const { return size_ < 0 ? 0 : size_; }
  bool InFile() const { return !path_.empty(); }
  // The file holding them (empty when they are in memory).
  const std::string& FilePath() const { return path_; }
  // Their file is still the one written, whole: not removed, replaced or
  // cut short since (true when they are in memory).
  bool FileIntact() const;
  // The memory they take here.
  int64_t HeldBytes() const { return static_cast<int64_t>(packed_.size()); }
  // The bytes themselves into Out; raises EStreamError when they cannot be
  // read back (a damaged block, a file that went).
  void CopyTo(std::string& Out) const;
  // Lets the bytes go (the file too).
  void Clear();

 private:
  // A new file in Folder holding Data; its path, or empty when none.
  static std::string WriteFile(std::string_view Data, const std::string& Folder);
  // Records the identity and length of the file just written.
  void NoteFile();
  friend class TMemoryStreamReader;
  std::string packed_;  // deflated bytes held in memory
  std::vector<int64_t> blocks_;  // where each block starts in the deflated bytes
  std::string path_;    // the file, when they are in one
  // The file as it was written: its identity and length.
  uint64_t fileDevice_ = 0, fileInode_ = 0;
  int64_t fileSize_ = 0;
  bool fileDeflated_ = false;
  int64_t size_ = -1;
};

// A stream over a growable block of memory. The bytes are available as a
// std::string for direct access (Memory() points at them).
//
// A stream held long and used rarely can keep its bytes out of the way
// (Pack deflates them in memory, Store moves them to a file, SetKeptBytes
// takes bytes kept elsewhere): any later access other than Size, Position
// and CopyBytes brings them back first, so users of the stream see no
// difference. Bringing back is safe from several threads at once;
// everything else is as thread-safe as a std::string.
class TMemoryStream : public TStream {
 public:
  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t Size() override { return packed_.load(std::memory_order_acquire) ? packedSize_ : static_cast<int64_t>(data_.size()); }
  void SetSize(int64_t NewSize) override;

  void Clear();
  char* Memory() { return Unpacked().data(); }
  const char* Memory() const { return Unpacked().data(); }
  const std::string& Bytes() const { return Unpacked(); }
  // Replaces the content and rewinds.
  void SetBytes(std::string Bytes);

  // Deflates the bytes when that saves a fair share of them (the position
  // is kept); false when they stay as they are (small or incompressible).
  bool Pack();
  // Moves the bytes to a file of their own in Folder (the position is
  // kept); false when they stay (no file could be written).
  bool Store(const std::string& Folder);
  // The bytes are kept out of the way (deflated or in a file).
  bool Packed() const { return packed_.load(std::memory_order_acquire); }
  // The file the bytes are kept in; empty when they are in memory.
  std::string KeptFile() const;
  // False when the bytes are kept in a file that was removed, replaced or
  // cut short since it was written: they can no longer be brought back.
  bool KeptFileIntact() const;
  // Bytes deflated by PackBytes; the stream rewinds. Size is the count of
  // the inflated bytes; Blocks as TKeptBytes::SetPacked takes them.
  void SetPackedBytes(std::string Packed, int64_t Size, std::vector<int64_t> Blocks = {});
  // Takes bytes kept elsewhere as its own; the stream rewinds.
  void SetKeptBytes(TKeptBytes Kept);
  // Deflates Bytes into Packed; false (Packed empty) when packing would not
  // save a fair share. Large bytes have a sample of them deflated first,
  // unless not Sample: bytes that mostly pack well (a picture of a page)
  // are deflated in one pass.
  static bool PackBytes(std::string_view Bytes, std::string& Packed, bool Sample = true);
  // The bytes into Out, inflated when packed, the stream left as it is.
  void CopyBytes(std::string& Out) const;

  // Loads the whole of Stream (from its start) and rewinds.
  void LoadFromStream(TStream& Stream);
  void SaveToStream(TStream& Stream) const;
  void LoadFromFile(const std::u16string& FileName);
  void SaveToFile(const std::u16string& FileName) const;

 private:
  std::string& Unpacked() const {
    if (packed_.load(std::memory_order_acquire)) Unpack();
    return data_;
  }
  void Unpack() const;
  void DropPacked();
  friend class TMemoryStreamReader;

  mutable std::string data_;
  int64_t pos_ = 0;
  // While packed_ is set, data_ is empty and kept_ holds the bytes, of
  // which there are packedSize_ (kept when they come back, for readers of
  // the size on other threads).
  mutable TKeptBytes kept_;
  int64_t packedSize_ = 0;
  mutable std::atomic<bool> packed_{false};
};

// Reads the bytes of a memory stream, from their start, where they are
// kept, without a copy of them all: bytes in memory as they stand, bytes in
// a file of their own where they lie in it, and deflated bytes a block at
// a time when they were deflated in blocks (TDeflateStream); file and
// deflated bytes are taken a block of TKeptBytes::kPackBlock bytes at a
// time and the last few blocks kept, so a long document kept out of the
// way is read as its reader asks for its parts.
// Deflated bytes without blocks are inflated whole at the first read. The
// stream must outlive the reader and keep its bytes meanwhile. Release lets
// go of what the reader holds (its file, what it inflated) until the next
// read, so many readers may stand while a few are read.
class TMemoryStreamReader final : public TStream {
 public:
  explicit TMemoryStreamReader(const TMemoryStream& Source);
  ~TMemoryStreamReader() override;
  TMemoryStreamReader(const TMemoryStreamReader&) = delete;
  TMemoryStreamReader& operator=(const TMemoryStreamReader&) = delete;

  // Raises EStreamError when the kept bytes cannot be read (their file went
  // or changed, a damaged block).
  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t Size() override { return size_; }
  void SetSize(int64_t) override;
  void Release();
  // The memory the reader holds now.
  int64_t HeldBytes() const;
  // The blocks read (from a file) or inflated so far, each time counted.
  int64_t BlocksRead() const { return inflated_; }

 private:
  // The part of the kept bytes from Pos into Buffer.
  void ReadKept(const TKeptBytes& Kept, int64_t Pos, char* Buffer, int64_t Count);
  const std::string& Block(const TKeptBytes& Kept, int64_t Index);
  void ReadFile(const TKeptBytes& Kept, int64_t Pos, char* Buffer, int64_t Count);

  const TMemoryStream& source_;
  int64_t size_ = 0;
  int64_t pos_ = 0;
  int fd_ = -1;
  // The blocks inflated last, most recent first.
  std::vector<std::pair<int64_t, std::string>> blocks_;
  std::string whole_;  // deflated bytes without blocks, inflated
  bool haveWhole_ = false;
  int64_t inflated_ = 0;
};

// A stream over an open operating-system file descriptor, not owned.
class THandleStream : public TStream {
 public:
  explicit THandleStream(int Handle) : handle_(Handle) {}
  int Handle() const { return handle_; }
  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  // A regular file's size from the descriptor, without moving the position.
  int64_t Size() override;
  void SetSize(int64_t NewSize) override;

 protected:
  int handle_;
};

// A file opened by a UTF-16 name. Mode is fmCreate (create or truncate, read
// and write) or fmOpenRead/fmOpenWrite/fmOpenReadWrite of an existing file,
// each OR-ed with an advisory share flag. Rights is accepted and ignored
// (files are created with mode 0666 under the umask).
// Raises EFCreateError / EFOpenError when the file cannot be created/opened.
class TFileStream : public THandleStream {
 public:
  TFileStream(const std::u16string& FileName, uint16_t Mode, uint32_t Rights = 0);
  ~TFileStream() override;
  const std::u16string& FileName() const { return name_; }

 private:
  std::u16string name_;
};

// Opens a file descriptor for a UTF-16 name with the open-mode convention
// above; -1 with errno set on failure. Shared by the file stream classes.
int OpenFileHandle(const std::u16string& FileName, uint16_t Mode);

}  // namespace plat
