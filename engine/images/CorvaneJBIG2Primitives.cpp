// JBIG2 coding primitives: reader, bitmaps, MQ decoder, integer procedures
// and Huffman tables.
#include "engine/images/CorvaneJBIG2.h"

#include <algorithm>

#include "engine/images/ImageLimits.h"

namespace engine {

// ---- TStreamReader ------------------------------------------------------------

TStreamReader::TStreamReader(const uint8_t* data, size_t size)
    : data_(data), size_(size), limit_(size) {}

// Marks the overrun and counts it. A short stretch past the limit is tolerated and read as 1 bits;
// more than kJBIG2MaxReadOverrun calls end the decode with EJBIG2DataEnd.
void TStreamReader::PastEnd() {
  overrun_ = true;
  if (++pastEnd_ > kJBIG2MaxReadOverrun) throw EJBIG2DataEnd("JBIG2 coded data ends early");
}

uint8_t TStreamReader::ReadByte() {
  if (pos_ >= limit_) {
    PastEnd();
    ++pos_;
    return 0xFF;
  }
  return data_[pos_++];
}

// bit_ runs from 7, the high bit, down to 0. Past the limit the bits are 1, like the 0xFF of
// ReadByte, and PastEnd is called once per byte rather than once per bit.
int TStreamReader::ReadBit() {
  int b;
  if (pos_ >= limit_) {
    if (bit_ == 7) PastEnd();
    b = 1;
  } else {
    b = (data_[pos_] >> bit_) & 1;
  }
  if (bit_ == 0) {
    bit_ = 7;
    ++pos_;
  } else {
    --bit_;
  }
  return b;
}

uint32_t TStreamReader::ReadBits(int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 1) | static_cast<uint32_t>(ReadBit());
  return v;
}

uint32_t TStreamReader::ReadU32() {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = (v << 8) | ReadByte();
  return v;
}

uint16_t TStreamReader::ReadU16() {
  uint16_t hi = ReadByte();
  return static_cast<uint16_t>((hi << 8) | ReadByte());
}

void TStreamReader::ReadBytes(TJBIG2SmallintArray& out) {
  for (auto& v : out) v = ReadByte();
}

void TStreamReader::Skip(int64_t n) {
  if (n < 0 && static_cast<uint64_t>(-n) > pos_) {
    pos_ = 0;
  } else {
    pos_ = static_cast<size_t>(static_cast<int64_t>(pos_) + n);
  }
}

void TStreamReader::SkipToByte() {
  if (bit_ != 7) {
    bit_ = 7;
    ++pos_;
  }
}

// ---- TArithmeticDecoder (T.88 Annex E) ------------------------------------------

namespace {

// Qe is the share of the interval given to the less probable symbol (LPS). NMPS and NLPS are the
// next states after a more or a less probable symbol, and Switch says that an LPS in this state
// also flips which symbol is the more probable.
struct QeEntry {
  uint16_t Qe;
  uint8_t NMPS, NLPS, Switch;
};

// T.88 Table E.1.
constexpr QeEntry kQe[47] = {
    {0x5601, 1, 1, 1},   {0x3401, 2, 6, 0},   {0x1801, 3, 9, 0},   {0x0AC1, 4, 12, 0},
    {0x0521, 5, 29, 0},  {0x0221, 38, 33, 0}, {0x5601, 7, 6, 1},   {0x5401, 8, 14, 0},
    {0x4801, 9, 14, 0},  {0x3801, 10, 14, 0}, {0x3001, 11, 17, 0}, {0x2401, 12, 18, 0},
    {0x1C01, 13, 20, 0}, {0x1601, 29, 21, 0}, {0x5601, 15, 14, 1}, {0x5401, 16, 14, 0},
    {0x5101, 17, 15, 0}, {0x4801, 18, 16, 0}, {0x3801, 19, 17, 0}, {0x3401, 20, 18, 0},
    {0x3001, 21, 19, 0}, {0x2801, 22, 19, 0}, {0x2401, 23, 20, 0}, {0x2201, 24, 21, 0},
    {0x1C01, 25, 22, 0}, {0x1801, 26, 23, 0}, {0x1601, 27, 24, 0}, {0x1401, 28, 25, 0},
    {0x1201, 29, 26, 0}, {0x1101, 30, 27, 0}, {0x0AC1, 31, 28, 0}, {0x09C1, 32, 29, 0},
    {0x08A1, 33, 30, 0}, {0x0521, 34, 31, 0}, {0x0441, 35, 32, 0}, {0x02A1, 36, 33, 0},
    {0x0221, 37, 34, 0}, {0x0141, 38, 35, 0}, {0x0111, 39, 36, 0}, {0x0085, 40, 37, 0},
    {0x0049, 41, 38, 0}, {0x0025, 42, 39, 0}, {0x0015, 43, 40, 0}, {0x0009, 44, 41, 0},
    {0x0005, 45, 42, 0}, {0x0001, 45, 43, 0}, {0x5601, 46, 46, 0},
};

// A source of the right size is copied, which carries contexts over from earlier coding; one of
// another size is ignored. Otherwise the table is Reset when its size fits and rebuilt with zeros
// when it does not.
void PrepareTable(TArithmeticDecoderStats& t, size_t n, const TArithmeticDecoderStats* source) {
  if (source && source->Size() == n) {
    t.Entries = source->Entries;
  } else if (t.Size() == n) {
    t.Reset();
  } else {
    t.Entries.assign(n, 0);
  }
}

}  // namespace

