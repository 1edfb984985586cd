// Builds JBIG2 test streams: an MQ encoder (T.88 Annex E encoder), integer
// and symbol-ID encoders, a generic-region encoder, segment headers, and the
// oracle runner. The generic encoder computes its contexts pixel by pixel, a
// formulation independent of the decoder's sliding windows.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "engine/images/CorvaneJBIG2.h"
#include "testing/TestSupport.h"

namespace jbig2test {

using Bytes = std::vector<uint8_t>;

// Each context keeps one byte in st_, the index of its row in kQe shifted left by one with the
// more probable symbol in bit 0. The interval a_, the code register c_ and the shift count ct_ are
// shared by all the procedures, so generic, integer and ID decisions can be mixed and still give
// one coded stream. The order of calls must match the order in which a decoder reads.
class MQEncoder {
 public:
  // The default of 2^16 contexts covers generic template 0, whose context has 16 bits. The zero
  // byte pushed first is a placeholder, so that ByteOut can look at the last byte before any has
  // been written; Finish drops it.
  explicit MQEncoder(size_t contexts = 1 << 16) : st_(contexts, 0) { out_.push_back(0); }

  void Encode(uint32_t cx, int d) {
    // Contexts past the end start in state 0 with 0 as the more probable symbol, the same as those
    // made by the constructor.
    if (cx >= st_.size()) st_.resize(cx + 1, 0);
    int i = st_[cx] >> 1, mps = st_[cx] & 1;
    uint32_t qe = kQe[i][0];
    if (d == mps) {
      a_ -= qe;
      if ((a_ & 0x8000) == 0) {
        // When the remaining interval has become smaller than qe, the two parts change roles and
        // the more probable symbol takes the part of size qe. The estimate moves on only here,
        // where a renormalisation is due.
        if (a_ < qe) a_ = qe; else c_ += qe;
        i = kQe[i][1];
        Renorm();
      } else {
        c_ += qe;
      }
    } else {
      a_ -= qe;
      // The less probable symbol takes the mirrored choice of the branch above. It renormalises
      // each time, since qe is below 0x8000.
      if (a_ < qe) c_ += qe; else a_ = qe;
      // The switch column is tested before i changes, because it belongs to the row that coded
      // this decision.
      if (kQe[i][3]) mps = 1 - mps;
      i = kQe[i][2];
      Renorm();
    }
    st_[cx] = static_cast<uint8_t>((i << 1) | mps);
  }

  // Integer procedure of Annex A with its own 512-context table.
  void EncodeInt(std::vector<uint8_t>& table, int64_t v, bool oob = false) {
    uint32_t prev = 1;
    auto bit = [&](int b) {
      EncodeWith(table, prev, b);
      // The leading 1 marks how many bits have been coded, so prefixes of different length get
      // different contexts. From 256 on, just the last eight bits are kept with bit 8 set, which
      // holds the index inside the 512 entries.
      prev = prev < 256 ? ((prev << 1) | b) : ((((prev << 1) | b) & 511) | 256);
    };
    // Out-of-band is written as minus zero: sign 1, the shortest prefix 0, then value bits 00. A
    // normal 0 has sign 0, so the two cannot be confused.
    if (oob) {
      bit(1); bit(0); bit(0); bit(0);
      return;
    }
    bit(v < 0 ? 1 : 0);
    uint64_t a = v < 0 ? -v : v;
    int nbits;
    uint64_t off;
    // The prefix picks a range and the value is sent as its distance from the start of that range.
    // For v = -25 the sign is 1 and a is 25, so the prefix is 1 1 0, off is 20 and the six value
    // bits hold 5, 000101.
    if (a < 4) { bit(0); nbits = 2; off = 0; }
    else if (a < 20) { bit(1); bit(0); nbits = 4; off = 4; }
    else if (a < 84) { bit(1); bit(1); bit(0); nbits = 6; off = 20; }
    else if (a < 340) { bit(1); bit(1); bit(1); bit(0); nbits = 8; off = 84; }
    else if (a < 4436) { bit(1); bit(1); bit(1); bit(1); bit(0); nbits = 12; off = 340; }
    else { bit(1); bit(1); bit(1); bit(1); bit(1); nbits = 32; off = 4436; }
    for (int k = nbits - 1; k >= 0; --k) bit(static_cast<int>(((a - off) >> k) & 1));
  }

  // Codes the id with the highest bit first, each bit in a context made of a leading 1 and the
  // bits before it. With codeLen 3 and id 5 the contexts are 1, 3 and 6. A codeLen of 0 writes
  // nothing.
  void EncodeId(std::vector<uint8_t>& table, uint32_t id, int codeLen) {
    uint32_t prev = 1;
    for (int k = codeLen - 1; k >= 0; --k) {
      int b = (id >> k) & 1;
      EncodeWith(table, prev, b);
      prev = (prev << 1) | b;
    }
  }

  // Ends the stream and returns it without the placeholder byte. Call it once, after the last
  // decision: it alters c_ and appends the end marker, so nothing can be coded afterwards.
  Bytes Finish() {
    uint32_t t = c_ + a_;
    // Fills the low bits of c_ with ones while keeping the value inside the final interval; if
    // that reaches the upper end t, 0x8000 is taken off again. The two shifts by ct_ then push out
    // what is left in the register.
    c_ |= 0xFFFF;
    if (c_ >= t) c_ -= 0x8000;
    c_ <<= ct_;
    ByteOut();
    c_ <<= ct_;
    ByteOut();
    // A final 0xFF already serves as the first byte of the FF AC marker and is not written twice.
    if (out_.back() != 0xFF) out_.push_back(0xFF);
    out_.push_back(0xAC);
    return Bytes(out_.begin() + 1, out_.end());
  }

