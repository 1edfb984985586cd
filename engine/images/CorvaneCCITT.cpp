#include "engine/images/CorvaneCCITT.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "engine/images/ImageLimits.h"

namespace engine {
namespace {

// ---------------------------------------------------------------------------
// Code tables of ITU-T T.4 (Tables 2, 3 and 4), decoded by a single lookup on
// a fixed number of look-ahead bits; unused bits are given back.

struct Code {
  int16_t run;
  std::string_view bits;
};

// T.4 Table 2: terminating codes, white.
constexpr Code kWhiteTerminating[] = {
    {0, "00110101"},  {1, "000111"},    {2, "0111"},      {3, "1000"},      {4, "1011"},
    {5, "1100"},      {6, "1110"},      {7, "1111"},      {8, "10011"},     {9, "10100"},
    {10, "00111"},    {11, "01000"},    {12, "001000"},   {13, "000011"},   {14, "110100"},
    {15, "110101"},   {16, "101010"},   {17, "101011"},   {18, "0100111"},  {19, "0001100"},
    {20, "0001000"},  {21, "0010111"},  {22, "0000011"},  {23, "0000100"},  {24, "0101000"},
    {25, "0101011"},  {26, "0010011"},  {27, "0100100"},  {28, "0011000"},  {29, "00000010"},
    {30, "00000011"}, {31, "00011010"}, {32, "00011011"}, {33, "00010010"}, {34, "00010011"},
    {35, "00010100"}, {36, "00010101"}, {37, "00010110"}, {38, "00010111"}, {39, "00101000"},
    {40, "00101001"}, {41, "00101010"}, {42, "00101011"}, {43, "00101100"}, {44, "00101101"},
    {45, "00000100"}, {46, "00000101"}, {47, "00001010"}, {48, "00001011"}, {49, "01010010"},
    {50, "01010011"}, {51, "01010100"}, {52, "01010101"}, {53, "00100100"}, {54, "00100101"},
    {55, "01011000"}, {56, "01011001"}, {57, "01011010"}, {58, "01011011"}, {59, "01001010"},
    {60, "01001011"}, {61, "00110010"}, {62, "00110011"}, {63, "00110100"},
};

// T.4 Table 2: terminating codes, black.
constexpr Code kBlackTerminating[] = {
    {0, "0000110111"},   {1, "010"},          {2, "11"},           {3, "10"},
    {4, "011"},          {5, "0011"},         {6, "0010"},         {7, "00011"},
    {8, "000101"},       {9, "000100"},       {10, "0000100"},     {11, "0000101"},
    {12, "0000111"},     {13, "00000100"},    {14, "00000111"},    {15, "000011000"},
    {16, "0000010111"},  {17, "0000011000"},  {18, "0000001000"},  {19, "00001100111"},
    {20, "00001101000"}, {21, "00001101100"}, {22, "00000110111"}, {23, "00000101000"},
    {24, "00000010111"}, {25, "00000011000"}, {26, "000011001010"}, {27, "000011001011"},
    {28, "000011001100"}, {29, "000011001101"}, {30, "000001101000"}, {31, "000001101001"},
    {32, "000001101010"}, {33, "000001101011"}, {34, "000011010010"}, {35, "000011010011"},
    {36, "000011010100"}, {37, "000011010101"}, {38, "000011010110"}, {39, "000011010111"},
    {40, "000001101100"}, {41, "000001101101"}, {42, "000011011010"}, {43, "000011011011"},
    {44, "000001010100"}, {45, "000001010101"}, {46, "000001010110"}, {47, "000001010111"},
    {48, "000001100100"}, {49, "000001100101"}, {50, "000001010010"}, {51, "000001010011"},
    {52, "000000100100"}, {53, "000000110111"}, {54, "000000111000"}, {55, "000000100111"},
    {56, "000000101000"}, {57, "000001011000"}, {58, "000001011001"}, {59, "000000101011"},
    {60, "000000101100"}, {61, "000001011010"}, {62, "000001100110"}, {63, "000001100111"},
};

// T.4 Table 3: make-up codes, white.
constexpr Code kWhiteMakeUp[] = {
    {64, "11011"},       {128, "10010"},      {192, "010111"},     {256, "0110111"},
    {320, "00110110"},   {384, "00110111"},   {448, "01100100"},   {512, "01100101"},
    {576, "01101000"},   {640, "01100111"},   {704, "011001100"},  {768, "011001101"},
    {832, "011010010"},  {896, "011010011"},  {960, "011010100"},  {1024, "011010101"},
    {1088, "011010110"}, {1152, "011010111"}, {1216, "011011000"}, {1280, "011011001"},
    {1344, "011011010"}, {1408, "011011011"}, {1472, "010011000"}, {1536, "010011001"},
    {1600, "010011010"}, {1664, "011000"},    {1728, "010011011"},
};

// T.4 Table 3: make-up codes, black.
constexpr Code kBlackMakeUp[] = {
    {64, "0000001111"},     {128, "000011001000"},  {192, "000011001001"},  {256, "000001011011"},
    {320, "000000110011"},  {384, "000000110100"},  {448, "000000110101"},  {512, "0000001101100"},
    {576, "0000001101101"}, {640, "0000001001010"}, {704, "0000001001011"}, {768, "0000001001100"},
    {832, "0000001001101"}, {896, "0000001110010"}, {960, "0000001110011"}, {1024, "0000001110100"},
    {1088, "0000001110101"}, {1152, "0000001110110"}, {1216, "0000001110111"}, {1280, "0000001010010"},
    {1344, "0000001010011"}, {1408, "0000001010100"}, {1472, "0000001010101"}, {1536, "0000001011010"},
    {1600, "0000001011011"}, {1664, "0000001100100"}, {1728, "0000001100101"},
};

// T.4 Table 3 (continued): extended make-up codes, the same for both colours.
constexpr Code kExtendedMakeUp[] = {
    {1792, "00000001000"},  {1856, "00000001100"},  {1920, "00000001101"},
    {1984, "000000010010"}, {2048, "000000010011"}, {2112, "000000010100"},
    {2176, "000000010101"}, {2240, "000000010110"}, {2304, "000000010111"},
    {2368, "000000011100"}, {2432, "000000011101"}, {2496, "000000011110"},
    {2560, "000000011111"},
};

enum CodeKind : uint8_t { kInvalidCode = 0, kTerminating, kMakeUp, kEOLPrefix };

struct RunEntry {
  int16_t run = 0;
  uint8_t length = 0;
  uint8_t kind = kInvalidCode;
};

// White codes are at most 12 bits long, black codes 13.
constexpr int kWhiteLookBits = 12;
constexpr int kBlackLookBits = 13;
// Ten 0 bits start no code of either colour: they are the start of an EOL
// (or fill bits in front of one).
constexpr int kEOLPrefixBits = 10;
constexpr int kModeLookBits = 7;
constexpr int kEOLBits = 12;
constexpr uint32_t kEOLCode = 0x001;

uint32_t BitsValue(std::string_view bits) {
  uint32_t v = 0;
  for (char c : bits) v = (v << 1) | static_cast<uint32_t>(c == '1');
  return v;
}

template <int LookBits>
struct RunTable {
  std::array<RunEntry, size_t{1} << LookBits> entries{};