TArithmeticDecoder::TArithmeticDecoder(TStreamReader* reader) : reader_(reader) {
  for (auto& t : IntegerStats) t.Entries.assign(512, 0);
}

// Registers follow T.88 Annex E with a 16-bit A and the code register C
// holding Chigh in its upper half.
void TArithmeticDecoder::ByteIn() {
  // C takes the data inverted, so a byte 0xFF adds 0 and a fill of 1 bits needs no addition at
  // all. After 0xFF the coder has stuffed a bit: the next byte brings only 7 bits and is shifted
  // by 9 instead of 8. Above 0x8F it is a marker; the reader then stays on it and b0_ stays 0xFF,
  // so each later call meets it again.
  if (b0_ == 0xFF) {
    uint32_t b1 = reader_->ByteAt(reader_->Position());
    if (b1 > 0x8F) {
      ct_ = 8;  // marker: feed 1 bits without consuming it
      if (!atEnd_) {
        // From the marker on only a fixed number of decisions is allowed. It is set once per coded
        // part, as StartCoding clears atEnd_.
        atEnd_ = true;
        decisionsAtEnd_ = kJBIG2MaxDecisionsPerByte * kJBIG2DecisionSlackBytes;
      }
      reader_->PastEnd();
    } else {
      reader_->Skip(1);
      b0_ = b1;
      c_ += 0xFE00 - (b0_ << 9);
      ct_ = 7;
    }
  } else {
    b0_ = reader_->ReadByte();
    c_ += 0xFF00 - (b0_ << 8);
    ct_ = 8;
  }
}

void TArithmeticDecoder::LimitDecisions(int64_t bytes) {
  decisionsLeft_ = 0;
  AllowDecisions(bytes);
}

void TArithmeticDecoder::AllowDecisions(int64_t bytes) {
  bytes = std::max<int64_t>(bytes, 0);
  const int64_t room = INT64_MAX - std::max<int64_t>(decisionsLeft_, 0);
  // Dividing room instead of multiplying bytes finds an overflow before it happens; the budget
  // then stays at INT64_MAX. A negative rest counts as 0.
  if (bytes >= room / kJBIG2MaxDecisionsPerByte)
    decisionsLeft_ = INT64_MAX;
  else
    decisionsLeft_ = std::max<int64_t>(decisionsLeft_, 0) + bytes * kJBIG2MaxDecisionsPerByte;
}

void TArithmeticDecoder::StartCoding() {
  // Each coded part may read a few bytes past its own data (look-ahead, and
  // fill after its end marker); a part that starts past the data brings none.
  if (reader_->Position() < reader_->Limit()) AllowDecisions(kJBIG2DecisionSlackBytes);
  // Must be cleared before ByteIn below, which may already find a marker.
  atEnd_ = false;
  reader_->SkipToByte();
  // The first byte goes inverted to bits 16 to 23, ByteIn adds the second, and the shift by 7
  // lines C up with A at 0x8000. ct_ is then 1, or 0 if the second byte brought only 7 bits, and
  // renormalisation soon fetches more.
  b0_ = reader_->ReadByte();
  c_ = (b0_ ^ 0xFF) << 16;
  ByteIn();
  c_ <<= 7;
  ct_ -= 7;
  a_ = 0x8000;
}