 private:
  // Encodes with a separate table (the integer and ID procedures' own).
  void EncodeWith(std::vector<uint8_t>& table, uint32_t cx, int d) {
    // Swapping lets Encode work on the given table without copying it. The second swap puts the
    // adapted states back in the caller's table, while a_, c_ and ct_ simply run on.
    std::swap(table, st_);
    Encode(cx, d);
    std::swap(table, st_);
  }
  // Shifts at least once, until a_ has bit 15 set again, and hands over a byte whenever ct_ runs
  // out.
  void Renorm() {
    do {
      a_ <<= 1;
      c_ <<= 1;
      if (--ct_ == 0) ByteOut();
    } while (!(a_ & 0x8000));
  }
  // Moves the next byte out of c_ and settles a carry, which shows as bit 27. The reference b must
  // not be used after Emit, since push_back may move the buffer.
  void ByteOut() {
    uint8_t& b = out_.back();
    if (b == 0xFF) {
      // After an 0xFF byte just seven new bits follow. The free top bit of the new byte takes up a
      // carry, so the 0xFF never has to be incremented.
      Emit(c_ >> 20, 0xFFFFF, 7);
    } else if (c_ < 0x8000000) {
      Emit(c_ >> 19, 0x7FFFF, 8);
    } else {
      // The carry goes into the byte already written. That byte is below 0xFF here, so it cannot
      // overflow into the one before it.
      ++b;
      if (b == 0xFF) {
        // The carry turned the last byte into 0xFF, so the stuffing rule applies now. Bit 27 has
        // to be cleared first, or the carry would be counted again in the new byte's top bit.
        c_ &= 0x7FFFFFF;
        Emit(c_ >> 20, 0xFFFFF, 7);
      } else {
        // The carry bit, now bit 8 of the shifted value, is lost in the cast to a byte, and the
        // mask clears it from c_.
        Emit(c_ >> 19, 0x7FFFF, 8);
      }
    }
  }
  void Emit(uint32_t byte, uint32_t mask, int ct) {
    out_.push_back(static_cast<uint8_t>(byte));
    c_ &= mask;
    ct_ = ct;
  }