  void Add(const Code* codes, size_t count, CodeKind kind) {
    for (size_t i = 0; i < count; ++i) {
      const int len = static_cast<int>(codes[i].bits.size());
      const uint32_t first = BitsValue(codes[i].bits) << (LookBits - len);
      const uint32_t last = first + (uint32_t{1} << (LookBits - len));
      for (uint32_t e = first; e < last; ++e) entries[e] = RunEntry{codes[i].run, static_cast<uint8_t>(len), kind};
    }
  }

  void AddEOLPrefix() {
    for (uint32_t e = 0; e < (uint32_t{1} << (LookBits - kEOLPrefixBits)); ++e)
      entries[e] = RunEntry{0, static_cast<uint8_t>(kEOLPrefixBits), kEOLPrefix};
  }
};

template <int LookBits, size_t NT, size_t NM>
RunTable<LookBits> BuildRunTable(const Code (&terminating)[NT], const Code (&makeUp)[NM]) {
  RunTable<LookBits> t;
  t.Add(terminating, NT, kTerminating);
  t.Add(makeUp, NM, kMakeUp);
  t.Add(kExtendedMakeUp, std::size(kExtendedMakeUp), kMakeUp);
  t.AddEOLPrefix();
  return t;
}

const RunTable<kWhiteLookBits>& WhiteTable() {
  static const auto table = BuildRunTable<kWhiteLookBits>(kWhiteTerminating, kWhiteMakeUp);
  return table;
}

const RunTable<kBlackLookBits>& BlackTable() {
  static const auto table = BuildRunTable<kBlackLookBits>(kBlackTerminating, kBlackMakeUp);
  return table;
}

// Two-dimensional mode codes (T.4 Table 4). Vertical modes carry a1 - b1.
enum Mode : uint8_t { kModeInvalid = 0, kModePass, kModeHorizontal, kModeVertical, kModeExtension };

struct ModeEntry {
  Mode mode = kModeInvalid;
  int8_t delta = 0;
  uint8_t length = 0;
};

const std::array<ModeEntry, 1 << kModeLookBits>& ModeTable() {
  static const auto table = [] {
    struct ModeCode {
      Mode mode;
      int8_t delta;
      std::string_view bits;
    };
    constexpr ModeCode codes[] = {
        {kModePass, 0, "0001"},          {kModeHorizontal, 0, "001"},   {kModeVertical, 0, "1"},
        {kModeVertical, 1, "011"},       {kModeVertical, 2, "000011"},  {kModeVertical, 3, "0000011"},
        {kModeVertical, -1, "010"},      {kModeVertical, -2, "000010"}, {kModeVertical, -3, "0000010"},
        {kModeExtension, 0, "0000001"},
    };
    std::array<ModeEntry, 1 << kModeLookBits> t{};
    for (const auto& c : codes) {
      const int len = static_cast<int>(c.bits.size());
      const uint32_t first = BitsValue(c.bits) << (kModeLookBits - len);
      for (uint32_t e = first; e < first + (uint32_t{1} << (kModeLookBits - len)); ++e)
        t[e] = ModeEntry{c.mode, c.delta, static_cast<uint8_t>(len)};
    }
    return t;
  }();
  return table;
}

const std::array<uint8_t, 256>& BitReversal() {
  static const auto table = [] {
    std::array<uint8_t, 256> t{};
    for (int b = 0; b < 256; ++b) {
      int r = 0;
      for (int i = 0; i < 8; ++i)
        if (b & (1 << i)) r |= 0x80 >> i;
      t[b] = static_cast<uint8_t>(r);
    }
    return t;
  }();
  return table;
}

// Exception texts.
constexpr const char* kMsgInvalidCode = "Invalid code encountered.";
constexpr const char* kMsgEOLInWhite = "EOL code word encountered in White run.";
constexpr const char* kMsgEOLInBlack = "EOL code word encountered in Black run.";
constexpr const char* kMsgFirst1D = "First scanline must be 1D encoded.";
constexpr const char* kMsgInvalid2DG3 = "Invalid code encountered while decoding 2D group 3 compressed data.";
constexpr const char* kMsgInvalid2DG4 = "Invalid code encountered while decoding 2D group 4 compressed data.";
constexpr const char* kMsgNoEOL = "EOL not found";
constexpr const char* kMsgFillBits = "All fill bits preceding EOL code must be 0.";
constexpr const char* kMsgZeroBeforeEOL = "0 bits expected before EOL";
constexpr const char* kMsgFillOrder = "tag must be either 1 or 2.";
constexpr const char* kMsgSize = "Image size out of range.";

// Uncompressed mode (T.4 Table 5): a code word is k 0 bits and a 1; an exit
// code has at most ten 0 bits. More zeros are no code (and past the end of
// the data would never stop).
constexpr int kUncompressedMaxZeros = 10;
// Changing elements a valid row can hold beyond one per pixel: the change at
// pixel 0 and up to two ends at the width.
constexpr int32_t kElementSlack = 4;
// Sentinels (the width) after the last element, so that b1 and b2 are always
// found inside the list.
constexpr int32_t kSentinels = 4;

}  // namespace

TVRXCCITTDecoder::TVRXCCITTDecoder(int32_t Columns, bool FillBits, bool ByteAlign, int32_t FillOrder, int32_t Rows)
    : width_(Columns), height_(std::max(Rows, 0)), byteAlign_(ByteAlign), fillBits_(FillBits), fillOrder_(FillOrder) {}

bool TVRXCCITTDecoder::SizeValid() const {
  if (width_ < 1 || width_ > kCCITTMaxColumns || height_ > kCCITTMaxRows) return false;
  return int64_t{height_} * RowBytes() <= kCCITTMaxRasterBytes;
}

int32_t TVRXCCITTDecoder::RowBytes() const { return width_ > 0 ? (width_ + 7) / 8 : 0; }

void TVRXCCITTDecoder::CheckSize() const {
  if (!SizeValid()) throw ECCITTError(kMsgSize);
}

void TVRXCCITTDecoder::Begin(TCCITTByteArray& Output, std::span<const uint8_t> Data) {
  CheckSize();
  const size_t need = static_cast<size_t>(sink_ ? std::min(height_, 1) : height_) * static_cast<size_t>(RowBytes());
  if (Output.size() < need) Output.resize(need, 0);
  rowHeld_ = false;
  data_ = Data;
  bitPos_ = 0;
  capacity_ = width_ + kElementSlack;
  cur_.assign(static_cast<size_t>(capacity_ + kSentinels), width_);
  ref_.assign(static_cast<size_t>(capacity_ + kSentinels), width_);
  curCount_ = 0;
  refIndex_ = 0;
  overfull_ = false;
  rowsDecoded_ = 0;
  dataEnded_ = false;
  if (height_ > 0 && fillOrder_ != 1 && fillOrder_ != 2) throw ECCITTError(kMsgFillOrder);
}

uint8_t* TVRXCCITTDecoder::OutputRow(TCCITTByteArray& Output, int32_t R) {
  const size_t stride = static_cast<size_t>(RowBytes());
  if (!sink_) return Output.data() + static_cast<size_t>(R) * stride;
  FlushRow(Output);
  std::fill_n(Output.begin(), stride, uint8_t{0});
  rowHeld_ = true;
  return Output.data();
}

void TVRXCCITTDecoder::FlushRow(const TCCITTByteArray& Output) {
  if (!rowHeld_) return;
  rowHeld_ = false;
  sink_(Output.data());
}

// ---------------------------------------------------------------------------
// Bits

uint64_t TVRXCCITTDecoder::BitsLeft() const {
  const uint64_t total = static_cast<uint64_t>(data_.size()) * 8;
  return bitPos_ < total ? total - bitPos_ : 0;
}

uint32_t TVRXCCITTDecoder::PeekBits(int n) const {
  // n <= 24: the bits lie in the four bytes from the current one.
  const uint64_t byte = bitPos_ >> 3;
  const int shift = 32 - static_cast<int>(bitPos_ & 7) - n;
  if (fillOrder_ == 1 && byte + 4 <= data_.size()) {
    // Inside the data, bytes as stored: one load.
    const uint8_t* p = data_.data() + byte;
    const uint32_t window = uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
    return (window >> shift) & ((uint32_t{1} << n) - 1);
  }
  const auto& rev = BitReversal();
  uint32_t window = 0;
  for (uint64_t i = 0; i < 4; ++i) {
    uint8_t b = 0;
    if (byte + i < data_.size()) {
      b = data_[static_cast<size_t>(byte + i)];
      if (fillOrder_ == 2) b = rev[b];
    }
    window = (window << 8) | b;
  }
  return (window >> shift) & ((uint32_t{1} << n) - 1);
}

uint32_t TVRXCCITTDecoder::ReadBits(int n) {
  const uint32_t v = PeekBits(n);
  SkipBits(n);
  return v;
}

// ---------------------------------------------------------------------------
// Runs

// Reads make-up codes up to a terminating code. `run` receives the run
// length, saturated at the width (longer runs are clipped anyway). An EOL
// prefix is left unread and ends the run early.
TVRXCCITTDecoder::RunEnd TVRXCCITTDecoder::ReadRun(bool white, int32_t& run) {
  run = 0;
  for (;;) {
    const RunEntry e = white ? WhiteTable().entries[PeekBits(kWhiteLookBits)]
                             : BlackTable().entries[PeekBits(kBlackLookBits)];
    if (e.kind == kEOLPrefix) return RunEnd::EOLPrefix;
    if (e.kind == kInvalidCode) throw ECCITTError(kMsgInvalidCode);
    SkipBits(e.length);
    run = static_cast<int32_t>(std::min<int64_t>(int64_t{run} + e.run, width_));
    if (e.kind == kTerminating) return RunEnd::Terminated;
  }
}

int32_t TVRXCCITTDecoder::ReadWhiteRunLength() {
  int32_t run = 0;
  if (ReadRun(true, run) == RunEnd::EOLPrefix) throw ECCITTError(kMsgEOLInWhite);
  return run;
}

int32_t TVRXCCITTDecoder::ReadBlackRunLength() {
  int32_t run = 0;
  if (ReadRun(false, run) == RunEnd::EOLPrefix) throw ECCITTError(kMsgEOLInBlack);
  return run;
}

// ---------------------------------------------------------------------------
// EOL codes

// Uses up an EOL here, with any 0 fill bits in front of it. False when only
// 0 bits are left: the data is exhausted.
bool TVRXCCITTDecoder::SkipEOL() {
  const uint64_t start = bitPos_;
  uint64_t zeros = 0;
  while (!AtEnd() && PeekBits(1) == 0) {
    SkipBits(1);
    ++zeros;
  }
  if (AtEnd()) return false;
  if (zeros >= static_cast<uint64_t>(kEOLBits - 1)) {
    SkipBits(1);
  } else {
    bitPos_ = start;
  }
  return true;
}

// Moves to the start of the next EOL, skipping whatever comes before it, so
// that damaged data resynchronises. False when fewer than 13 bits are left.
bool TVRXCCITTDecoder::FindEOL() {
  while (BitsLeft() >= kEOLBits + 1) {
    if (PeekBits(kEOLBits) == kEOLCode) return true;
    SkipBits(1);
  }
  return false;
}

// Finds and uses up the next EOL and returns the T.4 tag bit after it (1 for
// a one-dimensionally coded row).
int TVRXCCITTDecoder::ReadEOLAndTag(bool IsFirst) {
  if (!FindEOL()) throw ECCITTError(kMsgNoEOL);
  if (!fillBits_) {
    SkipBits(kEOLBits);
    return static_cast<int>(ReadBits(1));
  }
  // Padded EOLs end on a byte boundary: fill bits to the boundary (and a whole
  // 0 byte when fewer than four remain), then 0 bytes up to the byte 1.
  const int toBoundary = static_cast<int>((8 - (bitPos_ & 7)) & 7);
  if (toBoundary > 0 && ReadBits(toBoundary) != 0) throw ECCITTError(kMsgFillBits);
  if (toBoundary < 4 && ReadBits(8) != 0) throw ECCITTError(kMsgFillBits);
  for (bool first = IsFirst;; first = false) {
    if (BitsLeft() < 8) throw ECCITTError(kMsgNoEOL);
    const uint32_t b = ReadBits(8);
    if (first && (b >> 4) == 0x1) {
      // The first EOL is not padded; neither are the ones after it.
      fillBits_ = false;
      StepBack(4);
      break;
    }
    if (b == 1) break;
    if (b != 0) throw ECCITTError(kMsgZeroBeforeEOL);
  }
  return static_cast<int>(ReadBits(1));
}

// ---------------------------------------------------------------------------
// Changing elements

void TVRXCCITTDecoder::NoteRowStart(bool HasData) {
  if (dataEnded_) return;
  if (HasData)
    ++rowsDecoded_;
  else
    dataEnded_ = true;
}

void TVRXCCITTDecoder::StartRow() {
  curCount_ = 0;
  refIndex_ = 0;
}

// Appends a changing element; false (and the row marked over-full) when the
// list has no room left.
bool TVRXCCITTDecoder::StoreElement(int32_t pos) {
  if (curCount_ >= capacity_) {
    overfull_ = true;
    return false;
  }
  cur_[static_cast<size_t>(curCount_++)] = pos;
  return true;
}

// Closes the row's list with its end position and the width as sentinels.
void TVRXCCITTDecoder::FinishRow(int32_t endPos) {
  if (!overfull_) StoreElement(endPos);
  for (int32_t i = 0; i < kSentinels; ++i) cur_[static_cast<size_t>(curCount_ + i)] = width_;
}

void TVRXCCITTDecoder::SwapRows() { std::swap(cur_, ref_); }

// b1: the first reference element beyond a0 whose colour is opposite to a0's
// (elements at even indexes start black runs, at odd ones white runs); b2:
// the element after it. a0 only moves right within a row, so the search
// resumes one before the last b1.
void TVRXCCITTDecoder::FindB1B2(int32_t a0, bool white, int32_t& b1, int32_t& b2) {
  int32_t i = std::max(refIndex_ - 1, 0);
  if ((i & 1) != (white ? 0 : 1)) ++i;
  // The sentinels equal the width and a0 stays below it, so the loop stops
  // inside the list.
  while (ref_[static_cast<size_t>(i)] <= a0) i += 2;
  refIndex_ = i;
  b1 = ref_[static_cast<size_t>(i)];
  b2 = ref_[static_cast<size_t>(i + 1)];
}

void TVRXCCITTDecoder::SetRun(uint8_t* row, int32_t from, int32_t to) const {
  from = std::max(from, 0);
  to = std::min(to, width_);
  if (from >= to) return;
  int32_t first = from >> 3;
  const int32_t last = (to - 1) >> 3;
  const uint8_t headMask = static_cast<uint8_t>(0xFF >> (from & 7));
  const uint8_t tailMask = static_cast<uint8_t>(0xFF << (7 - ((to - 1) & 7)));
  if (first == last) {
    row[first] |= headMask & tailMask;
    return;
  }
  row[first++] |= headMask;
  if (last > first) std::memset(row + first, 0xFF, static_cast<size_t>(last - first));
  row[last] |= tailMask;
}

// ---------------------------------------------------------------------------
// Rows

// One row of T.4 one-dimensional coding. Runs alternate, white first; runs
// reaching past the width are clipped there and complete the row. An EOL
// prefix ends the row where it stands.
void TVRXCCITTDecoder::DecodeRow(uint8_t* row) {
  StartRow();
  int32_t pos = 0;
  bool white = true;
  for (;;) {
    int32_t run = 0;
    const RunEnd end = ReadRun(white, run);
    const int32_t next = std::min(pos + run, width_);
    if (!white) SetRun(row, pos, next);
    pos = next;
    if (end == RunEnd::EOLPrefix) break;
    if (!StoreElement(pos)) break;
    if (pos >= width_) {
      if (byteAlign_) AlignToByte();
      break;
    }
    white = !white;
  }
  FinishRow(pos);
}

// Uncompressed mode (T.4 Table 5): code words of k 0 bits and a 1.
void TVRXCCITTDecoder::DecodeUncompressed(uint8_t* row, int32_t& pos, bool& white) {
  bool curWhite = white;
  auto emit = [&](bool pixelsWhite, int32_t n) {
    if (n == 0) return;
    if (pixelsWhite != curWhite) {
      StoreElement(pos);
      curWhite = pixelsWhite;
    }
    const int32_t next = std::min(pos + n, width_);
    if (!pixelsWhite) SetRun(row, pos, next);
    pos = next;
  };
  for (;;) {
    int k = 0;
    while (ReadBits(1) == 0) {
      if (++k > kUncompressedMaxZeros) throw ECCITTError(kMsgInvalid2DG4);
    }
    if (k < 5) {
      emit(true, k);
      emit(false, 1);
    } else if (k == 5) {
      emit(true, 5);
    } else {
      emit(true, k - 6);
      const bool nextWhite = ReadBits(1) == 0;
      if (nextWhite != curWhite) StoreElement(pos);
      white = nextWhite;
      return;
    }
  }
}

// One two-dimensional row against the reference row (T.4 Modified READ or
// T.6). Runs and vertical changes are clipped at the width, and a0 never
// moves left, so every code either advances or ends the row.
void TVRXCCITTDecoder::Decode2DRow(uint8_t* row, bool group4) {
  StartRow();
  int32_t a0 = -1;
  int32_t pos = 0;
  bool white = true;
  while (pos < width_ && !overfull_) {
    int32_t b1 = 0;
    int32_t b2 = 0;
    FindB1B2(a0, white, b1, b2);
    const ModeEntry m = ModeTable()[PeekBits(kModeLookBits)];
    switch (m.mode) {
      case kModePass: {
        SkipBits(m.length);
        const int32_t next = std::min(b2, width_);
        if (!white) SetRun(row, pos, next);
        pos = a0 = next;
        break;
      }
      case kModeHorizontal: {
        SkipBits(m.length);
        const int32_t r1 = white ? ReadWhiteRunLength() : ReadBlackRunLength();
        const int32_t r2 = white ? ReadBlackRunLength() : ReadWhiteRunLength();
        const int32_t a1 = std::min(pos + r1, width_);
        const int32_t a2 = std::min(a1 + r2, width_);
        if (white)
          SetRun(row, a1, a2);
        else
          SetRun(row, pos, a1);
        StoreElement(a1);
        StoreElement(a2);
        pos = a0 = a2;
        break;
      }
      case kModeVertical: {
        SkipBits(m.length);
        const int32_t a1 = std::clamp(b1 + m.delta, pos, width_);
        StoreElement(a1);
        if (!white) SetRun(row, pos, a1);
        pos = a0 = a1;
        white = !white;
        break;
      }
      case kModeExtension: {
        if (!group4) throw ECCITTError(kMsgInvalid2DG3);
        SkipBits(m.length);
        if (ReadBits(3) != 0x7) throw ECCITTError(kMsgInvalid2DG4);
        DecodeUncompressed(row, pos, white);
        a0 = pos;
        break;
      }
      case kModeInvalid:
        if (!group4) throw ECCITTError(kMsgInvalid2DG3);
        // Seven 0 bits: EOFB or the end of the data. The row ends here.
        pos = width_;
        break;
    }
  }
  FinishRow(std::min(pos, width_));
}

// ---------------------------------------------------------------------------
// Procedures

void TVRXCCITTDecoder::DecodeMH(TCCITTByteArray& Output, std::span<const uint8_t> Data) {
  try {
    Begin(Output, Data);
    for (int32_t r = 0; r < height_; ++r) {
      if (!SkipEOL()) break;
      // A second EOL right after the first starts the RTC.
      NoteRowStart(PeekBits(kEOLBits) != kEOLCode);
      DecodeRow(OutputRow(Output, r));
      if (overfull_) break;
    }
  } catch (const ECCITTError&) {
    // Rows decoded so far stay; the others stay white.
  }
  FlushRow(Output);
}

void TVRXCCITTDecoder::DecodeMR(TCCITTByteArray& Output, std::span<const uint8_t> Data) {
  Begin(Output, Data);
  if (height_ == 0) return;
  try {
    if (ReadEOLAndTag(true) != 1) throw ECCITTError(kMsgFirst1D);
    NoteRowStart(!AtEnd() && PeekBits(kEOLBits) != kEOLCode);
    DecodeRow(OutputRow(Output, 0));
    for (int32_t r = 1; r < height_ && !overfull_; ++r) {
      SwapRows();
      const int tag = ReadEOLAndTag(false);
      NoteRowStart(!AtEnd() && PeekBits(kEOLBits) != kEOLCode);
      uint8_t* row = OutputRow(Output, r);
      if (tag == 1)
        DecodeRow(row);
      else
        Decode2DRow(row, false);
    }
  } catch (const ECCITTError&) {
    // The row cut short is handed over as far as it was decoded.
    FlushRow(Output);
    throw;
  }
  FlushRow(Output);
}

bool TVRXCCITTDecoder::DecodeMMR(TCCITTByteArray& Output, std::span<const uint8_t> Data) {
  try {
    Begin(Output, Data);
    // The reference of the first row is all white: no changes before the width.
    curCount_ = 0;
    FinishRow(width_);
    for (int32_t r = 0; r < height_ && !overfull_; ++r) {
      SwapRows();
      // No mode code starts with seven 0 bits: what follows is EOFB or padding.
      NoteRowStart(!AtEnd() && PeekBits(kModeLookBits) != 0);
      Decode2DRow(OutputRow(Output, r), true);
      if (byteAlign_) AlignToByte();
    }
    FlushRow(Output);
    return true;
  } catch (const ECCITTError&) {
    rowHeld_ = false;
    std::fill(Output.begin(), Output.end(), 0);
    return false;
  }
}

}  // namespace engine