// Splits the interval A into a part for the more probable symbol (MPS) and Qe for the other, picks
// the part that C lies in, then renormalises. Fresh state 0 with A = 0x8000: A becomes 0x29FF,
// less than Qe 0x5601, so if the high half of C is below it the answer is 1, the MPS flips to 1,
// the state becomes 1, and two shifts bring A to 0xA7FC.
int TArithmeticDecoder::ReadDecision(TArithmeticDecoderStats& stats, uint32_t cx) {
  if (--decisionsLeft_ < 0 || (atEnd_ && --decisionsAtEnd_ < 0)) {
    decisionsLeft_ = 0;
    decisionsAtEnd_ = 0;
    throw EJBIG2DataEnd("JBIG2 coded data ends early");
  }
  // A context outside the table gives 0 without moving the coder.
  if (cx >= stats.Size()) return 0;
  uint8_t& e = stats.Entries[cx];
  int index = e >> 1;
  int mps = e & 1;
  uint32_t qe = kQe[index].Qe;
  int d;
  a_ -= qe;
  if ((c_ >> 16) < a_) {
    if (a_ & 0x8000) return mps;
    // MPS exchange
    if (a_ < qe) {
      // The part left for the MPS is smaller than Qe, so the two symbols trade parts. d is taken
      // before Switch changes mps.
      d = 1 - mps;
      if (kQe[index].Switch) mps = 1 - mps;
      index = kQe[index].NLPS;
    } else {
      d = mps;
      index = kQe[index].NMPS;
    }
  } else {
    c_ -= a_ << 16;
    // LPS exchange
    if (a_ < qe) {
      a_ = qe;
      d = mps;
      index = kQe[index].NMPS;
    } else {
      a_ = qe;
      d = 1 - mps;
      if (kQe[index].Switch) mps = 1 - mps;
      index = kQe[index].NLPS;
    }
  }
  e = static_cast<uint8_t>((index << 1) | mps);
  // Runs at least once, since A is below 0x8000 on both paths that get here. ct_ counts the bits
  // left in C before another byte is needed.
  do {
    if (ct_ == 0) ByteIn();
    a_ <<= 1;
    c_ <<= 1;
    --ct_;
  } while (!(a_ & 0x8000));
  return d;
}

bool TArithmeticDecoder::ReadInteger(TIntegerTable table, int32_t& value) {
  return ReadInteger(IntegerStats[table], value);
}

bool TArithmeticDecoder::ReadInteger(TArithmeticDecoderStats& stats, int32_t& value) {
  uint32_t prev = 1;
  auto bit = [&]() {
    int d = ReadDecision(stats, prev);
    // prev is the context: a leading 1 followed by the bits read so far. From 256 on it keeps the
    // last 8 bits with bit 8 set, so it stays below the 512 entries of the table.
    prev = prev < 256 ? ((prev << 1) | d) : ((((prev << 1) | d) & 511) | 256);
    return d;
  };
  int s = bit();
  int bits;
  uint32_t offset;
  // The 1 bits before the first 0 choose a range, each starting where the one before ends: 0 to 3,
  // 4 to 19, 20 to 83, 84 to 339, 340 to 4435, and the rest. Value 25 is sign 0, prefix 110, then
  // 000101, as 20 + 5.
  if (!bit()) {
    bits = 2; offset = 0;
  } else if (!bit()) {
    bits = 4; offset = 4;
  } else if (!bit()) {
    bits = 6; offset = 20;
  } else if (!bit()) {
    bits = 8; offset = 84;
  } else if (!bit()) {
    bits = 12; offset = 340;
  } else {
    bits = 32; offset = 4436;
  }
  uint32_t v = 0;
  for (int i = 0; i < bits; ++i) v = (v << 1) | static_cast<uint32_t>(bit());
  // Values beyond the 32-bit range are clamped; no conforming stream has them.
  int64_t full = static_cast<int64_t>(v) + offset;
  if (full > INT32_MAX) full = INT32_MAX;
  if (s) {
    // Minus zero is the out-of-band mark; value is left unchanged.
    if (full == 0) return false;
    value = static_cast<int32_t>(-full);
  } else {
    value = static_cast<int32_t>(full);
  }
  return true;
}

// The leading 1 in prev gives each bit pattern its own context; it is taken off at the end. With
// codeLen 3 the bits 1, 0, 1 make prev 13, and 13 - 8 = 5. ClearIntegerContexts must have sized
// IAIDStats for at least this codeLen, or ReadDecision returns 0 for contexts past its end.
uint32_t TArithmeticDecoder::ReadSymbolId(int codeLen) {
  uint32_t prev = 1;
  for (int i = 0; i < codeLen; ++i) prev = (prev << 1) | ReadDecision(IAIDStats, prev);
  return prev - (uint32_t{1} << codeLen);
}

void TArithmeticDecoder::ClearGenericContexts(int tmpl, const TArithmeticDecoderStats* source) {
  static constexpr size_t kSizes[4] = {1u << 16, 1u << 13, 1u << 10, 1u << 10};
  if (Budget) Budget->ChargeCopy(kSizes[tmpl & 3]);
  PrepareTable(GenericStats, kSizes[tmpl & 3], source);
}