  // Columns are the probability estimate, the next row after a more probable symbol, the next row
  // after a less probable one, and whether the more probable symbol flips. The last row leads back
  // to itself and so never adapts.
  static constexpr uint16_t kQe[47][4] = {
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
  std::vector<uint8_t> st_;
  Bytes out_;
  uint32_t a_ = 0x8000, c_ = 0;
  int ct_ = 12;
};

// A bi-level picture, row-major, 1 = black.
struct Picture {
  // Px holds W * H entries, one byte per pixel.
  int W = 0, H = 0;
  std::vector<uint8_t> Px;
  Picture() = default;
  Picture(int w, int h) : W(w), H(h), Px(static_cast<size_t>(w) * h, 0) {}
  // Pixels outside read as white. The context functions depend on this at the edges, where their
  // templates reach beyond the picture.
  int At(int x, int y) const { return x < 0 || y < 0 || x >= W || y >= H ? 0 : Px[y * W + x]; }
  // Writes outside are dropped, so callers can draw past an edge and have the drawing clipped.
  void Set(int x, int y, int v) { if (x >= 0 && y >= 0 && x < W && y < H) Px[y * W + x] = v; }
  // The width comes from the first row, so no other row may be shorter.
  static Picture FromRows(const std::vector<std::string>& rows) {
    Picture p(rows.empty() ? 0 : static_cast<int>(rows[0].size()), static_cast<int>(rows.size()));
    for (int y = 0; y < p.H; ++y)
      for (int x = 0; x < p.W; ++x) p.Set(x, y, rows[y][x] == '#');
    return p;
  }
};

// Context of the generic template at (x, y), T.88 numbering.
inline uint32_t GenericContext(const Picture& p, int t, int x, int y, const int* atx, const int* aty) {
  auto P = [&](int dx, int dy) -> uint32_t { return p.At(x + dx, y + dy); };
  auto A = [&](int k) -> uint32_t { return p.At(x + atx[k], y + aty[k]); };
  switch (t) {
    case 0:
      return P(-1, 0) | P(-2, 0) << 1 | P(-3, 0) << 2 | P(-4, 0) << 3 | A(0) << 4 |
             P(2, -1) << 5 | P(1, -1) << 6 | P(0, -1) << 7 | P(-1, -1) << 8 | P(-2, -1) << 9 |
             A(1) << 10 | A(2) << 11 | P(1, -2) << 12 | P(0, -2) << 13 | P(-1, -2) << 14 |
             A(3) << 15;
    case 1:
      return P(-1, 0) | P(-2, 0) << 1 | P(-3, 0) << 2 | A(0) << 3 | P(2, -1) << 4 |
             P(1, -1) << 5 | P(0, -1) << 6 | P(-1, -1) << 7 | P(-2, -1) << 8 | P(2, -2) << 9 |
             P(1, -2) << 10 | P(0, -2) << 11 | P(-1, -2) << 12;
    case 2:
      return P(-1, 0) | P(-2, 0) << 1 | A(0) << 2 | P(1, -1) << 3 | P(0, -1) << 4 |
             P(-1, -1) << 5 | P(-2, -1) << 6 | P(1, -2) << 7 | P(0, -2) << 8 | P(-1, -2) << 9;
    default:
      return P(-1, 0) | P(-2, 0) << 1 | P(-3, 0) << 2 | P(-4, 0) << 3 | A(0) << 4 |
             P(1, -1) << 5 | P(0, -1) << 6 | P(-1, -1) << 7 | P(-2, -1) << 8 | P(-3, -1) << 9;
  }
}

// Encodes a picture as generic region data with the given template.
inline void EncodeGeneric(MQEncoder& e, const Picture& p, int t, const int* atx, const int* aty,
                          bool tpgdon = false, const Picture* skip = nullptr) {
  // One fixed context per template for the typical-prediction bit, in the numbering of
  // GenericContext.
  static constexpr uint32_t kSltp[4] = {0x9B25, 0x0795, 0x00E5, 0x0195};
  int ltp = 0;
  for (int y = 0; y < p.H; ++y) {
    if (tpgdon) {
      bool same = true;
      // For the first row At gives 0 for the row above, so an all-white first row counts as a
      // repeat.
      for (int x = 0; x < p.W; ++x) same = same && p.At(x, y) == p.At(x, y - 1);
      // The coded bit says whether the typical state changes, not the state itself. Rows that are
      // repeated, repeated, different give 1, 0, 1.
      e.Encode(kSltp[t], same != static_cast<bool>(ltp));
      ltp = same;
      if (same) continue;
    }
    for (int x = 0; x < p.W; ++x) {
      // Skipped pixels get no decision, yet later contexts still read them from p. They must be 0
      // there, as HalftoneRegionData makes them.
      if (skip && skip->At(x, y)) continue;
      e.Encode(GenericContext(p, t, x, y, atx, aty), p.At(x, y));
    }
  }
}

// With these positions template 0 covers unbroken runs: x-3 to x+3 in the row above and x-2 to x+2
// two rows up.
inline constexpr int kNominalATX[4] = {3, -3, 2, -2};
inline constexpr int kNominalATY[4] = {-1, -1, -2, -2};

// Multi-byte numbers are written with the highest byte first.
inline void Put32(Bytes& b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
}
inline void Put16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}

// Appends one segment (header + data). dataLength -1 writes 0xFFFFFFFF.
inline void Segment(Bytes& out, uint32_t number, int type, const std::vector<uint32_t>& refs,
                    uint32_t page, const Bytes& data, int64_t dataLength = -2) {
  Put32(out, number);
  // Bit 6 announces a page number of four bytes, and must agree with the size chosen for it below.
  out.push_back(static_cast<uint8_t>(type | (page > 255 ? 0x40 : 0)));
  // The count of references sits in the top three bits, the short form, which holds at most four
  // of them.
  out.push_back(static_cast<uint8_t>(refs.size() << 5));
  for (uint32_t r : refs) {
    // The width of each reference follows from this segment's own number and is not stored, so a
    // decoder has to derive it by the same limits.
    if (number <= 256) out.push_back(static_cast<uint8_t>(r));
    else if (number <= 65536) Put16(out, r);
    else Put32(out, r);
  }
  if (page > 255) Put32(out, page); else out.push_back(static_cast<uint8_t>(page));
  // The default -2 declares the real size. Any other value is written as given, so a header can
  // stand alone with the length of data that comes later, as in the random-access organisation.
  Put32(out, dataLength == -2 ? static_cast<uint32_t>(data.size()) : static_cast<uint32_t>(dataLength));
  out.insert(out.end(), data.begin(), data.end());
}

inline Bytes PageInfo(uint32_t w, uint32_t h, uint8_t flags = 0, uint16_t striping = 0) {
  Bytes b;
  Put32(b, w);
  Put32(b, h);
  // The two zero words are the horizontal and vertical resolution, left unknown.
  Put32(b, 0);
  Put32(b, 0);
  b.push_back(flags);
  Put16(b, striping);
  return b;
}

inline Bytes RegionInfo(uint32_t w, uint32_t h, int32_t x, int32_t y, uint8_t op = 0) {
  Bytes b;
  Put32(b, w);
  Put32(b, h);
  // Negative positions are stored in two's complement, which lets a test put a region partly off
  // the page.
  Put32(b, static_cast<uint32_t>(x));
  Put32(b, static_cast<uint32_t>(y));
  b.push_back(op);
  return b;
}

// Generic region data (arithmetic, template t, nominal AT pixels).
inline Bytes GenericRegionData(const Picture& p, int x, int y, int t = 0, uint8_t op = 0,
                               bool tpgdon = false) {
  Bytes b = RegionInfo(p.W, p.H, x, y, op);
  b.push_back(static_cast<uint8_t>((t << 1) | (tpgdon ? 8 : 0)));
  int atx[4] = {kNominalATX[0], kNominalATX[1], kNominalATX[2], kNominalATX[3]};
  int aty[4] = {kNominalATY[0], kNominalATY[1], kNominalATY[2], kNominalATY[3]};
  // The first adaptive pixel is nominally at x+3 for templates 0 and 1 and at x+2 for templates 2
  // and 3.
  if (t != 0) atx[0] = t == 1 ? 3 : 2;
  // Template 0 stores four coordinate pairs and the others one. The pairs stored must be the ones
  // EncodeGeneric uses, or the contexts of encoder and decoder part.
  for (int i = 0; i < (t == 0 ? 4 : 1); ++i) {
    b.push_back(static_cast<uint8_t>(atx[i]));
    b.push_back(static_cast<uint8_t>(aty[i]));
  }
  MQEncoder e;
  EncodeGeneric(e, p, t, atx, aty, tpgdon);
  Bytes coded = e.Finish();
  b.insert(b.end(), coded.begin(), coded.end());
  return b;
}

void DumpFuzzSeed(const Bytes& data, const Bytes& globals);

// The page as a picture; throws what the decoder throws.
inline Picture Decode(const Bytes& data, const Bytes& globals = {}) {
  // Done before decoding, so that streams the decoder rejects by throwing are written as seeds
  // too.
  DumpFuzzSeed(data, globals);
  engine::TVRXJBIG2Decoder d;
  Picture p;
  // A stream that yields no page gives an empty picture, which Show turns into an empty string.
  if (!d.DecodePage(data, globals)) return p;
  p = Picture(d.PageWidth, d.PageHeight);
  engine::TJBIG2ByteArray row;
  for (int y = 0; y < p.H; ++y) {
    d.ReadRow(y, row);
    for (int x = 0; x < p.W; ++x) p.Set(x, y, row[x]);
  }
  return p;
}

inline void WriteFile(const std::string& path, const Bytes& b);

// With JBIG2_SEED_DIR set, every decoded test stream is also written there
// in the fuzz target's input format, to seed fuzzing.
inline void DumpFuzzSeed(const Bytes& data, const Bytes& globals) {
  const char* dir = std::getenv("JBIG2_SEED_DIR");
  if (!dir || !*dir) return;
  // The counter keeps seeds of one process apart, and the process id keeps apart test processes
  // running side by side.
  static int n = 0;
  Bytes seed;
  if (globals.empty()) {
    seed.push_back(0);
  } else {
    // The globals are preceded by a 1 and their length in two bytes, high byte first, so they have
    // to stay below 65536 bytes. Without globals a single 0 stands in front of the data.
    seed = {1, static_cast<uint8_t>(globals.size() >> 8), static_cast<uint8_t>(globals.size())};
    seed.insert(seed.end(), globals.begin(), globals.end());
  }
  seed.insert(seed.end(), data.begin(), data.end());
  WriteFile(std::string(dir) + "/seed_" + std::to_string(getpid()) + "_" + std::to_string(n++), seed);
}

// The same name gives the same path throughout a process, so two calls that use one name must not
// overlap in time.
inline std::string TempPath(const std::string& name) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/corvane_jbig2_" + std::to_string(getpid()) + "_" + name;
}

