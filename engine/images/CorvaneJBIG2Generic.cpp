// JBIG2 generic region decoding (arithmetic and MMR) and generic refinement.
#include <algorithm>
#include <array>

#include "engine/images/CorvaneJBIG2.h"

namespace engine {

// ---- MMR code tables (ITU-T T.4 Tables 2, 3 and 4) --------------------------------

namespace {

struct Code {
  const char* Bits;
  int16_t Value;
};

// Make-up codes of 1792 and more, shared by both colours (T.4 Table 4).
constexpr Code kExtendedMakeup[] = {
    {"00000001000", 1792},  {"00000001100", 1856},  {"00000001101", 1920},
    {"000000010010", 1984}, {"000000010011", 2048}, {"000000010100", 2112},
    {"000000010101", 2176}, {"000000010110", 2240}, {"000000010111", 2304},
    {"000000011100", 2368}, {"000000011101", 2432}, {"000000011110", 2496},
    {"000000011111", 2560},
};

// Words below 64 end a run, while those of 64 and more must be followed by another word of the
// same colour. A white run of 100 pixels is 64 (11011) and then 36 (00010101).
constexpr Code kWhiteCodes[] = {
    // terminating codes
    {"00110101", 0}, {"000111", 1}, {"0111", 2}, {"1000", 3}, {"1011", 4}, {"1100", 5},
    {"1110", 6}, {"1111", 7}, {"10011", 8}, {"10100", 9}, {"00111", 10}, {"01000", 11},
    {"001000", 12}, {"000011", 13}, {"110100", 14}, {"110101", 15}, {"101010", 16},
    {"101011", 17}, {"0100111", 18}, {"0001100", 19}, {"0001000", 20}, {"0010111", 21},
    {"0000011", 22}, {"0000100", 23}, {"0101000", 24}, {"0101011", 25}, {"0010011", 26},
    {"0100100", 27}, {"0011000", 28}, {"00000010", 29}, {"00000011", 30}, {"00011010", 31},
    {"00011011", 32}, {"00010010", 33}, {"00010011", 34}, {"00010100", 35},
    {"00010101", 36}, {"00010110", 37}, {"00010111", 38}, {"00101000", 39},
    {"00101001", 40}, {"00101010", 41}, {"00101011", 42}, {"00101100", 43},
    {"00101101", 44}, {"00000100", 45}, {"00000101", 46}, {"00001010", 47},
    {"00001011", 48}, {"01010010", 49}, {"01010011", 50}, {"01010100", 51},
    {"01010101", 52}, {"00100100", 53}, {"00100101", 54}, {"01011000", 55},
    {"01011001", 56}, {"01011010", 57}, {"01011011", 58}, {"01001010", 59},
    {"01001011", 60}, {"00110010", 61}, {"00110011", 62}, {"00110100", 63},
    // make-up codes
    {"11011", 64}, {"10010", 128}, {"010111", 192}, {"0110111", 256}, {"00110110", 320},
    {"00110111", 384}, {"01100100", 448}, {"01100101", 512}, {"01101000", 576},
    {"01100111", 640}, {"011001100", 704}, {"011001101", 768}, {"011010010", 832},
    {"011010011", 896}, {"011010100", 960}, {"011010101", 1024}, {"011010110", 1088},
    {"011010111", 1152}, {"011011000", 1216}, {"011011001", 1280}, {"011011010", 1344},
    {"011011011", 1408}, {"010011000", 1472}, {"010011001", 1536}, {"010011010", 1600},
    {"011000", 1664}, {"010011011", 1728},
};

// Black words reach 13 bits, which sets the width of the RunTable index; a longer word here would
// make the shift by 13 - len in MakeRunTable negative.
constexpr Code kBlackCodes[] = {
    // terminating codes
    {"0000110111", 0}, {"010", 1}, {"11", 2}, {"10", 3}, {"011", 4}, {"0011", 5},
    {"0010", 6}, {"00011", 7}, {"000101", 8}, {"000100", 9}, {"0000100", 10},
    {"0000101", 11}, {"0000111", 12}, {"00000100", 13}, {"00000111", 14},
    {"000011000", 15}, {"0000010111", 16}, {"0000011000", 17}, {"0000001000", 18},
    {"00001100111", 19}, {"00001101000", 20}, {"00001101100", 21}, {"00000110111", 22},
    {"00000101000", 23}, {"00000010111", 24}, {"00000011000", 25}, {"000011001010", 26},
    {"000011001011", 27}, {"000011001100", 28}, {"000011001101", 29},
    {"000001101000", 30}, {"000001101001", 31}, {"000001101010", 32},
    {"000001101011", 33}, {"000011010010", 34}, {"000011010011", 35},
    {"000011010100", 36}, {"000011010101", 37}, {"000011010110", 38},
    {"000011010111", 39}, {"000001101100", 40}, {"000001101101", 41},
    {"000011011010", 42}, {"000011011011", 43}, {"000001010100", 44},
    {"000001010101", 45}, {"000001010110", 46}, {"000001010111", 47},
    {"000001100100", 48}, {"000001100101", 49}, {"000001010010", 50},
    {"000001010011", 51}, {"000000100100", 52}, {"000000110111", 53},
    {"000000111000", 54}, {"000000100111", 55}, {"000000101000", 56},
    {"000001011000", 57}, {"000001011001", 58}, {"000000101011", 59},
    {"000000101100", 60}, {"000001011010", 61}, {"000001100110", 62},
    {"000001100111", 63},
    // make-up codes
    {"0000001111", 64}, {"000011001000", 128}, {"000011001001", 192},
    {"000001011011", 256}, {"000000110011", 320}, {"000000110100", 384},
    {"000000110101", 448}, {"0000001101100", 512}, {"0000001101101", 576},
    {"0000001001010", 640}, {"0000001001011", 704}, {"0000001001100", 768},
    {"0000001001101", 832}, {"0000001110010", 896}, {"0000001110011", 960},
    {"0000001110100", 1024}, {"0000001110101", 1088}, {"0000001110110", 1152},
    {"0000001110111", 1216}, {"0000001010010", 1280}, {"0000001010011", 1344},
    {"0000001010100", 1408}, {"0000001010101", 1472}, {"0000001011010", 1536},
    {"0000001011011", 1600}, {"0000001100100", 1664}, {"0000001100101", 1728},
};

// Lookup on the next 13 bits: code length (0 = no code) and run value.
struct RunEntry {
  uint8_t Len = 0;
  int16_t Value = 0;
};
using RunTable = std::array<RunEntry, 1 << 13>;

// Spreads each code word over all 13-bit indexes that begin with it, so one lookup finds the word
// whatever bits follow. White 0111 has len 4 and v 7, so first is 7 << 9 = 3584 and the 512
// entries up to 4095 get length 4 and run 2.
template <size_t N>
RunTable MakeRunTable(const Code (&codes)[N]) {
  RunTable t{};
  auto add = [&t](const Code& c) {
    int len = 0;
    uint32_t v = 0;
    for (const char* p = c.Bits; *p; ++p, ++len) v = (v << 1) | (*p == '1');
    uint32_t first = v << (13 - len), count = 1u << (13 - len);
    for (uint32_t i = 0; i < count; ++i) t[first + i] = {static_cast<uint8_t>(len), c.Value};
  };
  for (const auto& c : codes) add(c);
  for (const auto& c : kExtendedMakeup) add(c);
  return t;
}

const RunTable& WhiteTable() {
  static const RunTable t = MakeRunTable(kWhiteCodes);
  return t;
}

const RunTable& BlackTable() {
  static const RunTable t = MakeRunTable(kBlackCodes);
  return t;
}

}  // namespace

// ---- TMMRDecoder ----------------------------------------------------------------------

void TMMRDecoder::Restart() {
  // From here on bitPos_ counts bits from start_ and the reader itself stays put until SkipTo or
  // SyncReader moves it.
  reader_->SkipToByte();
  start_ = reader_->Position();
  bitPos_ = 0;
}

// Returns the next n bits without using them up. Five bytes hold 40 bits and up to 7 are shifted
// out at the front, so n may be as large as 32. With bitPos_ 13 the window starts at byte start_ +
// 1 and is shifted by 5.
uint32_t TMMRDecoder::PeekBits(int n) const {
  size_t byte = start_ + static_cast<size_t>(bitPos_ >> 3);
  int shift = static_cast<int>(bitPos_ & 7);
  uint64_t w = 0;
  for (int i = 0; i < 5; ++i) w = (w << 8) | reader_->ByteAt(byte + i);
  w <<= shift;  // the wanted bits now start at bit 39
  return static_cast<uint32_t>((w >> (40 - n)) & ((uint64_t{1} << n) - 1));
}

uint32_t TMMRDecoder::Peek24() { return PeekBits(24); }

// Matches the seven bits ahead against the two-dimensional mode codes, shortest first. The result
// is 0 for pass, 1 for horizontal, and 2 to 8 for the vertical modes, in the order of kShift in
// DecodeGenericMMR: 011 gives 3, a shift of +1, and 0000010 gives 8, a shift of -3.
int TMMRDecoder::ReadMode() {
  uint32_t b = PeekBits(7);
  struct M {
    int Len, Mode;
  };
  M m;
  if (b & 0x40) m = {1, 2};
  else if ((b >> 4) == 3) m = {3, 3};
  else if ((b >> 4) == 2) m = {3, 4};
  else if ((b >> 4) == 1) m = {3, 1};
  else if ((b >> 3) == 1) m = {4, 0};
  else if ((b >> 1) == 3) m = {6, 5};
  else if ((b >> 1) == 2) m = {6, 6};
  else if (b == 3) m = {7, 7};
  else if (b == 2) m = {7, 8};
  else return 0;  // invalid: counts as pass, nothing used up
  bitPos_ += m.Len;
  return m.Mode;
}

static int32_t ReadRun(TMMRDecoder& d, uint32_t bits13, const RunTable& t) {
  const RunEntry& e = t[bits13];
  // An unknown word uses up one bit and counts as a run of 1. That moves the decoder forward on
  // damaged data, and as 1 is below 64 it also ends the loop that adds up make-up codes.
  if (e.Len == 0) {
    d.Consume(1);
    return 1;
  }
  d.Consume(e.Len);
  return e.Value;
}

int32_t TMMRDecoder::ReadWhiteRun() { return ReadRun(*this, PeekBits(13), WhiteTable()); }
int32_t TMMRDecoder::ReadBlackRun() { return ReadRun(*this, PeekBits(13), BlackTable()); }

void TMMRDecoder::SkipTo(int64_t n) {
  reader_->SetPosition(start_ + static_cast<size_t>(std::max<int64_t>(n, 0)));
}

// Rounds up to whole bytes: after 13 bits the reader stands 2 bytes past start_.
void TMMRDecoder::SyncReader() { reader_->SetPosition(start_ + static_cast<size_t>((bitPos_ + 7) >> 3)); }

bool TMMRDecoder::Exhausted() const {
  return start_ + (bitPos_ >> 3) > reader_->Limit() + 16;
}

// ---- generic region, MMR --------------------------------------------------------------

namespace {

// Sets pixels [From, To) of a packed row.
void SetRun(uint8_t* Row, int32_t From, int32_t To) {
  // Works in three parts: single pixels up to a byte boundary, whole bytes, then the rest. For
  // From 3 and To 21 these are pixels 3 to 7, byte 1, and pixels 16 to 20. Bits are only set here,
  // so the caller clears the row first.
  int32_t x = From;
  for (; x < To && (x & 7); ++x) Row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
  if (To - x >= 8) {
    std::fill(Row + (x >> 3), Row + (To >> 3), 0xFF);
    x = To & ~7;
  }
  for (; x < To; ++x) Row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
}

}  // namespace

// Decodes each row as a list of changing elements, the columns where the colour flips, starting
// from white. The list of the row above (ref) steers the reading of the current one (cur), and the
// row is drawn once its list is complete.
void TJBIG2Bitmap::DecodeGenericMMR(const TGenericParams& p) {
  TMMRDecoder& mmr = *factory_->MMR;
  mmr.Restart();
  const int32_t w = width_;
  // The row above the first one counts as all white. The three trailing entries of w stop the
  // search for b1 and give b1 and b2 a value when no change is left.
  std::vector<int32_t> ref{w, w, w}, cur;
  ref.reserve(static_cast<size_t>(w) + 4);
  cur.reserve(static_cast<size_t>(w) + 4);
  bool stop = false;
  for (int32_t y = 0; y < height_ && !stop; ++y) {
    factory_->Charge(w + 1);
    if (mmr.Exhausted()) break;
    cur.clear();
    int64_t a0 = -1;
    int color = 0;
    size_t bi = 0;
    while (a0 < w) {
      while (bi > 0 && ref[bi - 1] > a0) --bi;
      while (ref[bi] <= a0 && ref[bi] < w) ++bi;
      // Even entries of ref turn white to black and odd ones black to white, so b1 must have the
      // parity of the current colour. With ref 3, 7, w, a0 = 2 and black as the current colour,
      // entry 0 is skipped and b1 is 7.
      if ((bi & 1) != static_cast<size_t>(color)) ++bi;
      int64_t b1 = ref[std::min(bi, ref.size() - 1)];
      int64_t b2 = ref[std::min(bi + 1, ref.size() - 1)];
      int mode = mmr.ReadMode();
      int64_t next;
      if (mode == 0) {
        next = b2;
      } else if (mode == 1) {
        int64_t start = std::max<int64_t>(a0, 0);
        int64_t r1 = 0, r2 = 0;
        // Sums make-up words until a terminating one below 64 arrives; the test against w ends the
        // sum on data that never sends one. The first run has the current colour and the second
        // the other, so the colour after both is unchanged.
        for (int32_t r = 64; r >= 64 && r1 <= w;) r1 += (r = color ? mmr.ReadBlackRun() : mmr.ReadWhiteRun());
        for (int32_t r = 64; r >= 64 && r2 <= w;) r2 += (r = color ? mmr.ReadWhiteRun() : mmr.ReadBlackRun());
        int64_t a1 = std::min<int64_t>(start + r1, w);
        int64_t a2 = std::min<int64_t>(a1 + r2, w);
        if (r1 != 0 || r2 != 0) {
          cur.push_back(static_cast<int32_t>(a1));
          cur.push_back(static_cast<int32_t>(a2));
        }
        next = a2;
      } else {
        static constexpr int kShift[9] = {0, 0, 0, 1, -1, 2, -2, 3, -3};
        int64_t a1 = std::clamp<int64_t>(b1 + kShift[mode], 0, w);
        if (a1 <= a0 && a0 >= 0) {
          stop = true;  // a vertical code that goes backwards: corrupt data
          break;
        }
        cur.push_back(static_cast<int32_t>(a1));
        color ^= 1;
        next = a1;
      }
      if (next <= a0) {
        stop = true;  // the row cannot advance: end the region here
        break;
      }
      a0 = next;
    }
    // Black runs lie between each pair of changing elements.
    uint8_t* row = Bits(y);
    std::fill_n(row, stride_, 0);
    // An unpaired last entry starts a black run that reaches the right edge: 3, 7, 12 with w = 20
    // draws [3, 7) and [12, 20). A row cut short by stop is still drawn from the entries it has.
    for (size_t i = 0; i < cur.size(); i += 2) {
      int32_t from = std::clamp(cur[i], 0, w);
      int32_t to = i + 1 < cur.size() ? std::clamp(cur[i + 1], 0, w) : w;
      if (to > from) SetRun(row, from, to);
    }
    ref.assign(cur.begin(), cur.end());
    ref.push_back(w);
    ref.push_back(w);
    ref.push_back(w);
  }
  // With a known length the reader goes to the end of the data whatever was decoded. Without one,
  // as for halftone bitplanes, the next part starts at the byte after the last code, so an end
  // marker must be used up first.
  if (p.MMRDataLength >= 0) {
    mmr.SkipTo(p.MMRDataLength);
  } else {
    if (mmr.Peek24() == 0x001001) mmr.Consume(24);  // end-of-facsimile-block
    mmr.SyncReader();
  }
}

// ---- generic region, arithmetic --------------------------------------------------------

namespace {

// A run of adjacent template pixels on one row, leftmost pixel most significant,
// placed at bit Shift of the context.
struct Window {
  int DY, X0, N, Shift;
};

// Windows and ATShift together fill each of the low Bits bits of a context exactly once. In
// template 0 the windows take bits 0 to 3, 5 to 9 and 12 to 14, and the AT pixels 4, 10, 11 and
// 15. SLTP is the context of the per-row bit read when TPGDON is set.
struct TemplateLayout {
  int Bits;
  uint32_t SLTP;
  int NumWindows;
  Window Windows[3];
  int NumAT;
  int ATShift[4];
};

// Context numbering of T.88 6.2.5.3 (figures 3 to 6).
constexpr TemplateLayout kLayouts[4] = {
    {16, 0x9B25, 3, {{-2, -1, 3, 12}, {-1, -2, 5, 5}, {0, -4, 4, 0}}, 4, {4, 10, 11, 15}},
    {13, 0x0795, 3, {{-2, -1, 4, 9}, {-1, -2, 5, 4}, {0, -3, 3, 0}}, 1, {3}},
    {10, 0x00E5, 3, {{-2, -1, 3, 7}, {-1, -2, 4, 3}, {0, -2, 2, 0}}, 1, {2}},
    {10, 0x0195, 2, {{-1, -3, 5, 5}, {0, -4, 4, 0}, {0, 0, 0, 0}}, 1, {4}},
};

}  // namespace

namespace {

// One generic-region row per call, the template fixed at compile time so the
// window and AT loops unroll. Windows slide one pixel per column; pixels
// outside the bitmap read 0.
template <int T>
void DecodeGenericRow(TArithmeticDecoder& ad, TArithmeticDecoderStats& stats, uint8_t* row,
                      const uint8_t* const* wrow, const uint8_t* const* atRow, const int32_t* atx,
                      const uint8_t* skipRow, int64_t skipW, int64_t w) {
  constexpr TemplateLayout L = kLayouts[T];
  // Rows are packed bits; a pixel just decoded is in its row at once, as the
  // windows and AT pixels on the current row read it.
  auto at = [w](const uint8_t* r, int64_t x) -> uint32_t {
    return r && x >= 0 && x < w ? (r[x >> 3] >> (7 - (x & 7))) & 1u : 0u;
  };
  uint32_t win[3] = {0, 0, 0};
  for (int k = 0; k < L.NumWindows; ++k)
    for (int i = 0; i < L.Windows[k].N; ++i) win[k] = (win[k] << 1) | at(wrow[k], L.Windows[k].X0 + i);
  for (int64_t x = 0; x < w; ++x) {
    if (!(skipRow && x < skipW && at(skipRow, x))) {
      uint32_t cx = 0;
      for (int k = 0; k < L.NumWindows; ++k) cx |= win[k] << L.Windows[k].Shift;
      for (int k = 0; k < L.NumAT; ++k) cx |= at(atRow[k], x + atx[k]) << L.ATShift[k];
      // The pixel must be written before the windows slide: the window on the current row takes in
      // column x next, since its X0 + N is 0.
      if (ad.ReadDecision(stats, cx)) row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    }
    for (int k = 0; k < L.NumWindows; ++k) {
      constexpr uint32_t kMask[3] = {(1u << L.Windows[0].N) - 1, (1u << L.Windows[1].N) - 1,
                                     (1u << L.Windows[2].N) - 1};
      // Brings in the pixel just right of the window, while the mask drops the leftmost one. For
      // X0 = -2 and N = 5 that is column x + 3, the right end of the window at x + 1.
      win[k] = ((win[k] << 1) | at(wrow[k], x + L.Windows[k].X0 + L.Windows[k].N)) & kMask[k];
    }
  }
}

}  // namespace

// Expects ClearGenericContexts and StartCoding to have been called for the same template, as
// ReadDecision answers 0 for a context beyond the table.
void TJBIG2Bitmap::DecodeGenericArith(const TGenericParams& p) {
  TArithmeticDecoder& ad = *factory_->Arith;
  TArithmeticDecoderStats& stats = ad.GenericStats;
  const int tmpl = p.Template & 3;
  const TemplateLayout& L = kLayouts[tmpl];
  int ltp = 0;
  for (int32_t y = 0; y < height_; ++y) {
    factory_->Charge(width_ + 1);
    NoteRowStart(y);
    if (p.TPGDON) {
      // The decoded bit says whether ltp changes, not its value. Bits 1, 0, 1 give ltp 1, 1, 0:
      // rows 0 and 1 repeat the row above and row 2 is decoded. For row 0 CopyRowFrom finds no row
      // -1 and writes zeros.
      ltp ^= ad.ReadDecision(stats, L.SLTP);
      if (ltp) {
        CopyRowFrom(y, y - 1);
        continue;
      }
    }
    const uint8_t* wrow[3] = {nullptr, nullptr, nullptr};
    for (int k = 0; k < L.NumWindows; ++k) wrow[k] = rowAt(static_cast<int64_t>(y) + L.Windows[k].DY);
    const uint8_t* atRow[4] = {nullptr, nullptr, nullptr, nullptr};
    for (int k = 0; k < L.NumAT; ++k) atRow[k] = rowAt(static_cast<int64_t>(y) + p.ATY[k]);
    const uint8_t* skipRow = p.Skip ? p.Skip->rowAt(y) : nullptr;
    const int64_t skipW = p.Skip ? p.Skip->Width() : 0;
    uint8_t* row = Bits(y);
    std::fill_n(row, stride_, 0);
    switch (tmpl) {
      case 0: DecodeGenericRow<0>(ad, stats, row, wrow, atRow, p.ATX, skipRow, skipW, width_); break;
      case 1: DecodeGenericRow<1>(ad, stats, row, wrow, atRow, p.ATX, skipRow, skipW, width_); break;
      case 2: DecodeGenericRow<2>(ad, stats, row, wrow, atRow, p.ATX, skipRow, skipW, width_); break;
      default: DecodeGenericRow<3>(ad, stats, row, wrow, atRow, p.ATX, skipRow, skipW, width_); break;
    }
  }
  NoteRowStart(height_);
}

// Template, AT pixels, TPGDON and Skip act on the arithmetic path only; the MMR path takes just
// MMRDataLength from the parameters.
void TJBIG2Bitmap::DecodeGeneric(const TGenericParams& p) {
  if (width_ == 0 || height_ == 0) return;  // no pixels, nothing coded
  if (p.UseMMR)
    DecodeGenericMMR(p);
  else
    DecodeGenericArith(p);
}

// ---- generic refinement ------------------------------------------------------------------

void TJBIG2Bitmap::DecodeRefinement(const TRefinementParams& p) {
  if (width_ == 0 || height_ == 0) return;  // no pixels, nothing coded
  TArithmeticDecoder& ad = *factory_->Arith;
  TArithmeticDecoderStats& stats = ad.RefinementStats;
  const TJBIG2Bitmap* ref = p.Reference;
  auto R = [ref, &p](int64_t x, int64_t y) -> uint32_t {
    if (!ref || x < p.RefX0 || y < p.RefY0 || x >= p.RefX1 || y >= p.RefY1) return 0;
    return ref->PixelAt(x, y);
  };
  const bool t0 = (p.Template & 1) == 0;
  // The typical-prediction bit is coded in the context of a lone black
  // reference pixel (in this numbering), as the reference decoder does.
  const uint32_t sltp = t0 ? 0x0100 : 0x0040;
  int ltp = 0;
  for (int32_t y = 0; y < height_; ++y) {
    factory_->Charge(width_ + 1);
    NoteRowStart(y);
    // As in generic regions the bit toggles ltp, but here a set ltp predicts single pixels rather
    // than copying a row.
    if (p.TPGRON) ltp ^= ad.ReadDecision(stats, sltp);
    uint8_t* row = Bits(y);
    std::fill_n(row, stride_, 0);
    auto put = [row](int32_t X, uint32_t V) {
      if (V) row[X >> 3] |= static_cast<uint8_t>(0x80 >> (X & 7));
    };
    // DX and DY shift the reference: with DX = 2, column 5 is refined from reference column 3.
    const int64_t ry = static_cast<int64_t>(y) - p.DY;
    for (int32_t x = 0; x < width_; ++x) {
      const int64_t rx = static_cast<int64_t>(x) - p.DX;
      if (ltp) {
        uint32_t sum = 0;
        for (int j = -1; j <= 1; ++j)
          for (int i = -1; i <= 1; ++i) sum += R(rx + i, ry + j);
        // All nine reference pixels around this one agree, so it takes their colour and no
        // decision is read. Any other sum falls through to normal decoding.
        if (sum == 0 || sum == 9) {
          put(x, sum);
          continue;
        }
      }
      uint32_t cx;
      if (t0) {
        // Bits 0 to 3 come from this bitmap and bits 4 to 12 from the reference. The first AT
        // pixel is relative to the current pixel, the second to its place in the reference.
        cx = static_cast<uint32_t>(PixelAt(x - 1, y)) |
             static_cast<uint32_t>(PixelAt(x + 1, y - 1)) << 1 |
             static_cast<uint32_t>(PixelAt(x, y - 1)) << 2 |
             static_cast<uint32_t>(PixelAt(static_cast<int64_t>(x) + p.ATX[0],
                                           static_cast<int64_t>(y) + p.ATY[0])) << 3 |
             R(rx + 1, ry + 1) << 4 | R(rx, ry + 1) << 5 | R(rx - 1, ry + 1) << 6 |
             R(rx + 1, ry) << 7 | R(rx, ry) << 8 | R(rx - 1, ry) << 9 |
             R(rx + 1, ry - 1) << 10 | R(rx, ry - 1) << 11 |
             R(rx + p.ATX[1], ry + p.ATY[1]) << 12;
      } else {
        cx = static_cast<uint32_t>(PixelAt(x - 1, y)) |
             static_cast<uint32_t>(PixelAt(x + 1, y - 1)) << 1 |
             static_cast<uint32_t>(PixelAt(x, y - 1)) << 2 |
             static_cast<uint32_t>(PixelAt(x - 1, y - 1)) << 3 |
             R(rx + 1, ry + 1) << 4 | R(rx, ry + 1) << 5 | R(rx + 1, ry) << 6 |
             R(rx, ry) << 7 | R(rx - 1, ry) << 8 | R(rx, ry - 1) << 9;
      }
      put(x, static_cast<uint32_t>(ad.ReadDecision(stats, cx)));
    }
  }
  NoteRowStart(height_);
}

}  // namespace engine