void TArithmeticDecoder::ClearRefinementContexts(int tmpl, const TArithmeticDecoderStats* source) {
  const size_t n = (tmpl & 1) ? (1u << 10) : (1u << 13);
  if (Budget) Budget->ChargeCopy(n);
  PrepareTable(RefinementStats, n, source);
}

void TArithmeticDecoder::ClearIntegerContexts(int codeLen) {
  if (Budget) Budget->ChargeCopy(kIntegerTableCount * 512 + (int64_t{2} << codeLen));
  for (auto& t : IntegerStats) t.Reset();
  IAIDStats.Entries.assign(size_t{1} << (codeLen + 1), 0);
}

// ---- Huffman tables (T.88 Annex B) --------------------------------------------------

THuffmanTableArray BuildTable(std::vector<THuffmanLine> lines) {
  std::vector<THuffmanLine> used;
  for (const auto& l : lines)
    if (l.PrefLen > 0 && l.RangeLen != kHuffEnd) used.push_back(l);
  // The sort must be stable: lines of equal length get rising codes in the order the table lists
  // them.
  std::stable_sort(used.begin(), used.end(),
                   [](const THuffmanLine& a, const THuffmanLine& b) { return a.PrefLen < b.PrefLen; });
  uint32_t code = 0;
  int32_t prevLen = 0;
  for (size_t i = 0; i < used.size(); ++i) {
    if (i == 0) {
      code = 0;
    } else {
      int shift = used[i].PrefLen - prevLen;
      // Each code is the one before plus 1, extended with zeros to its own length. Table B.1 with
      // lengths 1, 2, 3, 3 gets 0, 10, 110, 111. The test keeps the shift below the 32 bits of
      // code, beyond which C++ leaves it undefined.
      code = shift >= 32 ? 0 : (code + 1) << shift;
    }
    used[i].Code = code;
    prevLen = used[i].PrefLen;
  }
  used.push_back({0, 0, kHuffEnd, 0});
  return used;
}