inline void WriteFile(const std::string& path, const Bytes& b) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());
}

inline Bytes ReadFileBytes(const std::string& path) {
  const std::string bytes = testsupport::ReadFile(path);
  return Bytes(bytes.begin(), bytes.end());
}

using testsupport::HaveTool;

// Runs the reference decoder on an embedded stream (or, with Embedded
// false, a stream with its file header); false when it fails.
inline bool OracleDecode(const Bytes& data, const Bytes& globals, Picture& out, bool Embedded = true) {
  const std::string d = TempPath("oracle.jb2"), g = TempPath("oracle.glob"), o = TempPath("oracle.pbm");
  WriteFile(d, data);
  std::string cmd = std::string("jbig2dec -q ") + (Embedded ? "-e " : "") + "-t pbm -o " + o + " ";
  // The globals file has to come before the page data on the command line.
  if (!globals.empty()) {
    WriteFile(g, globals);
    cmd += g + " ";
  }
  cmd += d + " >/dev/null 2>&1";
  int rc = std::system(cmd.c_str());
  // Read before the temporary files are removed; the checks come after the removal, so that a
  // failed run leaves nothing behind.
  Bytes pbm = ReadFileBytes(o);
  std::remove(d.c_str());
  std::remove(g.c_str());
  std::remove(o.c_str());
  if (rc != 0 || pbm.size() < 3 || pbm[0] != 'P' || pbm[1] != '4') return false;
  // "P4\n<w> <h>\n" then packed rows.
  size_t pos = 3;
  auto num = [&]() {
    while (pos < pbm.size() && (pbm[pos] == ' ' || pbm[pos] == '\n')) ++pos;
    int v = 0;
    while (pos < pbm.size() && pbm[pos] >= '0' && pbm[pos] <= '9') v = v * 10 + (pbm[pos++] - '0');
    return v;
  };
  int w = num(), h = num();
  // Exactly one whitespace byte separates the height from the pixels. Skipping more could swallow
  // pixel bytes that look like whitespace.
  ++pos;
  out = Picture(w, h);
  // Each row is padded to whole bytes: a width of 20 takes 3 bytes, and x = 10 is bit 5 of the
  // second.
  const int rb = (w + 7) / 8;
  // At this point out already has its new size, so on this failure it is left as a blank picture.
  if (pbm.size() < pos + static_cast<size_t>(rb) * h) return false;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) out.Set(x, y, (pbm[pos + y * rb + x / 8] >> (7 - x % 8)) & 1);
  return true;
}

// Pictures are compared as text, one line per row, so that a failed comparison prints the
// drawings.
inline std::string Show(const Picture& p) {
  std::string s;
  for (int y = 0; y < p.H; ++y) {
    for (int x = 0; x < p.W; ++x) s += p.At(x, y) ? '#' : '.';
    s += '\n';
  }
  return s;
}

