#include "engine/core/CorvaneBoundedDecode.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

#include "engine/core/CorvaneFlate.h"

namespace engine {

namespace {

// Bytes a stage asks of the one before it at a time.
constexpr size_t kChunk = 64 * 1024;

// One filter of the chain, pulled by the stage after it.
class TStage {
 public:
  virtual ~TStage() = default;
  // Up to Cap (> 0) bytes into Out; 0 only once the stage's data ended.
  virtual size_t Read(uint8_t* Out, size_t Cap) = 0;
  TPDFDecodeStatus Status = TPDFDecodeStatus::kOk;
};

class TMemorySource : public TStage {
 public:
  explicit TMemorySource(std::string_view Data) : data_(Data) {}
  size_t Read(uint8_t* Out, size_t Cap) override {
    const size_t n = std::min(Cap, data_.size() - pos_);
    std::memcpy(Out, data_.data() + pos_, n);
    pos_ += n;
    return n;
  }

 private:
  std::string_view data_;
  size_t pos_ = 0;
};

// Buffered input from the stage before.
class TInput {
 public:
  explicit TInput(TStage& Up) : up_(Up), buf_(kChunk) {}
  // The next byte, or -1 at the end of the data.
  int Next() {
    if (pos_ == len_ && !Fill()) return -1;
    return buf_[pos_++];
  }
  // Reads more once the buffer is used up; false at the end.
  bool Fill() {
    if (ended_) return false;
    len_ = up_.Read(buf_.data(), buf_.size());
    pos_ = 0;
    if (len_ == 0) ended_ = true;
    else any_ = true;
    return len_ > 0;
  }
  const uint8_t* Data() const { return buf_.data() + pos_; }
  size_t Avail() const { return len_ - pos_; }
  void Consume(size_t N) { pos_ += N; }
  bool Ended() const { return ended_; }
  // Some input came at all.
  bool Any() const { return any_; }

 private:
  TStage& up_;
  std::vector<uint8_t> buf_;
  size_t pos_ = 0, len_ = 0;
  bool ended_ = false;
  bool any_ = false;
};

// Stages that decode in small units into a pending buffer. At most the
// stage cap comes out; a unit that passes it marks the stage capped.
class TUnitStage : public TStage {
 public:
  explicit TUnitStage(TStage& Up) : in_(Up), cap_(MaxDecodedStreamSize()) {}
  size_t Read(uint8_t* Out, size_t Cap) override {
    while (at_ == pending_.size()) {
      if (done_) return 0;
      pending_.clear();
      at_ = 0;
      if (!Produce(pending_)) done_ = true;  // pending_ may hold the last unit
    }
    if (produced_ >= cap_) {
      Status = TPDFDecodeStatus::kOutputCapped;
      done_ = true;
      pending_.clear();
      at_ = 0;
      return 0;
    }
    const size_t n = std::min({Cap, pending_.size() - at_, cap_ - produced_});
    std::memcpy(Out, reinterpret_cast<const uint8_t*>(pending_.data()) + at_, n);
    at_ += n;
    produced_ += n;
    return n;
  }

 protected:
  // Appends the next unit's bytes (possibly none); false once the data
  // ended (after appending what the end gives).
  virtual bool Produce(std::string& Out) = 0;
  TInput in_;

 private:
  std::string pending_;
  size_t at_ = 0;
  size_t produced_ = 0;
  size_t cap_;
  bool done_ = false;
};

class TRunLengthStage : public TUnitStage {
 public:
  using TUnitStage::TUnitStage;

 protected:
  bool Produce(std::string& Out) override {
    const int length = in_.Next();
    if (length < 0 || length == 128) return false;  // 128: end of data
    if (length < 128) {
      for (int i = 0; i <= length; ++i) {
        const int c = in_.Next();
        if (c < 0) {
          Status = TPDFDecodeStatus::kCorruptData;
          return false;
        }
        Out.push_back(static_cast<char>(c));
      }
      return true;
    }
    const int c = in_.Next();
    if (c < 0) {
      Status = TPDFDecodeStatus::kCorruptData;
      return false;
    }
    Out.append(257u - static_cast<unsigned>(length), static_cast<char>(c));
    return true;
  }
};

class TASCIIHexStage : public TUnitStage {
 public:
  using TUnitStage::TUnitStage;

