/*
 * Moves bytes between memory, files and descriptors behind one stream interface, and lets a memory
 * stream trade its plain bytes for a kept form: deflated in memory, or raw or deflated in a file.
 * A TMemoryStream has its content in data_ or in a TKeptBytes, and packed_ tells which. Unpack
 * turns the kept form back into data_, while CopyBytes and TMemoryStreamReader read from it and
 * leave it in place. One shared mutex orders them: those two hold it shared, Unpack and DropPacked
 * exclusively. A TKeptBytes owns its file and unlinks it when cleared.
 */
#include "platform/PlatStreams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <new>
#include <stdexcept>
#include <vector>

#include "platform/PlatText.h"

namespace plat {

// Measures by seeking to the end and back, so it needs a stream that can seek; the position is the
// same afterwards.
int64_t TStream::Size() {
  const int64_t pos = Seek(0, soCurrent);
  const int64_t end = Seek(0, soEnd);
  Seek(pos, soBeginning);
  return end;
}

void TStream::ReadBuffer(void* Buffer, int64_t Count) {
  if (Count <= 0) return;
  // Read is asked once, so a short count is an error here even if more bytes would follow. A
  // stream whose source delivers in portions has to loop inside its own Read, as THandleStream
  // does.
  if (Read(Buffer, Count) != Count) throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* Buffer, int64_t Count) {
  if (Count <= 0) return;
  if (Write(Buffer, Count) != Count) throw EWriteError("Stream write error");
}

int64_t TStream::CopyFrom(TStream& Source, int64_t Count) {
  // A Count of 0 means the whole source from its start; with another Count copying begins at the
  // source's current position.
  if (Count == 0) {
    Source.SetPosition(0);
    Count = Source.Size();
  }
  if (Count <= 0) return 0;
  constexpr int64_t kBlock = 1 << 16;
  std::vector<char> buf(static_cast<size_t>(std::min(Count, kBlock)));
  int64_t done = 0;
  // Blocks already copied stay in this stream if a later one raises. A Count of 100000 goes as
  // 65536 and then 34464 bytes.
  while (done < Count) {
    const int64_t n = std::min(Count - done, kBlock);
    Source.ReadBuffer(buf.data(), n);
    WriteBuffer(buf.data(), n);
    done += n;
  }
  return done;
}

// ---- TMemoryStream ----

namespace {
// Packing pays only for blocks of some size that shrink by a quarter.
constexpr size_t kMinPackedInput = 4096;
// From this size on a sample of kSampleSlices slices of kSampleSlice bytes
// must shrink by a tenth before the whole is packed.
constexpr size_t kSampledInput = 32768;
constexpr size_t kSampleSlices = 8;
constexpr size_t kSampleSlice = 2048;
// The most room for deflated bytes a thread keeps between packs.
constexpr size_t kKeptScratch = size_t{1} << 20;

// Copies of packed bytes may be inflated on several threads at once; a
// stream that unpacks for good or drops its packed bytes waits for them.
std::shared_mutex& UnpackMutex() {
  // One mutex serves all memory streams of the process, so unpacking one of them also waits for
  // copies being made from others.
  static std::shared_mutex m;
  return m;
}

bool Inflate(const std::string& Packed, int64_t Size, std::string& Out) {
  Out.resize(static_cast<size_t>(Size));
  uLongf n = static_cast<uLongf>(Size);
  const int rc = uncompress(reinterpret_cast<Bytef*>(Out.data()), &n,
                            reinterpret_cast<const Bytef*>(Packed.data()), static_cast<uLong>(Packed.size()));
  // The size must match exactly: uncompress reports an error when there is more than Size, and a
  // smaller n shows that there was less.
  return rc == Z_OK && n == static_cast<uLongf>(Size);
}
// Deflates In at level 1 into Out (room for compressBound bytes), the
// bytes compress2 gives, through one deflate state per thread kept from call
// to call: making a state (a quarter of a megabyte, its table cleared)
// costs more than deflating a thumbnail of white paper.
bool DeflateFast(const void* In, size_t Count, void* Out, uLongf& OutCount) {
  struct TState {
    z_stream Z{};
    bool Ready = false;
    ~TState() {
      if (Ready) deflateEnd(&Z);
    }
  };
  // The state's memory is released by its destructor when the thread ends. deflateReset keeps that
  // memory and the level and only starts a new stream.
  thread_local TState state;
  if (!state.Ready) {
    if (deflateInit(&state.Z, 1) != Z_OK) return false;
    state.Ready = true;
  } else if (deflateReset(&state.Z) != Z_OK) {
    return false;
  }
  state.Z.next_in = static_cast<Bytef*>(const_cast<void*>(In));
  // zlib counts in 32 bits here; PackBytes turns larger inputs away before they reach this cast.
  state.Z.avail_in = static_cast<uInt>(Count);
  state.Z.next_out = static_cast<Bytef*>(Out);
  state.Z.avail_out = static_cast<uInt>(OutCount);
  // All input is there and the room is compressBound's, so one call with Z_FINISH has to reach the
  // end of the stream; another result counts as failure.
  if (deflate(&state.Z, Z_FINISH) != Z_STREAM_END) return false;
  OutCount = static_cast<uLongf>(state.Z.total_out);
  return true;
}
}  // namespace

bool TMemoryStream::PackBytes(std::string_view Bytes, std::string& Packed, bool Sample) {
  Packed.clear();
  if (Bytes.size() < kMinPackedInput || Bytes.size() > UINT32_MAX) return false;
  thread_local std::string scratch;
  if (Sample && Bytes.size() >= kSampledInput) {
    // Slices from all over the bytes are deflated first: bytes that are
    // deflated already (font programs, pictures, the page descriptions of a
    // PDF) are told in a fraction of the time packing them would take.
    std::string sample;
    sample.reserve(kSampleSlices * kSampleSlice);
    // The slices are spread so that the last one ends at or just before the end. For 32768 bytes
    // the step is 30720 / 7 = 4388, and the eighth slice covers 30716 to 32764.
    const size_t step = (Bytes.size() - kSampleSlice) / (kSampleSlices - 1);
    for (size_t i = 0; i < kSampleSlices; ++i) sample.append(Bytes.substr(i * step, kSampleSlice));
    uLongf m = compressBound(static_cast<uLong>(sample.size()));
    if (scratch.size() < m) scratch.resize(m);
    // The sample has 16384 bytes, so it must deflate to at most 1638 * 9 = 14742 bytes for the
    // packing to go on.
    if (!DeflateFast(sample.data(), sample.size(), scratch.data(), m) || m > sample.size() / 10 * 9) return false;
  }
  // Deflated into a buffer the thread keeps; only what it holds is copied
  // out, so neither the room for the worst case is cleared nor cut back.
  uLongf n = compressBound(static_cast<uLong>(Bytes.size()));
  if (scratch.size() < n) scratch.resize(n);
  // For 4096 bytes the packed form may take at most 1024 * 3 = 3072. A false result leaves Packed
  // empty, and the caller keeps its plain bytes.
  if (!DeflateFast(Bytes.data(), Bytes.size(), scratch.data(), n) || n > Bytes.size() / 4 * 3) return false;
  Packed.assign(scratch.data(), n);
  // A large one leaves its room to the system.
  if (scratch.size() > kKeptScratch) std::string().swap(scratch);
  return true;
}

// ---- TKeptBytes ----

TKeptBytes::~TKeptBytes() { Clear(); }

TKeptBytes::TKeptBytes(TKeptBytes&& Other) noexcept
    : packed_(std::move(Other.packed_)),
      blocks_(std::move(Other.blocks_)),
      path_(std::move(Other.path_)),
      fileDevice_(Other.fileDevice_),
      fileInode_(Other.fileInode_),
      fileSize_(Other.fileSize_),
      fileDeflated_(Other.fileDeflated_),
      size_(Other.size_) {
  // The path must be empty in the source, or its destructor would unlink the file that now belongs
  // to this object. A size of -1 marks an object that keeps nothing.
  Other.path_.clear();
  Other.packed_.clear();
  Other.size_ = -1;
}

TKeptBytes& TKeptBytes::operator=(TKeptBytes&& Other) noexcept {
  if (this != &Other) {
    // Gives up what this object kept before, its file included, while path_ still names that file.
    Clear();
    packed_ = std::move(Other.packed_);
    blocks_ = std::move(Other.blocks_);
    path_ = std::move(Other.path_);
    fileDevice_ = Other.fileDevice_;
    fileInode_ = Other.fileInode_;
    fileSize_ = Other.fileSize_;
    fileDeflated_ = Other.fileDeflated_;
    size_ = Other.size_;
    Other.path_.clear();
    Other.packed_.clear();
    Other.size_ = -1;
  }
  return *this;
}

// The file goes with the object. Assigning a new string, unlike clear, also lets go of the old
// buffer.
void TKeptBytes::Clear() {
  if (!path_.empty()) ::unlink(path_.c_str());
  path_.clear();
  packed_ = std::string();
  blocks_.clear();
  fileDeflated_ = false;
  size_ = -1;
}

bool TKeptBytes::Pack(std::string_view Bytes, bool Sample) {
  Clear();
  std::string packed;
  // Packed into a local string first; when PackBytes refuses, this object is left empty.
  if (!TMemoryStream::PackBytes(Bytes, packed, Sample)) return false;
  packed_ = std::move(packed);
  size_ = static_cast<int64_t>(Bytes.size());
  return true;
}

void TKeptBytes::SetPacked(std::string Packed, int64_t Size, std::vector<int64_t> Blocks) {
  if (Size < 0) throw EStreamError("Invalid stream size");
  Clear();
  packed_ = std::move(Packed);
  // Blocks that do not describe these bytes are not used.
  const size_t count = static_cast<size_t>((Size + kPackBlock - 1) / kPackBlock);
  // There must be one offset for each begun block of plain bytes (one byte over a full block makes
  // two), none smaller than the one before and none behind the end of the packed bytes. Without a
  // table the bytes are still readable, but a reader then has to inflate them as a whole.
  bool rising = Blocks.size() == count;
  for (size_t i = 0; rising && i < Blocks.size(); ++i)
    rising = Blocks[i] >= (i ? Blocks[i - 1] : 0) && Blocks[i] <= static_cast<int64_t>(packed_.size());
  if (rising) blocks_ = std::move(Blocks);
  size_ = Size;
}

std::string TKeptBytes::WriteFile(std::string_view Data, const std::string& Folder) {
  // A name of its own (mode 0600) in the folder given.
  std::string path = Folder + "~Kept_XXXXXX";
  const int fd = ::mkostemp(path.data(), O_CLOEXEC);
  if (fd < 0) return {};
  size_t done = 0;
  while (done < Data.size()) {
    const ssize_t n = ::write(fd, Data.data() + done, std::min<size_t>(Data.size() - done, 1 << 30));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  // A write error may show only at close, so its result counts too. A file that is not complete is
  // removed, and the empty path tells the caller.
  if (::close(fd) != 0 || done != Data.size()) {
    ::unlink(path.c_str());
    return {};
  }
  return path;
}

// Records device, inode and size, by which FileIntact and ReadFile later recognise the file. lstat
// looks at the entry itself, so a link put in its place does not match.
void TKeptBytes::NoteFile() {
  struct stat st {};
  if (::lstat(path_.c_str(), &st) != 0) return;
  fileDevice_ = static_cast<uint64_t>(st.st_dev);
  fileInode_ = static_cast<uint64_t>(st.st_ino);
  fileSize_ = st.st_size;
}

bool TKeptBytes::FileIntact() const {
  // Bytes held in memory have no file that could change.
  if (path_.empty()) return true;
  struct stat st {};
  return ::lstat(path_.c_str(), &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_dev) == fileDevice_ &&
         static_cast<uint64_t>(st.st_ino) == fileInode_ && st.st_size == fileSize_;
}

bool TKeptBytes::Store(std::string_view Bytes, const std::string& Folder, bool Deflate) {
  Clear();
  // When Pack refuses, because the bytes are too few or shrink too little, they are written plain
  // below. When packing worked but the file could not be written, nothing is kept at all.
  if (Deflate && Pack(Bytes)) {
    if (MoveToFile(Folder)) return true;
    Clear();
    return false;
  }
  path_ = WriteFile(Bytes, Folder);
  if (path_.empty()) return false;
  NoteFile();
  fileDeflated_ = false;
  size_ = static_cast<int64_t>(Bytes.size());
  return true;
}

// Takes over a file that exists already, as plain bytes. From here on this object owns it, and
// Clear or the destructor will unlink it. Links and other entries that are not regular files are
// refused and left alone.
bool TKeptBytes::Adopt(const std::string& Path) {
  Clear();
  struct stat st {};
  if (::lstat(Path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  path_ = Path;
  NoteFile();
  fileDeflated_ = false;
  size_ = st.st_size;
  return true;
}

bool TKeptBytes::MoveToFile(const std::string& Folder) {
  // Answers true when the bytes are in a file already and false when nothing is kept.
  if (size_ < 0 || !path_.empty()) return !path_.empty();
  std::string path = WriteFile(packed_, Folder);
  if (path.empty()) return false;
  path_ = std::move(path);
  NoteFile();
  // The file has the same deflated bytes as packed_ had, so the offsets in blocks_ stay valid for
  // it. A failed write returns before this, with packed_ untouched.
  fileDeflated_ = true;
  packed_ = std::string();
  return true;
}

void TKeptBytes::CopyTo(std::string& Out) const {
  // An object that keeps nothing gives an empty string and no error.
  if (size_ < 0) {
    Out.clear();
    return;
  }
  // Running out of memory is turned into EStreamError, so callers have one kind of failure to
  // handle.
  try {
    if (path_.empty()) {
      if (!Inflate(packed_, size_, Out)) throw EStreamError("Packed memory stream is damaged");
      return;
    }
    // The file holds the bytes, or their deflated form: as many bytes as
    // the file has, read in one go.
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw EStreamError("Kept memory stream cannot be read: " + std::string(std::strerror(errno)));
    struct stat st {};
    std::string raw;
    // The descriptor is closed before a failure is raised, so reading problems are only noted in
    // this flag.
    bool whole = ::fstat(fd, &st) == 0 && st.st_size >= 0;
    if (whole) {
      raw.resize(static_cast<size_t>(st.st_size));
      size_t done = 0;
      while (done < raw.size()) {
        const ssize_t n = ::read(fd, raw.data() + done, raw.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
      }
      whole = done == raw.size();
    }
    ::close(fd);
    if (!whole) throw EStreamError("Kept memory stream cannot be read");
    if (fileDeflated_) {
      if (!Inflate(raw, size_, Out)) throw EStreamError("Packed memory stream is damaged");
    } else {
      // Plain bytes carry no check of their own, so the length is compared with the one noted at
      // storing.
      if (static_cast<int64_t>(raw.size()) != size_) throw EStreamError("Kept memory stream is damaged");
      Out = std::move(raw);
    }
  } catch (const std::bad_alloc&) {
    throw EStreamError("Out of memory while expanding memory stream");
  } catch (const std::length_error&) {
    throw EStreamError("Out of memory while expanding memory stream");
  }
}

// ---- TMemoryStreamReader ----

namespace {
// Blocks a reader keeps inflated: a document's reader goes back and forth
// between its objects and its cross-reference table.
constexpr size_t kReaderBlocks = 8;
}  // namespace

// The size is taken once. If the source grows later, reading still ends here; if it shrinks, Read
// raises for bytes that are gone. The const_cast is there because Size is not a const method.
TMemoryStreamReader::TMemoryStreamReader(const TMemoryStream& Source)
    : source_(Source), size_(const_cast<TMemoryStream&>(Source).Size()) {}

TMemoryStreamReader::~TMemoryStreamReader() { Release(); }

// Gives back the descriptor and the memory but leaves the position, so reading can go on and
// fetches again what it needs. Swapping with empty temporaries frees the buffers, which clear
// alone need not do.
void TMemoryStreamReader::Release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  std::vector<std::pair<int64_t, std::string>>().swap(blocks_);
  std::string().swap(whole_);
  haveWhole_ = false;
}

int64_t TMemoryStreamReader::HeldBytes() const {
  int64_t held = static_cast<int64_t>(whole_.size());
  for (const auto& b : blocks_) held += static_cast<int64_t>(b.second.size());
  return held;
}

int64_t TMemoryStreamReader::Seek(int64_t Offset, TSeekOrigin Origin) {
  const int64_t base = Origin == soBeginning ? 0 : Origin == soCurrent ? pos_ : size_;
  // The sum is tested before it is made, since signed overflow is undefined. A position beyond the
  // end is accepted, and Read gives 0 there.
  if ((Offset > 0 && base > INT64_MAX - Offset) || base + Offset < 0) throw EStreamError("Invalid stream position");
  pos_ = base + Offset;
  return pos_;
}

void TMemoryStreamReader::SetSize(int64_t) { throw EStreamError("A stream reader is read only"); }

int64_t TMemoryStreamReader::Read(void* Buffer, int64_t Count) {
  if (Count <= 0 || pos_ >= size_) return 0;
  const int64_t n = std::min(Count, size_ - pos_);
  {
    // Held until the bytes are copied, so that Unpack and DropPacked cannot take them away in
    // between.
    std::shared_lock<std::shared_mutex> lock(UnpackMutex());
    if (source_.packed_.load(std::memory_order_relaxed)) {
      ReadKept(source_.kept_, pos_, static_cast<char*>(Buffer), n);
    } else {
      if (static_cast<int64_t>(source_.data_.size()) < pos_ + n) throw EStreamError("Stream read error");
      std::memcpy(Buffer, source_.data_.data() + pos_, static_cast<size_t>(n));
    }
  }
  // The position moves only after the copy, so a read that raised can be repeated from the same
  // place.
  pos_ += n;
  return n;
}

void TMemoryStreamReader::ReadKept(const TKeptBytes& Kept, int64_t Pos, char* Buffer, int64_t Count) {
  if (Kept.size_ < Pos + Count) throw EStreamError("Stream read error");
  const bool rawFile = !Kept.path_.empty() && !Kept.fileDeflated_;
  // Deflated bytes without a block table can only be inflated from their start, so the whole is
  // expanded once and held until Release. With a table, or in a plain file, just the blocks
  // touched are fetched.
  if (!rawFile && Kept.blocks_.empty()) {
    if (!haveWhole_) {
      Kept.CopyTo(whole_);
      haveWhole_ = true;
    }
    std::memcpy(Buffer, whole_.data() + Pos, static_cast<size_t>(Count));
    return;
  }
  while (Count > 0) {
    // A read that begins 10 bytes before a block's end takes those 10 first, then goes on at
    // offset 0 of the next block.
    const int64_t index = Pos / TKeptBytes::kPackBlock, at = Pos % TKeptBytes::kPackBlock;
    // The reference holds only until the next call of Block, which may move or drop entries; the
    // bytes are copied out before that.
    const std::string& block = Block(Kept, index);
    const int64_t n = std::min<int64_t>(Count, static_cast<int64_t>(block.size()) - at);
    // Without progress the loop would not end.
    if (n <= 0) throw EStreamError("Packed memory stream is damaged");
    std::memcpy(Buffer, block.data() + at, static_cast<size_t>(n));
    Buffer += n;
    Pos += n;
    Count -= n;
  }
}

void TMemoryStreamReader::ReadFile(const TKeptBytes& Kept, int64_t Pos, char* Buffer, int64_t Count) {
  if (fd_ < 0) {
    // The file as it was written, or none.
    const int fd = ::open(Kept.path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    struct stat st {};
    // The check is made on the opened descriptor, so it speaks of the very file that will be read.
    // It is done once, as the descriptor stays open until Release.
    if (fd >= 0 && (::fstat(fd, &st) != 0 || static_cast<uint64_t>(st.st_dev) != Kept.fileDevice_ ||
                    static_cast<uint64_t>(st.st_ino) != Kept.fileInode_ || st.st_size != Kept.fileSize_)) {
      ::close(fd);
      throw EStreamError("Kept memory stream cannot be read: its file changed");
    }
    if (fd < 0) throw EStreamError("Kept memory stream cannot be read: " + std::string(std::strerror(errno)));
    fd_ = fd;
  }
  while (Count > 0) {
    // The offset is given with each call, so the descriptor's own position plays no part. One call
    // asks for at most 2^30 bytes.
    const ssize_t n = ::pread(fd_, Buffer, static_cast<size_t>(std::min<int64_t>(Count, 1 << 30)), Pos);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw EStreamError("Kept memory stream cannot be read");
    Buffer += n;
    Pos += n;
    Count -= n;
  }
}

const std::string& TMemoryStreamReader::Block(const TKeptBytes& Kept, int64_t Index) {
  // The list is ordered by last use, newest first. A hit moves to the front and the others keep
  // their order: with 5, 2, 9 held, asking for 9 leaves 9, 5, 2.
  for (size_t i = 0; i < blocks_.size(); ++i)
    if (blocks_[i].first == Index) {
      if (i > 0) std::rotate(blocks_.begin(), blocks_.begin() + static_cast<std::ptrdiff_t>(i),
                             blocks_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
      return blocks_.front().second;
    }
  // The last block is shorter unless the size is a multiple of kPackBlock. An index behind the end
  // gives 0 or less.
  const int64_t want = std::min(TKeptBytes::kPackBlock, Kept.size_ - Index * TKeptBytes::kPackBlock);
  if (want <= 0) throw EStreamError("Stream read error");
  // Puts a new block in front and drops the one unused for longest when the list is full.
  // inflated_ counts each block fetched, those read plain from a file too.
  auto keep = [this, Index](std::string Bytes) -> const std::string& {
    ++inflated_;
    if (blocks_.size() >= kReaderBlocks) blocks_.pop_back();
    blocks_.insert(blocks_.begin(), {Index, std::move(Bytes)});
    return blocks_.front().second;
  };
  // Bytes in a file as they are: the block read where it lies, in one call.
  if (!Kept.path_.empty() && !Kept.fileDeflated_) {
    std::string out(static_cast<size_t>(want), '\0');
    ReadFile(Kept, Index * TKeptBytes::kPackBlock, out.data(), want);
    return keep(std::move(out));
  }
  // The block's deflated bytes: from its start to the next block's (the
  // last one to the end).
  const size_t i = static_cast<size_t>(Index);
  if (i >= Kept.blocks_.size()) throw EStreamError("Packed memory stream is damaged");
  const int64_t from = Kept.blocks_[i];
  std::string file;
  std::string_view packed;
  if (Kept.path_.empty()) {
    packed = Kept.packed_;
  } else {
    // A deflated file: the block's part of it.
    const int64_t end = i + 1 < Kept.blocks_.size() ? Kept.blocks_[i + 1] : Kept.fileSize_;
    // An end before the start gives an empty part, which then fails as damaged.
    file.resize(static_cast<size_t>(std::max<int64_t>(0, end - from)));
    ReadFile(Kept, from, file.data(), static_cast<int64_t>(file.size()));
    packed = std::string_view(file);
  }
  // In memory the view covers all the packed bytes and the table's offsets apply; the part read
  // from a file begins with the block itself, so it is used from 0.
  const int64_t packedFrom = Kept.path_.empty() ? from : 0;
  const int64_t packedEnd = Kept.path_.empty()
                                ? (i + 1 < Kept.blocks_.size() ? Kept.blocks_[i + 1] : static_cast<int64_t>(packed.size()))
                                : static_cast<int64_t>(packed.size());
  std::string out(static_cast<size_t>(want), '\0');
  z_stream z{};
  // Negative window bits mean bare deflate data without the zlib header and checksum. Each offset
  // must therefore point at deflate data, the first one behind the header, and each block must be
  // decodable without the blocks before it.
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) throw EStreamError("Packed memory stream is damaged");
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data() + packedFrom));
  z.avail_in = static_cast<uInt>(packedEnd - packedFrom);
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(want);
  int rc = Z_OK;
  while (z.avail_out > 0 && rc == Z_OK) rc = inflate(&z, Z_SYNC_FLUSH);
  inflateEnd(&z);
  // A filled output is the test, not rc: a block in the middle does not end the deflate stream, so
  // Z_STREAM_END cannot be expected for it.
  if (z.avail_out != 0) throw EStreamError("Packed memory stream is damaged");
  return keep(std::move(out));
}

// ---- TMemoryStream ----

bool TMemoryStream::Pack() {
  if (Packed()) return true;
  TKeptBytes kept;
  // A refusal leaves the stream as it was, with its plain bytes.
  if (!kept.Pack(data_)) return false;
  // SetKeptBytes sets the position to 0, so it is saved and put back around the call.
  const int64_t pos = pos_;
  SetKeptBytes(std::move(kept));
  pos_ = pos;
  return true;
}

bool TMemoryStream::Store(const std::string& Folder) {
  if (Packed() && kept_.InFile()) return true;
  TKeptBytes kept;
  // Written plain, so that a reader can fetch any block with a single read and needs no table. On
  // failure the stream keeps the form it had.
  if (!kept.Store(Bytes(), Folder, false)) return false;
  const int64_t pos = pos_;
  SetKeptBytes(std::move(kept));
  pos_ = pos;
  return true;
}

void TMemoryStream::SetPackedBytes(std::string Packed, int64_t Size, std::vector<int64_t> Blocks) {
  TKeptBytes kept;
  kept.SetPacked(std::move(Packed), Size, std::move(Blocks));
  SetKeptBytes(std::move(kept));
}

void TMemoryStream::SetKeptBytes(TKeptBytes Kept) {
  // The old kept form goes first, and packed_ is set last. Its release store pairs with the
  // acquire loads elsewhere: a thread that sees true also sees the kept_ and packedSize_ written
  // before.
  DropPacked();
  data_ = std::string();
  packedSize_ = Kept.Size();
  kept_ = std::move(Kept);
  pos_ = 0;
  packed_.store(true, std::memory_order_release);
}

void TMemoryStream::Unpack() const {
  std::unique_lock<std::shared_mutex> lock(UnpackMutex());
  // Looked at again under the lock, as another thread may have unpacked while this one waited.
  if (!packed_.load(std::memory_order_relaxed)) return;
  std::string out;
  // Copied into a local string first: if this raises, the kept form and packed_ are unchanged and
  // no bytes are lost.
  kept_.CopyTo(out);
  data_ = std::move(out);
  kept_.Clear();
  packed_.store(false, std::memory_order_release);
}

// Throws the kept form away without inflating it, for callers that replace the content. data_ was
// emptied when the form was set, so the stream is empty afterwards.
void TMemoryStream::DropPacked() {
  if (!packed_.load(std::memory_order_acquire)) return;
  std::unique_lock<std::shared_mutex> lock(UnpackMutex());
  kept_.Clear();
  packed_.store(false, std::memory_order_release);
}

std::string TMemoryStream::KeptFile() const {
  if (!packed_.load(std::memory_order_acquire)) return {};
  std::shared_lock<std::shared_mutex> lock(UnpackMutex());
  // The first test avoids the lock for plain streams; the second one counts, as the form may have
  // been dropped in between.
  return packed_.load(std::memory_order_relaxed) ? kept_.FilePath() : std::string();
}

bool TMemoryStream::KeptFileIntact() const {
  if (!packed_.load(std::memory_order_acquire)) return true;
  std::shared_lock<std::shared_mutex> lock(UnpackMutex());
  // A stream with plain bytes depends on no file and counts as intact.
  return !packed_.load(std::memory_order_relaxed) || kept_.FileIntact();
}

// Copies the content without changing the form it is kept in. If another thread unpacks between
// the two tests, the second one fails and the copy comes from data_.
void TMemoryStream::CopyBytes(std::string& Out) const {
  if (packed_.load(std::memory_order_acquire)) {
    std::shared_lock<std::shared_mutex> lock(UnpackMutex());
    if (packed_.load(std::memory_order_relaxed)) {
      kept_.CopyTo(Out);
      return;
    }
  }
  Out = data_;
}

int64_t TMemoryStream::Read(void* Buffer, int64_t Count) {
  const int64_t size = Size();
  // Seek allows a position beyond the end; reading there gives 0 and no error.
  if (Count <= 0 || pos_ >= size) return 0;
  const int64_t n = std::min(Count, size - pos_);
  std::memcpy(Buffer, Unpacked().data() + pos_, static_cast<size_t>(n));
  pos_ += n;
  return n;
}

int64_t TMemoryStream::Write(const void* Buffer, int64_t Count) {
  if (Count <= 0) return 0;
  // An end that does not fit in 64 bits is answered with 0, which WriteBuffer turns into
  // EWriteError.
  if (pos_ > INT64_MAX - Count) return 0;
  // Called for its effect: below, data_ is changed directly and must hold the content.
  Unpacked();
  const int64_t end = pos_ + Count;
  if (pos_ == Size()) {
    // Appending: no zero fill of the new bytes before they are copied.
    try {
      data_.append(static_cast<const char*>(Buffer), static_cast<size_t>(Count));
    } catch (const std::bad_alloc&) {
      throw EStreamError("Out of memory while expanding memory stream");
    } catch (const std::length_error&) {
      throw EStreamError("Out of memory while expanding memory stream");
    }
    pos_ = end;
    return Count;
  }
  // With 10 bytes and position 8, writing 5 grows the stream to 13 and replaces bytes 8 to 12.
  // From position 20 the resize fills bytes 10 to 19 with zeros.
  if (end > Size()) SetSize(end);
  std::memcpy(data_.data() + pos_, Buffer, static_cast<size_t>(Count));
  pos_ = end;
  return Count;
}

int64_t TMemoryStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  int64_t base = 0;
  switch (Origin) {
    case soBeginning: base = 0; break;
    case soCurrent: base = pos_; break;
    case soEnd: base = Size(); break;
    default: throw EStreamError("Invalid seek origin");
  }
  if ((Offset > 0 && base > INT64_MAX - Offset) || base + Offset < 0)
    throw EStreamError("Invalid stream position");
  // A position beyond the end is allowed; the next write fills the gap.
  pos_ = base + Offset;
  return pos_;
}

void TMemoryStream::SetSize(int64_t NewSize) {
  if (NewSize < 0) throw EStreamError("Invalid stream size");
  // Nothing would survive, so the kept form is dropped and need not be inflated first.
  if (NewSize == 0) DropPacked();
  Unpacked();
  try {
    data_.resize(static_cast<size_t>(NewSize));
  } catch (const std::bad_alloc&) {
    throw EStreamError("Out of memory while expanding memory stream");
  } catch (const std::length_error&) {
    throw EStreamError("Out of memory while expanding memory stream");
  }
  // Shrinking draws the position back to the new end; growing leaves it where it was.
  if (pos_ > NewSize) pos_ = NewSize;
}

void TMemoryStream::Clear() {
  DropPacked();
  data_.clear();
  data_.shrink_to_fit();
  pos_ = 0;
}

void TMemoryStream::SetBytes(std::string Bytes) {
  DropPacked();
  data_ = std::move(Bytes);
  pos_ = 0;
}

void TMemoryStream::LoadFromStream(TStream& Stream) {
  Stream.SetPosition(0);
  const int64_t n = Stream.Size();
  DropPacked();
  // The room is made first and the source then reads straight into data_. If the source gives
  // fewer than n bytes, ReadBuffer raises and the stream keeps its new size.
  SetSize(n);
  pos_ = 0;
  Stream.ReadBuffer(data_.data(), n);
}

void TMemoryStream::SaveToStream(TStream& Stream) const {
  const std::string& bytes = Unpacked();
  // Writes everything from the first byte, whatever the position, which stays as it is.
  Stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

void TMemoryStream::LoadFromFile(const std::u16string& FileName) {
  TFileStream f(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(f);
}

void TMemoryStream::SaveToFile(const std::u16string& FileName) const {
  TFileStream f(FileName, fmCreate);
  SaveToStream(f);
}

// ---- THandleStream ----

int64_t THandleStream::Read(void* Buffer, int64_t Count) {
  if (Count <= 0 || handle_ < 0) return 0;
  int64_t done = 0;
  char* p = static_cast<char*>(Buffer);
  while (done < Count) {
    const size_t chunk = static_cast<size_t>(std::min<int64_t>(Count - done, 1 << 30));
    const ssize_t n = ::read(handle_, p + done, chunk);
    if (n < 0 && errno == EINTR) continue;
    // The end of the file and an error both stop the loop, and the count so far is returned.
    // Callers that need all the bytes use ReadBuffer, which raises on a short count.
    if (n <= 0) break;
    done += n;
  }
  return done;
}

int64_t THandleStream::Write(const void* Buffer, int64_t Count) {
  if (Count <= 0 || handle_ < 0) return 0;
  int64_t done = 0;
  const char* p = static_cast<const char*>(Buffer);
  // A pipe or a nearly full disk may take only part of a chunk, so the rest is offered again until
  // it is written or refused.
  while (done < Count) {
    const size_t chunk = static_cast<size_t>(std::min<int64_t>(Count - done, 1 << 30));
    const ssize_t n = ::write(handle_, p + done, chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

int64_t THandleStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  int whence = SEEK_SET;
  if (Origin == soCurrent) whence = SEEK_CUR;
  else if (Origin == soEnd) whence = SEEK_END;
  else if (Origin != soBeginning) throw EStreamError("Invalid seek origin");
  const off_t r = ::lseek(handle_, static_cast<off_t>(Offset), whence);
  if (r < 0) throw EStreamError(std::string("Seek failed: ") + std::strerror(errno));
  return static_cast<int64_t>(r);
}

int64_t THandleStream::Size() {
  struct stat st {};
  // For a regular file the size comes from fstat and the position is not touched. Other
  // descriptors are measured by seeking, which raises where that is impossible, as on a pipe.
  if (handle_ >= 0 && ::fstat(handle_, &st) == 0 && S_ISREG(st.st_mode)) return static_cast<int64_t>(st.st_size);
  return TStream::Size();
}

void THandleStream::SetSize(int64_t NewSize) {
  if (NewSize < 0) throw EStreamError("Invalid stream size");
  const int64_t pos = Position();
  if (::ftruncate(handle_, static_cast<off_t>(NewSize)) != 0)
    throw EStreamError(std::string("Cannot set file size: ") + std::strerror(errno));
  // ftruncate does not move the position; left behind the new end, the next write would make a gap
  // of zeros.
  if (pos > NewSize) Seek(NewSize, soBeginning);
}

// ---- TFileStream ----

int OpenFileHandle(const std::u16string& FileName, uint16_t Mode) {
  const std::string path = Utf16ToUtf8(FileName);
  if (path.empty()) {
    // Failures are told through errno, which TFileStream turns into its message, so the refusals
    // made here set it as well.
    errno = ENOENT;
    return -1;
  }
  int flags = O_CLOEXEC;
  // An upper byte of all ones asks for a new file: a missing one is created, an existing one
  // emptied. Otherwise the two lowest bits choose the access, and the remaining bits have no
  // effect here.
  if ((Mode & 0xFF00) == 0xFF00) {
    flags |= O_RDWR | O_CREAT | O_TRUNC;
  } else {
    switch (Mode & 3) {
      case fmOpenRead: flags |= O_RDONLY; break;
      case fmOpenWrite: flags |= O_WRONLY; break;
      case fmOpenReadWrite: flags |= O_RDWR; break;
      default: errno = EINVAL; return -1;
    }
  }
  int fd;
  do {
    fd = ::open(path.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0) {
    // A directory opens read-only under POSIX; a file stream over it is useless.
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
      ::close(fd);
      // Set after the close, which could change errno itself.
      errno = EISDIR;
      return -1;
    }
  }
  return fd;
}

TFileStream::TFileStream(const std::u16string& FileName, uint16_t Mode, uint32_t /*Rights*/)
    : THandleStream(-1), name_(FileName) {
  handle_ = OpenFileHandle(FileName, Mode);
  if (handle_ < 0) {
    // The reason is fetched before anything else runs that might overwrite errno. No descriptor is
    // open when this constructor raises, so none is left behind.
    const std::string reason = std::strerror(errno);
    const std::string shown = Utf16ToUtf8(FileName);
    if ((Mode & 0xFF00) == 0xFF00)
      throw EFCreateError("Cannot create file \"" + shown + "\". " + reason);
    throw EFOpenError("Cannot open file \"" + shown + "\". " + reason);
  }
}

TFileStream::~TFileStream() {
  if (handle_ >= 0) ::close(handle_);
}

}  // namespace plat
