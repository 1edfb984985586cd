/*
 * Runs the decoders that turn a PDF stream's stored bytes back into data: ASCII85, ASCIIHex,
 * RunLength, Flate, LZW and the PNG and TIFF predictors. Tables of hand-computed input and output
 * pin down the edge cases, and the encoders in filter_encoders.h supply round trips that cover
 * wider ranges of sizes and settings. The decoders are called one by one first, then through
 * DecodeStreamData, which picks filters and parameters from a stream dictionary. Throughout,
 * damaged input gives what decoded before the damage, and output over a cap is cut at exactly the
 * cap and reported.
 */
#include "engine/core/CorvaneFilters.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "engine/core/CorvaneFlate.h"
#include "engine/core/CorvaneObjects.h"
#include "filter_encoders.h"

namespace engine {
namespace {

using namespace filtertest;

TEST(ASCII85, DecodesEdgeCases) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  };
  // Five characters make four bytes as one base-85 number, so !!!!" is 1 and gives 0, 0, 0, 1. A
  // tail of k characters gives k - 1 bytes, hence nothing for one. The group uuuuu is 85^5 - 1 =
  // 4437053124, more than 32 bits hold; the expected zeros rule out a result that merely wraps.
  const Case cases[] = {
      {"plain text", "87cURD]j7BEbo7~>", "Hello world"},
      {"line feed before marker", "87cURD]j7BEbo7\n~>", "Hello world"},
      {"white space anywhere", " 87c\tURD]\r\nj7BE bo7 ~>", "Hello world"},
      {"z is four zero bytes", "z~>", std::string(4, '\0')},
      {"z between groups", "!!!!\"z~>", Bytes({0, 0, 0, 1, 0, 0, 0, 0})},
      {"partial group of two", "!!~>", std::string(1, '\0')},
      {"partial group of one gives nothing", "!!!!!!~>", std::string(4, '\0')},
      {"overflowing group gives zeros", "uuuuu~>", std::string(4, '\0')},
      {"no end marker decodes to the end", "87cURD]j7BEbo7", "Hello world"},
      {"data after the marker is ignored", "!!~>87cURD", std::string(1, '\0')},
      {"characters outside the alphabet skipped", "87cU\x01RD]j7{BEbo7~>", "Hello world"},
      {"empty", "", ""},
      {"marker only", "~>", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ASCII85DecodeText(c.in), c.out);
  }
}

TEST(ASCII85, EncodesWithZAndLineBreaks) {
  // Only a whole group of zeros shrinks to z: the first four bytes do, while the fifth is a tail
  // of one byte and takes two characters, !!.
  EXPECT_EQ(ASCII85EncodeText(std::string(5, '\0')), "z!!~>");
  EXPECT_EQ(ASCII85EncodeText(""), "~>");
  EXPECT_EQ(ASCII85EncodeText("Hello world"), "87cURD]j7BEbo7~>");
  // Bytes of value 1 never form a z, so 60 of them are 15 groups of 5 characters. That fills a
  // line of 75, and the break comes before the end marker.
  const std::string encoded = ASCII85EncodeText(std::string(60, '\x01'));
  ASSERT_EQ(encoded.size(), 75u + 2 + 2);
  EXPECT_EQ(encoded.substr(75), "\r\n~>");
}

TEST(ASCII85, RoundTripsEveryTailLength) {
  // The lengths cover each remainder modulo 4, zero included, both with and without whole groups
  // before the tail; 299 leaves 3.
  for (size_t n : {0, 1, 2, 3, 4, 5, 6, 7, 8, 299, 1000}) {
    SCOPED_TRACE(n);
    std::string data = RandomBytes(n, static_cast<uint32_t>(n));
    if (n > 8) data.replace(8, 8, std::string(8, '\0'));  // exercises 'z'
    EXPECT_EQ(ASCII85DecodeText(ASCII85EncodeText(data)), data);
  }
}

TEST(ASCIIHex, Decodes) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  };
  // Digits pair up after white space is dropped, so a lone last 3 reads as 0x30, not 0x03. A pair
  // with a letter beyond F gives a zero byte as a whole: G1 is 0, not 1.
  const Case cases[] = {
      {"lower and upper case", "48656c6C6f>", "Hello"},
      {"white space skipped", "4 8\n6\t5>", "He"},
      {"odd digit completed by 0", "123>", Bytes({0x12, 0x30})},
      {"stops at the end marker", "41>42", "A"},
      {"no end marker", "4142", "AB"},
      {"letter beyond F gives 0", "G1 41>", Bytes({0, 0x41})},
      {"empty", "", ""},
      {"marker only", ">", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ASCIIHexDecodeText(c.in), c.out);
  }
}