 protected:
  bool Produce(std::string& Out) override {
    for (;;) {
      int c = in_.Next();
      if (c < 0 || c == '>') {
        // An odd last digit is completed by 0.
        if (high_ != 0) Out.push_back(Pair(high_, '0'));
        return false;
      }
      if (c >= 'a' && c <= 'z') c = c - 'a' + 'A';
      if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) continue;
      if (high_ == 0) {
        high_ = static_cast<char>(c);
        continue;
      }
      Out.push_back(Pair(high_, static_cast<char>(c)));
      high_ = 0;
      return true;
    }
  }

 private:
  static int Value(char C) {
    if (C >= '0' && C <= '9') return C - '0';
    if (C >= 'A' && C <= 'F') return C - 'A' + 10;
    return -1;
  }
  // A pair with a letter beyond F gives the byte 0.
  static char Pair(char Hi, char Lo) {
    const int h = Value(Hi), l = Value(Lo);
    return h < 0 || l < 0 ? '\0' : static_cast<char>(h * 16 + l);
  }
  char high_ = 0;
};

class TASCII85Stage : public TUnitStage {
 public:
  using TUnitStage::TUnitStage;

 protected:
  bool Produce(std::string& Out) override {
    for (;;) {
      const int c = in_.Next();
      if (c < 0 || c == '~') {  // end marker "~>"
        if (count_ >= 2) {
          const int bytes = count_ - 1;
          while (count_ < 5) value_ = value_ * 85 + 84, ++count_;  // pad with 'u'
          Flush(Out, bytes);
        }
        return false;
      }
      if (c == 'z') {
        for (int i = 0; i < 5; ++i) AddDigit(Out, 0);
      } else if (c >= '!' && c <= 'u') {
        AddDigit(Out, static_cast<unsigned>(c - '!'));
      }
      if (!Out.empty()) return true;
    }
  }

 private:
  void Flush(std::string& Out, int Bytes) {
    if (value_ > 0xFFFFFFFFull) value_ = 0;  // an overflowing group decodes to zeros
    for (int i = 0; i < Bytes; ++i) Out.push_back(static_cast<char>((value_ >> (24 - 8 * i)) & 0xFF));
    value_ = 0;
    count_ = 0;
  }
  void AddDigit(std::string& Out, unsigned Digit) {
    value_ = value_ * 85 + Digit;
    if (++count_ == 5) Flush(Out, 4);
  }
  uint64_t value_ = 0;
  int count_ = 0;
};

// LZW of PDF streams: codes most significant bit first, 9 to 12 bits, the
// table handled exactly as TPDFLZWDecompressor::DecodeText does.
class TLZWStage : public TUnitStage {
 public:
  TLZWStage(TStage& Up, bool EarlyChange) : TUnitStage(Up), early_(EarlyChange), table_(kTableSize) {
    for (int32_t i = 0; i <= kEnd; ++i) table_[static_cast<size_t>(i)] = std::string(1, static_cast<char>(i & 0xFF));
    ResetWidth();
  }

 protected:
  bool Produce(std::string& Out) override {
    if (!started_) {
      started_ = true;
      int32_t code = ReadCode();
      while (code == kClear) code = ReadCode();
      if (code == kEnd) return false;
      Out += table_[static_cast<size_t>(code)];
      previous_ = code;
      return true;
    }
    for (;;) {
      const int32_t code = ReadCode();
      if (code == kEnd) return false;
      if (code == kClear) {
        // The string the next code adds goes into the end-code slot, which
        // is never read, so real strings start at clear + 2 again.
        ResetWidth();
        next_ = kClear + 1;
        continue;
      }
      if (code < next_) {
        const std::string& s = table_[static_cast<size_t>(code)];
        Out += s;
        if (!s.empty()) {
          std::string added = table_[static_cast<size_t>(previous_)];
          added.push_back(s[0]);
          AddString(std::move(added));
        }
      } else {
        // Not yet in the table: the previous string plus its own first byte.
        std::string s = table_[static_cast<size_t>(previous_)];
        if (!s.empty()) s.push_back(s[0]);
        Out += s;
        AddString(std::move(s));
      }
      previous_ = code;
      return true;
    }
  }

 private:
  static constexpr int32_t kMaxCodeSize = 12;
  static constexpr int32_t kTableSize = 1 << kMaxCodeSize;
  static constexpr int32_t kInitialCodeSize = 9;
  static constexpr int32_t kClear = 1 << (kInitialCodeSize - 1);
  static constexpr int32_t kEnd = kClear + 1;