// Asserts that the decoder and, when installed, the reference decoder give
// the expected page.
inline void ExpectPage(const Bytes& data, const Picture& expected, const Bytes& globals = {}) {
  Picture got = Decode(data, globals);
  EXPECT_EQ(Show(got), Show(expected));
  if (HaveTool("jbig2dec")) {
    Picture ref;
    // The stream is passed in embedded form, so data with a file header cannot go through
    // ExpectPage. A failed assertion leaves just this function and the calling test continues.
    ASSERT_TRUE(OracleDecode(data, globals, ref)) << "reference decoder failed";
    EXPECT_EQ(Show(ref), Show(expected)) << "reference decoder disagrees with the expected page";
  }
}

}  // namespace jbig2test

namespace jbig2test {

// Bits written as '0'/'1' text, MSB first, padded with zeros.
inline Bytes Bits(const std::string& s) {
  Bytes out((s.size() + 7) / 8, 0);
  size_t i = 0;
  for (char c : s) {
    // Other characters may be used to group the digits and take no room. "110 01" gives five bits,
    // the byte 0xC8.
    if (c != '0' && c != '1') continue;
    if (c == '1') out[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
    ++i;
  }
  // The first size counted the separators as well, so the surplus is cut off here.
  out.resize((i + 7) / 8);
  return out;
}

// Context of the refinement template at (x, y), T.88 numbering.
inline uint32_t RefinementContext(const Picture& p, const Picture& r, int t, int x, int y, int dx,
                                  int dy, const int* atx, const int* aty) {
  auto P = [&](int ox, int oy) -> uint32_t { return p.At(x + ox, y + oy); };
  auto R = [&](int ox, int oy) -> uint32_t { return r.At(x - dx + ox, y - dy + oy); };
  if (t == 0)
    return P(-1, 0) | P(1, -1) << 1 | P(0, -1) << 2 | P(atx[0], aty[0]) << 3 | R(1, 1) << 4 |
           R(0, 1) << 5 | R(-1, 1) << 6 | R(1, 0) << 7 | R(0, 0) << 8 | R(-1, 0) << 9 |
           R(1, -1) << 10 | R(0, -1) << 11 | R(atx[1], aty[1]) << 12;
  return P(-1, 0) | P(1, -1) << 1 | P(0, -1) << 2 | P(-1, -1) << 3 | R(1, 1) << 4 | R(0, 1) << 5 |
         R(1, 0) << 6 | R(0, 0) << 7 | R(-1, 0) << 8 | R(0, -1) << 9;
}

// Encodes p as a refinement of r (reference pixel (x - dx, y - dy)).
inline void EncodeRefinement(MQEncoder& e, const Picture& p, const Picture& r, int t, int dx, int dy,
                             const int* atx, const int* aty, bool tpgron = false) {
  // The typical-prediction bit shares the context of a lone black reference pixel.
  const uint32_t sltp = t == 0 ? 0x0100 : 0x0040;
  int ltp = 0;
  for (int y = 0; y < p.H; ++y) {
    if (tpgron) {
      // Typical rows: every pixel with a uniform reference neighbourhood equals it.
      bool typical = true;
      for (int x = 0; x < p.W && typical; ++x) {
        int sum = 0;
        for (int j = -1; j <= 1; ++j)
          for (int i = -1; i <= 1; ++i) sum += r.At(x - dx + i, y - dy + j);
        // The row is typical if no uniform 3 x 3 reference block, all white or all black,
        // disagrees with the pixel at its centre. A single exception makes the whole row
        // untypical.
        if ((sum == 0 && p.At(x, y)) || (sum == 9 && !p.At(x, y))) typical = false;
      }
      e.Encode(sltp, typical != static_cast<bool>(ltp));
      ltp = typical;
    }
    for (int x = 0; x < p.W; ++x) {
      // In a typical row the decoder can infer these pixels from the reference, so they are left
      // out. Pixels whose reference block is mixed are still coded.
      if (ltp) {
        int sum = 0;
        for (int j = -1; j <= 1; ++j)
          for (int i = -1; i <= 1; ++i) sum += r.At(x - dx + i, y - dy + j);
        if (sum == 0 || sum == 9) continue;
      }
      e.Encode(RefinementContext(p, r, t, x, y, dx, dy, atx, aty), p.At(x, y));
    }
  }
}

}  // namespace jbig2test

namespace jbig2test {

// Appends bits and whole bytes.
class BitWriter {
 public:
  void Put(const std::string& bits) {
    for (char c : bits) {
      if (c != '0' && c != '1') continue;
      // A byte is added when its first bit arrives, so out_ holds n_ / 8 bytes, rounded up,
      // between calls.
      if (n_ % 8 == 0) out_.push_back(0);
      if (c == '1') out_.back() |= static_cast<uint8_t>(0x80 >> (n_ % 8));
      ++n_;
    }
  }
  void PutValue(uint32_t v, int bits) {
    for (int k = bits - 1; k >= 0; --k) Put((v >> k) & 1 ? "1" : "0");
  }
  // Moving the count is enough, because the unused bits of the last byte are already zero. After
  // three bits n_ becomes 8 and out_ keeps its one byte.
  void Align() { n_ = (n_ + 7) / 8 * 8; }
  void PutBytes(const Bytes& b) {
    Align();
    out_.insert(out_.end(), b.begin(), b.end());
    n_ += 8 * b.size();
  }
  const Bytes& Data() const { return out_; }

