// Flate decoding through zlib and its checks, the encoder, and the predictor.
#include <gtest/gtest.h>
#include <zlib.h>

#include "FlateDecode.h"
#include "FlateEncode.h"
#include "FlateStream.h"
#include "Predictor.h"
#include "ToolkitLimits.h"
#include "engine/core/tests/filter_encoders.h"
#include "filter_fixture.h"

namespace toolkit {
namespace {

using namespace test;
using engine::FlateStatus;

// Deflate bits, least significant first; Huffman codes go most significant
// bit first (RFC 1951 3.1.1).
class DeflateBits {
 public:
  // Used for block headers and other plain numbers: Bits(1, 2) writes a 1 and then a 0. Returning
  // the object lets a whole block be written as one chain of calls.
  DeflateBits& Bits(uint32_t value, int n) {
    for (int i = 0; i < n; ++i) Put((value >> i) & 1);
    return *this;
  }
  // Starts at the top bit of the code, so Code(1, 7) writes six zeros and then a 1.
  DeflateBits& Code(uint32_t code, int length) {
    for (int i = length - 1; i >= 0; --i) Put((code >> i) & 1);
    return *this;
  }
  // Fixed-code literal 0..143.
  DeflateBits& Literal(int c) { return Code(0x30 + static_cast<uint32_t>(c), 8); }
  // Bits not yet written in the last byte are zero.
  std::string Data() const { return out_; }

