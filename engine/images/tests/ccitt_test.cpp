// CCITT fax decoder on bit streams built here from the ITU-T T.4 / T.6 codes.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "engine/images/CorvaneCCITT.h"
#include "engine/images/ImageLimits.h"

namespace engine {
namespace {

// Codes used below, as T.4 writes them.
constexpr std::string_view EOL = "000000000001";
constexpr std::string_view W0 = "00110101", W2 = "0111", W4 = "1011", W8 = "10011", W10 = "00111", W12 = "001000",
                           W16 = "101010";
constexpr std::string_view B0 = "0000110111", B2 = "11", B4 = "011", B16 = "0000010111", B20 = "00001101000";
constexpr std::string_view V0 = "1", HORIZ = "001", EXT = "0000001";

// Packs code strings MSB first; the last byte is padded with 0 bits.
std::vector<uint8_t> Pack(std::string_view bits) {
  std::vector<uint8_t> out((bits.size() + 7) / 8, 0);
  for (size_t i = 0; i < bits.size(); ++i)
    if (bits[i] == '1') out[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
  return out;
}

std::string Cat(std::initializer_list<std::string_view> parts) {
  std::string s;
  for (auto p : parts) s += p;
  return s;
}

// Renders a packed raster as rows of '.' and '#', one row per line.
std::string Picture(const TCCITTByteArray& raster, int width, int rows) {
  const int stride = (width + 7) / 8;
  std::string s;
  for (int r = 0; r < rows; ++r) {
    for (int x = 0; x < width; ++x) s += (raster[r * stride + x / 8] & (0x80 >> (x % 8))) ? '#' : '.';
    s += '\n';
  }
  return s;
}

enum class Proc { MH, MR, MMR };

struct DecodeCase {
  const char* name;
  Proc proc;
  int width;
  int rows;
  std::string bits;
  std::string picture;  // expected, '#' black
  bool byteAlign = false;
};

std::string Decode(const DecodeCase& c, bool* mmrResult = nullptr) {
  TVRXCCITTDecoder d(c.width, false, c.byteAlign, 1, c.rows);
  TCCITTByteArray out(static_cast<size_t>(c.rows * d.RowBytes()), 0);
  const auto data = Pack(c.bits);
  switch (c.proc) {
    case Proc::MH: d.DecodeMH(out, data); break;
    case Proc::MR: d.DecodeMR(out, data); break;
    case Proc::MMR: {
      const bool ok = d.DecodeMMR(out, data);
      if (mmrResult) *mmrResult = ok;
      break;
    }
  }
  return Picture(out, c.width, c.rows);
}

const std::string kRowA = "....####........\n";  // white 4, black 4, white 8
const std::string kRowB = "################\n";
const std::string kRowC = "..##............\n";  // white 2, black 2, white 12
const std::string kWhite = "................\n";
const std::string kRowAUnc = "#..#......######\n";

TEST(CCITTDecode, ValidStreams) {
  const std::string rowA = Cat({W4, B4, W8});
  const std::string rowB = Cat({W0, B16});
  const std::string rowC = Cat({W2, B2, W12});
  const std::vector<DecodeCase> cases = {
      {"MH plain rows", Proc::MH, 16, 3, rowA + rowB + rowC, kRowA + kRowB + kRowC},
      // EOL codes before each row decode the same as without them.
      {"MH with EOLs", Proc::MH, 16, 3, Cat({EOL, rowA, EOL, rowB, EOL, rowC}), kRowA + kRowB + kRowC},
      // Zero fill in front of an EOL (EOL padded to a byte boundary).
      {"MH with fill before EOL", Proc::MH, 16, 2, Cat({EOL, rowA, "0000000", EOL, rowC}), kRowA + kRowC},
      // A run past the width is clipped there and completes the row; the
      // next row starts right after it.
      {"MH run past width", Proc::MH, 16, 2, Cat({W10, B20, rowC}), "..........######\n" + kRowC},
      // An EOL inside a row ends that row; the next row starts at the EOL.
      {"MH EOL inside row", Proc::MH, 16, 2, Cat({W4, B4, EOL, rowC}), kRowA + kRowC},
      // Rows the data does not reach stay white.
      {"MH short data", Proc::MH, 16, 3, rowA, kRowA + kWhite + kWhite},
      {"MH byte aligned rows", Proc::MH, 16, 2, rowA + "0000" + rowC, kRowA + kRowC, true},
      // Zero-length runs that never advance overfill the row: decoding ends
      // there, the rows before it stay.
      {"MH endless zero runs", Proc::MH, 8, 2, Cat({W0, B0, W0, B0, W0, B0, W0, B0, W0, B0, W0, B0, W0, B0}),
       "........\n........\n"},
      {"MR 1D then 2D rows", Proc::MR, 16, 3, Cat({EOL, "1", rowA, EOL, "0", V0, V0, V0, EOL, "1", rowC}),
       kRowA + kRowA + kRowC},
      // Garbage between a row and the next EOL is skipped.
      {"MR garbage before EOL", Proc::MR, 16, 2, Cat({EOL, "1", rowA, "1011101", EOL, "0", V0, V0, V0}),
       kRowA + kRowA},
      // Horizontal mode whose black run passes the width is clipped.
      {"MR 2D run past width", Proc::MR, 16, 2, Cat({EOL, "1", rowA, EOL, "0", HORIZ, W12, B20}),
       kRowA + "............####\n"},
      {"MMR all white page", Proc::MMR, 16, 4, "1111", kWhite + kWhite + kWhite + kWhite},
      // Data ending early leaves the other rows white.
      {"MMR ends early", Proc::MMR, 16, 3, Cat({HORIZ, W4, B4, V0, V0, V0, V0}), kRowA + kRowA + kWhite},
      // Pass mode: the white run goes on past the reference's black run.
      {"MMR pass mode", Proc::MMR, 16, 2, Cat({HORIZ, W4, B4, V0, "0001", V0}), kRowA + kWhite},
      // A black run beyond the width in a Group 4 row is cut at the width.
      {"MMR black run past width", Proc::MMR, 16, 2, Cat({HORIZ, W12, B20, V0, V0}),
       "............####\n............####\n"},
      // VL3 would put a1 left of a0: it stays at a0 (a zero-length run), so
      // a0 never moves back.
      {"MMR vertical left of a0", Proc::MMR, 16, 2,
       Cat({HORIZ, W10, B2, V0, HORIZ, W8, "010", "0000010", V0, V0}), "..........##....\n........####....\n"},
      {"MMR byte aligned rows", Proc::MMR, 16, 2, Cat({HORIZ, W4, B4, V0, "00000", V0, V0, V0}), kRowA + kRowA,
       true},
      // Uncompressed mode: "1" black, "001" two white and a black, "000001"
      // five white, exit "00000001" with one white and tag 1 (black next).
      {"MMR uncompressed mode", Proc::MMR, 16, 2, Cat({EXT, "111", "1", "001", "000001", "00000001", "1", V0,
                                                      "111111"}),
       kRowAUnc + kRowAUnc},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bool ok = false;
    EXPECT_EQ(Decode(c, &ok), c.picture);
    if (c.proc == Proc::MMR) {
      EXPECT_TRUE(ok);
    }
  }
}

TEST(CCITTDecode, FillOrder2ReadsReversedBytes) {
  const auto data = Pack(Cat({EOL, W4, B4, W8, EOL, W2, B2, W12}));
  std::vector<uint8_t> reversed;
  for (uint8_t b : data) {
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i)
      if (b & (1 << i)) r |= static_cast<uint8_t>(0x80 >> i);
    reversed.push_back(r);
  }
  TVRXCCITTDecoder d(16, false, false, 2, 2);
  TCCITTByteArray out(4, 0);
  d.DecodeMH(out, reversed);
  EXPECT_EQ(Picture(out, 16, 2), kRowA + kRowC);
}

struct ErrorCase {
  const char* name;
  std::string bits;
  std::string message;
  bool fillBits = false;
  int fillOrder = 1;
  int width = 16;
};

TEST(CCITTDecode, MRErrorsReachTheCaller) {
  const std::string rowA = Cat({W4, B4, W8});
  const std::vector<ErrorCase> cases = {
      {"first row 2D", Cat({EOL, "0", V0, V0, V0}), "First scanline must be 1D encoded."},
      {"no EOL", rowA, "EOL not found"},
      {"no second EOL", Cat({EOL, "1", rowA, "1111"}), "EOL not found"},
      {"extension in G3", Cat({EOL, "1", rowA, EOL, "0", EXT, "111"}),
       "Invalid code encountered while decoding 2D group 3 compressed data."},
      {"EOL in 2D row", Cat({EOL, "1", rowA, EOL, "0", V0, EOL, "1"}),
       "Invalid code encountered while decoding 2D group 3 compressed data."},
      {"EOL in white run", Cat({EOL, "1", rowA, EOL, "0", HORIZ, EOL, "1"}), "EOL code word encountered in White run."},
      {"EOL in black run", Cat({EOL, "1", rowA, EOL, "0", HORIZ, W4, EOL, "1"}),
       "EOL code word encountered in Black run."},
      {"invalid white code", Cat({EOL, "1", "000000001111"}), "Invalid code encountered."},
      // With fill bits, an EOL after the first must end on a byte boundary.
      {"unpadded EOL", Cat({"0000", EOL, "1", rowA, EOL, "1", rowA, "0000000000000"}), "0 bits expected before EOL",
       true},
      {"fill order 3", Cat({EOL, "1", rowA}), "tag must be either 1 or 2.", false, 3},
      {"zero width", Cat({EOL, "1", rowA}), "Image size out of range.", false, 1, 0},
      {"width past cap", Cat({EOL, "1", rowA}), "Image size out of range.", false, 1, kCCITTMaxColumns + 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TVRXCCITTDecoder d(c.width, c.fillBits, false, c.fillOrder, 2);
    TCCITTByteArray out;
    try {
      d.DecodeMR(out, Pack(c.bits));
      ADD_FAILURE() << "no exception";
    } catch (const ECCITTError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

TEST(CCITTDecode, MRWithPaddedEOLs) {
  // EOLs end on byte boundaries: 4 fill bits, EOL, tag; the first one may be
  // unpadded, after which padding is no longer expected.
  const std::string rowA = Cat({W4, B4, W8});
  const std::string padded = Cat({"0000", EOL, "1", rowA, "000", "0000", EOL, "0", V0, V0, V0});
  for (bool fillBits : {false, true}) {
    SCOPED_TRACE(fillBits);
    TVRXCCITTDecoder d(16, fillBits, false, 1, 2);
    TCCITTByteArray out(4, 0);
    d.DecodeMR(out, Pack(padded));
    EXPECT_EQ(Picture(out, 16, 2), kRowA + kRowA);
  }
  TVRXCCITTDecoder d(16, true, false, 1, 2);
  TCCITTByteArray out(4, 0);
  d.DecodeMR(out, Pack(Cat({EOL, "1", rowA, EOL, "0", V0, V0, V0})));
  EXPECT_EQ(Picture(out, 16, 2), kRowA + kRowA);
}

TEST(CCITTDecode, MMRFailureClearsOutput) {
  const std::vector<ErrorCase> cases = {
      // Extension 0000001 not followed by 111 (uncompressed mode).
      {"extension 000", Cat({HORIZ, W4, B4, V0, EXT, "000"}), ""},
      {"EOL in white run", Cat({HORIZ, W4, B4, V0, HORIZ, EOL}), ""},
      {"uncompressed code of 11 zeros", Cat({EXT, "111", "000000000001"}), ""},
      {"uncompressed mode runs out of data", Cat({EXT, "111", "1"}), ""},
      {"fill order 0", Cat({V0, V0}), "", false, 0},
      {"width past cap", Cat({V0, V0}), "", false, 1, kCCITTMaxColumns + 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TVRXCCITTDecoder d(c.width, false, false, c.fillOrder, 2);
    TCCITTByteArray out(8, 0xAA);
    EXPECT_FALSE(d.DecodeMMR(out, Pack(c.bits)));
    EXPECT_EQ(out, TCCITTByteArray(out.size(), 0));
  }
}

TEST(CCITTDecode, MHSwallowsErrors) {
  // An invalid code in the second row: the first row stays, the rest is white.
  const DecodeCase c{"invalid", Proc::MH, 16, 3, Cat({W4, B4, W8, "000000001111", W2, B2, W12}),
                     kRowA + kWhite + kWhite};
  EXPECT_EQ(Decode(c), c.picture);
  TVRXCCITTDecoder d(16, false, false, 7, 1);
  TCCITTByteArray out(2, 0);
  d.DecodeMH(out, Pack(Cat({W4, B4, W8})));
  EXPECT_EQ(out, TCCITTByteArray(2, 0));
}

TEST(CCITTDecode, SizeCaps) {
  EXPECT_TRUE(TVRXCCITTDecoder(kCCITTMaxColumns, false, false, 1, 0).SizeValid());
  EXPECT_FALSE(TVRXCCITTDecoder(kCCITTMaxColumns + 1, false, false, 1, 0).SizeValid());
  EXPECT_TRUE(TVRXCCITTDecoder(8, false, false, 1, kCCITTMaxRows).SizeValid());
  EXPECT_FALSE(TVRXCCITTDecoder(8, false, false, 1, kCCITTMaxRows + 1).SizeValid());
  EXPECT_FALSE(TVRXCCITTDecoder(0, false, false, 1, 1).SizeValid());
  const int32_t rowBytes = kCCITTMaxColumns / 8;
  const auto rowsAtCap = static_cast<int32_t>(kCCITTMaxRasterBytes / rowBytes);
  EXPECT_TRUE(TVRXCCITTDecoder(kCCITTMaxColumns, false, false, 1, std::min(rowsAtCap, kCCITTMaxRows)).SizeValid());
  if (rowsAtCap < kCCITTMaxRows) {
    EXPECT_FALSE(TVRXCCITTDecoder(kCCITTMaxColumns, false, false, 1, rowsAtCap + 1).SizeValid());
  }
}

TEST(CCITTDecode, ShortOutputIsGrown) {
  TVRXCCITTDecoder d(16, false, false, 1, 3);
  TCCITTByteArray out;
  EXPECT_TRUE(d.DecodeMMR(out, Pack(Cat({HORIZ, W4, B4, V0}))));
  ASSERT_EQ(out.size(), 6u);
  EXPECT_EQ(Picture(out, 16, 3), kRowA + kWhite + kWhite);
}

}  // namespace
}  // namespace engine