TEST(RunLength, Decodes) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
    TPDFDecodeStatus status;
  };
  // A length byte below 128 is followed by that many plus one literal bytes, one above 128 repeats
  // the next byte 257 minus length times, and 128 ends the data. So 2 copies three bytes, 0xfe
  // repeats X 257 - 254 = 3 times and 129 gives 128 copies. Input that stops between runs is fine;
  // input that stops inside one is corrupt but keeps what it had. The first literal is split
  // because \x02abc would be read as one hex escape.
  const Case cases[] = {
      {"literal and repeat", "\x02" "abc\xfeX\x80", "abcXXX", TPDFDecodeStatus::kOk},
      {"longest repeat", Bytes({129, 'r', 128}), std::string(128, 'r'), TPDFDecodeStatus::kOk},
      {"data after end ignored", Bytes({0, 'a', 128, 0, 'b'}), "a", TPDFDecodeStatus::kOk},
      {"no end marker", Bytes({0, 'a'}), "a", TPDFDecodeStatus::kOk},
      {"literal cut short", Bytes({5, 'a', 'b'}), "ab", TPDFDecodeStatus::kCorruptData},
      {"repeat without its byte", Bytes({0, 'a', 200}), "a", TPDFDecodeStatus::kCorruptData},
      {"empty", "", "", TPDFDecodeStatus::kOk},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Not initialised on purpose of the check below: the decoder has to set it for each input, the
    // empty one too.
    TPDFDecodeStatus status;
    EXPECT_EQ(RunLengthDecodeText(c.in, 1000, &status), c.out);
    EXPECT_EQ(status, c.status);
  }
}

TEST(RunLength, StopsAtTheCap) {
  const std::string runs = Bytes({129, 'x', 129, 'y', 128});  // 256 bytes
  TPDFDecodeStatus status;
  // Output that just fills the cap is not capped, since only the end marker follows. One byte less
  // cuts the second run to 127 and must be reported.
  EXPECT_EQ(RunLengthDecodeText(runs, 256, &status).size(), 256u);
  EXPECT_EQ(status, TPDFDecodeStatus::kOk);
  EXPECT_EQ(RunLengthDecodeText(runs, 255, &status), std::string(128, 'x') + std::string(127, 'y'));
  EXPECT_EQ(status, TPDFDecodeStatus::kOutputCapped);
}

// ---------------------------------------------------------------------------
// Predictors