namespace {

// Table lines as T.88 Annex B lists them: RANGELOW, PREFLEN, RANGELEN. The
// lower range line carries kHuffLower, the OOB line kHuffOOB; the upper range
// line is an ordinary line with RANGELEN 32.
struct RawLine {
  int32_t Low, PrefLen, RangeLen;
};

const std::vector<RawLine>& RawTable(int n) {
  static const std::vector<RawLine> t[16] = {
      {},
      // B.1
      {{0, 1, 4}, {16, 2, 8}, {272, 3, 16}, {65808, 3, 32}},
      // B.2
      {{0, 1, 0}, {1, 2, 0}, {2, 3, 0}, {3, 4, 3}, {11, 5, 6}, {75, 6, 32}, {0, 6, kHuffOOB}},
      // B.3
      {{-256, 8, 8}, {0, 1, 0}, {1, 2, 0}, {2, 3, 0}, {3, 4, 3}, {11, 5, 6},
       {-257, 8, kHuffLower}, {75, 7, 32}, {0, 6, kHuffOOB}},
      // B.4
      {{1, 1, 0}, {2, 2, 0}, {3, 3, 0}, {4, 4, 3}, {12, 5, 6}, {76, 5, 32}},
      // B.5
      {{-255, 7, 8}, {1, 1, 0}, {2, 2, 0}, {3, 3, 0}, {4, 4, 3}, {12, 5, 6},
       {-256, 7, kHuffLower}, {76, 6, 32}},
      // B.6
      {{-2048, 5, 10}, {-1024, 4, 9}, {-512, 4, 8}, {-256, 4, 7}, {-128, 5, 6}, {-64, 5, 5},
       {-32, 4, 5}, {0, 2, 7}, {128, 3, 7}, {256, 3, 8}, {512, 4, 9}, {1024, 4, 10},
       {-2049, 6, kHuffLower}, {2048, 6, 32}},
      // B.7
      {{-1024, 4, 9}, {-512, 3, 8}, {-256, 4, 7}, {-128, 5, 6}, {-64, 5, 5}, {-32, 4, 5},
       {0, 4, 5}, {32, 5, 5}, {64, 5, 6}, {128, 4, 7}, {256, 3, 8}, {512, 3, 9},
       {1024, 3, 10}, {-1025, 5, kHuffLower}, {2048, 5, 32}},
      // B.8
      {{-15, 8, 3}, {-7, 9, 1}, {-5, 8, 1}, {-3, 9, 0}, {-2, 7, 0}, {-1, 4, 0}, {0, 2, 1},
       {2, 5, 0}, {3, 6, 0}, {4, 3, 4}, {20, 6, 1}, {22, 4, 4}, {38, 4, 5}, {70, 5, 6},
       {134, 5, 7}, {262, 6, 7}, {390, 7, 8}, {646, 6, 10}, {-16, 9, kHuffLower},
       {1670, 9, 32}, {0, 2, kHuffOOB}},
      // B.9
      {{-31, 8, 4}, {-15, 9, 2}, {-11, 8, 2}, {-7, 9, 1}, {-5, 7, 1}, {-3, 4, 1}, {-1, 3, 1},
       {1, 3, 1}, {3, 5, 1}, {5, 6, 1}, {7, 3, 5}, {39, 6, 2}, {43, 4, 5}, {75, 4, 6}, {139, 5, 7},
       {267, 5, 8}, {523, 6, 8}, {779, 7, 9}, {1291, 6, 11}, {-32, 9, kHuffLower},
       {3339, 9, 32}, {0, 2, kHuffOOB}},
      // B.10
      {{-21, 7, 4}, {-5, 8, 0}, {-4, 7, 0}, {-3, 5, 0}, {-2, 2, 2}, {2, 5, 0}, {3, 6, 0},
       {4, 7, 0}, {5, 8, 0}, {6, 2, 6}, {70, 5, 5}, {102, 6, 5}, {134, 6, 6}, {198, 6, 7},
       {326, 6, 8}, {582, 6, 9}, {1094, 6, 10}, {2118, 7, 11}, {-22, 8, kHuffLower},
       {4166, 8, 32}, {0, 2, kHuffOOB}},
      // B.11
      {{1, 1, 0}, {2, 2, 1}, {4, 4, 0}, {5, 4, 1}, {7, 5, 1}, {9, 5, 2}, {13, 6, 2},
       {17, 7, 2}, {21, 7, 3}, {29, 7, 4}, {45, 7, 5}, {77, 7, 6}, {141, 7, 32}},
      // B.12
      {{1, 1, 0}, {2, 2, 0}, {3, 3, 1}, {5, 5, 0}, {6, 5, 1}, {8, 6, 1}, {10, 7, 0},
       {11, 7, 1}, {13, 7, 2}, {17, 7, 3}, {25, 7, 4}, {41, 8, 5}, {73, 8, 32}},
      // B.13
      {{1, 1, 0}, {2, 3, 0}, {3, 4, 0}, {4, 5, 0}, {5, 4, 1}, {7, 3, 3}, {15, 6, 1},
       {17, 6, 2}, {21, 6, 3}, {29, 6, 4}, {45, 6, 5}, {77, 7, 6}, {141, 7, 32}},
      // B.14
      {{-2, 3, 0}, {-1, 3, 0}, {0, 1, 0}, {1, 3, 0}, {2, 3, 0}},
      // B.15
      {{-24, 7, 4}, {-8, 6, 2}, {-4, 5, 1}, {-2, 4, 0}, {-1, 3, 0}, {0, 1, 0}, {1, 3, 0},
       {2, 4, 0}, {3, 5, 1}, {5, 6, 2}, {9, 7, 4}, {-25, 7, kHuffLower}, {25, 7, 32}},
  };
  return t[n];
}

}  // namespace

THuffmanTableArray StandardHuffmanTable(int n) {
  if (n < 1 || n > 15) return {{0, 0, kHuffEnd, 0}};
  std::vector<THuffmanLine> lines;
  for (const auto& r : RawTable(n)) lines.push_back({r.Low, r.PrefLen, r.RangeLen, 0});
  return BuildTable(std::move(lines));
}

// Walks the lines in order of length and reads a bit only when a line needs more, so no bit is
// read beyond the code. This needs the order that BuildTable makes. False means the out-of-band
// line or no matching code, and value is then unchanged. In B.1, code 10 and the 8 bits 00000101
// give 16 + 5 = 21.
bool THuffmanDecoder::ReadTableValue(const THuffmanTableArray& table, int32_t& value) {
  uint32_t code = 0;
  int32_t have = 0;
  for (const auto& line : table) {
    if (line.RangeLen == kHuffEnd) break;
    while (have < line.PrefLen) {
      code = (code << 1) | static_cast<uint32_t>(reader_->ReadBit());
      ++have;
    }
    if (code != line.Code) continue;
    if (line.RangeLen == kHuffOOB) return false;
    if (line.RangeLen == kHuffLower) {
      int64_t v = static_cast<int64_t>(line.RangeLow) - reader_->ReadBits(32);
      value = static_cast<int32_t>(std::max<int64_t>(v, INT32_MIN));
      return true;
    }
    int64_t v = static_cast<int64_t>(line.RangeLow) +
                (line.RangeLen > 0 ? reader_->ReadBits(std::min(line.RangeLen, 32)) : 0);
    value = static_cast<int32_t>(std::min<int64_t>(v, INT32_MAX));
    return true;
  }
  return false;
}

