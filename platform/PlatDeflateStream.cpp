#include "platform/PlatDeflateStream.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

namespace plat {

namespace {
// The level TMemoryStream::PackBytes deflates at: fast, and text such as
// PDF objects still shrinks several times.
constexpr int kLevel = 1;
constexpr size_t kOutputStep = size_t{64} << 10;
}  // namespace

struct TDeflateStream::TState {
  z_stream Z{};
  std::string Out;
  // Where each block of TKeptBytes::kPackBlock input bytes starts in Out.
  std::vector<int64_t> Blocks;
  bool Ok = false;
  bool Ended = false;

  // Deflates what Z holds as input (all of it with Z_NO_FLUSH, everything
  // left with Z_FINISH).
  bool Run(int Flush) {
    for (;;) {
      if (Z.avail_out == 0) {
        const size_t used = Out.size();
        Out.resize(used + kOutputStep);
        Z.next_out = reinterpret_cast<Bytef*>(Out.data() + used);
        Z.avail_out = static_cast<uInt>(kOutputStep);
      }
      const int rc = deflate(&Z, Flush);
      if (rc == Z_STREAM_END) return true;
      if (rc != Z_OK && rc != Z_BUF_ERROR) return false;
      if (Flush == Z_NO_FLUSH && Z.avail_in == 0) return true;
      // A flush is done once zlib left room in the output.
      if (Flush == Z_FULL_FLUSH && Z.avail_in == 0 && Z.avail_out != 0) return true;
      // Without room to fill zlib could make no progress at all.
      if (rc == Z_BUF_ERROR && Z.avail_out != 0) return false;
    }
  }
  // The bytes deflated so far, without the unused tail of the buffer.
  size_t Produced() const { return Out.size() - Z.avail_out; }
};

TDeflateStream::TDeflateStream() : state_(std::make_unique<TState>()) {
  state_->Ok = deflateInit(&state_->Z, kLevel) == Z_OK;
}

TDeflateStream::~TDeflateStream() {
  if (state_->Ok && !state_->Ended) deflateEnd(&state_->Z);
}

int64_t TDeflateStream::Read(void*, int64_t) { return 0; }

int64_t TDeflateStream::Write(const void* Buffer, int64_t Count) {
  if (Count <= 0) return 0;
  TState& s = *state_;
  if (!s.Ok || s.Ended) return 0;
  // Fed a block at most at a time: each block ends in a full flush, after
  // which the next starts afresh, so a reader can inflate any one alone.
  const auto* in = static_cast<const Bytef*>(Buffer);
  int64_t left = Count;
  while (left > 0) {
    if (size_ % TKeptBytes::kPackBlock == 0) {
      if (size_ > 0 && !s.Run(Z_FULL_FLUSH)) {
        s.Ok = false;
        return Count - left;
      }
      // The first block starts after the stream's header, written with it.
      s.Blocks.push_back(size_ == 0 ? 2 : static_cast<int64_t>(s.Produced()));
    }
    const int64_t room = TKeptBytes::kPackBlock - size_ % TKeptBytes::kPackBlock;
    const uInt piece = static_cast<uInt>(std::min(left, room));
    s.Z.next_in = const_cast<Bytef*>(in);
    s.Z.avail_in = piece;
    if (!s.Run(Z_NO_FLUSH)) {
      s.Ok = false;
      return Count - left;
    }
    in += piece;
    left -= piece;
    size_ += piece;
  }
  return Count;
}

int64_t TDeflateStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  const int64_t to = Origin == soBeginning ? Offset : size_ + Offset;
  if (to != size_) throw EStreamError("A deflating stream is written from start to end");
  return size_;
}

void TDeflateStream::SetSize(int64_t NewSize) {
  if (NewSize != size_) throw EStreamError("A deflating stream is written from start to end");
}

bool TDeflateStream::Finish(TMemoryStream& Target) {
  TState& s = *state_;
  if (!s.Ok || s.Ended || size_ > INT64_C(0xFFFFFFFF)) return false;
  s.Z.next_in = nullptr;
  s.Z.avail_in = 0;
  const bool done = s.Run(Z_FINISH);
  s.Out.resize(s.Produced());
  deflateEnd(&s.Z);
  s.Ended = true;
  if (!done) return false;
  s.Out.shrink_to_fit();
  Target.SetPackedBytes(std::move(s.Out), size_, std::move(s.Blocks));
  return true;
}

}  // namespace plat