 private:
  Bytes out_;
  size_t n_ = 0;
};

// Integer context tables of the arithmetic text and dictionary procedures.
struct IATables {
  // The other tables are initialised as copies of DH, so DH has to stay declared first. One set
  // must serve a whole coded segment, as the states adapt from one value to the next.
  std::vector<uint8_t> DH = std::vector<uint8_t>(512), DW = DH, EX = DH, AI = DH, DT = DH, IT = DH,
                       FS = DH, DS = DH, RDX = DH, RDY = DH, RDW = DH, RDH = DH, RI = DH, ID;
  // ID depends on the code length, since EncodeId uses every prefix of an id as a context. Pass
  // the same codeLen to both.
  explicit IATables(int codeLen) : ID(size_t{1} << (codeLen + 1)) {}
};

struct Glyph {
  int Id;
  int S;                            // CURS of the instance
  // Not owned: the picture has to live until the strip is encoded.
  const Picture* Refined = nullptr;  // refined instance bitmap, when refining
  int RDX = 0, RDY = 0;
};

// A text strip: T, then glyphs in S order (S increasing, not overlapping).
struct Strip {
  int T;
  std::vector<Glyph> Glyphs;
};

// Encodes text region data (arithmetic, one instance per glyph, no
// refinement, SBSTRIPS = 1) for glyphs of the given widths.
inline void EncodeTextArith(MQEncoder& e, IATables& ia, int codeLen, const std::vector<Strip>& strips,
                            const std::vector<int>& advance, int dsOffset = 0,
                            const std::vector<Picture>* refineFrom = nullptr, int rtemplate = 1) {
  // The starting strip position comes before the first strip and is 0 here, so the first strip's T
  // is coded in full.
  e.EncodeInt(ia.DT, 0);
  int stript = 0, firsts = 0;
  for (const auto& s : strips) {
    e.EncodeInt(ia.DT, s.T - stript);
    stript = s.T;
    int curs = 0;
    for (size_t i = 0; i < s.Glyphs.size(); ++i) {
      const Glyph& g = s.Glyphs[i];
      if (i == 0) {
        // The first glyph of a strip is coded relative to the first glyph of the strip before, not
        // to the last one drawn.
        e.EncodeInt(ia.FS, g.S - firsts);
        firsts = g.S;
      } else {
        // curs is the last column of the previous glyph. After a glyph at S = 10 with an advance
        // of 8 it is 17, so a next glyph at S = 20 is coded as 3 when dsOffset is 0.
        e.EncodeInt(ia.DS, g.S - curs - dsOffset);
      }
      e.EncodeId(ia.ID, g.Id, codeLen);
      int adv = advance[g.Id];
      if (refineFrom) {
        e.EncodeInt(ia.RI, g.Refined ? 1 : 0);
        if (g.Refined) {
          const Picture& ref = (*refineFrom)[g.Id];
          int rdw = g.Refined->W - ref.W, rdh = g.Refined->H - ref.H;
          e.EncodeInt(ia.RDW, rdw);
          e.EncodeInt(ia.RDH, rdh);
          e.EncodeInt(ia.RDX, g.RDX);
          e.EncodeInt(ia.RDY, g.RDY);
          // Division in C++ rounds towards zero, but the offset needs rounding down: a width
          // change of -3 must give -2, not -1.
          auto floorHalf = [](int v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); };
          int atx[2] = {-1, -1}, aty[2] = {-1, -1};
          EncodeRefinement(e, *g.Refined, ref, rtemplate, floorHalf(rdw) + g.RDX, floorHalf(rdh) + g.RDY,
                           atx, aty);
          // The refined bitmap's width replaces the symbol's own in the advance, or every later
          // glyph of the strip would be off by the difference.
          adv = g.Refined->W;
        }
      }
      curs = g.S + adv - 1;
    }
    // The out-of-band value ends the strip, as no glyph count is stored for it.
    e.EncodeInt(ia.DS, 0, true);
  }
}

}  // namespace jbig2test