  void ResetWidth() {
    size_ = kInitialCodeSize;
    change_ = (1 << size_) - (early_ ? 2 : 1);
  }
  // A code that does not fit in the data left ends decoding.
  int32_t ReadCode() {
    while (bits_ < size_) {
      const int b = in_.Next();
      if (b < 0) return kEnd;
      acc_ = ((acc_ & ((1u << bits_) - 1)) << 8) | static_cast<uint32_t>(b);
      bits_ += 8;
    }
    bits_ -= size_;
    return static_cast<int32_t>((acc_ >> bits_) & ((1u << size_) - 1));
  }
  void AddString(std::string S) {
    table_[static_cast<size_t>(next_)] = std::move(S);
    if (next_ >= change_ && size_ < kMaxCodeSize) {
      ++size_;
      change_ = (1 << size_) - (early_ ? 2 : 1);
    }
    if (next_ < kTableSize - 1) ++next_;
  }

  bool early_;
  std::vector<std::string> table_;
  int32_t size_ = kInitialCodeSize;
  int32_t change_ = 0;
  int32_t next_ = kClear + 2;
  int32_t previous_ = 0;
  bool started_ = false;
  uint32_t acc_ = 0;
  int32_t bits_ = 0;
};

class TFlateStage : public TStage {
 public:
  explicit TFlateStage(TStage& Up) : in_(Up), cap_(MaxDecodedStreamSize()) {}
  size_t Read(uint8_t* Out, size_t Cap) override {
    for (;;) {
      if (inflater_.Finished()) {
        const FlateStatus st = inflater_.Status();
        // No data at all is an empty stream, not a damaged one.
        const bool empty = !in_.Any() && in_.Ended();
        Status = st == FlateStatus::Ok || empty ? TPDFDecodeStatus::kOk : TPDFDecodeStatus::kCorruptData;
        return 0;
      }
      if (produced_ >= cap_) {
        Status = TPDFDecodeStatus::kOutputCapped;
        return 0;
      }
      if (in_.Avail() == 0 && !in_.Ended()) in_.Fill();
      size_t used = 0;
      const size_t made =
          inflater_.Inflate(in_.Data(), in_.Avail(), used, Out, std::min(Cap, cap_ - produced_), in_.Ended());
      in_.Consume(used);
      produced_ += made;
      if (made > 0) return made;
    }
  }

 private:
  TInput in_;
  TFlateInflater inflater_;
  size_t produced_ = 0;
  size_t cap_;
};

// Undoes a predictor row by row, giving only whole rows (as UndoPredictor
// does). A row holds no more bytes than the reader can still use and grows
// as its data arrives, so a row declared gigabytes long costs what its data
// holds, and a row longer than what the picture uses costs what it uses;
// the bytes of a row past that are read and dropped.
class TPredictorStage : public TStage {
 public:
  TPredictorStage(TStage& Up, const TPDFFlateParms& P, size_t Use) : up_(Up), in_(Up), parms_(P) {
    const int32_t predictor = P.Predictor;
    passThrough_ = predictor <= 1 || predictor > 15 || P.Colors < 1 || P.BitsPerComponent < 1 || P.Columns < 1;
    if (passThrough_) return;
    const uint64_t bitsPerPixel = static_cast<uint64_t>(P.Colors) * static_cast<uint64_t>(P.BitsPerComponent);
    uint64_t rowBits = 0;
    png_ = predictor >= 10;
    // A row longer than the stage before may give yields nothing, as with
    // the whole-string decoder.
    if (__builtin_mul_overflow(bitsPerPixel, static_cast<uint64_t>(P.Columns), &rowBits) ||
        rowBits / 8 + (rowBits % 8 != 0) + (png_ ? 1 : 0) > MaxDecodedStreamSize()) {
      nothing_ = true;
      return;
    }
    rowBytes_ = static_cast<size_t>(rowBits / 8 + (rowBits % 8 != 0));
    kept_ = std::min(rowBytes_, std::max<size_t>(Use, 1));
    bytesPerPixel_ = static_cast<size_t>(std::max<uint64_t>(1, (bitsPerPixel + 7) / 8));
  }

  size_t Read(uint8_t* Out, size_t Cap) override {
    if (passThrough_) return up_.Read(Out, Cap);
    if (nothing_) return 0;
    if (at_ == row_.size() && !NextRow()) return 0;
    const size_t n = std::min(Cap, row_.size() - at_);
    std::memcpy(Out, row_.data() + at_, n);
    at_ += n;
    return n;
  }