// ---- bitmaps ------------------------------------------------------------------------

namespace {

// Bits [At, At + 8) of a packed row of Stride bytes, the first in the
// highest bit; bits outside the row read 0.
inline uint8_t Fetch8(const uint8_t* Row, int64_t Stride, int64_t At) {
  // The 8 bits may straddle two bytes, so both are fetched. At = -3 gives byte -1 and shift 5:
  // three zeros, then the first five pixels of the row.
  const int64_t byte = At >> 3;  // floors for negative positions
  const int shift = static_cast<int>(At & 7);
  const uint32_t hi = byte >= 0 && byte < Stride ? Row[byte] : 0;
  const uint32_t lo = byte + 1 >= 0 && byte + 1 < Stride ? Row[byte + 1] : 0;
  return static_cast<uint8_t>((((hi << 8) | lo) << shift) >> 8);
}

}  // namespace

TJBIG2Bitmap::TJBIG2Bitmap(int32_t width, int32_t height, TJBIG2BitmapFactory* factory)
    : width_(width),
      height_(height),
      stride_((static_cast<int64_t>(width) + 7) / 8),
      bits_(static_cast<size_t>(stride_) * static_cast<size_t>(height), 0),
      factory_(factory) {}

void TJBIG2Bitmap::ClearPadding() {
  // Width 13 leaves rest 5 and keep 0xF8. Filling with 0xFF sets the unused bits of the last byte
  // too, and this takes them back to 0.
  const int rest = width_ & 7;
  if (rest == 0 || stride_ == 0) return;
  const uint8_t keep = static_cast<uint8_t>(0xFF << (8 - rest));
  for (int32_t y = 0; y < height_; ++y) Bits(y)[stride_ - 1] &= keep;
}

void TJBIG2Bitmap::Fill(uint8_t v) {
  std::fill(bits_.begin(), bits_.end(), v ? 0xFF : 0);
  if (v) ClearPadding();
}

// A source row outside the bitmap counts as all zeros, which is what typical prediction in row 0
// relies on.
void TJBIG2Bitmap::CopyRowFrom(int32_t dest, int32_t src) {
  if (dest < 0 || dest >= height_) return;
  if (src < 0 || src >= height_)
    std::fill_n(Bits(dest), stride_, 0);
  else
    std::copy_n(Bits(src), stride_, Bits(dest));
}

void TJBIG2Bitmap::ClearRowsFrom(int32_t y) {
  y = std::max(y, 0);
  if (y < height_) std::fill(bits_.begin() + static_cast<ptrdiff_t>(y) * stride_, bits_.end(), 0);
}

// cleanRows_ ends up as the number of leading rows decoded before the reader overran: at the start
// of row y the rows before it are done. While Overrun holds it no longer rises. Row 0 restarts the
// count, as one bitmap can be decoded several times.
void TJBIG2Bitmap::NoteRowStart(int32_t y) {
  if (y == 0) cleanRows_ = 0;
  if (!factory_->Reader || !factory_->Reader->Overrun()) cleanRows_ = y;
}

// Height comes before width. The new bitmap belongs to the factory. Placing this bitmap at (-x,
// -y) brings pixel (x, y) to the corner, and operator 4 replaces.
TJBIG2Bitmap* TJBIG2Bitmap::Extract(int64_t x, int64_t y, int32_t height, int32_t width) const {
  TJBIG2Bitmap* b = factory_->CreateBitmap(width, height);
  // The part inside this bitmap replaces the new one's zeros; outside it
  // pixels read 0.
  b->Compose(*this, -x, -y, 4);
  return b;
}

// The width, and with it the stride, stays the same, so existing rows keep their place and only
// the added bytes are charged. A smaller or equal height does nothing.
void TJBIG2Bitmap::GrowTo(int32_t newHeight, uint8_t v) {
  if (newHeight <= height_) return;
  if (BytesFor(width_, newHeight) > kJBIG2MaxBitmapBytes) throw EJBIG2Error("JBIG2 page too large");
  factory_->ChargeBytes(BytesFor(width_, newHeight) - BytesFor(width_, height_));
  bits_.resize(static_cast<size_t>(stride_) * newHeight, v ? 0xFF : 0);
  height_ = newHeight;
  if (v) ClearPadding();
}

std::vector<uint8_t> TJBIG2Bitmap::TakeBits() {
  std::vector<uint8_t> out = std::move(bits_);
  bits_.clear();
  width_ = height_ = 0;
  stride_ = 0;
  return out;
}

TJBIG2ByteArray TJBIG2Bitmap::RowBytes(int32_t y) const {
  TJBIG2ByteArray out(static_cast<size_t>(width_), 0);
  if (y < 0 || y >= height_) return out;
  const uint8_t* r = Bits(y);
  for (int32_t x = 0; x < width_; ++x) out[static_cast<size_t>(x)] = (r[x >> 3] >> (7 - (x & 7))) & 1;
  return out;
}