 private:
  // Fills each byte from its lowest bit up and opens a new one whenever the count is a multiple of
  // 8. The bits 1, 1, 0 give 0x03.
  void Put(uint32_t bit) {
    if (n_ % 8 == 0) out_.push_back('\0');
    if (bit) out_.back() = static_cast<char>(out_.back() | (1 << (n_ % 8)));
    ++n_;
  }
  std::string out_;
  // Bits written so far; the remainder by 8 is the place of the next bit in its byte.
  size_t n_ = 0;
};

// The checksum that closes a zlib stream, highest byte first. The inner call returns zlib's
// starting value of 1, so empty data gives 00 00 00 01.
std::string Adler(const std::string& data) {
  const uLong a = adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
  return std::string{static_cast<char>(a >> 24), static_cast<char>(a >> 16), static_cast<char>(a >> 8), static_cast<char>(a)};
}

// Both are kept because they can disagree: a stream may deliver all its bytes and still end with
// an error status.
struct Decoded {
  std::string bytes;
  FlateStatus status;
};

// Runs the coded bytes through the filter manager, as a real stream would be read, with optional
// decode parameters.
Decoded Inflate(const std::string& coded, std::unique_ptr<TznPDDictionary> parms = nullptr) {
  auto d = Dict("Filter", Name("FlateDecode"));
  if (parms) d->Add("DecodeParms", std::move(parms));
  auto stream = TznPDFilterManager::BuildStream(d, Window(coded));
  stream->Reset();
  Decoded r{Drain(*stream->GetStream()), FlateStatus::Ok};
  // The status is read only after draining, since an error may not show until the last bytes are
  // reached. The cast relies on FlateDecode being the one filter in the dictionary.
  r.status = static_cast<TznFlateStream*>(stream->GetStream())->GetFlateDecoder()->GetStatus();
  return r;
}

TEST(ToolkitFlate, EdgesOfTheZlibFormat) {
  const std::string hello = "hello";
  // Zlib header 78 9C, then 01 for a last block that is stored, then the length 5 and its
  // complement FFFA, each low byte first. The length 7 is passed because the bytes include a zero.
  const std::string stored = std::string("\x78\x9C\x01\x05\x00\xFA\xFF", 7) + hello;
  const std::string fixedA = "\x78\x01";
  struct Case {
    const char* name;
    std::string coded;
    std::string out;
    FlateStatus status;
  };
  // Truncated means that the input ran out while it was still valid, DataError that zlib rejected
  // what it read. The header read as one number must divide by 31: 0x789C is 31 * 996, so 0x789D
  // fails. 0x78BB is 31 * 997 and passes, but has the dictionary bit set. In the fixed blocks
  // Bits(1, 1) marks the last block, Bits(1, 2) selects fixed codes, and Code(0, 7) ends the
  // block. The zero bits after a bad code keep the input from running out first.
  const Case cases[] = {
      {"stored last block of 5 bytes", stored + Adler(hello), hello, FlateStatus::Ok},
      {"header check not a multiple of 31", std::string("\x78\x9D\x01\x05\x00\xFA\xFF", 7) + hello, "",
       FlateStatus::DataError},
      {"preset dictionary bit", std::string("\x78\xBB", 2) + "\x00\x00\x00\x01" + hello, "", FlateStatus::Failed},
      {"compression method not 8", std::string("\x77\x01\x01\x05\x00\xFA\xFF", 7) + hello, "",
       FlateStatus::DataError},
      // zlib checks what a decoder of its own would pass over.
      {"stored length and its complement disagree", std::string("\x78\x01\x01\x05\x00\x00\x00", 7) + hello, "",
       FlateStatus::DataError},
      {"Adler-32 mismatch keeps the data", stored + std::string(4, '\0'), hello, FlateStatus::DataError},
      {"no Adler-32 trailer", stored, hello, FlateStatus::Truncated},
      {"distance code 30 ends at the byte before",
       fixedA + DeflateBits().Bits(1, 1).Bits(1, 2).Literal('a').Code(1, 7).Code(30, 5).Bits(0, 16).Data(), "a",
       FlateStatus::DataError},
      {"literal/length code 286 is no code",
       fixedA + DeflateBits().Bits(1, 1).Bits(1, 2).Literal('a').Code(0xC6, 8).Bits(0, 16).Data(), "a",
       FlateStatus::DataError},
      // 288 is the most five bits can announce; zlib takes at most 286.
      {"dynamic block announcing 288 codes", fixedA + DeflateBits().Bits(1, 1).Bits(2, 2).Bits(31, 5).Bits(0, 5).Bits(0, 4).Bits(0, 32).Data(), "",
       FlateStatus::DataError},
      {"block type 3", fixedA + DeflateBits().Bits(1, 1).Bits(3, 2).Bits(0, 16).Data(), "", FlateStatus::DataError},
      {"raw deflate without the trailer",
       fixedA + DeflateBits().Bits(1, 1).Bits(1, 2).Literal('x').Literal('y').Code(0, 7).Data(), "xy",
       FlateStatus::Truncated},
      {"empty input", "", "", FlateStatus::Truncated},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded d = Inflate(c.coded);
    EXPECT_EQ(d.bytes, c.out);
    EXPECT_EQ(d.status, c.status);
  }
}

// 900000 bytes, many times the 32 KB that a deflate match can reach back, ending in a long run of
// one byte. History must therefore carry over correctly each time a buffer wraps or is refilled.
TEST(ToolkitFlate, LongDataAcrossManyWindows) {
  const std::string text = filtertest::RandomBytes(700000, 11, 7) + std::string(200000, 'z');
  const Decoded viaZlib = Inflate(filtertest::Deflate(text));
  EXPECT_EQ(viaZlib.bytes, text);
  EXPECT_EQ(viaZlib.status, FlateStatus::Ok);
  // The toolkit's own encoder: zlib at level 1.
  const std::string packed = TznFlateEncode::Compress(text);
  EXPECT_EQ(packed.substr(0, 2), "\x78\x01");
  EXPECT_EQ(Inflate(packed).bytes, text);
  // Compressing nothing still yields a complete zlib stream, which ends with Ok, whereas an input
  // of no bytes at all is Truncated.
  EXPECT_EQ(Inflate(TznFlateEncode::Compress("")).status, FlateStatus::Ok);
  EXPECT_EQ(Inflate(TznFlateEncode::Compress("")).bytes, "");
}

TEST(ToolkitFlate, EncoderWritesThroughThePlatformStreams) {
  const std::string text = "stream contents " + std::string(500, 'q');
  // Transfer without DecodeMode compresses the source's whole platform stream.
  TznStream* source = Window(text);
  source->ReadByte();  // the position plays no part
  TznFlateStream encoder(source, 1, 1, 1, 8, true);
  auto sink = std::unique_ptr<TznStream>(Window("head"));
  // Moves behind the four bytes already there, so the compressed data is appended and "head"
  // survives.
  sink->Seek(4, 0);
  // The count of 3 does not limit the copy, as all 516 bytes come back below. The result equals
  // the sink's whole size, with the four bytes of "head" counted in.
  const int64_t size = encoder.Transfer(*sink, 3);
  const std::string& written = static_cast<plat::TMemoryStream*>(sink->GetStream())->Bytes();
  EXPECT_EQ(size, static_cast<int64_t>(written.size()));
  EXPECT_EQ(written.substr(0, 4), "head");
  EXPECT_EQ(Inflate(written.substr(4)).bytes, text);
  // In DecodeMode a Flate stream copies nothing.
  encoder.SetDecodeMode(true);
  EXPECT_EQ(encoder.Transfer(*sink, 100), 0);
  EXPECT_EQ(static_cast<plat::TMemoryStream*>(sink->GetStream())->Bytes().size(), written.size());

  // WriteString compresses into the source.
  TznStream* target = Window("");
  TznFlateStream writer(target, 1, 1, 1, 8, true);
  const int64_t n = writer.WriteString("abcabcabc");
  const std::string& packed = static_cast<plat::TMemoryStream*>(target->GetStream())->Bytes();
  // The target began empty, so the returned count is the full size of the packed data.
  EXPECT_EQ(n, static_cast<int64_t>(packed.size()));
  EXPECT_EQ(Inflate(packed).bytes, "abcabcabc");
}

// The rows use the Up type, each adding to the row above it. If the previous row were left over
// after a reset, the first row would come out wrong and the error would run down through the rest.
TEST(ToolkitFlate, ResetRestartsInflationAndThePredictorRow) {
  const std::string rows = filtertest::RandomBytes(4 * 50, 6);
  auto d = Dict("Filter", Name("Fl"), "DecodeParms", Dict("Predictor", Int(12), "Columns", Int(4)));
  auto stream = TznPDFilterManager::BuildStream(d, Window(filtertest::Deflate(filtertest::PngEncode(rows, 4, 1, 2))));
  stream->Reset();
  TznStream& s = *stream->GetStream();
  // Ten bytes are two whole rows of four and half of the third.
  for (int i = 0; i < 10; ++i) s.ReadByte();  // stop inside the third row
  stream->Reset();
  EXPECT_EQ(Drain(s), rows);
  // This time the reset comes from the end of the data and not from the middle of a row.
  stream->Reset();
  EXPECT_EQ(Drain(s), rows);
}

// ---------------------------------------------------------------------------
// Predictor, through the Flate filter.

std::string Predicted(const std::string& rowsIn, int32_t predictor, int32_t columns, int32_t colors, int32_t bpc) {
  // The rows are deflated first, so that after inflation the predictor sees exactly the bytes
  // given here.
  return Inflate(filtertest::Deflate(rowsIn), Dict("Predictor", Int(predictor), "Columns", Int(columns), "Colors",
                                                   Int(colors), "BitsPerComponent", Int(bpc)))
      .bytes;
}

std::string B(std::initializer_list<int> v) { return filtertest::Bytes(v); }

TEST(ToolkitPredictor, PngRowsOfEveryType) {
  struct Case {
    const char* name;
    int32_t columns;
    std::string in;  // a tag and the data bytes, per row
    std::string out;
  };
  // The tag in front of each row selects its type; the Predictor value of 10 is the same for all
  // of them. Sums wrap at 256: in the first paeth case 236 + 30 = 266 gives 10. The average rounds
  // down: 1 + 10 / 2 = 6, then 1 + (6 + 20) / 2 = 14, then 1 + (14 + 30) / 2 = 23. A last row that
  // is cut short is dropped.
  const Case cases[] = {
      {"none", 3, B({0, 1, 2, 3, 0, 4, 5, 6}), B({1, 2, 3, 4, 5, 6})},
      {"sub", 3, B({1, 1, 1, 1}), B({1, 2, 3})},
      {"up", 3, B({0, 1, 2, 3, 2, 1, 1, 1}), B({1, 2, 3, 2, 3, 4})},
      {"average", 3, B({0, 10, 20, 30, 3, 1, 1, 1}), B({10, 20, 30, 6, 14, 23})},
      // The second byte of row two: left 10, up 10, upper-left 30 (distances
      // 20, 20, 40) picks left; left 0, up 15, upper-left 5 (10, 5, 5) picks
      // up; left 0, up 10, upper-left 5 (5, 5, 0) picks upper-left.
      {"paeth picks left", 2, B({0, 30, 10, 4, 236, 1}), B({30, 10, 10, 11})},
      {"paeth picks up", 2, B({0, 5, 15, 4, 251, 1}), B({5, 15, 0, 16})},
      {"paeth picks upper-left", 2, B({0, 5, 10, 4, 251, 1}), B({5, 10, 0, 6})},
      {"tag 5 or more copies the row", 3, B({7, 9, 8, 7}), B({9, 8, 7})},
      {"data ends inside the third row", 3, B({0, 1, 2, 3, 0, 4, 5, 6, 0, 7}), B({1, 2, 3, 4, 5, 6})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Predicted(c.in, 10, c.columns, 1, 8), c.out);
  }
}

TEST(ToolkitPredictor, PngRoundTripsOverPixelWidths) {
  const std::string raw = filtertest::RandomBytes(24 * 20, 8);
  for (int type = 0; type <= 4; ++type) {
    for (auto [colors, bpc] : {std::pair{1, 8}, {3, 8}, {4, 16}, {1, 1}, {2, 4}}) {
      // Filters reach back by whole bytes, and by at least one: 1 bit per pixel gives 1, four
      // colors of 16 bits give 8.
      const size_t bpp = static_cast<size_t>(std::max(1, colors * bpc / 8));
      // Chosen so that each row stays 24 bytes: three colors of 8 bits make 8 columns, one color
      // of 1 bit makes 192.
      const int32_t columns = 24 * 8 / (colors * bpc);
      SCOPED_TRACE(testing::Message() << "type " << type << " colors " << colors << " bpc " << bpc);
      EXPECT_EQ(Predicted(filtertest::PngEncode(raw, 24, bpp, type), 15, columns, colors, bpc), raw);
    }
  }
}

TEST(ToolkitPredictor, TiffOverComponentWidths) {
  // Colors 3 with 8-bit components: each byte adds the byte three before it.
  EXPECT_EQ(Predicted(B({1, 2, 3, 1, 1, 1, 5, 5, 5}), 2, 3, 3, 8), B({1, 2, 3, 2, 3, 4, 7, 8, 9}));
  // Ten rows of 12 bytes, without tag bytes. Below 8 bits several components share a byte, so a
  // sum must not carry into its neighbour.
  const std::string raw = filtertest::RandomBytes(12 * 10, 12);
  for (auto [colors, bpc] : {std::pair{1, 1}, {2, 2}, {1, 4}, {3, 8}, {3, 16}, {1, 16}}) {
    SCOPED_TRACE(testing::Message() << "colors " << colors << " bpc " << bpc);
    const int32_t columns = 12 * 8 / (colors * bpc);
    EXPECT_EQ(Predicted(filtertest::TiffEncode(raw, 12, colors, bpc, columns), 2, columns, colors, bpc), raw);
  }
}

// Parameters that cannot describe a row switch the predictor off instead of failing the stream.
// The tag byte 2 still at the front of the output shows this.
TEST(ToolkitPredictor, UnusableParametersPassTheDataThrough) {
  const std::string tagged = B({2, 1, 1, 1});
  struct Case {
    const char* name;
    int32_t columns, colors, bpc;
  };
  // The last case needs 2^30 * 4 * 8 = 2^35 bits per row, more than 32 bits can hold.
  const Case cases[] = {
      {"Columns 0", 0, 1, 8},
      {"negative colors", 3, -1, 8},
      {"more than 64 bytes per pixel", 1, 65, 8},
      {"row product overflows", 1 << 30, 4, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Predicted(tagged, 12, c.columns, c.colors, c.bpc), tagged);
  }
  // The row cap: at it the predictor works, one past it the data passes.
  const int32_t atCap = static_cast<int32_t>(kMaxPredictorRowBytes - 1);
  EXPECT_TRUE(TznStreamPredictor(nullptr, 12, atCap, 1, 8).IsUsable());
  EXPECT_FALSE(TznStreamPredictor(nullptr, 12, atCap + 1, 1, 8).IsUsable());
}

}  // namespace
}  // namespace toolkit