 private:
  // Reads the next row into row_ (its first kept_ bytes, decoded); false
  // when the data ends before the row does.
  bool NextRow() {
    prev_.swap(row_);
    row_.clear();
    at_ = 0;
    int type = 0;
    if (png_) {
      type = in_.Next();
      if (type < 0) return false;
    }
    size_t got = 0;
    while (got < rowBytes_) {
      if (in_.Avail() == 0 && !in_.Fill()) return false;  // a partial row is dropped
      const size_t n = std::min(rowBytes_ - got, in_.Avail());
      if (got < kept_) {
        const size_t keep = std::min(n, kept_ - got);
        const size_t from = row_.size();
        row_.append(reinterpret_cast<const char*>(in_.Data()), keep);
        if (png_)
          UndoPngRow(reinterpret_cast<uint8_t*>(row_.data()), from, row_.size(),
                     reinterpret_cast<const uint8_t*>(prev_.data()), prev_.size(), bytesPerPixel_, type);
      }
      in_.Consume(n);
      got += n;
    }
    if (!png_ && parms_.Predictor == 2) UndoTiffRow(reinterpret_cast<uint8_t*>(row_.data()), row_.size(), parms_);
    return !row_.empty();
  }

  TStage& up_;
  TInput in_;
  TPDFFlateParms parms_;
  bool passThrough_ = false;
  bool nothing_ = false;
  bool png_ = false;
  size_t rowBytes_ = 0;
  size_t kept_ = 0;
  size_t bytesPerPixel_ = 1;
  std::string prev_;
  std::string row_;
  size_t at_ = 0;
};

}  // namespace

struct TPDFFilterChainReader::TChain {
  std::vector<std::unique_ptr<TStage>> Stages;
  // The stage of each step (its predictor comes after it).
  std::vector<TStage*> Filters;
};

TPDFFilterChainReader::TPDFFilterChainReader(std::string_view Data, const std::vector<TPDFFilterStep>& Steps,
                                             size_t Need)
    : chain_(std::make_unique<TChain>()), left_(Need) {
  auto& stages = chain_->Stages;
  stages.push_back(std::make_unique<TMemorySource>(Data));
  for (size_t i = 0; i < Steps.size(); ++i) {
    const TPDFFilterStep& step = Steps[i];
    TStage& up = *stages.back();
    switch (step.Kind) {
      case TPDFFilterStepKind::kFlate: stages.push_back(std::make_unique<TFlateStage>(up)); break;
      case TPDFFilterStepKind::kLZW: stages.push_back(std::make_unique<TLZWStage>(up, step.EarlyChange)); break;
      case TPDFFilterStepKind::kRunLength: stages.push_back(std::make_unique<TRunLengthStage>(up)); break;
      case TPDFFilterStepKind::kASCIIHex: stages.push_back(std::make_unique<TASCIIHexStage>(up)); break;
      case TPDFFilterStepKind::kASCII85: stages.push_back(std::make_unique<TASCII85Stage>(up)); break;
    }
    chain_->Filters.push_back(stages.back().get());
    if ((step.Kind == TPDFFilterStepKind::kFlate || step.Kind == TPDFFilterStepKind::kLZW) &&
        step.Predictor.Predictor > 1) {
      // The last predictor's rows need hold no more than the reader asks
      // for; an earlier one's feed a filter that may ask for all of them.
      const size_t use = i + 1 == Steps.size() ? Need : SIZE_MAX;
      stages.push_back(std::make_unique<TPredictorStage>(*stages.back(), step.Predictor, use));
    }
  }
}

TPDFFilterChainReader::~TPDFFilterChainReader() = default;

size_t TPDFFilterChainReader::Read(uint8_t* Out, size_t Cap) {
  size_t have = 0;
  while (have < Cap && left_ > 0) {
    const size_t n = chain_->Stages.back()->Read(Out + have, std::min(Cap - have, left_));
    if (n == 0) {
      left_ = 0;
      break;
    }
    have += n;
    left_ -= n;
  }
  return have;
}

std::vector<TPDFDecodeStatus> TPDFFilterChainReader::Status() const {
  std::vector<TPDFDecodeStatus> out;
  for (TStage* s : chain_->Filters) out.push_back(s->Status);
  return out;
}

TPDFBoundedDecodeResult DecodeFilterSteps(std::string_view Data, const std::vector<TPDFFilterStep>& Steps,
                                          size_t Need) {
  TPDFBoundedDecodeResult result;
  TPDFFilterChainReader chain(Data, Steps, Need);
  std::string& out = result.Data;
  size_t have = 0;
  while (have < Need) {
    if (have == out.size()) out.resize(std::min(Need, std::max<size_t>(kChunk, out.size() * 2)));
    const size_t n = chain.Read(reinterpret_cast<uint8_t*>(out.data() + have), out.size() - have);
    if (n == 0) break;
    have += n;
  }
  out.resize(have);
  result.Status = chain.Status();
  return result;
}

}  // namespace engine