void TJBIG2Bitmap::Compose(const TJBIG2Bitmap& source, int64_t x, int64_t y, int op) {
  if (op < 0 || op > 4) return;
  int64_t x0 = std::max<int64_t>(0, x), y0 = std::max<int64_t>(0, y);
  int64_t x1 = std::min<int64_t>(width_, x + source.width_);
  int64_t y1 = std::min<int64_t>(height_, y + source.height_);
  if (x0 >= x1 || y0 >= y1) return;
  factory_->ChargeCopy((x1 - x0) * (y1 - y0));
  const int64_t firstByte = x0 >> 3, lastByte = (x1 - 1) >> 3;
  for (int64_t dy = y0; dy < y1; ++dy) {
    const uint8_t* s = source.Bits(static_cast<int32_t>(dy - y));
    uint8_t* d = Bits(static_cast<int32_t>(dy));
    // Eight destination pixels a step, the source's bits shifted to them;
    // the first and last bytes only where the source lies.
    for (int64_t b = firstByte; b <= lastByte; ++b) {
      // from and to bound the overlap inside byte b, and mask covers those bits. With x0 = 3 and
      // x1 = 10, byte 0 gets 0x1F and byte 1 gets 0xC0.
      const int64_t from = std::max<int64_t>(x0, b * 8) - b * 8, to = std::min<int64_t>(x1, b * 8 + 8) - b * 8;
      const uint8_t mask = static_cast<uint8_t>((0xFF >> from) & (0xFF << (8 - to)));
      const uint8_t v = Fetch8(s, source.stride_, b * 8 - x);
      uint8_t& t = d[b];
      // The operators are OR, AND, XOR, XNOR and replace. Each leaves the bits outside mask alone;
      // for AND that is why ~mask is merged into v.
      switch (op) {
        case 0: t = static_cast<uint8_t>(t | (v & mask)); break;
        case 1: t = static_cast<uint8_t>(t & (v | ~mask)); break;
        case 2: t = static_cast<uint8_t>(t ^ (v & mask)); break;
        case 3: t = static_cast<uint8_t>((t & ~mask) | (~(t ^ v) & mask)); break;
        case 4: t = static_cast<uint8_t>((t & ~mask) | (v & mask)); break;
      }
    }
  }
}

// The factory owns the bitmap. The pointer stays valid while bitmaps_ grows, as the vector holds
// unique_ptrs, and ends with Release or the factory.
TJBIG2Bitmap* TJBIG2BitmapFactory::CreateBitmap(int64_t width, int64_t height) {
  if (width < 0 || height < 0) throw EJBIG2Error("JBIG2 bitmap size is negative");
  // Each side is bounded too: a bitmap 0 pixels wide but 2^31 rows high holds
  // nothing yet would cost a loop step per row.
  if (width > INT32_MAX || height > kJBIG2MaxBitmapBytes ||
      TJBIG2Bitmap::BytesFor(width, height) > kJBIG2MaxBitmapBytes)
    throw EJBIG2Error("JBIG2 bitmap too large");
  if (static_cast<int64_t>(bitmaps_.size()) >= kJBIG2MaxBitmaps)
    throw EJBIG2Error("JBIG2 stream holds too many bitmaps");
  ChargeBytes(TJBIG2Bitmap::BytesFor(width, height));
  bitmaps_.push_back(std::make_unique<TJBIG2Bitmap>(static_cast<int32_t>(width),
                                                    static_cast<int32_t>(height), this));
  return bitmaps_.back().get();
}

void TJBIG2BitmapFactory::Release(TJBIG2Bitmap* bitmap) {
  // The bitmap is most often the last or nearly the last one made.
  for (auto it = bitmaps_.rbegin(); it != bitmaps_.rend(); ++it)
    if (it->get() == bitmap) {
      bytes_ -= TJBIG2Bitmap::BytesFor(bitmap->Width(), bitmap->Height());
      // A reverse iterator's base lies one past its element, so next(it).base() is the forward
      // iterator to the element itself.
      bitmaps_.erase(std::next(it).base());
      return;
    }
}

void TJBIG2BitmapFactory::ChargeBytes(int64_t n) {
  bytes_ += n;
  if (bytes_ > kJBIG2MaxTotalBytes) throw EJBIG2Error("JBIG2 bitmaps exceed the memory cap");
  peak_ = std::max(peak_, bytes_);
}