namespace jbig2test {

// MMR (T.6) coded form of a picture, made by libtiff's Group 4 coder through
// tiffcp; empty when tiffcp is not installed. The data ends with EOFB.
inline Bytes MMREncode(const Picture& p) {
  if (!HaveTool("tiffcp")) return {};
  const int rb = (p.W + 7) / 8;
  Bytes t = {'I', 'I', 42, 0, 8, 0, 0, 0};
  auto u16 = [&](uint32_t v) { t.push_back(v & 0xFF); t.push_back((v >> 8) & 0xFF); };
  auto u32 = [&](uint32_t v) { u16(v & 0xFFFF); u16(v >> 16); };
  // Header of 8 bytes, entry count of 2, eight entries of 12 and a closing 4 put the pixels at
  // offset 110.
  const uint32_t kEntries = 8, dataOffset = 8 + 2 + kEntries * 12 + 4;
  u16(kEntries);
  auto entry = [&](uint16_t tag, uint16_t type, uint32_t value) {
    u16(tag); u16(type); u32(1);
    // A 16-bit value fills the first half of the four-byte field and the rest is padding.
    if (type == 3) { u16(value); u16(0); } else { u32(value); }
  };
  entry(256, 4, p.W);
  entry(257, 4, p.H);
  entry(258, 3, 1);
  entry(259, 3, 1);
  entry(262, 3, 0);  // white is zero: 1 = black
  entry(273, 4, dataOffset);
  entry(278, 4, p.H);
  entry(279, 4, rb * p.H);
  u32(0);
  for (int y = 0; y < p.H; ++y)
    for (int b = 0; b < rb; ++b) {
      uint8_t v = 0;
      // Padding bits past the width come out white, since At gives 0 there.
      for (int k = 0; k < 8; ++k) v |= static_cast<uint8_t>(p.At(b * 8 + k, y) << (7 - k));
      t.push_back(v);
    }
  const std::string in = TempPath("g4in.tif"), out = TempPath("g4out.tif");
  WriteFile(in, t);
  std::remove(out.c_str());
  // Asking for as many rows per strip as the picture has keeps the coded data in one strip, so a
  // single offset and count describe all of it.
  std::string cmd = "tiffcp -c g4 -r " + std::to_string(p.H) + " '" + in + "' '" + out + "' >/dev/null 2>&1";
  int rc = std::system(cmd.c_str());
  Bytes o = ReadFileBytes(out);
  std::remove(in.c_str());
  std::remove(out.c_str());
  if (rc != 0 || o.size() < 8) return {};
  // Reads past the end give 0, so a truncated file does not lead outside the buffer.
  auto r16 = [&](size_t at) -> uint32_t { return at + 1 < o.size() ? o[at] | (o[at + 1] << 8) : 0; };
  auto r32 = [&](size_t at) -> uint32_t { return r16(at) | (r16(at + 2) << 16); };
  const size_t ifd = r32(4);
  uint32_t offset = 0, count = 0;
  for (uint32_t i = 0, n = r16(ifd); i < n; ++i) {
    size_t e = ifd + 2 + i * 12;
    uint32_t tag = r16(e), type = r16(e + 2);
    uint32_t value = type == 3 ? r16(e + 8) : r32(e + 8);
    if (tag == 273) offset = value;
    if (tag == 279) count = value;
  }
  if (offset + static_cast<size_t>(count) > o.size()) return {};
  return Bytes(o.begin() + offset, o.begin() + offset + count);
}

// A page of PageW x PageH (PageH 0xFFFFFFFF: unknown, striped at 64 rows)
// and an arithmetic symbol dictionary on page DictPage (0: none, as in the
// globals) that declares 2^20 new symbols, of which the coded data give only
// the first height class (Height rows) and the first width (Width): a few
// bytes of data asking for a symbol of Width x Height pixels and then for
// symbols made from fill. Padded with zero bytes to Total bytes in all.
inline Bytes HugeSymbolDictionaryStream(uint32_t PageW = 20, uint32_t PageH = 6, int Height = 60000,
                                        int Width = 4000, uint32_t DictPage = 1, size_t Total = 160) {
  Bytes dict;
  Put16(dict, 0);  // arithmetic, template 0
  for (int i = 0; i < 4; ++i) {
    dict.push_back(static_cast<uint8_t>(kNominalATX[i]));
    dict.push_back(static_cast<uint8_t>(kNominalATY[i]));
  }
  // One exported symbol, then the number of new ones.
  Put32(dict, 1);
  Put32(dict, 1u << 20);
  MQEncoder e;
  IATables ia(20);
  e.EncodeInt(ia.DH, Height);
  e.EncodeInt(ia.DW, Width);
  const Bytes coded = e.Finish();
  dict.insert(dict.end(), coded.begin(), coded.end());
  Bytes s;
  Segment(s, 0, 48, {}, 1, PageInfo(PageW, PageH, 0, PageH == 0xFFFFFFFFu ? 0x8000 | 64 : 0));
  // Four bytes of number, one of type, one for the reference count, one of page and four of
  // length. This holds for DictPage up to 255.
  const size_t header = 11;  // the dictionary's segment header
  // The padding goes into dict before the segment is written, so the declared length includes it.
  // With the defaults dict grows to 119 bytes; a stream already longer than Total is not cut.
  if (s.size() + header + dict.size() < Total) dict.resize(Total - s.size() - header, 0);
  Segment(s, 1, 0, {}, DictPage, dict);
  return s;
}

}  // namespace jbig2test

namespace jbig2test {

// ---- halftones ----

// Patterns of increasing darkness, w x h each.
inline std::vector<Picture> GrayPatterns(int count, int w, int h) {
  std::vector<Picture> out;
  for (int i = 0; i < count; ++i) {
    Picture p(w, h);
    // Multiplying by 7 scatters the black pixels, and visits each position once as long as 7 does
    // not divide w * h. With five 4 x 4 patterns, number 2 has 2 * 16 / 4 = 8 black pixels; the
    // first is white and the last black.
    for (int k = 0; k < w * h; ++k) p.Px[k] = (k * 7 % (w * h)) < i * w * h / std::max(1, count - 1);
    out.push_back(p);
  }
  return out;
}

// Lays the patterns side by side in one wide picture and codes that as a whole. There must be at
// least one pattern, all of the same size, and each side has to fit in a byte.
inline Bytes PatternDictData(const std::vector<Picture>& pats, int tmpl, bool mmr = false) {
  const int w = pats[0].W, h = pats[0].H;
  Bytes b;
  b.push_back(static_cast<uint8_t>((tmpl << 1) | (mmr ? 1 : 0)));
  b.push_back(static_cast<uint8_t>(w));
  b.push_back(static_cast<uint8_t>(h));
  // The largest gray value is stored, one less than the number of patterns.
  Put32(b, static_cast<uint32_t>(pats.size() - 1));
  Picture coll(w * static_cast<int>(pats.size()), h);
  for (size_t i = 0; i < pats.size(); ++i)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) coll.Set(static_cast<int>(i) * w + x, y, pats[i].At(x, y));
  if (mmr) {
    Bytes c = MMREncode(coll);
    b.insert(b.end(), c.begin(), c.end());
    return b;
  }
  // The first adaptive pixel looks back one pattern width, to the same spot in the previous
  // pattern. It is not stored, as the decoder derives it from the width.
  int atx[4] = {-w, -3, 2, -2}, aty[4] = {0, -1, -2, -2};
  MQEncoder e;
  EncodeGeneric(e, coll, tmpl, atx, aty);
  Bytes c = e.Finish();
  b.insert(b.end(), c.begin(), c.end());
  return b;
}