TEST(Predictor, PngHandComputedRows) {
  struct Case {
    const char* name;
    // In order: predictor, colors, bits per component, columns.
    TPDFFlateParms parms;
    std::string in;
    std::string out;
  };
  // In the four-type image each row is a type byte and two data bytes. Sub gives 10, 5 + 10 = 15.
  // Average gives 4 + 10 / 2 = 9, then 6 + (9 + 15) / 2 = 18. Paeth picks the byte above both
  // times: 1 + 9 = 10 and 1 + 18 = 19. Type 7 copies 3, 3. Bytes missing to the left count as 0.
  const Case cases[] = {
      {"Up over two rows", {12, 1, 8, 4}, Bytes({2, 1, 1, 1, 1, 2, 1, 1, 1, 1}), Bytes({1, 1, 1, 1, 2, 2, 2, 2})},
      // Sub, Average, Paeth, then an unknown type byte that leaves its row.
      {"every type in one image",
       {10, 1, 8, 2},
       Bytes({1, 10, 5, 3, 4, 6, 4, 1, 1, 7, 3, 3}),
       Bytes({10, 15, 9, 18, 10, 19, 3, 3})},
      {"partial last row dropped", {15, 1, 8, 2}, Bytes({0, 1, 2, 0, 3}), Bytes({1, 2})},
      {"empty", {12, 1, 8, 4}, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(UndoPredictor(c.in, c.parms), c.out);
  }
}

TEST(Predictor, PngRoundTripsEveryTypeAndPixelSize) {
  struct Layout {
    int colors, bpc, columns;
    size_t bpp;  // bytes per pixel the filters must use
  };
  const Layout layouts[] = {
      {1, 8, 7, 1},   // grey
      {3, 8, 5, 3},   // RGB
      {3, 4, 5, 2},   // 12-bit pixels round up to 2 bytes
      {5, 2, 9, 2},   // 10-bit pixels round up to 2 bytes
      {1, 16, 4, 2},  // 16-bit grey
      {1, 1, 13, 1},  // bilevel, sub-byte pixels use 1
      {4, 16, 3, 8},  // 16-bit CMYK
  };
  for (const auto& l : layouts) {
    // Rows are padded to whole bytes: 13 bilevel pixels take 2 bytes, and 9 pixels of 10 bits are
    // 90 bits, or 12 bytes. The type byte is not counted here.
    const size_t rowBytes = (static_cast<size_t>(l.colors) * l.bpc * l.columns + 7) / 8;
    const std::string raw = RandomBytes(rowBytes * 6, static_cast<uint32_t>(rowBytes));
    for (int type = 0; type <= 4; ++type) {
      // The type byte at the start of each row decides how it is undone, not the predictor number,
      // so 10 and 15 must give the same result for each type.
      for (int predictor : {10, 15}) {
        SCOPED_TRACE(testing::Message() << "colors " << l.colors << " bpc " << l.bpc << " type " << type
                                        << " predictor " << predictor);
        const TPDFFlateParms parms{predictor, l.colors, l.bpc, l.columns};
        EXPECT_EQ(UndoPredictor(PngEncode(raw, rowBytes, l.bpp, type), parms), raw);
      }
    }
  }
}

TEST(Predictor, TiffHandComputedRows) {
  struct Case {
    const char* name;
    TPDFFlateParms parms;
    std::string in;
    std::string out;
  };
  // Each component adds the same component of the pixel to its left, and the sum starts afresh on
  // each row: the second 8-bit row is 5, 5 + 250 = 255, then 265 - 256 = 9. The 4-bit row holds 1,
  // 1, 1, 15 and sums to 1, 2, 3, 18 - 16 = 2. In 16 bits, 0x00FF + 1 carries into the high byte
  // and gives 0x0100.
  const Case cases[] = {
      {"8-bit, wraps modulo 256", {2, 1, 8, 3}, Bytes({1, 1, 1, 5, 250, 10}), Bytes({1, 2, 3, 5, 255, 9})},
      {"RGB adds the pixel to the left", {2, 3, 8, 2}, Bytes({1, 2, 3, 1, 1, 1}), Bytes({1, 2, 3, 2, 3, 4})},
      {"4-bit components wrap modulo 16", {2, 1, 4, 4}, Bytes({0x11, 0x1F}), Bytes({0x12, 0x32})},
      {"16-bit components carry", {2, 1, 16, 2}, Bytes({0x00, 0xFF, 0x00, 0x01}), Bytes({0x00, 0xFF, 0x01, 0x00})},
      {"partial last row dropped", {2, 1, 8, 2}, Bytes({1, 1, 1}), Bytes({1, 2})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(UndoPredictor(c.in, c.parms), c.out);
  }
}

TEST(Predictor, TiffRoundTripsEveryComponentSize) {
  for (int bpc : {1, 2, 4, 8, 16}) {
    for (int colors : {1, 3}) {
      SCOPED_TRACE(testing::Message() << "bpc " << bpc << " colors " << colors);
      // An odd column count leaves rows that end inside a byte for the small sizes: 11 one-bit
      // pixels fill 2 bytes with 5 bits over. The comparison takes in those spare bits, so they
      // have to survive as well.
      const int columns = 11;
      const size_t rowBytes = (static_cast<size_t>(colors) * bpc * columns + 7) / 8;
      const std::string raw = RandomBytes(rowBytes * 4, static_cast<uint32_t>(bpc * 10 + colors));
      EXPECT_EQ(UndoPredictor(TiffEncode(raw, rowBytes, colors, bpc, columns), {2, colors, bpc, columns}), raw);
    }
  }
}

TEST(Predictor, UnusableParametersNeverDivideByZero) {
  const std::string data = Bytes({2, 1, 1, 1, 1, 2, 1, 1, 1, 1});
  struct Case {
    const char* name;
    TPDFFlateParms parms;
    std::string out;
  };
  // There are two outcomes. Parameters that describe no usable predictor return the data
  // untouched, while a valid predictor whose row does not fit the data, or whose size overflows,
  // has no whole row and gives nothing. Ten columns need 11 bytes with the type byte, one more
  // than there are. Predictor 5 with 3-byte rows keeps 3 of them, 9 bytes, and drops the tenth.
  const Case cases[] = {
      {"no predictor", {1, 1, 8, 4}, data},
      {"negative predictor", {-3, 1, 8, 4}, data},
      {"unknown predictor", {16, 1, 8, 4}, data},
      {"zero columns", {12, 1, 8, 0}, data},
      {"negative colors", {12, -1, 8, 4}, data},
      {"zero bits per component", {2, 1, 0, 4}, data},
      {"row longer than the data", {12, 1, 8, 10}, ""},
      {"row size overflows", {12, INT32_MAX, INT32_MAX, INT32_MAX}, ""},
      {"TIFF with huge colors", {2, INT32_MAX, 8, 1}, ""},
      {"predictor 3..9 keeps whole rows", {5, 1, 8, 3}, data.substr(0, 9)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(UndoPredictor(data, c.parms), c.out);
  }
}

// ---------------------------------------------------------------------------
// Flate

TEST(Flate, InflatesAndToleratesDamage) {
  const std::string plain = RandomBytes(20000, 7, 16);
  const std::string packed = Deflate(plain);
  FlateStatus status;

  EXPECT_EQ(FlateDecompressText(packed, kMaxDecodedStreamBytes, &status), plain);
  EXPECT_EQ(status, FlateStatus::Ok);

  // Cut short: what inflated from the part that is there.
  const std::string cut = FlateDecompressText(packed.substr(0, packed.size() / 2), kMaxDecodedStreamBytes, &status);
  EXPECT_EQ(status, FlateStatus::Truncated);
  EXPECT_GT(cut.size(), 0u);
  EXPECT_EQ(cut, plain.substr(0, cut.size()));

  // Damaged in the middle: what inflated before the damage.
  std::string damaged = packed;
  // The first half of the packed data stays intact, so its output must come through.
  for (size_t i = damaged.size() / 2; i < damaged.size(); ++i) damaged[i] = '\xFF';
  const std::string before = FlateDecompressText(damaged, kMaxDecodedStreamBytes, &status);
  EXPECT_NE(status, FlateStatus::Ok);
  // How far the decoder gets before it notices the damage is not fixed, and the last bytes may
  // already be wrong. Only the first quarter of the plain data is therefore compared.
  ASSERT_GE(before.size(), 5000u);
  EXPECT_EQ(before.substr(0, 5000), plain.substr(0, 5000));

  EXPECT_EQ(FlateDecompressText("not zlib at all", kMaxDecodedStreamBytes, &status), "");
  EXPECT_EQ(FlateDecompressText("", kMaxDecodedStreamBytes, &status), "");
}

TEST(Flate, StopsAtTheCap) {
  // A bomb in miniature: 4 MiB of zeros packed into a few kilobytes.
  const std::string packed = Deflate(std::string(4 << 20, '\0'));
  struct Case {
    size_t cap;
    size_t size;
    FlateStatus status;
  };
  // The edge lies between a cap of at least the full size, which is Ok, and one byte less, which
  // is OutputCapped. A cap of 0 means no output at all here, not no limit.
  const Case cases[] = {
      {5 << 20, 4 << 20, FlateStatus::Ok},
      {(4 << 20) - 1, (4 << 20) - 1, FlateStatus::OutputCapped},
      {1000, 1000, FlateStatus::OutputCapped},
      {0, 0, FlateStatus::OutputCapped},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cap);
    FlateStatus status;
    EXPECT_EQ(FlateDecompressText(packed, c.cap, &status).size(), c.size);
    EXPECT_EQ(status, c.status);
  }
}

TEST(Flate, DecodePredictedUndoesThePredictor) {
  const std::string rows = Bytes({2, 1, 1, 1, 1, 2, 1, 1, 1, 1});
  // Inflating gives two rows of a type byte and four columns; type 2 then adds the row above,
  // turning the second row of ones into twos.
  EXPECT_EQ(FlateDecodePredicted(Deflate(rows), {12, 1, 8, 4}), Bytes({1, 1, 1, 1, 2, 2, 2, 2}));
}

// ---------------------------------------------------------------------------
// LZW

TEST(LZW, DecodesHandPackedCodes) {
  BitWriter w(true);
  // 256 clears the table and 257 ends the data. Reading B after A stores AB in the first free
  // slot, 258, so the code 258 writes AB again.
  for (uint32_t code : {256u, 65u, 66u, 258u, 257u}) w.Put(code, 9);
  TPDFLZWDecompressor lzw;
  lzw.EarlyChange = true;
  EXPECT_EQ(lzw.DecodeText(w.Data()), "ABAB");
}

// 254 single-byte codes fill slots 258..510; the early-change width moves to
// 10 bits after slot 510, the late one only after slot 511.
TEST(LZW, EarlyChangeDecidesWhenCodesWiden) {
  for (bool early : {true, false}) {
    SCOPED_TRACE(early);
    // The first code after a clear stores nothing and each later one fills a slot, so 254 codes
    // reach slot 510 and 255 reach 511.
    const int nineBitCodes = early ? 254 : 255;
    BitWriter w(true);
    w.Put(256, 9);
    std::string expected;
    for (int i = 0; i < 300; ++i) {
      // Values below 256 stand for themselves, so the output is the list of codes. A wrong code
      // width is then the one thing that can change it.
      const uint32_t code = static_cast<uint32_t>((i * 7) % 256);
      w.Put(code, i < nineBitCodes ? 9 : 10);
      expected.push_back(static_cast<char>(code));
    }
    // After 300 codes the last slot filled is 257 + 299 = 556, far from the next change of width,
    // so the end code takes 10 bits with either setting.
    w.Put(257, 10);
    TPDFLZWDecompressor lzw;
    lzw.EarlyChange = early;
    EXPECT_EQ(lzw.DecodeText(w.Data()), expected);
    // The same bits read with the other setting must come out wrong; otherwise the check above
    // would pass with EarlyChange ignored.
    lzw.EarlyChange = !early;
    EXPECT_NE(lzw.DecodeText(w.Data()), expected);
  }
}

TEST(LZW, RoundTripsPdfTiffAndGifSettings) {
  struct Case {
    const char* name;
    bool early;
    uint8_t fillOrder;
    int initialSize;
    std::string data;
  };
  const std::string text = RandomBytes(60000, 3, 4);  // fills the table and clears it
  // GIF starts one bit wider than its pixels to make room for the clear and end codes, so 2-bit
  // pixels start at 3. In long runs the encoder uses a code before the decoder has stored it:
  // after a, the next code means aa, built from the previous string and its own first byte.
  const Case cases[] = {
      {"PDF, early change", true, 1, 9, text},
      {"PDF, no early change", false, 1, 9, text},
      {"GIF, 2-bit pixels", false, 0, 3, RandomBytes(30000, 4, 4)},
      {"GIF, 8-bit pixels", false, 0, 9, RandomBytes(30000, 5, 256)},
      {"long runs (KwKwK codes)", true, 1, 9, std::string(5000, 'a') + std::string(3000, 'b')},
      {"empty", true, 1, 9, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TPDFLZWDecompressor lzw;
    lzw.EarlyChange = c.early;
    lzw.FillOrder = c.fillOrder;
    lzw.InitialCodeSize = c.initialSize;
    EXPECT_EQ(lzw.DecodeText(LzwEncode(c.data, c.early, c.fillOrder == 1, c.initialSize)), c.data);
    EXPECT_EQ(lzw.Status(), TPDFDecodeStatus::kOk);
  }
}

TEST(LZW, HostileCodeStreams) {
  // One decompressor reads all the streams below in turn, so each decode has to start from a fresh
  // table and code width.
  TPDFLZWDecompressor lzw;
  lzw.EarlyChange = true;

  // Without an end code the data ends with the input; the padding bits of the
  // last byte are not a code.
  EXPECT_EQ(lzw.DecodeText(LzwEncode("ABABABA", true, true, 9, false)), "ABABABA");

  // A code beyond the used part of the table counts as the next code.
  BitWriter beyond(true);
  // After A the next free slot is 258, so 400 is taken as 258: the previous string plus its first
  // byte, AA. With the first A that makes AAA.
  for (uint32_t code : {65u, 400u, 257u}) beyond.Put(code, 9);
  EXPECT_EQ(lzw.DecodeText(beyond.Data()), "AAA");

  // A clear code in the middle restarts the widths; leading clears are skipped.
  BitWriter cleared(true);
  // After the middle clear 258 is free again and comes to mean CC. Had the table kept its old
  // entry, 258 would still be AB and the result ABCAB.
  for (uint32_t code : {256u, 256u, 65u, 66u, 256u, 67u, 258u, 257u}) cleared.Put(code, 9);
  EXPECT_EQ(lzw.DecodeText(cleared.Data()), "ABCCC");

  // Unusable code sizes decode nothing.
  for (int size : {0, 1, 13, -5}) {
    // Sizes 0 and 1 have no room for the clear and end codes, and 13 exceeds the 12 bits an LZW
    // code may have.
    lzw.InitialCodeSize = size;
    EXPECT_EQ(lzw.DecodeText("\x80\x40"), "");
    EXPECT_EQ(lzw.Status(), TPDFDecodeStatus::kCorruptData);
  }
}

TEST(LZW, StopsAtTheCap) {
  const std::string data(100000, 'q');
  const std::string packed = LzwEncode(data, true, true, 9);
  TPDFLZWDecompressor lzw;
  lzw.EarlyChange = true;
  lzw.MaxOutput = 1234;
  EXPECT_EQ(lzw.DecodeText(packed), data.substr(0, 1234));
  EXPECT_EQ(lzw.Status(), TPDFDecodeStatus::kOutputCapped);
  // A cap equal to the data size is enough, and the second decode must replace the capped status
  // left by the first.
  lzw.MaxOutput = data.size();
  EXPECT_EQ(lzw.DecodeText(packed), data);
  EXPECT_EQ(lzw.Status(), TPDFDecodeStatus::kOk);
}

TEST(LZW, DecodeUndoesThePredictor) {
  const std::string rows = Bytes({1, 1, 1, 5, 250, 10});
  TPDFLZWDecompressor lzw;
  lzw.EarlyChange = true;
  // Decode takes the predictor parameters that DecodeText does not; here two TIFF rows of three
  // columns are summed after the LZW step.
  EXPECT_EQ(lzw.Decode(LzwEncode(rows, true, true, 9), {2, 1, 8, 3}), Bytes({1, 2, 3, 5, 255, 9}));
}

// ---------------------------------------------------------------------------
// The decoding chain of a stream

// A stream of its own structure over the parsed dictionary text.
struct StreamFixture {
  // The dictionary and the stream are both made through this structure, so the fixture has to stay
  // in scope for as long as the stream is used.
  TPDFStructure structure;
  TPDFStream* stream = nullptr;
  StreamFixture(std::string_view dictionary, std::string data) {
    auto* dict = dynamic_cast<TPDFDictionary*>(structure.ParseText(dictionary));
    // ASSERT macros cannot be used in a constructor, so text that is no dictionary is recorded as
    // a failure and the constructor goes on.
    EXPECT_NE(dict, nullptr) << dictionary;
    stream = structure.NewStreamFromData(std::move(data), dict);
  }
};

// Each round writes two hex digits per byte, so the length at least doubles every time; zero
// rounds return the data as it is.
std::string HexTimes(const std::string& data, size_t times) {
  std::string out = data;
  for (size_t i = 0; i < times; ++i) out = HexEncode(out);
  return out;
}

// FilterArray("AHx", 2) gives << /Filter [ /AHx /AHx ] >>.
std::string FilterArray(const char* name, size_t times) {
  std::string out = "<< /Filter [";
  for (size_t i = 0; i < times; ++i) out += std::string(" /") + name;
  return out + " ] >>";
}

TEST(DecodeChain, FiltersAndParameters) {
  const std::string rows = Bytes({2, 1, 1, 1, 1, 2, 1, 1, 1, 1});
  const std::string unpredicted = Bytes({1, 1, 1, 1, 2, 2, 2, 2});
  struct Case {
    const char* name;
    std::string dictionary;
    std::string stored;
    std::string decoded;
    TPDFDecodeStatus status;
  };
  // Where the stored data is built from rows, the result tells whether the predictor ran:
  // unpredicted if it did, rows if it was absent, unusable or paired with another filter. Rounding
  // turns 12.2 and 3.5 into 12 and 4, the values that fit the rows. A chain that is refused gives
  // no data at all, even when its first filter could have run.
  const Case cases[] = {
      {"no filter keeps the data", "<< /Length 3 >>", "abc", "abc", TPDFDecodeStatus::kOk},
      {"image codec last passes through", "<< /Filter [ /FlateDecode /DCTDecode ] >>", Deflate("\xFF\xD8jpeg"),
       "\xFF\xD8jpeg", TPDFDecodeStatus::kOk},
      {"DP used when DecodeParms is absent", "<< /Filter /FlateDecode /DP << /Predictor 12 /Columns 4 >> >>",
       Deflate(rows), unpredicted, TPDFDecodeStatus::kOk},
      {"DecodeParms array pairs by index", "<< /Filter [ /ASCII85Decode /FlateDecode ] /DecodeParms [ null << /Predictor 12 /Columns 4 >> ] >>",
       ASCII85EncodeText(Deflate(rows)), unpredicted, TPDFDecodeStatus::kOk},
      {"DecodeParms array shorter than the filters", "<< /Filter [ /A85 /Fl ] /DecodeParms [ null ] >>",
       ASCII85EncodeText(Deflate(rows)), rows, TPDFDecodeStatus::kOk},
      {"lone DecodeParms belongs to the first filter", "<< /Filter [ /AHx /Fl ] /DecodeParms << /Predictor 12 /Columns 4 >> >>",
       HexEncode(Deflate(rows)), rows, TPDFDecodeStatus::kOk},
      {"non-name items of Filter skipped", "<< /Filter [ 1 /FlateDecode (x) ] >>", Deflate("text"), "text",
       TPDFDecodeStatus::kOk},
      {"parameters that are not numbers keep defaults", "<< /Filter /Fl /DecodeParms << /Predictor /Twelve /Columns 4 >> >>",
       Deflate(rows), rows, TPDFDecodeStatus::kOk},
      {"zero Columns leaves the inflated data", "<< /Filter /Fl /DecodeParms << /Predictor 12 /Columns 0 >> >>",
       Deflate(rows), rows, TPDFDecodeStatus::kOk},
      {"real parameters are rounded", "<< /Filter /Fl /DecodeParms << /Predictor 12.2 /Columns 3.5 >> >>",
       Deflate(rows), unpredicted, TPDFDecodeStatus::kOk},
      {"LZW early change by default", "<< /Filter /LZWDecode >>", LzwEncode(rows, true, true, 9), rows,
       TPDFDecodeStatus::kOk},
      {"LZW EarlyChange 0", "<< /Filter /LZW /DecodeParms << /EarlyChange 0 >> >>", LzwEncode(rows, false, true, 9),
       rows, TPDFDecodeStatus::kOk},
      {"run length is decoded", "<< /Filter /RunLengthDecode >>", RunLengthEncode("aaaaaabc"), "aaaaaabc",
       TPDFDecodeStatus::kOk},
      {"Crypt passes through", "<< /Filter [ /Crypt /FlateDecode ] >>", Deflate("text"), "text",
       TPDFDecodeStatus::kOk},
      {"data that is not Flate", "<< /Filter /FlateDecode >>", "plain text", "", TPDFDecodeStatus::kCorruptData},
      {"as many filters as allowed", FilterArray("AHx", kMaxFiltersPerStream), HexTimes("x", kMaxFiltersPerStream),
       "x", TPDFDecodeStatus::kOk},
      {"one filter too many", FilterArray("AHx", kMaxFiltersPerStream + 1), HexTimes("x", kMaxFiltersPerStream + 1),
       "", TPDFDecodeStatus::kInvalidChain},
      {"image codec before another filter", "<< /Filter [ /DCTDecode /FlateDecode ] >>", "data", "",
       TPDFDecodeStatus::kInvalidChain},
      {"unknown filter", "<< /Filter [ /FlateDecode /NoSuchDecode ] >>", Deflate("text"), "",
       TPDFDecodeStatus::kUnsupportedFilter},
      {"empty data", "<< /Filter [ /A85 /AHx /RL /LZW /Fl ] >>", "", "", TPDFDecodeStatus::kOk},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StreamFixture f(c.dictionary, c.stored);
    const TPDFDecodeResult result = DecodeStreamData(*f.stream, kMaxDecodedStreamBytes);
    EXPECT_EQ(result.Data, c.decoded);
    EXPECT_EQ(result.Status, c.status);
    EXPECT_EQ(f.stream->Data, c.stored);  // the stored data stays as it was
  }
}

// Filter, DecodeParms and their parameters may be references. Where the
// structure cannot follow them, the chain is refused rather than the stored
// bytes handed on as decoded; a reference to an object the file does not
// hold reads as null.
TEST(DecodeChain, ResolvesReferences) {
  const std::string rows = Bytes({2, 1, 1, 1, 1, 2, 1, 1, 1, 1});
  const std::string unpredicted = Bytes({1, 1, 1, 1, 2, 2, 2, 2});
  struct Case {
    const char* name;
    const char* dictionary;
    bool resolver;
    std::string decoded;
    TPDFDecodeStatus status;
  };
  // Without a resolver a single reference that cannot be followed refuses the chain, even where
  // another filter name or parameter is readable. With one, 9 0 R resolves to nothing and counts
  // as no filter, so the deflated bytes come back as they are.
  const Case cases[] = {
      {"every reference followed", "<< /Filter 5 0 R /DecodeParms [ 6 0 R ] >>", true, unpredicted,
       TPDFDecodeStatus::kOk},
      {"Filter array item followed", "<< /Filter [ 5 0 R ] /DecodeParms 6 0 R >>", true, unpredicted,
       TPDFDecodeStatus::kOk},
      {"Filter naming no object is none", "<< /Filter 9 0 R >>", true, Deflate(rows), TPDFDecodeStatus::kOk},
      {"Filter not followed", "<< /Filter 5 0 R >>", false, "", TPDFDecodeStatus::kInvalidChain},
      {"Filter item not followed", "<< /Filter [ /AHx 5 0 R ] >>", false, "", TPDFDecodeStatus::kInvalidChain},
      {"DecodeParms not followed", "<< /Filter /FlateDecode /DecodeParms 6 0 R >>", false, "",
       TPDFDecodeStatus::kInvalidChain},
      {"parameter not followed", "<< /Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 7 0 R >> >>", false,
       "", TPDFDecodeStatus::kInvalidChain},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StreamFixture f(c.dictionary, Deflate(rows));
    TPDFObject* name = f.structure.NewName("FlateDecode");
    // The parameters hold a reference themselves, so the first two cases pass only if the chain
    // follows 6 0 R and then 7 0 R inside it.
    TPDFObject* parms = f.structure.ParseText("<< /Predictor 12 /Columns 7 0 R >>");
    TPDFObject* columns = f.structure.NewNumeric(4);
    if (c.resolver)
      f.structure.OnResolveReference = [&](TPDFIndRef*, int32_t number, int32_t) -> TPDFObject* {
        return number == 5 ? name : number == 6 ? parms : number == 7 ? columns : nullptr;
      };
    const TPDFDecodeResult result = DecodeStreamData(*f.stream, kMaxDecodedStreamBytes);
    EXPECT_EQ(result.Data, c.decoded);
    EXPECT_EQ(result.Status, c.status);
  }
}

TEST(DecodeChain, EveryStageStopsAtTheCap) {
  const std::string big(100000, 'b');
  struct Case {
    const char* name;
    std::string dictionary;
    std::string stored;
  };
  const Case cases[] = {
      {"Flate", "<< /Filter /FlateDecode >>", Deflate(big)},
      {"LZW", "<< /Filter /LZWDecode >>", LzwEncode(big, true, true, 9)},
      {"run length", "<< /Filter /RL >>", RunLengthEncode(big)},
      {"ASCII85", "<< /Filter /A85 >>", ASCII85EncodeText(big)},
      {"ASCIIHex", "<< /Filter /AHx >>", HexEncode(big)},
      {"cap hit by a later stage", "<< /Filter [ /AHx /Fl ] >>", HexEncode(Deflate(big))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StreamFixture f(c.dictionary, c.stored);
    // The cap applies to the output of each stage, so one of exactly the decoded size must not cut
    // anything.
    const TPDFDecodeResult atCap = DecodeStreamData(*f.stream, big.size());
    EXPECT_EQ(atCap.Data, big);
    const TPDFDecodeResult capped = DecodeStreamData(*f.stream, 1000);
    EXPECT_EQ(capped.Data, big.substr(0, 1000));
    EXPECT_EQ(capped.Status, TPDFDecodeStatus::kOutputCapped);
  }

  // An earlier stage cut at the cap still reports it after later stages.
  StreamFixture f("<< /Filter [ /Fl /AHx ] >>", Deflate(HexEncode(big)));
  // The inflated hex text is cut to 1000 characters, which leaves the second stage about 500
  // bytes, well below the cap. Its own output would not show that anything is missing.
  const TPDFDecodeResult capped = DecodeStreamData(*f.stream, 1000);
  EXPECT_EQ(capped.Status, TPDFDecodeStatus::kOutputCapped);
  // The next line subtracts 1 from the size, which would wrap around on empty data.
  ASSERT_GT(capped.Data.size(), 1u);
  // The hex text was cut, so its last digit may stand alone.
  EXPECT_EQ(capped.Data.substr(0, capped.Data.size() - 1), big.substr(0, capped.Data.size() - 1));
}

TEST(DecodeChain, DecodedDataFollowsTheSetting) {
  StreamFixture f("<< /Filter /FlateDecode >>", Deflate(std::string(5000, 'q')));
  EXPECT_EQ(MaxDecodedStreamSize(), kMaxDecodedStreamBytes);
  SetMaxDecodedStreamSize(100);
  EXPECT_EQ(f.stream->DecodedData(), std::string(100, 'q'));
  // Zero restores the default. The setting outlives this test's objects, so leaving it at 100
  // would cut streams decoded later in the same process. Decoding again must also give the full
  // data, not the earlier 100 bytes.
  SetMaxDecodedStreamSize(0);
  EXPECT_EQ(MaxDecodedStreamSize(), kMaxDecodedStreamBytes);
  EXPECT_EQ(f.stream->DecodedData(), std::string(5000, 'q'));
}

}  // namespace
}  // namespace engine