void TJBIG2BitmapFactory::ChargeCopy(int64_t pixels) {
  // The + 1 makes even an empty copy cost something, so many tiny ones still reach the cap.
  Charge(pixels / kJBIG2PixelsPerWorkUnit + 1);
}

void TJBIG2BitmapFactory::Charge(int64_t n) {
  work_ += n;
  if (work_ > kJBIG2MaxWork) throw EJBIG2Error("JBIG2 decode exceeds the work cap");
}

// ---- flags --------------------------------------------------------------------------

int32_t TFlags::Value(const std::string& name) const {
  // An unknown or misspelt name also reads as 0, so names must match the Set calls in Unpack
  // exactly.
  for (const auto& f : fields_)
    if (f.first == name) return f.second;
  return 0;
}

void TPageInformationFlags::Unpack(uint32_t f) {
  Raw = f;
  fields_.clear();
  Set("DEFAULT_PIXEL_VALUE", (f >> 2) & 1);
  Set("DEFAULT_COMBINATION_OPERATOR", (f >> 3) & 3);
}

void TRegionFlags::Unpack(uint32_t f) {
  Raw = f;
  fields_.clear();
  Set("EXTERNAL_COMBINATION_OPERATOR", f & 7);
}

void TGenericRegionFlags::Unpack(uint32_t f) {
  Raw = f;
  fields_.clear();
  Set("MMR", f & 1);
  Set("GB_TEMPLATE", (f >> 1) & 3);
  Set("TPGDON", (f >> 3) & 1);
}

void TRefinementRegionFlags::Unpack(uint32_t f) {
  Raw = f;
  fields_.clear();
  Set("GR_TEMPLATE", f & 1);
  Set("TPGDON", (f >> 1) & 1);
}

void TPatternDictionaryFlags::Unpack(uint32_t f) {
  Raw = f;
  fields_.clear();
  Set("HD_MMR", f & 1);
  Set("HD_TEMPLATE", (f >> 1) & 3);
}

void THalftoneRegionFlags::Unpack(uint32_t f) {
  Raw = f;
  fields_.clear();
  Set("H_MMR", f & 1);
  Set("H_TEMPLATE", (f >> 1) & 3);
  Set("H_ENABLE_SKIP", (f >> 3) & 1);
  Set("H_COMB_OP", (f >> 4) & 7);
  Set("H_DEF_PIXEL", (f >> 7) & 1);
}

void TSymbolDictionaryFlags::Unpack(uint32_t f) {
  Raw = f;
  fields_.clear();
  Set("SD_HUFF", f & 1);
  Set("SD_REF_AGG", (f >> 1) & 1);
  Set("SD_HUFF_DH", (f >> 2) & 3);
  Set("SD_HUFF_DW", (f >> 4) & 3);
  Set("SD_HUFF_BM_SIZE", (f >> 6) & 1);
  Set("SD_HUFF_AGG_INST", (f >> 7) & 1);
  Set("BITMAP_CC_USED", (f >> 8) & 1);
  Set("BITMAP_CC_RETAINED", (f >> 9) & 1);
  Set("SD_TEMPLATE", (f >> 10) & 3);
  Set("SD_R_TEMPLATE", (f >> 12) & 1);
}

void TTextRegionFlags::Unpack(uint32_t f) {
  Raw = f;
  fields_.clear();
  Set("SB_HUFF", f & 1);
  Set("SB_REFINE", (f >> 1) & 1);
  Set("LOG_SB_STRIPES", (f >> 2) & 3);
  Set("REF_CORNER", (f >> 4) & 3);
  Set("TRANSPOSED", (f >> 6) & 1);
  Set("SB_COMB_OP", (f >> 7) & 3);
  Set("SB_DEF_PIXEL", (f >> 9) & 1);
  int32_t ds = (f >> 10) & 0x1F;
  // A 5-bit two's complement number from -16 to 15: 0x1F gives 31 - 32 = -1 and 0x0F gives 15.
  Set("SB_DS_OFFSET", (ds & 0x10) ? ds - 32 : ds);
  Set("SB_R_TEMPLATE", (f >> 15) & 1);
}

void TTextRegionHuffmanFlags::Unpack(uint32_t f) {
  Raw = f;
  fields_.clear();
  Set("SB_HUFF_FS", f & 3);
  Set("SB_HUFF_DS", (f >> 2) & 3);
  Set("SB_HUFF_DT", (f >> 4) & 3);
  Set("SB_HUFF_RDW", (f >> 6) & 3);
  Set("SB_HUFF_RDH", (f >> 8) & 3);
  Set("SB_HUFF_RDX", (f >> 10) & 3);
  Set("SB_HUFF_RDY", (f >> 12) & 3);
  Set("SB_HUFF_RSIZE", (f >> 14) & 1);
}

}  // namespace engine