struct HalftoneGrid {
  int W, H;                 // HGW, HGH
  int X, Y;                 // HGX, HGY (1/256 pixel)
  int RX, RY;               // HRX, HRY
  // Stored row by row, and each value must be a valid pattern index.
  std::vector<int> Values;  // HGW x HGH gray values
};

// A step along a grid row adds RX to x, and a step to the next row adds RY, which is what tilts
// the grid. The shift drops the 1/256 fractions: with X = 0, RY = 0 and RX = 1024, column 3 lies
// at pixel 12.
inline int HalftoneCellX(const HalftoneGrid& g, int mg, int ng) { return (g.X + mg * g.RY + ng * g.RX) >> 8; }
inline int HalftoneCellY(const HalftoneGrid& g, int mg, int ng) { return (g.Y + mg * g.RX - ng * g.RY) >> 8; }

// Halftone region segment data for a region of rw x rh at (rx, ry).
inline Bytes HalftoneRegionData(int rw, int rh, const HalftoneGrid& g, int numPats, int pw, int ph, int tmpl, bool skip,
                                int op = 0, int defPixel = 0, bool mmr = false, int32_t rx = 0, int32_t ry = 0) {
  Bytes b = RegionInfo(rw, rh, rx, ry);
  // The operator here says how patterns combine inside the region. RegionInfo above is left at its
  // default operator for placing the region on the page.
  b.push_back(static_cast<uint8_t>((tmpl << 1) | (skip ? 8 : 0) | (op << 4) | (defPixel << 7) | (mmr ? 1 : 0)));
  Put32(b, g.W);
  Put32(b, g.H);
  Put32(b, static_cast<uint32_t>(g.X));
  Put32(b, static_cast<uint32_t>(g.Y));
  Put16(b, g.RX);
  Put16(b, g.RY);
  // The smallest number of bit planes that can hold every pattern index: 5 patterns need 3, and a
  // single pattern needs none.
  int bpp = 0;
  while ((1 << bpp) < numPats) ++bpp;
  Picture skipPic(g.W, g.H);
  for (int mg = 0; mg < g.H; ++mg)
    for (int ng = 0; ng < g.W; ++ng) {
      int x = HalftoneCellX(g, mg, ng), y = HalftoneCellY(g, mg, ng);
      // A cell is skipped when its pattern lies wholly outside the region.
      skipPic.Set(ng, mg, x + pw <= 0 || x >= rw || y + ph <= 0 || y >= rh);
    }
  int atx[4] = {tmpl <= 1 ? 3 : 2, -3, 2, -2}, aty[4] = {-1, -1, -2, -2};
  MQEncoder e;
  // Planes go from the highest bit down, all through one encoder, so the context states carry over
  // from plane to plane and Finish comes once. MMR planes are each coded on their own.
  for (int j = bpp - 1; j >= 0; --j) {
    Picture plane(g.W, g.H);
    for (int k = 0; k < g.W * g.H; ++k) {
      int v = g.Values[k];
      // Each plane holds the difference from the next higher bit, so the decoder needs the higher
      // plane first. The value 5, binary 101, is sent as 1, 1, 1.
      plane.Px[k] = static_cast<uint8_t>(((v >> j) ^ (v >> (j + 1))) & 1);  // Gray code
      if (skip && skipPic.Px[k]) plane.Px[k] = 0;
    }
    if (mmr) {
      Bytes c = MMREncode(plane);
      b.insert(b.end(), c.begin(), c.end());
      continue;
    }
    EncodeGeneric(e, plane, tmpl, atx, aty, false, skip ? &skipPic : nullptr);
  }
  if (mmr) return b;
  Bytes c = e.Finish();
  b.insert(b.end(), c.begin(), c.end());
  return b;
}

// Draws the expected region from the same cell positions the encoder uses. Black pixels are only
// added to a white start, so it suits the OR operator with a white default pixel.
inline Picture RenderHalftone(int rw, int rh, const HalftoneGrid& g, const std::vector<Picture>& pats, bool skip) {
  Picture p(rw, rh);
  for (int mg = 0; mg < g.H; ++mg)
    for (int ng = 0; ng < g.W; ++ng) {
      int x = HalftoneCellX(g, mg, ng), y = HalftoneCellY(g, mg, ng);
      const Picture& q = pats[g.Values[mg * g.W + ng]];
      // Set would drop all pixels of such a cell anyway, so the picture is the same with and
      // without skip.
      if (skip && (x + q.W <= 0 || x >= rw || y + q.H <= 0 || y >= rh)) continue;
      for (int j = 0; j < q.H; ++j)
        for (int i = 0; i < q.W; ++i)
          if (q.At(i, j)) p.Set(x + i, y + j, 1);
    }
  return p;
}

}  // namespace jbig2test
